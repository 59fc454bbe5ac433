// A user's model in the blob's place: the fit of its box, and the staged copy of its files that
// the demo reads in the blob's stead.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/DemoScene.h"
#include "scene/ModelFit.h"
#include "scene/ObjImport.h"
#include "scene/Scene.h"
#include "support/ModelStage.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Where the blob stands, from blob.obj's box under the demo's root transform (scale 0.01, then
// 1 along z) and the floor's plane y = -1: its base centre and its height, in scene units.
const double BLOB_HEIGHT = 0.01 * (18.4225 - -101.0);
const double BLOB_X = 0.01 * 0.5 * (-25.0378 + 24.9665);
const double BLOB_Z = 0.01 * 0.5 * (-24.3548 + 24.3597) + 1.0;
const double FLOOR_Y = -1.0;
// The floor: 4 x 4 centred on (0, -1, 2). The camera at (0.3, 0, 0) looks along +z; its near
// plane is 0.1 in front of it.
const double FLOOR_X_MIN = -2.0, FLOOR_X_MAX = 2.0, FLOOR_Z_MIN = 0.0, FLOOR_Z_MAX = 4.0;
const glm::dvec3 CAMERA(0.3, 0.0, 0.0);
const double NEAR_Z = 0.1;

// The scene-space box of `positions` (model units) under `map` then the demo's root transform.
Box sceneBox(const std::vector<glm::vec3>& positions, const UniformMap& inModelUnits) {
  std::vector<glm::vec3> placed;
  for (const glm::vec3& p : positions)
    placed.push_back(glm::vec3(0.01 * inModelUnits(glm::dvec3(p)) + glm::dvec3(0.0, 0.0, 1.0)));
  return boundingBox(placed);
}

void expectInBlobPlace(const Box& box, double height, double tolerance, const std::string& what) {
  EXPECT_NEAR(box.max.y - box.min.y, height, tolerance) << what << ": height";
  EXPECT_NEAR(box.min.y, FLOOR_Y, tolerance) << what << ": base on the floor";
  EXPECT_NEAR(0.5 * (box.min.x + box.max.x), BLOB_X, tolerance) << what << ": footprint x";
  EXPECT_NEAR(0.5 * (box.min.z + box.max.z), BLOB_Z, tolerance) << what << ": footprint z";
  // The footprint on the floor, the box beyond the near plane, so the camera is outside it.
  const double slack = tolerance;
  EXPECT_GE(box.min.x, FLOOR_X_MIN - slack) << what;
  EXPECT_LE(box.max.x, FLOOR_X_MAX + slack) << what;
  EXPECT_GE(box.min.z, std::max(FLOOR_Z_MIN, NEAR_Z) - slack) << what;
  EXPECT_LE(box.max.z, FLOOR_Z_MAX + slack) << what;
  EXPECT_FALSE(CAMERA.z >= box.min.z && CAMERA.z <= box.max.z && CAMERA.x >= box.min.x &&
               CAMERA.x <= box.max.x && CAMERA.y >= box.min.y && CAMERA.y <= box.max.y)
      << what << ": the camera is inside the box";
}

// The eight corners of a box and a point inside it: the box is of all the positions.
std::vector<glm::vec3> corners(const glm::vec3& min, const glm::vec3& max) {
  std::vector<glm::vec3> out = {0.5f * (min + max)};
  for (int i = 0; i < 8; ++i)
    out.push_back({i & 1 ? max.x : min.x, i & 2 ? max.y : min.y, i & 4 ? max.z : min.z});
  return out;
}

// Room for the footprint round the blob's centre: across to the floor's edges, and towards
// the camera to its near plane (the floor's far edge is further).
const double ROOM_X = 2.0 + BLOB_X;     // 1.9996435
const double ROOM_Z = BLOB_Z - NEAR_Z;  // 0.9000245

TEST(ModelFit, StandsAnyBoxOnTheFloorAsTallAsTheBlobWhereTheFloorAndTheCameraLeaveRoom) {
  struct Row {
    const char* name;
    glm::vec3 min, max;
    double height;  // in the scene, worked out from the room above
  } rows[] = {
      // A scan in metres: 0.15 tall, a scale of about 8 to the blob's 1.19, 0.44 deep.
      {"bunny 0.15 tall", {-0.09f, 0.03f, -0.06f}, {0.06f, 0.18f, 0.05f}, BLOB_HEIGHT},
      // A bust in hundreds of units, far off the origin.
      {"bust 300 tall", {210.0f, -40.0f, -500.0f}, {390.0f, 260.0f, -380.0f}, BLOB_HEIGHT},
      // About as deep as the room towards the camera allows at the blob's height.
      {"cube", {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, BLOB_HEIGHT},
      // Four times longer than tall, along the view: its near end reaches the near plane.
      {"car along the view", {-0.75f, 0.0f, -2.0f}, {0.75f, 1.0f, 2.0f}, 2.0 * 0.9000245 / 4.0},
      // The same across the view: its ends reach the floor's edges.
      {"car across the view", {-2.0f, 0.0f, -0.75f}, {2.0f, 1.0f, 0.75f}, 2.0 * 1.9996435 / 4.0},
      // Flat and wide: a wall wider than the floor at the blob's height.
      {"flat and wide", {-3.0f, 0.0f, -0.25f}, {3.0f, 0.1f, 0.25f}, 0.1 * 2.0 * 1.9996435 / 6.0},
      // A plate: the room towards the camera is the smaller.
      {"plate", {-1000.0f, 0.0f, -1000.0f}, {1000.0f, 1.0f, 1000.0f}, 2.0 * 0.9000245 / 2000.0},
  };
  for (const Row& row : rows) {
    const std::vector<glm::vec3> positions = corners(row.min, row.max);
    const UniformMap scene = fitToBlob(positions);
    std::vector<glm::vec3> placed;
    for (const glm::vec3& p : positions) placed.push_back(glm::vec3(scene(glm::dvec3(p))));
    expectInBlobPlace(boundingBox(placed), row.height, 1e-6, row.name);
    // The positions a copy of the file needs, under the demo's root transform, land there too.
    expectInBlobPlace(sceneBox(positions, fitToBlobInModelUnits(positions)), row.height, 1e-6,
                      row.name);
  }
}

// A stand that names no floor and no near limit leaves the height alone to set the scale.
TEST(ModelFit, AStandWithoutLimitsScalesToItsHeight) {
  Stand open;
  open.baseCentre = {1.0, 2.0, 3.0};
  open.height = 2.0;
  const UniformMap map = standOn({{-1000.0, 0.0, -1000.0}, {1000.0, 0.5, 1000.0}}, open);
  EXPECT_EQ(map.scale, 4.0);
  EXPECT_EQ(map.offset, glm::dvec3(1.0, 2.0, 3.0));
  EXPECT_EQ(map.rotation, glm::dmat3(1.0));
}

// Where a model's own +x, +y and +z go in the scene, written from the rule: up to +y, front to
// -z (towards the camera), then the turn counter-clockwise seen from above.
TEST(ModelFit, TurnsUpToTheScenesUpAndTheFrontToTheCamera) {
  const glm::ivec3 X(1, 0, 0), Y(0, 1, 0), Z(0, 0, 1);
  const double h = std::sqrt(0.5);
  struct Row {
    const char* name;
    Facing facing;
    glm::dvec3 x, y, z;  // the images of the model's axes
  } rows[] = {
      {"default: Y up, front +z", {Y, {}, 0.0}, {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
      {"front given as +z", {Y, Z, 0.0}, {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
      {"Y up, front -z: as it stands", {Y, -Z, 0.0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {"Z up, front -y (the default for Z up)", {Z, {}, 0.0}, {-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
      {"Z up, front +y", {Z, Y, 0.0}, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
      {"-X up, front +y", {-X, Y, 0.0}, {0, -1, 0}, {0, 0, -1}, {1, 0, 0}},
      // A quarter turn brings the right side (-x for a front +z) to the camera.
      {"turn 90", {Y, {}, 90.0}, {0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},
      {"turn 180: the back to the camera", {Y, {}, 180.0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {"turn -270 is turn 90", {Y, {}, -270.0}, {0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},
      {"Z up, turn 90", {Z, {}, 90.0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
      {"turn 45", {Y, {}, 45.0}, {-h, 0, h}, {0, 1, 0}, {-h, 0, -h}},
  };
  for (const Row& row : rows) {
    const glm::dmat3 r = rotationOf(row.facing);
    const glm::dvec3 images[3] = {r * glm::dvec3(1, 0, 0), r * glm::dvec3(0, 1, 0),
                                  r * glm::dvec3(0, 0, 1)};
    const glm::dvec3 expected[3] = {row.x, row.y, row.z};
    for (int a = 0; a < 3; ++a)
      for (int c = 0; c < 3; ++c) {
        // Quarter turns are exact: no stray 1e-17 is written into a copy.
        if (std::fmod(row.facing.turn, 90.0) == 0.0)
          EXPECT_EQ(images[a][c], expected[a][c]) << row.name << ": axis " << a;
        else
          EXPECT_NEAR(images[a][c], expected[a][c], 1e-15) << row.name << ": axis " << a;
      }
  }
  for (const Facing& refused :
       {Facing{Y, Y, 0.0}, Facing{Y, -Y, 0.0}, Facing{Z, Z, 0.0}, Facing{X, {2, 0, 0}, 0.0}})
    EXPECT_THROW(rotationOf(refused), std::invalid_argument);
}

// A Z-up model given as such stands on its base, its tall axis the scene's up.
TEST(ModelFit, AZUpModelStandsUprightWithUpGiven) {
  // 0.4 x 0.2 across, 2 tall along z, off the origin; its top is the point at z = 3.
  std::vector<glm::vec3> positions = corners({-0.2f, -0.1f, 1.0f}, {0.2f, 0.1f, 3.0f});
  const glm::vec3 top(0.0f, 0.0f, 3.0f);
  positions.push_back(top);
  Facing zUp;
  zUp.up = {0, 0, 1};
  const UniformMap fit = fitToBlob(positions, zUp);
  std::vector<glm::vec3> placed;
  for (const glm::vec3& p : positions) placed.push_back(glm::vec3(fit(glm::dvec3(p))));
  const Box box = boundingBox(placed);
  expectInBlobPlace(box, BLOB_HEIGHT, 1e-6, "Z up");
  EXPECT_NEAR(fit(glm::dvec3(top)).y, FLOOR_Y + BLOB_HEIGHT, 1e-6);
  // Its 0.2 along y lies along the view, its 0.4 across it.
  EXPECT_NEAR(box.max.z - box.min.z, 0.2 * BLOB_HEIGHT / 2.0, 1e-6);
  EXPECT_NEAR(box.max.x - box.min.x, 0.4 * BLOB_HEIGHT / 2.0, 1e-6);
  // Without the option it lies on its side: 2 long along the view, too long for the room.
  const UniformMap lying = fitToBlob(positions);
  EXPECT_NEAR(lying.scale, 2.0 * ROOM_Z / 2.0, 1e-8);
}

TEST(ModelFit, RefusesModelsWithoutASize) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<std::vector<glm::vec3>> refused = {
      {},                                  // no positions
      {{0, 2, 0}, {5, 2, 0}, {0, 2, 7}},   // flat: zero height
      {{1, 1, 1}},                         // one point
      {{0, 0, 0}, {0, inf, 0}},            // an infinite height
      {{0, 0, 0}, {0, 1, std::nanf("")}},  // no number
  };
  for (const auto& positions : refused)
    EXPECT_THROW(fitToBlob(positions), std::invalid_argument) << positions.size() << " positions";
}

// The blob's place comes from the blob's file: if the asset changes, so must the place.
TEST(ModelFit, TheBlobsBoxIsTheBoxOfItsFile) {
  const std::string models = SOURCE_DIR "/resources/models/";
  const Box box =
      boundingBox(parseOBJ((models + "blob.obj").c_str(), models.c_str(), "").positions);
  for (int axis = 0; axis < 3; ++axis) {
    EXPECT_NEAR(box.min[axis], BLOB_BOX.min[axis], 1e-5) << axis;
    EXPECT_NEAR(box.max[axis], BLOB_BOX.max[axis], 1e-5) << axis;
  }
  const Stand stand = blobStand();
  // The demo's scale is the float nearest 0.01.
  EXPECT_NEAR(stand.baseCentre.x, BLOB_X, 1e-6);
  EXPECT_NEAR(stand.baseCentre.y, FLOOR_Y, 1e-6);
  EXPECT_NEAR(stand.baseCentre.z, BLOB_Z, 1e-6);
  EXPECT_NEAR(stand.height, BLOB_HEIGHT, 1e-6);
}

TEST(ModelFit, RewritesOnlyTheNumbersOfPositionAndNormalLines) {
  // x -> 2x + 1, y -> 2y, z -> 2z - 3.
  const UniformMap map{2.0, {1.0, 0.0, -3.0}, glm::dmat3(1.0)};
  // Columns: the model's x, y and z go to -x, +z and +y (a Z-up model stood upright).
  const glm::dmat3 zUp(-1, 0, 0, 0, 0, 1, 0, 1, 0);
  struct Row {
    const char* text;
    std::vector<float> vertices, normals;  // as the loader reads the "v" and "vn" lines
    UniformMap map;
    const char* expected;
  } rows[] = {
      {"v 1 2 3\n", {1, 2, 3}, {}, map, "v 3 4 3\n"},
      // w and vertex colours, a comment, tabs and doubled blanks stay as they are.
      {"v 1 2 3 0.5\n", {1, 2, 3}, {}, map, "v 3 4 3 0.5\n"},
      {"v 0 0 0 1 0.5 0.25\n", {0, 0, 0}, {}, map, "v 1 0 -3 1 0.5 0.25\n"},
      {"  v\t1  2\t3 # tip\n", {1, 2, 3}, {}, map, "  v\t3  4\t3 # tip\n"},
      // Line endings: CRLF, a lone CR, none at the end.
      {"v 1 1 1\r\nv 2 2 2\rv 0.5 1e2 -1",
       {1, 1, 1, 2, 2, 2, 0.5f, 100, -1},
       {},
       map,
       "v 3 2 -1\r\nv 5 4 1\rv 2 200 -5"},
      // A missing number reads as 0 and is written after the others.
      {"v 1 2\n", {1, 2, 0}, {}, map, "v 3 4 -3\n"},
      // Normals take neither the scale nor the offset; nothing else is rewritten.
      {"vn 1 2 3\nvt 1 2\n# v 1 2 3\nvv 1 2 3\nf 1 2 3\n",
       {},
       {1, 2, 3},
       map,
       "vn 1 2 3\nvt 1 2\n# v 1 2 3\nvv 1 2 3\nf 1 2 3\n"},
      // Numbers that are no float's shortest form come back to the same float.
      {"v 0.1 0.2 0.3\n", {0.1f, 0.2f, 0.3f}, {}, map, "v 1.20000005 0.400000006 -2.4000001\n"},
      // Turned: positions and normals alike, normals only turned; no -0 is written.
      {"v 1 2 3\nvn 1 2 3\nvn 0 0 -1 # down\r\nvt 0.5 1\n",
       {1, 2, 3},
       {1, 2, 3, 0, 0, -1},
       {2.0, {1.0, 0.0, 0.0}, zUp},
       "v -1 6 4\nvn -1 3 2\nvn 0 -1 0 # down\r\nvt 0.5 1\n"},
      {"vn\t0.6 0\n", {}, {0.6f, 0, 0}, {1.0, {}, zUp}, "vn\t-0.600000024 0 0\n"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(refitObjText(row.text, row.vertices, row.normals, row.map), row.expected) << row.text;
  EXPECT_THROW(refitObjText("v 1 2 3\nv 4 5 6\n", {1, 2, 3}, {}, map), std::runtime_error);
  EXPECT_THROW(refitObjText("v 1 2 3\n", {1, 2, 3, 4, 5, 6}, {}, map), std::runtime_error);
  EXPECT_THROW(refitObjText("vn 1 2 3\n", {}, {}, map), std::runtime_error);
  EXPECT_THROW(refitObjText("vn 1 2 3\n", {}, {1, 2, 3, 4, 5, 6}, map), std::runtime_error);
}

TEST(ModelFit, SplitsLibraryNamesAsTheLoaderDoes) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> rows = {
      {"a.mtl", {"a.mtl"}},
      {"my\\ lib.mtl", {"my lib.mtl"}},
      {"a.mtl b.mtl", {"a.mtl", "b.mtl"}},
      {"sub dir/x.mtl", {"sub", "dir/x.mtl"}},
  };
  for (const auto& row : rows) EXPECT_EQ(mtllibNames(row.first), row.second) << row.first;
}

// ---- The staged copy ----------------------------------------------------------------------

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A textured two-material box `height` tall, written as exporters write them: CRLF lines, a
// library name with an escaped space, texture options before the file names, a texture in a
// folder with a space and one beside the model's folder, positions with w or vertex colours,
// normals and texture coordinates of its own.
void writeTexturedModel(const TempDir& dir, double height) {
  std::ostringstream obj;
  obj << "# exported\r\nmtllib my\\ lib.mtl\r\no box\r\n";
  const double w = 0.4 * height;
  int i = 0;
  for (double y : {0.0, height})
    for (double x : {-w, w})
      for (double z : {-w, w}) {
        obj << "v " << x + 3.0 * height << " " << y << " " << z;
        obj << (i % 3 == 0 ? " 1.0" : i % 3 == 1 ? " 0.9 0.5 0.1" : "") << "\r\n";
        ++i;
      }
  obj << "vt 0 0\r\nvt 1 0\r\nvt 1 1\r\nvt 0 1\r\n";
  obj << "vn 0 -1 0\r\nvn 0 1 0\r\nvn -1 0 0\r\nvn 1 0 0\r\n";
  // Bottom and top in stone, two sides in wood: runs stone, wood.
  obj << "usemtl stone\r\nf 1/1/1 2/2/1 4/3/1 3/4/1\r\nf 5/1/2 7/2/2 8/3/2 6/4/2\r\n";
  obj << "usemtl wood\r\nf 1/1/3 5/2/3 6/3/3 2/4/3\r\nf 3/1/4 4/2/4 8/3/4 7/4/4\r\n";
  dir.write("model/box.obj", obj.str());
  dir.write("model/my lib.mtl",
            "newmtl stone\r\nKa 0.1 0.1 0.1\r\nKd 0.7 0.7 0.6\r\nKs 0.2 0.2 0.2\r\nNs 250\r\n"
            "map_Kd -s 2 2 1 ../shared/stone.png\r\n"
            "newmtl wood\r\nKd 0.6 0.4 0.2\r\nNs 50\r\n"
            "map_Kd -blendu off wood grain/diffuse 1.png\r\nmap_Ks wood grain/specular.png\r\n");
  dir.write("shared/stone.png", "stone texels");
  dir.write("model/wood grain/diffuse 1.png", "wood texels");
  dir.write("model/wood grain/specular.png", "shine");
}

ObjMesh importStaged(const fs::path& stage) {
  const std::string models = (stage / "resources/models/").string();
  const std::string textures = (stage / "resources/textures/").string();
  return parseOBJ((models + "blob.obj").c_str(), models.c_str(), textures.c_str());
}

// The model's +x, +y and +z in the scene (columns), written from the rule, for the facings
// the staging tests use.
const glm::dmat3 DEFAULT_TURN(-1, 0, 0, 0, 1, 0, 0, 0, -1);
const glm::dmat3 Z_UP_TURN_90(0, 0, 1, 1, 0, 0, 0, 1, 0);
Facing zUpTurned90() {
  Facing facing;
  facing.up = {0, 0, 1};
  facing.turn = 90.0;
  return facing;
}

TEST(ModelStage, TheStagedCopyImportsAsTheOriginalTurnedAndStandingInTheBlobsPlace) {
  const struct {
    double height;
    Facing facing;
    glm::dmat3 turn;
  } cases[] = {
      {0.15, {}, DEFAULT_TURN}, {300.0, {}, DEFAULT_TURN}, {1.0, zUpTurned90(), Z_UP_TURN_90}};
  for (const auto& c : cases) {
    const std::string label =
        "height " + std::to_string(c.height) + ", turn " + std::to_string(c.facing.turn);
    TempDir dir("model_fit");
    writeTexturedModel(dir, c.height);
    const fs::path obj = dir.path() / "model/box.obj";
    const fs::path stage = dir.path() / "stage";
    EXPECT_TRUE(stageModel(obj.string(), stage.string(), RUN_DIR, c.facing).warnings.empty());

    const std::string folder = (dir.path() / "model/").string();
    const ObjMesh original = parseOBJ(obj.c_str(), folder.c_str(), folder.c_str());
    const ObjMesh staged = importStaged(stage);
    ASSERT_EQ(original.runs.size(), 2u) << label;
    ASSERT_EQ(staged.runs.size(), original.runs.size()) << label;
    for (size_t r = 0; r < original.runs.size(); ++r) {
      EXPECT_EQ(staged.runs[r].first, original.runs[r].first) << label;
      EXPECT_EQ(staged.runs[r].count, original.runs[r].count) << label;
      EXPECT_EQ(staged.runs[r].material, original.runs[r].material) << label;
    }
    EXPECT_EQ(staged.indices, original.indices) << label;
    EXPECT_EQ(staged.texCoords, original.texCoords) << label;
    // The normals turn with the positions.
    ASSERT_EQ(staged.normals.size(), original.normals.size()) << label;
    for (size_t v = 0; v < original.normals.size(); ++v)
      EXPECT_EQ(glm::dvec3(staged.normals[v]), c.turn * glm::dvec3(original.normals[v]))
          << label << " normal " << v;
    ASSERT_EQ(staged.materials.size(), original.materials.size()) << label;
    const std::string textures = (stage / "resources/textures/").string();
    for (size_t m = 0; m < original.materials.size(); ++m) {
      const ObjMaterial& a = original.materials[m];
      const ObjMaterial& b = staged.materials[m];
      EXPECT_EQ(b.ka, a.ka) << label;
      EXPECT_EQ(b.kd, a.kd) << label;
      EXPECT_EQ(b.ks, a.ks) << label;
      EXPECT_EQ(b.p, a.p) << label;
      // Each texture the demo opens holds the user's file.
      for (auto slot : {&ObjMaterial::diffuse, &ObjMaterial::ambient, &ObjMaterial::specular}) {
        ASSERT_EQ((b.*slot).substr(0, textures.size()), textures);
        const std::string name = (b.*slot).substr(textures.size());
        ASSERT_EQ(a.*slot, folder + name) << label;
        if (!name.empty()) {
          EXPECT_EQ(readAll(b.*slot), readAll(a.*slot)) << name;
        }
      }
    }
    EXPECT_EQ(readAll(textures + "../shared/stone.png"), "stone texels");

    // Positions: the fit of the original's, turned, and in the scene the blob's place.
    const UniformMap fit = fitToBlobInModelUnits(original.positions, c.facing);
    ASSERT_EQ(staged.positions.size(), original.positions.size()) << label;
    for (size_t v = 0; v < original.positions.size(); ++v) {
      const glm::dvec3 expected = fit(glm::dvec3(original.positions[v]));
      for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR(staged.positions[v][axis], expected[axis],
                    1e-6 * (1.0 + std::fabs(expected[axis])))
            << label << " position " << v;
    }
    expectInBlobPlace(sceneBox(staged.positions, UniformMap{}), BLOB_HEIGHT, 1e-6, label);
  }
}

// Two halves of a box in two materials, "near" on its +z side and "far" on its -z side: the
// mean scene z of each half's drawn positions, as the demo reads the staged copy.
std::pair<double, double> halvesDepth(const Facing& facing) {
  TempDir dir("model_fit");
  std::string obj = "mtllib halves.mtl\n";
  for (double z : {-1.0, 0.0, 1.0})
    obj += "v -1 0 " + std::to_string(z) + "\nv 1 0 " + std::to_string(z) + "\nv 1 2 " +
           std::to_string(z) + "\nv -1 2 " + std::to_string(z) + "\n";
  // Positions 1-4 at z = -1, 5-8 at z = 0, 9-12 at z = +1: the slabs between are the halves.
  obj += "usemtl far\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\nf 4 3 2 1\n";
  obj += "usemtl near\nf 5 6 10 9\nf 6 7 11 10\nf 7 8 12 11\nf 8 5 9 12\nf 9 10 11 12\n";
  dir.write("halves.obj", obj);
  dir.write("halves.mtl", "newmtl far\nKd 0.8 0.8 0.8\nnewmtl near\nKd 0.1 0.8 0.1\n");
  stageModel(dir.file("halves.obj"), dir.file("stage"), RUN_DIR, facing);
  const ObjMesh staged = importStaged(dir.path() / "stage");
  double depth[2] = {0.0, 0.0};
  for (const ObjRun& run : staged.runs) {
    const bool near = staged.materials.at(run.material).kd.x < 0.5f;
    double sum = 0.0;
    for (uint32_t i = run.first; i < run.first + run.count; ++i)
      sum += 0.01 * staged.positions[staged.indices[i]].z + 1.0;
    depth[near] = sum / run.count;
  }
  return {depth[1], depth[0]};
}

// Authored front to +z, as most models are: by default that side faces the camera at z = 0.
TEST(ModelStage, ByDefaultTheFrontFacesTheCameraAndATurnOf180TheBack) {
  const auto [nearFront, farFront] = halvesDepth({});
  EXPECT_LT(nearFront, farFront);
  Facing back;
  back.turn = 180.0;
  const auto [nearBack, farBack] = halvesDepth(back);
  EXPECT_GT(nearBack, farBack);
  // The footprint's centre stays where it is: the halves change places.
  EXPECT_NEAR(nearBack, farFront, 1e-6);
  EXPECT_NEAR(farBack, nearFront, 1e-6);
}

// The tools read a model's library and textures from the model's own folder, whatever form
// its path takes.
TEST(ModelStage, AModelsFilesAreReadFromItsOwnFolder) {
  const struct {
    const char* obj;
    const char* folder;
  } cases[] = {
      {"model.obj", "./"},
      {"sub/model.obj", "sub/"},
      {"a/b/model.obj", "a/b/"},
      {"/abs/path/model.obj", "/abs/path/"},
      {"/model.obj", "/"},
      {"../up/model.obj", "../up/"},
      {"dotted.dir/model", "dotted.dir/"},
  };
  for (const auto& c : cases) {
    const ModelFiles files = filesBeside(c.obj);
    EXPECT_EQ(files.obj, c.obj);
    EXPECT_EQ(files.mtlDirectory, c.folder) << c.obj;
    EXPECT_EQ(files.textureDirectory, c.folder) << c.obj;
  }
}

// The tools' --fit: the scene's root takes the fit, so the file's own positions land there.
TEST(ModelStage, TheToolsFitStandsTheImportThroughTheRoot) {
  const struct {
    double height;
    Facing facing;
  } cases[] = {{0.15, {}}, {300.0, {}}, {1.0, zUpTurned90()}};
  for (const auto& c : cases) {
    const std::string label = "height " + std::to_string(c.height);
    TempDir dir("model_fit");
    writeTexturedModel(dir, c.height);
    const ModelFiles files = filesBeside((dir.path() / "model/box.obj").string());
    Scene scene;
    scene.root.e_scale() = glm::vec3(0.01f);  // as the demo left it
    scene.root.e_position().z = 1.0f;
    fitIntoBlobPlace(scene, files, c.facing);
    const glm::mat4& world = scene.root.getTransformMatrix();
    const std::vector<glm::vec3> positions =
        parseOBJ(files.obj.c_str(), files.mtlDirectory.c_str(), "").positions;
    std::vector<glm::vec3> placed;
    for (const glm::vec3& p : positions) placed.push_back(glm::vec3(world * glm::vec4(p, 1.0f)));
    expectInBlobPlace(boundingBox(placed), BLOB_HEIGHT, 1e-5, label);
    // Turned as the staged copy is: each position lands where the copy puts it.
    const UniformMap fit = fitToBlob(positions, c.facing);
    for (size_t v = 0; v < positions.size(); ++v)
      for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR(placed[v][axis], fit(glm::dvec3(positions[v]))[axis], 1e-5) << label;
  }
}

TEST(ModelStage, StagesTheDemosOtherResourcesButNotTheBlobs) {
  TempDir dir("model_fit");
  writeTexturedModel(dir, 1.0);
  const fs::path stage = dir.path() / "stage";
  stageModel((dir.path() / "model/box.obj").string(), stage.string(), RUN_DIR);
  const fs::path own = fs::path(RUN_DIR) / "../resources";
  for (const char* kept :
       {"models/bulb.obj", "models/bulb.mtl", "textures/bulb_glass.png",
        "textures/specular/bulb_metal.png", "textures/skybox/px.jpg", "textures/skybox/nz.jpg"})
    EXPECT_EQ(readAll(stage / "resources" / kept), readAll(own / kept)) << kept;
  for (const char* left : {"models/blob.mtl", "textures/blob_ambient.png",
                           "textures/blob_mantle_diffuse.png", "textures/specular/blob_mantle.png"})
    EXPECT_FALSE(fs::exists(stage / "resources" / left)) << left;
  EXPECT_TRUE(fs::exists(stage / "resources/models/my lib.mtl"));
  EXPECT_TRUE(fs::exists(stage / "run"));
}

// What the demo draws without: a library it leaves out draws in the default grey (faces
// without a material), a texture in white (a file it cannot open). One warning each.
TEST(ModelStage, StagesAModelWhoseLibraryOrTextureIsMissingWithAWarning) {
  const std::string cube = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\nf 1 3 4\n";
  struct Row {
    const char* name;
    std::string obj, mtl;  // mtl empty: none written
    const char* warning;
    bool material;  // whether the faces keep a material of the library
  } rows[] = {
      {"missing library", "mtllib gone.mtl\n" + cube, "", "MTL library 'gone.mtl'", false},
      // Named in two slots: one warning still.
      {"missing texture", "mtllib m.mtl\nusemtl a\n" + cube,
       "newmtl a\nmap_Ka gone.png\nmap_Kd gone.png\n", "texture 'gone.png'", true},
      {"texture that is a folder", "mtllib m.mtl\nusemtl a\n" + cube, "newmtl a\nmap_Kd maps\n",
       "texture 'maps'", true},
      {"texture by an absolute name", "mtllib m.mtl\nusemtl a\n" + cube,
       "newmtl a\nmap_Kd /nowhere/t.png\n", "texture '/nowhere/t.png'", true},
  };
  for (const Row& row : rows) {
    TempDir dir("model_fit");
    dir.write("model.obj", row.obj);
    if (!row.mtl.empty()) dir.write("m.mtl", row.mtl);
    fs::create_directories(dir.path() / "maps");
    const StagedModel staged = stageModel(dir.file("model.obj"), dir.file("stage"), RUN_DIR);
    ASSERT_EQ(staged.warnings.size(), 1u) << row.name;
    EXPECT_NE(staged.warnings[0].find(row.warning), std::string::npos) << staged.warnings[0];
    EXPECT_EQ(staged.warnings[0].find('\n'), std::string::npos) << staged.warnings[0];
    const ObjMesh mesh = importStaged(dir.path() / "stage");
    ASSERT_EQ(mesh.runs.size(), 1u) << row.name;
    EXPECT_EQ(mesh.runs[0].material >= 0, row.material) << row.name;
    for (const ObjMaterial& m : mesh.materials)
      for (const std::string* texture : {&m.diffuse, &m.ambient, &m.specular})
        EXPECT_FALSE(fs::is_regular_file(*texture)) << row.name << ": " << *texture;
  }
}

// The demo's own layout: models/ beside textures/. A texture beside the model wins.
TEST(ModelStage, FindsTexturesInATexturesFolderBesideTheModelsFolder) {
  TempDir dir("model_fit");
  dir.write("res/models/m.obj", "mtllib m.mtl\nusemtl a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  dir.write("res/models/m.mtl", "newmtl a\nmap_Kd sub/d.png\nmap_Ks s.png\n");
  dir.write("res/textures/sub/d.png", "from textures/");
  dir.write("res/textures/s.png", "from textures/");
  dir.write("res/models/s.png", "beside");
  const StagedModel staged = stageModel(dir.file("res/models/m.obj"), dir.file("stage"), RUN_DIR);
  EXPECT_TRUE(staged.warnings.empty());
  const fs::path textures = dir.path() / "stage/resources/textures";
  EXPECT_EQ(readAll(textures / "sub/d.png"), "from textures/");
  EXPECT_EQ(readAll(textures / "s.png"), "beside");
}

// The checkout's own model, as a user who tries the script on it first would.
TEST(ModelStage, StagesTheBlobFromTheCheckoutsOwnLayout) {
  TempDir dir("model_fit");
  const StagedModel staged =
      stageModel(SOURCE_DIR "/resources/models/blob.obj", dir.file("stage"), RUN_DIR);
  EXPECT_TRUE(staged.warnings.empty());
  const fs::path own = SOURCE_DIR "/resources/textures";
  for (const char* texture : {"blob_mantle_diffuse.png", "specular/blob_mantle.png"})
    EXPECT_EQ(readAll(dir.path() / "stage/resources/textures" / texture), readAll(own / texture))
        << texture;
}

TEST(ModelStage, RefusesWhatItCannotShowWithOneLineSayingWhy) {
  const std::string cube = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\nf 1 3 4\n";
  struct Row {
    const char* name;
    std::string obj;  // empty: no file at all
    const char* message;
    std::vector<std::pair<std::string, std::string>> others;
  } rows[] = {
      {"no file", "", "cannot read", {}},
      {"binary", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "is not an OBJ", {}},
      {"prose", "Dear user,\nthis is a letter.\n", "is not an OBJ", {}},
      {"no positions", "o empty\ng nothing\n", "holds no positions", {}},
      {"no faces", "v 0 0 0\nv 1 1 1\nl 1 2\n", "has no faces", {}},
      {"flat", "v 0 2 0\nv 1 2 0\nv 0 2 1\nf 1 2 3\n", "zero height", {}},
      {"infinite", "v 0 0 0\nv 1 1e39 0\nv 0 1 1\nf 1 2 3\n", "not finite", {}},
      // Names that would lead a write out of the staged resources or onto another file.
      {"texture climbs out",
       "mtllib m.mtl\nusemtl a\n" + cube,
       "leads out",
       {{"m.mtl", "newmtl a\nmap_Kd ../../../t.png\n"}, {"../../../t.png", "x"}}},
      {"library climbs out",
       "mtllib ../../../m.mtl\n" + cube,
       "leads out",
       {{"../../../m.mtl", "newmtl a\n"}}},
      {"texture onto the model",
       "mtllib m.mtl\nusemtl a\n" + cube,
       "both be staged",
       {{"m.mtl", "newmtl a\nmap_Kd ../models/blob.obj\n"}, {"../models/blob.obj", "x"}}},
      {"texture onto the sky",
       "mtllib m.mtl\nusemtl a\n" + cube,
       "both be staged",
       {{"m.mtl", "newmtl a\nmap_Kd skybox/px.jpg\n"}, {"skybox/px.jpg", "x"}}},
  };
  for (const Row& row : rows) {
    TempDir dir("model_fit");
    // The model three folders down, so that the files the cases climb to stay in `dir`.
    const fs::path model = dir.path() / "a/b/c/model.obj";
    fs::create_directories(model.parent_path());
    if (!row.obj.empty()) dir.write("a/b/c/model.obj", row.obj);
    for (const auto& other : row.others) dir.write("a/b/c/" + other.first, other.second);
    std::vector<fs::path> before;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) before.push_back(entry);
    try {
      stageModel(model.string(), (dir.path() / "stage").string(), RUN_DIR);
      ADD_FAILURE() << row.name << ": staged";
    } catch (const std::runtime_error& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(row.message), std::string::npos) << row.name << ": " << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << row.name << ": " << message;
    }
    // Nothing was written outside the stage's resources.
    std::vector<fs::path> after;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
      if (entry.path().string().rfind((dir.path() / "stage").string(), 0) != 0)
        after.push_back(entry);
    EXPECT_EQ(after, before) << row.name;
  }
}

}  // namespace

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

// The scene-space box of `positions` (model units) under `map` then the demo's root transform.
Box sceneBox(const std::vector<glm::vec3>& positions, const UniformMap& inModelUnits) {
  Box box = boundingBox(positions);
  for (glm::dvec3* p : {&box.min, &box.max}) {
    *p = inModelUnits(*p);
    *p = 0.01 * *p + glm::dvec3(0.0, 0.0, 1.0);
  }
  return box;
}

void expectInBlobPlace(const Box& box, double tolerance, const std::string& what) {
  EXPECT_NEAR(box.max.y - box.min.y, BLOB_HEIGHT, tolerance) << what << ": height";
  EXPECT_NEAR(box.min.y, FLOOR_Y, tolerance) << what << ": base on the floor";
  EXPECT_NEAR(0.5 * (box.min.x + box.max.x), BLOB_X, tolerance) << what << ": footprint x";
  EXPECT_NEAR(0.5 * (box.min.z + box.max.z), BLOB_Z, tolerance) << what << ": footprint z";
}

TEST(ModelFit, StandsAnyBoxOnTheFloorWhereTheBlobStandsAsTallAsTheBlob) {
  struct Row {
    const char* name;
    glm::vec3 min, max;
  } rows[] = {
      // A scan in metres: 0.15 tall, a scale of about 8 to the blob's 1.19.
      {"bunny 0.15 tall", {-0.09f, 0.03f, -0.06f}, {0.06f, 0.18f, 0.05f}},
      // A bust in hundreds of units, far off the origin.
      {"bust 300 tall", {210.0f, -40.0f, -500.0f}, {390.0f, 260.0f, -380.0f}},
      // Wider than tall: the height alone sets the scale.
      {"slab", {-1000.0f, 0.0f, -1000.0f}, {1000.0f, 1.0f, 1000.0f}},
  };
  for (const Row& row : rows) {
    // Corners and a point inside: the box is of all the positions.
    const std::vector<glm::vec3> positions = {
        row.min, row.max, 0.5f * (row.min + row.max), {row.min.x, row.max.y, row.min.z}};
    const UniformMap scene = fitToBlob(positions);
    Box box = boundingBox(positions);
    box = {scene(box.min), scene(box.max)};
    expectInBlobPlace(box, 1e-6, row.name);
    EXPECT_NEAR(scene.scale, BLOB_HEIGHT / (row.max.y - row.min.y), 1e-6 * scene.scale) << row.name;
    // The positions a copy of the file needs, under the demo's root transform, land there too.
    expectInBlobPlace(sceneBox(positions, fitToBlobInModelUnits(positions)), 1e-6, row.name);
  }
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

TEST(ModelFit, RewritesOnlyThePositionNumbersOfPositionLines) {
  // x -> 2x + 1, y -> 2y, z -> 2z - 3.
  const UniformMap map{2.0, {1.0, 0.0, -3.0}};
  struct Row {
    const char* text;
    std::vector<float> vertices;  // as the loader reads the "v" lines
    const char* expected;
  } rows[] = {
      {"v 1 2 3\n", {1, 2, 3}, "v 3 4 3\n"},
      // w and vertex colours, a comment, tabs and doubled blanks stay as they are.
      {"v 1 2 3 0.5\n", {1, 2, 3}, "v 3 4 3 0.5\n"},
      {"v 0 0 0 1 0.5 0.25\n", {0, 0, 0}, "v 1 0 -3 1 0.5 0.25\n"},
      {"  v\t1  2\t3 # tip\n", {1, 2, 3}, "  v\t3  4\t3 # tip\n"},
      // Line endings: CRLF, a lone CR, none at the end.
      {"v 1 1 1\r\nv 2 2 2\rv 0.5 1e2 -1",
       {1, 1, 1, 2, 2, 2, 0.5f, 100, -1},
       "v 3 2 -1\r\nv 5 4 1\rv 2 200 -5"},
      // A missing number reads as 0 and is written after the others.
      {"v 1 2\n", {1, 2, 0}, "v 3 4 -3\n"},
      // Nothing else is a position line.
      {"vn 1 2 3\nvt 1 2\n# v 1 2 3\nvv 1 2 3\nf 1 2 3\n",
       {},
       "vn 1 2 3\nvt 1 2\n# v 1 2 3\nvv 1 2 3\nf 1 2 3\n"},
      // Numbers that are no float's shortest form come back to the same float.
      {"v 0.1 0.2 0.3\n", {0.1f, 0.2f, 0.3f}, "v 1.20000005 0.400000006 -2.4000001\n"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(refitPositions(row.text, row.vertices, map), row.expected) << row.text;
  EXPECT_THROW(refitPositions("v 1 2 3\nv 4 5 6\n", {1, 2, 3}, map), std::runtime_error);
  EXPECT_THROW(refitPositions("v 1 2 3\n", {1, 2, 3, 4, 5, 6}, map), std::runtime_error);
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

TEST(ModelStage, TheStagedCopyImportsAsTheOriginalStandingInTheBlobsPlace) {
  for (double height : {0.15, 300.0}) {
    const std::string label = "height " + std::to_string(height);
    TempDir dir("model_fit");
    writeTexturedModel(dir, height);
    const fs::path obj = dir.path() / "model/box.obj";
    const fs::path stage = dir.path() / "stage";
    stageModel(obj.string(), stage.string(), RUN_DIR);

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
    EXPECT_EQ(staged.normals, original.normals) << label;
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

    // Positions: the fit of the original's, and in the scene the blob's place.
    const UniformMap fit = fitToBlobInModelUnits(original.positions);
    ASSERT_EQ(staged.positions.size(), original.positions.size()) << label;
    for (size_t v = 0; v < original.positions.size(); ++v) {
      const glm::dvec3 expected = fit(glm::dvec3(original.positions[v]));
      for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR(staged.positions[v][axis], expected[axis],
                    1e-6 * (1.0 + std::fabs(expected[axis])))
            << label << " position " << v;
    }
    expectInBlobPlace(sceneBox(staged.positions, UniformMap{}), 1e-6, label);
  }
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
  for (double height : {0.15, 300.0}) {
    TempDir dir("model_fit");
    writeTexturedModel(dir, height);
    const ModelFiles files = filesBeside((dir.path() / "model/box.obj").string());
    Scene scene;
    scene.root.e_scale() = glm::vec3(0.01f);  // as the demo left it
    scene.root.e_position().z = 1.0f;
    fitIntoBlobPlace(scene, files);
    const glm::mat4& world = scene.root.getTransformMatrix();
    std::vector<glm::vec3> placed;
    for (const glm::vec3& p : parseOBJ(files.obj.c_str(), files.mtlDirectory.c_str(), "").positions)
      placed.push_back(glm::vec3(world * glm::vec4(p, 1.0f)));
    Box box = boundingBox(placed);
    expectInBlobPlace(box, 1e-5, "height " + std::to_string(height));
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
      {"missing library", "mtllib gone.mtl\n" + cube, "MTL library", {}},
      {"missing texture",
       "mtllib m.mtl\nusemtl a\n" + cube,
       "texture 'gone.png'",
       {{"m.mtl", "newmtl a\nmap_Ka gone.png\n"}}},
      {"texture that is a folder",
       "mtllib m.mtl\nusemtl a\n" + cube,
       "texture 'maps' named in",
       {{"m.mtl", "newmtl a\nmap_Kd maps\n"}, {"maps/wood.png", "x"}}},
      // Names that would lead a write out of the staged resources or onto another file.
      {"texture climbs out",
       "mtllib m.mtl\nusemtl a\n" + cube,
       "leads out",
       {{"m.mtl", "newmtl a\nmap_Kd ../../../t.png\n"}, {"../../../t.png", "x"}}},
      {"texture by an absolute name",
       "mtllib m.mtl\nusemtl a\n" + cube,
       "texture '/",
       {{"m.mtl", "newmtl a\nmap_Kd /nowhere/t.png\n"}}},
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

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "obj_reference.h"
#include "scene/ImportKernels.h"
#include "scene/ObjImport.h"
#include "support/ObjDigest.h"
#include "support/Process.h"
#include "temp_dir.h"

namespace {

const std::string OBJ_DIR = FIXTURE_DIR "/obj/";
const std::string TEX_DIR = FIXTURE_DIR "/obj/tex/";

ObjMesh parse(const std::string& name, CornerHash hash = hashCorner) {
  return parseOBJ((OBJ_DIR + name).c_str(), OBJ_DIR.c_str(), TEX_DIR.c_str(), hash);
}

struct RunRow {
  uint32_t first, count;
  int material;
};
std::vector<RunRow> runsOf(const ObjMesh& mesh) {
  std::vector<RunRow> out;
  for (const ObjRun& r : mesh.runs) out.push_back({r.first, r.count, r.material});
  return out;
}
bool operator==(const RunRow& a, const RunRow& b) {
  return a.first == b.first && a.count == b.count && a.material == b.material;
}
void PrintTo(const RunRow& r, std::ostream* os) {
  *os << "{" << r.first << ", " << r.count << ", " << r.material << "}";
}

// Every corner gets the same key: forces the collision path for every vertex.
uint64_t constantHash(const float (&)[8]) {
  return 42;
}

// OBJ text written to a file in a folder of its own, both removed at the end.
class ObjFile {
 public:
  explicit ObjFile(const std::string& text)
      : dir_("obj_text"), path_(dir_.write("text.obj", text)), dirName_(dir_.path().string()) {}

  ObjMesh parse(CornerHash hash = hashCorner) const {
    return parseOBJ(path_.c_str(), dirName_.c_str(), dirName_.c_str(), hash);
  }
  obj_reference::Weld expected() const {
    return obj_reference::expectedWeld(path_.c_str(), dirName_.c_str());
  }
  const std::string& path() const { return path_; }
  const std::string& dir() const { return dirName_; }

 private:
  TempDir dir_;
  std::string path_, dirName_;
};

std::string vLine(const glm::dvec3& p) {
  char line[128];
  std::snprintf(line, sizeof line, "v %.9g %.9g %.9g\n", p.x, p.y, p.z);
  return line;
}

double degreesBetween(const glm::vec3& a, const glm::dvec3& b) {
  const double c = glm::dot(glm::normalize(glm::dvec3(a)), glm::normalize(b));
  return std::acos(std::min(1.0, c)) * 180.0 / M_PI;
}

}  // namespace

TEST(ObjHash, ZeroCornerKeyAndSignedZero) {
  const float zeros[8] = {};
  EXPECT_EQ(hashCorner(zeros), 0xebe54d10660ea4b5ull);
  EXPECT_EQ(static_cast<int32_t>(static_cast<uint32_t>(hashCorner(zeros))), 0x660ea4b5);
  const float negative[8] = {-0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f};
  EXPECT_EQ(hashCorner(negative), hashCorner(zeros));
  EXPECT_EQ(hash_combine(), 0u);  // no values: the seed stays 0
  const float one[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_NE(hashCorner(one), hashCorner(zeros));
}

// hashCorner spells out the standard library's float hash so that it inlines; it must stay
// equal to hash_combine over std::hash<float>, the definition of the key.
TEST(ObjHash, InlineHashEqualsTheLibraryHash) {
  const uint32_t specials[] = {0x00000000u, 0x80000000u, 0x3f800000u, 0xbf800000u, 0x00000001u,
                               0x007fffffu, 0x7f800000u, 0xff800000u, 0x7fc00000u, 0xffffffffu};
  uint32_t state = 12345;
  for (int round = 0; round < 20000; ++round) {
    float c[8];
    for (int i = 0; i < 8; ++i) {
      state = state * 1664525u + 1013904223u;
      const uint32_t bits = round < 10 ? specials[(round + i) % 10] : state;
      std::memcpy(&c[i], &bits, sizeof bits);
    }
    ASSERT_EQ(hashCorner(c), hash_combine(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]))
        << "round " << round;
  }
}

TEST(ObjImport, CubeDeduplicatesToTwentyFourVertices) {
  ObjMesh mesh = parse("cube.obj");
  EXPECT_EQ(mesh.positions.size(), 24u);
  EXPECT_EQ(mesh.normals.size(), 24u);
  EXPECT_EQ(mesh.texCoords.size(), 24u);
  ASSERT_EQ(mesh.indices.size(), 36u);
  EXPECT_EQ(runsOf(mesh), (std::vector<RunRow>{{0, 36, 0}}));
  // First-seen order: the first triangle hands out 0, 1, 2, the second reuses 0 and 2.
  EXPECT_EQ(std::vector<uint32_t>(mesh.indices.begin(), mesh.indices.begin() + 6),
            (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
  for (uint32_t i : mesh.indices) EXPECT_LT(i, 24u);
  EXPECT_EQ(mesh.positions[0], glm::vec3(-1, -1, -1));
  EXPECT_EQ(mesh.normals[0], glm::vec3(0, 0, -1));
  // v is stored flipped: (1, 1) in the file becomes (1, 0).
  EXPECT_EQ(mesh.texCoords[2], glm::vec2(1, 0));
  ASSERT_EQ(mesh.materials.size(), 1u);
  EXPECT_EQ(mesh.materials[0].kd, glm::vec3(0.5f));
  EXPECT_FLOAT_EQ(mesh.materials[0].p, 10.0f);  // Ns 100
}

// Runs split at every material change and at every shape boundary.
TEST(ObjImport, MaterialRuns) {
  struct Case {
    const char* file;
    std::vector<RunRow> runs;
  } cases[] = {
      {"runs_aab.obj", {{0, 6, 0}, {6, 3, 1}}},
      {"runs_aba.obj", {{0, 3, 0}, {3, 3, 1}, {6, 3, 0}}},  // A used twice: two runs
      {"two_shapes.obj", {{0, 3, 0}, {3, 3, 0}}},           // same material, still split
      {"no_faces.obj", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(runsOf(parse(c.file)), c.runs);
  }
}

TEST(ObjImport, MaterialsAndTexturePaths) {
  ObjMesh mesh = parse("runs_aab.obj");
  ASSERT_EQ(mesh.materials.size(), 2u);
  const ObjMaterial& a = mesh.materials[0];
  EXPECT_EQ(a.ka, glm::vec3(0.1f, 0.2f, 0.3f));
  EXPECT_EQ(a.kd, glm::vec3(0.4f, 0.5f, 0.6f));
  EXPECT_EQ(a.ks, glm::vec3(0.7f, 0.8f, 0.9f));
  EXPECT_FLOAT_EQ(a.p, 2.0f);  // Ns 500
  EXPECT_EQ(a.diffuse, TEX_DIR + "red.png");
  EXPECT_EQ(a.ambient, TEX_DIR + "green.png");
  EXPECT_EQ(a.specular, TEX_DIR + "blue.png");
  const ObjMaterial& b = mesh.materials[1];
  EXPECT_FLOAT_EQ(b.p, 1000.0f);  // Ns 0
  EXPECT_EQ(b.kd, glm::vec3(1, 0, 0));
  EXPECT_EQ(b.ka, glm::vec3(0.0f));  // left out: the loader's default
  // No texture name: only the directory, which loads as the placeholder.
  EXPECT_EQ(b.diffuse, TEX_DIR);
  // The single texture coordinate (0.25, 0.25) is stored as (0.25, 0.75).
  ASSERT_FALSE(mesh.texCoords.empty());
  for (const glm::vec2& t : mesh.texCoords) EXPECT_EQ(t, glm::vec2(0.25f, 0.75f));
}

TEST(ObjImport, SignedZeroCornersShareOneVertex) {
  ObjMesh mesh = parse("zero_corner.obj");
  // Corners: zero, (1,0,0), (0,1,0), then -0 (the zero vertex again) and the two reused.
  EXPECT_EQ(mesh.positions.size(), 3u);
  EXPECT_EQ(mesh.indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 1}));
}

TEST(ObjImport, MissingFileNamesThePath) {
  const std::string path = OBJ_DIR + "nowhere.obj";
  try {
    parseOBJ(path.c_str(), OBJ_DIR.c_str(), TEX_DIR.c_str());
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file [" + path + "]\n");
  }
}

TEST(ObjImport, FacesWithoutMaterialUseTheDefault) {
  ObjMesh mesh = parse("no_mtl.obj");
  EXPECT_TRUE(mesh.materials.empty());
  EXPECT_EQ(runsOf(mesh), (std::vector<RunRow>{{0, 6, -1}}));
  const ObjMaterial fallback;
  EXPECT_EQ(fallback.kd, glm::vec3(0.2f));
  EXPECT_EQ(fallback.p, 1.0f);
  EXPECT_TRUE(fallback.diffuse.empty());  // empty path: the white placeholder
}

// "f 1//1" with no "vn" in the file comes back from the loader as normal index 0, and has no
// normal either. The file's two faces are one triangle wound both ways: 180 degrees apart,
// each side keeps its own face's normal.
TEST(ObjImport, MissingNormalsAreMadeAndTexCoordsReadAsZero) {
  ObjMesh mesh = parse("no_normals.obj");
  ASSERT_EQ(mesh.positions.size(), 6u);
  for (int v = 0; v < 6; ++v) EXPECT_EQ(mesh.normals[v], glm::vec3(0, 0, v < 3 ? 1 : -1)) << v;
  for (const glm::vec2& t : mesh.texCoords) EXPECT_EQ(t, glm::vec2(0.0f, 1.0f));  // v flipped
  EXPECT_EQ(mesh.indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
}

TEST(ObjImport, IndexBeyondTheDataIsAnErrorNamingTheFile) {
  for (const char* name :
       {"bad_normal_index.obj", "bad_texcoord_index.obj", "bad_position_index.obj"}) {
    SCOPED_TRACE(name);
    try {
      parse(name);
      FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("[" + OBJ_DIR + name + "]"), std::string::npos)
          << e.what();
    }
  }
}

TEST(ObjImport, CollidingKeysKeepDifferentVerticesApart) {
  ObjMesh normal = parse("cube.obj");
  ObjMesh forced = parse("cube.obj", constantHash);
  // Same result as without collisions: equal corners still merge, different ones never do.
  EXPECT_EQ(forced.indices, normal.indices);
  EXPECT_EQ(forced.positions, normal.positions);
  EXPECT_EQ(forced.normals, normal.normals);
  EXPECT_EQ(forced.texCoords, normal.texCoords);

  // Signed zeros still merge under a forced collision.
  EXPECT_EQ(parse("zero_corner.obj", constantHash).positions.size(), 3u);
}

// One triangle written again with each of 150 texture coordinates, then all of them once more:
// each position gets 150 vertices, nearly all of them kept in the table of seam vertices,
// which grows from 16 slots to 1024 on the way. The second pass finds every vertex the first
// made, with the usual hash and with every hash colliding (every lookup probing past all the
// others, through the wrap at the table's end).
TEST(ObjImport, TheSeamTableFindsEveryVertexAfterGrowing) {
  constexpr int COORDINATES = 150;
  std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  for (int k = 0; k < COORDINATES; ++k) text += "vt " + std::to_string(k) + " 0\n";
  for (int pass = 0; pass < 2; ++pass)
    for (int k = 1; k <= COORDINATES; ++k) {
      const std::string t = "/" + std::to_string(k);
      text += "f 1" + t + " 2" + t + " 3" + t + "\n";
    }
  const ObjFile file(text);
  const obj_reference::Weld expected = file.expected();
  for (CornerHash hash : {hashCorner, constantHash}) {
    SCOPED_TRACE(hash == hashCorner ? "usual hash" : "colliding hash");
    const ObjMesh mesh = file.parse(hash);
    ASSERT_EQ(mesh.positions.size(), 3u * COORDINATES);
    ASSERT_EQ(mesh.indices.size(), 6u * COORDINATES);
    for (uint32_t i = 0; i < 3 * COORDINATES; ++i) {
      EXPECT_EQ(mesh.indices[i], i);  // first pass: a new vertex per corner
      EXPECT_EQ(mesh.indices[3 * COORDINATES + i], i);
      EXPECT_EQ(mesh.texCoords[i].x, static_cast<float>(i / 3)) << i;
      EXPECT_EQ(mesh.normals[i], glm::vec3(0, 0, 1)) << i;
    }
    EXPECT_EQ(obj_reference::weldOf(mesh), expected);
  }
}

// Where one position has several vertices, or several position, normal or coordinate lines
// hold the same floats, a vertex is found again by its floats and never by its indices alone:
// each file against the plain map, with the usual hash and with every hash colliding.
TEST(ObjImport, EqualFloatsUnderDifferentIndicesShareOneVertex) {
  struct Case {
    const char* name;
    const char* text;
    size_t vertices;
  } cases[] = {
      {"a position written twice, with a seam",
       "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 0\nvt 0 0\nvt 1 0\n"
       "f 1/1 2/1 3/1\nf 4/1 2/1 3/1\nf 4/2 2/1 3/1\nf 1/2 2/1 3/1\n",
       4},
      {"three coordinates taking turns at one position",
       "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n"
       "f 1/1 2/1 3/1\nf 1/2 2/1 3/1\nf 1/3 2/1 3/1\nf 1/1 2/1 3/1\nf 1/2 2/1 3/1\n"
       "f 1/3 2/1 3/1\n",
       5},
      {"a normal written twice",
       "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nvn 0 0 1\nvn 1 0 0\n"
       "f 1//1 2//1 3//1\nf 1//2 2//2 3//2\nf 1//3 2//1 3//2\nf 1//1 2//2 3//3\n",
       5},
      {"no normal index and a zero normal",
       "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 0\nvn 0 0 1\n"
       "f 1 2 3\nf 1//1 2//1 3//1\nf 1//2 2//2 3//2\nf 1 2 3\n",
       6},
      {"positions repeated by a second object",
       "o a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"
       "o b\nv 0 0 0\nv 1 0 0\nv 1 1 0\nf 4 5 6\nf 4 6 3\n",
       4},
      {"a fold: one position, a vertex for each side",
       "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\nf 1 4 2\n", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ObjFile file(c.text);
    const obj_reference::Weld expected = file.expected();
    EXPECT_EQ(expected.vertices.size(), c.vertices);
    for (CornerHash hash : {hashCorner, constantHash}) {
      const obj_reference::Weld weld = obj_reference::weldOf(file.parse(hash));
      EXPECT_EQ(weld.indices, expected.indices);
      EXPECT_EQ(weld.vertices, expected.vertices);
    }
  }
}

// A face's normal and angles, which the generated normals weigh, against the arctangent of
// the library and the normalised cross product, in double precision; a face without area or
// with a position that is not finite gives zeros.
TEST(ObjNormals, FaceShapeGivesTheNormalAndTheCornerAngles) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    glm::vec3 p[3];
    bool area;
  } cases[] = {
      {"right-angled", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, true},
      {"equilateral", {{0, 0, 0}, {1, 0, 0}, {0.5f, 0.8660254f, 0}}, true},
      {"obtuse, tilted", {{0, 0, 0}, {4, 0, 1}, {2, 0.5f, -1}}, true},
      {"needle", {{0, 0, 0}, {1, 0, 0}, {0.5f, 1e-6f, 0}}, true},
      {"huge", {{0, 0, 0}, {3e30f, 1e30f, 0}, {0, 2e30f, -1e30f}}, true},
      {"tiny", {{0, 0, 0}, {3e-30f, 1e-30f, 0}, {0, 2e-30f, -1e-30f}}, true},
      {"far from the origin",
       {{1e6f, 1e6f, 1e6f}, {1e6f + 1, 1e6f, 1e6f}, {1e6f, 1e6f + 1, 1e6f}},
       true},
      {"collinear", {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, false},
      {"a corner repeated", {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}}, false},
      {"an infinite position", {{0, 0, 0}, {inf, 0, 0}, {0, 1, 0}}, false},
      {"a NaN position", {{0, 0, 0}, {1, 0, 0}, {0, nan, 0}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FaceShape shape = faceShape(&c.p[0].x, &c.p[1].x, &c.p[2].x);
    ASSERT_EQ(shape.hasArea(), c.area);
    if (!c.area) {
      EXPECT_EQ(shape.normal, glm::vec3(0.0f));
      for (float a : shape.angle) EXPECT_EQ(a, 0.0f);
      continue;
    }
    const glm::dvec3 p0(c.p[0]), p1(c.p[1]), p2(c.p[2]);
    const glm::dvec3 n = glm::normalize(glm::cross(p1 - p0, p2 - p0));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(shape.normal[k], n[k], 1e-6) << k;
    const glm::dvec3 at[3] = {p0, p1, p2};
    double sum = 0;
    for (int j = 0; j < 3; ++j) {
      const glm::dvec3 a = at[(j + 1) % 3] - at[j], b = at[(j + 2) % 3] - at[j];
      const double angle = std::atan2(glm::length(glm::cross(a, b)), glm::dot(a, b));
      EXPECT_NEAR(shape.angle[j], angle, 2e-5) << j;
      sum += shape.angle[j];
    }
    EXPECT_NEAR(sum, M_PI, 6e-5);
  }
}

// Eight positions, twelve faces, no normals: each corner of a face takes only the faces of
// its own side (the others are 90 degrees off), so the cube keeps six flat sides of exact axis
// normals, 24 vertices, whatever the hash.
TEST(ObjNormals, CubeWithoutNormalsKeepsSixFlatFaces) {
  const ObjFile file(
      "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
      "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 4 8 7 3\nf 1 5 8 4\nf 2 3 7 6\n");
  for (CornerHash hash : {hashCorner, constantHash}) {
    const ObjMesh mesh = file.parse(hash);
    ASSERT_EQ(mesh.positions.size(), 24u);
    ASSERT_EQ(mesh.indices.size(), 36u);
    std::set<std::array<float, 3>> sides;
    for (size_t t = 0; t < 36; t += 3) {
      const glm::vec3 centre =
          (mesh.positions[mesh.indices[t]] + mesh.positions[mesh.indices[t + 1]] +
           mesh.positions[mesh.indices[t + 2]]) /
          3.0f;
      // The side's outward axis: the centre's largest component.
      glm::vec3 axis(0.0f);
      const int k = std::fabs(centre.x) > std::fabs(centre.y)
                        ? (std::fabs(centre.x) > std::fabs(centre.z) ? 0 : 2)
                        : (std::fabs(centre.y) > std::fabs(centre.z) ? 1 : 2);
      axis[k] = centre[k] > 0 ? 1.0f : -1.0f;
      for (int j = 0; j < 3; ++j) EXPECT_EQ(mesh.normals[mesh.indices[t + j]], axis) << t;
      sides.insert({axis.x, axis.y, axis.z});
    }
    EXPECT_EQ(sides.size(), 6u);
  }
}

// Two faces hinged on the x axis, their normals theta apart: within 60 degrees the two
// corners on the hinge share a vertex whose normal is the bisector (the faces' angles there
// are equal), above it each face keeps its own normal there. At 60 the made normals' cosine
// comes out exactly 0.5 in float: the faces are still within.
TEST(ObjNormals, FacesMeetingAtMoreThanSixtyDegreesKeepACrease) {
  struct Case {
    double degrees;
    bool smooth;
  } cases[] = {{30.0, true},  {59.5, true},  {60.0, true},
               {60.5, false}, {90.0, false}, {150.0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.degrees);
    const double theta = c.degrees * M_PI / 180.0;
    const ObjFile file("v 0 0 0\nv 1 0 0\nv 0.5 1 0\n" +
                       vLine({0.5, -std::cos(theta), std::sin(theta)}) + "f 1 2 3\nf 2 1 4\n");
    const ObjMesh mesh = file.parse();
    ASSERT_EQ(mesh.positions.size(), c.smooth ? 4u : 6u);
    const glm::dvec3 a(0, 0, 1), b(0, std::sin(theta), std::cos(theta));
    // The corners on the hinge: the first face's first two, the second face's.
    const uint32_t* i = mesh.indices.data();
    for (uint32_t v : {i[0], i[1], i[3], i[4]}) {
      const glm::dvec3 expected = c.smooth ? a + b : (v == i[0] || v == i[1] ? a : b);
      EXPECT_LT(degreesBetween(mesh.normals[v], expected), 1e-3) << v;
      EXPECT_NEAR(glm::length(mesh.normals[v]), 1.0f, 1e-6f);
    }
    EXPECT_EQ(obj_reference::weldOf(mesh), file.expected());
  }
}

// Two faces meeting at one position only, 90 degrees apart: the file's one creased position
// is split as any other, each face keeping its own normal there (and everywhere else).
TEST(ObjNormals, TheOnlyCreasedPositionIsSplitToo) {
  const ObjFile file("v 0 0 0\nv 1 0 0\nv 0 1 0\nv -1 0 0\nv 0 0 1\nf 1 2 3\nf 1 4 5\n");
  for (CornerHash hash : {hashCorner, constantHash}) {
    const ObjMesh mesh = file.parse(hash);
    ASSERT_EQ(mesh.positions.size(), 6u);
    ASSERT_EQ(mesh.indices.size(), 6u);
    for (int k = 0; k < 6; ++k)
      EXPECT_EQ(mesh.normals[mesh.indices[k]], k < 3 ? glm::vec3(0, 0, 1) : glm::vec3(0, 1, 0))
          << k;
    EXPECT_EQ(obj_reference::weldOf(mesh), file.expected());
  }
}

// A fan of faces at the origin, alternating between the plane z = 0 (normal +z) and the plane
// x = 0 (normal -x), each with a right angle there and rim positions of its own: up to 256
// faces the origin keeps the crease, one vertex per side with its side's normal; from 257 on
// the corners there are not compared and all take the sum over every face, whose direction is
// (-faces in x = 0, 0, faces in z = 0) as every face weighs the same.
TEST(ObjNormals, APositionOfMoreThan256FacesTakesTheSumOverAll) {
  struct Case {
    int faces;
    bool creased;
  } cases[] = {{4, true}, {256, true}, {257, false}, {300, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faces);
    std::string text = "v 0 0 0\n";
    for (int f = 0; f < c.faces; ++f) {
      const double a = 1.0 + f;  // every face's rim apart from the others'
      text +=
          f % 2 == 0 ? vLine({a, 0, 0}) + vLine({0, a, 0}) : vLine({0, -a, 0}) + vLine({0, 0, a});
      text += "f 1 " + std::to_string(2 * f + 2) + " " + std::to_string(2 * f + 3) + "\n";
    }
    const ObjFile file(text);
    const ObjMesh mesh = file.parse();
    const size_t rim = 2 * static_cast<size_t>(c.faces);
    ASSERT_EQ(mesh.positions.size(), rim + (c.creased ? 2 : 1));
    ASSERT_EQ(mesh.indices.size(), 3 * static_cast<size_t>(c.faces));
    const int inZ = (c.faces + 1) / 2, inX = c.faces / 2;
    const glm::dvec3 all(-inX, 0, inZ);
    for (int f = 0; f < c.faces; ++f) {
      const glm::dvec3 own = f % 2 == 0 ? glm::dvec3(0, 0, 1) : glm::dvec3(-1, 0, 0);
      const uint32_t* corner = &mesh.indices[3 * f];
      EXPECT_LT(degreesBetween(mesh.normals[corner[0]], c.creased ? own : all), 1e-3) << f;
      for (int j = 1; j < 3; ++j)
        EXPECT_LT(degreesBetween(mesh.normals[corner[j]], own), 1e-3) << f;
    }
    EXPECT_EQ(obj_reference::weldOf(mesh), file.expected());
  }
}

// A UV sphere without normals, written with its positions shared and with every face's
// corners as positions of their own: both come out smooth, one vertex per position, with the
// same normals, each within a small angle of the true one (the position's direction).
TEST(ObjNormals, SphereWithoutNormalsIsSmooth) {
  constexpr int AROUND = 48, RINGS = 24;
  std::vector<glm::dvec3> points{{0, 1, 0}};
  for (int r = 1; r < RINGS; ++r)
    for (int a = 0; a < AROUND; ++a) {
      const double phi = M_PI * r / RINGS, lambda = 2 * M_PI * a / AROUND;
      points.emplace_back(std::sin(phi) * std::cos(lambda), std::cos(phi),
                          -std::sin(phi) * std::sin(lambda));
    }
  points.emplace_back(0, -1, 0);
  const auto ring = [](int r, int a) { return 2 + (r - 1) * AROUND + (a % AROUND); };  // 1-based
  std::vector<std::array<int, 3>> faces;
  for (int a = 0; a < AROUND; ++a) {
    faces.push_back({1, ring(1, a), ring(1, a + 1)});
    for (int r = 1; r + 1 < RINGS; ++r) {
      faces.push_back({ring(r, a), ring(r + 1, a), ring(r + 1, a + 1)});
      faces.push_back({ring(r, a), ring(r + 1, a + 1), ring(r, a + 1)});
    }
    faces.push_back({static_cast<int>(points.size()), ring(RINGS - 1, a + 1), ring(RINGS - 1, a)});
  }
  std::string shared, separate;
  for (const glm::dvec3& p : points) shared += vLine(p);
  for (const auto& f : faces) {
    shared += "f " + std::to_string(f[0]) + " " + std::to_string(f[1]) + " " +
              std::to_string(f[2]) + "\n";
    for (int j = 0; j < 3; ++j) separate += vLine(points[f[j] - 1]);
  }
  for (size_t k = 0; k < faces.size(); ++k)
    separate += "f " + std::to_string(3 * k + 1) + " " + std::to_string(3 * k + 2) + " " +
                std::to_string(3 * k + 3) + "\n";

  std::map<std::array<float, 3>, glm::vec3> normalAt;
  for (const std::string* text : {&shared, &separate}) {
    SCOPED_TRACE(text == &shared ? "shared positions" : "positions per face");
    const ObjFile file(*text);
    const ObjMesh mesh = file.parse();
    ASSERT_EQ(mesh.positions.size(), points.size());
    double worst = 0;
    for (size_t v = 0; v < mesh.positions.size(); ++v) {
      worst = std::max(worst, degreesBetween(mesh.normals[v], mesh.positions[v]));
      EXPECT_NEAR(glm::length(mesh.normals[v]), 1.0f, 1e-6f);
      const std::array<float, 3> key{mesh.positions[v].x, mesh.positions[v].y, mesh.positions[v].z};
      if (text == &shared)
        normalAt[key] = mesh.normals[v];
      else
        EXPECT_EQ(mesh.normals[v], normalAt[key]) << v;
    }
    EXPECT_LT(worst, 0.25);
  }
}

// Corners with and without a normal index in one file, one face mixing both: a corner with
// an index keeps the file's normal (here deliberately not the face's), the others get one
// made from the faces, the mixed face's included.
TEST(ObjNormals, CornersWithANormalIndexKeepTheFilesNormal) {
  const ObjFile file(
      "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvn 1 0 0\n"
      "f 1//1 2//1 3//1\nf 2 4 3\nf 1//1 2 4\n");
  const ObjMesh mesh = file.parse();
  EXPECT_EQ(mesh.indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 0, 3, 4}));
  ASSERT_EQ(mesh.normals.size(), 6u);
  for (int v = 0; v < 6; ++v)
    EXPECT_EQ(mesh.normals[v], glm::vec3(v < 3 ? 1 : 0, 0, v < 3 ? 0 : 1)) << v;
  EXPECT_EQ(obj_reference::weldOf(mesh), file.expected());
}

// Faces without area never give a NaN: alone, their corners keep a zero normal; beside a face
// with area, their corners there take its normal and share its vertices. A lone face gives
// its own normal, whatever the size of its coordinates.
TEST(ObjNormals, FacesWithoutAreaAndLoneFaces) {
  const glm::vec3 tilted = glm::normalize(glm::vec3(0, -1, 1)), z(0, 0, 1), zero(0.0f);
  struct Case {
    const char* name;
    const char* text;
    std::vector<uint32_t> indices;
    std::vector<glm::vec3> normals;
  } cases[] = {
      {"a lone face", "v 0 0 0\nv 1 0 0\nv 0 1 1\nf 1 2 3\n", {0, 1, 2}, {tilted, tilted, tilted}},
      {"a lone face of huge coordinates",
       "v 0 0 0\nv 1e30 0 0\nv 0 1e30 1e30\nf 1 2 3\n",
       {0, 1, 2},
       {tilted, tilted, tilted}},
      {"a lone face of tiny coordinates",
       "v 0 0 0\nv 1e-30 0 0\nv 0 1e-30 1e-30\nf 1 2 3\n",
       {0, 1, 2},
       {tilted, tilted, tilted}},
      {"collinear corners", "v 0 0 0\nv 1 0 0\nv 2 0 0\nf 1 2 3\n", {0, 1, 2}, {zero, zero, zero}},
      {"a corner repeated", "v 0 0 0\nv 1 0 0\nf 1 1 2\n", {0, 0, 1}, {zero, zero}},
      {"an infinite position",
       "v 0 0 0\nv 1e39 0 0\nv 0 1 0\nf 1 2 3\n",
       {0, 1, 2},
       {zero, zero, zero}},
      {"collinear beside a face with area",
       "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 2 0 0\nf 1 2 3\nf 1 2 4\n",
       {0, 1, 2, 0, 1, 3},
       {z, z, z, zero}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ObjFile file(c.text);
    const ObjMesh mesh = file.parse();
    EXPECT_EQ(mesh.indices, c.indices);
    ASSERT_EQ(mesh.normals.size(), c.normals.size());
    for (size_t v = 0; v < c.normals.size(); ++v)
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(mesh.normals[v][k], c.normals[v][k], 1e-6f) << v;
    EXPECT_EQ(obj_reference::weldOf(mesh), file.expected());
  }
}

// The output recorded from the first implementation, before it was made faster: vertices in
// their order, indices and runs must stay exactly as they were. The files without normals
// were recorded again once the importer made them, its output held to the plain reference.
TEST(ObjImport, OutputMatchesTheRecordedDigests) {
  const std::string models = SOURCE_DIR "/resources/models/";
  const std::string textures = SOURCE_DIR "/resources/textures/";
  struct Case {
    std::string dir, file;
    uint64_t digest;
  } cases[] = {
      {OBJ_DIR, "cube.obj", 0xe03e27548f3199adull},
      {OBJ_DIR, "runs_aab.obj", 0xf36d4086e0589f18ull},
      {OBJ_DIR, "runs_aba.obj", 0x737cdd79bc0de3fdull},
      {OBJ_DIR, "two_shapes.obj", 0x4543879957efef06ull},
      {OBJ_DIR, "zero_corner.obj", 0x99a1d86c8cce4783ull},
      {OBJ_DIR, "no_mtl.obj", 0xc8b36652f89caf7eull},
      {OBJ_DIR, "no_normals.obj", 0xfcff2e4d49f3d33eull},
      {OBJ_DIR, "no_faces.obj", 0x0c8210784d8af5a5ull},
      {models, "blob.obj", 0x38c713dd27603c6full},
      {models, "bulb.obj", 0x7e3fb08ba4597ebdull},
  };
  for (const Case& c : cases) {
    const std::string path = c.dir + c.file;
    const ObjMesh mesh = parseOBJ(path.c_str(), c.dir.c_str(), textures.c_str());
    EXPECT_EQ(objDigest(mesh), c.digest) << c.file << ": 0x" << std::hex << objDigest(mesh);
    EXPECT_TRUE(obj_reference::weldOf(mesh) ==
                obj_reference::expectedWeld(path.c_str(), c.dir.c_str()))
        << c.file;
  }
}

// The benchmark's generated models at a sixth of their size: some 100 000 vertices with seams
// and material bands (large), the same surface with positions only, shuffled and split into
// eight objects (scanned), and overlapping range images in the scanner's order, whose noise
// puts about a quarter of the positions through the crease comparison (rangescan), where the
// fixtures are a few triangles. Keys of different
// vertices first collide at the benchmark's full size (41 of the large model's 600 623
// vertices), whose digest import_bench checks; forced collisions are tested above. The
// digests pin the generator's output as well: a change to these models needs the digests
// recorded again with an importer known to be unchanged (here and in bench/import.cpp).
TEST(ObjImport, GeneratedBenchmarkModelsMatchTheRecordedDigests) {
  struct Case {
    const char* model;
    uint64_t digest;
    size_t runs, vertices;
  } cases[] = {
      {"large", 0xa6952735f749e8c5ull, 4, 100487},
      // One vertex per position, one run per object.
      {"scanned", 0x9dc18e0d14d41931ull, 8, 99542},
      // A few more vertices than positions, at the true creases.
      {"rangescan", 0x6df4f268037f5e72ull, 4, 95011},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    const TempDir dir("obj_large");
    const std::string base = dir.path().string() + "/";
    std::string log;
    ASSERT_TRUE(runProgram(
        {ASSET_GENERATOR, std::string("--") + c.model, dir.path().string(), "200000"}, &log))
        << log;
    const std::string obj = base + c.model + ".obj";
    const ObjMesh mesh = parseOBJ(obj.c_str(), base.c_str(), base.c_str());
    EXPECT_EQ(objDigest(mesh), c.digest) << "0x" << std::hex << objDigest(mesh);
    EXPECT_EQ(mesh.runs.size(), c.runs);
    EXPECT_EQ(mesh.positions.size(), c.vertices);
    // Some 200 000 faces whose normals are made, through the shortcut for smooth positions
    // and at the positions compared for creases: the plain reference compares every pair of
    // faces at every position.
    if (std::string(c.model) != "large") {
      EXPECT_TRUE(obj_reference::weldOf(mesh) ==
                  obj_reference::expectedWeld(obj.c_str(), base.c_str()));
    }
  }
}

// Every key equal, the hash's upper half as it was: a file can make whole keys agree at the
// cost of a few hundred hash evaluations per vertex, by solving the last mixing step for them.
uint64_t sameKeyHash(const float (&c)[8]) {
  return (hashCorner(c) & 0xffffffff00000000ull) | 42u;
}

// A file can choose its floats so that every corner's key ends in the same bits, or even
// make whole keys agree. Where the table's slot came from the key's low bits, all of them
// started at one slot and each insert scanned past every earlier one (some 500 probes per
// corner here); where vertices with one key were chained, each insert walked the chain.
// Placed by all 64 bits of the hash, a lookup in a table at most half full inspects a
// couple of slots on average, and the result is the same vertices.
TEST(ObjImport, CraftedKeysStillSpreadOverTheTable) {
  constexpr int VERTICES = 1026;         // 342 triangles
  constexpr uint32_t LOW_BITS = 0x3fff;  // more bits than the table's 4096 slots are numbered by
  const TempDir folder("obj_low_bits");
  const std::string dirName = folder.path().string(), path = folder.file("low_bits.obj");
  const char* dir = dirName.c_str();
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  // Integer coordinates read back exactly, so the keys found here are the importer's.
  std::set<uint32_t> keys;
  uint32_t target = 0;
  for (int n = 0; static_cast<int>(keys.size()) < VERTICES; ++n) {
    const int x = n % 4096, y = n / 4096;
    const float c[8] = {static_cast<float>(x), static_cast<float>(y), 0, 0, 0, 0, 0, 0};
    const uint32_t key = static_cast<uint32_t>(hashCorner(c));
    if (keys.empty()) target = key & LOW_BITS;
    if ((key & LOW_BITS) != target || !keys.insert(key).second) continue;
    std::fprintf(f, "v %d %d 0\n", x, y);
  }
  for (int i = 1; i <= VERTICES; i += 3) std::fprintf(f, "f %d %d %d\n", i, i + 1, i + 2);
  ASSERT_EQ(std::fclose(f), 0);

  WeldStats stats;
  const ObjMesh mesh = parseOBJ(path.c_str(), dir, dir, hashCorner, &stats);
  WeldStats sameKeyStats;
  const ObjMesh sameKey = parseOBJ(path.c_str(), dir, dir, sameKeyHash, &sameKeyStats);
  ASSERT_EQ(mesh.positions.size(), static_cast<size_t>(VERTICES));
  std::set<uint32_t> lowBits;
  for (const glm::vec3& p : mesh.positions) {
    const float c[8] = {p.x, p.y, p.z, 0, 0, 0, 0, 0};
    lowBits.insert(static_cast<uint32_t>(hashCorner(c)) & LOW_BITS);
  }
  ASSERT_EQ(lowBits.size(), 1u) << "the file does not make the keys agree in their low bits";
  EXPECT_EQ(sameKey.positions, mesh.positions);
  EXPECT_EQ(sameKey.indices, mesh.indices);

  for (const WeldStats& s : {stats, sameKeyStats}) {
    EXPECT_EQ(s.lookups, static_cast<uint64_t>(VERTICES));
    EXPECT_LE(s.probes, 3u * s.lookups);
    EXPECT_LE(s.longestProbe, 32u);
  }
}

// The loader reads skin weights ("vw"), which the import has no use for; joint ids too large
// for an int (undefined behaviour inside the loader, which the fuzz build tolerates there
// alone) must leave the rest of the file importing as usual.
TEST(ObjImport, SkinWeightLinesWithHugeJointIdsAreIgnored) {
  const ObjMesh mesh = parse("vertex_weight_huge_joint.obj");
  EXPECT_EQ(mesh.positions, (std::vector<glm::vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
  EXPECT_EQ(mesh.indices, (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(runsOf(mesh), (std::vector<RunRow>{{0, 3, -1}}));
}

namespace {

// A folded sheet of quads, written as a scanner or an exporter might: its positions numbered
// and its faces ordered at random (a fixed seed), split into objects every `perObject` faces,
// every seventh face with file normals (the rest made), some positions written twice, and
// texture coordinates on the faces of one half, so that one position carries several
// vertices there. The fold along the middle is 90 degrees: a crease the made normals keep.
// The bumps on both sides are below the crease angle.
std::string scatteredSheet(int size, int perObject) {
  uint64_t state = 12345;
  const auto next = [&state](uint64_t bound) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<size_t>((state >> 33) % bound);
  };
  const int side = size + 1;
  std::vector<int> number(side * side);  // a grid point's position line, 1-based
  std::vector<int> order(side * side);
  std::vector<bool> twice(side * side);
  for (int i = 0; i < side * side; ++i) order[i] = i;
  for (size_t i = order.size() - 1; i > 0; --i) std::swap(order[i], order[next(i + 1)]);
  std::string text;
  int lines = 0;
  for (int point : order) {
    const int x = point % side, y = point / side;
    // Up to the fold in the plane z = 0, beyond it up the wall x = size / 2.
    const double fold = size / 2.0;
    // Bumps, so that the faces around a position differ and their sums' order shows.
    const double bump = 0.15 * std::sin(1.3 * x + 0.7 * y);
    const glm::dvec3 p = x <= fold ? glm::dvec3(x, y, bump) : glm::dvec3(fold + bump, y, x - fold);
    text += vLine(p);
    number[point] = ++lines;
    if (next(5) == 0) {  // the same floats again, under a later index
      text += vLine(p);
      ++lines;
      twice[point] = true;
    }
  }
  text += "vn 0 0 1\nvt 0 0\nvt 1 0\nvt 0 1\n";
  std::vector<std::array<int, 3>> faces;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const int a = y * side + x, b = a + 1, c = a + side, d = c + 1;
      faces.push_back({a, b, d});
      faces.push_back({a, d, c});
    }
  for (size_t i = faces.size() - 1; i > 0; --i) std::swap(faces[i], faces[next(i + 1)]);
  for (size_t f = 0; f < faces.size(); ++f) {
    if (f % perObject == 0) text += "o part" + std::to_string(f / perObject) + "\n";
    text += "f";
    for (int j = 0; j < 3; ++j) {
      const int point = faces[f][j];
      // A point written twice is referred to by either line.
      const std::string v = std::to_string(number[point] + (twice[point] ? next(2) : 0));
      if (f % 7 == 0)
        text += " " + v + "//1";
      else if (point % side < side / 2)
        text += " " + v + "/" + std::to_string(1 + (point + j) % 3);
      else
        text += " " + v;
    }
    text += "\n";
  }
  return text;
}

void expectSameMesh(const ObjMesh& a, const ObjMesh& b) {
  EXPECT_EQ(objDigest(a), objDigest(b));
  EXPECT_TRUE(obj_reference::weldOf(a) == obj_reference::weldOf(b));
  EXPECT_EQ(runsOf(a), runsOf(b));
}

}  // namespace

// The importer's passes cut their work between threads; what comes out must be the same, bit
// for bit, whatever the count: the made normals' sums in face order, vertices numbered in
// first-seen order, the first bad index reported. Each file once on one thread, then on
// 2, 3 and 8, each also against the plain reference.
TEST(ObjImport, OutputIsTheSameOnAnyNumberOfThreads) {
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"a scattered, folded sheet in many objects", scatteredSheet(60, 97)},
      {"the same sheet in one object", scatteredSheet(60, 1 << 30)},
      {"a cube without normals", ""},
      {"corners with and without normals in one face",
       "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvn 1 0 0\n"
       "f 1//1 2//1 3//1\nf 2 4 3\nf 1//1 2 4\n"},
      // Creased positions in many words of the crease bits, a cube's eight a time, each cube
      // turned its own way so that no two share their faces' normals.
      {"twenty turned cubes without normals", ""},
  };
  const auto cubes = [](int count) {
    std::string text;
    for (int k = 0; k < count; ++k) {
      const double turn = 0.13 * k, c = std::cos(turn), s = std::sin(turn);
      for (int i = 0; i < 8; ++i) {
        const glm::dvec3 p(i & 1, (i >> 1) & 1, (i >> 2) & 1);
        text += vLine(glm::dvec3(3 * k + c * p.x + s * p.z, p.y, c * p.z - s * p.x));
      }
    }
    for (int k = 0; k < count; ++k)
      for (const auto& f : {std::array<int, 3>{1, 3, 4},
                            {1, 4, 2},
                            {5, 6, 8},
                            {5, 8, 7},
                            {1, 2, 6},
                            {1, 6, 5},
                            {3, 7, 8},
                            {3, 8, 4},
                            {1, 5, 7},
                            {1, 7, 3},
                            {2, 4, 8},
                            {2, 8, 6}})
        text += "f " + std::to_string(8 * k + f[0]) + " " + std::to_string(8 * k + f[1]) + " " +
                std::to_string(8 * k + f[2]) + "\n";
    return text;
  };
  cases[2].text = cubes(1);
  cases[4].text = cubes(20);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ObjFile file(c.text);
    const ObjMesh one = file.parse();
    EXPECT_TRUE(obj_reference::weldOf(one) == file.expected());
    for (unsigned threads : {1u, 2u, 3u, 8u}) {
      SCOPED_TRACE(threads);
      expectSameMesh(parseOBJ(file.path().c_str(), file.dir().c_str(), file.dir().c_str(),
                              hashCorner, nullptr, threads),
                     one);
    }
  }
  // The fixtures, the seams of the cube with normals and coordinates among them.
  for (const char* name : {"cube.obj", "runs_aba.obj", "two_shapes.obj", "zero_corner.obj",
                           "no_normals.obj", "no_faces.obj"}) {
    SCOPED_TRACE(name);
    const ObjMesh one = parse(name);
    for (unsigned threads : {2u, 3u, 8u})
      expectSameMesh(parseOBJ((OBJ_DIR + name).c_str(), OBJ_DIR.c_str(), TEX_DIR.c_str(),
                              hashCorner, nullptr, threads),
                     one);
  }
}

// A file with several bad indices: every count of threads reports the first, as a pass in
// file order finds it.
TEST(ObjImport, TheFirstBadIndexIsReportedOnAnyNumberOfThreads) {
  std::string text;
  for (int i = 0; i < 30; ++i) text += vLine(glm::dvec3(i, i % 2, 0));
  text += "vt 0 0\n";
  for (int f = 0; f < 200; ++f) {
    const int a = 1 + f % 28;
    // Positions 31 and 32 and coordinate 5 are past the data, from the 101st face on.
    if (f == 100 || f == 150)
      text += "f " + std::to_string(a) + " " + std::to_string(a + 1) + " " +
              std::to_string(f == 100 ? 31 : 32) + "\n";
    else if (f == 120)
      text += "f " + std::to_string(a) + "/5 " + std::to_string(a + 1) + "/1 " +
              std::to_string(a + 2) + "/1\n";
    else
      text += "f " + std::to_string(a) + "/1 " + std::to_string(a + 1) + "/1 " +
              std::to_string(a + 2) + "/1\n";
  }
  const ObjFile file(text);
  std::string first;
  for (unsigned threads : {1u, 2u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    try {
      parseOBJ(file.path().c_str(), file.dir().c_str(), file.dir().c_str(), hashCorner, nullptr,
               threads);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      if (first.empty()) first = e.what();
      EXPECT_EQ(e.what(), first);
    }
  }
  EXPECT_NE(first.find("position 30 of 30"), std::string::npos) << first;
}

// The importer's scratch arrays keep their elements' alignment at every size: the class sums
// are vectors of 32-byte aligned records, small files' below the large pages as well.
TEST(ImportKernels, ScratchArraysKeepTheirAlignment) {
  struct alignas(32) Wide {
    float v[8];
  };
  for (size_t n : {size_t{1}, size_t{3}, size_t{100}, (size_t{2} << 20) / sizeof(Wide) + 1}) {
    SCOPED_TRACE(n);
    std::vector<ScratchVector<Wide>> held;  // several at once, so that not all come first
    for (int i = 0; i < 8; ++i) {
      held.emplace_back(n);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(held.back().data()) % alignof(Wide), 0u);
    }
  }
}

// The committed demo assets (made by tools/asset_generator) load with the libraries the program
// uses and have the sizes the scene set-up assumes.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <tiny_obj_loader.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace {

const std::string MODELS = SOURCE_DIR "/resources/models/";
const std::string TEXTURES = SOURCE_DIR "/resources/textures/";

struct ModelCase {
  const char* file;
  float minAcross;  // largest bounding-box extent, in the model's own units
  float maxAcross;
};

void PrintTo(const ModelCase& c, std::ostream* os) {
  *os << c.file;
}

class AssetModel : public testing::TestWithParam<ModelCase> {};

TEST_P(AssetModel, LoadsCompleteWithItsMaterialsAndMaps) {
  const ModelCase& c = GetParam();
  tinyobj::attrib_t attrib;
  std::vector<tinyobj::shape_t> shapes;
  std::vector<tinyobj::material_t> materials;
  std::string warn, err;
  ASSERT_TRUE(tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, (MODELS + c.file).c_str(),
                               MODELS.c_str(), true))
      << err;
  // A missing MTL file or map statement only shows up as a warning.
  EXPECT_EQ(warn + err, "");
  ASSERT_GE(materials.size(), 2u);

  // The importer needs a material, a normal and a coordinate on every face corner.
  size_t faces = 0;
  for (const tinyobj::shape_t& shape : shapes) {
    faces += shape.mesh.material_ids.size();
    for (int id : shape.mesh.material_ids) EXPECT_GE(id, 0);
    for (const tinyobj::index_t& i : shape.mesh.indices) {
      EXPECT_GE(i.normal_index, 0);
      EXPECT_GE(i.texcoord_index, 0);
    }
  }
  EXPECT_GT(faces, 100u);

  for (size_t i = 0; i + 2 < attrib.normals.size(); i += 3) {
    const float* n = &attrib.normals[i];
    ASSERT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1.0f, 1e-3f)
        << "normal " << i / 3;
  }

  float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
  for (size_t i = 0; i < attrib.vertices.size(); ++i) {
    lo[i % 3] = std::min(lo[i % 3], attrib.vertices[i]);
    hi[i % 3] = std::max(hi[i % 3], attrib.vertices[i]);
  }
  const float across = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
  EXPECT_GE(across, c.minAcross);
  EXPECT_LE(across, c.maxAcross);

  for (const tinyobj::material_t& m : materials) {
    for (const std::string& map : {m.diffuse_texname, m.ambient_texname, m.specular_texname}) {
      int w = 0, h = 0, channels = 0;
      EXPECT_TRUE(!map.empty() && stbi_info((TEXTURES + map).c_str(), &w, &h, &channels))
          << m.name << ": map '" << map << "'";
      EXPECT_TRUE(channels == 1 || channels == 3 || channels == 4) << map;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Demo, AssetModel,
    testing::Values(ModelCase{"blob.obj", 110.0f, 130.0f},  // head and stalk, at scale 0.01
                    ModelCase{"bulb.obj", 0.02f, 0.06f}),   // drawn unscaled, in metres
    [](const testing::TestParamInfo<ModelCase>& info) {
      return std::string(info.param.file).substr(0, 4);
    });

// The demo scales the blob by 0.01 and lifts its origin a world unit above the floor, so the
// floor is y = -100 in the model: the head must be the size the camera is placed for, and the
// foot must reach the floor (a little into it, not short of it) over a visible patch.
TEST(AssetBlob, HeadIsFiftyAcrossAndTheFootStandsOnTheFloor) {
  tinyobj::attrib_t attrib;
  std::vector<tinyobj::shape_t> shapes;
  std::vector<tinyobj::material_t> materials;
  std::string warn, err;
  ASSERT_TRUE(tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err,
                               (MODELS + "blob.obj").c_str(), MODELS.c_str(), true))
      << err;
  const std::vector<float>& v = attrib.vertices;
  ASSERT_FALSE(v.empty());
  float lowest = 1e30f;
  for (size_t i = 1; i < v.size(); i += 3) lowest = std::min(lowest, v[i]);
  EXPECT_LE(lowest, -100.0f);
  EXPECT_GE(lowest, -102.0f);

  // Horizontal extent of the vertices within a height band.
  const auto across = [&v](float below, float above) {
    float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
    for (size_t i = 0; i + 2 < v.size(); i += 3) {
      if (v[i + 1] < below || v[i + 1] > above) continue;
      for (int k = 0; k < 2; ++k) {
        lo[k] = std::min(lo[k], v[i + 2 * k]);
        hi[k] = std::max(hi[k], v[i + 2 * k]);
      }
    }
    return std::max(hi[0] - lo[0], hi[1] - lo[1]);
  };
  const float head = across(-15.0f, 100.0f);
  EXPECT_GE(head, 45.0f);
  EXPECT_LE(head, 55.0f);

  // Where the foot's triangle edges cross the floor plane: the contact patch.
  float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
  for (const tinyobj::shape_t& shape : shapes) {
    const std::vector<tinyobj::index_t>& index = shape.mesh.indices;
    for (size_t f = 0; f + 2 < index.size(); f += 3) {
      for (int k = 0; k < 3; ++k) {
        const float* a = &v[3 * index[f + k].vertex_index];
        const float* b = &v[3 * index[f + (k + 1) % 3].vertex_index];
        if ((a[1] + 100.0f) * (b[1] + 100.0f) > 0.0f || a[1] == b[1]) continue;
        const float t = (-100.0f - a[1]) / (b[1] - a[1]);
        for (int c = 0; c < 2; ++c) {
          const float x = a[2 * c] + (b[2 * c] - a[2 * c]) * t;
          lo[c] = std::min(lo[c], x);
          hi[c] = std::max(hi[c], x);
        }
      }
    }
  }
  EXPECT_GE(std::min(hi[0] - lo[0], hi[1] - lo[1]), 15.0f) << "contact patch";
}

TEST(AssetSky, SixFacesDecodeAsEqualSquares) {
  int size = 0;
  for (const char* face : {"px", "nx", "py", "ny", "pz", "nz"}) {
    const std::string path = TEXTURES + "skybox/" + face + ".jpg";
    int w = 0, h = 0, channels = 0;
    unsigned char* pixels = stbi_load(path.c_str(), &w, &h, &channels, 0);
    ASSERT_NE(pixels, nullptr) << path;
    stbi_image_free(pixels);
    EXPECT_EQ(channels, 3) << path;
    EXPECT_EQ(w, h) << path;
    if (size == 0) size = w;
    EXPECT_EQ(w, size) << path;
  }
}

}  // namespace

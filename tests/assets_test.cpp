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

const std::string kModels = SOURCE_DIR "/resources/models/";
const std::string kTextures = SOURCE_DIR "/resources/textures/";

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
  ASSERT_TRUE(tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err,
                               (kModels + c.file).c_str(), kModels.c_str(), true))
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
      EXPECT_TRUE(!map.empty() && stbi_info((kTextures + map).c_str(), &w, &h, &channels))
          << m.name << ": map '" << map << "'";
      EXPECT_TRUE(channels == 1 || channels == 3 || channels == 4) << map;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Demo, AssetModel,
    testing::Values(ModelCase{"blob.obj", 40.0f, 60.0f},   // about 0.5 at scale 0.01
                    ModelCase{"bulb.obj", 0.02f, 0.06f}),  // drawn unscaled, in metres
    [](const testing::TestParamInfo<ModelCase>& info) {
      return std::string(info.param.file).substr(0, 4);
    });

TEST(AssetSky, SixFacesDecodeAsEqualSquares) {
  int size = 0;
  for (const char* face : {"px", "nx", "py", "ny", "pz", "nz"}) {
    const std::string path = kTextures + "skybox/" + face + ".jpg";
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

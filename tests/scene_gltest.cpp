#include <algorithm>
#include <stdexcept>
#include <string>

#include <glm/gtc/type_ptr.hpp>

#include "gl_fixture.h"
#include "scene/Scene.h"

namespace {

const std::string OBJ_DIR = FIXTURE_DIR "/obj/";
const std::string TEX_DIR = FIXTURE_DIR "/obj/tex/";

Camera makeCamera() {
  return Camera(1.0f, glm::vec3(0.0f), glm::vec3(0.0f), 45.0f);
}

// Five models, every link kind: root, another model, a plain node, a camera, outside, none.
struct Fixture {
  Node outside;
  Scene scene;
  Fixture() {
    scene.nodes.emplace_back();
    scene.cameras.push_back(makeCamera());
    scene.models.reserve(5);
    for (int i = 0; i < 5; ++i) scene.models.emplace_back(&scene.root);
    scene.models[0].setParent(&scene.models[1]);
    scene.models[2].setParent(&scene.nodes[0]);
    scene.models[3].setParent(&outside);
    scene.models[4].setParent(nullptr);
    scene.nodes[0].setParent(&scene.cameras[0]);
  }
};

class SceneGL : public GLTest {};

}  // namespace

TEST_F(SceneGL, CopyRetargetsParentsIntoTheCopy) {
  Fixture f;
  Scene& src = f.scene;
  Scene copy(src);

  ASSERT_EQ(copy.models.size(), 5u);
  EXPECT_EQ(copy.models[0].getParent(), &copy.models[1]);
  EXPECT_EQ(copy.models[1].getParent(), &copy.root);
  EXPECT_EQ(copy.nodes[0].getParent(), &copy.cameras[0]);
  EXPECT_EQ(copy.root.getParent(), nullptr);
  EXPECT_EQ(copy.root.getChildren(), (std::vector<Node*>{&copy.models[1]}));
  EXPECT_EQ(copy.models[1].getChildren(), (std::vector<Node*>{&copy.models[0]}));
  EXPECT_EQ(copy.cameras[0].getChildren(), (std::vector<Node*>{&copy.nodes[0]}));

  // The source's lists are as before the copy.
  EXPECT_EQ(src.root.getChildren(), (std::vector<Node*>{&src.models[1]}));
  EXPECT_EQ(src.models[1].getChildren(), (std::vector<Node*>{&src.models[0]}));
  EXPECT_EQ(src.cameras[0].getChildren(), (std::vector<Node*>{&src.nodes[0]}));

  // A scene whose two models hang off root: both lists hold exactly their own two.
  Scene pair;
  pair.models.reserve(2);
  pair.models.emplace_back(&pair.root);
  pair.models.emplace_back(&pair.root);
  Scene pairCopy(pair);
  EXPECT_EQ(pairCopy.root.getChildren(),
            (std::vector<Node*>{&pairCopy.models[0], &pairCopy.models[1]}));
  EXPECT_EQ(pair.root.getChildren(), (std::vector<Node*>{&pair.models[0], &pair.models[1]}));
}

TEST_F(SceneGL, CopyKeepsOutsideParentsAndNone) {
  Fixture f;
  Scene copy(f.scene);
  EXPECT_EQ(copy.models[2].getParent(), &copy.nodes[0]);
  EXPECT_EQ(copy.models[3].getParent(), &f.outside);
  EXPECT_EQ(f.outside.getChildren(), (std::vector<Node*>{&f.scene.models[3], &copy.models[3]}));
  EXPECT_EQ(copy.models[4].getParent(), nullptr);
  EXPECT_TRUE(f.scene.nodes[0].getChildren() == (std::vector<Node*>{&f.scene.models[2]}));
}

TEST_F(SceneGL, AssignmentShrinksAndRetargets) {
  Fixture big;
  Scene small;
  small.models.reserve(3);
  for (int i = 0; i < 3; ++i) small.models.emplace_back(&small.root);
  small.models[2].setParent(&small.models[0]);

  big.scene = small;
  Scene& s = big.scene;
  ASSERT_EQ(s.models.size(), 3u);
  EXPECT_EQ(s.models[0].getParent(), &s.root);
  EXPECT_EQ(s.models[1].getParent(), &s.root);
  EXPECT_EQ(s.models[2].getParent(), &s.models[0]);
  EXPECT_TRUE(s.nodes.empty());
  EXPECT_TRUE(s.cameras.empty());
  EXPECT_EQ(s.root.getChildren(), (std::vector<Node*>{&s.models[0], &s.models[1]}));
  EXPECT_TRUE(big.outside.getChildren().empty());  // the surplus model left it
  EXPECT_EQ(small.root.getChildren(), (std::vector<Node*>{&small.models[0], &small.models[1]}));
  EXPECT_EQ(small.models[0].getChildren(), (std::vector<Node*>{&small.models[2]}));

  // Growing by assignment: copies for the extra elements, parented inside as well.
  Scene grown;
  grown = big.scene;
  ASSERT_EQ(grown.models.size(), 3u);
  EXPECT_EQ(grown.models[2].getParent(), &grown.models[0]);
  EXPECT_EQ(grown.root.getChildren().size(), 2u);
}

TEST_F(SceneGL, RenderDrawsEveryModel) {
  const char* vs =
      "#version 460 core\nlayout(location = 0) in vec3 p;\nuniform mat4 model;\n"
      "void main() { gl_Position = model * vec4(p, 1.0); }\n";
  const char* fs = "#version 460 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
  const std::string vpath = writeTempFile("scene_test.vert", vs);
  const std::string fpath = writeTempFile("scene_test.frag", fs);
  ShaderProgram program;
  program.load(GL_VERTEX_SHADER, vpath.c_str());
  program.load(GL_FRAGMENT_SHADER, fpath.c_str());
  program.link();
  UBO materials(48, 1);

  Scene empty;
  EXPECT_EQ(primitivesOf([&] { empty.render(program, materials); }), 0u);

  Scene cube = loadOBJtoScene((OBJ_DIR + "cube.obj").c_str(), OBJ_DIR.c_str(), TEX_DIR.c_str());
  Scene runs = loadOBJtoScene((OBJ_DIR + "runs_aba.obj").c_str(), OBJ_DIR.c_str(), TEX_DIR.c_str());
  EXPECT_EQ(primitivesOf([&] { cube.render(program, materials); }), 12u);
  EXPECT_EQ(primitivesOf([&] { runs.render(program, materials); }), 3u);
  // The last model's material is what the block holds afterwards: A's colours.
  float bytes[12];
  glBindBuffer(GL_UNIFORM_BUFFER, materials.getHandler());
  glGetBufferSubData(GL_UNIFORM_BUFFER, 0, 48, bytes);
  EXPECT_EQ(glm::make_vec3(bytes + 4), glm::vec3(0.4f, 0.5f, 0.6f));
  EXPECT_FLOAT_EQ(bytes[11], 2.0f);
}

TEST_F(SceneGL, LoadedModelsHangOffTheReturnedRoot) {
  Scene scene =
      loadOBJtoScene((OBJ_DIR + "runs_aab.obj").c_str(), OBJ_DIR.c_str(), TEX_DIR.c_str());
  ASSERT_EQ(scene.models.size(), 2u);
  std::vector<Node*> expected;
  for (Model& m : scene.models) {
    EXPECT_EQ(m.getParent(), &scene.root);
    expected.push_back(&m);
  }
  EXPECT_EQ(scene.root.getChildren(), expected);  // the working model is gone
  EXPECT_TRUE(scene.nodes.empty());
  EXPECT_TRUE(scene.cameras.empty());

  // Scaling the root moves every model.
  scene.root.e_scale() = glm::vec3(0.01f);
  EXPECT_FLOAT_EQ(scene.models[1].getTransformMatrix()[0][0], 0.01f);
}

TEST_F(SceneGL, LoadedRunsRangesMaterialsAndTextures) {
  Scene scene =
      loadOBJtoScene((OBJ_DIR + "runs_aab.obj").c_str(), OBJ_DIR.c_str(), TEX_DIR.c_str());
  ASSERT_EQ(scene.models.size(), 2u);
  const Model& a = scene.models[0];
  const Model& b = scene.models[1];
  EXPECT_EQ(a.getFirstIndexByteOffset(), 0u);
  EXPECT_EQ(a.getIndicesCount(), 6u);
  EXPECT_EQ(b.getFirstIndexByteOffset(), 24u);
  EXPECT_EQ(b.getIndicesCount(), 3u);
  EXPECT_EQ(a.getVertecesCount(), b.getVertecesCount());  // one shared vertex set

  EXPECT_EQ(a.material.ka, glm::vec3(0.1f, 0.2f, 0.3f));
  EXPECT_EQ(a.material.kd, glm::vec3(0.4f, 0.5f, 0.6f));
  EXPECT_EQ(a.material.ks, glm::vec3(0.7f, 0.8f, 0.9f));
  EXPECT_FLOAT_EQ(a.material.p, 2.0f);
  EXPECT_FLOAT_EQ(b.material.p, 1000.0f);

  const char* names[3] = {"red.png", "green.png", "blue.png"};
  const int placeholder = BaseTexture::filename_handler.at("");
  for (unsigned slot = 0; slot < 3; ++slot) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(a.getTexture(slot).getType(), slot);
    EXPECT_EQ(static_cast<int>(a.getTexture(slot).getHandler()),
              BaseTexture::filename_handler.at(TEX_DIR + names[slot]));
    EXPECT_NE(static_cast<int>(a.getTexture(slot).getHandler()), placeholder);
    // No texture names in B: the white placeholder, but on the slot's own unit.
    EXPECT_EQ(b.getTexture(slot).getType(), slot);
    EXPECT_EQ(static_cast<int>(b.getTexture(slot).getHandler()), placeholder);
  }
}

TEST_F(SceneGL, LoadWithoutMaterialsOrFacesOrFile) {
  Scene plain = loadOBJtoScene((OBJ_DIR + "no_mtl.obj").c_str(), OBJ_DIR.c_str(), TEX_DIR.c_str());
  ASSERT_EQ(plain.models.size(), 1u);
  EXPECT_EQ(plain.models[0].material.kd, glm::vec3(0.2f));
  EXPECT_EQ(plain.models[0].material.p, 1.0f);
  for (unsigned slot = 0; slot < 3; ++slot) {
    EXPECT_EQ(plain.models[0].getTexture(slot).getType(), slot);
    EXPECT_EQ(static_cast<int>(plain.models[0].getTexture(slot).getHandler()),
              BaseTexture::filename_handler.at(""));
  }

  Scene none = loadOBJtoScene((OBJ_DIR + "no_faces.obj").c_str(), OBJ_DIR.c_str(), TEX_DIR.c_str());
  EXPECT_TRUE(none.models.empty());
  EXPECT_TRUE(none.root.getChildren().empty());

  EXPECT_THROW(loadOBJtoScene((OBJ_DIR + "missing.obj").c_str(), OBJ_DIR.c_str(), TEX_DIR.c_str()),
               std::runtime_error);
}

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

namespace {

enum Kind { ROOT, NODE, MODEL, CAMERA };

Node* element(Scene& s, Kind kind, int i) {
  switch (kind) {
    case ROOT:
      return &s.root;
    case NODE:
      return &s.nodes[i];
    case MODEL:
      return &s.models[i];
    default:
      return &s.cameras[i];
  }
}

const char* kindName(Kind kind) {
  const char* const names[] = {"root", "node", "model", "camera"};
  return names[kind];
}

// Every kind of element under every kind of parent, two levels deep in places. Each row
// names the fault it catches; the table is also the recipe the scenes are built from.
struct Link {
  Kind child;
  int index;
  Kind parent;
  int parentIndex;
  const char* catches;
};
const Link LINKS[] = {
    {NODE, 0, ROOT, 0, "a node under root left on the source's root"},
    {NODE, 1, MODEL, 0, "nodes under models not re-targeted"},
    {NODE, 2, CAMERA, 0, "nodes under cameras not re-targeted"},
    {NODE, 3, NODE, 0, "nodes under nodes not re-targeted"},
    {MODEL, 0, NODE, 0, "models under nodes not re-targeted"},
    {MODEL, 1, MODEL, 0, "models under models not re-targeted"},
    {MODEL, 2, CAMERA, 1, "models under cameras not re-targeted"},
    {CAMERA, 0, NODE, 3, "cameras under nodes not re-targeted"},
    {CAMERA, 1, MODEL, 1, "cameras under models not re-targeted"},
    {CAMERA, 2, CAMERA, 0, "cameras under cameras not re-targeted"},
    {CAMERA, 3, ROOT, 0, "a camera under root left on the source's root"},
};

// Four nodes, three models and four cameras linked as LINKS says; every element moved a little
// so that each world matrix differs.
void buildLinked(Scene& s) {
  s.nodes.resize(4);
  s.models.reserve(3);
  for (int i = 0; i < 3; ++i) s.models.emplace_back();
  for (int i = 0; i < 4; ++i) s.cameras.push_back(makeCamera());
  for (const Link& l : LINKS) {
    Node* child = element(s, l.child, l.index);
    child->setParent(element(s, l.parent, l.parentIndex));
    child->e_position() = glm::vec3(0.5f * (l.child + 1), 0.25f * l.index, 1.0f);
  }
  // Drawn once before it is copied: every cached matrix is current, no dirty flag is left.
  for (Camera& c : s.cameras) c.getVP();
  for (Model& m : s.models) m.getTransformMatrix();
  for (Node& n : s.nodes) n.getTransformMatrix();
}

// The scene `copy` holds, link for link, what `src` holds, and nothing of it; `before` is what
// src's child lists held before the copy, which they must still hold.
void expectLinkedCopy(Scene& copy, Scene& src, const std::vector<std::vector<Node*>>& before) {
  for (const Link& l : LINKS) {
    SCOPED_TRACE(l.catches);
    Node* child = element(copy, l.child, l.index);
    Node* parent = element(copy, l.parent, l.parentIndex);
    EXPECT_EQ(child->getParent(), parent) << kindName(l.child) << " " << l.index << " under "
                                          << kindName(l.parent) << " " << l.parentIndex;
    const auto& siblings = parent->getChildren();
    EXPECT_EQ(std::count(siblings.begin(), siblings.end(), child), 1);
    EXPECT_EQ(element(src, l.child, l.index)->getParent(), element(src, l.parent, l.parentIndex));

    // Behaviour: moving the copy's parent moves the copy's child and not the source's.
    const glm::vec3 srcWorld(element(src, l.child, l.index)->getTransformMatrix()[3]);
    const glm::vec3 oldWorld(child->getTransformMatrix()[3]);
    parent->e_position() += glm::vec3(0, 10, 0);
    EXPECT_EQ(glm::vec3(child->getTransformMatrix()[3]), oldWorld + glm::vec3(0, 10, 0));
    EXPECT_EQ(glm::vec3(element(src, l.child, l.index)->getTransformMatrix()[3]), srcWorld);
    parent->e_position() -= glm::vec3(0, 10, 0);
  }
  // The copy's cameras view from their own copied parents.
  for (size_t i = 0; i < copy.cameras.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "camera " << i);
    const glm::mat4 a = copy.cameras[i].getView(), b = src.cameras[i].getView();
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) EXPECT_NEAR(a[c][r], b[c][r], 1e-5f);
  }
  // No list of the copy names an element of the source, and the source's lists are as before.
  std::vector<Node*> srcElements = {&src.root};
  std::vector<Node*> copyElements = {&copy.root};
  for (Node& n : src.nodes) srcElements.push_back(&n);
  for (Model& m : src.models) srcElements.push_back(&m);
  for (Camera& c : src.cameras) srcElements.push_back(&c);
  for (Node& n : copy.nodes) copyElements.push_back(&n);
  for (Model& m : copy.models) copyElements.push_back(&m);
  for (Camera& c : copy.cameras) copyElements.push_back(&c);
  for (Node* n : copyElements)
    for (Node* child : n->getChildren())
      EXPECT_EQ(std::count(srcElements.begin(), srcElements.end(), child), 0);
  for (size_t i = 0; i < srcElements.size(); ++i)
    EXPECT_EQ(srcElements[i]->getChildren(), before[i]) << "source element " << i;
}

std::vector<std::vector<Node*>> childLists(Scene& s) {
  std::vector<std::vector<Node*>> lists = {s.root.getChildren()};
  for (Node& n : s.nodes) lists.push_back(n.getChildren());
  for (Model& m : s.models) lists.push_back(m.getChildren());
  for (Camera& c : s.cameras) lists.push_back(c.getChildren());
  return lists;
}

}  // namespace

// Copy construction, and assignment over scenes with fewer, as many and more elements (the
// containers then assign, copy-construct extra elements and destroy surplus ones).
TEST_F(SceneGL, EveryKindOfLinkIsRetargetedByCopyAndAssignment) {
  Scene src;
  buildLinked(src);
  const auto before = childLists(src);
  {
    SCOPED_TRACE("copy construction");
    Scene copy(src);
    expectLinkedCopy(copy, src, before);
  }
  for (int size : {0, 4, 6}) {
    SCOPED_TRACE(testing::Message() << "assignment over " << size << " of each");
    Scene target;
    target.nodes.resize(size);
    target.models.reserve(size);
    for (int i = 0; i < size; ++i) {
      target.models.emplace_back(&target.root);
      target.cameras.push_back(makeCamera());
      target.cameras.back().setParent(i ? &target.models[i - 1] : &target.root);
    }
    target = src;
    ASSERT_EQ(target.nodes.size(), 4u);
    ASSERT_EQ(target.models.size(), 3u);
    ASSERT_EQ(target.cameras.size(), 4u);
    expectLinkedCopy(target, src, before);
  }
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
  // Faces without a material keep a new model's colours: 0.2 in every term, power 1.
  EXPECT_EQ(plain.models[0].material.ka, glm::vec3(0.2f));
  EXPECT_EQ(plain.models[0].material.kd, glm::vec3(0.2f));
  EXPECT_EQ(plain.models[0].material.ks, glm::vec3(0.2f));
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

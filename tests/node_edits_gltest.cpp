// Every edit of a node reaches every node below it, also once their matrices have been built:
// a chain of plain nodes, models, a light and a camera is read once (world matrices, model
// uniforms, the light's record, the camera block), then one ancestor is edited through each
// way a node can change (its three e_ accessors, re-parenting under another node or under
// none, assignment from another node, destruction). Every descendant's world matrix and what
// the next frame's uploads carry for it must then equal the products worked out here from
// translate x rotate x scale, written out with glm's matrix builders rather than the nodes'
// quaternions.
#include <cmath>
#include <memory>
#include <string>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "app/Renderer.h"
#include "renderer_fixture.h"
#include "scene/Model.h"
#include "view/Camera.h"
#include "view/Light.h"

namespace {

// A local pose as the test writes it: a turn of `degrees` about `axis`, scale per axis.
struct LocalPose {
  glm::vec3 position;
  float degrees;
  glm::vec3 axis;
  glm::vec3 scale;
};

glm::mat4 rotationOf(const LocalPose& p) {
  return glm::rotate(glm::mat4(1.0f), glm::radians(p.degrees), glm::normalize(p.axis));
}

// T x R x S.
glm::mat4 localOf(const LocalPose& p) {
  return glm::translate(glm::mat4(1.0f), p.position) * rotationOf(p) *
         glm::scale(glm::mat4(1.0f), p.scale);
}

glm::quat quatOf(const LocalPose& p) {
  return glm::angleAxis(glm::radians(p.degrees), glm::normalize(p.axis));
}

// The chain, by index: A (node) > B (model) > C (node) > L (light) > E (model), and K (camera)
// under C. P and Q are posed nodes outside it that edits hang ancestors under or copy from.
enum Index { A, B, C, L, E, K, P, Q, NODES };
const char* const NAMES[NODES] = {"A (node)",  "B (model)",  "C (node)",         "L (light)",
                                  "E (model)", "K (camera)", "P (outside node)", "Q"};

// What the test believes: each node's parent (-1 for none, -2 once destroyed) and local pose.
struct Expected {
  int parent[NODES] = {-1, A, B, C, L, C, -1, P};
  // The camera's ancestors keep uniform scales: its view drops their scale, and a non-uniform
  // one under a turn would leave no rigid pose to invert.
  LocalPose pose[NODES] = {
      {{1, 2, 3}, 30, {0, 1, 0}, glm::vec3(2.0f)},
      {{0, 1, 0}, 90, {1, 0, 0}, glm::vec3(0.5f)},
      {{-1, 0, 2}, 45, {1, 1, 0}, glm::vec3(1.5f)},
      {{0.5f, 0, 0}, 60, {0, 0, 1}, glm::vec3(1.0f)},
      {{0, 0, 1}, 20, {0, 1, 1}, glm::vec3(2.0f)},
      {{0, 0.5f, -1}, -40, {0, 1, 0}, glm::vec3(1.0f)},
      {{3, -1, 0}, 120, {1, 2, 3}, glm::vec3(2.0f)},
      {{2, 0, -1}, 15, {1, 0, 0}, glm::vec3(1.25f)},
  };

  glm::mat4 world(int i) const {
    const glm::mat4 local = localOf(pose[i]);
    return parent[i] >= 0 ? world(parent[i]) * local : local;
  }
  // The turn of the world pose, scales left out (all of them are uniform above the camera).
  glm::mat4 worldTurn(int i) const {
    const glm::mat4 turn = rotationOf(pose[i]);
    return parent[i] >= 0 ? worldTurn(parent[i]) * turn : turn;
  }
  // The camera's view: the inverse of its rigid world pose, the eye where its parent's world
  // matrix puts its position, turned by the parent's turn and its own.
  glm::mat4 view() const {
    glm::vec3 eye = pose[K].position;
    glm::mat4 turn = rotationOf(pose[K]);
    if (parent[K] >= 0) {
      const glm::mat4 parentTurn = worldTurn(parent[K]);
      eye = glm::vec3(world(parent[K])[3]) + glm::vec3(parentTurn * glm::vec4(eye, 0.0f));
      turn = parentTurn * turn;
    }
    return glm::transpose(turn) * glm::translate(glm::mat4(1.0f), -eye);
  }
};

enum class Edit { POSITION, ROTATION, SCALE, PARENT_OUTSIDE, PARENT_NONE, ASSIGN, DESTROY };
const char* editName(Edit e) {
  switch (e) {
    case Edit::POSITION:
      return "e_position";
    case Edit::ROTATION:
      return "e_rotation";
    case Edit::SCALE:
      return "e_scale";
    case Edit::PARENT_OUTSIDE:
      return "setParent(outside node)";
    case Edit::PARENT_NONE:
      return "setParent(none)";
    case Edit::ASSIGN:
      return "assignment from a posed sibling";
    case Edit::DESTROY:
      return "destruction";
  }
  return "?";
}

void expectMatNear(const glm::mat4& actual, const glm::mat4& expected, const std::string& what) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      EXPECT_NEAR(actual[c][r], expected[c][r], 2e-4f) << what << ", column " << c << " row " << r;
}

void expectVecNear(const glm::vec3& actual, const glm::vec3& expected, const std::string& what) {
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(actual[k], expected[k], 2e-4f) << what << ", [" << k << "]";
}

class NodeEdits : public RendererTest {
 protected:
  // The real chain; index by Index. The light is a pool slot, the rest are owned here.
  struct Chain {
    std::unique_ptr<Node> a, c, p, q;
    std::unique_ptr<Model> b, e;
    std::unique_ptr<Camera> k;
    Light* l = nullptr;
    Node* node[NODES] = {};

    explicit Chain(const Expected& x) {
      p = std::make_unique<Node>();
      q = std::make_unique<Node>(p.get());
      a = std::make_unique<Node>();
      b = std::make_unique<Model>(a.get());
      c = std::make_unique<Node>(b.get());
      l = Light::getNew();
      l->setParent(c.get());
      e = std::make_unique<Model>(l);
      k = std::make_unique<Camera>(1.3333334f, glm::vec3(0.0f), glm::vec3(0.0f), 60.0f);
      k->setParent(c.get());
      Node* all[NODES] = {a.get(), b.get(), c.get(), l, e.get(), k.get(), p.get(), q.get()};
      for (int i = 0; i < NODES; ++i) {
        node[i] = all[i];
        node[i]->e_position() = x.pose[i].position;
        node[i]->e_rotation() = quatOf(x.pose[i]);
        node[i]->e_scale() = x.pose[i].scale;
      }
      k->use();
    }
    ~Chain() {
      l->destroy();  // leaves C; E stays its child until E goes
    }
  };

  // The uploads of the next frame and every world matrix, against `x`.
  static void expectChain(Chain& chain, const Expected& x, const std::string& when) {
    Renderer& r = *renderer;
    uploadBlocks(r.cameraUBO, r.lightsUBO, r.sunUBO);

    // The camera block's view, at offset 64.
    glm::mat4 view;
    glGetNamedBufferSubData(r.cameraUBO.getHandler(), 64, 64, &view);
    expectMatNear(view, x.view(), when + ": camera block view");

    // The light's record: world position and cone axis (its own +z in the world).
    LightData record;
    glGetNamedBufferSubData(r.lightsUBO.getHandler(), chain.l->getId() * 448, 448, &record);
    const glm::mat4 lightWorld = x.world(L);
    expectVecNear(record.position, glm::vec3(lightWorld[3]), when + ": light record position");
    expectVecNear(record.direction, glm::normalize(glm::vec3(lightWorld[2])),
                  when + ": light record spot axis");

    // Each model's "model" uniform, as its full draw sets it.
    r.gShader.use();
    for (int i : {B, E}) {
      if (x.parent[i] == -2) continue;
      static_cast<Model*>(chain.node[i])->render(r.gShader, r.materialUBO);
      glm::mat4 uploaded;
      glGetUniformfv(r.gShader.getHandler(), static_cast<GLint>(r.gShader.getUniformLoc("model")),
                     &uploaded[0][0]);
      expectMatNear(uploaded, x.world(i), when + ": model uniform of " + NAMES[i]);
    }

    for (int i = 0; i < NODES; ++i) {
      if (x.parent[i] == -2) continue;
      expectMatNear(chain.node[i]->getTransformMatrix(), x.world(i),
                    when + ": world matrix of " + NAMES[i]);
    }
  }

  // Applies `edit` to node `target` of the real chain and of the expectation.
  static void apply(Chain& chain, Expected& x, int target, Edit edit) {
    Node* n = chain.node[target];
    switch (edit) {
      case Edit::POSITION:
        n->e_position() = x.pose[target].position = {-2.0f, 0.25f, 1.5f};
        break;
      case Edit::ROTATION:
        x.pose[target].degrees = 70.0f;
        x.pose[target].axis = {1.0f, -1.0f, 2.0f};
        n->e_rotation() = quatOf(x.pose[target]);
        break;
      case Edit::SCALE:
        // Non-uniform only where no camera hangs below.
        x.pose[target].scale = target == L ? glm::vec3(1.0f, 2.0f, 0.5f) : glm::vec3(0.75f);
        n->e_scale() = x.pose[target].scale;
        break;
      case Edit::PARENT_OUTSIDE:
        n->setParent(chain.node[P]);
        x.parent[target] = P;
        break;
      case Edit::PARENT_NONE:
        n->setParent(nullptr);
        x.parent[target] = -1;
        break;
      case Edit::ASSIGN:
        // A source beside the target, so that only the pose changes hands, with current
        // matrices, which the assignment takes over as they are.
        chain.node[Q]->setParent(n->getParent());
        x.parent[Q] = x.parent[target];
        chain.node[Q]->getTransformMatrix();
        *n = *chain.node[Q];
        x.pose[target] = x.pose[Q];
        x.parent[target] = x.parent[Q];
        break;
      case Edit::DESTROY:
        (target == A ? chain.a : chain.c).reset();
        chain.node[target] = nullptr;
        for (int i = 0; i < NODES; ++i)
          if (x.parent[i] == target) x.parent[i] = -1;
        x.parent[target] = -2;
        break;
    }
  }
};

}  // namespace

TEST_F(NodeEdits, EveryEditOfAnAncestorReachesEveryDescendantAndItsUploads) {
  const Edit all[] = {Edit::POSITION,    Edit::ROTATION, Edit::SCALE,  Edit::PARENT_OUTSIDE,
                      Edit::PARENT_NONE, Edit::ASSIGN,   Edit::DESTROY};
  for (int target : {A, B, C, L}) {
    for (Edit edit : all) {
      // Assignment and destruction are tried on the plain nodes: a model's assignment takes
      // over another mesh, and a light's slot lives for the whole run.
      if ((edit == Edit::ASSIGN || edit == Edit::DESTROY) && (target == B || target == L)) continue;
      const std::string what = std::string(editName(edit)) + " on " + NAMES[target];
      SCOPED_TRACE(what);
      Expected x;
      Chain chain(x);
      expectChain(chain, x, "read once before the edit");
      apply(chain, x, target, edit);
      expectChain(chain, x, "after " + what);
    }
  }
}

#include <algorithm>
#include <memory>

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include "scene/Node.h"

namespace {

// Exposes the world-matrix dirty flag.
class ProbeNode : public Node {
 public:
  using Node::Node;
  using Node::operator=;
  bool parentChanged() const { return parent_changed; }
};

void expectMatNear(const glm::mat4& a, const glm::mat4& b) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      EXPECT_NEAR(a[c][r], b[c][r], 1e-5f) << "column " << c << " row " << r;
}

int countOf(const Node& parent, const Node* child) {
  const auto& list = parent.getChildren();
  return static_cast<int>(std::count(list.begin(), list.end(), child));
}

}  // namespace

TEST(Node, MatrixIsTranslateRotateScale) {
  Node plain;
  expectMatNear(plain.getTransformMatrix(), glm::mat4(1.0f));

  Node node;
  node.e_position() = {1, 2, 3};
  node.e_scale() = glm::vec3(2.0f);
  const glm::mat4& m = node.getTransformMatrix();
  EXPECT_EQ(m[0][0], 2.0f);
  EXPECT_EQ(m[1][1], 2.0f);
  EXPECT_EQ(m[2][2], 2.0f);
  EXPECT_EQ(m[3], glm::vec4(1, 2, 3, 1));
  glm::vec4 p = m * glm::vec4(1, 0, 0, 1);
  EXPECT_EQ(glm::vec3(p), glm::vec3(3, 2, 3));

  // Scale first, then rotate, then translate: a quarter turn about z moves the scaled x axis
  // onto y before the translation.
  node.e_rotation() = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1));
  p = node.getTransformMatrix() * glm::vec4(1, 0, 0, 1);
  EXPECT_NEAR(p.x, 1.0f, 1e-5f);
  EXPECT_NEAR(p.y, 4.0f, 1e-5f);
  EXPECT_NEAR(p.z, 3.0f, 1e-5f);
}

TEST(Node, WorldMatrixIsPulledThroughAncestors) {
  Node grand;
  Node parent(&grand);
  ProbeNode child(&parent);
  EXPECT_TRUE(child.parentChanged());  // built with a parent
  parent.e_position() = {1, 0, 0};
  child.e_position() = {0, 1, 0};
  EXPECT_EQ(glm::vec3(child.getTransformMatrix()[3]), glm::vec3(1, 1, 0));
  EXPECT_FALSE(child.parentChanged());

  // An edit two levels up reaches the grandchild on its next query, without touching it.
  grand.e_position() = {0, 0, 5};
  EXPECT_TRUE(child.parentChanged());
  EXPECT_FALSE(child.isChanged());
  EXPECT_EQ(glm::vec3(child.getTransformMatrix()[3]), glm::vec3(1, 1, 5));

  // c_ accessors mark nothing.
  (void)grand.c_position();
  EXPECT_FALSE(grand.isChanged());
  EXPECT_FALSE(child.parentChanged());
}

TEST(Node, IsChangedUntilRecomputed) {
  Node node;
  EXPECT_FALSE(node.isChanged());
  node.e_scale();  // marks even when nothing is written
  EXPECT_TRUE(node.isChanged());
  node.getTransformMatrix();
  EXPECT_FALSE(node.isChanged());
}

TEST(Node, SetParentMovesExactlyOneEntryAndRefusesCycles) {
  Node a, b;
  Node first(&a), child(&a), last(&a);
  child.setParent(&b);
  EXPECT_EQ(a.getChildren(), (std::vector<Node*>{&first, &last}));  // order kept
  EXPECT_EQ(b.getChildren(), (std::vector<Node*>{&child}));
  EXPECT_EQ(child.getParent(), &b);

  // Under itself or under its own descendant: nothing changes on either side.
  Node grandchild(&child);
  for (Node* refused : {static_cast<Node*>(&child), &grandchild}) {
    child.setParent(refused);
    EXPECT_EQ(child.getParent(), &b);
    EXPECT_EQ(b.getChildren(), (std::vector<Node*>{&child}));
    EXPECT_EQ(child.getChildren(), (std::vector<Node*>{&grandchild}));
    EXPECT_TRUE(grandchild.getChildren().empty());
  }

  // Same parent again: no duplicate entry.
  child.setParent(&b);
  EXPECT_EQ(countOf(b, &child), 1);

  child.setParent(nullptr);
  EXPECT_TRUE(b.getChildren().empty());
  EXPECT_EQ(child.getParent(), nullptr);
}

TEST(Node, SetParentFlagsTheNodeAndEveryDescendant) {
  Node oldParent, newParent;
  newParent.e_position() = {0, 0, 7};
  ProbeNode node(&oldParent);
  ProbeNode below(&node);
  ProbeNode further(&below);
  further.getTransformMatrix();
  node.setParent(&newParent);
  EXPECT_TRUE(node.parentChanged());
  EXPECT_TRUE(below.parentChanged());
  EXPECT_TRUE(further.parentChanged());
  EXPECT_EQ(glm::vec3(further.getTransformMatrix()[3]), glm::vec3(0, 0, 7));
  EXPECT_EQ(glm::vec3(below.getTransformMatrix()[3]), glm::vec3(0, 0, 7));
}

TEST(Node, CopyBecomesSiblingWithoutChildren) {
  Node parent;
  Node source(&parent);
  Node sourceChild(&source);
  source.e_position() = {4, 5, 6};
  source.getTransformMatrix();

  Node copy(source);
  EXPECT_EQ(parent.getChildren(), (std::vector<Node*>{&source, &copy}));
  EXPECT_TRUE(copy.getChildren().empty());
  EXPECT_EQ(source.getChildren(), (std::vector<Node*>{&sourceChild}));
  EXPECT_EQ(copy.c_position(), glm::vec3(4, 5, 6));
  EXPECT_FALSE(copy.isChanged());
  EXPECT_EQ(glm::vec3(copy.getTransformMatrix()[3]), glm::vec3(4, 5, 6));
}

TEST(Node, AssignmentTakesParentAndTransformButKeepsChildren) {
  Node p1, p2;
  Node source(&p1);
  source.e_position() = {1, 2, 3};
  source.getTransformMatrix();
  ProbeNode target(&p2);
  Node targetChild(&target);

  target = source;
  EXPECT_EQ(target.getParent(), &p1);
  EXPECT_EQ(p1.getChildren(), (std::vector<Node*>{&source, &target}));
  EXPECT_TRUE(p2.getChildren().empty());
  EXPECT_EQ(target.getChildren(), (std::vector<Node*>{&targetChild}));
  // The source's world matrix was current, so it is taken over as is.
  EXPECT_FALSE(target.parentChanged());
  EXPECT_EQ(glm::vec3(target.getTransformMatrix()[3]), glm::vec3(1, 2, 3));

  Node& same = target;
  target = same;  // self-assignment leaves the links alone
  EXPECT_EQ(countOf(p1, &target), 1);
  EXPECT_EQ(target.getChildren(), (std::vector<Node*>{&targetChild}));
}

TEST(Node, DestructorDetachesBothWays) {
  Node grand;
  auto parent = std::make_unique<Node>(&grand);
  ProbeNode a(parent.get()), b(parent.get()), c(parent.get());
  ProbeNode belowA(&a);
  for (ProbeNode* n : {&a, &b, &c, &belowA}) n->getTransformMatrix();
  parent.reset();
  EXPECT_TRUE(grand.getChildren().empty());
  for (ProbeNode* n : {&a, &b, &c}) {
    EXPECT_EQ(n->getParent(), nullptr);
    EXPECT_TRUE(n->parentChanged());
  }
  EXPECT_TRUE(belowA.parentChanged());  // its world matrix hung on the destroyed node too
}

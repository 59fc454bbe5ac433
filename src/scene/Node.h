#pragma once
// A transform node. Parent and child links are raw, non-owning pointers, kept consistent by
// the constructors, assignment, setParent and the destructor; a linked node must not move.
// Local and world matrices are recomputed lazily: `changed` dirties both, `parent_changed`
// only the world matrix. The e_ accessors mark the node (and flag every descendant) before
// the caller writes through the returned reference; re-parenting, assignment and a parent's
// destruction flag every descendant too. The c_ accessors touch nothing.
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

class Node {
 public:
  explicit Node(Node* parent = nullptr);
  Node(const Node& src);  // the copy joins the same parent, as a sibling; no children
  Node& operator=(const Node& src);
  virtual ~Node();  // leaves the parent's list and detaches (does not destroy) the children

  virtual const glm::mat4& getTransformMatrix();
  virtual glm::vec3& e_position();
  virtual glm::quat& e_rotation();
  virtual glm::vec3& e_scale();
  virtual void recalcMatrices();

  bool isChanged() const { return changed; }
  const glm::vec3& c_position() const { return position; }
  const glm::quat& c_rotation() const { return rotation; }
  const glm::vec3& c_scale() const { return scale; }

  void invalidateParent();
  // Refuses, silently, a parent that is this node or one of its descendants.
  void setParent(Node* newParent);
  Node* getParent() const { return parent; }
  const std::vector<Node*>& getChildren() const { return children; }

 protected:
  Node* parent;
  std::vector<Node*> children;
  glm::vec3 position{0.0f};
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 scale{1.0f};
  bool changed = false;
  glm::mat4 transform{1.0f};
  bool parent_changed = false;
  glm::mat4 result_transform{1.0f};
};

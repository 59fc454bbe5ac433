#include "scene/Node.h"

#include <algorithm>

#include <glm/gtc/matrix_transform.hpp>

Node::Node(Node* parent) : parent(parent) {
  if (parent) {
    parent->children.push_back(this);
    parent_changed = true;
  }
}

Node::Node(const Node& src)
    : parent(src.parent),
      position(src.position),
      rotation(src.rotation),
      scale(src.scale),
      changed(src.changed),
      parent_changed(src.parent_changed) {
  // Joining the source's parent keeps the parent's child list true for copies made when a
  // container of nodes reallocates.
  if (parent) parent->children.push_back(this);
  if (!changed) transform = src.transform;
  if (!parent_changed) result_transform = src.result_transform;
}

Node& Node::operator=(const Node& src) {
  if (this == &src) return *this;
  position = src.position;
  rotation = src.rotation;
  scale = src.scale;
  changed = src.changed;
  if (!changed) transform = src.transform;
  setParent(src.parent);
  if (!src.parent_changed) {
    result_transform = src.result_transform;
    parent_changed = false;
  }
  // The node keeps its children, whose world matrices hang on the pose just taken over.
  invalidateParent();
  return *this;
}

Node::~Node() {
  setParent(nullptr);
  // Each child (and everything below it) now hangs on nothing, so none of their world
  // matrices holds any more.
  for (Node* child : children) {
    child->parent = nullptr;
    child->parent_changed = true;
    child->invalidateParent();
  }
  children.clear();
}

const glm::mat4& Node::getTransformMatrix() {
  recalcMatrices();
  return result_transform;
}

glm::vec3& Node::e_position() {
  changed = true;
  invalidateParent();
  return position;
}

glm::quat& Node::e_rotation() {
  changed = true;
  invalidateParent();
  return rotation;
}

glm::vec3& Node::e_scale() {
  changed = true;
  invalidateParent();
  return scale;
}

void Node::recalcMatrices() {
  if (changed) {
    transform = glm::translate(glm::mat4(1.0f), position);
    transform = transform * glm::mat4_cast(rotation);
    transform = glm::scale(transform, scale);
  }
  if (!changed && !parent_changed) return;
  // Pulling through the parent brings every ancestor up to date first.
  result_transform = parent ? parent->getTransformMatrix() * transform : transform;
  changed = false;
  parent_changed = false;
}

void Node::invalidateParent() {
  for (Node* child : children) {
    child->parent_changed = true;
    child->invalidateParent();
  }
}

void Node::setParent(Node* newParent) {
  if (newParent == parent) return;
  for (Node* n = newParent; n; n = n->parent)
    if (n == this) return;
  if (parent) {
    auto& siblings = parent->children;
    auto it = std::find(siblings.begin(), siblings.end(), this);
    if (it != siblings.end()) siblings.erase(it);
  }
  parent = newParent;
  if (newParent) newParent->children.push_back(this);
  // The node's world matrix changes with its parent, and so does every descendant's.
  parent_changed = true;
  invalidateParent();
}

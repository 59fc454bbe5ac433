#pragma once
// A root node and three containers held by value. Copying re-targets every parent link that
// points into the source scene to the matching element of the copy.
#include <vector>

#include "scene/Model.h"
#include "scene/Node.h"
#include "view/Camera.h"

class Scene {
 public:
  Scene();
  Scene(const Scene& src);
  Scene& operator=(const Scene& src);
  ~Scene();

  // Full draw of every model, in order; the program must be current.
  void render(ShaderProgram& shaderProgram, UBO& material_buffer);

  Node root;
  std::vector<Node> nodes;
  std::vector<Model> models;
  std::vector<Camera> cameras;

 private:
  void rebuld_tree(const Scene& src);
  template <typename T>
  void rebuild_Nodes_vector(std::vector<T>& container, const Scene& src);
  template <typename T>
  static bool move_pointer(Node& node, const std::vector<T>& from, std::vector<T>& to);
};

// Builds the scene: one shared buffer set, one model per material run, all under root.
Scene loadOBJtoScene(const char* filename, const char* mtl_directory,
                     const char* texture_directory);

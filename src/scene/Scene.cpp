#include "scene/Scene.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "gpu/Slots.h"
#include "scene/ObjImport.h"

Scene::Scene() = default;

Scene::Scene(const Scene& src)
    : root(src.root), nodes(src.nodes), models(src.models), cameras(src.cameras) {
  rebuld_tree(src);
}

Scene& Scene::operator=(const Scene& src) {
  root = src.root;
  nodes = src.nodes;
  models = src.models;
  cameras = src.cameras;
  rebuld_tree(src);
  return *this;
}

// Members go in reverse order: cameras, models, nodes, root.
Scene::~Scene() = default;

void Scene::render(ShaderProgram& shaderProgram, UBO& material_buffer) {
  for (Model& model : models) model.render(shaderProgram, material_buffer);
}

// The copied elements still point at parents in `src`; move each link to the matching
// element here. Going through setParent also takes them off the source parents' lists.
void Scene::rebuld_tree(const Scene& src) {
  rebuild_Nodes_vector(nodes, src);
  rebuild_Nodes_vector(models, src);
  rebuild_Nodes_vector(cameras, src);
}

template <typename T>
void Scene::rebuild_Nodes_vector(std::vector<T>& container, const Scene& src) {
  for (T& element : container) {
    if (element.getParent() == &src.root) {
      element.setParent(&root);
      continue;
    }
    // Parents that are none, or outside `src`, are kept.
    if (move_pointer(element, src.nodes, nodes)) continue;
    if (move_pointer(element, src.models, models)) continue;
    move_pointer(element, src.cameras, cameras);
  }
}

template <typename T>
bool Scene::move_pointer(Node& node, const std::vector<T>& from, std::vector<T>& to) {
  const Node* parent = node.getParent();
  if (!parent || from.empty()) return false;
  // Address arithmetic on integers: the parent may lie in no array at all.
  const uintptr_t base = reinterpret_cast<uintptr_t>(static_cast<const Node*>(from.data()));
  const uintptr_t address = reinterpret_cast<uintptr_t>(parent);
  if (address < base) return false;
  const uintptr_t offset = address - base;
  if (offset % sizeof(T) != 0) return false;
  const size_t index = offset / sizeof(T);
  if (index >= from.size() || index >= to.size()) return false;
  node.setParent(&to[index]);
  return true;
}

Scene loadOBJtoScene(const char* filename, const char* mtl_directory,
                     const char* texture_directory) {
  // Parsing first means a bad file throws before any GL object exists.
  ObjMesh mesh = parseOBJ(filename, mtl_directory, texture_directory);
  uint64_t largestRun = 0;
  for (const ObjRun& run : mesh.runs) largestRun = std::max<uint64_t>(largestRun, run.count);
  const std::string tooLarge =
      meshSizeProblem(mesh.positions.size(), mesh.indices.size(), largestRun);
  if (!tooLarge.empty())
    throw std::runtime_error(std::string("Model too large for the GPU in [") + filename +
                             "]: " + tooLarge + "\n");

  // One named result, returned as is: the models link to this very root.
  Scene scene;
  {
    Model working(nullptr);
    working.setParent(&scene.root);
    working.load_verteces(mesh.positions.data(), static_cast<uint32_t>(mesh.positions.size()));
    working.load_normals(mesh.normals.data(), static_cast<uint32_t>(mesh.normals.size()));
    working.load_texCoords(mesh.texCoords.data(), static_cast<uint32_t>(mesh.texCoords.size()));
    working.load_indices(mesh.indices.data(), static_cast<uint32_t>(mesh.indices.size()));

    // No reallocation while filling, so root lists the models in array order.
    scene.models.reserve(mesh.runs.size());
    const ObjMaterial noMaterial;  // default colours, empty paths: the white placeholder
    for (const ObjRun& run : mesh.runs) {
      scene.models.push_back(working);
      Model& model = scene.models.back();
      model.set_index_range(static_cast<uint64_t>(run.first) * sizeof(uint32_t), run.count);
      const ObjMaterial& m = run.material >= 0 ? mesh.materials[run.material] : noMaterial;
      Texture diffuse(UNIT_DIFFUSE, m.diffuse);
      model.set_texture(diffuse);
      Texture ambient(UNIT_AMBIENT, m.ambient);
      model.set_texture(ambient);
      Texture specular(UNIT_SPECULAR, m.specular);
      model.set_texture(specular);
      model.material.ka = m.ka;
      model.material.kd = m.kd;
      model.material.ks = m.ks;
      model.material.p = m.p;
    }
  }  // the working model leaves root; its GL objects live on in the copies
  return scene;
}

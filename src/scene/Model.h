#pragma once
// A node owning one mesh on the GPU. Copies share the vertex array, the buffers and the
// textures (the wrappers count holders); several copies can draw different index ranges of
// one shared set of buffers, which is how an imported file is split by material.
#include <cstdint>
#include <string>

#include <glm/glm.hpp>

#include "gpu/Buffers.h"
#include "gpu/ShaderProgram.h"
#include "gpu/Slots.h"
#include "gpu/Textures.h"
#include "scene/Node.h"

// Memory image of the material block (48 bytes, std140); must match the `Material` block
// declared in shaders/gshader.frag and shaders/bulb.frag.
struct Material {
  alignas(16) glm::vec3 ka{0.2f};
  alignas(16) glm::vec3 kd{0.2f};
  alignas(16) glm::vec3 ks{0.2f};
  float p = 1.0f;
};
static_assert(sizeof(Material) == 48, "material block is 48 bytes");

// Why a mesh of these sizes cannot be uploaded and drawn, or empty when it can: buffer sizes
// are GLsizeiptr bytes, vertex numbers 32-bit indices, one draw's index count a GLsizei.
std::string meshSizeProblem(uint64_t vertices, uint64_t indices, uint64_t largestDraw);

// Each enables one attribute and points it at the bound GL_ARRAY_BUFFER, tightly packed
// floats, on whatever vertex array is bound.
void vertex_attrib_config();     // location 0, 3 floats
void texCoords_attrib_config();  // location 1, 2 floats
void normals_attrib_config();    // location 2, 3 floats

class Model : public Node {
 public:
  // Needs a current context; leaves the new vertex array bound with index_vbo recorded in it.
  explicit Model(Node* parent = nullptr);
  Model(const Model& other);
  Model& operator=(const Model& other);
  ~Model() override;

  void load_verteces(glm::vec3* verteces, uint32_t count);
  void load_indices(uint32_t* indices, uint32_t count);
  void load_texCoords(glm::vec2* texCoords, uint32_t count);
  void load_normals(glm::vec3* normals, uint32_t count);
  void set_index_range(uint64_t first_byteOffset, uint64_t count);
  // Picks the slot by texture.getType(), UNIT_DIFFUSE, UNIT_AMBIENT or UNIT_SPECULAR; a
  // texture on any other unit is ignored.
  void set_texture(Texture& texture);

  // Bare draw: the caller has set program, textures and uniforms.
  void render();
  // Full draw: "model" uniform, the three textures (each on its slot's unit, an unset one
  // white), the material block, then render().
  // The program must already be current.
  void render(ShaderProgram& shaderProgram, UBO& material_buffer);

  uint32_t getVertecesCount() const { return verteces_count; }
  uint64_t getFirstIndexByteOffset() const { return first_index_byteOffset; }
  uint64_t getIndicesCount() const { return indices_count; }
  const Texture& getTexture(unsigned slot) const;  // 0 diffuse, 1 ambient, 2 specular

  Material material;

 private:
  VAO vao;
  BO vertex_vbo{VERTEX};
  BO index_vbo{ELEMENT};
  BO normals_vbo{VERTEX};
  BO texCoords_vbo{VERTEX};
  uint32_t verteces_count = 0;
  uint64_t first_index_byteOffset = 0;
  uint64_t indices_count = 0;
  Texture texture_diffuse{UNIT_EMPTY_SLOT, ""};
  Texture texture_ambient{UNIT_EMPTY_SLOT, ""};
  Texture texture_specular{UNIT_EMPTY_SLOT, ""};
};

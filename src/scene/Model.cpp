#include "scene/Model.h"

#include <limits>

#include <glm/gtc/type_ptr.hpp>

void vertex_attrib_config() {
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
}

void texCoords_attrib_config() {
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
}

void normals_attrib_config() {
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
}

// The members are built in declaration order: the vertex array first, so the element buffer
// created after it is recorded in it.
Model::Model(Node* parent) : Node(parent) {}

// Copies share the vertex array, the buffers and the textures through the wrappers' counts.
Model::Model(const Model& other) = default;
Model& Model::operator=(const Model& other) = default;

// Members go in reverse order (textures, buffers, vertex array), then the Node part.
Model::~Model() = default;

namespace {

template <typename T>
GLsizeiptr byteSize(uint32_t count) {
  return static_cast<GLsizeiptr>(count) * static_cast<GLsizeiptr>(sizeof(T));
}

}  // namespace

std::string meshSizeProblem(uint64_t vertices, uint64_t indices, uint64_t largestDraw) {
  constexpr uint64_t bufferBytes = std::numeric_limits<GLsizeiptr>::max();
  constexpr uint64_t drawCount = std::numeric_limits<GLsizei>::max();
  constexpr uint64_t indexCount = std::numeric_limits<uint32_t>::max();
  const auto tooMany = [](uint64_t n, const char* what, const char* limit, uint64_t most) {
    return std::to_string(n) + " " + what + ", more than " + limit + " (" + std::to_string(most) +
           ")";
  };
  if (vertices > indexCount)
    return tooMany(vertices, "vertices", "32-bit indices number", indexCount);
  if (vertices > bufferBytes / sizeof(glm::vec3))
    return tooMany(vertices, "vertices", "a buffer's size in bytes allows",
                   bufferBytes / sizeof(glm::vec3));
  if (indices > indexCount) return tooMany(indices, "indices", "a 32-bit count holds", indexCount);
  if (indices > bufferBytes / sizeof(uint32_t))
    return tooMany(indices, "indices", "a buffer's size in bytes allows",
                   bufferBytes / sizeof(uint32_t));
  if (largestDraw > drawCount)
    return tooMany(largestDraw, "indices in one material run", "one draw takes", drawCount);
  return {};
}

void Model::load_verteces(glm::vec3* verteces, uint32_t count) {
  vao.use();
  vertex_vbo.load(verteces, byteSize<glm::vec3>(count), GL_STATIC_DRAW);
  vertex_attrib_config();
  verteces_count = count;
}

void Model::load_indices(uint32_t* indices, uint32_t count) {
  vao.use();
  index_vbo.load(indices, byteSize<uint32_t>(count), GL_STATIC_DRAW);
  indices_count = count;
}

void Model::load_texCoords(glm::vec2* texCoords, uint32_t count) {
  vao.use();
  texCoords_vbo.load(texCoords, byteSize<glm::vec2>(count), GL_STATIC_DRAW);
  texCoords_attrib_config();
}

void Model::load_normals(glm::vec3* normals, uint32_t count) {
  vao.use();
  normals_vbo.load(normals, byteSize<glm::vec3>(count), GL_STATIC_DRAW);
  normals_attrib_config();
}

void Model::set_index_range(uint64_t first_byteOffset, uint64_t count) {
  first_index_byteOffset = first_byteOffset;
  indices_count = count;
}

void Model::set_texture(Texture& texture) {
  switch (texture.getType()) {
    case UNIT_DIFFUSE:
      texture_diffuse = texture;
      break;
    case UNIT_AMBIENT:
      texture_ambient = texture;
      break;
    case UNIT_SPECULAR:
      texture_specular = texture;
      break;
    default:
      break;
  }
}

const Texture& Model::getTexture(unsigned slot) const {
  if (slot == 0) return texture_diffuse;
  if (slot == 1) return texture_ambient;
  return texture_specular;
}

// Leaves this model's vertex array bound.
void Model::render() {
  vao.use();
  if (indices_count != 0) {
    index_vbo.use();
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices_count), GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(static_cast<uintptr_t>(first_index_byteOffset)));
  } else if (verteces_count != 0) {
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(verteces_count));
  }
}

// Leaves the specular slot's unit active and this model's vertex array bound.
void Model::render(ShaderProgram& shaderProgram, UBO& material_buffer) {
  glUniformMatrix4fv(static_cast<GLint>(shaderProgram.getUniformLoc("model")), 1, GL_FALSE,
                     glm::value_ptr(getTransformMatrix()));
  // Each slot binds on its own unit, the white placeholder of an unset slot included (its own
  // unit is UNIT_EMPTY_SLOT): otherwise an untextured model would sample whatever an earlier
  // draw left on the slot's unit, and its colour would depend on the draw order.
  texture_diffuse.useOn(UNIT_DIFFUSE);
  texture_ambient.useOn(UNIT_AMBIENT);
  texture_specular.useOn(UNIT_SPECULAR);
  // Whole-store replacement every draw; GL keeps the buffer at its binding point.
  material_buffer.load(&material, sizeof(Material), GL_STATIC_DRAW);
  render();
}

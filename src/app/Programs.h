#pragma once
// How each of the renderer's programs is built: its stage files in attach order, the samplers
// it assigns to texture units and the one-time uniforms it sets. The renderer builds its
// programs from these and the shader tests link the same recipes, so both see the same files.
#include <vector>

#include "gpu/ShaderProgram.h"

struct ProgramRecipe {
  const char* name;      // the Renderer member built from it
  const char* vertex;    // paths from the run folder
  const char* geometry;  // nullptr: no geometry stage
  const char* fragment;
  // samplers[i] reads texture unit i; empty: the samplers keep unit 0. String literals: the
  // program caches uniform locations by the name's address.
  std::vector<const char*> samplers;
  // Uniforms set once, right after the link while the program is current; nullptr: none.
  void (*setUp)(ShaderProgram& program) = nullptr;
};

// Every program, in the renderer's creation order.
enum class ProgramId {
  G_SHADER,
  LIGHTING,
  SUN_SHADOW,
  POINT_SHADOW,
  SSAO,
  SSAO_BLUR,
  BULB,
  SKYBOX
};
constexpr int PROGRAM_COUNT = 8;
extern const ProgramRecipe PROGRAM_RECIPES[PROGRAM_COUNT];  // indexed by ProgramId
inline const ProgramRecipe& programRecipe(ProgramId id) {
  return PROGRAM_RECIPES[static_cast<int>(id)];
}

// Loads the stages (vertex, geometry, fragment), links, assigns the samplers and runs setUp;
// leaves the program current.
ShaderProgram makeProgram(const ProgramRecipe& recipe);

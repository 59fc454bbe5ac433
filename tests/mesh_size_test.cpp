#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "scene/Model.h"

// The limits, from GL's types: one draw counts indices in a GLsizei (2^31 - 1), indices
// and the loaders' counts are 32-bit unsigned (2^32 - 1), buffer sizes are 64-bit GLsizeiptr.
TEST(MeshSize, RefusesWhatGLTypesCannotHold) {
  struct Case {
    uint64_t vertices, indices, largestDraw;
    const char* problem;  // a part of the message, or nullptr for none
  } cases[] = {
      {0, 0, 0, nullptr},
      {4294967295u, 4294967295u, 2147483647u, nullptr},  // every limit itself is fine
      // Past 179 M vertices a byte count no longer fits an int; a GLsizeiptr holds it.
      {200000000u, 600000000u, 600000000u, nullptr},
      // Runs draw separately: together they may pass one draw's limit.
      {3, 3000000000u, 1500000000u, nullptr},
      {4294967296u, 3, 3, "4294967296 vertices, more than 32-bit indices number (4294967295)"},
      {3, 4294967296u, 3, "4294967296 indices, more than a 32-bit count holds (4294967295)"},
      {3, 2147483648u, 2147483648u,
       "2147483648 indices in one material run, more than one draw takes (2147483647)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.vertices) + " " + std::to_string(c.indices) + " " +
                 std::to_string(c.largestDraw));
    const std::string problem = meshSizeProblem(c.vertices, c.indices, c.largestDraw);
    if (c.problem)
      EXPECT_EQ(problem, c.problem);
    else
      EXPECT_EQ(problem, "");
  }
}

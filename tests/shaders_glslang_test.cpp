// The stage files against the Khronos reference compiler, glslangValidator: each vendor's
// compiler accepts a slightly different GLSL, and the GL tests only ever see Mesa's. The driver
// gets every file whole, as it is on disk, so the files are checked as they are: each alone as
// the stage its extension names, then each program's stages linked as the renderer's recipes
// attach them, which also compares what one stage writes with what the next one reads.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/Programs.h"
#include "support/Process.h"

namespace {

const std::string VALIDATOR = GLSLANG_VALIDATOR;

// The stage glslangValidator's -S takes for a file name's extension, or "" for none.
std::string stageOf(const std::filesystem::path& file) {
  const std::string extension = file.extension().string();
  for (const char* stage : {"vert", "geom", "frag"})
    if (extension == std::string(".") + stage) return stage;
  return "";
}

class ShaderReferenceCompiler : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(access(VALIDATOR.c_str(), X_OK), 0)
        << "no glslangValidator (" << VALIDATOR
        << "): scripts/install-deps.sh installs glslang-tools";
  }

  // True when glslangValidator accepts; its report (it writes errors to standard output) in
  // *report.
  static bool accepts(std::vector<std::string> arguments, std::string* report) {
    arguments.insert(arguments.begin(), VALIDATOR);
    return runProgram(arguments, report);
  }
};

TEST_F(ShaderReferenceCompiler, EveryStageFileCompiles) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(SHADER_DIR))
    files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty()) << SHADER_DIR;
  for (const std::filesystem::path& file : files) {
    const std::string stage = stageOf(file);
    if (stage.empty()) {
      ADD_FAILURE() << file
                    << ": every file under shaders/ is a stage, named .vert, .geom or .frag";
      continue;
    }
    std::string report;
    EXPECT_TRUE(accepts({"-S", stage, file.string()}, &report)) << report;
  }
}

TEST_F(ShaderReferenceCompiler, EveryProgramLinks) {
  for (const ProgramRecipe& recipe : PROGRAM_RECIPES) {
    std::vector<std::string> arguments = {"-l"};
    // The recipes' paths are taken from the run folder, which holds a copy of shaders/.
    for (const char* file : {recipe.vertex, recipe.geometry, recipe.fragment})
      if (file) arguments.push_back(std::string(SOURCE_DIR) + "/" + file);
    std::string report;
    EXPECT_TRUE(accepts(arguments, &report)) << recipe.name << ":\n" << report;
  }
}

}  // namespace

/*
 * Drives ShaderProgram against a live GL context and checks its effects by asking GL itself rather
 * than the class. Most tests go through build(), which loads a vertex and a fragment fixture,
 * links them and hands back what was printed. link() also makes the program current, so tests that
 * check the current program first reset it to 0. The remaining cases cover readFile, the log
 * output, the uniform location cache, texture and block bindings, and the count of holders per
 * program name.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "gl_fixture.h"
#include "gpu/ShaderProgram.h"

namespace {

const std::string FIXTURES = FIXTURE_DIR "/shaders/";
const std::string VERT = FIXTURES + "plain.vert";
const std::string FRAG = FIXTURES + "samplers.frag";
const std::string BROKEN = FIXTURES + "broken.frag";
const std::string MISSING = FIXTURES + "no_such_stage.frag";

// The result starts at 0, so a query that GL rejects reads as 0, which is also GL_FALSE.
GLint programInt(unsigned program, GLenum name) {
  GLint value = 0;
  glGetProgramiv(program, name, &value);
  return value;
}

// Loads the two stages and links, returning everything printed meanwhile.
std::string build(ShaderProgram& program, const std::string& vert, const std::string& frag) {
  testing::internal::CaptureStdout();
  program.load(GL_VERTEX_SHADER, vert.c_str());
  program.load(GL_FRAGMENT_SHADER, frag.c_str());
  program.link();
  return testing::internal::GetCapturedStdout();
}

// readFile needs no context.
TEST(ShaderReadFile, ReturnsTheBytesUnchangedOrEmpty) {
  // The explicit length is 8 + 2 + 1 + 8 + 1 + 1 = 21 bytes. The \r\n shows up any newline
  // translation, and 0xff, which equals EOF when held in a signed char, shows up a reader that
  // stops there.
  const std::string content = std::string("line one\r\n\tline two\n\xff", 21);
  const std::string path = writeTempFile("read_file_case.txt", content);
  EXPECT_EQ(readFile(path.c_str()), content);
  std::remove(path.c_str());
  EXPECT_EQ(readFile(path.c_str()), "");
  EXPECT_EQ(readFile(""), "");
}

class ShaderProgramTest : public GLTest {
 protected:
  // link() leaves its program current, and GL keeps a deleted program alive while it is current,
  // so it is released here after each test.
  void TearDown() override { glUseProgram(0); }
};

TEST_F(ShaderProgramTest, GoodStagesLinkAndStayCurrent) {
  ShaderProgram program;
  glUseProgram(0);
  build(program, VERT, FRAG);
  EXPECT_EQ(programInt(program.getHandler(), GL_LINK_STATUS), GL_TRUE);
  EXPECT_EQ(getInt(GL_CURRENT_PROGRAM), static_cast<GLint>(program.getHandler()));
  // The stages were deleted at once and live on only through the program.
  GLuint shaders[4] = {};
  GLsizei attached = 0;
  // Room for four names lets a surplus stage show up in the count instead of being cut off at two.
  glGetAttachedShaders(program.getHandler(), 4, &attached, shaders);
  ASSERT_EQ(attached, 2);
  for (int i = 0; i < attached; ++i) {
    GLint deleting = GL_FALSE;
    glGetShaderiv(shaders[i], GL_DELETE_STATUS, &deleting);
    EXPECT_EQ(deleting, GL_TRUE);
  }
}

TEST_F(ShaderProgramTest, BadStagesPrintTheDriverLogsAndLeaveAnUnlinkedCurrentProgram) {
  struct Case {
    const char* what;
    std::string fragment;
  };
  const Case cases[] = {
      {"fragment stage does not compile", BROKEN},
      {"fragment file cannot be opened (compiled as empty source)", MISSING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShaderProgram program;
    testing::internal::CaptureStdout();
    // The bad stage goes first and is captured alone, so compileLog holds its output only;
    // whatever the vertex stage prints lands in linkLog.
    program.load(GL_FRAGMENT_SHADER, c.fragment.c_str());
    const std::string compileLog = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    program.load(GL_VERTEX_SHADER, VERT.c_str());
    // GL errors stay recorded until read, and one call may clear only one of them. Draining them
    // here ties useError to link().
    while (glGetError() != GL_NO_ERROR) {
    }
    glUseProgram(0);
    program.link();
    const GLenum useError = glGetError();
    const std::string linkLog = testing::internal::GetCapturedStdout();
    // Either log is enough, since a driver may report the problem when compiling or only when
    // linking.
    EXPECT_FALSE(compileLog.empty() && linkLog.empty()) << "no driver log printed";
    EXPECT_EQ(compileLog.find('\0'), std::string::npos) << "log terminator written out";
    EXPECT_EQ(programInt(program.getHandler(), GL_LINK_STATUS), GL_FALSE);
    // link() still makes the program current; GL refuses an unlinked program with
    // GL_INVALID_OPERATION and keeps the previous one, so nothing draws with it.
    EXPECT_EQ(useError, GLenum(GL_INVALID_OPERATION)) << "link() did not call use()";
    EXPECT_EQ(getInt(GL_CURRENT_PROGRAM), 0);
    EXPECT_EQ(programInt(program.getHandler(), GL_ATTACHED_SHADERS), 2)
        << "a failed stage is attached like any other";
  }
}

TEST_F(ShaderProgramTest, BrokenStageLogMatchesTheDriversOwnLog) {
  // The log goes out verbatim: compare with what GL reports for the same source.
  const std::string source = readFile(BROKEN.c_str());
  GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  // GL cuts the log to 4095 characters plus the terminator, so the broken fixture's log must stay
  // shorter than that for the comparison below to hold.
  char log[4096] = {};
  glGetShaderInfoLog(shader, sizeof log, nullptr, log);
  glDeleteShader(shader);
  // With an empty log the comparison would pass even if load() printed nothing.
  ASSERT_GT(std::strlen(log), 0u);

  ShaderProgram program;
  testing::internal::CaptureStdout();
  program.load(GL_FRAGMENT_SHADER, BROKEN.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(log));
}

TEST_F(ShaderProgramTest, UniformLocationsAreCachedByPointer) {
  ShaderProgram program;
  build(program, VERT, FRAG);
  // The cast turns GL's -1 for an unknown name into 0xFFFFFFFF, the form getUniformLoc returns it
  // in.
  const unsigned a = static_cast<unsigned>(glGetUniformLocation(program.getHandler(), "uA"));
  const unsigned b = static_cast<unsigned>(glGetUniformLocation(program.getHandler(), "uB"));
  // Also fails when both names are missing, since both would then be 0xFFFFFFFF.
  ASSERT_NE(a, b);

  // Rewriting the text behind a cached pointer shows whether GL is asked again.
  char name[] = "uA";
  EXPECT_EQ(program.getUniformLoc(name), a);
  // The address stays the same but the text now reads "uB", so a fresh query would give b while
  // the cached entry gives a.
  name[1] = 'B';
  EXPECT_EQ(program.getUniformLoc(name), a) << "second call with one pointer queried GL";
  char equalText[] = "uB";
  EXPECT_EQ(program.getUniformLoc(equalText), b) << "another pointer must be its own key";
  EXPECT_EQ(program.getUniformLoc("absent"), 0xFFFFFFFFu);

  // A copy starts with an empty cache, so it asks GL for the text now behind the pointer.
  ShaderProgram copy(program);
  EXPECT_EQ(copy.getUniformLoc(name), b);
  // Assigning a holder of the same program keeps the cache ...
  copy = program;
  // The source's own cache holds a for this pointer, so b also shows that its entries were not
  // taken over.
  EXPECT_EQ(copy.getUniformLoc(name), b);
  // ... assigning another program empties it.
  ShaderProgram other;
  build(other, VERT, FRAG);
  // The copy last stored the location of "uB" for this pointer; with the text back to "uA", a
  // surviving entry would give the wrong location.
  name[1] = 'A';
  copy = other;
  EXPECT_EQ(copy.getUniformLoc(name),
            static_cast<unsigned>(glGetUniformLocation(other.getHandler(), "uA")));
}

TEST_F(ShaderProgramTest, BindTexturesAssignsUnitsInOrder) {
  ShaderProgram program;
  build(program, VERT, FRAG);
  const char* names[] = {"second", "third", "first"};
  GLint locations[3];
  for (int i = 0; i < 3; ++i) {
    locations[i] = glGetUniformLocation(program.getHandler(), names[i]);
    ASSERT_NE(locations[i], -1);
    // 7 lies outside the units 0 to 2 assigned later, so an untouched sampler can be told from a
    // set one. glUniform1i writes to the current program, which build() left bound.
    glUniform1i(locations[i], 7);
  }
  program.bindTextures(names, 0);
  for (int i = 0; i < 3; ++i) {
    GLint unit = -1;
    glGetUniformiv(program.getHandler(), locations[i], &unit);
    EXPECT_EQ(unit, 7) << "count 0 must set nothing";
  }
  // The unit is the index in the array, whatever the name says: "second" gets 0, "third" 1 and
  // "first" 2.
  program.bindTextures(names, 3);
  for (int i = 0; i < 3; ++i) {
    GLint unit = -1;
    glGetUniformiv(program.getHandler(), locations[i], &unit);
    EXPECT_EQ(unit, i) << names[i];
  }
}

TEST_F(ShaderProgramTest, BindUniformBlockSetsTheBindingPoint) {
  ShaderProgram program;
  build(program, VERT, FRAG);
  program.bindUniformBlock("Offsets", 3);
  GLuint index = glGetUniformBlockIndex(program.getHandler(), "Offsets");
  ASSERT_NE(index, GL_INVALID_INDEX);
  GLint binding = -1;
  glGetActiveUniformBlockiv(program.getHandler(), index, GL_UNIFORM_BLOCK_BINDING, &binding);
  EXPECT_EQ(binding, 3);
}

TEST_F(ShaderProgramTest, CopiesShareTheProgramUntilTheLastHolderGoes) {
  unsigned name = 0;
  {
    // Held on the heap so that the first holder can go while its copy lives on.
    auto* original = new ShaderProgram();
    name = original->getHandler();
    EXPECT_EQ(ShaderProgram::handler_count[name], 1);
    ShaderProgram copy(*original);
    EXPECT_EQ(copy.getHandler(), name);
    EXPECT_EQ(ShaderProgram::handler_count[name], 2);
    delete original;
    EXPECT_TRUE(glIsProgram(name));
    EXPECT_EQ(ShaderProgram::handler_count[name], 1);

    // Assigning over the last holder of another program deletes that program first.
    ShaderProgram last;
    const unsigned old = last.getHandler();
    // The count for old drops from 1 to 0 and the one for name rises from 1 to 2.
    last = copy;
    EXPECT_FALSE(glIsProgram(old));
    EXPECT_EQ(ShaderProgram::handler_count[name], 2);
    ShaderProgram& self = last;
    last = self;  // equal names: nothing changes
    EXPECT_EQ(ShaderProgram::handler_count[name], 2);
  }
  // Leaving the block destroyed last and then copy, taking the count from 2 to 0.
  EXPECT_FALSE(glIsProgram(name));
  // The entry stays behind at 0.
  ASSERT_EQ(ShaderProgram::handler_count.count(name), 1u);
  // operator[] would itself create a missing entry with 0, so the key has to be checked before
  // this read.
  EXPECT_EQ(ShaderProgram::handler_count[name], 0);
}

}  // namespace

// What the benchmarks and the tests share below the renderer: the JSON text of the summaries
// the scripts parse, and child processes started from an argument vector without a shell.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/JsonText.h"
#include "support/Process.h"

namespace {

TEST(JsonText, QuotesEveryByteAsAJsonStringLiteral) {
  const struct {
    std::string text, quoted;
  } cases[] = {
      {"", "\"\""},
      {"plain/path.obj", "\"plain/path.obj\""},
      // Quote and backslash escaped with a backslash, each where it stands.
      {"a\"b", "\"a\\\"b\""},
      {"C:\\m\\", "\"C:\\\\m\\\\\""},
      // Control characters as \u00XX, from 0x01 to 0x1f; 0x20 and above as they are.
      {"\n", "\"\\u000a\""},
      {"\x01\x1f", "\"\\u0001\\u001f\""},
      {"\t x", "\"\\u0009 x\""},
      {" ~\x7f", "\" ~\x7f\""},
      // Bytes of UTF-8 (above 0x7f, negative as char) pass through.
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
  };
  for (const auto& c : cases) EXPECT_EQ(jsonQuoted(c.text), c.quoted) << c.quoted;
}

TEST(Process, RunsTheProgramWithItsArgumentsAsTheyAre) {
  // Shell syntax in an argument reaches the program unchanged.
  std::string out = "left over";
  ASSERT_TRUE(runProgram({"/bin/echo", "-n", "a b", "$HOME", "*", "it's;", ""}, &out));
  EXPECT_EQ(out, "a b $HOME * it's; ");

  // Exit status: 0 is success, anything else (or a signal) is not; the output is still read.
  EXPECT_TRUE(runProgram({"/bin/true"}));
  EXPECT_FALSE(runProgram({"/bin/false"}));
  out = "left over";
  EXPECT_FALSE(runProgram({"/bin/sh", "-c", "printf partial; exit 3"}, &out));
  EXPECT_EQ(out, "partial");
  EXPECT_FALSE(runProgram({"/bin/sh", "-c", "kill -TERM $$"}));

  // A program that cannot start, and no program at all.
  out = "left over";
  EXPECT_FALSE(runProgram({"/no/such/program"}, &out));
  EXPECT_EQ(out, "");
  EXPECT_FALSE(runProgram({}));
  // argv[0] is a path: no look-up on PATH.
  EXPECT_FALSE(runProgram({"true"}));
}

TEST(Process, CollectsOutputLargerThanAPipeHolds) {
  // 64 KiB fill a pipe; a child writing more blocks unless the parent reads while it runs.
  std::string out;
  ASSERT_TRUE(runProgram({"/usr/bin/head", "-c", "300001", "/dev/zero"}, &out));
  EXPECT_EQ(out.size(), 300001u);
  EXPECT_EQ(out.find_first_not_of('\0'), std::string::npos);
  // Output of a single byte, and one that ends a read with a single byte.
  ASSERT_TRUE(runProgram({"/usr/bin/printf", "x"}, &out));
  EXPECT_EQ(out, "x");
  ASSERT_TRUE(runProgram({"/bin/sh", "-c", "printf abc; sleep 0.05; printf d"}, &out));
  EXPECT_EQ(out, "abcd");
  // A second run into the same string replaces what it held.
  ASSERT_TRUE(runProgram({"/bin/echo", "again"}, &out));
  EXPECT_EQ(out, "again\n");
}

}  // namespace

// The frame benchmark's command line.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/BenchOptions.h"

namespace {

bool parse(std::vector<const char*> args, Options& options) {
  args.insert(args.begin(), "bench");
  return parseOptions(static_cast<int>(args.size()), args.data(), options);
}

TEST(BenchOptions, TakesTheSceneOptionsAlongWithTheOthers) {
  Options options;
  ASSERT_TRUE(parse({"--frames", "5", "--lights", "64", "--warmup", "2", "--model",
                     "/data/it's here/big.obj", "--json-only", "--fit"},
                    options));
  EXPECT_EQ(options.frames, 5);
  EXPECT_EQ(options.warmup, 2);
  EXPECT_EQ(options.lights, 64);
  EXPECT_EQ(options.model, "/data/it's here/big.obj");
  EXPECT_TRUE(options.json_only);
  EXPECT_TRUE(options.fit);

  // As the usage text promises: 30 measured frames after 3 warm-up frames, no soak.
  Options defaults;
  ASSERT_TRUE(parse({}, defaults));
  EXPECT_EQ(defaults.frames, 30);
  EXPECT_EQ(defaults.warmup, 3);
  EXPECT_EQ(defaults.soak, 0);
  EXPECT_EQ(defaults.lights, 2);
  EXPECT_EQ(defaults.model, "");
  EXPECT_FALSE(defaults.fit);
  Options one;
  ASSERT_TRUE(parse({"--lights", "1"}, one));
  EXPECT_EQ(one.lights, 1);
}

// A run measures one frame at least, after one warm-up frame at least, and soaks for no
// negative time, whatever numbers it is given.
TEST(BenchOptions, CountsBelowTheLeastMeaningfulAreRaisedToIt) {
  const struct {
    const char* value;
    int frames, warmup, soak;
  } cases[] = {{"0", 1, 1, 0}, {"-4", 1, 1, 0}, {"1", 1, 1, 1}, {"7", 7, 7, 7}};
  for (const auto& c : cases) {
    Options options;
    ASSERT_TRUE(parse({"--frames", c.value, "--warmup", c.value, "--soak", c.value}, options))
        << c.value;
    EXPECT_EQ(options.frames, c.frames) << c.value;
    EXPECT_EQ(options.warmup, c.warmup) << c.value;
    EXPECT_EQ(options.soak, c.soak) << c.value;
  }
}

TEST(BenchOptions, RefusesLightCountsOutsideThePoolAndMissingValues) {
  const std::vector<std::vector<const char*>> refused = {
      {"--lights", "0"},  {"--lights", "65"}, {"--lights", "-3"},
      {"--lights", "8x"}, {"--lights", ""},   {"--lights", "99999999999"},
      {"--lights"},       {"--model"},        {"--model", ""},
      {"--frames"},       {"--unknown", "1"}, {"--fit=1"},
  };
  for (const auto& args : refused) {
    Options options;
    std::string line;
    for (const char* a : args) line += std::string(a) + " ";
    EXPECT_FALSE(parse(args, options)) << line;
  }
}

}  // namespace

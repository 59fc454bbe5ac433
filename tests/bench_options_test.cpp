// The frame benchmark's command line.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/BenchOptions.h"
#include "support/ModelOptions.h"

namespace {

// The list is taken by value, so inserting the program name at index 0 leaves the caller's list
// alone. An empty list still gives an argument count of 1, as a real command line would.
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

// The model's facing implies the fit, and goes to the counting run as it came.
TEST(BenchOptions, TakesTheModelsFacingAndPassesItOn) {
  Options options;
  ASSERT_TRUE(
      parse({"--model", "m.obj", "--turn", "30", "--up", "-x", "--turn", "60.5", "--front", "+y"},
            options));
  EXPECT_TRUE(options.fit);
  EXPECT_EQ(options.facing.up, glm::ivec3(-1, 0, 0));
  EXPECT_EQ(options.facing.front, glm::ivec3(0, 1, 0));
  EXPECT_EQ(options.facing.turn, 90.5);  // turns add up

  const std::vector<std::string> args = facingArguments(options.facing);
  EXPECT_EQ(args, (std::vector<std::string>{"--up", "-x", "--front", "+y", "--turn", "90.5"}));
  std::vector<const char*> again;
  for (const std::string& a : args) again.push_back(a.c_str());
  Options passed;
  ASSERT_TRUE(parse(again, passed));
  EXPECT_EQ(passed.facing.up, options.facing.up);
  EXPECT_EQ(passed.facing.front, options.facing.front);
  EXPECT_EQ(passed.facing.turn, options.facing.turn);
  EXPECT_TRUE(facingArguments(Facing{}).empty());

  // An axis is a sign and a letter, a turn a finite number, the front across the up.
  const std::vector<std::vector<const char*>> refusedFacings = {
      {"--up", "+w"},      {"--up", "y"},
      {"--up", "+Y"},      {"--up"},
      {"--turn", "abc"},   {"--turn", "nan"},
      {"--turn", "1e999"}, {"--turn", ""},
      {"--front", "+y"},   {"--up", "+x", "--front", "-x"},
  };
  for (const auto& bad : refusedFacings) {
    Options fresh;
    EXPECT_FALSE(parse(bad, fresh)) << bad[0] << " " << (bad.size() > 1 ? bad[1] : "");
  }

  // A front along the up is named with both options.
  std::string error;
  Options refused;
  EXPECT_FALSE(
      parseOptions(3, std::vector<const char*>{"bench", "--front", "-y"}.data(), refused, &error));
  EXPECT_EQ(error,
            "--front -y is not perpendicular to --up +y: a model's front is one of the four axes "
            "across its up");
}

}  // namespace

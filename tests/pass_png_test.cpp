// The pass images' PNG files: what is written reads back byte for byte, and an image that has
// no pixels, or fewer than its size says, is refused instead of read past its end.
#include <string>

#include <gtest/gtest.h>

#include "support/PassImages.h"
#include "temp_dir.h"

TEST(PassPng, WrittenImagesReadBackByteForByte) {
  const PassImage cases[] = {
      {"grey", "", 1, 1, 1, {200}},
      {"rgb",
       "",
       2,
       3,
       3,
       {0, 1, 2, 3, 4, 5, 10, 20, 30, 40, 50, 60, 250, 251, 252, 253, 254, 255}},
      {"wide", "", 5, 1, 1, {9, 8, 7, 6, 5}},
  };
  for (const PassImage& image : cases) {
    SCOPED_TRACE(image.name);
    const TempDir folder("pass_png");
    const std::string path = folder.file("image.png");
    ASSERT_TRUE(writePng(path, image));
    PassImage back;
    ASSERT_TRUE(readPng(path, back));
    EXPECT_EQ(back.width, image.width);
    EXPECT_EQ(back.height, image.height);
    EXPECT_EQ(back.channels, image.channels);
    EXPECT_EQ(back.pixels, image.pixels);
  }
}

TEST(PassPng, EmptyOrShortImagesAreRefusedAndWriteNoFile) {
  const PassImage cases[] = {
      {"0 x 0", "", 0, 0, 3, {}},
      {"0 x 2", "", 0, 2, 1, {}},
      {"2 x 0", "", 2, 0, 1, {}},
      {"no channels", "", 2, 2, 0, {}},
      {"fewer pixels than the size", "", 2, 2, 3, {1, 2, 3}},
      {"negative size", "", -1, -1, 1, {1}},
  };
  for (const PassImage& image : cases) {
    SCOPED_TRACE(image.name);
    const TempDir folder("pass_png");
    const std::string path = folder.file("image.png");
    EXPECT_FALSE(writePng(path, image));
    PassImage back;
    EXPECT_FALSE(readPng(path, back));
  }
}

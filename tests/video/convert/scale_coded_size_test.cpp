#include <gtest/gtest.h>

#include "video/convert/scale_coded_size.h"

namespace {

struct SizeCase {
  int32_t w, h, cw, ch;
};

TEST(ComputeCodedSize, LimitsTheWidthAndMakesBothSidesEven) {
  const SizeCase cases[] = {
      {3840, 2160, 1920, 1080},
      {2560, 1440, 1920, 1080},
      {1366, 768, 1366, 768},
      {1365, 767, 1364, 766},
      {1080, 1920, 1080, 1920},
      {1920, 1080, 1920, 1080},
      // 1200 x 1920 / 2560 = 900 exactly; 1081 x 1920 / 3840 = 540.5 rounds down to 540.
      {2560, 1200, 1920, 900},
      {3840, 1081, 1920, 540},
      {5120, 1439, 1920, 538},
      {1921, 1081, 1920, 1080},
  };
  for (const SizeCase& c : cases) {
    const CodedSize s = ComputeCodedSize(c.w, c.h);
    EXPECT_EQ(s.width, c.cw) << c.w << "x" << c.h;
    EXPECT_EQ(s.height, c.ch) << c.w << "x" << c.h;
  }
}

}  // namespace

// The shared comparison of the tests: a bound that lets through what it should and nothing
// more, NaN and length mismatches that fail, and failures that name what was compared.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ExpectCloseTest, AgreesExactlyWithinTheBound) {
  struct Case {
    double got, want;
    Tolerance tol;
    bool close;
  };
  const Case cases[] = {
      {1.0, 1.0, Tolerance{}, true},
      {1.0, std::nextafter(1.0, 2.0), Tolerance{}, false},
      {0.0, -0.0, Tolerance{}, true},
      {kInf, kInf, Relative(1e-6), true},
      {kInf, -kInf, Relative(1e-6), false},
      {5.0, kInf, Relative(1e-6), false},
      {kInf, 1e308, Relative(1.0), false},
      {kNaN, kNaN, Relative(1.0), false},
      {kNaN, 1.0, {.absolute = 1e9}, false},
      {1.0, kNaN, {.absolute = 1e9}, false},
      // relative: the bound scales with |want|
      {100.5, 100.0, Relative(0.005), true},
      {100.6, 100.0, Relative(0.005), false},
      {1e-20, 0.0, Relative(0.5), false},
      // the floor: relative above it, absolute below
      {1e-7, 0.0, RelativeOrAbsolute(1e-6), true},
      {2e-6, 0.0, RelativeOrAbsolute(1e-6), false},
      {1000.0009, 1000.0, RelativeOrAbsolute(1e-6), true},
      {1000.0011, 1000.0, RelativeOrAbsolute(1e-6), false},
      // the absolute part adds to the relative one
      {10.0 + 1.5e-9, 10.0, {.relative = 1e-10, .absolute = 1e-9}, true},
      {10.0 + 2.5e-9, 10.0, {.relative = 1e-10, .absolute = 1e-9}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsClose(c.got, c.want, c.tol), c.close) << c.got << " vs " << c.want;
    if (c.close)
      ExpectClose(c.got, c.want, c.tol, "value");
    else
      EXPECT_NONFATAL_FAILURE(ExpectClose(c.got, c.want, c.tol, "value"), "value");
  }
}

TEST(ExpectCloseTest, VectorsAreJudgedElementByElementOrByTheirLargest) {
  const std::vector<double> want = {1000.0, 1e-3};
  // The small element is held to its own size ...
  EXPECT_NONFATAL_FAILURE(ExpectClose({1000.0, 1.1e-3}, want, Relative(1e-3), "B"),
                          "B [1]: got 0.0011");
  // ... or to the largest element's.
  ExpectClose({1000.0, 1.1e-3}, want, RelativeToLargest(1e-3), "B");
  EXPECT_NONFATAL_FAILURE(ExpectClose({1000.0, 1.1}, want, RelativeToLargest(1e-3), "B"), "B [1]");
  ExpectClose({1000.0, 1.1e-3}, want, {.relative = 1e-3, .floor_of_largest = 1e-3}, "B");
  EXPECT_NONFATAL_FAILURE(
      ExpectClose({1000.0, 1.1e-3}, want, {.relative = 1e-3, .floor_of_largest = 1e-5}, "B"),
      "B [1]");
  // Every element that misses is reported, not just the first.
  ::testing::TestPartResultArray failures;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    ExpectClose({2.0, 1.0, 2.0}, {1.0, 1.0, 1.0}, Relative(0.1), "VARB");
  }
  ASSERT_EQ(failures.size(), 2);
  EXPECT_NE(std::string(failures.GetTestPartResult(0).message()).find("VARB [0]"),
            std::string::npos);
  EXPECT_NE(std::string(failures.GetTestPartResult(1).message()).find("VARB [2]"),
            std::string::npos);
}

TEST(ExpectCloseTest, VectorsOfDifferentLengthsFail) {
  EXPECT_FATAL_FAILURE(ExpectClose(std::vector<double>{1.0}, std::vector<double>{1.0, 2.0},
                                   Relative(1.0), "LOGL_OBS"),
                       "LOGL_OBS: number of elements");
  EXPECT_FATAL_FAILURE(
      ExpectClose(std::vector<double>{}, std::vector<double>{1.0}, Relative(1.0), "empty"),
      "empty");
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing

#include "fsrc/numerics/views.h"

#include <gtest/gtest.h>

#include <vector>

namespace tbk {
namespace TBK_TEST_FILE {

// The views address exactly the elements the hand-written index formulas they replace did.
TEST(Views, AddressTheElementsOfTheIndexFormulas) {
  const int rows = 3, columns = 4;
  std::vector<double> a(rows * columns + 1, 0.0);
  Mat1<double> m(a, rows, columns);
  for (int i = 1; i <= rows; ++i)
    for (int j = 1; j <= columns; ++j) m(i, j) = 10 * i + j;
  for (int i = 1; i <= rows; ++i)
    for (int j = 1; j <= columns; ++j) EXPECT_EQ(a[(i - 1) * columns + j], 10 * i + j);
  EXPECT_EQ(m.row(2)[4], 24.0);
  EXPECT_EQ(a[0], 0.0);

  const int n = 4;
  std::vector<double> h(n * (n + 1) / 2 + 1, 0.0);
  PackedSym<double> s(h, n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= i; ++j) s(i, j) = 10 * i + j;
  PackedSym<const double> cs = s;
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) EXPECT_EQ(cs(i, j), cs(j, i));
  EXPECT_EQ(h[PackedIndex(4, 2)], 42.0);
  EXPECT_EQ(h[n * (n + 1) / 2], 44.0);

  std::vector<double> v{0.0, 1.0, 2.0, 3.0};
  Vec1<const double> cv(v);
  EXPECT_EQ(cv.size(), 3);
  double sum = 0.0;
  for (double x : cv) sum += x;
  EXPECT_EQ(sum, 6.0);
}

#ifndef NDEBUG
// Where asserts are on (the sanitizer build), an index past a view's sizes stops the run.
TEST(ViewsDeathTest, StopAtAnIndexOutsideTheirSizes) {
  std::vector<double> a(2 * 3 + 1, 0.0);
  Mat1<double> m(a, 2, 3);
  EXPECT_DEATH(m(3, 1) = 1.0, "");
  EXPECT_DEATH(m(1, 4) = 1.0, "");
  EXPECT_DEATH(m(0, 1) = 1.0, "");
  PackedSym<double> s(a, 3);
  EXPECT_DEATH(s(4, 1) = 1.0, "");
  Vec1<double> v(a.data(), 6);
  EXPECT_DEATH(v[7] = 1.0, "");
  EXPECT_DEATH(v[0] = 1.0, "");
}
#endif

}  // namespace TBK_TEST_FILE
}  // namespace tbk

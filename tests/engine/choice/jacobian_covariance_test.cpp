// The delta method's covariance G V G' the choice models share: a rectangular Jacobian worked
// by hand (a swapped dimension or a transposed factor gives other numbers), the sparse form's
// passing over of the rows of V that G never reaches, and the product that skips zeros.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <vector>

#include "fsrc/choice/jacobian_covariance.h"

namespace tbk {
namespace TBK_TEST_FILE {

// 1-based by rows: element 0 unused.
std::vector<double> Rows(std::initializer_list<double> values) {
  std::vector<double> v{0.0};
  v.insert(v.end(), values);
  return v;
}

TEST(JacobianCovariance, RectangularJacobianByHand) {
  // G (2 x 3), V (3 x 3): G V = [6 7 4; 1 1 -3], G V G' = [20 3; 3 4].
  const std::vector<double> G = Rows({1, 2, 0, 0, 1, -1});
  const std::vector<double> V = Rows({4, 1, 0, 1, 3, 2, 0, 2, 5});
  const std::vector<double> expected = Rows({20, 3, 3, 4});
  EXPECT_EQ(JacobianCovariance(G, V.data(), 2, 3), expected);
  EXPECT_EQ(SparseJacobianCovariance(G, V, 2, 3), expected);
  // The identity carries V over unchanged.
  const std::vector<double> I = Rows({1, 0, 0, 0, 1, 0, 0, 0, 1});
  EXPECT_EQ(JacobianCovariance(I, V.data(), 3, 3), V);
  EXPECT_EQ(SparseJacobianCovariance(I, V, 3, 3), V);
}

TEST(JacobianCovariance, SparseFormPassesOverRowsOfVThatGNeverReaches) {
  // G = [2 0]: the second row of V is multiplied by zero only.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> G = Rows({2, 0});
  const std::vector<double> V = Rows({3, 1, nan, nan});
  EXPECT_EQ(SparseJacobianCovariance(G, V, 1, 2), Rows({12}));
  EXPECT_TRUE(std::isnan(JacobianCovariance(G, V.data(), 1, 2)[1]));
}

TEST(JacobianCovariance, MultiplySkippingZerosByHand) {
  // A (2 x 3) B (3 x 2) = [5 2; 2 -2].
  const std::vector<double> A = Rows({1, 2, 0, 0, 1, -1});
  const std::vector<double> B = Rows({1, 0, 2, 1, 0, 3});
  EXPECT_EQ(MultiplySkippingZeros(A, B, 2, 3, 2), Rows({5, 2, 2, -2}));
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

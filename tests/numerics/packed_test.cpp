// Packed symmetric inversion, the root-free Cholesky factor and the sweep operator: the
// known small cases, a 4 x 4 against R's solve and determinant, and singular input.
#include "fsrc/numerics/packed_symmetric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/table.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "tests/support/reference_text.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ReferenceText;

// Checks in-place routines for packed symmetric matrices on cases small enough to work by hand,
// and on a stored 4 x 4 reference. Tables count from 1, so Vec puts its first value at index 1,
// and it zero-fills extra room for calls that expand a packed matrix to full storage. The
// inversion replaces its input, so a matrix is rebuilt before it is used again, unless its inverse
// is itself. A positive order returns the log determinant and a negative one the determinant.
// Status is 0 on success and 1 on failure.
DynamicTable<double> Vec(std::initializer_list<double> v, std::size_t room = 0) {
  DynamicTable<double> t(std::max(v.size(), room), 0.0);
  std::size_t i = 0;
  for (double x : v) t[++i] = x;
  return t;
}

TEST(PackedInverse, IdentityAndDeterminantMode) {
  auto A = DynamicTable<double>(15, 0.0);
  // Packed by rows, diagonal element i sits at i(i+1)/2: 1, 3, 6, 10, 15.
  for (int i = 1; i <= 5; ++i) A[i * (i + 1) / 2] = 1.0;
  auto work = DynamicTable<double>(5);
  double logdet = -1;
  int status = -1;
  InvertPackedSymmetricMatrix(logdet, 5, A.base(), work.base(), 0, 0, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(logdet, 0.0);
  for (int i = 1; i <= 5; ++i)
    for (int j = 1; j <= i; ++j) EXPECT_EQ(A[PackedIndex(i, j)], i == j ? 1.0 : 0.0);
  // A still holds the identity, its own inverse, so it can be reused. The negative order returns
  // the determinant 1, not its log 0.
  InvertPackedSymmetricMatrix(logdet, -5, A.base(), work.base(), 0, 0, status);
  EXPECT_EQ(logdet, 1.0);
}

TEST(PackedInverse, TwoByTwoPackedAndFull) {
  auto work = DynamicTable<double>(2);
  double logdet;
  int status;
  // [[4,2],[2,3]] has determinant 12 - 4 = 8 and inverse [[3,-2],[-2,4]]/8.
  auto A = Vec({4, 2, 3}, 4);
  InvertPackedSymmetricMatrix(logdet, 2, A.base(), work.base(), 0, 0, status);
  EXPECT_NEAR(A[1], 3.0 / 8, 1e-15);
  EXPECT_NEAR(A[2], -2.0 / 8, 1e-15);
  EXPECT_NEAR(A[3], 4.0 / 8, 1e-15);
  EXPECT_NEAR(logdet, std::log(8.0), 1e-15);
  auto B = Vec({4, 2, 3}, 4);
  // Mode 1 takes packed input and writes the full matrix, which needs the fourth slot.
  InvertPackedSymmetricMatrix(logdet, 2, B.base(), work.base(), 1, 0, status);
  const double full[] = {3.0 / 8, -2.0 / 8, -2.0 / 8, 4.0 / 8};
  for (int k = 1; k <= 4; ++k) EXPECT_NEAR(B[k], full[k - 1], 1e-15);
  // Full in, packed out.
  auto C = Vec({4, 2, 2, 3});
  InvertPackedSymmetricMatrix(logdet, 2, C.base(), work.base(), 3, 0, status);
  EXPECT_NEAR(C[2], -2.0 / 8, 1e-15);
  // Slot 3 held an off-diagonal 2 in the full input and now holds the (2,2) element of the packed
  // result.
  EXPECT_NEAR(C[3], 4.0 / 8, 1e-15);
}

TEST(PackedInverse, OneByOne) {
  double work[2];
  double logdet;
  int status;
  double a[2] = {0, 2};
  InvertPackedSymmetricMatrix(logdet, 1, a, work, 0, 0, status);
  EXPECT_EQ(a[1], 0.5);
  EXPECT_NEAR(logdet, std::log(2.0), 1e-15);
  // The previous call left the inverse 0.5 here.
  a[1] = 2;
  InvertPackedSymmetricMatrix(logdet, -1, a, work, 0, 0, status);
  EXPECT_EQ(logdet, 2.0);
}

TEST(PackedInverse, SingularAndNotPositiveDefiniteFail) {
  auto work = DynamicTable<double>(3);
  const std::vector<std::vector<double>> bad = {
      {1, 1, 1},    // singular
      {1, 2, 1},    // indefinite
      {0},          // zero 1 x 1
      {NAN, 0, 1},  // a NaN pivot
  };
  for (const auto& m : bad) {
    DynamicTable<double> A(m.size() + 1);
    for (std::size_t k = 0; k < m.size(); ++k) A[k + 1] = m[k];
    // One stored element is a 1 x 1 matrix, three are a packed 2 x 2.
    const int n = m.size() == 1 ? 1 : 2;
    // Starts at 5 so that the expected 0 proves the failing call wrote it.
    double logdet = 5;
    int status = 0;
    InvertPackedSymmetricMatrix(logdet, n, A.base(), work.base(), 0, 0, status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(logdet, 0.0);
  }
}

// Joins the output into one string, which can be searched for a message or compared with "" for
// silence.
class CapturingBridge : public SilentEngineBridge {
 public:
  void WriteOutputText(std::string_view text, int) override { lines += std::string(text) + "\n"; }
  std::string lines;
};

TEST(PackedInverse, FailureReportsOnlyAPositiveErrorNumber) {
  CapturingBridge bridge;
  EngineBridge* old = SetEngineBridge(&bridge);
  auto work = DynamicTable<double>(2);
  double logdet;
  int status;
  auto A = Vec({1, 1, 1});
  InvertPackedSymmetricMatrix(logdet, 2, A.base(), work.base(), 0, 0, status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(bridge.lines, "");
  // A fresh matrix, because the failed call may have altered A.
  auto B = Vec({1, 1, 1});
  // A positive error number is printed with the message; with 0 the failure shows in status alone.
  InvertPackedSymmetricMatrix(logdet, 2, B.base(), work.base(), 0, 215, status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(bridge.lines.find("  215: "), std::string::npos) << bridge.lines;
  SetEngineBridge(old);
}

TEST(PackedInverse, DeterminantBoundedAtExp300) {
  // diag(1e-50, 1e-50, 1e-50, 1e-50): log determinant about -460.
  auto A = DynamicTable<double>(10, 0.0);
  for (int i = 1; i <= 4; ++i) A[i * (i + 1) / 2] = 1e-50;
  auto work = DynamicTable<double>(4);
  double det;
  int status;
  InvertPackedSymmetricMatrix(det, -4, A.base(), work.base(), 0, 0, status);
  EXPECT_EQ(status, 0);
  // The true determinant 1e-200 would fit in a double, but the log is cut off at -300 before
  // exponentiation, which gives about 5e-131.
  EXPECT_DOUBLE_EQ(det, std::exp(-300.0));
}

TEST(PackedInverse, EqualsRSolveAndDeterminant) {
  std::istringstream ref(
      ReferenceText(std::string(TBK_SOURCE_DIR) + "/tests/oracle/numerics/packed_inverse.txt"));
  ASSERT_TRUE(ref);
  auto A = DynamicTable<double>(16, 0.0);
  double inv[11];
  double rlogdet;
  for (int k = 1; k <= 10; ++k) ref >> A[k];
  for (int k = 1; k <= 10; ++k) ref >> inv[k];
  // A failed stream stays failed, so this last read also vouches for the twenty numbers before it.
  ASSERT_TRUE(ref >> rlogdet);
  auto work = DynamicTable<double>(4);
  double logdet;
  int status;
  InvertPackedSymmetricMatrix(logdet, 4, A.base(), work.base(), 0, 0, status);
  ASSERT_EQ(status, 0);
  for (int k = 1; k <= 10; ++k) EXPECT_NEAR(A[k], inv[k], 1e-10) << k;
  EXPECT_NEAR(logdet, rlogdet, 1e-10);
}

TEST(Ldl, FactorsTwoByTwoAndRejectsIndefinite) {
  auto A = Vec({4, 2, 3});
  auto D = DynamicTable<double>(2);
  auto C = DynamicTable<double>(4);
  int status = -1;
  LdlDecomposePacked(A.base(), D.base(), C.base(), 2, status);
  EXPECT_EQ(status, 0);
  // D holds the pivots: 4, then 3 - 2*2/4 = 2. C is the full lower factor by rows, its columns
  // scaled by the pivots' roots: (2, 0) and (1, sqrt 2).
  EXPECT_EQ(D[1], 4);
  EXPECT_EQ(D[2], 2);
  EXPECT_EQ(C[1], 2);
  EXPECT_EQ(C[2], 0);
  EXPECT_EQ(C[3], 1);
  EXPECT_NEAR(C[4], std::sqrt(2.0), 1e-15);
  // The second pivot is 1 - 2*2/1 = -3, so the factorization is refused.
  auto bad = Vec({1, 2, 1});
  LdlDecomposePacked(bad.base(), D.base(), C.base(), 2, status);
  EXPECT_EQ(status, 1);
}

TEST(Ldl, ReproducesAFourByFour) {
  std::istringstream ref(
      ReferenceText(std::string(TBK_SOURCE_DIR) + "/tests/oracle/numerics/packed_inverse.txt"));
  auto A = DynamicTable<double>(10);
  for (int k = 1; k <= 10; ++k) ref >> A[k];
  auto D = DynamicTable<double>(4);
  auto C = DynamicTable<double>(16);
  int status;
  LdlDecomposePacked(A.base(), D.base(), C.base(), 4, status);
  ASSERT_EQ(status, 0);
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= i; ++j) {
      double s = 0;
      // Row i of C starts after (i - 1) * 4 elements, so this is element (i, j) of CC', which must
      // give back A.
      for (int k = 1; k <= 4; ++k) s += C[(i - 1) * 4 + k] * C[(j - 1) * 4 + k];
      EXPECT_NEAR(s, A[PackedIndex(i, j)], 1e-13);
    }
}

TEST(Sweep, InvertsAndDropsRepeatedDirection) {
  // Rows and column 3 repeat row and column 1.
  auto A = Vec({2, 1, 2, 1, 3, 1, 2, 1, 2});
  SweepInvertSymmetric(A.base(), 3);
  // Inverse of [[2,1],[1,3]] is [[3,-1],[-1,2]]/5.
  EXPECT_NEAR(A[1], 0.6, 1e-14);
  EXPECT_NEAR(A[2], -0.2, 1e-14);
  EXPECT_NEAR(A[4], -0.2, 1e-14);
  EXPECT_NEAR(A[5], 0.4, 1e-14);
  // These slots are row and column 3, which are set to exactly zero.
  for (int k : {3, 6, 7, 8, 9}) EXPECT_EQ(A[k], 0.0) << k;
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

// Eigenvalues and matrix roots: the small cases with known answers, the Jacobi routine on
// cor(longley), the general routine on a companion matrix and a random 6 x 6 matrix, and the
// roots of cov(mtcars[, c("mpg", "disp", "hp", "wt")]), all against R's eigen().
#include "fsrc/numerics/eigenvalues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "fsrc/core/table.h"
#include "tests/numerics/csv_oracle.h"

namespace tbk {
namespace TBK_TEST_FILE {

DynamicTable<double> Vec(std::initializer_list<double> v, std::size_t room = 0) {
  DynamicTable<double> t(std::max(v.size(), room), 0.0);
  std::size_t i = 0;
  for (double x : v) t[++i] = x;
  return t;
}

// The matrices of one case of eigen_cases.csv: item -> (i, j) -> value.
using CaseItems = std::map<std::string, std::map<std::pair<int, int>, double>>;
CaseItems EigenCase(const std::string& name) {
  const testing::NumericsCsv csv("eigen_cases.csv");
  CaseItems items;
  for (const auto& r : csv.rows)
    if (r[0] == name) items[r[1]][{std::stoi(r[2]), std::stoi(r[3])}] = std::stod(r[4]);
  return items;
}
int Order(const CaseItems& c) {
  return c.at("matrix").rbegin()->first.first;
}

TEST(EigenJacobi, SmallCasesWithKnownAnswers) {
  auto A = Vec({3, 0, 5}, 4);
  auto R = DynamicTable<double>(6, -1.0);
  ComputeEigenJacobi(2, A.base(), R.base());
  EXPECT_EQ(A[1], 5.0);
  EXPECT_EQ(A[2], 3.0);
  EXPECT_EQ(A[3], 1.0);  // the lengths
  EXPECT_EQ(A[4], 1.0);
  const double vectors[] = {0, 1, 1, 0, 1, 1};  // rows (0, 1) and (1, 0), then the lengths
  for (int k = 1; k <= 6; ++k) EXPECT_EQ(R[k], vectors[k - 1]) << k;

  auto B = Vec({2, 1, 2}, 4);
  ComputeEigenJacobi(2, B.base(), R.base());
  EXPECT_NEAR(B[1], 3.0, 1e-15);
  EXPECT_NEAR(B[2], 1.0, 1e-15);
  const double h = std::sqrt(0.5);
  EXPECT_NEAR(std::fabs(R[1]), h, 1e-15);
  EXPECT_NEAR(R[2], R[1], 1e-15);   // proportional to (1, 1)
  EXPECT_NEAR(R[4], -R[3], 1e-15);  // proportional to (1, -1)
  EXPECT_NEAR(R[3] * R[3] + R[4] * R[4], 1.0, 1e-15);
}

TEST(EigenJacobi, CorrelationOfLongleyEqualsR) {
  const CaseItems c = EigenCase("longley");
  const int n = Order(c);
  DynamicTable<double> A(n * (n + 1) / 2 + 2 * n, 0.0), R(n * n + n, 0.0);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= i; ++j) A[i * (i - 1) / 2 + j] = c.at("matrix").at({i, j});
  ComputeEigenJacobi(n, A.base(), R.base());
  for (int k = 1; k <= n; ++k) {
    EXPECT_NEAR(A[k], c.at("values").at({k, 1}), 1e-12) << k;
    EXPECT_NEAR(A[n + k], R[n * n + k], 0.0);
    // R's vector k is its column k; ours row k, up to sign.
    const double sign = R[(k - 1) * n + 1] * c.at("vectors").at({1, k}) < 0 ? -1.0 : 1.0;
    for (int i = 1; i <= n; ++i)
      EXPECT_NEAR(sign * R[(k - 1) * n + i], c.at("vectors").at({i, k}), 1e-10) << k << "," << i;
  }
}

TEST(GeneralEigenvalues, SmallCasesAreOrderedByModulus) {
  // Rows (0, -1) and (1, 0): 0 -/+ 1i.
  auto A = Vec({0, 1, -1, 0});
  auto wr = DynamicTable<double>(2, 9.0), wi = DynamicTable<double>(2, 9.0);
  int ierr = -1;
  ComputeGeneralEigenvalues(A.base(), 2, 2, wr.base(), wi.base(), ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_NEAR(wr[1], 0.0, 1e-15);
  EXPECT_NEAR(wr[2], 0.0, 1e-15);
  EXPECT_NEAR(wi[1], -1.0, 1e-15);
  EXPECT_NEAR(wi[2], 1.0, 1e-15);
  // diag(1, 3, -2) in a 4 x 4 array: by modulus, not by value.
  auto D = DynamicTable<double>(16, 0.0);
  D[1] = 1;
  D[4 + 2] = 3;
  D[8 + 3] = -2;
  auto wr3 = DynamicTable<double>(3), wi3 = DynamicTable<double>(3);
  ComputeGeneralEigenvalues(D.base(), 3, 4, wr3.base(), wi3.base(), ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(wr3[1], 3.0);
  EXPECT_EQ(wr3[2], -2.0);
  EXPECT_EQ(wr3[3], 1.0);
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(wi3[k], 0.0);
}

TEST(GeneralEigenvalues, CompanionAndRandomMatricesEqualR) {
  for (const std::string name : {"cubic", "random6"}) {
    const CaseItems c = EigenCase(name);
    const int n = Order(c);
    // Held by rows, read by columns: the transpose, with the same eigenvalues.
    DynamicTable<double> A(n * n), wr(n), wi(n);
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) A[(i - 1) * n + j] = c.at("matrix").at({i, j});
    int ierr = -1;
    ComputeGeneralEigenvalues(A.base(), n, n, wr.base(), wi.base(), ierr);
    ASSERT_EQ(ierr, 0) << name;
    for (int k = 1; k <= n; ++k) {
      EXPECT_NEAR(wr[k], c.at("re").at({k, 1}), 1e-10) << name << " " << k;
      EXPECT_NEAR(std::fabs(wi[k]), std::fabs(c.at("im").at({k, 1})), 1e-10) << name << " " << k;
    }
    // Each complex pair: -z first.
    for (int k = 1; k < n; ++k)
      if (wi[k] != 0.0 && wr[k] == wr[k + 1] && wi[k] == -wi[k + 1]) {
        EXPECT_LT(wi[k], 0.0);
      }
  }
}

TEST(SymmetricRoot, KnownRootsAndRefusal) {
  DynamicTable<double> root(4), R(6), D(4);
  int status = -1;
  auto I = Vec({1, 0, 0, 1});
  ComputeSymmetricMatrixRoot(root.base(), I.base(), R.base(), D.base(), 2, 0, status);
  EXPECT_EQ(status, 0);
  const double identity[] = {1, 0, 0, 1};
  for (int k = 1; k <= 4; ++k) EXPECT_NEAR(root[k], identity[k - 1], 1e-15);
  auto A = Vec({4, 0, 0, 9});
  ComputeSymmetricMatrixRoot(root.base(), A.base(), R.base(), D.base(), 2, 0, status);
  const double half[] = {2, 0, 0, 3};
  for (int k = 1; k <= 4; ++k) EXPECT_NEAR(root[k], half[k - 1], 1e-15);
  auto B = Vec({4, 0, 0, 9});
  ComputeSymmetricMatrixRoot(root.base(), B.base(), R.base(), D.base(), 2, 1, status);
  const double inverse[] = {0.5, 0, 0, 1.0 / 3};
  for (int k = 1; k <= 4; ++k) EXPECT_NEAR(root[k], inverse[k - 1], 1e-15);
  // A zero eigenvalue: status 1 and the root untouched.
  auto Z = Vec({1, 0, 0, 0});
  root[1] = 42.0;
  ComputeSymmetricMatrixRoot(root.base(), Z.base(), R.base(), D.base(), 2, 0, status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(root[1], 42.0);
}

// The Jacobi sweeps stop once every off-diagonal element is below 1e-12 of the off-diagonal
// norm over n, here about 2.5e-9 (the variance of disp is 15,360); the two smallest eigenvalues
// lie close enough for that to move the roots by up to about 2e-10.
TEST(SymmetricRoot, CovarianceOfMtcarsEqualsR) {
  const CaseItems c = EigenCase("mtcars");
  const int n = Order(c);
  for (const int inverse : {0, 1}) {
    DynamicTable<double> A(n * n), root(n * n), R(n * n + n), D(n * n);
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) A[(i - 1) * n + j] = c.at("matrix").at({i, j});
    int status = -1;
    ComputeSymmetricMatrixRoot(root.base(), A.base(), R.base(), D.base(), n, inverse, status);
    ASSERT_EQ(status, 0);
    const auto& expected = c.at(inverse ? "invroot" : "root");
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j)
        EXPECT_NEAR(root[(i - 1) * n + j], expected.at({i, j}), 5e-10) << inverse << i << j;
  }
}

TEST(MatrixTrace, PackedAndFull) {
  auto P = Vec({1, 2, 3});
  EXPECT_EQ(MatrixTrace(P.base(), 2, 0), 4.0);
  auto F = Vec({1, 2, 2, 3});
  EXPECT_EQ(MatrixTrace(F.base(), 2, 1), 4.0);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

// Matrix kernels: the storage rules (empty shapes, in-place copies, packing), the products
// against plain loops, the moment accumulation against R's crossprod over mtcars, and the
// parameter utilities around the optimiser.
#include "fsrc/numerics/matrix_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/table.h"
#include "tests/support/reference_text.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ReferenceText;

// A 1-based vector of doubles built from a list.
DynamicTable<double> Vec(std::initializer_list<double> v) {
  DynamicTable<double> t(v.size());
  std::size_t i = 0;
  for (double x : v) t[++i] = x;
  return t;
}

std::vector<double> Range(const DynamicTable<double>& t, int first, int last) {
  return std::vector<double>(t.base() + first, t.base() + last + 1);
}

TEST(ElementKernels, EmptyShapesTouchNothing) {
  auto a = Vec({1, 2, 3});
  auto b = Vec({4, 5, 6});
  FillMatrix(9.0, a.base(), 0, 3);
  CopyMatrix(b.base(), a.base(), 3, -1);
  ScaleMatrix(a.base(), 2.0, b.base(), -2, 2);
  CombineMatrices(a.base(), 1.0, a.base(), 1.0, b.base(), 0, 0);
  EXPECT_EQ(Range(a, 1, 3), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(DotProductIndexed(a.base(), b.base(), nullptr, 0, 0), 0.0);
}

TEST(ElementKernels, CopyTowardsTheFrontOfOneArrayOverlapping) {
  auto x = Vec({0, 0, 1, 2, 3, 4, 5});
  CopyMatrix(x.base() + 2, x.base(), 5, 1);  // positions 3..7 to 1..5
  EXPECT_EQ(Range(x, 1, 5), (std::vector<double>{1, 2, 3, 4, 5}));
}

TEST(ElementKernels, CombineAndScaleInPlace) {
  auto a = Vec({1, 2, 3});
  auto b = Vec({10, 20, 30});
  CombineMatrices(a.base(), 2.0, a.base(), -1.0, b.base(), 1, 3);
  EXPECT_EQ(Range(a, 1, 3), (std::vector<double>{-8, -16, -24}));
  ScaleMatrix(a.base(), 0.5, a.base(), 3, 1);
  EXPECT_EQ(Range(a, 1, 3), (std::vector<double>{-4, -8, -12}));
}

TEST(ElementKernels, InvertStopsAtFirstTinyElement) {
  auto a = Vec({2, 4, 0, 8});
  int status = -1;
  InvertOrMultiplyElements(a.base(), nullptr, nullptr, 4, 1, 0, status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(Range(a, 1, 4), (std::vector<double>{0.5, 0.25, 0, 8}));
  auto b = Vec({1, 2});
  auto c = Vec({3, 4});
  InvertOrMultiplyElements(a.base(), b.base(), c.base(), 2, 1, 1, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Range(a, 1, 2), (std::vector<double>{3, 8}));
}

TEST(VectorKernels, IndexedOperationsByMode) {
  auto b = Vec({-4, 9, 16});
  DynamicTable<int> idx(3);
  idx[1] = 3;
  idx[2] = 1;
  idx[3] = 2;
  struct Case {
    int mode;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {1, {32, -8, 18}},   {0, {32, -8, 18}},   {10, {32, -8, 18}}, {2, {33, -7, 19}},
      {3, {9, 16, -4}},    {4, {2, 2, 2}},      {5, {16, -4, 9}},   {6, {-7, 19, 33}},
      {7, {33, 163, 513}}, {8, {513, 33, 163}}, {9, {0, 3, 4}},
  };
  for (const Case& c : cases) {
    auto a = Vec({1, 1, 1});
    VectorOpIndexed(a.base(), b.base(), idx.base(), 2.0, 3, c.mode);
    EXPECT_EQ(Range(a, 1, 3), c.expected) << "mode " << c.mode;
  }
  auto z = Vec({0, 0, 0});
  MultiplyElementsIndexed(z.base(), b.base(), b.base(), idx.base(), 3, 1, 1);
  EXPECT_EQ(Range(z, 1, 3), (std::vector<double>{-64, -36, 144}));
  EXPECT_EQ(DotProductIndexed(b.base(), b.base(), idx.base(), 3, 1), -64 - 36 + 144);
  auto y = Vec({0, 0});
  CopyVectorSkippingElement(b.base(), y.base(), 3, 2);
  EXPECT_EQ(Range(y, 1, 2), (std::vector<double>{-4, 16}));
}

TEST(Products, MatchPlainLoops) {
  // A 2 x 3, B 3 x 2.
  auto A = Vec({1, 2, 3, 4, 5, 6});
  auto B = Vec({7, 8, 9, 10, 11, 12});
  auto C = Vec({-1, -1, -1, -1});
  MultiplyMatrices(A.base(), B.base(), C.base(), 2, 3, 2);
  EXPECT_EQ(Range(C, 1, 4), (std::vector<double>{58, 64, 139, 154}));
  // A' B with A 2 x 3 (k = 2 rows) and B 2 x 3: a 3 x 3 result.
  auto D = DynamicTable<double>(9, -1.0);
  MultiplyTransposedMatrix(A.base(), A.base(), D.base(), 2, 3, 3);
  EXPECT_EQ(Range(D, 1, 9), (std::vector<double>{17, 22, 27, 22, 29, 36, 27, 36, 45}));
  auto T = DynamicTable<double>(6);
  TransposeMatrix(A.base(), T.base(), 2, 3);
  EXPECT_EQ(Range(T, 1, 6), (std::vector<double>{1, 4, 2, 5, 3, 6}));
  // L = [[2,0],[1,3]] packed (2, 1, 3): L L' = [[4,2],[2,10]] packed (4, 2, 10).
  auto L = Vec({2, 1, 3});
  auto LL = DynamicTable<double>(3);
  auto x = DynamicTable<double>(2);
  auto y = DynamicTable<double>(2);
  MultiplyPackedLowerByTranspose(2, L.base(), LL.base(), x.base(), y.base());
  EXPECT_EQ(Range(LL, 1, 3), (std::vector<double>{4, 2, 10}));
  auto g = Vec({1, -1});
  auto ny = Vec({0, 0});
  NegatedPackedProduct(2, LL.base(), g.base(), ny.base());
  EXPECT_EQ(Range(ny, 1, 2), (std::vector<double>{-2, 8}));
  // A (2 x 3) times S = [[2,1,0],[1,3,4],[0,4,5]] packed (2, 1, 3, 0, 4, 5): C = A S, over a
  // C that held other values.
  auto S = Vec({2, 1, 3, 0, 4, 5});
  auto AS = DynamicTable<double>(6, 99.0);
  MultiplyByPackedSymmetric(AS.base(), A.base(), S.base(), 2, 3);
  EXPECT_EQ(Range(AS, 1, 6), (std::vector<double>{4, 19, 23, 13, 43, 50}));
  // G V G' with an unsymmetric G = [[1,2],[0,3]] and V = [[4,1],[1,2]]: [[16,15],[15,18]]
  // (G' V G, the transposition a slip would give, is [[4,11],[11,46]]).
  auto G = Vec({1, 2, 0, 3});
  auto V = Vec({4, 1, 1, 2});
  auto GVG = DynamicTable<double>(4, 99.0);
  CarryCovarianceByJacobian(2, G.base(), V.base(), GVG.base());
  EXPECT_EQ(Range(GVG, 1, 4), (std::vector<double>{16, 15, 15, 18}));
  // A Jacobian of one row, g = [1, 2]: g V g' = 4 + 2 + 2 + 8.
  auto one = DynamicTable<double>(1, 99.0);
  CarryCovarianceByJacobian(1, 2, G.base(), V.base(), one.base());
  EXPECT_EQ(Range(one, 1, 1), (std::vector<double>{16}));
  // A B' for A = [[1,2,3],[4,5,6]] and B = [[1,0,1]]: [[4],[10]] (A'B has another shape).
  auto row = Vec({1, 0, 1});
  auto ABt = DynamicTable<double>(2, 99.0);
  MultiplyByTransposedMatrix(A.base(), row.base(), ABt.base(), 2, 3, 1);
  EXPECT_EQ(Range(ABt, 1, 2), (std::vector<double>{4, 10}));
}

TEST(Packing, UnpackSmallOrdersAndRoundTrip) {
  auto two = Vec({1, 2, 3, -1});
  UnpackSymmetricMatrix(two.base(), 2);
  EXPECT_EQ(Range(two, 1, 4), (std::vector<double>{1, 2, 2, 3}));
  auto one = Vec({5});
  UnpackSymmetricMatrix(one.base(), 1);
  EXPECT_EQ(one[1], 5);
  // A 4 x 4 with a deliberately different upper triangle: only the lower one counts.
  DynamicTable<double> full(16);
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 4; ++j) full[(i - 1) * 4 + j] = j <= i ? 10 * i + j : -99;
  PackSymmetricMatrix(full.base(), 4);
  EXPECT_EQ(Range(full, 1, 10), (std::vector<double>{11, 21, 22, 31, 32, 33, 41, 42, 43, 44}));
  UnpackSymmetricMatrix(full.base(), 4);
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 4; ++j)
      EXPECT_EQ(full[(i - 1) * 4 + j], 10 * std::max(i, j) + std::min(i, j));
}

TEST(Packing, RemoveRowAndColumnKeepsTheSource) {
  auto A = Vec({11, 21, 22, 31, 32, 33, 0, 0, 0});
  auto B = DynamicTable<double>(3);
  RemovePackedRowColumn(A.base(), B.base(), 3, 2);
  EXPECT_EQ(Range(B, 1, 3), (std::vector<double>{11, 31, 33}));
  RemovePackedRowColumn(A.base(), B.base(), 3, 3);
  EXPECT_EQ(Range(B, 1, 3), (std::vector<double>{11, 21, 22}));
  EXPECT_EQ(Range(A, 1, 6), (std::vector<double>{11, 21, 22, 31, 32, 33}));
}

TEST(QuadraticForm, ModesZeroAddSubtractAndUnpack) {
  // D = [[1, 2], [0, 1]], V = I: D V D' = [[5, 2], [2, 1]].
  auto D = Vec({1, 2, 0, 1});
  auto V = Vec({1, 0, 1});
  auto S = Vec({7, 7, 7, 7});
  AccumulatePackedQuadraticForm(S.base(), D.base(), V.base(), 2, 2, 1, 1);
  EXPECT_EQ(Range(S, 1, 3), (std::vector<double>{5, 2, 1}));
  AccumulatePackedQuadraticForm(S.base(), D.base(), V.base(), 2, 2, 1, -2);
  EXPECT_EQ(Range(S, 1, 3), (std::vector<double>{10, 4, 2}));
  AccumulatePackedQuadraticForm(S.base(), D.base(), V.base(), 2, 2, 1, -1);
  EXPECT_EQ(Range(S, 1, 3), (std::vector<double>{5, 2, 1}));
  auto Vfull = Vec({1, 0, 0, 1});
  AccumulatePackedQuadraticForm(S.base(), D.base(), Vfull.base(), 2, 2, 0, 0);
  EXPECT_EQ(Range(S, 1, 4), (std::vector<double>{5, 2, 2, 1}));
}

TEST(QuadraticForm, EqualsTheDefiningSumForARectangularD) {
  const int m = 7, n = 5;
  DynamicTable<double> D(m * n), Vp(n * (n + 1) / 2), Vf(n * n);
  for (int k = 1; k <= m * n; ++k) D[k] = std::sin(1.3 * k);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= i; ++j) {
      const double v = i == j ? 3.0 + i : std::cos(0.7 * (i + 2 * j));
      Vp[PackedIndex(i, j)] = v;
      Vf[(i - 1) * n + j] = v;
      Vf[(j - 1) * n + i] = v;
    }
  DynamicTable<double> S(m * m), F(m * m);
  AccumulatePackedQuadraticForm(S.base(), D.base(), Vp.base(), m, n, 1, 1);
  AccumulatePackedQuadraticForm(F.base(), D.base(), Vf.base(), m, n, 0, 0);
  for (int i = 1; i <= m; ++i)
    for (int j = 1; j <= i; ++j) {
      double sum = 0;
      for (int k = 1; k <= n; ++k)
        for (int l = 1; l <= n; ++l)
          sum += D[(i - 1) * n + k] * D[(j - 1) * n + l] * Vf[(k - 1) * n + l];
      EXPECT_NEAR(S[PackedIndex(i, j)], sum, 1e-12) << i << " " << j;
      EXPECT_NEAR(F[(i - 1) * m + j], sum, 1e-12);
      EXPECT_EQ(F[(i - 1) * m + j], F[(j - 1) * m + i]);
    }
}

TEST(CrossProducts, WeightsAndIndexedGather) {
  auto x = Vec({2, 3, 5});
  DynamicTable<int> idx(2);
  idx[1] = 3;
  idx[2] = 1;
  auto S = Vec({1, 1, 1});
  AccumulateCrossProducts(S.base(), x.base(), idx.base(), 2, 0.5, 1);  // z = (5, 2)
  EXPECT_EQ(Range(S, 1, 3), (std::vector<double>{13.5, 6, 3}));
  auto S2 = Vec({0, 0, 0});
  AccumulateCrossProducts(S2.base(), x.base(), nullptr, 2, 1.0, 0);  // z = (2, 3)
  EXPECT_EQ(Range(S2, 1, 3), (std::vector<double>{4, 6, 9}));
}

// The block kernel adds every element's terms in the order of row-by-row accumulation, so
// its sums are those of AccumulateCrossProducts to the last bit: orders 1 to 13, rows
// stored with room to spare, no weights, unit weights and mixed weights (some of them 1).
TEST(CrossProducts, BlockKernelEqualsRowByRowToTheBit) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> u(-3.0, 3.0);
  for (int n = 1; n <= 13; ++n) {
    for (int weights = 0; weights < 3; ++weights) {
      const int rows = 1 + static_cast<int>(rng() % 300);
      const int stride = n + static_cast<int>(rng() % 3);
      std::vector<double> Z(static_cast<std::size_t>(rows * stride) + 1), w(rows + 1, 1.0);
      for (double& z : Z) z = u(rng) * std::exp(u(rng) * 4.0);
      if (weights == 2)
        for (int r = 1; r <= rows; ++r) w[r] = r % 4 == 0 ? 1.0 : std::fabs(u(rng));
      std::vector<double> expected(static_cast<std::size_t>(n * (n + 1) / 2) + 1);
      for (double& e : expected) e = u(rng);
      std::vector<double> got = expected;
      for (int r = 1; r <= rows; ++r)
        AccumulateCrossProducts(expected.data(), Z.data() + (r - 1) * stride, nullptr, n, w[r], 0);
      AccumulateCrossProductRows(got.data(), Z.data(), n, stride, rows,
                                 weights == 0 ? nullptr : w.data());
      EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(double)), 0)
          << "order " << n << ", weights " << weights;
    }
  }
}

// mtcars as R wrote it: the constant, wt and hp of every car, moments against crossprod.
TEST(CrossProducts, MtcarsEqualsRCrossprod) {
  const std::string dir = std::string(TBK_SOURCE_DIR) + "/tests/oracle/numerics/";
  std::ifstream csv(dir + "mtcars.csv");
  ASSERT_TRUE(csv) << dir;
  std::string line;
  std::getline(csv, line);  // names
  auto S = DynamicTable<double>(6, 0.0);
  auto obs = DynamicTable<double>(11);
  DynamicTable<int> idx(3);
  idx[1] = 1;  // ONE
  idx[2] = 7;  // wt
  idx[3] = 5;  // hp
  int rows = 0;
  while (std::getline(csv, line)) {
    std::stringstream fields(line);
    std::string cell;
    std::getline(fields, cell, ',');  // the car's name
    obs[1] = 1.0;
    for (int j = 2; j <= 11 && std::getline(fields, cell, ','); ++j) obs[j] = std::stod(cell);
    // obs: 1 ONE, 2 mpg, 3 cyl, 4 disp, 5 hp, 6 drat, 7 wt, ...
    AccumulateCrossProducts(S.base(), obs.base(), idx.base(), 3, 1.0, 1);
    ++rows;
  }
  EXPECT_EQ(rows, 32);
  std::istringstream ref(ReferenceText(dir + "mtcars_crossprod.txt"));
  for (int k = 1; k <= 6; ++k) {
    double r;
    ASSERT_TRUE(ref >> r);
    EXPECT_NEAR(S[k], r, 1e-12 * std::max(1.0, std::fabs(r))) << "packed element " << k;
  }
}

TEST(Parameters, ReorderVectorAndMatrix) {
  // Vector: source 1 is dropped, 2 and 3 move to the front (targets never beyond sources).
  auto v = Vec({10, 20, 30});
  DynamicTable<int> map(3);
  map[1] = 0;
  map[2] = 1;
  map[3] = 2;
  ReorderParameters(v.base(), 3, 2, 1, map.base());
  EXPECT_EQ(Range(v, 1, 2), (std::vector<double>{20, 30}));
  // Matrix: reverse a 2 x 2 full symmetric matrix.
  DynamicTable<int> swap(2);
  swap[1] = 2;
  swap[2] = 1;
  auto X = DynamicTable<double>(9, 0.0);
  X[1] = 1;
  X[2] = 2;
  X[3] = 2;
  X[4] = 5;
  ReorderParameters(X.base(), 2, 2, 2, swap.base());
  EXPECT_EQ(Range(X, 1, 4), (std::vector<double>{5, 2, 2, 1}));
}

TEST(Parameters, ExpandRestrictions) {
  double theta0[4] = {0, 7, 8, 9};
  ParameterRestrictionView none;
  auto out = Vec({-1, -1, -1});
  ExpandRestrictedParametersWith(none, theta0, out.base(), 3, 1);
  EXPECT_EQ(Range(out, 1, 3), (std::vector<double>{-1, -1, -1}));
  EXPECT_EQ(theta0[1], 7);

  // Fixed values: parameter 2 fixed at value 1 (= 0.5); 1 and 3 free as 1 and 2.
  DynamicTable<int> entries(3);
  entries[1] = 1;
  entries[2] = -1;
  entries[3] = 2;
  auto fixed = Vec({0.5});
  ParameterRestrictionView fv;
  fv.fixedInForce = 1;
  fv.entries = entries.base();
  fv.fixedValues = fixed.base();
  auto theta = Vec({3, 4, 0, 0, 0, 0});
  ExpandRestrictedParametersWith(fv, theta.base(), out.base(), 3, 1);
  EXPECT_EQ(Range(out, 1, 3), (std::vector<double>{3, 0.5, 4}));
  EXPECT_EQ(Range(theta, 1, 3), (std::vector<double>{3, 0.5, 4}));
  auto V = Vec({1, 2, 3, 0, 0, 0});  // packed 2 x 2 of the free parameters
  auto outV = DynamicTable<double>(6);
  ExpandRestrictedParametersWith(fv, V.base(), outV.base(), 3, 2);
  EXPECT_EQ(Range(outV, 1, 6), (std::vector<double>{1, 0, 0, 2, 0, 3}));

  // Linear: b = T' theta + q with T (1 x 2) = (1, 1), q = (0, 1): b1 = t, b2 = t + 1.
  auto T = Vec({1, 1});
  auto q = Vec({0, 1});
  ParameterRestrictionView lin;
  lin.linearCount = 1;
  lin.fullCount = 2;
  lin.freeCount = 1;
  lin.transform = T.base();
  lin.offset = q.base();
  auto th = Vec({2, 0, 0});
  auto ob = DynamicTable<double>(3);
  ExpandRestrictedParametersWith(lin, th.base(), ob.base(), 2, 1);
  EXPECT_EQ(Range(ob, 1, 2), (std::vector<double>{2, 3}));
  EXPECT_EQ(Range(th, 1, 2), (std::vector<double>{2, 3}));
  auto cov = Vec({4, 0, 0});  // var(t) = 4: every element of T'VT is 4
  ExpandRestrictedParametersWith(lin, cov.base(), ob.base(), 2, 2);
  EXPECT_EQ(Range(ob, 1, 3), (std::vector<double>{4, 4, 4}));
  EXPECT_EQ(Range(cov, 1, 3), (std::vector<double>{4, 4, 4}));
  EXPECT_EQ(Range(T, 1, 2), (std::vector<double>{1, 1}));
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

// The data passes that run on the worker pool in fixed blocks (REGRESS's moments and residual
// sums, the panel regression's group means and within moments, HISTOGRAM's counts) over
// 50,000 generated observations, several blocks of each pass: one, two and eight lanes give
// the same output, estimates, covariance and result scalars bit for bit, and the sums that
// cross the blocks' seams (the Durbin-Watson statistic's lagged products, the residual sum of
// squares) agree with the same sums formed here in one loop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/workspace.h"
#include "fsrc/datafiles/rows_cell.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "tests/engine/regress_harness.h"
#include "tests/linear/linear_fixture.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

constexpr int kRows = 50000;

struct Sample {
  std::vector<std::vector<double>> c;  // y, x1, x2, x3, w, id, v
};

// y = 1 + x1 - 0.5 x2 + 0.25 x3 + u with u autoregressive (0.6), so that the residuals of
// neighbouring rows are correlated across every seam; w a weight, id groups of 5 rows with a
// group effect in y, v a value to count.
const Sample& Generated() {
  static const Sample s = [] {
    Sample g;
    g.c.assign(7, std::vector<double>(kRows));
    std::mt19937_64 rng(175);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> uniform(0.5, 1.5);
    double u = 0.0, effect = 0.0;
    for (int i = 0; i < kRows; ++i) {
      const auto at = static_cast<std::size_t>(i);
      if (i % 5 == 0) effect = normal(rng);
      const double x1 = normal(rng), x2 = normal(rng), x3 = uniform(rng) * 4.0;
      u = 0.6 * u + normal(rng);
      g.c[1][at] = x1;
      g.c[2][at] = x2;
      g.c[3][at] = x3;
      g.c[0][at] = 1.0 + x1 - 0.5 * x2 + 0.25 * x3 + effect + u;
      g.c[4][at] = uniform(rng);
      g.c[5][at] = i / 5 + 1;
      g.c[6][at] = normal(rng) * 3.0 + 10.0;
    }
    return g;
  }();
  return s;
}

struct Outcome {
  std::vector<std::string> lines;
  std::vector<double> b, v, scalars;
};

Outcome RunWith(const std::string& command, int lanes) {
  const RestoreOnExit threads(CriterionBlockSettings.threads, lanes);
  RegressHarness h(std::int64_t{20} * kRows);
  ShapeEmptyDataArea(kRows);
  LoadColumns({"y", "x1", "x2", "x3", "w", "id", "v"}, Generated().c);
  h.Run(command);
  EXPECT_TRUE(h.Errors().empty()) << command << "\n" << h.Dump();
  Outcome r{h.Lines(), RegressHarness::Matrix("B"), RegressHarness::Matrix("VARB"), {}};
  for (int k = 1; k <= kResultScalarCount; ++k) r.scalars.push_back(ScalarTable.value[k]);
  return r;
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

TEST(MomentPassLanes, OneTwoAndEightLanesGiveTheSameBits) {
  const char* const commands[] = {
      "REGRESS;Lhs=y;Rhs=one,x1,x2,x3$",
      "REGRESS;Lhs=y;Rhs=x1,one,x2,x3;Wts=w$",
      "REGRESS;Lhs=y;Rhs=x1,x2,x3$",  // no constant: the raw moments of the first pass
      "REGRESS;Lhs=y;Rhs=one,x1,x2,x3;Panel;Str=id$",
      "REGRESS;Lhs=y;Rhs=one,x1,x2,x3;Panel;Pds=5;Wts=w$",
      "HISTOGRAM;Rhs=v;List$",
      "HISTOGRAM;Rhs=v;Int=40;List$",
  };
  for (const char* command : commands) {
    SCOPED_TRACE(command);
    const Outcome one = RunWith(command, 1);
    ASSERT_FALSE(one.lines.empty());
    for (int lanes : {2, 8}) {
      const Outcome other = RunWith(command, lanes);
      EXPECT_EQ(one.lines, other.lines) << lanes << " lanes";
      EXPECT_TRUE(SameBits(one.b, other.b)) << "B, " << lanes << " lanes";
      EXPECT_TRUE(SameBits(one.v, other.v)) << "VARB, " << lanes << " lanes";
      EXPECT_TRUE(SameBits(one.scalars, other.scalars)) << "scalars, " << lanes << " lanes";
    }
  }
}

// The residual sums of a fit whose passes run in blocks, against one loop over the rows here.
TEST(MomentPassLanes, SumsAcrossBlockSeamsMatchOneLoop) {
  const Outcome r = RunWith("REGRESS;Lhs=y;Rhs=one,x1,x2,x3$", 8);
  ASSERT_EQ(r.b.size(), 4U);
  const Sample& s = Generated();
  long double ss = 0.0L, dd = 0.0L, previous = 0.0L;
  for (int i = 0; i < kRows; ++i) {
    const auto at = static_cast<std::size_t>(i);
    const long double e =
        s.c[0][at] - r.b[0] - r.b[1] * s.c[1][at] - r.b[2] * s.c[2][at] - r.b[3] * s.c[3][at];
    ss += e * e;
    if (i > 0) dd += (e - previous) * (e - previous);
    previous = e;
  }
  const double ssqrd = static_cast<double>(ss / (kRows - 4));
  EXPECT_NEAR(r.scalars[0], ssqrd, 1e-10 * ssqrd) << "SSQRD";
  EXPECT_NEAR(r.scalars[3], static_cast<double>(ss), 1e-10 * static_cast<double>(ss)) << "SUMSQDEV";
  // RHO is 1 - DW / 2: it holds the lagged products summed across every seam.
  const double rho = 1.0 - static_cast<double>(dd / ss) / 2.0;
  EXPECT_NEAR(r.scalars[4], rho, 1e-10) << "RHO";
  EXPECT_GT(rho, 0.4);  // the seams carry real correlation
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing

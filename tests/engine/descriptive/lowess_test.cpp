// LOWESS and the LOWESS frontier end to end against an R implementation of the three robust
// fits (weighted lm of the local cubic or line), loess(degree = 1, surface = "direct") and
// an R optimum of the skew normal criterion with the efficiency formulas
// (tests/oracle/descriptive/make_kernel_oracle.R, make_lowess_frontier_oracle.R).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/descriptive/lowess_frontier.h"
#include "fsrc/descriptive/lowess_regression.h"
#include "platform/recio/format.h"
#include "tests/engine/regress_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ReadReference;
using testing::RegressHarness;

// Feeds command text through a RegressHarness and compares what the engine leaves behind (data
// columns, named matrices and scalars, printed lines, the exit code) with stored reference values.
// Each reference table is read once, on first use, and looked up by key afterwards. Commands
// usually start with a READ of a fixture, and kept results are fetched back from the workspace by
// column name. Some tests also call the fitting routine or the criterion directly, to reach
// intermediate values such as the first fit before robustness weighting.
const auto& Ref() {
  static const auto ref = ReadReference("tests/oracle/descriptive/kernel_reference.txt");
  return ref;
}
const auto& FrontierRef() {
  static const auto ref = ReadReference("tests/oracle/descriptive/lowess_frontier_reference.txt");
  return ref;
}

// The closing "$\r\n" ends the READ command, so a test can append its next command directly to the
// returned string.
std::string Read(const std::string& file) {
  return "READ;FILE=" + RegressHarness::Fixture(file) + "$\r\n";
}

// Rows count from 1, but the column passed to FetchDataCell counts from 0, hence v - 1. The name
// must be that of an existing variable, since the lookup is not checked here.
std::vector<double> Column(const char* name, int rows) {
  const int v = FindVariable(EngineName(name));
  std::vector<double> out;
  for (int r = 1; r <= rows; ++r) out.push_back(FetchDataCell(r, v - 1));
  return out;
}

// The tolerance is absolute near zero and relative for large values: with tol = 1e-10 and an
// expected value of 99 the margin is 1e-8. The size assertion leaves only this helper, before the
// loop could index past the shorter vector; the calling test carries on.
void ExpectNear(const std::vector<double>& a, const std::vector<double>& b, double tol,
                const std::string& what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (std::size_t i = 0; i < a.size(); ++i)
    EXPECT_NEAR(a[i], b[i], tol * (1.0 + std::abs(b[i]))) << what << " " << i;
}

TEST(Lowess, LocalCubicEqualsThreeRobustFitsInR) {
  // cars is sorted by speed already: the kept fits stand in R's order.
  RegressHarness h;
  h.Run(Read("descriptive/kernel_cars.csv") + "LOWESS;Lhs=dist;Rhs=speed;Smooth=0.5;Keep=f;Res=e$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectNear(Column("F", 50), Ref().at("lowess.cars.fit3"), 1e-10, "fit");
  const std::vector<double> y = Column("DIST", 50), f = Column("F", 50), e = Column("E", 50);
  // Res= keeps actual minus fitted, checked against the columns the engine itself stored rather
  // than against R.
  for (std::size_t i = 0; i < 50; ++i) EXPECT_NEAR(e[i], y[i] - f[i], 1e-12);
  EXPECT_EQ(ResultScalar(kScalarExitcode), 0.0);
  // The first fit, without robustness weights, is the weighted lm of poly(x, 3, raw = TRUE).
  const std::vector<double> x = Column("SPEED", 50);
  LowessFit fit;
  int at = 0;
  // The direct call exposes the first-pass fit and its sum of squares, which the command does not
  // keep as a column. The flag is false for the local cubic and true for the local line; a return
  // of 0 means the fit succeeded.
  ASSERT_EQ(FitLowess(x, 1, y, 0.5, false, fit, at), 0);
  ExpectNear(fit.first, Ref().at("lowess.cars.raw1"), 1e-10, "first");
  ExpectNear(fit.first, Ref().at("lowess.cars.fit1"), 1e-10, "first");
  // Scaling the tolerance by the reference makes this a purely relative comparison.
  EXPECT_NEAR(fit.ssr, Ref().at("lowess.cars.ssr")[0], 1e-10 * Ref().at("lowess.cars.ssr")[0]);
}

TEST(Lowess, LocalLinearEqualsRAndLoess) {
  RegressHarness h;
  h.Run(Read("descriptive/kernel_mtcars.csv") + "LOWESS;Lhs=mpg;Rhs=wt,hp;Smooth=0.7;Keep=f$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectNear(Column("F", 32), Ref().at("lowess.mtcars.fit3"), 1e-10, "fit");
  ExpectNear(RegressHarness::Matrix("LOCLBETA"), Ref().at("lowess.mtcars.beta"), 1e-10, "beta");
  // Whole lines are matched, so a change in column widths or decimals fails here too. The model
  // size of 3 is the constant plus wt and hp.
  const std::vector<std::string> box = {"+-----------------------------------------------+",
                                        "| Locally linear weighted regression estimation |",
                                        "| Sample size                32                 |",
                                        "| Model size                  3                 |",
                                        "| Band width           0.700000                 |",
                                        "| Derivatives Matrix   LOCLBETA                 |",
                                        "| Predictions kept as         F                 |"};
  for (const std::string& line : box) EXPECT_TRUE(h.Has(line)) << line << "\n" << h.Dump();
  const double ols = Ref().at("lowess.mtcars.ols_ssr")[0];
  // The searched prefix is 33 characters long, so substr(33, 14) starts at the number printed
  // right after it. The margin of 5e-6 allows for the printed rounding.
  EXPECT_NEAR(std::stod(h.LinesStarting("| OLS   Sum of Squared Residuals ").at(0).substr(33, 14)),
              ols, 5e-6);
  // The first of the three fits is loess's local linear fit.
  const std::vector<double> mpg = Column("MPG", 32), wt = Column("WT", 32), hp = Column("HP", 32);
  std::vector<double> X;
  // The regressors are stored observation by observation (wt, hp, wt, hp, ...), in step with the
  // column count of 2 passed to FitLowess.
  for (std::size_t i = 0; i < 32; ++i) {
    X.push_back(wt[i]);
    X.push_back(hp[i]);
  }
  LowessFit fit;
  int at = 0;
  ASSERT_EQ(FitLowess(X, 2, mpg, 0.7, true, fit, at, 3), 0);
  ExpectNear(fit.first, Ref().at("lowess.mtcars.loess"), 1e-10, "loess");
  ExpectNear(fit.first, Ref().at("lowess.mtcars.fit1"), 1e-10, "first");
  // On three lanes the fits are those of the command's run.
  ExpectNear(fit.fitted, Ref().at("lowess.mtcars.fit3"), 1e-10, "threads");
}

TEST(Lowess, GridWritesOneLinePerSpanAndRefitsWithTheBest) {
  RegressHarness h;
  // Smooth= with three values is start, step and end: 0.2, 0.1, 0.5 gives the four spans 0.2, 0.3,
  // 0.4 and 0.5, and so four output lines.
  h.Run(Read("descriptive/kernel_faithful.csv") +
        "LOWESS;Lhs=waiting;Rhs=erupt;Smooth=0.2,0.1,0.5;Keep=f$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<std::string> lines = h.LinesStarting("Bandwidth =");
  ASSERT_EQ(lines.size(), 4u) << h.Dump();
  const char* spans[] = {"0.2", "0.3", "0.4", "0.5"};
  for (std::size_t k = 0; k < 4; ++k) {
    const double ssr = Ref().at(std::string("lowess.faithful.grid.") + spans[k])[0];
    std::string expected = recio::FormatLine(
        "('Bandwidth =',F8.5,', LOWESS sum of squares =',G14.6)", {std::stod(spans[k]), ssr});
    // Trailing blanks from the format are cut because the next check compares the complete line,
    // not a part of it.
    expected.erase(expected.find_last_not_of(' ') + 1);
    EXPECT_EQ(lines[k], expected);
  }
  EXPECT_TRUE(h.Has("Grid search over bandwidth for lowest sum of squares"));
  // The best span (0.2) is kept, each fit at its own row of the unsorted data.
  ExpectNear(Column("F", 272), Ref().at("lowess.faithful.keep"), 1e-10, "kept");
}

TEST(Lowess, RefusalsAnswer778) {
  struct Case {
    std::string command, text;
  };
  // Each case pairs a command with the exact text reported under error 778. In the grid cases 3e9
  // breaks the upper bound, 0.01 the lower one, and a step of 1e-9 from 0.1 to 0.9 would mean
  // about 8e8 spans.
  const std::vector<Case> cases = {
      {"LOWESS;Lhs=mpg;Rhs=one$", "LOWESS must be based on a nonconstant x, not ONE."},
      {"LOWESS;Lhs=mpg,hp;Rhs=wt;Keep=f$", "LOWESS can only save predictions for one LHS"},
      {"LOWESS;Lhs=mpg;Rhs=wt;Smooth=0.05$", "LOWESS span  0.0500 leaves too few neighbours."},
      // A span grid is checked before any work: its range, then its number of points.
      {"LOWESS;Lhs=mpg;Rhs=wt;Smooth=0.1,1,3e9$",
       "LOWESS grid h0,step,hmax must lie within .05 to .95."},
      {"LOWESS;Lhs=mpg;Rhs=wt;Smooth=0.01,0.1,0.5$",
       "LOWESS grid h0,step,hmax must lie within .05 to .95."},
      {"LOWESS;Lhs=mpg;Rhs=wt;Smooth=0.1,1e-9,0.9$",
       "LOWESS grid has over 100 spans. Use a larger step."},
  };
  for (const Case& c : cases) {
    RegressHarness h;
    h.Run(Read("descriptive/kernel_mtcars.csv") + c.command);
    EXPECT_TRUE(h.HasError(778, c.text)) << c.command << "\n" << h.Dump();
    // A refusal must also set the exit code to 1, where a completed fit leaves 0.
    EXPECT_EQ(ResultScalar(kScalarExitcode), 1.0) << c.command;
  }
  RegressHarness big(static_cast<std::int64_t>(4) * 6000);
  std::vector<double> x, y;
  // With 5001 rows the sample is one over the limit. Both columns vary (x runs through 0 to 100, y
  // through 0 to 6), so the refusal cannot come from the check for a constant x.
  for (int i = 0; i < 5001; ++i) {
    x.push_back(i % 101);
    y.push_back(i % 7);
  }
  DataAreaShape.ColumnsPerRow = 4;
  testing::LoadColumns({"x", "y"}, {x, y});
  big.Run("LOWESS;Lhs=y;Rhs=x$");
  EXPECT_TRUE(big.HasError(778, "LOWESS regression is limited to 5,000 observations."))
      << big.Dump();
  // Rhs=ONE,x fits on x alone.
  RegressHarness h;
  h.Run(Read("descriptive/kernel_cars.csv") + "LOWESS;Lhs=dist;Rhs=one,speed;Keep=f$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectNear(Column("F", 50), Ref().at("lowess.cars.fit3"), 1e-10, "fit");
}

TEST(LowessFrontier, LambdaVariancesAndEfficienciesEqualR) {
  struct Case {
    std::string tag, rhs, options;
  };
  const std::vector<Case> cases = {{"production", "one,lsize,llabor,lseed", ""},
                                   {"cost", "one,lsize,llabor", ";Cost"}};
  for (const Case& c : cases) {
    RegressHarness h;
    h.Run(Read("limited/ricefarms.csv") + "FRONTIER;Lhs=lq;Rhs=" + c.rhs + c.options +
          ";LOWESS;Eff=u;Techeff=te;List$");
    ASSERT_TRUE(h.Errors().empty()) << c.tag << "\n" << h.Dump();
    const auto& r = FrontierRef();
    const std::vector<double>& v = r.at(c.tag + ".lambda");  // lambda, su2, su, sv2, sv, sigma
    EXPECT_NEAR(RegressHarness::Scalar("LMDA"), v[0], 1e-5) << c.tag;
    // The expected line is built with the same format from R's numbers, so the printed digits must
    // agree after rounding to five decimals.
    EXPECT_TRUE(h.Has(recio::FormatLine(
        "('Sigma = Sqr[(s^2(u)+s^2(v)]=',F11.5,2X,'Lambda   =',F9.5)", {v[5], v[0]})))
        << h.Dump();
    EXPECT_TRUE(h.Has(recio::FormatLine("(A10,1X,A16,'=',F11.5,2X,A10,F9.5)",
                                        {std::string("Variances:"), std::string("Sigma-squared(u)"),
                                         v[1], std::string("Sigma(u) ="), v[2]})))
        << h.Dump();
    // Comparing two booleans checks both directions: the cost heading must appear with ;Cost and
    // must be absent without it.
    EXPECT_EQ(h.Has("Stochastic Cost Frontier Model, e = v+u"), c.tag == "cost");
    // The means of the local coefficients and their covariance are B and VARB.
    ExpectNear(RegressHarness::Matrix("B"), r.at(c.tag + ".beta.mean"), 1e-10, "B");
    ExpectNear(RegressHarness::Matrix("VARB"), r.at(c.tag + ".beta.cov"), 1e-9, "VARB");
    // Efficiencies at lambda's precision.
    ExpectNear(Column("U", 1026), r.at(c.tag + ".eu"), 1e-4, "E[u|e]");
    ExpectNear(Column("TE", 1026), r.at(c.tag + ".te"), 1e-4, "TE");
    // The prefix picks the listing row of observation 1. It is 17 characters long, so substr(17)
    // below leaves just the figures after the bar.
    const std::vector<std::string> rows = h.LinesStarting("               1|");
    ASSERT_EQ(rows.size(), 1u) << h.Dump();
    // The order must follow the listing's columns, because the values are read from the row one
    // after another: E[u|e], technical efficiency, then the lower, middle and upper figures.
    const std::vector<double> expected = {r.at(c.tag + ".eu")[0], r.at(c.tag + ".te")[0],
                                          r.at(c.tag + ".lower")[0], r.at(c.tag + ".middle")[0],
                                          r.at(c.tag + ".upper")[0]};
    std::istringstream in(rows[0].substr(17));
    for (const double e : expected) {
      double got = 0.0;
      in >> got;
      EXPECT_NEAR(got, e, 2e-5) << rows[0];
    }
  }
}

TEST(LowessFrontier, Criterion48AtZeroIsTheHalfNormalFreeLikelihood) {
  // lambda = 0: step 1e-6, delta = 0, mu = 0, omega^2 = s^2: F = sum(z^2/2 + ln omega + ln 2).
  ResidualSkewSample s;
  s.residuals = {-1.0, 0.5, 2.0, -0.25};
  s.s2 = 1.5;
  // There is one parameter, held at index 1; element 0 only pads the arrays, which is why they
  // have two entries and the checks read g[1] and H[1].
  std::vector<double> b = {0.0, 0.0}, g(2, 0.0), H(2, 0.0);
  CriterionOutput out{.g = Vec1<double>(g.data(), 1), .H = Vec1<double>(H.data(), 1)};
  EvaluateResidualSkewCriterion48({}, Vec1<const double>(b.data(), 1), out, s);
  double F = 0.0;
  // For r = -1 the term is 1/3 + 0.2027 + 0.6931 = 1.2292; the four residuals together give about
  // 5.3544.
  for (const double r : s.residuals) F += 0.5 * r * r / 1.5 + 0.5 * std::log(1.5) + std::log(2.0);
  EXPECT_NEAR(out.F, F, 1e-12);
  EXPECT_EQ(out.err, 0);
  // The second-derivative slot holds the square of the summed gradient, so exact equality is
  // expected rather than a tolerance.
  EXPECT_EQ(H[1], g[1] * g[1]);
  // No positive scale: 141.
  s.s2 = 0.0;
  // The same output object is used again, so this call has to replace the err of 0 left by the
  // first one.
  EvaluateResidualSkewCriterion48({}, Vec1<const double>(b.data(), 1), out, s);
  EXPECT_EQ(out.err, 141);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

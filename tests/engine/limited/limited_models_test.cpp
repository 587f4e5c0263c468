// GROUPED, and what TOBIT and TRUNCATION report beside their coefficients, on AER's Affairs
// against R (tests/oracle/limited/make_limited_oracle.R): the interval regression against
// survival::survreg on the cells of affairs; the tobit's fit measures from the censored
// normal mean, its normality test and its marginal effects (and the truncated regression's)
// recomputed in R; the weighted and the cluster-robust tobit; LOGL_OBS, the partial-effects
// set-up and the failures of the set-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "fsrc/limited/limited_reports.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "tests/engine/limited/limited_test_support.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/central_difference_checks.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

std::map<std::string, std::vector<double>> Reference() {
  return ReadReference("tests/oracle/limited/limited_reference.txt");
}

std::string Fixed(const char* format, double v) {
  char line[96];
  std::snprintf(line, sizeof line, format, v);
  return line;
}

constexpr const char* kRhs = ";Rhs=one,age,yrsmarr,religion,occup,rating";

TEST(GroupedRegression, CellsOfAffairsMatchSurvregOnIntervals) {
  const auto ref = Reference();
  RegressHarness h;
  RegressHarness::LoadCsv("limited/affairs_cells.csv");
  h.Run(std::string("GROUPED;Lhs=cell") + kRhs + ";Limits=.5,2,5$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ASSERT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("grouped.b"), RelativeOrAbsolute(1e-6), "B");
  ExpectClose(RegressHarness::StandardErrors(), ref.at("grouped.se"), RelativeOrAbsolute(1e-6),
              "se");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("grouped.logl")[0], 1e-6);
  EXPECT_NEAR(RegressHarness::Scalar("S"), ref.at("grouped.b")[6], 1e-6);
  ExpectClose(RegressHarness::Matrix("LIMITS"), {-1e20, 0.5, 2.0, 5.0, 1e20},
              RelativeOrAbsolute(1e-12), "LIMITS");
  EXPECT_TRUE(h.Has("Limited Dependent Variable Model - CENSORED")) << h.Dump();
  EXPECT_TRUE(h.Has("Censoring Thresholds for the  4 cells:")) << h.Dump();
  EXPECT_TRUE(h.Has(" 3    2.00    5.00  4    5.00")) << h.Dump();
  EXPECT_FALSE(h.Has("Threshold values for the model:")) << h.Dump();
  // The same limits given as variables give the same fit.
  RegressHarness v;
  RegressHarness::LoadCsv("limited/affairs_cells.csv");
  v.Run(std::string("CREATE;c1=.5;c3=5$\nGROUPED;Lhs=cell") + kRhs + ";Limits=c1,2,c3$");
  ASSERT_TRUE(v.Errors().empty()) << v.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("grouped.b"), RelativeOrAbsolute(1e-6),
              "B with variables");
  // Kept values with a limit that varies by observation: E[y*|cell] with each row's own limits,
  // xb + s (phi(l) - phi(u)) / (Phi(u) - Phi(l)).
  v.Run(std::string("CREATE;c3=4+rating/5$\nGROUPED;Lhs=cell") + kRhs + ";Limits=c1,2,c3;Keep=yf$");
  ASSERT_TRUE(v.Errors().empty()) << v.Dump();
  const std::vector<double> b = RegressHarness::Matrix("B");
  const double s = RegressHarness::Scalar("S");
  auto cell = [](const char* name, int row) {
    return FetchDataCell(row, FindVariable(EngineName(name)) - 1);
  };
  const char* x[] = {"AGE", "YRSMARR", "RELIGION", "OCCUP", "RATING"};
  for (int row = 1; row <= 40; ++row) {
    double xb = b[0];
    for (int k = 0; k < 5; ++k) xb += b[static_cast<std::size_t>(k) + 1] * cell(x[k], row);
    const double limits[] = {-1e300, 0.5, 2.0, cell("C3", row), 1e300};
    const int j = static_cast<int>(cell("CELL", row));
    const double u = (limits[j] - xb) / s, l = (limits[j - 1] - xb) / s;
    auto pdf = [](double z) { return 0.3989422804014327 * std::exp(-0.5 * z * z); };
    auto cdf = [](double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); };
    const double want = xb + s * (pdf(l) - pdf(u)) / std::max(cdf(u) - cdf(l), 1e-5);
    EXPECT_NEAR(cell("YF", row), want, 1e-7 * std::max(1.0, std::fabs(want))) << row;
  }
}

// The grouped criterion's gradient and exact Hessian against central differences, on a small
// sample with every cell (the outer ones open) and a limit that varies by observation.
TEST(GroupedRegression, CriterionDerivativesMatchDifferences) {
  CensoredRegressionSample d;
  d.K = 2;
  d.cells = 3;
  const double xs[] = {-1.2, -0.4, 0.1, 0.5, 0.9, 1.4, 2.0, -2.1};
  const double cells[] = {1, 1, 2, 2, 3, 3, 2, 1};
  for (int i = 0; i < 8; ++i) {
    d.y.push_back(cells[i]);
    d.w.push_back(1.0 + 0.1 * i);
    d.lower.push_back(0.0);
    d.upper.push_back(0.0);
    d.x.push_back(1.0);
    d.x.push_back(xs[i]);
    for (double a : {-kFramedLimit, -0.2 + 0.05 * i, 1.0, kFramedLimit}) d.cell_limits.push_back(a);
  }
  d.N = 8;
  d.model_type = kGroupedModelType;
  ExpectCensoredDerivativesMatchDifferences(d);
}

// The largest table of limits: 98 values, 99 cells (the cell of age among limits 0.45 apart).
TEST(GroupedRegression, NinetyEightLimitsRun) {
  std::string limits;
  for (int i = 1; i <= 98; ++i)
    limits += (i > 1 ? "," : "") + std::to_string(15.0 + 0.45 * i - 0.001).substr(0, 7);
  RegressHarness h;
  RegressHarness::LoadCsv("limited/affairs_cells.csv");
  h.Run("CREATE;c=int((age-15)/.45)+1$\nGROUPED;Lhs=c;Rhs=one,yrsmarr;Limits=" + limits + "$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
  EXPECT_EQ(RegressHarness::Matrix("LIMITS").size(), 100u);
  EXPECT_TRUE(h.Has("Censoring Thresholds for the 99 cells:")) << h.Dump();
}

TEST(GroupedRegression, BadCellsAndLimitsAreRefused) {
  struct Case {
    const char* commands;
    const char* expected;
  };
  const Case cases[] = {
      {"GROUPED;Lhs=cell;Rhs=one,age;Limits=2$", "47"},
      {"CREATE;c0=cell-1$\nGROUPED;Lhs=c0;Rhs=one,age;Limits=.5,2,5$", "49"},
      {"CREATE;c5=cell$\nCREATE;if(cell=4)c5=5$\nGROUPED;Lhs=c5;Rhs=one,age;Limits=.5,2,5$", "49"},
      // Two equal limits leave an empty cell: the first observation already fails.
      {"GROUPED;Lhs=cell;Rhs=one,age;Limits=.5,2,2$",
       "Error    652: GROUPED: Obs=     1 Limit values are not ordered."},
      // The third observation's limits cross: 652 names its ordinal.
      {"CREATE;lo=.5$\nCREATE;if(_OBSNO=3)lo=10.5$\nGROUPED;Lhs=cell;Rhs=one,age;Limits=lo,2,5$",
       "GROUPED: Obs=     3 Limit values are not ordered."},
  };
  for (const Case& c : cases) {
    RegressHarness h;
    RegressHarness::LoadCsv("limited/affairs_cells.csv");
    h.Run(c.commands);
    ASSERT_FALSE(h.Errors().empty()) << c.commands << "\n" << h.Dump();
    EXPECT_NE(h.Dump().find(c.expected), std::string::npos) << c.commands << "\n" << h.Dump();
    EXPECT_EQ(RegressHarness::Matrix("LIMITS").size(), 0u) << c.commands;
  }
}

// The fit measures of the three censoring forms, and the normality test of the tobit
// censored from below.
TEST(Tobit, FitMeasuresAndNormalityTestMatchR) {
  const auto ref = Reference();
  struct Case {
    const char* key;
    const char* options;
  };
  const Case cases[] = {{"base", "$"}, {"both", ";Limits=0,4$"}, {"upper", ";Upper;Limits=5$"}};
  for (const Case& c : cases) {
    const std::string key = c.key;
    RegressHarness h;
    RegressHarness::LoadCsv("limited/affairs.csv");
    h.Run(std::string("TOBIT;Lhs=affairs") + kRhs + c.options);
    ASSERT_TRUE(h.Errors().empty()) << key << "\n" << h.Dump();
    const auto& fit = ref.at(key + ".fit");
    EXPECT_TRUE(h.Has(Fixed("ANOVA  based fit measure = %12.6f", fit[0]))) << key << h.Dump();
    EXPECT_TRUE(h.Has(Fixed("DECOMP based fit measure = %12.6f", fit[1]))) << key << h.Dump();
    if (key != "both") {
      EXPECT_TRUE(h.Has(Fixed("Normality Test, LM    =%11.3f[  2]", ref.at(key + ".normality")[0])))
          << key << h.Dump();
    }
    if (key == "both") {
      EXPECT_FALSE(h.Has("Normality Test")) << h.Dump();
    }
  }
  // The censored normal mean: no limits leave the mean; mirrored limits mirror it.
  EXPECT_NEAR(CensoredNormalMean(0.3, 1.7, -1e10, 1e10), 0.3, 1e-12);
  EXPECT_NEAR(CensoredNormalMean(0.3, 1.7, 0.0, 4.0) + CensoredNormalMean(-0.3, 1.7, -4.0, 0.0),
              0.0, 1e-12);
}

// Marginal effects at the means: the conditional mean and scale factor lines, the effects
// and their delta-method standard errors at the estimates.
TEST(Tobit, MarginalEffectsMatchR) {
  const auto ref = Reference();
  struct Case {
    const char* key;
    const char* verb;
    bool truncated;
  };
  const Case cases[] = {{"base", "TOBIT", false}, {"trunc", "TRUNCATION", true}};
  for (const Case& c : cases) {
    const std::string key = c.key;
    RegressHarness h;
    RegressHarness::LoadCsv("limited/affairs.csv");
    h.Run(std::string(c.verb) + ";Lhs=affairs" + kRhs + ";Marginal effects$");
    // The truncated regression's Newton start hands over to BFGS with a note (803).
    ASSERT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << key << "\n" << h.Dump();
    const auto& me = ref.at(key + ".me");
    EXPECT_TRUE(h.Has("| Partial derivatives of expected val. with |")) << h.Dump();
    EXPECT_TRUE(h.Has("| Observations used for means are All Obs.  |")) << h.Dump();
    EXPECT_TRUE(h.Has(Fixed("| Conditional Mean at Sample Point %8.4f |", me[0]))) << h.Dump();
    EXPECT_TRUE(h.Has(Fixed("| Scale Factor for Marginal Effects%8.4f |", me[1]))) << h.Dump();
    if (key == "base")
      for (double e : ref.at("base.elast")) EXPECT_TRUE(h.Has(Fixed("%.5f ", e))) << e;
    // The effects from the stored estimates, at the sample means.
    const std::vector<double> B = RegressHarness::Matrix("B"), V = RegressHarness::Matrix("VARB");
    std::vector<double> p(1, 0.0), Vb(1, 0.0), xbar(1, 0.0);
    p.insert(p.end(), B.begin(), B.end());
    Vb.insert(Vb.end(), V.begin(), V.end());
    const char* names[] = {"AGE", "YRSMARR", "RELIGION", "OCCUP", "RATING"};
    xbar.push_back(1.0);
    for (const char* name : names) {
      const int v = FindVariable(EngineName(name));
      ASSERT_GT(v, 1) << name;
      double sum = 0.0;
      for (int r = 1; r <= 601; ++r) sum += FetchDataCell(r, v - 1);
      xbar.push_back(sum / 601);
    }
    const LimitedPartialEffects pe =
        ComputeLimitedPartialEffects(p, 6, xbar, 0.0, 1e10, c.truncated);
    EXPECT_NEAR(pe.conditional_mean, me[0], 1e-6) << key;
    EXPECT_NEAR(pe.scale, me[1], 1e-6) << key;
    const std::vector<double> C = PartialEffectsCovariance(p, 6, xbar, 0.0, 1e10, c.truncated, Vb);
    const auto& se = ref.at(key + ".mese");
    for (int k = 1; k <= 6; ++k) {
      EXPECT_NEAR(pe.effects[static_cast<std::size_t>(k)], me[static_cast<std::size_t>(k + 1)],
                  1e-6 * std::max(1.0, std::fabs(me[static_cast<std::size_t>(k + 1)])))
          << key << " " << k;
      EXPECT_NEAR(std::sqrt(C[static_cast<std::size_t>((k - 1) * 6 + k)]),
                  se[static_cast<std::size_t>(k - 1)], 1e-5)
          << key << " " << k;
    }
    // The partial-effects set-up: (b, sigma) with the limits after them.
    EXPECT_EQ(PartialsModelSetup.type, c.truncated ? 16 : 15);
    EXPECT_EQ(PartialsModelSetup.K, 7);
    EXPECT_EQ(PartialsModelSetup.theta1, 0.0);
    EXPECT_EQ(PartialsModelSetup.theta2, 1e10);
  }
}

// Weights, cluster-robust standard errors and each observation's log-likelihood.
TEST(Tobit, WeightsClustersAndObservationTermsMatchR) {
  const auto ref = Reference();
  {
    RegressHarness h;
    RegressHarness::LoadCsv("limited/affairs.csv");
    h.Run(std::string("TOBIT;Lhs=affairs") + kRhs + ";Wts=religion$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    ExpectClose(RegressHarness::Matrix("B"), ref.at("wts.b"), RelativeOrAbsolute(1e-6),
                "weighted B");
    ExpectClose(RegressHarness::StandardErrors(), ref.at("wts.se"), RelativeOrAbsolute(1e-6),
                "weighted se");
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("wts.logl")[0], 1e-6);
  }
  {
    RegressHarness h;
    RegressHarness::LoadCsv("limited/affairs.csv");
    h.Run(std::string("CREATE;cl=int((_obsno-1)/5)$\nTOBIT;Lhs=affairs") + kRhs + ";Cluster=cl$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    ExpectClose(RegressHarness::StandardErrors(), ref.at("cluster.se"), RelativeOrAbsolute(1e-5),
                "cluster se");
  }
  {
    RegressHarness h;
    RegressHarness::LoadCsv("limited/affairs.csv");
    h.Run(std::string("TRUNCATION;Lhs=affairs") + kRhs + "$");
    ASSERT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << h.Dump();
    const int v = FindVariable(EngineName("LOGL_OBS"));
    ASSERT_GT(v, 1);
    double sum = 0.0;
    int kept = 0;
    for (int r = 1; r <= 601; ++r) {
      const double t = FetchDataCell(r, v - 1);
      if (IsMissingValue(t)) continue;
      sum += t;
      ++kept;
    }
    // The truncated observations do not enter: their cells stay missing.
    EXPECT_EQ(kept, 150);
    EXPECT_NEAR(sum, RegressHarness::Scalar("LOGL"), 1e-8);
  }
}

TEST(Tobit, SetUpFailuresAndUnbuiltForms) {
  struct Case {
    const char* commands;
    const char* expected;
  };
  const Case cases[] = {
      {"TOBIT;Lhs=affairs;Rhs=one,age;Model=XYZ$", "890"},
      // ;2Step= with no first step held.
      {"TOBIT;Lhs=affairs;Rhs=one,age;2Step=age$", "320"},
      // A second list asks for the selection form, which needs two dependent variables.
      {"GROUPED;Lhs=affairs;Rhs=one,age;Limits=.5,2;Rh2=age$", "Error     54"},
  };
  for (const Case& c : cases) {
    RegressHarness h;
    RegressHarness::LoadCsv("limited/affairs.csv");
    HeldSelectionEquation = HeldSelectionEquationRecord{};
    h.Run(c.commands);
    ASSERT_FALSE(h.Errors().empty()) << c.commands << "\n" << h.Dump();
    EXPECT_NE(h.Dump().find(c.expected), std::string::npos) << c.commands << "\n" << h.Dump();
  }
  {
    // 150 regressors (151 parameters) exceed the workspace of the estimator.
    RegressHarness h;
    RegressHarness::LoadCsv("limited/affairs.csv");
    std::string rhs = "one";
    for (int i = 1; i < 150; ++i) rhs += ",age";
    h.Run("TOBIT;Lhs=affairs;Rhs=" + rhs + "$");
    EXPECT_TRUE(h.Has("215")) << h.Dump();
  }
  {
    // With more than 13 regressors the normality test still has room.
    RegressHarness h;
    RegressHarness::LoadCsv("limited/affairs.csv");
    h.Run(
        "CREATE;a2=age^2/100;y2=yrsmarr^2;r2=religion^2;o2=occup^2;t2=rating^2;ay=age*yrsmarr/10;"
        "ar=age*rating/10;yr=yrsmarr*rating;ro=religion*occup;rr=religion*rating$\n"
        "TOBIT;Lhs=affairs;Rhs=one,age,yrsmarr,religion,occup,rating,a2,y2,r2,o2,t2,ay,ar,yr,ro,"
        "rr$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    EXPECT_TRUE(h.Has("Normality Test, LM    =")) << h.Dump();
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing

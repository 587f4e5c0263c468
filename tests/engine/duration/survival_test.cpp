// SURVIVAL on the survival package's lung data (died = status - 1), checked against R
// (tests/oracle/duration/make_survival_oracle.R): the product-limit estimates and Greenwood
// errors of survfit, the life table and the generalized Wilcoxon statistic recomputed from
// their formulas, the log-rank of survdiff, and coxph with Breslow ties (plain, stratified,
// weighted, with delayed entry, hazard ratios, the per-time robust covariance and the
// baseline); the criterion's derivatives against differences and its score residuals
// against its score; the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "fsrc/duration/cox_criterion.h"
#include "fsrc/duration/nonparametric_survival.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/central_difference_checks.h"
#include "tests/support/expect_close.h"
#include "tests/support/restriction_tables.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

std::map<std::string, std::vector<double>> Reference() {
  return ReadReference("tests/oracle/duration/survival_reference.txt");
}

// The lung columns: time, died, age, sex, w, entry.
struct Lung {
  std::vector<double> time, died, sex;
};
Lung ReadLung() {
  std::vector<std::string> names;
  std::vector<std::vector<double>> cols;
  ReadCsvColumns(RegressHarness::Fixture("duration/lung.csv"), names, cols);
  Lung l;
  for (std::size_t j = 0; j < names.size(); ++j) {
    if (names[j] == "time") l.time = cols[j];
    if (names[j] == "died") l.died = cols[j];
    if (names[j] == "sex") l.sex = cols[j];
  }
  return l;
}

// ---------------------------------------------------------------- no regressors

TEST(SurvivalNonparametric, ProductLimitEqualsSurvfitAtEachDistinctDuration) {
  const auto ref = Reference();
  const Lung l = ReadLung();
  std::vector<std::size_t> order(l.time.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (l.time[a] != l.time[b]) return l.time[a] < l.time[b];
    return l.died[a] > 0.5 && l.died[b] <= 0.5;
  });
  std::vector<bool> failed;
  std::vector<double> t;
  for (std::size_t k : order) {
    failed.push_back(l.died[k] > 0.5);
    t.push_back(l.time[k]);
  }
  const auto steps = ComputeProductLimit(failed);
  // The estimate after the last observation of each distinct duration.
  std::vector<double> times, surv, se;
  for (std::size_t i = 0; i < t.size(); ++i)
    if (i + 1 == t.size() || t[i + 1] != t[i]) {
      times.push_back(t[i]);
      surv.push_back(steps[i].survival);
      se.push_back(steps[i].se);
    }
  ExpectClose(times, ref.at("km.time"), RelativeOrAbsolute(1e-12), "time");
  ExpectClose(surv, ref.at("km.surv"), RelativeOrAbsolute(1e-10), "S");
  ExpectClose(se, ref.at("km.se"), RelativeOrAbsolute(1e-10), "se");
  // The last one at risk failing: S falls to 0 with no division by zero.
  const auto last = ComputeProductLimit({false, true, true});
  EXPECT_DOUBLE_EQ(last[2].survival, 0.0);
  EXPECT_TRUE(std::isfinite(last[2].se));
}

TEST(SurvivalNonparametric, LifeTableEqualsItsFormulas) {
  const auto ref = Reference();
  const Lung l = ReadLung();
  std::vector<bool> failed;
  for (double d : l.died) failed.push_back(d > 0.5);
  const auto rows = ComputeLifeTable(l.time, failed, 10);
  ASSERT_EQ(rows.size(), 10u);
  std::vector<double> enter, exits, cens, S, se, h, hse;
  for (const auto& r : rows) {
    enter.push_back(r.enter);
    exits.push_back(r.exits);
    cens.push_back(r.censored);
    S.push_back(r.survival);
    se.push_back(r.survival_se);
    h.push_back(r.hazard);
    hse.push_back(r.hazard_se);
  }
  ExpectClose(enter, ref.at("life.enter"), RelativeOrAbsolute(0), "enter");
  ExpectClose(exits, ref.at("life.exit"), RelativeOrAbsolute(0), "exits");
  ExpectClose(cens, ref.at("life.cens"), RelativeOrAbsolute(0), "censored");
  ExpectClose(S, ref.at("life.S"), RelativeOrAbsolute(1e-10), "S");
  ExpectClose(se, ref.at("life.se"), RelativeOrAbsolute(1e-10), "se");
  ExpectClose(h, ref.at("life.h"), RelativeOrAbsolute(1e-10), "h");
  ExpectClose(hse, ref.at("life.hse"), RelativeOrAbsolute(1e-10), "h se");
  // The largest duration falls into the last interval, not one beyond it.
  const auto small = ComputeLifeTable({1, 2, 10}, {true, true, true}, 10);
  EXPECT_EQ(small[9].exits, 1);
  EXPECT_TRUE(ComputeLifeTable({0, 0}, {true, true}, 10).empty());
}

TEST(SurvivalNonparametric, CommandListsTablesAndTestsStrata) {
  const auto ref = Reference();
  RegressHarness h;
  RegressHarness::LoadCsv("duration/lung.csv");
  h.Run("SURVIVAL;Lhs=time,died;List$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
  EXPECT_TRUE(h.Has("Estimated Survival Function")) << h.Dump();
  EXPECT_TRUE(h.Has("Individual Survival Data")) << h.Dump();
  EXPECT_TRUE(h.Has("Summary of Duration Data")) << h.Dump();
  // The first life-table interval and the first distinct durations, as R prints them.
  EXPECT_TRUE(h.Has("   0.0- 102.2    228      1      227      31  1.0000 (0.000)")) << h.Dump();
  EXPECT_TRUE(h.Has("       1        5.000     0.0044  0.9956 (.0044)      1         0        227"))
      << h.Dump();
  EXPECT_EQ(RegressHarness::Scalar("NUMEXIT"), 139.0);

  RegressHarness h2;
  RegressHarness::LoadCsv("duration/lung.csv");
  h2.Run("SURVIVAL;Lhs=time,died;Str=sex$");
  ASSERT_TRUE(h2.Errors().empty()) << h2.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("LOGRANK"), ref.at("logrank")[0], 1e-8);
  EXPECT_NEAR(RegressHarness::Scalar("WILCOXON"), ref.at("gehan")[0], 1e-8);
  EXPECT_TRUE(h2.Has("Homogeneity tests: Degrees of freedom=   1")) << h2.Dump();
  EXPECT_TRUE(h2.Has("Estimation results for stratum SEX      = 2")) << h2.Dump();
  EXPECT_FALSE(h2.Has("Individual Survival Data")) << h2.Dump();
}

// ;Res=, ;Keep= and ;Fill: rows 1, 2, ... receive -ln S, the hazard d/n and the duration at
// each duration with exits (survfit's values there).
TEST(SurvivalNonparametric, VariablesReceiveTheProductLimitRows) {
  const auto ref = Reference();
  RegressHarness h;
  RegressHarness::LoadCsv("duration/lung.csv");
  h.Run("SURVIVAL;Lhs=time,died;Res=nl;Keep=hz;Fill$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const auto time = ref.at("km.time"), surv = ref.at("km.surv"), nrisk = ref.at("km.nrisk"),
             nevent = ref.at("km.nevent");
  const int nl = FindVariable(EngineName("NL")), hz = FindVariable(EngineName("HZ")),
            tv = FindVariable(EngineName("TIME"));
  ASSERT_GT(nl, 1);
  ASSERT_GT(hz, 1);
  int row = 0;
  for (std::size_t i = 0; i < time.size(); ++i) {
    if (nevent[i] == 0) continue;
    ++row;
    EXPECT_EQ(FetchDataCell(row, tv - 1), time[i]) << row;
    EXPECT_NEAR(FetchDataCell(row, nl - 1), -std::log(surv[i]), 1e-10) << row;
    EXPECT_NEAR(FetchDataCell(row, hz - 1), nevent[i] / nrisk[i], 1e-12) << row;
  }
  EXPECT_EQ(RegressHarness::Scalar("NUMEXIT"), row);
  EXPECT_EQ(FetchDataCell(row + 1, nl - 1), MissingValueCode);
}

// ---------------------------------------------------------------- the Cox model

TEST(SurvivalCox, EqualsCoxphWithBreslowTies) {
  const auto ref = Reference();
  struct Case {
    const char* key;
    const char* command;
  };
  const Case cases[] = {
      {"cox", "SURVIVAL;Lhs=time,died;Rhs=age,sex$"},
      {"strat", "SURVIVAL;Lhs=time,died;Rhs=one,age;Str=sex$"},
      {"wts", "SURVIVAL;Lhs=time,died;Rhs=age,sex;Wts=w$"},
      {"entry", "SURVIVAL;Lhs=time,died;Rhs=age,sex;Entry=entry$"},
      {"fix", "SURVIVAL;Lhs=time,died;Rhs=sex;Str=agegrp;Fix$"},
  };
  for (const Case& c : cases) {
    const std::string key = c.key;
    RegressHarness h;
    RegressHarness::LoadCsv("duration/lung.csv");
    h.Run(c.command);
    ASSERT_TRUE(h.Errors().empty()) << key << "\n" << h.Dump();
    ASSERT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << key << "\n" << h.Dump();
    ExpectClose(RegressHarness::Matrix("B"), ref.at(key + ".b"), RelativeOrAbsolute(1e-6),
                key + " B");
    ExpectClose(RegressHarness::StandardErrors(), ref.at(key + ".se"), RelativeOrAbsolute(1e-6),
                key + " se");
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at(key + ".logl")[0], 1e-6) << key;
    EXPECT_EQ(RegressHarness::Scalar("NREG"), 228.0);
    // The LM statistic g'Vg at the estimates, where the gradient vanishes.
    EXPECT_NEAR(RegressHarness::Scalar("LMSTAT"), 0.0, 1e-8) << key;
    EXPECT_TRUE(h.Has("Cox Proportional Hazard Model")) << h.Dump();
    if (key == "fix") {
      EXPECT_TRUE(h.Has("Model for group specific effects")) << h.Dump();
      EXPECT_TRUE(h.Has("AGEG=003")) << h.Dump();
      EXPECT_EQ(RegressHarness::Matrix("FIXDEFCT").size(), 3u);
    }
    char line[64];
    std::snprintf(line, sizeof line, "Chi-squared = %8.3f", ref.at(key + ".score")[0]);
    EXPECT_TRUE(h.Has(line)) << key << " " << line << "\n" << h.Dump();
  }
}

TEST(SurvivalCox, HazardRatiosRobustCovarianceAndBaseline) {
  const auto ref = Reference();
  RegressHarness h;
  RegressHarness::LoadCsv("duration/lung.csv");
  h.Run("SURVIVAL;Lhs=time,died;Rhs=age,sex;Robust;Hazard$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const auto b = ref.at("cox.b");
  const auto se = ref.at("robust.se");
  ExpectClose(RegressHarness::Matrix("B"), {std::exp(b[0]), std::exp(b[1])},
              RelativeOrAbsolute(1e-6), "exp(b)");
  ExpectClose(RegressHarness::StandardErrors(), {se[0] * std::exp(b[0]), se[1] * std::exp(b[1])},
              RelativeOrAbsolute(1e-6), "se");
  EXPECT_TRUE(h.Has("Robust Covariance Matrix Computed")) << h.Dump();
  EXPECT_TRUE(h.Has("Coefficients are hazard ratios = exp(b) for each.")) << h.Dump();
  // COX_BSLN: per distinct duration the time, failures, risk sum, hazard and survival.
  const auto base = RegressHarness::Matrix("COX_BSLN");
  const auto times = ref.at("base.time");
  const auto cumhaz = ref.at("base.cumhaz");
  ASSERT_EQ(base.size(), times.size() * 5);
  for (std::size_t d = 0; d < times.size(); ++d) {
    EXPECT_EQ(base[d * 5], times[d]);
    EXPECT_NEAR(base[d * 5 + 4], std::exp(-cumhaz[d]), 1e-6) << d;
  }
}

// ;Rst= (a fixed and an equal pair), ;Cml: and ;Start= against coxph with offsets and summed
// regressors (tests/oracle/duration/make_cox_restrictions_oracle.R); a fixed coefficient
// keeps its value with no variance. ;Start= near the estimates ends at coxph's fit.
TEST(SurvivalCox, RestrictionsAndStartValuesEqualCoxph) {
  const auto ref = ReadReference("tests/oracle/duration/cox_restrictions_reference.txt");
  const auto plain = Reference();
  struct Case {
    const char* key;
    const char* options;
  };
  const Case cases[] = {{"rst", ";Rst=ba,0.5$"},
                        {"equal", ";Rst=bb,bb$"},
                        {"cml", ";Cml:b(2)+25*b(1)=0$"},
                        {"start", ";Start=-0.01,-0.4$"}};
  for (const Case& c : cases) {
    const std::string key = c.key;
    RegressHarness h;
    RegressHarness::LoadCsv("duration/lung.csv");
    h.Run(std::string("SURVIVAL;Lhs=time,died;Rhs=age,sex") + c.options);
    ASSERT_TRUE(h.Errors().empty()) << key << "\n" << h.Dump();
    ASSERT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << key << "\n" << h.Dump();
    const auto& want = key == "start" ? plain : ref;
    const std::string k = key == "start" ? "cox" : key;
    ExpectClose(RegressHarness::Matrix("B"), want.at(k + ".b"), RelativeOrAbsolute(1e-6),
                key + " B");
    ExpectClose(RegressHarness::StandardErrors(), want.at(k + ".se"), RelativeOrAbsolute(1e-6),
                key + " se");
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), want.at(k + ".logl")[0], 1e-6) << key;
    EXPECT_EQ(RegressHarness::Scalar("KREG"), 2.0) << key;
    if (key != "start") {
      char line[64];
      std::snprintf(line, sizeof line, "Chi-squared = %8.3f", ref.at(key + ".score")[0]);
      EXPECT_TRUE(h.Has(line)) << key << " " << line << "\n" << h.Dump();
      EXPECT_TRUE(h.Has("Log-rank test with 1 degrees of freedom")) << key << "\n" << h.Dump();
    }
  }
}

// ;Res= and ;Keep=: the generalized residuals equal predict(coxph, type = "expected"), and
// the kept survival is exp(-r), in the rows of the data.
TEST(SurvivalCox, GeneralizedResidualsEqualExpectedEvents) {
  const auto ref = Reference();
  for (const std::string key : {"cox", "strat"}) {
    RegressHarness h;
    RegressHarness::LoadCsv("duration/lung.csv");
    h.Run(key == "cox" ? "SURVIVAL;Lhs=time,died;Rhs=age,sex;Res=cs;Keep=sv$"
                       : "SURVIVAL;Lhs=time,died;Rhs=age;Str=sex;Res=cs;Keep=sv$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const int r = FindVariable(EngineName("CS"));
    const int k = FindVariable(EngineName("SV"));
    ASSERT_GT(r, 1);
    ASSERT_GT(k, 1);
    const auto want = ref.at(key + ".resid");
    for (std::size_t i = 0; i < want.size(); ++i) {
      const int row = static_cast<int>(i) + 1;
      EXPECT_NEAR(FetchDataCell(row, r - 1), want[i], 1e-6) << key << " " << row;
      EXPECT_NEAR(FetchDataCell(row, k - 1), std::exp(-want[i]), 1e-6) << key << " " << row;
    }
  }
}

// Eight observations in two strata with weights, ties and (with has_entry) delayed entry; two
// regressors.
CoxModelSetup SmallCoxSetup() {
  CoxModelSetup c;
  c.K = 2;
  const double t[] = {1, 2, 2, 3, 4, 4, 5, 6};
  const int f[] = {1, 1, 0, 1, 1, 1, 0, 1};
  const double x1[] = {0.5, -0.2, 1.1, 0.3, -0.7, 0.9, 0.0, 1.4};
  const int st[] = {1, 2, 1, 2, 1, 1, 2, 2};
  for (int k = 0; k < 8; ++k) {
    c.t.push_back(t[k]);
    c.failed.push_back(static_cast<char>(f[k]));
    c.weight.push_back(1.0 + 0.1 * k);
    c.stratum.push_back(st[k]);
    c.entry.push_back(k % 3 == 0 ? 0.0 : 1.5);
    c.x.push_back(x1[k]);
    c.x.push_back(k % 2);
    c.row.push_back(k + 1);
    if (k == 0 || t[k] != t[k - 1]) c.block_start.push_back(k);
  }
  c.block_start.push_back(8);
  c.N = 8;
  c.S = 2;
  return c;
}

// One evaluation of the criterion at b(1..n): the error word, with F, g (n + 1 values) and,
// with curvature, the packed H.
int EvaluateCox(CoxModelSetup& c, const double* b, int n, bool curvature, double& F,
                std::vector<double>& g, std::vector<double>& H) {
  g.assign(static_cast<std::size_t>(n) + 1, 0.0);
  H.assign(static_cast<std::size_t>((n + 2) * (n + 2)) + 1, 0.0);
  CriterionOutput out{.g = Vec1<double>(g), .H = Vec1<double>(H)};
  ComputeCoxCriterion({.curvature = curvature}, Vec1<const double>(b, n), out, c);
  F = out.F;
  return out.err;
}

TEST(SurvivalCox, CriterionDerivativesMatchDifferences) {
  CoxModelSetup c = SmallCoxSetup();
  for (const bool entry : {false, true}) {
    c.has_entry = entry;
    SCOPED_TRACE(entry);
    const int n = 2;
    // One evaluation at b(1..n): F, g and, with curvature, H; returns the error word.
    auto evaluate = [&](const double* at, bool curvature, double& F, std::vector<double>& g,
                        std::vector<double>& H) {
      CriterionOutput out{.g = Vec1<double>(g), .H = Vec1<double>(H)};
      ComputeCoxCriterion({.curvature = curvature}, Vec1<const double>(at, n), out, c);
      F = out.F;
      return out.err;
    };
    const double b[] = {0.0, 0.4, -0.3};
    double F = 0.0;
    std::vector<double> g(n + 1), H(20);
    ASSERT_EQ(evaluate(b, true, F, g, H), 0);
    // The observations' score residuals (of ;Cluster=) add up to the score.
    std::vector<double> U;
    ComputeCoxScoreResiduals(c, b, U);
    ASSERT_EQ(U.size(), 16u);
    for (int j = 1; j <= n; ++j) {
      double sum = 0.0;
      for (int k = 0; k < 8; ++k) sum += U[static_cast<std::size_t>(k * n + j - 1)];
      EXPECT_NEAR(sum, -g[static_cast<std::size_t>(j)], 1e-12) << j;
    }
    std::vector<double> w(20);
    const auto rows = DifferenceValueAndGradient(
        [&](const std::vector<double>& at, double& Fa, std::vector<double>& ga) {
          return evaluate(at.data(), false, Fa, ga, w) == 0;
        },
        std::vector<double>(b, b + 3), FixedStep(1e-5));
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(n + 1));
    for (int j = 1; j <= n; ++j) {
      const std::size_t column = static_cast<std::size_t>(j - 1);
      EXPECT_NEAR(g[static_cast<std::size_t>(j)], rows[0][column], 1e-7) << j;
      for (int i = 1; i <= n; ++i)
        EXPECT_NEAR(H[static_cast<std::size_t>(PackedIndex(i, j))],
                    rows[static_cast<std::size_t>(i)][column], 1e-6)
            << i << "," << j;
    }
  }
}

// The criterion reads the restrictions its setup carries and no others. Over the one free
// parameter of its own table (b2 fixed at 0.5) it gives the value, score and curvature of the
// full criterion at (b1, 0.5); and a restricted fit run in between (b2 fixed at 0.5 on the lung
// data) leaves nothing that an evaluation at all K parameters, outside any fit, would read.
TEST(SurvivalCox, CriterionReadsOnlyTheRestrictionsItsSetupCarries) {
  RegressHarness h;
  RegressHarness::LoadCsv("duration/lung.csv");
  CoxModelSetup c = SmallCoxSetup();
  const double full[] = {0.0, 0.4, -0.3};
  double F0 = 0.0, F = 0.0;
  std::vector<double> g0, H0, g, H;
  ASSERT_EQ(EvaluateCox(c, full, 2, true, F0, g0, H0), 0);
  h.Run("SURVIVAL;Lhs=time,died;Rhs=age,sex;Rst=ba,0.5$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ASSERT_EQ(EvaluateCox(c, full, 2, true, F, g, H), 0);
  EXPECT_EQ(F, F0);
  EXPECT_EQ(g, g0);

  const ParameterRestrictionTable own = FixedParameterTable(2, {{2, 0.5}});
  const double at_fixed[] = {0.0, 0.4, 0.5};
  ASSERT_EQ(EvaluateCox(c, at_fixed, 2, true, F0, g0, H0), 0);
  c.restrictions = &own;
  const double free[] = {0.0, 0.4};
  ASSERT_EQ(EvaluateCox(c, free, 1, true, F, g, H), 0);
  EXPECT_DOUBLE_EQ(F, F0);
  EXPECT_DOUBLE_EQ(g[1], g0[1]);
  EXPECT_DOUBLE_EQ(H[1], H0[1]);
}

// ---------------------------------------------------------------- parametric models

TEST(SurvivalParametric, EqualsSurvreg) {
  const auto ref = Reference();
  struct Case {
    const char* key;
    const char* model;
  };
  const Case cases[] = {{"weibull", "Weibull"},
                        {"exponential", "Exponential"},
                        {"lognormal", "Normal"},
                        {"loglogistic", "Logistic"}};
  for (const Case& c : cases) {
    const std::string key = c.key;
    for (const bool newton : {true, false}) {
      RegressHarness h;
      RegressHarness::LoadCsv("duration/lung.csv");
      h.Run(std::string("CREATE;logt=log(time)$\nSURVIVAL;Lhs=logt,died;Rhs=one,age,sex;Model=") +
            c.model + (newton ? ";Alg=Newton$" : "$"));
      ASSERT_TRUE(h.Errors().empty()) << key << "\n" << h.Dump();
      ASSERT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << key << "\n" << h.Dump();
      ExpectClose(RegressHarness::Matrix("B"), ref.at(key + ".b"), RelativeOrAbsolute(1e-6),
                  key + " B");
      ExpectClose(RegressHarness::StandardErrors(), ref.at(key + (newton ? ".se" : ".opg.se")),
                  RelativeOrAbsolute(1e-5), key + " se");
      EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at(key + ".logl")[0], 1e-6) << key;
      EXPECT_NEAR(RegressHarness::Scalar("S"), ref.at(key + ".b")[3], 1e-6) << key;
      if (!newton) continue;
      // The proportional-hazards table and the percentiles at the means, as printed.
      const auto ph = ref.at(key + ".ph");
      const auto phse = ref.at(key + ".ph.se");
      char line[96];
      std::snprintf(line, sizeof line, "AGE     |%9.4f%10.4f", ph[0], phse[0]);
      EXPECT_TRUE(h.Has(line)) << key << " " << line << "\n" << h.Dump();
      std::snprintf(line, sizeof line, "SEX     |%9.4f%10.4f", ph[1], phse[1]);
      EXPECT_TRUE(h.Has(line)) << key << " " << line << "\n" << h.Dump();
      const auto pct = ref.at(key + ".pct");
      std::snprintf(line, sizeof line, "Time%16.2f%13.2f%12.2f%15.2f", pct[0], pct[1], pct[2],
                    pct[3]);
      EXPECT_TRUE(h.Has(line)) << key << " " << line << "\n" << h.Dump();
    }
  }
}

// ;Heterogeneity: the Weibull model with gamma heterogeneity against an optim fit of its
// likelihood, the standard errors from the outer product of differenced scores.
TEST(SurvivalParametric, GammaHeterogeneityEqualsOptimFit) {
  const auto ref = Reference();
  RegressHarness h;
  RegressHarness::LoadCsv("duration/lung.csv");
  h.Run("CREATE;logt=log(time)$\nSURVIVAL;Lhs=logt,died;Rhs=one,age,sex;Model=Weibull;Het$");
  // A trial step to theta <= 0 is refused with warning 137 and shortened; no error remains.
  for (const auto& line : h.Lines()) ASSERT_NE(line.rfind("Error", 0), 0u) << line;
  ASSERT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("het.b"), RelativeOrAbsolute(1e-5), "B");
  ExpectClose(RegressHarness::StandardErrors(), ref.at("het.se"), RelativeOrAbsolute(1e-4), "se");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("het.logl")[0], 1e-6);
  EXPECT_NEAR(RegressHarness::Scalar("THETA"), ref.at("het.b")[3], 1e-5);
  EXPECT_TRUE(h.Has("Weibull Model with Gamma Heterogeneity")) << h.Dump();
  EXPECT_TRUE(h.Has("   Theta|")) << h.Dump();
}

// The generalized gamma model against an optim fit; the percentiles from qgamma.
TEST(SurvivalParametric, GeneralizedGammaEqualsOptimFit) {
  const auto ref = Reference();
  RegressHarness h;
  RegressHarness::LoadCsv("duration/lung.csv");
  h.Run("CREATE;logt=log(time)$\nSURVIVAL;Lhs=logt,died;Rhs=one,age,sex;Model=Gamma$");
  for (const auto& line : h.Lines()) ASSERT_NE(line.rfind("Error", 0), 0u) << line;
  ASSERT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("gengamma.b"), RelativeOrAbsolute(1e-4), "B");
  ExpectClose(RegressHarness::StandardErrors(), ref.at("gengamma.se"), RelativeOrAbsolute(1e-3),
              "se");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("gengamma.logl")[0], 1e-6);
  EXPECT_NEAR(RegressHarness::Scalar("THETA"), ref.at("gengamma.b")[4], 1e-4);
  EXPECT_TRUE(h.Has("Generalized GAMMA Model, Theta=")) << h.Dump();
  EXPECT_FALSE(h.Has("Alternative representations")) << h.Dump();
  const auto pct = ref.at("gengamma.pct");
  char line[96];
  std::snprintf(line, sizeof line, "Time%16.2f%13.2f%12.2f%15.2f", pct[0], pct[1], pct[2], pct[3]);
  EXPECT_TRUE(h.Has(line)) << line << "\n" << h.Dump();
}

// ;Rh2: the split-population Weibull model, normal and logistic (;Logit), against optim fits.
TEST(SurvivalParametric, SplitPopulationEqualsOptimFit) {
  const auto ref = Reference();
  struct Case {
    const char* key;
    const char* options;
    const char* form;
  };
  const Case cases[] = {{"split", ";Rh2=one,age$", "NORMAL"},
                        {"splitlogit", ";Logit;Rh2=one,age$", "LOGISTIC"}};
  for (const Case& c : cases) {
    const std::string key = c.key;
    RegressHarness h;
    RegressHarness::LoadCsv("duration/lung.csv");
    h.Run(std::string("CREATE;logt=log(time)$\nSURVIVAL;Lhs=logt,died;Rhs=one,age,sex;Model=W") +
          c.options);
    for (const auto& line : h.Lines()) ASSERT_NE(line.rfind("Error", 0), 0u) << line;
    ASSERT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << h.Dump();
    ExpectClose(RegressHarness::Matrix("B"), ref.at(key + ".b"), RelativeOrAbsolute(1e-5),
                key + " B");
    ExpectClose(RegressHarness::StandardErrors(), ref.at(key + ".se"), RelativeOrAbsolute(1e-3),
                key + " se");
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at(key + ".logl")[0], 1e-6) << key;
    EXPECT_TRUE(h.Has(std::string("Split population model is ") + c.form)) << h.Dump();
    EXPECT_TRUE(h.Has("RHS of split population model")) << h.Dump();
  }
}

// ;Model=ProportionalHazard: the Gompertz model of the duration itself in its
// proportional-hazards form, from ;Start= values, against an optim fit.
TEST(SurvivalParametric, GompertzProportionalHazardsEqualsOptimFit) {
  const auto ref = Reference();
  RegressHarness h;
  RegressHarness::LoadCsv("duration/lung.csv");
  h.Run("CREATE;t100=time/100$\nSURVIVAL;Lhs=t100,died;Rhs=one,age,sex;Model=P;Start=-2,0,0,1$");
  for (const auto& line : h.Lines()) ASSERT_NE(line.rfind("Error", 0), 0u) << line;
  ASSERT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("gompertzph.b"), RelativeOrAbsolute(1e-5), "B");
  ExpectClose(RegressHarness::StandardErrors(), ref.at("gompertzph.se"), RelativeOrAbsolute(1e-4),
              "se");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("gompertzph.logl")[0], 1e-6);
  EXPECT_TRUE(h.Has("Loglinear Survival Model: GOMPERTZ")) << h.Dump();
  EXPECT_TRUE(h.Has("Proportional hazards form of Gompertz")) << h.Dump();
}

// ---------------------------------------------------------------- refusals

TEST(Survival, RefusalsAndUnbuiltForms) {
  struct Case {
    const char* command;
    const char* expected;
  };
  const Case cases[] = {
      {"CREATE;s10=sex+8*(age>70)$\nSURVIVAL;Lhs=time,died;Str=s10$", "262"},
      {"CREATE;s10=sex+8*(age>70)$\nSURVIVAL;Lhs=time,died;Rhs=age;Str=s10$", "258"},
      {"CREATE;g=1+2*sex$\nSURVIVAL;Lhs=time,died;Rhs=age;Str=g;Fix$", "258"},
      {"CREATE;g=age$\nSURVIVAL;Lhs=time,died;Rhs=sex;Str=g;Fix$", "258"},
      // 92 groups, each with observations: above the 91 the effects table holds.
      {"CREATE;g=_obsno-92*int((_obsno-1)/92)$\nSURVIVAL;Lhs=time,died;Rhs=sex;Str=g;Fix$", "258"},
      {"SURVIVAL;Lhs=time,died;Rhs=age,sex;Start=0$", "134"},
      {"SURVIVAL;Lhs=time,died;Rhs=age;Rh2=sex$", "274"},
      {"SURVIVAL;Lhs=time,died;Rhs=age,age*sex$", "451"},
      {"SURVIVAL;Lhs=time,died;Rhs=one,age;Model=Weibull$", "275"},
      {"CREATE;logt=log(time)$\nSURVIVAL;Lhs=logt,died;Rhs=one,age;Model=Gompertz$", "32"},
      {"CREATE;t0=time-5$\nSURVIVAL;Lhs=t0,died;Rhs=one,age;Model=Gompertz;Start=0,0,1$", "562"},
      {"CREATE;logt=log(time)$\nSURVIVAL;Lhs=logt,died;Rhs=one,age;Model=Weibull;Limits=1,2,3$",
       "339"},
      {"CREATE;logt=log(time);all=1$\nSURVIVAL;Lhs=logt,all;Rhs=one,age;Model=W;Rh2=one,sex$",
       "273"},
      // 226 failures in 228 (99.1%) are above the 99% split.
      {"CREATE;logt=log(time);IF(time>=1010)f=0;(ELSE)f=1$\n"
       "SURVIVAL;Lhs=logt,f;Rhs=one,age;Model=W;Rh2=one,sex$",
       "273"},
      {"CREATE;logt=log(time)$\nSURVIVAL;Lhs=logt,died;Rhs=one,age;Model=W;Het;Rh2=one,sex$",
       "890"},
      {"CREATE;logt=log(time)$\nSURVIVAL;Lhs=logt,died;Rhs=one,age;Model=Gamma;Het$", "890"},
      {"CREATE;logt=log(time)$\nSURVIVAL;Lhs=logt,died;Rhs=one,age;Model=W;Limits=0,5$", "563"},
      {"CREATE;logt=log(time)$\nSURVIVAL;Lhs=logt,died;Rhs=one,age;Model=Normal;Het$", "890"},
      // Durations below zero (life tables, Cox) and a status coded 1/2 (every form).
      {"CREATE;t0=time-100$\nSURVIVAL;Lhs=t0,died$", "562: Duration T0      ="},
      {"CREATE;t0=time-100$\nSURVIVAL;Lhs=t0,died;Rhs=age$", "562: Duration T0      ="},
      {"CREATE;st=died+1$\nSURVIVAL;Lhs=time,st$", "592: Censoring indicator ST      =   2.00000"},
      {"CREATE;st=died+1$\nSURVIVAL;Lhs=time,st;Rhs=age$", "592: Censoring indicator ST"},
      {"CREATE;logt=log(time);st=died+1$\nSURVIVAL;Lhs=logt,st;Rhs=one,age;Model=W$",
       "592: Censoring indicator ST"},
      // The parametric forms of later work, refused before any output.
      {"CREATE;logt=log(time)$\nSURVIVAL;Lhs=logt,died;Rhs=one,age;Model=W;Fem$", "676"},
      {"CREATE;logt=log(time)$\nSURVIVAL;Lhs=logt,died;Rhs=one,age;Model=Gamma;Fem$", "890"},
      // (The latent-class form is estimated; a sub-command it does not read answers 890.)
      {"CREATE;logt=log(time)$\nSURVIVAL;Lhs=logt,died;Rhs=one,age;Model=W;Lcm;Printvc$", "890"},
  };
  for (const Case& c : cases) {
    RegressHarness h;
    RegressHarness::LoadCsv("duration/lung.csv");
    h.Run(c.command);
    ASSERT_FALSE(h.Errors().empty()) << c.command << "\n" << h.Dump();
    EXPECT_NE(h.Dump().find(c.expected), std::string::npos) << c.command << "\n" << h.Dump();
    const bool unbuilt = std::string(c.expected) == "890";
    EXPECT_FALSE(unbuilt && h.Has("Cox Proportional Hazard Model")) << c.command;
    EXPECT_FALSE(unbuilt && h.Has("Ordinary     least squares regression")) << c.command;
    EXPECT_FALSE(unbuilt && h.Has("Estimated Survival Function")) << c.command;
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing

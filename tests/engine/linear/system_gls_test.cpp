// SURE and 3SLS by iterated GLS against tests/oracle/system/make_system_oracle.R (systemfit:
// iterated and two-step SUR and OLS on five Grunfeld firms in wide form; 3SLS on Kmenta).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fsrc/estimation/imputation/imputation.h"
#include "fsrc/linear/system_gls.h"
#include "fsrc/numerics/random.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

const std::map<std::string, std::vector<double>>& Ref() {
  static const auto ref = ReadReference("tests/oracle/system/system_reference.txt");
  return ref;
}

std::vector<double> R(const std::string& key) {
  const auto it = Ref().find(key);
  EXPECT_NE(it, Ref().end()) << key;
  return it == Ref().end() ? std::vector<double>{} : it->second;
}

bool HasCode(const RegressHarness& h, int code) {
  for (const auto& e : h.Errors())
    if (e.find(std::to_string(code)) != std::string::npos) return true;
  return false;
}

const char* kFirms =
    "SURE;Eq1=inv1,one,val1,cap1;Eq2=inv2,one,val2,cap2;Eq3=inv3,one,val3,cap3;"
    "Eq4=inv4,one,val4,cap4;Eq5=inv5,one,val5,cap5";

struct Grunfeld : RegressHarness {
  Grunfeld() { LoadCsv("system/grunfeld_wide.csv"); }
};

std::vector<double> StandardErrors(std::size_t k) {
  const std::vector<double> V = RegressHarness::Matrix("VARB");
  std::vector<double> se;
  if (V.size() != k * k) return se;
  for (std::size_t i = 0; i < k; ++i) se.push_back(std::sqrt(V[i * k + i]));
  return se;
}

TEST(SystemGls, SureIteratedTwoStepAndLeastSquaresEqualSystemfit) {
  struct Case {
    const char* options;
    const char* key;
    double tolerance;
  };
  // The iterations go on until the log-likelihood and the coefficients have settled, so the
  // default reaches systemfit's fixed point (tol = 1e-12); two-step and least squares are
  // exact.
  const Case cases[] = {
      {"$", "sur_iter", 1e-6},
      {";Maxit=1$", "sur_two", 1e-7},
      {";Maxit=99$", "ols", 1e-7},
  };
  for (const Case& c : cases) {
    Grunfeld h;
    h.Run(std::string(kFirms) + c.options);
    ASSERT_TRUE(h.Errors().empty()) << c.key << "\n" << h.Dump();
    const std::string key = c.key;
    ExpectClose(RegressHarness::Matrix("B"), R(key + "_b"), RelativeOrAbsolute(c.tolerance),
                key + " b");
    ExpectClose(StandardErrors(15), R(key + "_se"), RelativeOrAbsolute(c.tolerance), key + " se");
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << key;
    EXPECT_EQ(h.Has("has converged."), key == "sur_iter") << key;
    EXPECT_EQ(h.Has("OLS Estimates for equation: INV1"), key == "ols") << key;
  }
}

TEST(SystemGls, IteratedSureStoresSigmaLoglAndCoefficientTable) {
  Grunfeld h;
  h.Run(std::string(kFirms) + ";List$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Estimated Disturbance Covariance Matrix SIGMA")) << h.Dump();
  ExpectClose(RegressHarness::Matrix("SIGMA"), R("sur_iter_sigma"), RelativeOrAbsolute(1e-6),
              "sigma");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), R("sur_iter_logl")[0], 1e-6);
  const std::vector<double> sigma = R("sur_iter_sigma");
  double trace = 0.0;
  for (int e = 0; e < 5; ++e) trace += sigma[static_cast<std::size_t>(e * 6)];
  EXPECT_NEAR(RegressHarness::Scalar("TRACEOFS"), trace, 1e-6 * trace);
  // B_SURE: ONE is shared by all five equations and stands in one row; the firms' own
  // regressors have one coefficient in their column and 0 elsewhere.
  const std::vector<double> table = RegressHarness::Matrix("B_SURE"), b = R("sur_iter_b");
  ASSERT_EQ(table.size(), 11u * 5u);
  for (int e = 0; e < 5; ++e) {
    EXPECT_NEAR(table[static_cast<std::size_t>(e)], b[static_cast<std::size_t>(3 * e)],
                1e-6 * std::fabs(b[static_cast<std::size_t>(3 * e)]));
    const int val_row = 1 + 2 * e;
    for (int f = 0; f < 5; ++f) {
      const double want = f == e ? b[static_cast<std::size_t>(3 * e + 1)] : 0.0;
      EXPECT_NEAR(table[static_cast<std::size_t>(val_row * 5 + f)], want, 1e-6 * std::fabs(want))
          << e << f;
    }
  }
  EXPECT_TRUE(h.Has("Criterion function for GLS is log-likelihood.")) << h.Dump();
}

TEST(SystemGls, ThreeStageLeastSquaresOnKmentaEqualsSystemfit) {
  // demand: consump on ONE, price, income; supply: consump on ONE, price, fprice, trend;
  // instruments ONE, income, fprice, trend.
  std::vector<std::string> names;
  std::vector<std::vector<double>> cols;
  ReadCsvColumns(RegressHarness::Fixture("system/kmenta.csv"), names, cols);
  ASSERT_EQ(cols.size(), 5u);
  SystemGlsData d;
  d.M = 2;
  d.K = {3, 4};
  d.NI = 4;
  for (std::size_t t = 0; t < cols[0].size(); ++t) {
    const double c = cols[0][t], p = cols[1][t], inc = cols[2][t], fp = cols[3][t], tr = cols[4][t];
    d.y.insert(d.y.end(), {c, c});
    d.x.insert(d.x.end(), {1.0, p, inc, 1.0, p, fp, tr});
    d.z.insert(d.z.end(), {1.0, inc, fp, tr});
    ++d.N;
  }
  SystemGlsOptions o;
  o.maxit = 1;
  const SystemGlsFit f = ComputeSystemGls(d, o);
  ASSERT_EQ(f.status, 0);
  ExpectClose(f.b, R("k3_b"), RelativeOrAbsolute(1e-7), "b");
  std::vector<double> se;
  for (std::size_t i = 0; i < 7; ++i) se.push_back(std::sqrt(f.V[i * 7 + i]));
  ExpectClose(se, R("k3_se"), RelativeOrAbsolute(1e-7), "se");
  ExpectClose(f.S, R("k3_sigma"), RelativeOrAbsolute(1e-7), "sigma");
}

TEST(SystemGls, GivenCovarianceStartsTheFirstGlsStep) {
  // With the identity as the given covariance, one GLS step is least squares again; a matrix
  // of the wrong size is reported and the residual covariance gives the two-step estimate.
  Grunfeld h;
  h.Run(std::string("MATRIX;ident=Iden(5);small=[1,0/0,1]$\r\n") + kFirms + ";Wts=ident;Maxit=1$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), R("ols_b"), RelativeOrAbsolute(1e-6), "identity");
  h.Run(std::string(kFirms) + ";Wts=small;Maxit=1$");
  EXPECT_TRUE(HasCode(h, 340)) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), R("sur_two_b"), RelativeOrAbsolute(1e-6), "wrong size");
}

TEST(SystemGls, ThreeStageCommandOnKmentaEqualsSystemfit) {
  RegressHarness h;
  h.LoadCsv("system/kmenta.csv");
  h.Run(
      "3SLS;Eq1=consump,one,price,income;Eq2=consump,one,price,fprice,trend;"
      "Inst=one,income,fprice,trend$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), R("k3_b"), RelativeOrAbsolute(1e-6), "b");
  ExpectClose(StandardErrors(7), R("k3_se"), RelativeOrAbsolute(1e-6), "se");
  ExpectClose(RegressHarness::Matrix("SIGMA"), R("k3_sigma"), RelativeOrAbsolute(1e-6), "sigma");
  // ONE, price, income, fprice, trend: price and ONE shared.
  EXPECT_EQ(RegressHarness::Matrix("B_3SLS").size(), 5u * 2u);
  EXPECT_TRUE(h.Has("Criterion function is max(abs(%chg in b(i))).")) << h.Dump();
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
  // An explicit ;Maxit=n iterates to systemfit's iterated 3SLS.
  h.Run(
      "3SLS;Eq1=consump,one,price,income;Eq2=consump,one,price,fprice,trend;"
      "Inst=one,income,fprice,trend;Maxit=50$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), R("k3_iter_b"), RelativeOrAbsolute(1e-6), "iterated b");
  ExpectClose(StandardErrors(7), R("k3_iter_se"), RelativeOrAbsolute(1e-6), "iterated se");
  EXPECT_TRUE(h.Has("3SLS           has converged.")) << h.Dump();
  // ;AR1 is not offered with instruments.
  h.Run(
      "3SLS;Eq1=consump,one,price,income;Eq2=consump,one,price,fprice,trend;"
      "Inst=one,income,fprice,trend;AR1$");
  EXPECT_TRUE(HasCode(h, 418)) << h.Dump();
}

TEST(SystemGls, ExitcodeIsOneOnlyWhenTheLimitStopsAnUnconvergedRun) {
  // The data of the Grunfeld firms, in memory.
  std::vector<std::string> names;
  std::vector<std::vector<double>> cols;
  ReadCsvColumns(RegressHarness::Fixture("system/grunfeld_wide.csv"), names, cols);
  ASSERT_EQ(cols.size(), 15u);  // year is taken as the row labels
  SystemGlsData d;
  d.M = 5;
  d.K = {3, 3, 3, 3, 3};
  for (std::size_t t = 0; t < cols[0].size(); ++t) {
    for (int f = 0; f < 5; ++f) d.y.push_back(cols[static_cast<std::size_t>(3 * f)][t]);
    for (int f = 0; f < 5; ++f)
      d.x.insert(d.x.end(), {1.0, cols[static_cast<std::size_t>(1 + 3 * f)][t],
                             cols[static_cast<std::size_t>(2 + 3 * f)][t]});
    ++d.N;
  }
  SystemGlsOptions o;
  const SystemGlsFit full = ComputeSystemGls(d, o);
  ASSERT_TRUE(full.converged);
  const int needed = full.iterations;
  ASSERT_GT(needed, 3);
  struct Case {
    int maxit;
    ExitCode exitcode;
    bool converged;
  };
  // A run that converges at iteration MAXIT (or at MAXIT + 1) is a success; the planned
  // stops of two-step GLS and least squares are too.
  const Case cases[] = {{needed, ExitCode::kFinished, true},
                        {needed - 1, ExitCode::kFinished, true},
                        {needed - 3, ExitCode::kOptimizerStopped, false},
                        {1, ExitCode::kFinished, false},
                        {99, ExitCode::kFinished, false}};
  for (const Case& c : cases) {
    o.maxit = c.maxit;
    const SystemGlsFit f = ComputeSystemGls(d, o);
    EXPECT_EQ(f.exitcode, c.exitcode) << c.maxit;
    EXPECT_EQ(f.converged, c.converged) << c.maxit;
  }
}

TEST(SystemGls, AutocorrelationsAtOrBeyondOneAreHeldAtNinetyFive) {
  const double cases[][2] = {{1.2, 0.95},   {1.0, 0.95},  {-1.0, -0.95},
                             {-3.0, -0.95}, {0.94, 0.94}, {-0.5, -0.5}};
  for (const auto& c : cases) EXPECT_EQ(ClampAutocorrelation(c[0]), c[1]) << c[0];
}

TEST(SystemGls, Ar1TwoStepEqualsPraisWinstenGlsWrittenOutInR) {
  Grunfeld h;
  h.Run(std::string(kFirms) + ";AR1;Maxit=1;List$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), R("ar1_two_b"), RelativeOrAbsolute(1e-7), "b");
  ExpectClose(StandardErrors(15), R("ar1_two_se"), RelativeOrAbsolute(1e-7), "se");
  EXPECT_TRUE(h.Has("RHO used for AR(1) corrected FGLS  =      0.531273")) << h.Dump();
  EXPECT_TRUE(h.Has("Residual autocorrelations")) << h.Dump();
  EXPECT_TRUE(h.Has("Estimated Disturbance Covariance Matrix Var[e|r]")) << h.Dump();
}

TEST(SystemGls, ClsImposesTheRestrictionOnTheGlsEstimateWithItsWaldTest) {
  // Two-step SUR with the value coefficients of firms 1 and 2 equal: systemfit's restricted
  // SUR at the covariance of the unrestricted least-squares residuals.
  Grunfeld h;
  h.Run(std::string(kFirms) + ";Maxit=1;Cls:b(2)-b(5)=0$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), R("cls_two_b"), RelativeOrAbsolute(1e-7), "b");
  ExpectClose(StandardErrors(15), R("cls_two_se"), RelativeOrAbsolute(1e-7), "se");
  char line[80];
  std::snprintf(line, sizeof line, "Wald test:Chi-squared[ 1]=%9.4f", R("cls_two_wald")[0]);
  EXPECT_TRUE(h.Has(line)) << line << "\n" << h.Dump();
}

// The ;Lhs/;Rhs form goes to SURE by maximum likelihood, which needs its pattern list.
TEST(SystemGls, LhsRhsFormWithoutAPatternGoesToMaximumLikelihoodAndIsRefused) {
  Grunfeld h;
  h.Run("SURE;Lhs=inv1,inv2;Rhs=one,val1$");
  EXPECT_TRUE(HasCode(h, 63)) << h.Dump();
  EXPECT_FALSE(HasCode(h, 890)) << h.Dump();
}

// ---------------------------------------------------------------- multiple imputation

// sure_impute_data.csv: x2 missing in every fifth of 40 rows, imputed from ONE and z.
const std::string kImputeSure = "SURE;Eq1=y1,one,x1,x2;Eq2=y2,one,x2,z";
const std::string kImputeThreeStage = "3SLS;Eq1=y1,one,y2,x1;Eq2=y2,one,x2,z;Inst=one,x1,x2,z";

struct ImputedSystem : RegressHarness {
  ImputedSystem() {
    LoadCsv("system/sure_impute_data.csv");
    Run("IMPUTE;Lhs=x2;Rhs=one,z;Type=M$");
    bridge_.Clear();
  }
  // The run of EXECUTE;Impute;N=5 (six passes) from the random seed 99.
  void Execute(const std::string& command) {
    SetRandomSeed(99);
    Run("PROC\n" + command + ";Imputation$\nENDPROC\nEXECUTE;Impute;N=5$");
  }
};

// The same draws again, outside the run: each pass estimated on its own. The run combines
// passes 1-4 and 6 (the fifth is estimated but not combined).
struct Passes {
  std::vector<std::vector<double>> draws, b, V;
};
Passes EstimateEachPass(RegressHarness& h, const std::string& command) {
  Passes p;
  const int x2 = FindVariable(EngineName("X2"));
  SetRandomSeed(99);
  RecordMissingPattern();
  for (int pass = 1; pass <= 6; ++pass) {
    DrawImputedValues();
    std::vector<double> d;
    for (int r = 5; r <= 40; r += 5) d.push_back(FetchDataCell(r, x2 - 1));
    p.draws.push_back(d);
    h.Run(command + "$");
    if (pass == 5) continue;
    p.b.push_back(RegressHarness::Matrix("B"));
    p.V.push_back(RegressHarness::Matrix("VARB"));
  }
  RestoreMissingCells();
  return p;
}

TEST(SystemGls, ImputationPassesAreCombinedByRubinsRules) {
  // ;Cls: each pass's restricted estimate is what is combined.
  const std::string restricted = kImputeSure + ";Cls:b(2)-b(6)=0";
  for (const std::string& command : {kImputeSure, kImputeThreeStage, restricted}) {
    ImputedSystem h;
    h.Execute(command);
    ASSERT_TRUE(h.Errors().empty()) << command << "\n" << h.Dump();
    const std::vector<double> b = RegressHarness::Matrix("B"), V = RegressHarness::Matrix("VARB");
    const bool three = command == kImputeThreeStage;
    const std::vector<double> table = RegressHarness::Matrix(three ? "B_3SLS" : "B_SURE");
    const std::size_t P = 6;
    ASSERT_EQ(b.size(), P) << command;
    ASSERT_EQ(V.size(), P * P) << command;
    // The passes print nothing of their own: no iteration record, one coefficient table.
    EXPECT_FALSE(h.Has("Criterion function")) << h.Dump();
    // The imputed cells are missing again.
    const int x2 = FindVariable(EngineName("X2"));
    for (int r = 5; r <= 40; r += 5) EXPECT_TRUE(IsMissingValue(FetchDataCell(r, x2 - 1))) << r;

    h.bridge_.Clear();
    const Passes p = EstimateEachPass(h, command);
    ASSERT_EQ(p.b.size(), 5u);
    const double M = 5;
    std::vector<double> mean(P, 0.0);
    for (const auto& bp : p.b) {
      ASSERT_EQ(bp.size(), P);
      for (std::size_t i = 0; i < P; ++i) mean[i] += bp[i] / M;
    }
    for (std::size_t i = 0; i < P; ++i) EXPECT_NEAR(b[i], mean[i], 1e-10) << command << i;
    for (std::size_t i = 0; i < P; ++i)
      for (std::size_t j = 0; j < P; ++j) {
        double within = 0.0, between = 0.0;
        for (std::size_t q = 0; q < p.b.size(); ++q) {
          within += p.V[q][i * P + j] / M;
          between += (p.b[q][i] - mean[i]) * (p.b[q][j] - mean[j]) / (M - 1);
        }
        EXPECT_NEAR(V[i * P + j], within + (1 + 1 / M) * between,
                    1e-10 * std::max(1.0, std::fabs(V[i * P + j])))
            << command << i << j;
      }
    if (command == restricted) EXPECT_NEAR(b[1], b[5], 1e-10);
    // The draws differ between passes, so the between-pass part is not empty.
    EXPECT_NE(p.b[0][2], p.b[1][2]);
    // B_SURE / B_3SLS hold the combined coefficients: ONE in row 1; x2 in row 3 of B_SURE
    // (ONE, x1, x2, z) in both equations, in row 4 of B_3SLS (ONE, y2, x1, x2, z) in the
    // second only.
    ASSERT_EQ(table.size(), (three ? 5u : 4u) * 2u);
    EXPECT_NEAR(table[0], b[0], 1e-12);
    EXPECT_NEAR(table[1], b[3], 1e-12);
    EXPECT_NEAR(table[(three ? 3 : 2) * 2 + 0], three ? 0.0 : b[2], 1e-12);
    EXPECT_NEAR(table[(three ? 3 : 2) * 2 + 1], b[4], 1e-12);
  }
}

TEST(SystemGls, ImputedSureEqualsSystemfitOnTheImputedDataSets) {
  // make_sure_imputation_oracle.R fits iterated SUR with systemfit on each data set the run
  // combines, from the engine's draws kept in sure_impute_draws.csv, and combines them.
  const auto ref = ReadReference("tests/oracle/system/sure_impute_reference.txt");
  std::vector<std::string> names;
  std::vector<std::vector<double>> kept;
  ReadCsvColumns(RegressHarness::Fixture("system/sure_impute_draws.csv"), names, kept);
  ASSERT_EQ(kept.size(), 6u);
  ImputedSystem h;
  h.Execute(kImputeSure);
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double> b = RegressHarness::Matrix("B"), V = RegressHarness::Matrix("VARB");
  h.bridge_.Clear();
  const Passes p = EstimateEachPass(h, kImputeSure);
  // The stored draws are still the engine's.
  for (std::size_t pass = 0; pass < 6; ++pass)
    for (std::size_t r = 0; r < 8; ++r)
      EXPECT_NEAR(p.draws[pass][r], kept[pass][r], 1e-9 * std::max(1.0, std::fabs(kept[pass][r])))
          << pass << " " << r;
  ExpectClose(p.b[0], ref.at("pass1_b"), RelativeOrAbsolute(1e-6), "pass 1 b");
  ExpectClose(b, ref.at("mi_b"), RelativeOrAbsolute(1e-6), "combined b");
  ExpectClose(V, ref.at("mi_V"), RelativeOrAbsolute(1e-6), "combined V");
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing

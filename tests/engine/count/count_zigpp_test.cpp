// The zero-inflated generalized Poisson P form on bioChemists, splitting on (ONE, MENT): the fit,
// its outer-product standard errors, the kept means and probabilities against an optim fit of
// its likelihood (tests/oracle/count/make_zigpp_oracle.R); the combined effect of MENT, in
// both equations, against central differences of the mean in R; the zero counts; the same
// model with a dispersion function (;Hfn=).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "fsrc/count/count_model_form.h"
#include "fsrc/count/count_sample.h"
#include "fsrc/count/polya_aeppli.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/central_difference_checks.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

std::vector<double> Cells(const char* name, int rows) {
  const int v = FindVariable(EngineName(name));
  std::vector<double> out;
  if (v <= 1) return out;
  for (int r = 1; r <= rows; ++r) out.push_back(FetchDataCell(r, v - 1));
  return out;
}

TEST(ZeroInflatedPForm, MatchesOptim) {
  const auto ref = testing::ReadReference("tests/oracle/count/zigpp_reference.txt");
  RegressHarness h;
  RegressHarness::LoadCsv("count/biochem.csv");
  h.Run(
      "POISSON;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;Model=GPP;ZIP;Rh2=one,ment;Keep=fit;"
      "Prob=pr;Partial effects$");
  for (const std::string& e : h.Errors()) ASSERT_EQ(e.find("Error"), std::string::npos) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("zigpp.b"), RelativeOrAbsolute(2e-5), "B");
  const std::vector<double> V = RegressHarness::Matrix("VARB");
  std::vector<double> se;
  for (std::size_t i = 0; i < 10; ++i) se.push_back(std::sqrt(V[i * 10 + i]));
  ExpectClose(se, ref.at("zigpp.se"), RelativeOrAbsolute(1e-3), "se");
  // The shared optimiser stops within 1e-5 of the optimum's log likelihood here.
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("zigpp.logl")[0], 1e-5);
  ExpectClose(Cells("FIT", 6), ref.at("zigpp.fit"), RelativeOrAbsolute(2e-5), "fitted");
  ExpectClose(Cells("PR", 6), ref.at("zigpp.prob"), RelativeOrAbsolute(2e-5), "probability");
  for (const char* line :
       {"Zero Inflated Generalized Poisson Model", "Logit Zero Inflation Probability Model",
        "Zeros in Sample: Actual             275", "Zero Inflation Logit Probability = Logit(c*z)",
        "Nesting Parameter for P form of Generalized Poisson",
        "Index Function in Count Probability", "Sample average conditional mean    1.7032 |"})
    EXPECT_TRUE(h.Has(line)) << line << "\n" << h.Dump();
  // MENT, in both equations, shows its combined effect in both rows (the last two).
  const int rows = ResultMatrixRows().count;
  ASSERT_GE(rows, 2);
  for (int r : {rows - 1, rows})
    EXPECT_NEAR(ResultMatrixRows().row[static_cast<std::size_t>(r)][0], ref.at("zigpp.ment")[0],
                1e-5);
}

// ;Hfn=fem: the dispersion alpha_i = d1 + d2 fem of the zero-inflated P form against an optim
// fit of its likelihood (tests/oracle/count/make_zigpp_dispersion_oracle.R).
TEST(ZeroInflatedPForm, DispersionFunctionMatchesOptim) {
  const auto ref = testing::ReadReference("tests/oracle/count/zigpp_dispersion_reference.txt");
  RegressHarness h;
  RegressHarness::LoadCsv("count/biochem.csv");
  h.Run(
      "POISSON;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;Model=GPP;ZIP;Rh2=one,ment;Hfn=fem;"
      "Partial effects$");
  for (const std::string& e : h.Errors()) ASSERT_EQ(e.find("Error"), std::string::npos) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("zigpph.b"), RelativeOrAbsolute(2e-5), "B");
  const std::vector<double> V = RegressHarness::Matrix("VARB");
  ASSERT_EQ(V.size(), 121u);
  std::vector<double> se;
  for (std::size_t i = 0; i < 11; ++i) se.push_back(std::sqrt(V[i * 11 + i]));
  ExpectClose(se, ref.at("zigpph.se"), RelativeOrAbsolute(1e-3), "se");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("zigpph.logl")[0], 1e-5);
  EXPECT_TRUE(h.Has("Dispersion parameter in generalized Poisson model")) << h.Dump();
  EXPECT_TRUE(h.Has("Zero Inflation Probability")) << h.Dump();
}

// The P form without inflation, ;Hfn=fem, with its effects at the means: lambda-bar b, the
// dispersion coefficients outside the effects but inside their covariance.
TEST(GeneralizedPoissonP, DispersionFunctionWithEffectsAtTheMeans) {
  const auto ref = testing::ReadReference("tests/oracle/count/zigpp_dispersion_reference.txt");
  RegressHarness h;
  RegressHarness::LoadCsv("count/biochem.csv");
  h.Run("POISSON;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;Model=GPP;Hfn=fem;Partial effects$");
  for (const std::string& e : h.Errors()) ASSERT_EQ(e.find("Error"), std::string::npos) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("gpph.b"), RelativeOrAbsolute(2e-5), "B");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("gpph.logl")[0], 1e-5);
  std::vector<double> pe, se;
  for (int r = 1; r <= ResultMatrixRows().count; ++r) {
    pe.push_back(ResultMatrixRows().row[static_cast<std::size_t>(r)][0]);
    se.push_back(ResultMatrixRows().row[static_cast<std::size_t>(r)][1]);
  }
  ExpectClose(pe, ref.at("gpph.pe"), RelativeOrAbsolute(1e-4), "effects");
  ExpectClose(se, ref.at("gpph.pese"), RelativeOrAbsolute(1e-3), "effect standard errors");
  EXPECT_TRUE(h.Has("| They are computed at the means of the Xs. |")) << h.Dump();
}

// The criterion's gradient against central differences of F, with a splitting list of two
// variables and with the one-parameter tau form, P estimated.
TEST(ZeroInflatedPForm, GradientMatchesDifferences) {
  const double xs[] = {-1.2, -0.4, 0.1, 0.5, 0.9, 1.4, 2.0, -2.1};
  const double ys[] = {0, 2, 0, 3, 4, 0, 6, 1};
  for (const int M : {2, 0}) {
    SCOPED_TRACE(M);
    CountSampleRecord s;
    s.K = 2;
    s.L = 1;
    s.M = M;
    for (int i = 0; i < 8; ++i) {
      s.y.push_back(ys[i]);
      s.w.push_back(1.0 + 0.1 * i);
      s.x.insert(s.x.end(), {1.0, xs[i]});
      s.d.push_back(1.0);
      if (M == 2) s.z.insert(s.z.end(), {1.0, 0.5 * xs[i] * xs[i]});
      s.logExposure.push_back(0.0);
      s.row.push_back(i + 1);
    }
    s.N = 8;
    s.active = true;
    CountCriterionSettingsRecord settings;
    settings.inflationLink = 1;
    settings.inflationVariableCount = M;
    CountCriterionData data{.sample = s, .settings = settings, .form = kCountGeneralizedPoissonP};
    // One evaluation at b(1..n) without curvature: F and g; returns the error word.
    auto evaluate = [&data](const std::vector<double>& at, double& F, std::vector<double>& g) {
      std::vector<double> H(at.size(), 0.0);
      CriterionOutput out{.g = Vec1<double>(g.data(), static_cast<int>(at.size()) - 1),
                          .H = Vec1<double>(H)};
      EvaluateCountPFormLikelihood({}, Vec1<const double>(at), out, data);
      F = out.F;
      return out.err;
    };
    std::vector<double> b = {0.0, 0.3, 0.2};
    if (M == 2)
      b.insert(b.end(), {-0.4, 0.3});
    else
      b.push_back(-0.5);
    b.insert(b.end(), {0.15, 1.7});
    const int n = static_cast<int>(b.size()) - 1;
    std::vector<double> g(b.size()), gw(b.size());
    double F = 0.0;
    ASSERT_EQ(evaluate(b, F, g), 0);
    const auto rows = DifferenceJacobian(
        [&](const std::vector<double>& at, double* out) { return evaluate(at, out[0], gw) == 0; },
        b, 1, 1, FixedStep(1e-6));
    ASSERT_EQ(rows.size(), 1U);
    for (int j = 1; j <= n; ++j)
      EXPECT_NEAR(g[static_cast<std::size_t>(j)], rows[0][static_cast<std::size_t>(j - 1)], 1e-6)
          << j;
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing

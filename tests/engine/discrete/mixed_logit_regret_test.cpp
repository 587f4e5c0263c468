// The random regret mixed logit (RPRR) against R's simulator of the same Halton draws
// (tests/oracle/discrete/make_rprr_oracle.R): the panel likelihood and gradient at fixed
// parameters, the fit with its standard errors and report; the regret utilities and their
// derivatives at the edges (equal attributes, one alternative, a linear constant).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fsrc/discrete/choice_layout.h"
#include "fsrc/discrete/mixed_logit.h"
#include "fsrc/discrete/mixed_logit_regret.h"
#include "tests/engine/discrete/choice_model_watch.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/central_difference_checks.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

constexpr std::int64_t kCells = 900 * 8000;
constexpr const char* kReference = "tests/oracle/discrete/rprr_reference.txt";
constexpr const char* kModel =
    "RPRR;Lhs=choice;Choices=a,b,c;Rhs=x1,x3,x5;Fcn=x1(n),x3(u);Pds=6;Halton;Pts=100";

// The sample's simulated log likelihood and its gradient at the full parameters theta.
double SampleLogLikelihood(const ChoiceModelWatch& watch, const std::vector<double>& theta,
                           std::vector<double>& gradient) {
  const MixedLogitModelRecord& model = watch.Mixed();
  std::vector<double> full = {0.0};
  full.insert(full.end(), theta.begin(), theta.end());
  gradient.assign(theta.size(), 0.0);
  double total = 0.0;
  MixedUnitResult r;
  for (const MixedLogitUnit& u : model.sample.units) {
    EvaluateMixedLogitUnit(watch.Layout(), model, u, full.data(), true, false, r);
    total += u.weight * r.logl;
    for (std::size_t k = 0; k < theta.size(); ++k) gradient[k] += u.weight * r.g[k + 1];
  }
  return total;
}

TEST(MixedLogitRegret, LikelihoodAndGradientMatchTheSimulator) {
  const ChoiceModelWatch watch;
  RegressHarness h(kCells);
  RegressHarness::LoadCsv("discrete/rplo_panel.csv");
  h.Run(std::string(kModel) + ";Maxit=0$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ASSERT_EQ(watch.Layout().k, 5);
  // The random betas come first; every ;Rhs attribute enters through regret.
  EXPECT_EQ(MixedRegretBeta, (std::vector<char>{0, 1, 1, 1}));
  std::vector<double> g;
  const double logl = SampleLogLikelihood(watch, ReferenceValues(kReference, "G.theta"), g);
  const double want = ReferenceValue(kReference, "G.logl");
  EXPECT_NEAR(logl, want, 1e-10 * std::fabs(want));
  ExpectVectorNear(g, ReferenceValues(kReference, "G.grad"), 1e-7, "gradient");
}

TEST(MixedLogitRegret, FitMatchesOptimWithItsStandardErrors) {
  RegressHarness h(kCells);
  RegressHarness::LoadCsv("discrete/rplo_panel.csv");
  h.Run(std::string(kModel) + ";Tlg=1e-10$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  for (const char* line :
       {"Random Parameters Random Regret Model", "Behavioral Model: Minimum Random Regret",
        "Random parameters in regret functions", "Nonrandom parameters in regret functions"})
    EXPECT_TRUE(h.Has(line)) << line << "\n" << h.Dump();
  const std::vector<double> b = RegressHarness::Matrix("B");
  const std::vector<double> V = RegressHarness::Matrix("VARB");
  const std::vector<double>& want = ReferenceValues(kReference, "G.estimates");
  const std::vector<double>& se = ReferenceValues(kReference, "G.se");
  ASSERT_EQ(b.size(), want.size());
  const std::size_t K = b.size();
  for (std::size_t k = 0; k < K; ++k) {
    EXPECT_NEAR(b[k], want[k], 1e-5) << k;
    EXPECT_NEAR(std::sqrt(V[k * K + k]) / se[k], 1.0, 1e-4) << k;
  }
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ReferenceValue(kReference, "G.logl.max"), 1e-6);
}

// Without ;Pds every situation is its own person; ;Wtp=x5/x1 under regret multiplies -b5/b1 by
// the ratio of the two attributes' regret factors at the chosen alternative, averaged over the
// person's situations.
TEST(MixedLogitRegret, CrossSectionAndWillingnessToPayMatchTheSimulator) {
  const ChoiceModelWatch watch;
  const std::vector<double>& theta = ReferenceValues(kReference, "G.theta");
  {
    RegressHarness h(kCells);
    RegressHarness::LoadCsv("discrete/rplo_panel.csv");
    h.Run("RPRR;Lhs=choice;Choices=a,b,c;Rhs=x1,x3,x5;Fcn=x1(n),x3(u);Halton;Pts=100;Maxit=0$");
    // (The regret logit fitted first for the start stops short here, with its warning 1236.)
    ASSERT_TRUE(h.ErrorsBut(1236).empty()) << h.Dump();
    std::vector<double> g;
    const double logl = SampleLogLikelihood(watch, theta, g);
    const double want = ReferenceValue(kReference, "X.logl");
    EXPECT_NEAR(logl, want, 1e-10 * std::fabs(want));
    ExpectVectorNear(g, ReferenceValues(kReference, "X.grad"), 1e-7, "gradient");
  }
  RegressHarness h(kCells);
  RegressHarness::LoadCsv("discrete/rplo_panel.csv");
  std::string start;
  for (double t : theta) start += (start.empty() ? "" : ",") + std::to_string(t);
  h.Run(std::string(kModel) + ";Par;Wtp=x5/x1;Start=" + start + ";Maxit=0$");
  ASSERT_TRUE(h.ErrorsBut(1236).empty()) << h.Dump();
  const std::vector<double> wtp = RegressHarness::Matrix("WTP_I");
  const std::vector<double> sd = RegressHarness::Matrix("SDWTP_I");
  ASSERT_EQ(wtp.size(), 400U);
  ASSERT_EQ(sd.size(), 400U);
  const std::vector<double>& want = ReferenceValues(kReference, "W.wtp");
  const std::vector<double>& want_sd = ReferenceValues(kReference, "W.sdwtp");
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(wtp[i], want[i], 1e-6 * std::max(1.0, want[i])) << i;
    EXPECT_NEAR(sd[i], want_sd[i], 1e-6 * std::max(1.0, want_sd[i])) << i;
  }
}

// The utilities of one period straight from the routine: two equal alternatives, one
// alternative alone, a linear constant beside a regret attribute, and the derivatives against
// central differences.
TEST(MixedLogitRegret, RegretUtilitiesAndDerivatives) {
  MixedRegretBeta = {0, 1, 0};  // beta 1 regret, beta 2 linear
  const double beta[] = {0.0, -0.8, 0.5};
  std::vector<double> V(3), dR(6), d(3, 0.0);
  // Equal attributes: equal utilities, so probabilities 1/2 each.
  const double equal[] = {1.5, 0.0, 1.5, 0.0};
  MixedRegretUtilities(equal, 2, 2, beta, V.data(), dR.data());
  EXPECT_DOUBLE_EQ(V[0], V[1]);
  EXPECT_DOUBLE_EQ(V[0], -std::log(2.0));
  // One alternative: no regret, and d ln P / d beta = 0 (q = 1 - P = 0).
  const double alone[] = {3.0, 1.0};
  MixedRegretUtilities(alone, 1, 2, beta, V.data(), dR.data());
  EXPECT_DOUBLE_EQ(V[0], 0.5);
  const double q0[] = {0.0};
  AddMixedRegretDerivatives(alone, 1, 2, q0, dR.data(), d.data());
  EXPECT_EQ(d, (std::vector<double>{0.0, 0.0, 0.0}));
  // Three alternatives: V_j = 0.5 c_j - sum_i ln(1 + exp(b (x_i - x_j))) and dV_j/db.
  const double x[] = {1.0, 1.0, 2.5, 0.0, -0.4, 0.0};
  MixedRegretUtilities(x, 3, 2, beta, V.data(), dR.data());
  auto regret = [&](int j, double b) {
    double r = 0.0;
    for (int i = 0; i < 3; ++i)
      if (i != j) r += std::log1p(std::exp(b * (x[2 * i] - x[2 * j])));
    return r;
  };
  for (int j = 0; j < 3; ++j) {
    EXPECT_NEAR(V[static_cast<std::size_t>(j)], 0.5 * x[2 * j + 1] - regret(j, -0.8), 1e-14);
    const double numeric = DifferenceQuotient([&](double b) { return regret(j, b); }, -0.8, 1e-6);
    EXPECT_NEAR(dR[static_cast<std::size_t>(j) * 2], numeric, 1e-8) << j;
  }
  // q = d ln L / d V: the derivative in the regret beta is -sum q_j dR_j, the linear one sum q x.
  const double q[] = {0.6, -0.25, -0.35};
  d.assign(3, 0.0);
  AddMixedRegretDerivatives(x, 3, 2, q, dR.data(), d.data());
  EXPECT_NEAR(d[1], -(0.6 * dR[0] - 0.25 * dR[2] - 0.35 * dR[4]), 1e-14);
  EXPECT_NEAR(d[2], 0.6 * 1.0 - 0.35 * 0.0, 1e-14);
  MixedRegretBeta.clear();
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing

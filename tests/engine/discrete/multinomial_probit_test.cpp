// The multinomial probit form of the choice model: the simulated probability against the
// normal probability of two alternatives and against R's exact likelihoods
// (tests/oracle/discrete/make_probit_oracle.R, mvtnorm::pmvnorm) of a cross-section of three
// alternatives and of a panel with random effects; its derivatives; the checks of the
// covariance parameters; ;EQC; the limits; the groups and OMEGA of a fit.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fsrc/discrete/choice_layout.h"
#include "fsrc/discrete/mnl.h"
#include "fsrc/discrete/multinomial_probit.h"
#include "tests/engine/discrete/choice_model_watch.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/central_difference_checks.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

std::map<std::string, std::vector<double>> ProbitReference() {
  return ReadReference("tests/oracle/discrete/probit_reference.txt");
}

// The data area of the fixtures: 1,200 and 1,440 rows.
constexpr std::int64_t kCells = 900 * 2000;

double Phi(double z) {
  return 0.5 * std::erfc(-z / std::sqrt(2.0));
}

// Sums ln P over the individuals of the last probit command (its layout L) at the full
// parameters theta (0-based values of parameters 1..K) with R replications.
double SampleLogLikelihood(const ChoiceModelParameterLayoutRecord& L,
                           const std::vector<double>& theta, int R) {
  MultinomialProbitSetupRecord m = ProbitSetup();
  m.replications = R;
  std::vector<double> full = {0.0};
  full.insert(full.end(), theta.begin(), theta.end());
  double total = 0.0;
  for (const ChoiceProbitUnit& u : ProbitSample().units) {
    int status = 0;
    total +=
        std::log(ComputeMultinomialProbitProbability(L, m, u, full.data(), false, nullptr, status));
    EXPECT_EQ(status, 0);
  }
  return total;
}

// Two alternatives, one coefficient: parameters b, s1, s2, r21 (all free).
struct TwoAlternatives {
  TwoAlternatives() {
    m.nalt = 2;
    m.nb = 1;
    m.sd_first = 1;
    m.cor_first = 3;
    m.het_first = 4;
    layout.k = 4;
    unit.period_first = {0, 2};
    unit.alt = {1, 2};
    unit.absent = {0};
  }
  ChoiceModelParameterLayoutRecord layout;
  MultinomialProbitSetupRecord m;
  ChoiceProbitUnit unit;
};

TEST(MultinomialProbit, TwoAlternativesGiveTheNormalProbabilityAndItsDerivatives) {
  struct Case {
    double x1, x2, b, s1, s2, r;
    int chosen;
  };
  const Case cases[] = {{1.0, 2.5, -0.8, 1.0, 1.0, 0.0, 0},
                        {0.3, -1.2, 1.4, 1.7, 0.6, 0.5, 1},
                        {2.0, 2.0, 0.0, 1.2, 1.0, -0.7, 0}};
  TwoAlternatives t;
  for (const Case& c : cases) {
    t.unit.x = {c.x1, c.x2};
    t.unit.chosen = {c.chosen};
    const double theta[] = {0.0, c.b, c.s1, c.s2, c.r};
    const double sd = std::sqrt(c.s1 * c.s1 + c.s2 * c.s2 - 2.0 * c.r * c.s1 * c.s2);
    const double diff = (c.chosen == 0 ? 1.0 : -1.0) * c.b * (c.x1 - c.x2);
    std::vector<double> d;
    int status = 0;
    const double P =
        ComputeMultinomialProbitProbability(t.layout, t.m, t.unit, theta, true, &d, status);
    ASSERT_EQ(status, 0);
    EXPECT_NEAR(P, Phi(diff / sd), 1e-12) << c.x1;
    // The derivatives are central differences of the same closed form.
    const std::vector<double> num = DifferenceGradient(
        [&](const std::vector<double>& v) {
          const double s = std::sqrt(v[2] * v[2] + v[3] * v[3] - 2.0 * v[4] * v[2] * v[3]);
          return Phi((c.chosen == 0 ? 1.0 : -1.0) * v[1] * (c.x1 - c.x2) / s);
        },
        std::vector<double>(theta, theta + 5), 1, EngineStep());
    ASSERT_EQ(num.size(), 4U);
    for (int k = 1; k <= 4; ++k)
      EXPECT_NEAR(d[static_cast<std::size_t>(k)], num[static_cast<std::size_t>(k - 1)], 1e-6)
          << "parameter " << k << " case " << c.x1;
  }
  // A held parameter has no derivative; an individual evaluated twice gets the same value.
  ParameterFreeMapRecord held;
  held.active = 1;
  for (int k = 1; k <= 4; ++k) held.map[At(k)] = k == 3 ? -1 : k;
  t.unit.x = {0.4, 1.1};
  t.unit.chosen = {1};
  const double theta[] = {0.0, 0.9, 1.3, 1.0, 0.2};
  std::vector<double> d1, d2;
  int status = 0;
  const double P1 =
      ComputeMultinomialProbitProbability(t.layout, t.m, t.unit, theta, true, &d1, status, &held);
  const double P2 =
      ComputeMultinomialProbitProbability(t.layout, t.m, t.unit, theta, true, &d2, status, &held);
  EXPECT_EQ(P1, P2);
  EXPECT_EQ(d1, d2);
  EXPECT_EQ(d1[3], 0.0);
  EXPECT_NE(d1[4], 0.0);
}

constexpr const char* kThree = "MNPR;Lhs=choice;Choices=a,b,c;Rhs=x;Rh2=one";

TEST(MultinomialProbit, ThreeAlternativesMatchTheExactLikelihoodAndStoreOmega) {
  ChoiceModelWatch watch;
  const auto ref = ProbitReference();
  RegressHarness h(kCells);
  RegressHarness::LoadCsv("discrete/probit3.csv");
  h.Run(std::string(kThree) + "$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Multinomial Probit Model")) << h.Dump();
  EXPECT_TRUE(h.Has("Std. Devs. of the Normal Distribution."));
  EXPECT_TRUE(h.Has("Correlations in the Normal Distribution"));
  EXPECT_TRUE(h.Has("Replications for simulated probs. = 100"));
  ASSERT_EQ(watch.Layout().k, 9);
  // The simulated likelihood at fixed parameters is R's exact one.
  const double logl = SampleLogLikelihood(watch.Layout(), ref.at("cs.theta"), 10000);
  EXPECT_NEAR(logl / ref.at("cs.logl")[0], 1.0, 1e-3) << logl;
  // OMEGA(i, j) = s_i s_j r_ij from the estimates.
  const std::vector<double> b = RegressHarness::Matrix("B");
  const std::vector<double> omega = RegressHarness::Matrix("OMEGA");
  ASSERT_EQ(b.size(), 9U);
  ASSERT_EQ(omega.size(), 9U);
  const double s[3] = {b[3], b[4], b[5]};
  const double r[3][3] = {{1.0, b[6], b[7]}, {b[6], 1.0, b[8]}, {b[7], b[8], 1.0}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      EXPECT_DOUBLE_EQ(omega[static_cast<std::size_t>(3 * i + j)], s[i] * s[j] * r[i][j]);
  // The data's deviation of a (1.3) and correlation of a and b (0.4), within the sample's error.
  EXPECT_NEAR(b[3], 1.3, 0.5);
  EXPECT_NEAR(b[6], 0.4, 0.35);
  EXPECT_DOUBLE_EQ(b[4], 1.0);
  EXPECT_DOUBLE_EQ(b[8], 0.0);
}

// ;Cluster=: V S V with S the cluster sums of the individuals' scores. One situation per
// cluster gives G/(G - 1) times the outer-product covariance (the scores sum to 0 at the
// estimates); clusters of five change it. ;Robust leaves the outer-product covariance as it is
// and says so.
TEST(MultinomialProbit, ClusterCorrectionAndRobustRequest) {
  RegressHarness h(kCells);
  RegressHarness::LoadCsv("discrete/probit3.csv");
  h.Run(std::string(kThree) + "$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double> b = RegressHarness::Matrix("B");
  const std::vector<double> v = RegressHarness::Matrix("VARB");
  ASSERT_EQ(v.size(), 81U);
  h.bridge_.Clear();
  h.Run(std::string(kThree) + ";Cluster=1$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Covariance matrix for the model is adjusted for data clustering."))
      << h.Dump();
  EXPECT_TRUE(h.Has("Sample of    400 choice situations contained    400 clusters defined by"))
      << h.Dump();
  EXPECT_EQ(RegressHarness::Matrix("B"), b);
  const std::vector<double> singletons = RegressHarness::Matrix("VARB");
  ASSERT_EQ(singletons.size(), v.size());
  for (std::size_t i = 0; i < v.size(); ++i)
    EXPECT_NEAR(singletons[i], 400.0 / 399.0 * v[i], 1e-4 * std::fabs(v[i]) + 1e-12) << i;
  h.bridge_.Clear();
  h.Run(std::string(kThree) + ";Cluster=5$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Sample of    400 choice situations contained     80 clusters defined by"))
      << h.Dump();
  const std::vector<double> fives = RegressHarness::Matrix("VARB");
  EXPECT_GT(std::fabs(fives[0] / v[0] - 1.0), 0.01) << fives[0] << " " << v[0];
  h.bridge_.Clear();
  h.Run(std::string(kThree) + ";Robust$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("BHHH covariance: ;Robust adds no sandwich.")) << h.Dump();
  EXPECT_EQ(RegressHarness::Matrix("VARB"), v);
}

TEST(MultinomialProbit, CovarianceParametersOutsideTheirRangesAreRefused) {
  const ChoiceModelWatch watch;
  RegressHarness h(kCells);
  RegressHarness::LoadCsv("discrete/probit3.csv");
  h.Run(std::string(kThree) + ";Maxit=0$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ASSERT_EQ(watch.FreeMap().nf, 5);  // three betas, s[A], rA,B
  struct Case {
    double sd, r;
    int err;
  };
  for (const Case& c : {Case{1.0, 0.2, 0}, Case{0.0, 0.2, 141}, Case{-1.0, 0.2, 141},
                        Case{1.0, 1.0, 142}, Case{1.0, -1.0, 142}}) {
    std::vector<double> b = {0.0, -0.5, 0.2, 0.1, c.sd, c.r}, g(7, 0.0), H(7, 0.0);
    CriterionOutput out{.g = Vec1<double>(g.data(), 5), .H = Vec1<double>(H.data(), 5)};
    ComputeMultinomialProbitCriterion(
        {}, Vec1<const double>(b.data(), 5), out,
        {ProbitSample(), watch.FreeMap(), watch.Layout(), watch.Tables()});
    EXPECT_EQ(out.err, c.err) << c.sd << " " << c.r;
  }
}

TEST(MultinomialProbit, EqualCorrelationsAndTheirErrors) {
  ChoiceModelWatch watch;
  struct Case {
    const char* eqc;
    const char* text;  // nullptr: accepted
  };
  const Case cases[] = {
      {";EQC=a,b,c[0.5]", nullptr},
      {";EQC=a,b,c", "Error. Expected [ in ;EQC=list[value] not found."},
      {";EQC=a,b[1]", "Error:Value in EQC=list[value] is not a correlation.;"},
      {";EQC=a,b[x]", "Error:Value in EQC=list[value] is not a correlation.;"},
      {";EQC=a,d[0.2]", "Error. Unrecognized alt name in ;EQC=list[value]"},
      {";EQC=a[0.2]", "Error:List needs more than 1 name in EQC=list[value]"},
      {";EQC=a,b,a[0.2]", "Error. A name is repeated in ;EQC=list[value]"},
  };
  RegressHarness::LoadCsv("discrete/probit3.csv");
  for (const Case& c : cases) {
    RegressHarness h(kCells);
    RegressHarness::LoadCsv("discrete/probit3.csv");
    h.Run(std::string(kThree) + c.eqc + ";Maxit=0$");
    if (c.text == nullptr) {
      ASSERT_TRUE(h.Errors().empty()) << h.Dump();
      const auto& L = watch.Layout();
      for (int k = 7; k <= 9; ++k) {
        EXPECT_EQ(L.fixed[At(k)], 1) << k;
        EXPECT_DOUBLE_EQ(L.start[At(k)], 0.5) << k;
      }
    } else {
      EXPECT_TRUE(h.HasError(1075, c.text)) << c.eqc << "\n" << h.Dump();
    }
  }
}

TEST(MultinomialProbit, LimitsOfAlternativesAndPanelPositions) {
  RegressHarness h(kCells);
  RegressHarness::LoadCsv("discrete/probit3.csv");
  std::string names = "a1";
  for (int a = 2; a <= 31; ++a) names += ",a" + std::to_string(a);
  h.Run("MNPR;Lhs=choice;Choices=" + names + ";Rhs=x$");
  EXPECT_TRUE(h.HasError(1020, "Cannot fit HEV or MNP model with more than 30 choices."))
      << h.Dump();
  RegressHarness p(kCells);
  RegressHarness::LoadCsv("discrete/probit_panel.csv");
  p.Run(std::string(kThree) + ";Pds=240$");
  EXPECT_TRUE(p.HasError(1020, "Table overflow: panel group has T x NALT above 500.")) << p.Dump();
}

TEST(MultinomialProbit, VarianceFunctionScalesTheCovarianceByItsExponential) {
  // P = Phi(diff / (sd exp(c w / 2))); at c = 0 the covariance is not lost.
  TwoAlternatives t;
  t.m.q = 1;
  t.m.het_first = 4;
  t.layout.k = 5;
  t.unit.x = {1.5, 0.2};
  t.unit.chosen = {0};
  t.unit.w = {2.0};
  for (double c : {0.0, 0.3, -0.4}) {
    const double theta[] = {0.0, 0.7, 1.2, 1.0, 0.3, c};
    const double sd = std::sqrt(1.44 + 1.0 - 2.0 * 0.3 * 1.2);
    auto p = [&](double cc) { return Phi(0.7 * 1.3 / (sd * std::exp(cc * 2.0 / 2.0))); };
    std::vector<double> d;
    int status = 0;
    EXPECT_NEAR(ComputeMultinomialProbitProbability(t.layout, t.m, t.unit, theta, true, &d, status),
                p(c), 1e-12);
    EXPECT_NEAR(d[5], DifferenceQuotient(p, c, ParameterDifferenceStep(c)), 1e-6) << c;
  }
}

TEST(MultinomialProbit, PanelRandomEffectsMatchTheExactLikelihood) {
  ChoiceModelWatch watch;
  const auto ref = ProbitReference();
  RegressHarness h(kCells);
  RegressHarness::LoadCsv("discrete/probit_panel.csv");
  h.Run(std::string(kThree) + ";Pds=4;REM;Maxit=0$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("MNP model with panel has     120 groups")) << h.Dump();
  EXPECT_TRUE(h.Has("Std.Devs. for random effects"));
  EXPECT_TRUE(h.Has("Correlations of random effects"));
  ASSERT_EQ(ProbitSample().units.size(), 120U);
  ASSERT_EQ(watch.Layout().k, 15);
  const double logl = SampleLogLikelihood(watch.Layout(), ref.at("panel.theta"), 10000);
  EXPECT_NEAR(logl / ref.at("panel.logl")[0], 1.0, 1e-3) << logl;
  // Group sizes read from a variable make the same individuals.
  RegressHarness v(kCells);
  RegressHarness::LoadCsv("discrete/probit_panel.csv");
  v.Run("CREATE;ti=4$\r\n" + std::string(kThree) + ";Pds=ti;REM;Maxit=0;Pts=20$");
  ASSERT_TRUE(v.Errors().empty()) << v.Dump();
  EXPECT_TRUE(v.Has("Variable number of obs./group =TI")) << v.Dump();
  ASSERT_EQ(ProbitSample().units.size(), 120U);
  EXPECT_DOUBLE_EQ(SampleLogLikelihood(watch.Layout(), ref.at("panel.theta"), 10000), logl);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing

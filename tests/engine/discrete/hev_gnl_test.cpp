// HLOG (the heteroscedastic extreme value model) and GVOSKAR (the generalized nested logit) on
// TravelMode, against the likelihoods written out in R
// (tests/oracle/discrete/make_hev_gnl_oracle.R): the quadrature probabilities and their
// derivatives, the fits with their outer-product standard errors, the GNL allocations with
// their delta-method errors and Wald statistic, and the refusals of both forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/discrete/choice_layout.h"
#include "fsrc/discrete/gnl_model.h"
#include "fsrc/discrete/hev_model.h"
#include "fsrc/discrete/nested_logit.h"
#include "fsrc/numerics/quadrature.h"
#include "tests/engine/discrete/choice_model_watch.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/central_difference_checks.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

std::map<std::string, std::vector<double>> Reference() {
  return ReadReference("tests/oracle/discrete/hev_gnl_reference.txt");
}

constexpr const char* kUtilities = ";Lhs=choice;Choices=air,train,bus,car;Rhs=gcost,wait;Rh2=one";
constexpr const char* kNests = ";Tree=fly(air,train),ground(train,bus,car)";

std::string Numbers(const std::vector<double>& v) {
  std::string s;
  char buf[40];
  for (double x : v) {
    std::snprintf(buf, sizeof buf, "%s%.17g", s.empty() ? "" : ",", x);
    s += buf;
  }
  return s;
}

int CountLines(const RegressHarness& h, const std::string& text) {
  int n = 0;
  for (const std::string& l : h.Lines()) n += l.find(text) != std::string::npos ? 1 : 0;
  return n;
}

// P on the 20-point rule equals R's; with unit scales it is the logit's within the rule's
// error; integrate() agrees within that error; the derivatives are those of P; a utility gap of
// several hundred gives 1 and 0 without overflow.
TEST(HevKernel, QuadratureProbabilitiesAndDerivatives) {
  const auto ref = Reference();
  SelectQuadratureRule(kQuadratureLaguerre, 20);
  const std::vector<double> V = ref.at("hev.kernel.V"), s = ref.at("hev.kernel.s");
  const int n = 4;
  std::vector<double> P(n), D(2 * n * n), w1(n), w2(n);
  ComputeHevProbabilities(V.data(), s.data(), n, P.data(), D.data(), w1.data(), w2.data());
  ExpectClose(P, ref.at("hev.kernel.p"), Relative(1e-12), "P");
  EXPECT_NEAR(P[0], ref.at("hev.kernel.integrate1")[0], 2e-3);
  double sum = 0.0;
  for (double p : P) sum += p;
  EXPECT_NEAR(sum, 1.0, 5e-3);
  const std::vector<double> one(n, 1.0);
  std::vector<double> Pu(n);
  ComputeHevProbabilities(V.data(), one.data(), n, Pu.data(), D.data(), w1.data(), w2.data());
  ExpectClose(Pu, ref.at("hev.kernel.unit"), Relative(1e-12), "unit scales");
  ExpectClose(Pu, ref.at("hev.kernel.logit"), RelativeOrAbsolute(3e-3), "logit");
  // Derivatives against central differences in V and in s.
  ComputeHevProbabilities(V.data(), s.data(), n, P.data(), D.data(), w1.data(), w2.data());
  // The n probabilities differenced in (V, s).
  std::vector<double> point = V;
  point.insert(point.end(), s.begin(), s.end());
  const auto rows = DifferenceJacobian(
      [&](const std::vector<double>& p, double* out) {
        std::vector<double> Dw(2 * n * n);
        ComputeHevProbabilities(p.data(), p.data() + n, n, out, Dw.data(), w1.data(), w2.data());
        return true;
      },
      point, 0, n, FixedStep(1e-6));
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(n));
  for (int k = 0; k < 2 * n; ++k)
    for (int i = 0; i < n; ++i) EXPECT_NEAR(D[i * 2 * n + k], rows[i][k], 1e-7) << i << " " << k;
  const std::vector<double> far = {400.0, 0.0, -300.0, 10.0};
  ComputeHevProbabilities(far.data(), s.data(), n, P.data(), D.data(), w1.data(), w2.data());
  EXPECT_NEAR(P[0], 1.0, 1e-12);
  for (int i = 1; i < n; ++i) EXPECT_NEAR(P[i], 0.0, 1e-12);
  for (double d : D) EXPECT_TRUE(std::isfinite(d));
}

TEST(Hev, LikelihoodAndFitEqualR) {
  const auto ref = Reference();
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  // At fixed parameters (the last scale held at 1): the quadrature likelihood.
  std::vector<double> theta = ref.at("hev.fixed.theta");
  h.Run(std::string("HLOG") + kUtilities + ";Start=" + Numbers(theta) + ";Maxit=0$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("hev.fixed.logl")[0],
              1e-10 * std::fabs(ref.at("hev.fixed.logl")[0]));
  h.bridge_.Clear();
  h.Run(std::string("HLOG") + kUtilities + "$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Heteroskedastic Extreme Value Model")) << h.Dump();
  EXPECT_TRUE(h.Has("Scale Parameters of Extreme Value Distns Minus 1.0"));
  EXPECT_TRUE(h.Has("Std.Dev=pi/(theta*sqr(6)) for H.E.V. distribution."));
  EXPECT_FALSE(h.Has("The model has"));
  ExpectClose(RegressHarness::Matrix("B"), ref.at("hev.b"), RelativeOrAbsolute(1e-5), "B");
  ExpectClose(RegressHarness::StandardErrors(), ref.at("hev.se"), RelativeOrAbsolute(1e-4), "se");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("hev.logl")[0], 1e-6);
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
  // The derived standard deviations 1.2825498/theta are printed rows, not stored ones.
  const std::vector<double> sd = ref.at("hev.sd");
  char want[40];
  std::snprintf(want, sizeof want, "%.5f", sd[0]);
  EXPECT_TRUE(h.Has(want)) << want << "\n" << h.Dump();
  EXPECT_EQ(RegressHarness::Matrix("B").size(), 9u);
}

// A scale heterogeneity term: at delta = 0 the model is the plain HEV; its gradient is that of
// the likelihood (a fit from delta = 0 moves LOGL above the plain fit's).
TEST(Hev, ScaleHeterogeneityStartsFromThePlainModel) {
  const auto ref = Reference();
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  std::vector<double> theta = ref.at("hev.fixed.theta");
  theta.push_back(0.0);
  h.Run(std::string("HLOG") + kUtilities + ";Hf1=income;Start=" + Numbers(theta) + ";Maxit=0$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("hev.fixed.logl")[0], 1e-8);
  EXPECT_TRUE(h.Has("Heterogeneity in Scales of Ext.Value Distns.")) << h.Dump();
  h.bridge_.Clear();
  h.Run(std::string("HLOG") + kUtilities + ";Hf1=income$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const double logl = RegressHarness::Scalar("LOGL");
  EXPECT_GE(logl, ref.at("hev.logl")[0] - 1e-6);
  // Without ;Hf1= the variance list ;Hfn= serves the scales (not the covariance form).
  h.bridge_.Clear();
  h.Run(std::string("HLOG") + kUtilities + ";Hfn=income$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Heteroskedastic Extreme Value Model")) << h.Dump();
  EXPECT_DOUBLE_EQ(RegressHarness::Scalar("LOGL"), logl);
}

// The situation gradients against central differences of the situation's log likelihood
// computed afresh: HEV with scale heterogeneity (the chain rule through exp(d'z)) and GNL with
// a characteristic (whose perturbations recompute only the nest sums a parameter touches).
TEST(HevGnlKernels, GradientsAreThoseOfTheSituationLikelihood) {
  const ChoiceModelWatch watch;
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  struct Case {
    std::string command;
    std::vector<double> theta;  // the full vector
  };
  const std::vector<Case> cases = {
      {std::string("HLOG") + kUtilities + ";Hf1=income;Maxit=0$",
       {-0.02, -0.09, 5.5, 4.0, 3.3, 0.8, 1.3, 0.9, 1.0, 0.01}},
      {std::string("GVOSKAR") + kUtilities + kNests + ";GNL=income;Maxit=0$",
       {-0.016, -0.097, 5.8, 3.9, 3.2, 0.6, 1.7, 0, 0, 0.4, 0, 0, 0, 0, 0.02, 0, 0}},
  };
  for (const Case& c : cases) {
    h.bridge_.Clear();
    h.Run(c.command);
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const NestedSituationStoreRecord& m = NestedSituationStore;
    const ParameterFreeMapRecord& free_map = watch.FreeMap();
    ASSERT_EQ(watch.Layout().k + 1, static_cast<int>(c.theta.size()) + 1);
    std::vector<double> theta(1, 0.0);
    theta.insert(theta.end(), c.theta.begin(), c.theta.end());
    for (int s : {0, 33, 150}) {
      NestedKernelResult r;
      ComputeChoiceProbabilityKernel(watch.Layout(), watch.Tables(), m, s, theta.data(), 2, r,
                                     &free_map);
      ASSERT_EQ(r.status, 0);
      const std::vector<double> num = DifferenceGradient(
          [&](const std::vector<double>& at) {
            NestedKernelResult a;
            ComputeChoiceProbabilityKernel(watch.Layout(), watch.Tables(), m, s, at.data(), 1, a);
            return a.logl;
          },
          theta, 1, ScaledStep(1e-5));
      ASSERT_EQ(num.size(), theta.size() - 1);
      for (int p = 1; p < static_cast<int>(theta.size()); ++p) {
        if (free_map.map[static_cast<std::size_t>(p)] < 0) continue;
        const double want = num[static_cast<std::size_t>(p - 1)];
        EXPECT_NEAR(r.gradient[static_cast<std::size_t>(p - 1)], want,
                    1e-5 * std::max(1.0, std::fabs(want)))
            << c.command << " situation " << s << " parameter " << p;
      }
    }
  }
}

TEST(Hev, RefusalsAndLimits) {
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  struct Case {
    std::string options;
    int code;
    std::string text;
  };
  const std::vector<Case> cases = {
      {";IVSET:(air,train,bus,car)=1", 1079, "At least one variance in HEV model must be fixed."},
      {";IVSET:(air,plane)=1", 1092, ""},
      // ;SDV= sets the scales: all freed, a bad value, the wrong number of items.
      {";SDV=(1),(1),(1),(1)", 1079, "At least one variance in HEV model must be fixed."},
      {";SDV=-1", 1073, "Invalid value given for correl. or std.dev. in list"},
      {";SDV=(1),(1),1", 1074, "did not give enough values"},
      {";Tree=fly(air),ground(train,bus,car)", 1053, "Nested models are not available"},
  };
  for (const Case& c : cases) {
    h.bridge_.Clear();
    h.Run(std::string("HLOG") + kUtilities + c.options + "$");
    EXPECT_TRUE(h.HasError(c.code, c.text)) << c.options << "\n" << h.Dump();
  }
  // ;IVSET ties scales: air and train share one.
  h.bridge_.Clear();
  h.Run(std::string("HLOG") + kUtilities + ";IVSET:(air,train)=1$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double> b = RegressHarness::Matrix("B");
  ASSERT_EQ(b.size(), 9u);
  EXPECT_EQ(b[5], b[6]);
  // The same tie through the scales' list: equal labels share one parameter.
  h.bridge_.Clear();
  h.Run(std::string("HLOG") + kUtilities + ";SDV=sa,sa,(1),1$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double> tied = RegressHarness::Matrix("B");
  ASSERT_EQ(tied.size(), 9u);
  for (std::size_t k = 0; k < b.size(); ++k) EXPECT_NEAR(tied[k], b[k], 1e-6) << k;
  // A scale of 0 is not admissible: 141 is reported at most five times and the fit fails.
  h.bridge_.Clear();
  h.Run(std::string("HLOG") + kUtilities + ";IVSET:(car)=[0]$");
  EXPECT_GE(CountLines(h, "141:"), 1) << h.Dump();
  EXPECT_LE(CountLines(h, "141:"), 5) << h.Dump();
  EXPECT_FALSE(h.Errors().empty());
}

// 30 alternatives run; 31 are refused with 1020.
TEST(Hev, ThirtyAlternativesRunThirtyOneAreRefused) {
  for (int J : {30, 31}) {
    RegressHarness h;
    const int S = 60;
    std::vector<double> choice, x;
    unsigned state = 12345;
    for (int s = 0; s < S; ++s)
      for (int j = 0; j < J; ++j) {
        state = state * 1103515245u + 12345u;
        x.push_back(static_cast<double>((state >> 8) % 1000) / 100.0);
        choice.push_back(j == (s * 7) % J ? 1.0 : 0.0);
      }
    LoadColumns({"choice", "x"}, {choice, x});
    std::string names;
    for (int j = 1; j <= J; ++j) names += (j > 1 ? "," : "") + std::string("a") + std::to_string(j);
    h.Run("HLOG;Lhs=choice;Choices=" + names + ";Rhs=x;Maxit=0$");
    if (J == 30) {
      EXPECT_FALSE(h.HasError(1020, "")) << h.Dump();
      EXPECT_TRUE(h.Has("Heteroskedastic Extreme Value Model")) << h.Dump();
    } else {
      EXPECT_TRUE(h.HasError(1020, "Cannot fit HEV or MNP model with more than 30 choices."))
          << h.Dump();
    }
  }
}

// With single memberships the GNL is the RU2 nested logit with IV = theta; two nests with
// equal constants share an alternative half and half.
TEST(Gnl, SingleMembershipsAreTheNestedLogitAndEqualConstantsSplitInHalves) {
  const auto ref = Reference();
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  const std::vector<double> mnl = {-0.01578374520719306, -0.097090522952980568, 5.7763588750150063,
                                   3.9230012362731039, 3.2107347114919236};
  std::vector<double> nested = mnl;
  nested.push_back(0.7);
  nested.push_back(0.6);
  h.Run(std::string("VOSKAR") + kUtilities +
        ";Tree=fly(air,train),ground(bus,car);RU2;Maxit=0;Start=" + Numbers(nested) + "$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const double want = RegressHarness::Scalar("LOGL");
  std::vector<double> gnl = mnl;
  gnl.push_back(0.7);
  gnl.push_back(0.6);
  h.bridge_.Clear();
  h.Run(std::string("GVOSKAR") + kUtilities +
        ";Tree=fly(air,train),ground(bus,car);Maxit=0;Start=" + Numbers(gnl) + "$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), want, 1e-10 * std::fabs(want));
  // Overlapping nests at fixed values: R's likelihood; train's two memberships at equal
  // constants get one half each.
  h.bridge_.Clear();
  std::vector<double> fixed = ref.at("gnl.fixed.theta");
  fixed.back() = 0.0;
  h.Run(std::string("GVOSKAR") + kUtilities + kNests + ";Maxit=0;Start=" + Numbers(fixed) + "$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ASSERT_EQ(GnlTables.memberships, 5);
  EXPECT_DOUBLE_EQ(GnlTables.alpha[2], 0.5);
  EXPECT_DOUBLE_EQ(GnlTables.alpha[3], 0.5);
  EXPECT_DOUBLE_EQ(GnlTables.alpha[1], 1.0);
  EXPECT_TRUE(h.Has("Estimated Allocations of Choices to Branches")) << h.Dump();
  h.bridge_.Clear();
  h.Run(std::string("GVOSKAR") + kUtilities + kNests +
        ";Maxit=0;Start=" + Numbers(ref.at("gnl.fixed.theta")) + "$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("gnl.fixed.logl")[0],
              1e-10 * std::fabs(ref.at("gnl.fixed.logl")[0]));
}

TEST(Gnl, OverlappingNestsFitEqualR) {
  const auto ref = Reference();
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  h.Run(std::string("GVOSKAR") + kUtilities + kNests + "$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Generalized Nested Logit Model"));
  EXPECT_TRUE(h.Has("Dissimilarity parameters. These are mu(branch)."));
  EXPECT_TRUE(h.Has("Structural MLOGIT Allocation Model: Constants"));
  EXPECT_TRUE(h.Has("GNL: Model uses random utility form RU1"));
  EXPECT_TRUE(h.Has("Prob(alt=j|br=B)       =[a(j|B)*exp(V(j))]^1/mu(B) /")) << h.Dump();
  // The stored vector holds every parameter, the held reference allocations at 0.
  std::vector<double> b = ref.at("gnl.b"), se = ref.at("gnl.se");
  for (int k : {7, 8, 10, 11}) {
    b.insert(b.begin() + k, 0.0);
    se.insert(se.begin() + k, 0.0);
  }
  ExpectClose(RegressHarness::Matrix("B"), b, RelativeOrAbsolute(1e-5), "B");
  ExpectClose(RegressHarness::StandardErrors(), se, RelativeOrAbsolute(1e-4), "se");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("gnl.logl")[0], 1e-6);
  EXPECT_NEAR(GnlTables.alpha[2], ref.at("gnl.alloc")[0], 1e-5);
  EXPECT_NEAR(GnlTables.alpha_se[3], ref.at("gnl.alloc_se")[0], 1e-4);
  EXPECT_EQ(GnlTables.wald, -1.0);  // no characteristic: no Wald line
}

TEST(Gnl, AllocationCharacteristicWaldTestEqualsR) {
  const auto ref = Reference();
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  h.Run(std::string("GVOSKAR") + kUtilities + kNests + ";GNL=income$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Structural MLOGIT Parameters: Coefficient on INCOME")) << h.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("gnlz.logl")[0], 1e-6);
  EXPECT_NEAR(GnlTables.alpha[2], ref.at("gnlz.alloc")[0], 1e-5);
  EXPECT_NEAR(GnlTables.alpha_se[2], ref.at("gnlz.alloc_se")[0], 1e-4);
  EXPECT_NEAR(GnlTables.wald, ref.at("gnlz.wald")[0], 1e-3 * ref.at("gnlz.wald")[0]);
  EXPECT_EQ(GnlTables.wald_df, 2);
  EXPECT_TRUE(h.Has("Chi-sq =    2.2667 Deg.Fr.=  2, P = 0.3219.")) << h.Dump();
  EXPECT_TRUE(h.Has("At the sample mean of INCOME")) << h.Dump();
}

// The derivatives of ln P in the utilities: with every theta 1 they are the logit's
// (delta - P); in general they carry the utilities' slopes to the derivatives of ln P in beta.
TEST(Gnl, DerivativeMatrixIsThatOfTheLogProbabilities) {
  ChoiceModelWatch watch;
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  const std::vector<double> start = {-0.016, -0.097, 5.8, 3.9, 3.2, 0.6, 0.45, 0.4};
  h.Run(std::string("GVOSKAR") + kUtilities + kNests + ";Maxit=0;Start=" + Numbers(start) + "$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const ChoiceModelParameterLayoutRecord& L = watch.Layout();
  std::vector<double> theta(static_cast<std::size_t>(L.k) + 1, 0.0);
  for (std::size_t i = 0; i < start.size() - 1; ++i) theta[i + 1] = start[i];
  theta[L.iv_first + 1] = 0.6;
  theta[L.iv_first + 2] = 0.45;
  theta[static_cast<std::size_t>(GnlTables.allocation_first) + 3] = 0.4;
  const NestedSituationStoreRecord& m = NestedSituationStore;
  std::vector<double> D;
  for (int s : {0, 7, 100}) {
    ComputeGnlDerivativeMatrix(watch.Layout(), watch.Tables(), m, s, theta.data(), D);
    const int n = 4;
    ASSERT_EQ(D.size(), 16u);
    // ln P of the n alternatives differenced in beta (theta's first nb parameters).
    const auto rows = DifferenceJacobian(
        [&](const std::vector<double>& beta, double* out) {
          std::vector<double> at = theta;
          std::copy(beta.begin(), beta.end(), at.begin());
          NestedKernelResult r;
          ComputeGnlSituation(watch.Layout(), watch.Tables(), m, s, at.data(), 0, r);
          for (int i = 0; i < n; ++i) out[i] = std::log(r.probability[i]);
          return true;
        },
        std::vector<double>(theta.begin(), theta.begin() + m.nb + 1), 1, n, FixedStep(1e-6));
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(n));
    for (int p = 1; p <= m.nb; ++p) {
      for (int i = 0; i < n; ++i) {
        double want = 0.0;
        for (int k = 0; k < n; ++k)
          want += D[static_cast<std::size_t>(i * n + k)] *
                  m.x[static_cast<std::size_t>((m.first[s] + k) * m.nb + p - 1)];
        const double got = rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(p - 1)];
        EXPECT_NEAR(got, want, 1e-6) << s << " " << p << " " << i;
      }
    }
  }
  // Every theta 1: the logit's derivatives.
  theta[L.iv_first + 1] = theta[L.iv_first + 2] = 1.0;
  ComputeGnlDerivativeMatrix(watch.Layout(), watch.Tables(), m, 0, theta.data(), D);
  NestedKernelResult r;
  ComputeGnlSituation(watch.Layout(), watch.Tables(), m, 0, theta.data(), 0, r);
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(D[static_cast<std::size_t>(i * 4 + k)], (i == k ? 1.0 : 0.0) - r.probability[k],
                  1e-12);
}

TEST(Gnl, RefusalsAndTheNestParameterRange) {
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  const std::vector<double> mnl = {-0.016, -0.097, 5.8, 3.9, 3.2};
  auto with = [&](double t) {
    std::vector<double> v = mnl;
    v.push_back(t);
    v.push_back(0.5);
    v.push_back(0.0);
    return Numbers(v);
  };
  h.Run(std::string("GVOSKAR") + kUtilities + kNests + ";Maxit=0;Start=" + with(100.0) + "$");
  EXPECT_TRUE(h.Errors().empty()) << h.Dump();
  h.bridge_.Clear();
  h.Run(std::string("GVOSKAR") + kUtilities + kNests + ";Maxit=0;Start=" + with(100.0001) + "$");
  EXPECT_TRUE(h.HasError(142, "")) << h.Dump();
  struct Case {
    std::string options;
    int code;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"", 1020, "GNL model needs ;TREE"},
      {";Tree=fly(air,train),ground(bus,car,bus)", 1015, ""},
      {";Tree=fly(air),ground(bus,car)", 1014, ""},
      {std::string(kNests) + ";GNL=income,size", 1053,
       "Only one characteristic in GNL allocation model."},
      {std::string(kNests) + ";IVSET:(fly,ground)=0.5", 890, "IVSET with GNL"},
  };
  for (const Case& c : cases) {
    h.bridge_.Clear();
    h.Run(std::string("GVOSKAR") + kUtilities + c.options + "$");
    EXPECT_TRUE(h.HasError(c.code, c.text)) << c.options << "\n" << h.Dump();
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing

// The random-effects PROBIT and ORDERED forms (;Pds=) against R
// (tests/oracle/choice/make_probit_panel_oracle.R, the quadrature likelihood written out in R
// with statmod's Hermite nodes): the criterion at fixed parameters, the fits, the LM test,
// the start values and the fallback to the pooled model.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "fsrc/choice/probit_command.h"
#include "fsrc/choice/random_effects_probit.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/records/partials_model_setup.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "fsrc/numerics/quadrature.h"
#include "fsrc/userfunc/partial_effects_command.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/central_difference_checks.h"
#include "tests/support/expect_close.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::DifferenceGradient;
using testing::FixedStep;

using testing::ExpectClose;
using testing::RegressHarness;
using Vec = std::vector<double>;

std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

const std::map<std::string, Vec>& Reference() {
  static const std::map<std::string, Vec> ref =
      testing::ReadReference("tests/oracle/choice/probit_panel_reference.txt");
  return ref;
}
const Vec& Ref(const std::string& key) {
  static const Vec none;
  const auto it = Reference().find(key);
  return it == Reference().end() ? none : it->second;
}

const std::map<std::string, Vec>& Cases() {
  static const std::map<std::string, Vec> ref =
      testing::ReadReference("tests/oracle/choice/probit_panel_cases_reference.txt");
  return ref;
}

// A random-effects sample of rows y, the regressor columns and groups of consecutive rows
// (group ids in row order), the 20-point rule installed.
ProbitSampleRecord PanelSample(const Vec& y, const std::vector<const Vec*>& columns,
                               const Vec& group, int link, int J) {
  ProbitSampleRecord s;
  s.K = static_cast<int>(columns.size());
  s.N = static_cast<int>(y.size());
  s.link = link;
  s.y = y;
  s.w.assign(y.size(), 1.0);
  for (std::size_t i = 0; i < y.size(); ++i)
    for (const Vec* c : columns) s.x.push_back(c == nullptr ? 1.0 : (*c)[i]);
  RandomEffectsPanelRecord& p = s.panel;
  p.active = true;
  p.ordered = J > 0;
  p.J = J;
  p.link = link;
  for (std::size_t i = 0; i < y.size(); ++i)
    if (i == 0 || group[i] != group[i - 1]) p.first.push_back(static_cast<int>(i));
  p.first.push_back(s.N);
  SelectQuadratureRule(kQuadratureHermite, 20);
  InstallRandomEffectsNodes(p);
  s.active = true;
  return s;
}

ProbitSampleRecord PsidSample(int link) {
  Vec id;
  for (int i = 0; i < 595; ++i)
    for (int t = 0; t < 7; ++t) id.push_back(i);
  return PanelSample(Ref("data.union"),
                     {nullptr, &Ref("data.lwage"), &Ref("data.exper"), &Ref("data.south")}, id,
                     link, 0);
}

ProbitSampleRecord WineSample() {
  return PanelSample(Ref("wine.rating"), {nullptr, &Ref("wine.warm"), &Ref("wine.contact")},
                     Ref("wine.judge"), kOrderedNormalLink, 5);
}

struct Evaluation {
  int err = 0;
  double F = 0.0;
  Vec g, H;
};

Evaluation Evaluate(const ProbitSampleRecord& s, Vec b, bool curvature = false) {
  const int n = static_cast<int>(b.size());
  b.insert(b.begin(), 0.0);
  Evaluation e;
  e.g.assign(Z(n + 4), 0.0);
  e.H.assign(Z((n + 2) * (n + 2) + 1), 0.0);
  CriterionOutput out{.g = Vec1<double>(e.g.data(), n), .H = Vec1<double>(e.H)};
  ComputeProbitFamilyCriterion({.curvature = curvature}, Vec1<const double>(b.data(), n), out, s);
  e.err = out.err;
  e.F = out.F;
  e.g = Vec(e.g.begin() + 1, e.g.begin() + 1 + n);
  return e;
}

// The criterion at fixed parameters: F and its gradient equal R's quadrature likelihood for
// the binary probit, the complementary log-log and the ordered probit.
TEST(ProbitPanelCriterion, EqualsQuadratureLikelihoodOfR) {
  ASSERT_FALSE(Ref("at.probit.F").empty());
  struct Case {
    const char* key;
    ProbitSampleRecord s;
  };
  Case cases[] = {
      {"at.probit", PsidSample(0)}, {"at.cloglog", PsidSample(2)}, {"at.wine", WineSample()}};
  for (const Case& c : cases) {
    const std::string k = c.key;
    const Evaluation e = Evaluate(c.s, Ref(k + ".b"));
    ASSERT_EQ(e.err, 0) << k;
    EXPECT_NEAR(e.F, Ref(k + ".F")[0], 1e-9 * std::fabs(Ref(k + ".F")[0])) << k;
    ExpectClose(e.g, Ref(k + ".g"), {.relative = 1e-6, .absolute = 1e-6}, k + " gradient");
  }
}

// The curvature is the groups' outer products: a group's score is the difference of F with
// and without it, and H sums w d d'. Checked on a two-group sample against a hand sum.
TEST(ProbitPanelCriterion, CurvatureIsTheSumOfGroupOuterProducts) {
  ProbitSampleRecord s = WineSample();
  const Vec b = Ref("at.wine.b");
  const Evaluation whole = Evaluate(s, b, true);
  ASSERT_EQ(whole.err, 0);
  const int n = 7;
  Vec H(Z(n * (n + 1) / 2 + 1), 0.0);
  Vec bb(b);
  bb.insert(bb.begin(), 0.0);
  for (int g = 0; g < s.panel.groups(); ++g) {
    Vec d(Z(n + 1), 0.0);
    double lnL = 0.0;
    RandomEffectsGroupTerms(s, bb.data(), g, lnL, d.data());
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= i; ++j) H[Z(i * (i - 1) / 2 + j)] += d[Z(i)] * d[Z(j)];
  }
  for (std::size_t p = 1; p < H.size(); ++p)
    EXPECT_NEAR(whole.H[p], H[p], 1e-9 * (1 + std::fabs(H[p])));
}

// Failures and edges: a negative binary theta fails with 142 and unordered thresholds with
// 43 before any group is read; theta = 0 gives the pooled likelihood; a group whose likelihood
// is below 1e-150 adds w ln(1e-150) and leaves the gradient as it was; a group with no usable
// row adds nothing.
TEST(ProbitPanelCriterion, FailuresFloorAndEmptyGroups) {
  const ProbitSampleRecord psid = PsidSample(0);
  EXPECT_EQ(Evaluate(psid, {-1.2, 0.1, -0.01, 0.3, -0.01}).err, 142);
  const ProbitSampleRecord wine = WineSample();
  EXPECT_EQ(Evaluate(wine, {-1.4, 1.5, 0.9, 0.9, 3.0, 2.0, 0.8}).err, 43);
  EXPECT_EQ(Evaluate(wine, {-1.4, 1.5, 0.9, -0.1, 2.0, 3.0, 0.8}).err, 43);

  // theta = 0: the pooled probit log likelihood at the pooled estimates.
  Vec pooled = Ref("pooled.b");
  pooled.push_back(0.0);
  const Evaluation at_zero = Evaluate(psid, pooled);
  ASSERT_EQ(at_zero.err, 0);
  EXPECT_NEAR(-at_zero.F, Ref("pooled.logl")[0], 1e-7);

  // A small sample of two groups, then a third whose rows make its likelihood vanish.
  const Vec y2 = {1, 0, 1, 0, 0, 1};
  const Vec x2 = {0.5, -0.2, 0.3, 0.1, 0.4, -0.3};
  const ProbitSampleRecord two = PanelSample(y2, {nullptr, &x2}, {0, 0, 0, 1, 1, 1}, 0, 0);
  Vec y3 = y2, x3 = x2, id3 = {0, 0, 0, 1, 1, 1};
  for (int t = 0; t < 40; ++t) {
    y3.push_back(t % 2);
    x3.push_back(t % 2 == 0 ? 30.0 : -30.0);  // each row's outcome all but impossible
    id3.push_back(2);
  }
  ProbitSampleRecord three = PanelSample(y3, {nullptr, &x3}, id3, 0, 0);
  three.w.back() = 2.0;  // the group's weight is its last row's
  const Vec b = {0.2, 0.7, 0.5};
  const Evaluation e2 = Evaluate(two, b), e3 = Evaluate(three, b);
  ASSERT_EQ(e3.err, 0);
  EXPECT_NEAR(e3.F - e2.F, -2.0 * std::log(kSmallestGroupLikelihood), 1e-9);
  ExpectClose(e3.g, e2.g, {.relative = 1e-13, .absolute = 1e-13}, "gradient");

  // The empty group (as the data pass leaves a group whose rows all hold missing values).
  ProbitSampleRecord empty = two;
  empty.panel.first = {0, 3, 3, 6};
  const Evaluation e4 = Evaluate(empty, b);
  EXPECT_EQ(e4.F, e2.F);
}

// Proportions data: P = Phi^y (1 - Phi)^(1-y) per row; theta = 0 gives the fractional
// probit's likelihood, and the gradient equals central differences of F.
TEST(ProbitPanelCriterion, ProportionsData) {
  const Vec y = {0.3, 0.6, 0.1, 0.8, 0.5, 0.2};
  const Vec x = {0.5, -0.2, 0.3, 0.1, 0.4, -0.3};
  ProbitSampleRecord s = PanelSample(y, {nullptr, &x}, {0, 0, 1, 1, 2, 2}, 0, 0);
  s.panel.grouped = true;
  double pooled = 0.0;
  for (std::size_t i = 0; i < y.size(); ++i) {
    const double P = 0.5 * std::erfc(-(0.1 + 0.4 * x[i]) / std::sqrt(2.0));
    pooled += y[i] * std::log(P) + (1 - y[i]) * std::log(1 - P);
  }
  EXPECT_NEAR(-Evaluate(s, {0.1, 0.4, 0.0}).F, pooled, 1e-12);
  const Vec b = {0.1, 0.4, 0.6};
  const Evaluation e = Evaluate(s, b);
  const Vec num =
      DifferenceGradient([&s](const Vec& at) { return Evaluate(s, at).F; }, b, 0, FixedStep(1e-6));
  ASSERT_EQ(num.size(), 3U);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(e.g[Z(k)], num[Z(k)], 1e-6) << k;
}

class ProbitPanelTest : public ::testing::Test {
 protected:
  void LoadPsid() {
    testing::LoadColumns(
        {"UNION", "LWAGE", "EXPER", "SOUTH"},
        {Ref("data.union"), Ref("data.lwage"), Ref("data.exper"), Ref("data.south")});
  }
  void Run(const std::string& command) {
    h_.bridge_.Clear();
    SetResultScalar(kScalarExitcode, 9.0);
    h_.Run(command);
  }
  std::string FirstError() const {
    const auto e = h_.Errors();
    return e.empty() ? std::string() : e.front();
  }
  RegressHarness h_{900 * 4200};
};

std::string Values(const Vec& v) {
  std::string text;
  char buf[40];
  for (double x : v) {
    std::snprintf(buf, sizeof buf, "%s%.15g", text.empty() ? "" : ",", x);
    text += buf;
  }
  return text;
}

// The random-effects probit and complementary log-log on a generated panel (300 groups of 5):
// b and Rho, their covariance (the inverse of the groups' outer products carried to Rho) and
// LogL equal R's maximisation of the same quadrature likelihood (to 1e-5: the BFGS search ends
// where its line search no longer improves F, 4e-9 above R's maximum), and ordinal::clmm; the box
// shows the pooled model's LM test, then the panel and the LM, LR and Wald lines.
TEST_F(ProbitPanelTest, RandomEffectsFitsEqualQuadratureFitsOfR) {
  testing::LoadColumns({"Y", "X1", "X2"}, {Ref("gen.y"), Ref("gen.x1"), Ref("gen.x2")});
  Run("PROBIT;Lhs=y;Rhs=one,x1,x2;Pds=5;Hpt=20$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), Ref("gen.b"), {.relative = 1e-5, .absolute = 1e-8}, "b");
  ExpectClose(RegressHarness::Matrix("B"), Ref("gen.clmm.b"), {.relative = 1e-4, .absolute = 1e-6},
              "clmm b");
  ExpectClose(RegressHarness::Matrix("VARB"), Ref("gen.varb"), {.relative = 1e-4, .absolute = 1e-9},
              "varb");
  const double logl = Ref("gen.logl")[0];
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl, 1e-6);
  EXPECT_NEAR(RegressHarness::Scalar("RHO"), Ref("gen.b")[3], 5e-6);
  EXPECT_NEAR(RegressHarness::Scalar("VARRHO"), Ref("gen.varb")[15], 1e-4 * Ref("gen.varb")[15]);
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
  char lr[64];
  std::snprintf(lr, sizeof lr, "LR   ChiSqd%9.3f   P value  0.00000",
                -2.0 * (Ref("gen.pooled.logl")[0] - logl));
  for (const char* text :
       {"Binomial Probit Model", "------ LM test for Random Effects -----",
        "Random Effects Binary Probit Model", "Sample is  5 pds and   300 individuals.",
        "- ChiSqd[1] tests for random effects  -", static_cast<const char*>(lr), "     Rho|"})
    EXPECT_TRUE(h_.Has(text)) << text << "\n" << h_.Dump();

  // The complementary log-log form: no LM test.
  Run("COMP;Lhs=y;Rhs=one,x1,x2;Pds=5;Hpt=20$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), Ref("gen.comp.b"), {.relative = 1e-5, .absolute = 1e-8},
              "comp b");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), Ref("gen.comp.logl")[0], 1e-6);
  EXPECT_TRUE(h_.Has("Random Effects Complement.Log Log Model")) << h_.Dump();
  EXPECT_FALSE(h_.Has("LM test")) << h_.Dump();
}

// PSID7682 (union, 595 x 7): the LM statistic equals its formula in R at the pooled
// estimates; from R's start (;Start= with Rho = 1/3) the 20-point fit reaches R's maximum.
// With few points the likelihood of this very persistent outcome (Rho near 0.97) has several
// local maxima, so the start decides which one a search reaches (see
// tests/oracle/choice/make_probit_panel_cases_oracle.R).
TEST_F(ProbitPanelTest, PsidLmStatisticAndStartValues) {
  testing::LoadColumns(
      {"UNION", "LWAGE", "EXPER", "SOUTH"},
      {Ref("data.union"), Ref("data.lwage"), Ref("data.exper"), Ref("data.south")});
  Vec start = Ref("pooled.b");
  start.push_back(1.0 / 3.0);
  Run("PROBIT;Lhs=union;Rhs=one,lwage,exper,south;Pds=7;Hpt=20;Start=" + Values(start) + "$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("LMSTAT"), Ref("lm.stat")[0], 1e-6 * Ref("lm.stat")[0]);
  ExpectClose(RegressHarness::Matrix("B"), Ref("re.b"), {.relative = 1e-6, .absolute = 1e-8}, "b");
  ExpectClose(RegressHarness::Matrix("VARB"), Ref("re.varb"), {.relative = 1e-4, .absolute = 1e-9},
              "varb");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), Ref("re.logl")[0], 1e-6);
  EXPECT_TRUE(h_.Has("ChiSqd.[1]  516.336    P value  0.00000")) << h_.Dump();
}

// PSID7682 with the 96-point rule and the default start (the pooled estimates,
// theta = 0.01): b, Rho, their covariance and LogL equal R's maximisation of the same
// likelihood from the same start.
TEST_F(ProbitPanelTest, PsidDefaultRuleAndStartReachRsMaximum) {
  const auto& c = Cases();
  LoadPsid();
  Run("PROBIT;Lhs=union;Rhs=one,lwage,exper,south;Pds=7;Hpt=96$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), c.at("psid96.b"), {.relative = 1e-6, .absolute = 1e-8},
              "b");
  ExpectClose(RegressHarness::Matrix("VARB"), c.at("psid96.varb"),
              {.relative = 1e-4, .absolute = 1e-9}, "varb");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), c.at("psid96.logl")[0], 1e-6);
}

// ;Start= ending in 1.0 fails with 142, a wrong count with 134; 0.0 starts theta at 0, where
// the likelihood's slope in theta is 0, so the pooled estimates stand;
// ;Maxit=0 reports the pooled model and the LM lines only; ;Rh2= and grouped data on a panel
// give 369; ;Het and ;Robust 890 (;Cluster= the pre-scan refuses on a panel).
TEST_F(ProbitPanelTest, StartValuesLimitsAndRefusals) {
  testing::LoadColumns({"Y", "X1", "X2"}, {Ref("gen.y"), Ref("gen.x1"), Ref("gen.x2")});
  const std::string model = "PROBIT;Lhs=y;Rhs=one,x1,x2;Pds=5;Hpt=20";
  struct Case {
    std::string tail;
    std::string error;
  };
  const Case cases[] = {
      {";Start=0.3,0.6,-0.5,1.0$", "Warning  142"},
      {";Start=0.3,0.6,-0.5$", "Error    134"},
      {";Rh2=one,x2$", "Error    369"},
      {";Het;Hfn=x2$", "Error    890"},
      {";Robust$", "Error    890"},
  };
  for (const Case& c : cases) {
    Run(model + c.tail);
    EXPECT_EQ(FirstError().substr(0, 12), c.error) << c.tail << "\n" << h_.Dump();
    EXPECT_FALSE(h_.Has("Random Effects Binary Probit Model")) << c.tail;
  }
  Run(model + ";Start=0.3,0.6,-0.5,0.0$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_EQ(RegressHarness::Scalar("RHO"), 0.0);
  EXPECT_TRUE(h_.Has("NOTE:Estimate of RHO is < .001.Set to 0")) << h_.Dump();
  // ;Hold keeps the population-averaged equation b sqrt(1 - Rho).
  Run(model + ";Hold$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  ASSERT_EQ(HeldSelectionEquation.coefficient.size(), 3u) << h_.Dump();
  for (std::size_t k = 0; k < 3; ++k)
    EXPECT_NEAR(HeldSelectionEquation.coefficient[k],
                Ref("gen.b")[k] * std::sqrt(1.0 - Ref("gen.b")[3]), 2e-5)
        << k;
  Run(model + ";Maxit=0$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_TRUE(h_.Has("------ LM test for Random Effects -----")) << h_.Dump();
  EXPECT_FALSE(h_.Has("Random Effects Binary Probit Model")) << h_.Dump();
  EXPECT_EQ(RegressHarness::Matrix("B").size(), 3u);
  const int logl_obs = FindVariable(EngineName("LOGL_OBS"));
  ASSERT_GT(logl_obs, 1);
  double sum = 0.0;
  for (int r = 1; r <= 1500; ++r) sum += FetchDataCell(r, logl_obs - 1);
  EXPECT_NEAR(sum, Ref("gen.pooled.logl")[0], 1e-6);  // the pooled model's rows
  Vec share = Ref("gen.y");
  for (std::size_t i = 0; i < share.size(); ++i) share[i] = 0.2 + 0.6 * share[i];
  testing::LoadColumns({"Y", "X1", "X2"}, {share, Ref("gen.x1"), Ref("gen.x2")});
  Run(model + "$");
  EXPECT_EQ(FirstError().substr(0, 12), "Error    369") << h_.Dump();
}

// Outcomes that alternate within each group (negatively correlated): theta ends below 0.001,
// and the pooled estimates stand with Rho = 0 and the two notes.
TEST_F(ProbitPanelTest, NegativelyCorrelatedOutcomesKeepThePooledModel) {
  Vec y, x;
  for (int i = 0; i < 400; ++i) {
    y.push_back((i / 2 + i) % 2);
    x.push_back(std::sin(1.7 * i));
  }
  testing::LoadColumns({"Y", "X"}, {y, x});
  Run("PROBIT;Lhs=y;Rhs=one,x$");
  const Vec pooled = RegressHarness::Matrix("B");
  Run("PROBIT;Lhs=y;Rhs=one,x;Pds=2$");
  // The line search's trials of a negative theta are refused (warning 142) on the way.
  for (const std::string& e : h_.Errors()) EXPECT_EQ(e.substr(0, 12), "Warning  142") << e;
  const Vec b = RegressHarness::Matrix("B");
  ASSERT_EQ(b.size(), 3u);
  EXPECT_NEAR(b[0], pooled[0], 1e-12);
  EXPECT_NEAR(b[1], pooled[1], 1e-12);
  EXPECT_EQ(b[2], 0.0);
  EXPECT_EQ(RegressHarness::Scalar("RHO"), 0.0);
  EXPECT_TRUE(h_.Has("NOTE:Estimate of RHO is < .001.Set to 0")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Results unchanged from PROBIT estimates.")) << h_.Dump();
  EXPECT_TRUE(h_.Has("LR   ChiSqd    0.000   P value  1.00000")) << h_.Dump();
}

// ;Marginal effects after the random-effects probit: the effects at the means on the scale of
// sqrt(1 - Rho), with the Rho column in their Jacobian, equal R's delta-method values
// (tests/oracle/choice/make_probit_panel_effects_oracle.R); PARTIALS gets the type-34 set-up
// and its average effect equals R's.
TEST_F(ProbitPanelTest, PartialEffectsOfTheRandomEffectsProbit) {
  const auto eff = testing::ReadReference("tests/oracle/choice/probit_panel_effects_reference.txt");
  testing::LoadColumns({"Y", "X1", "X2"}, {Ref("gen.y"), Ref("gen.x1"), Ref("gen.x2")});
  Run("PROBIT;Lhs=y;Rhs=one,x1,x2;Pds=5;Hpt=20;Marginal effects$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_TRUE(h_.Has("| They are computed at the means of the Xs  |")) << h_.Dump();
  const ResultMatrixRowsRecord& r = ResultMatrixRows();
  ASSERT_EQ(r.count, 2) << h_.Dump();  // x1 and x2: the constant has no row
  for (int i = 1; i <= 2; ++i) {
    const auto& row = r.row[Z(i)];
    const double e = eff.at("gen.me")[Z(i - 1)], se = eff.at("gen.mese")[Z(i - 1)];
    EXPECT_NEAR(row[0], e, 2e-5 * std::fabs(e)) << i;
    EXPECT_NEAR(row[1], se, 1e-4 * se) << i;
  }
  EXPECT_EQ(PartialsModelSetup.type, 34);
  // PARTIALS averages the effect over the sample with the same scale.
  Run("PARTIALS;Effects:x1$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ASSERT_EQ(PartialEffectRows.value.size(), 1u) << h_.Dump();
  const Vec& ape = eff.at("gen.ape.x1");
  EXPECT_NEAR(PartialEffectRows.value[0], ape[0], 2e-5 * ape[0]);
  EXPECT_NEAR(PartialEffectRows.se[0], ape[1], 1e-4 * ape[1]);
}

// ORDERED;Pds= on wine (9 judges x 8 bottles): beta, the thresholds and Sigma, their
// covariance (carried to Sigma by sign(theta)/sqrt(2)) and LogL equal R's quadrature fit and
// ordinal::clmm; RHO is Sigma^2/(1 + Sigma^2), VARRHO its delta-method variance; LOGL_OBS
// shares each group's log likelihood over its rows.
TEST_F(ProbitPanelTest, RandomEffectsOrderedEqualsQuadratureFitOfR) {
  testing::LoadColumns(
      {"RATING", "WARM", "CONTACT", "JUDGE"},
      {Ref("wine.rating"), Ref("wine.warm"), Ref("wine.contact"), Ref("wine.judge")});
  Run("ORDERED;Lhs=rating;Rhs=one,warm,contact;Pds=8;Hpt=20$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), Ref("wre.b"), {.relative = 1e-5, .absolute = 1e-8}, "b");
  // clmm stops 1.1e-4 (relative) short of the maximum in Sigma, as R's own fit shows.
  ExpectClose(RegressHarness::Matrix("B"), Ref("wclmm.b"), {.relative = 2e-4, .absolute = 1e-6},
              "clmm b");
  ExpectClose(RegressHarness::Matrix("VARB"), Ref("wre.varb"), {.relative = 1e-4, .absolute = 1e-9},
              "varb");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), Ref("wre.logl")[0], 1e-6);
  EXPECT_NEAR(RegressHarness::Scalar("RHO"), Ref("wre.rho")[0], 1e-5);
  EXPECT_NEAR(RegressHarness::Scalar("VARRHO"), Ref("wre.varrho")[0], 1e-4 * Ref("wre.varrho")[0]);
  // LOGL_OBS: each judge's w ln L_i shared over the judge's 8 rows.
  const int logl_obs = FindVariable(EngineName("LOGL_OBS"));
  ASSERT_GT(logl_obs, 1);
  double sum = 0.0;
  for (int r = 1; r <= 72; ++r) sum += FetchDataCell(r, logl_obs - 1);
  EXPECT_NEAR(sum, Ref("wre.logl")[0], 1e-6);
  EXPECT_EQ(FetchDataCell(1, logl_obs - 1), FetchDataCell(8, logl_obs - 1));
  for (const char* text :
       {"Ordered Probability Model", "Random Effects Ordered Probability Model",
        "Underlying probabilities based on Normal", "Sample is  8 pds and     9 individuals.",
        "Threshold parameters for index model", "Std. Deviation of random effect", "   Sigma|",
        "  Mu(03)|"})
    EXPECT_TRUE(h_.Has(text)) << text << "\n" << h_.Dump();
  for (const char* form : {";Robust$", ";Brant$", ";Hazard$", ";CKR=b$"}) {
    Run(std::string("ORDERED;Lhs=rating;Rhs=one,warm,contact;Pds=8") + form);
    EXPECT_EQ(FirstError().substr(0, 12), "Error    890") << form << "\n" << h_.Dump();
    EXPECT_FALSE(h_.Has("Ordered Probability Model")) << form;
  }
}

// ;Marginal effects after ORDERED;Pds=: the effects at the means of the model divided by
// sqrt(1 + Sigma^2), with delta-method standard errors through Sigma, equal R's
// (tests/oracle/choice/make_ordered_panel_effects_oracle.R, from R's own fit); the pooled
// model's effects are not reported, and ORDE_ME holds the random-effects ones.
TEST_F(ProbitPanelTest, RandomEffectsOrderedMarginalEffects) {
  const auto ref =
      testing::ReadReference("tests/oracle/choice/ordered_panel_effects_reference.txt");
  testing::LoadColumns({"RATING", "WARM", "CONTACT"},
                       {Ref("wine.rating"), Ref("wine.warm"), Ref("wine.contact")});
  Run("ORDERED;Lhs=rating;Rhs=one,warm,contact;Pds=8;Hpt=20;Marginal effects$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  const std::string out = h_.Dump();
  const auto title = out.find("Marginal effects for ordered probability model");
  ASSERT_NE(title, std::string::npos) << out;
  EXPECT_EQ(out.find("Marginal effects for ordered probability model", title + 1),
            std::string::npos)
      << "the pooled model's effects are reported too\n"
      << out;
  EXPECT_GT(title, out.find("Random Effects Ordered Probability Model")) << out;
  const Vec& e = ref.at("wre.effects");
  const Vec& se = ref.at("wre.se");
  const ResultMatrixRowsRecord& r = ResultMatrixRows();
  ASSERT_EQ(r.count, 10) << out;  // outcomes 0..4 by warm, contact
  for (int i = 1; i <= 10; ++i) {
    const auto k = Z(i - 1);
    EXPECT_NEAR(r.row[Z(i)][0], e[k], 2e-5 * std::fabs(e[k])) << "effect " << i;
    EXPECT_NEAR(r.row[Z(i)][1], se[k], 2e-4 * se[k]) << "se " << i;
  }
  const Vec me = RegressHarness::Matrix("ORDE_ME");
  ASSERT_EQ(me.size(), 10u);
  for (int k = 0; k < 2; ++k)
    for (int y = 0; y < 5; ++y)
      EXPECT_NEAR(me[Z(k * 5 + y)], e[Z(y * 2 + k)], 2e-5 * std::fabs(e[Z(y * 2 + k)]));
}

// After ORDERED;Pds= the predictions and PARTIALS use the population-averaged model (beta and
// the thresholds over sqrt(1 + Sigma^2)): ;Prob= equals R's probability of each observed
// outcome, and the averaged effect of warm on Prob[y = 1] with its delta-method error through
// Sigma equals R's (tests/oracle/choice/make_ordered_panel_effects_oracle.R).
TEST_F(ProbitPanelTest, RandomEffectsOrderedPredictionsAndPartials) {
  const auto ref =
      testing::ReadReference("tests/oracle/choice/ordered_panel_effects_reference.txt");
  testing::LoadColumns({"RATING", "WARM", "CONTACT"},
                       {Ref("wine.rating"), Ref("wine.warm"), Ref("wine.contact")});
  Run("ORDERED;Lhs=rating;Rhs=one,warm,contact;Pds=8;Hpt=20;Prob=pobs$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  const int v = FindVariable(EngineName("POBS"));
  ASSERT_GT(v, 1) << h_.Dump();
  Vec pobs;
  for (int r = 1; r <= 72; ++r) pobs.push_back(FetchDataCell(r, v - 1));
  ExpectClose(pobs, ref.at("wre.prob"), {.relative = 2e-5, .absolute = 1e-9}, "pobs");
  EXPECT_EQ(PartialsModelSetup.type, 40);
  Run("PARTIALS;Effects:warm$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ASSERT_EQ(PartialEffectRows.value.size(), 1u) << h_.Dump();
  const Vec& ape = ref.at("wre.ape.warm");
  EXPECT_NEAR(PartialEffectRows.value[0], ape[0], 2e-5 * std::fabs(ape[0]));
  EXPECT_NEAR(PartialEffectRows.se[0], ape[1], 2e-4 * ape[1]);
}

// lme4's cbpp, one row per animal, each herd a group whose size HSIZE gives (;Pds=hsize,
// 15 herds of 26 to 96 animals): b, Rho, their covariance and LogL equal R's maximisation of
// the 20-point quadrature likelihood (tests/oracle/choice/make_probit_panel_cases_oracle.R);
// ordinal::clmm(nAGQ = -20), whose 20-point rule places the nodes otherwise, agrees to 1e-3.
TEST_F(ProbitPanelTest, HerdSizeVariableEqualsQuadratureFitOfR) {
  const auto& c = Cases();
  const Vec& period = c.at("cbpp.period");
  Vec p2, p3, p4;
  for (double p : period) {
    p2.push_back(p == 2.0 ? 1.0 : 0.0);
    p3.push_back(p == 3.0 ? 1.0 : 0.0);
    p4.push_back(p == 4.0 ? 1.0 : 0.0);
  }
  testing::LoadColumns({"Y", "P2", "P3", "P4", "HSIZE"},
                       {c.at("cbpp.y"), p2, p3, p4, c.at("cbpp.hsize")});
  Run("PROBIT;Lhs=y;Rhs=one,p2,p3,p4;Pds=hsize;Hpt=20$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), c.at("cbpp.b"), {.relative = 1e-6, .absolute = 1e-8},
              "b");
  ExpectClose(RegressHarness::Matrix("B"), c.at("cbpp.clmm.b"),
              {.relative = 2e-3, .absolute = 1e-6}, "clmm b");
  ExpectClose(RegressHarness::Matrix("VARB"), c.at("cbpp.varb"),
              {.relative = 1e-4, .absolute = 1e-9}, "varb");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), c.at("cbpp.logl")[0], 1e-6);
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), c.at("cbpp.clmm.logl")[0], 1e-3);
  EXPECT_TRUE(h_.Has("Unbalanced panel has     15 individuals")) << h_.Dump();
}

// Under SKIP the rows with a missing value leave their groups, which keep their other rows; a
// group that loses every row is skipped and counted. The fit equals the one on the panel with
// those rows taken out and each group's size given by a variable.
TEST_F(ProbitPanelTest, SkipKeepsTheGroupsOfTheSampleBeforeTheDeletion) {
  const auto drop_rows = [](const Vec& v, const std::vector<std::size_t>& rows) {
    Vec out;
    for (std::size_t i = 0; i < v.size(); ++i)
      if (std::find(rows.begin(), rows.end(), i) == rows.end()) out.push_back(v[i]);
    return out;
  };
  // Row 2 of groups 0..4 and the whole of group 7 are missing.
  std::vector<std::size_t> missing = {2, 7, 12, 17, 22, 35, 36, 37, 38, 39};
  Vec x1 = Ref("gen.x1");
  for (const std::size_t r : missing) x1[r] = MissingValueCode;
  const Vec y = Ref("gen.y"), x2 = Ref("gen.x2");
  testing::LoadColumns({"Y", "X1", "X2"}, {y, x1, x2});
  h_.Run("SKIP$");
  Run("PROBIT;Lhs=y;Rhs=one,x1,x2;Pds=5;Hpt=20$");
  ASSERT_TRUE(h_.Has("Random Effects Binary Probit Model")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Missing data: Skipped        1 individuals.")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Sample is  5 pds and   299 individuals.")) << h_.Dump();
  const Vec skipped_b = RegressHarness::Matrix("B");
  const double skipped_logl = RegressHarness::Scalar("LOGL");
  const double skipped_lm = RegressHarness::Scalar("LMSTAT");
  h_.Run("NOSKIP$");
  Vec sizes(y.size(), 5.0);
  for (std::size_t g = 0; g < 5; ++g) sizes[5 * g] = 4.0;
  const std::vector<std::size_t> gone = missing;
  testing::LoadColumns({"Y", "X1", "X2", "T"}, {drop_rows(y, gone), drop_rows(x1, gone),
                                                drop_rows(x2, gone), drop_rows(sizes, gone)});
  Run("PROBIT;Lhs=y;Rhs=one,x1,x2;Pds=t;Hpt=20$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), skipped_b, {.relative = 1e-10, .absolute = 1e-12},
              "rows taken out");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), skipped_logl, 1e-9);
  EXPECT_NEAR(RegressHarness::Scalar("LMSTAT"), skipped_lm, 1e-9);
  // The ordered model likewise: row 3 of each of the first 4 judges of wine.
  Vec rating = Ref("wine.rating"), warm = Ref("wine.warm"), contact = Ref("wine.contact");
  std::vector<std::size_t> wine_missing = {3, 11, 19, 27};
  for (const std::size_t r : wine_missing) warm[r] = MissingValueCode;
  testing::LoadColumns({"RATING", "WARM", "CONTACT"}, {rating, warm, contact});
  h_.Run("SKIP$");
  Run("ORDERED;Lhs=rating;Rhs=one,warm,contact;Pds=8;Hpt=20$");
  ASSERT_TRUE(h_.Has("Random Effects Ordered Probability Model")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Missing data: Skipped        0 individuals.")) << h_.Dump();
  const Vec ordered_b = RegressHarness::Matrix("B");
  h_.Run("NOSKIP$");
  Vec wine_sizes(rating.size(), 8.0);
  for (std::size_t g = 0; g < 4; ++g) wine_sizes[8 * g] = 7.0;
  testing::LoadColumns({"RATING", "WARM", "CONTACT", "T"},
                       {drop_rows(rating, wine_missing), drop_rows(warm, wine_missing),
                        drop_rows(contact, wine_missing), drop_rows(wine_sizes, wine_missing)});
  Run("ORDERED;Lhs=rating;Rhs=one,warm,contact;Pds=t;Hpt=20$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ordered_b, {.relative = 1e-10, .absolute = 1e-12},
              "ordered rows taken out");
}

// The other panel estimators that keep the groups of the sample before SKIP's deletion: the
// rows the command's deletion took out reach each of them, so that each fit equals the one on
// the panel with those rows taken out and the group sizes given by a variable.
TEST_F(ProbitPanelTest, SkipKeepsTheGroupsInEveryPanelFamily) {
  const std::vector<std::size_t> missing = {2, 7, 12, 17, 22};
  const Vec y = Ref("gen.y"), x2 = Ref("gen.x2");
  Vec x1 = Ref("gen.x1");
  for (const std::size_t r : missing) x1[r] = MissingValueCode;
  Vec sizes(y.size(), 5.0);
  for (std::size_t g = 0; g < 5; ++g) sizes[5 * g] = 4.0;
  const auto drop = [&](const Vec& v) {
    Vec out;
    for (std::size_t i = 0; i < v.size(); ++i)
      if (std::find(missing.begin(), missing.end(), i) == missing.end()) out.push_back(v[i]);
    return out;
  };
  // The Poisson with a normal effect (the exponential-mean panel) and the random-parameters
  // probit.
  for (const char* form : {"POISSON;Lhs=y;Rhs=one,x1,x2;Random;Normal;Hpt=12;Pds=",
                           "PROBIT;Lhs=y;Rhs=one,x1,x2;RPM;Fcn=x1(n);Pts=10;Halton;Pds="}) {
    SCOPED_TRACE(form);
    testing::LoadColumns({"Y", "X1", "X2"}, {y, x1, x2});
    h_.Run("SKIP$");
    Run(std::string(form) + "5$");
    ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
    const Vec skipped_b = RegressHarness::Matrix("B");
    const double skipped_logl = RegressHarness::Scalar("LOGL");
    h_.Run("NOSKIP$");
    testing::LoadColumns({"Y", "X1", "X2", "T"}, {drop(y), drop(x1), drop(x2), drop(sizes)});
    Run(std::string(form) + "t$");
    ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
    ExpectClose(RegressHarness::Matrix("B"), skipped_b, {.relative = 1e-10, .absolute = 1e-12},
                "rows taken out");
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), skipped_logl, 1e-9);
  }
}

// ;Pds=variable: each group's size read from its first row. Sizes of 5 throughout give the
// balanced fit; groups of 3 and 2 make another panel whose fit equals the one with the
// group sizes given by the rows, and the box names the unbalanced panel.
TEST_F(ProbitPanelTest, GroupSizeVariable) {
  Vec five(Ref("gen.y").size(), 5.0), mixed(Ref("gen.y").size(), 0.0);
  for (std::size_t i = 0; i < mixed.size(); i += 5) {
    mixed[i] = 3.0;
    mixed[i + 3] = 2.0;
  }
  testing::LoadColumns({"Y", "X1", "X2", "FIVE", "MIXED"},
                       {Ref("gen.y"), Ref("gen.x1"), Ref("gen.x2"), five, mixed});
  Run("PROBIT;Lhs=y;Rhs=one,x1,x2;Pds=5;Hpt=20$");
  const Vec balanced = RegressHarness::Matrix("B");
  Run("PROBIT;Lhs=y;Rhs=one,x1,x2;Pds=five;Hpt=20$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), balanced, {.relative = 1e-12, .absolute = 1e-14},
              "sizes of 5");
  EXPECT_TRUE(h_.Has("Unbalanced panel has    300 individuals")) << h_.Dump();
  Run("PROBIT;Lhs=y;Rhs=one,x1,x2;Pds=mixed;Hpt=20$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_TRUE(h_.Has("Unbalanced panel has    600 individuals")) << h_.Dump();
  EXPECT_NE(RegressHarness::Matrix("B")[3], balanced[3]);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

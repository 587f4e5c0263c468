// The panel exponential-mean criteria (codes 18 and 41) and LOGLINEAR's random-effects binomial
// and ;Rem refit, checked against R (tests/oracle/duration/make_panel_expmean_oracle.R): the
// likelihoods written from dpois, dnbinom, dbinom, dgeom and dexp with statmod's Gauss-Hermite
// nodes (the gamma-effect Poisson by numerical integration over the effect), gradients by
// numDeriv, fits by optim, the fixed-effects Poisson by glm with subject dummies and the
// normal-effect Poisson also by lme4::glmer.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/workspace.h"
#include "fsrc/duration/loglinear_criterion.h"
#include "fsrc/duration/panel_exp_mean_criterion.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/quadrature.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

using Vec = std::vector<double>;

std::map<std::string, Vec> Reference() {
  return ReadReference("tests/oracle/duration/panel_expmean_reference.txt");
}

std::string Read(const std::string& data, const std::string& commands = "") {
  return "READ;FILE=" + RegressHarness::Fixture(data) + "$\n" + commands;
}

int Var(const char* name) {
  return FindVariable(EngineName(name));
}

// The panel of the loaded data: groups of period_word rows, regressors by name.
ExpMeanPanel Panel(const std::vector<const char*>& x, const char* y, int period_word,
                   const char* weight = nullptr, bool last_row_weight = false,
                   const std::vector<const char*>& z = {}, const char* trials = nullptr) {
  ExpMeanPanelSpec spec;
  spec.y = Var(y);
  for (const char* v : x) spec.x.push_back(Var(v));
  for (const char* v : z) spec.z.push_back(Var(v));
  if (trials != nullptr) spec.trials_variable = Var(trials);
  if (weight != nullptr) spec.weight = Var(weight);
  spec.period_word = period_word;
  spec.weight_from_last_row = last_row_weight;
  ExpMeanPanel p;
  EXPECT_TRUE(LoadExpMeanPanel(p, spec));
  // The rule a model command installs by default: 64 points.
  SelectQuadratureRule(kQuadratureHermite, 40);
  InstallExpMeanPanelNodes(p);
  return p;
}

void SetMode(ExpMeanPanel& p, char mode) {
  p.random = mode == 'A' || mode == 'B' ? 0 : 1;
  p.negbin = mode == 'B' || mode == 'E' || mode == 'F' ? 1 : 0;
  p.mixing = mode == 'D' || mode == 'E' || mode == 'b' ? 1 : 0;
  p.second_list = mode == 'b' ? 1 : 0;
}

struct Value {
  double F = 0.0;
  Vec g;
  Vec H;
  int err = 0;
};

// The criterion of code at b (1-based in b[1..]).
Value Evaluate(int code, ExpMeanPanel& p, const Vec& b, bool curvature = false) {
  const int n = static_cast<int>(b.size()) - 1;
  Value v;
  v.g.assign(static_cast<std::size_t>(n + 1), 0.0);
  v.H.assign(static_cast<std::size_t>((n + 2) * (n + 2) + 1), 0.0);
  CriterionOutput out{.g = Vec1<double>(v.g.data(), n),
                      .H = Vec1<double>(v.H.data(), curvature ? (n + 2) * (n + 2) : n)};
  CallModelCriterion(code, {.curvature = curvature}, Vec1<const double>(b.data(), n), out,
                     CriterionData(p));
  v.F = out.F;
  v.err = out.err;
  return v;
}

Vec OneBased(const Vec& v) {
  Vec b{0.0};
  b.insert(b.end(), v.begin(), v.end());
  return b;
}

Vec Gradient(const Value& v) {
  return Vec(v.g.begin() + 1, v.g.end());
}

// F and g of every mode at given parameters, with and without weights (the first row's
// weight per group; code 41 the last row's), against R's recomputation.
TEST(PanelExpMean, ValuesAtGivenParametersEqualR) {
  const auto ref = Reference();
  RegressHarness h;
  h.Run(Read("duration/epil.csv", "CREATE;ye=y+0.5$"));
  struct Case {
    const char* key;
    int code;
    char mode;
    std::vector<const char*> x;
    Vec b;
    const char* y = "Y";
    int form = 4;
  };
  const Case cases[] = {
      {"A", 18, 'A', {"V4", "V4TRT"}, {-0.15, 0.05}},
      {"B", 18, 'B', {"V4", "V4TRT"}, {-0.15, 0.05}},
      {"C", 18, 'C', {"ONE", "V4", "V4TRT"}, {1.5, -0.15, 0.05, 2.0}},
      {"D", 18, 'D', {"ONE", "V4", "V4TRT"}, {1.5, -0.15, 0.05, 0.8}},
      {"E", 18, 'E', {"ONE", "V4", "V4TRT"}, {1.5, -0.15, 0.05, 3.0, 0.7}},
      {"F", 18, 'F', {"ONE", "V4", "V4TRT"}, {1.5, -0.15, 0.05, 4.0, 3.0}},
      {"Rem_exp", 41, 'R', {"ONE", "V4", "V4TRT"}, {1.5, -0.15, 0.05, 0.6}, "YE", 4},
      {"Rem_geom", 41, 'R', {"ONE", "V4", "V4TRT"}, {1.5, -0.15, 0.05, 0.6}, "Y", 12},
  };
  for (const Case& c : cases)
    for (const bool weighted : {false, true}) {
      const std::string key = std::string("given.") + c.key + (weighted ? "_w" : "");
      ExpMeanPanel p = Panel(c.x, c.y, 4, weighted ? "W" : nullptr, c.code == 41);
      SetMode(p, c.mode);
      p.form = c.form;
      const Value v = Evaluate(c.code, p, OneBased(c.b));
      ASSERT_EQ(v.err, 0) << key;
      ExpectClose(v.F, ref.at(key + ".F")[0], Relative(1e-10), key + " F");
      ExpectClose(Gradient(v), ref.at(key + ".g"), RelativeToLargest(1e-7), key + " g");
    }
  // The binomial with a normal effect on cbpp (herds of 1 to 4 periods, sizes from N), with
  // and without zero inflation.
  RegressHarness c;
  c.Run(Read("duration/cbpp.csv"));
  const int size_var = Var("NGRP");
  for (const bool zib : {false, true}) {
    const std::string key = zib ? "given.Dzib" : "given.Dbin";
    ExpMeanPanel p =
        Panel({"ONE", "PERIOD2", "PERIOD3", "PERIOD4"}, "INCIDENC", -size_var, nullptr, false,
              zib ? std::vector<const char*>{"ONE", "SIZE"} : std::vector<const char*>{}, "SIZE");
    SetMode(p, 'b');
    ASSERT_EQ(p.groups(), 15);
    Vec b = {-1.4, -1.0, -1.1, -1.6, 0.9};
    if (zib) b.insert(b.end(), {1.5, 0.05});
    const Value v = Evaluate(18, p, OneBased(b));
    ASSERT_EQ(v.err, 0) << key;
    ExpectClose(v.F, ref.at(key + ".F")[0], Relative(1e-10), key + " F");
    ExpectClose(Gradient(v), ref.at(key + ".g"), RelativeToLargest(1e-7), key + " g");
    // The effect's sign does not matter.
    b[4] = -b[4];
    EXPECT_NEAR(Evaluate(18, p, OneBased(b)).F, v.F, 1e-10 * std::fabs(v.F)) << key;
  }
}

// The criterion minimised by the shared optimiser from rough start values.
Vec Minimise(int code, ExpMeanPanel& p, Vec b, double& F, Vec* V = nullptr,
             int method = kMethodBfgs) {
  const int n = static_cast<int>(b.size());
  const std::size_t big = static_cast<std::size_t>((n + 3) * (n + 3) + 1);
  Vec bb(static_cast<std::size_t>(n) + 1, 0.0);
  for (int i = 1; i <= n; ++i) bb[static_cast<std::size_t>(i)] = b[static_cast<std::size_t>(i - 1)];
  const RestoreOnExit settings(OptimizerSettings);
  OptimizerSettings.gradient_tolerance = 1e-10;
  const OptimizerOutcome outcome =
      RunIterativeOptimizer({.start = bb,
                             .code = code,
                             .data = p,
                             .settings = {.method = method, .iteration_limit = 500},
                             .quiet = true});
  EXPECT_EQ(outcome.status, 0);
  bb = outcome.estimates;
  F = outcome.criterion;
  if (V != nullptr) {
    // The inverse of the criterion's curvature at the estimates.
    const Value at = Evaluate(code, p, Vec(bb.begin(), bb.begin() + n + 1), true);
    Vec H(at.H), work(big, 0.0);
    double logdet = 0.0;
    int singular = 0;
    InvertPackedSymmetricMatrix(logdet, n, H.data(), work.data(), 1, 0, singular);
    EXPECT_EQ(singular, 0);
    *V = Vec(H.begin(), H.begin() + n * n + 1);
  }
  return Vec(bb.begin() + 1, bb.begin() + n + 1);
}

// Every mode fitted through the criterion interface equals R's fit; the fixed-effects Poisson
// is glm with subject dummies (its standard errors from the exact Hessian) and the
// normal-effect Poisson lies near glmer's adaptive quadrature.
TEST(PanelExpMean, FitsThroughTheOptimiserEqualR) {
  const auto ref = Reference();
  RegressHarness h;
  h.Run(Read("duration/epil.csv"));
  {
    ExpMeanPanel p = Panel({"V4", "V4TRT"}, "Y", 4);
    SetMode(p, 'A');
    double F = 0.0;
    Vec V;
    const Vec b = Minimise(18, p, {0.0, 0.0}, F, &V, kMethodNewton);
    ExpectClose(b, ref.at("fit.A.b"), Relative(1e-6), "A b");
    ExpectClose({std::sqrt(V[1]), std::sqrt(V[4])}, ref.at("fit.A.se"), Relative(1e-6), "A se");
    ExpectClose(F, ref.at("fit.A.F")[0], Relative(1e-10), "A F");
  }
  {
    // V4 alone: glm's -0.159770. The exact Hessian of this mode lets Newton's method run.
    ExpMeanPanel p = Panel({"V4"}, "Y", 4);
    SetMode(p, 'A');
    double F = 0.0;
    Vec V;
    const Vec b = Minimise(18, p, {0.0}, F, &V, kMethodNewton);
    EXPECT_NEAR(b[0], -0.159770, 5e-7);
    ExpectClose(b, ref.at("fit.A1.b"), Relative(1e-6), "A1 b");
    ExpectClose(std::sqrt(V[1]), ref.at("fit.A1.se")[0], Relative(1e-6), "A1 se");
  }
  struct Case {
    const char* key;
    char mode;
    Vec start;
    double tol;
  };
  const Case cases[] = {
      {"B", 'B', {0.0, 0.0}, 1e-6},
      {"C", 'C', {1.0, 0.0, 0.0, 1.0}, 1e-6},
      {"D", 'D', {1.0, 0.0, 0.0, 0.5}, 1e-6},
      {"E", 'E', {1.0, 0.0, 0.0, 2.0, 0.5}, 1e-5},
      {"F", 'F', {1.0, 0.0, 0.0, 2.0, 2.0}, 1e-5},
  };
  for (const Case& c : cases) {
    ExpMeanPanel p = Panel(c.mode == 'B' ? std::vector<const char*>{"V4", "V4TRT"}
                                         : std::vector<const char*>{"ONE", "V4", "V4TRT"},
                           "Y", 4);
    SetMode(p, c.mode);
    double F = 0.0;
    const Vec b = Minimise(18, p, c.start, F);
    const std::string key = std::string("fit.") + c.key;
    ExpectClose(b, ref.at(key + ".b"), RelativeOrAbsolute(c.tol), key + " b");
    ExpectClose(F, ref.at(key + ".F")[0], Relative(1e-9), key + " F");
    if (c.mode == 'D') {
      // Near glmer's adaptive quadrature (nAGQ = 20): the fixed rule integrates the groups with
      // large counts less well, which moves the estimates by up to 4 per cent on these data.
      Vec theta_abs = b;
      theta_abs[3] = std::fabs(theta_abs[3]);
      ExpectClose(theta_abs, ref.at("glmer.D.b"), RelativeToLargest(5e-2), "D against glmer");
    }
  }
}

// The parameter guards and the other ends of an evaluation: error 246, skipped groups
// (counted afresh in every evaluation), the fixed-effects negative binomial's zero group, the
// index limit and the drop floor.
TEST(PanelExpMean, GuardsSkippedGroupsAndLimits) {
  RegressHarness h;
  h.Run(Read("duration/epil.csv"));
  struct Guard {
    char mode;
    Vec b;
  };
  const Guard guards[] = {
      {'C', {1.0, 0.0, 0.0, 0.0}},
      {'C', {1.0, 0.0, 0.0, 2e5}},
      {'F', {1.0, 0.0, 0.0, 0.01, 2.0}},
      {'F', {1.0, 0.0, 0.0, 2.0, 0.005}},
      {'E', {1.0, 0.0, 0.0, 0.001, 0.5}},
      {'E', {1.0, 0.0, 0.0, 2.0, -0.5}},
      // lambda = e^-8 below 0.001 in the negative binomial modes
      {'E', {-8.0, 0.0, 0.0, 2.0, 0.5}},
      {'F', {-8.0, 0.0, 0.0, 2.0, 2.0}},
  };
  for (const Guard& g : guards) {
    ExpMeanPanel p = Panel({"ONE", "V4", "V4TRT"}, "Y", 4);
    SetMode(p, g.mode);
    EXPECT_EQ(Evaluate(18, p, OneBased(g.b)).err, kPanelExpMeanError) << g.mode << " " << g.b[3];
  }
  {
    ExpMeanPanel p = Panel({"V4", "V4TRT"}, "Y", 4);
    SetMode(p, 'B');
    EXPECT_EQ(Evaluate(18, p, OneBased({-8.0, 0.0})).err, kPanelExpMeanError);
  }
  // A hand-made panel: group 1 all zeros, group 2 with an index of 400 against one of 300,
  // group 3 without usable observations.
  ExpMeanPanel p;
  p.K = 1;
  p.y = {0, 0, 2, 1};
  p.offset = {0, 0, 0, 0};
  p.trials = {1, 1, 1, 1};
  p.x = {0.5, 1.0, 400.0, 0.0};
  p.first = {0, 2, 4, 4};
  p.w = {1.0, 1.0, 1.0};
  p.largest = 2;
  SetMode(p, 'A');
  Value v = Evaluate(18, p, {0.0, 1.0});
  ASSERT_EQ(v.err, 0);
  EXPECT_EQ(p.skipped, 2);
  Evaluate(18, p, {0.0, 1.0});
  EXPECT_EQ(p.skipped, 2);  // not 4: the count starts again
  // Group 2 with its index at 300: p = (1, e^-300), ln L = ln 3 - 300.
  EXPECT_NEAR(v.F, 300.0 - std::log(3.0), 1e-9);
  ExpMeanPanel q = p;
  q.x[2] = 300.0;
  EXPECT_DOUBLE_EQ(Evaluate(18, q, {0.0, 1.0}).F, v.F);
  // The fixed-effects negative binomial: the all-zero group contributes 0 and a zero score.
  ExpMeanPanel zero = p;
  zero.first = {0, 2};
  zero.w = {1.0};
  SetMode(zero, 'B');
  v = Evaluate(18, zero, {0.0, 0.3});
  ASSERT_EQ(v.err, 0);
  EXPECT_NEAR(v.F, 0.0, 1e-13);
  EXPECT_NEAR(v.g[1], 0.0, 1e-13);
  EXPECT_EQ(zero.skipped, 0);
}

// Code 41: theta and -theta give one value, theta = 0 is the pooled model of code 31, and a
// group far in the tail counts at the floor with no score.
TEST(PanelExpMean, RandomEffectsRefitCriterion) {
  RegressHarness h;
  h.Run(Read("duration/simexp.csv"));
  ExpMeanPanel p = Panel({"ONE", "X"}, "Y", 5, nullptr, true);
  p.form = 4;
  const Value plus = Evaluate(41, p, {0.0, 0.4, 0.7, 0.5});
  const Value minus = Evaluate(41, p, {0.0, 0.4, 0.7, -0.5});
  EXPECT_NEAR(plus.F, minus.F, 1e-10 * std::fabs(plus.F));
  LoglinearSample s;
  s.form = kLoglinExponential;
  s.K = 2;
  s.N = static_cast<int>(p.y.size());
  s.y = p.y;
  s.w.assign(p.y.size(), 1.0);
  s.x = p.x;
  Vec g31(3, 0.0), H31(3, 0.0);
  CriterionOutput out{.g = Vec1<double>(g31.data(), 2), .H = Vec1<double>(H31.data(), 2)};
  const Vec b31 = {0.0, 0.4, 0.7};
  CallModelCriterion(kLoglinearCriterionCode, {}, Vec1<const double>(b31.data(), 2), out,
                     CriterionData(s));
  const Value zero = Evaluate(41, p, {0.0, 0.4, 0.7, 0.0});
  EXPECT_NEAR(zero.F, out.F, 1e-9 * std::fabs(out.F));
  EXPECT_NEAR(zero.g[1], g31[1], 1e-8 * std::fabs(g31[1]) + 1e-9);
  // An index of 70 is taken as 50: every density underflows, each group counts ln(1e-100).
  const Value tail = Evaluate(41, p, {0.0, 70.0, 0.0, 0.1});
  EXPECT_NEAR(tail.F, -p.groups() * std::log(1e-100), 1e-6);
  EXPECT_EQ(tail.g[1], 0.0);
}

// LOGLINEAR;Model=Binomial;Pds=n on cbpp: the random-effects binomial equals R's quadrature fit;
// the header's restricted log likelihood is the pooled binomial's; ;Zib adds its block.
TEST(LoglinearPanel, RandomEffectsBinomialEqualsR) {
  const auto ref = Reference();
  RegressHarness h;
  h.Run(Read("duration/cbpp.csv",
             "CREATE;logl_obs=0$\n"
             "LOGLINEAR;Lhs=incidenc;Rhs=one,period2,period3,period4;Model=Binomial;"
             "Trials=size;Pds=ngrp$"));
  ASSERT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("cbpp.b"), RelativeOrAbsolute(1e-6), "B");
  ExpectClose(RegressHarness::StandardErrors(), ref.at("cbpp.se"), RelativeOrAbsolute(1e-4), "se");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("cbpp.logl")[0], 1e-6);
  EXPECT_TRUE(h.Has("Random effects model based on    15 indivs.")) << h.Dump();
  EXPECT_TRUE(h.Has("Standard deviation of normally distributed effect")) << h.Dump();
  char want[32];
  std::snprintf(want, sizeof want, "%.5f", ref.at("cbpp.pooled.logl")[0]);
  EXPECT_TRUE(h.Has(want)) << want << "\n" << h.Dump();
  // LOGL_OBS: each herd's rows share its log likelihood equally and sum to LOGL.
  const int v = Var("LOGL_OBS");
  double total = 0.0;
  for (int row = 1; row <= 56; ++row) total += FetchDataCell(row, v - 1);
  EXPECT_NEAR(total, RegressHarness::Scalar("LOGL"), 1e-8);
  EXPECT_DOUBLE_EQ(FetchDataCell(1, v - 1), FetchDataCell(4, v - 1));

  RegressHarness z;
  z.Run(Read("duration/cbpp.csv",
             "LOGLINEAR;Lhs=incidenc;Rhs=one,period2,period3,period4;Model=Binomial;"
             "Trials=size;Pds=ngrp;Zib=one,size$"));
  ASSERT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << z.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("cbpp_zib.b"), RelativeOrAbsolute(1e-5), "zib B");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("cbpp_zib.logl")[0], 1e-6);
  EXPECT_TRUE(z.Has("Zero Inflation Probability Model")) << z.Dump();
}

// The table row of a label: its numbers.
Vec Row(const RegressHarness& h, const std::string& label) {
  for (const auto& l : h.Lines()) {
    if (l.find(label + "|") == std::string::npos) continue;
    std::string rest = l.substr(l.find('|') + 1);
    for (char& c : rest)
      if (c == '|' || c == '*') c = ' ';
    std::istringstream in(rest);
    Vec v;
    double d = 0.0;
    while (in >> d) v.push_back(d);
    return v;
  }
  return {};
}

// ;Rem after the exponential model (simulated panel) and the geometric model (epil): the
// estimates, Sigma and its standard error equal R's quadrature fit; other forms answer 890.
TEST(LoglinearPanel, RandomEffectsRefitEqualsR) {
  const auto ref = Reference();
  struct Case {
    const char* key;
    const char* data;
    const char* command;
    double sign;  // the table shows -b for the exponential form
  };
  const Case cases[] = {
      {"rem_exp", "duration/simexp.csv", "LOGLINEAR;Lhs=y;Rhs=one,x;Pds=5;Rem$", -1.0},
      {"rem_geom", "duration/epil.csv",
       "LOGLINEAR;Lhs=y;Rhs=one,v4,v4trt;Model=Geometric;Pds=4;Rem$", 1.0},
  };
  for (const Case& c : cases) {
    RegressHarness h;
    h.Run(Read(c.data, c.command));
    const std::string key = c.key;
    ASSERT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << h.Dump();
    const Vec b = ref.at(key + ".b"), se = ref.at(key + ".se");
    const std::size_t K = b.size() - 1;
    // B and VARB: the index coefficients.
    ExpectClose(RegressHarness::Matrix("B"), Vec(b.begin(), b.begin() + static_cast<long>(K)),
                RelativeOrAbsolute(1e-5), key + " B");
    ExpectClose(RegressHarness::StandardErrors(),
                Vec(se.begin(), se.begin() + static_cast<long>(K)), RelativeOrAbsolute(1e-4),
                key + " se");
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at(key + ".logl")[0], 1e-6) << key;
    const Vec sigma = Row(h, "Sigma");
    ASSERT_GE(sigma.size(), 2u) << h.Dump();
    EXPECT_NEAR(sigma[0], b[K], 1e-5) << h.Dump();
    EXPECT_NEAR(sigma[1], se[K], 1e-4 * se[K] + 1e-5) << h.Dump();
    EXPECT_TRUE(h.Has("Standard deviation of normally distributed random effect")) << h.Dump();
  }
  RegressHarness g;
  g.Run(Read("duration/simexp.csv", "LOGLINEAR;Lhs=y;Rhs=one,x;Model=Gamma;Pds=5;Rem$"));
  EXPECT_TRUE(g.HasError(890, "LOGLINEAR;Rem with Model=Gamma")) << g.Dump();
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing

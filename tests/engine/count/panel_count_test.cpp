// The panel count models on MASS's epil (59 subjects of 4 periods; subject 58 never has a
// seizure; counts up to 102), lme4's grouseticks (118 broods, brood totals up to 346) and a
// seeded two-class panel, and the panel fractional probit FRAC on lme4's cbpp (herds of 1 to
// 4 periods), against tests/oracle/count/make_panel_count_oracle.R and
// make_panel_count_large_oracle.R: glm with subject dummies (fixed-effects Poisson), R's own
// conditional, closed-form, plain and adaptive Gauss-Hermite and mixture likelihoods maximised
// by optim and Newton steps with their BHHH covariances, lme4::glmer (adaptive quadrature),
// flexmix (support points), and the estimating equations, sandwich and average partial
// effects of the fractional probit written out in R.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "fsrc/count/panel_count_likelihood.h"
#include "fsrc/count/panel_normal_adaptive.h"
#include "fsrc/estimation/prescan/exp_mean_panel_loader.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "fsrc/numerics/quadrature.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

// The fixture read as the user would (READ takes the quoted CSV header).
void Load(RegressHarness& h, const std::string& fixture) {
  h.Run("READ;FILE=" + RegressHarness::Fixture(fixture) + "$");
  h.bridge_.Clear();
}

// Both reference files: their keys are distinct.
const std::map<std::string, std::vector<double>>& Reference() {
  static const auto ref = [] {
    auto all = ReadReference("tests/oracle/count/panel_count_reference.txt");
    all.merge(ReadReference("tests/oracle/count/panel_count_large_reference.txt"));
    all.merge(ReadReference("tests/oracle/count/panel_count_unbalanced_reference.txt"));
    return all;
  }();
  return ref;
}

const std::vector<double>& Ref(const std::string& key) {
  return Reference().at(key);
}

bool NoErrors(const RegressHarness& h) {
  for (const std::string& e : h.Errors())
    if (e.find("Error") != std::string::npos) return false;
  return true;
}

std::vector<double> Column(const char* name, int rows) {
  const int v = FindVariable(EngineName(name));
  std::vector<double> out;
  if (v <= 1) return out;
  for (int r = 1; r <= rows; ++r) out.push_back(FetchDataCell(r, v - 1));
  return out;
}

// B, its standard errors and LOGL against the reference `key`.
void ExpectReference(const std::string& key, const std::vector<double>& b,
                     const std::vector<double>& se) {
  ExpectClose(b, Ref(key + ".b"), RelativeOrAbsolute(2e-5), "B");
  ExpectClose(se, Ref(key + ".se"), RelativeOrAbsolute(1e-4), "se");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), Ref(key + ".logl")[0], 1e-6);
}

constexpr const char* kEpil = "duration/epil.csv";
constexpr const char* kRhs = ";Lhs=y;Rhs=one,v4,v4trt;Pds=4";

TEST(PanelCount, FixedAndRandomEffectsEqualR) {
  struct Case {
    std::string command;
    const char* key;
    const char* scalar;     // the stored ancillary result, or ""
    int scalar_at;          // its position in B
    const char* kind_line;  // the model line of the box
    const char* extra_line;
  };
  const Case cases[] = {
      {std::string("POISSON") + kRhs + ";Fixed$", "fe_pois", "", 0,
       "Poisson      Regression - Fixed Effects", "Missing or sumY=0, Skipped     1 groups"},
      {std::string("NEGBIN") + kRhs + ";Fixed$", "fe_nb", "", 0,
       "Neg.Binomial Regression - Fixed Effects", "Sample is  4 pds. and     59 individuals"},
      {std::string("POISSON") + kRhs + ";Random$", "re_gamma", "ALPHA", 4,
       "Poisson      Regression - Random Effects", "Sample is  4 pds. and     59 individuals"},
      {std::string("POISSON") + kRhs + ";Random;Normal$", "epil.plain64", "SIGMAU", 4,
       "Poisson      Regression - Random Effects", "Normally distributed random effect"},
      {std::string("NEGBIN") + kRhs + ";Random;Normal$", "re_nb_normal", "SIGMAU", 5,
       "Neg.Binomial Regression - Random Effects", "Normally distributed random effect"},
      {std::string("NEGBIN") + kRhs + ";Random$", "re_nb_beta", "BN", 5,
       "Neg.Binomial Regression - Random Effects", "Sample is  4 pds. and     59 individuals"},
      // Naming the plain form is the plain form.
      {std::string("NEGBIN") + kRhs + ";Random;Model=NB2$", "re_nb_beta", "BN", 5,
       "Neg.Binomial Regression - Random Effects", "Sample is  4 pds. and     59 individuals"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    RegressHarness h;
    Load(h, kEpil);
    h.Run(c.command);
    ASSERT_TRUE(NoErrors(h)) << h.Dump();
    const std::vector<double> b = RegressHarness::Matrix("B");
    ExpectReference(c.key, b, RegressHarness::StandardErrors());
    EXPECT_TRUE(h.Has("Panel Model with Group Effects")) << h.Dump();
    EXPECT_TRUE(h.Has(c.kind_line)) << h.Dump();
    EXPECT_TRUE(h.Has(c.extra_line)) << h.Dump();
    if (c.scalar[0] != '\0') {
      EXPECT_NEAR(RegressHarness::Scalar(c.scalar), b[c.scalar_at - 1], 1e-12);
    }
  }
}

// The normal kind against glmer's 25-point adaptive rule on a seeded panel of moderate counts,
// where the plain 64-point rule is exact to 1e-6 in ln L: no warning.
TEST(PanelCount, NormalEffectAgreesWithAdaptiveQuadrature) {
  RegressHarness h;
  Load(h, "count/pcount_normal.csv");
  h.Run("POISSON;Lhs=y;Rhs=one,x;Pds=5;Random;Normal$");
  ASSERT_TRUE(NoErrors(h)) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), Ref("normal_glmer.b"), RelativeOrAbsolute(1e-4), "B");
  EXPECT_FALSE(h.HasError(kInexactQuadratureWarning, "")) << h.Dump();
}

constexpr const char* kTicks = "count/grouseticks.csv";  // 118 broods of 1 to 10 chicks

// The adaptive rule's maximum, where the search of the plain rule starts: glmer's (nAGQ = 25)
// estimates and R's adaptive likelihood, whatever the number of points.
TEST(PanelCount, AdaptiveQuadratureStartEqualsGlmer) {
  RegressHarness h;
  Load(h, kTicks);
  ExpMeanPanelSpec spec;
  spec.y = FindVariable(EngineName("TICKS"));
  spec.x = {1, FindVariable(EngineName("Y96")), FindVariable(EngineName("Y97")),
            FindVariable(EngineName("H"))};
  spec.weight_scale = 0.0;
  spec.period_word = -FindVariable(EngineName("NB"));
  ExpMeanPanel p;
  ASSERT_TRUE(LoadExpMeanPanel(p, spec));
  ASSERT_EQ(p.groups(), 118);
  const std::vector<double>& glmer = Ref("gt.glmer");
  for (int points : {20, 64, 96}) {
    SCOPED_TRACE(points);
    SelectQuadratureRule(2, points);
    InstallExpMeanPanelNodes(p);
    // From the slopes 0 and the moment estimate of sigma.
    std::vector<double> b{0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    ASSERT_TRUE(FitAdaptiveNormalEffect(p, b, 1));
    std::vector<double> est(b.begin() + 1, b.end());
    est[4] /= std::sqrt(2.0);
    const std::string key = "gt.adaptive" + std::to_string(points);
    ExpectClose(est, Ref(key + ".b"), RelativeOrAbsolute(1e-6), "b");
    ExpectClose(est, glmer, RelativeOrAbsolute(1e-5), "glmer");
    double logl = 0.0;
    std::vector<double> g(6, 0.0), H(16, 0.0);
    ASSERT_TRUE(AdaptiveNormalEffectLogLikelihood(p, b.data(), logl, g.data(), H.data()));
    EXPECT_NEAR(logl, Ref(key + ".logl")[0], 1e-7);
    for (int k = 1; k <= 5; ++k) EXPECT_NEAR(g[static_cast<std::size_t>(k)], 0.0, 1e-5) << k;
  }
}

// With brood totals in the hundreds the plain rule's likelihood has dozens of maxima (R's
// random starts stop at 106 different ones with 64 points). From the adaptive maximum the
// search ends where R's search from there ends (with 32 points, where R's search from the
// engine's estimates ends); with 64 points, the installed rule by default, that is the best
// maximum of R's 300 random starts. ;Hpt= chooses the rule, and warning 1245 gives the plain and
// the adaptive ln L at the estimates.
TEST(PanelCount, NormalEffectOnLargeCountsStartsAtTheAdaptiveMaximum) {
  const struct {
    const char* hpt;
    const char* key;
    int points;
  } cases[] = {
      {"", "gt.plain64", 64},
      {";Hpt=64", "gt.plain64", 64},
      {";Hpt=96", "gt.plain96", 96},
      {";Hpt=20", "gt.plain20", 20},
      {";Hpt=32", "gt.plain32_engine", 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hpt);
    RegressHarness h;
    Load(h, kTicks);
    h.Run(std::string("POISSON;Lhs=ticks;Rhs=one,y96,y97,h;Pds=nb;Random;Normal") + c.hpt + "$");
    ASSERT_TRUE(NoErrors(h)) << h.Dump();
    ExpectReference(c.key, RegressHarness::Matrix("B"), RegressHarness::StandardErrors());
    if (c.points == 64) {
      EXPECT_NEAR(RegressHarness::Scalar("LOGL"), Ref("gt.plain64.best_of_starts")[0], 1e-6);
    }
    EXPECT_TRUE(h.HasError(kInexactQuadratureWarning,
                           "Hermite quadrature is inexact: counts per group are large."))
        << h.Dump();
    char rule[80];
    std::snprintf(rule, sizeof rule, "ln L by the %d-point rule%14.4f, by adaptive quadrature",
                  c.points, Ref(std::string(c.key) + ".logl")[0]);
    EXPECT_TRUE(h.Has(rule)) << rule << h.Dump();
    const std::string adaptive = std::string(c.key) + ".adaptive_logl";
    if (Reference().count(adaptive) != 0) {
      char text[40];
      std::snprintf(text, sizeof text, "adaptive quadrature%14.4f", Ref(adaptive)[0]);
      EXPECT_TRUE(h.Has(text)) << text << h.Dump();
    }
  }
}

TEST(PanelCount, FixedEffectsPoissonKeepsGroupEffectsAndRefusesInvariantRegressors) {
  RegressHarness h;
  Load(h, kEpil);
  h.Run(std::string("POISSON") + kRhs + ";Fixed$");
  ASSERT_TRUE(NoErrors(h)) << h.Dump();
  // No constant among the estimates; one effect per subject, subject 58 without any count.
  EXPECT_EQ(RegressHarness::Matrix("B").size(), 2u);
  ExpectClose(RegressHarness::Matrix("ALPHAFE"), Ref("fe_pois.alphafe"), RelativeOrAbsolute(1e-6),
              "ALPHAFE");
  // ;Keep: exp(x'b + alpha_g), whose sum over a group is the group's total count.
  h.Run(std::string("POISSON") + kRhs + ";Fixed;Keep=yf;Res=ye$");
  const std::vector<double> y = Column("Y", 236), yf = Column("YF", 236), ye = Column("YE", 236);
  ASSERT_EQ(yf.size(), 236u);
  for (int g = 0; g < 59; ++g) {
    double sy = 0.0, sf = 0.0;
    for (int t = 0; t < 4; ++t) {
      sy += y[g * 4 + t];
      sf += yf[g * 4 + t];
      EXPECT_NEAR(ye[g * 4 + t], y[g * 4 + t] - yf[g * 4 + t], 1e-12);
    }
    EXPECT_NEAR(sf, sy == 0.0 ? 4.0 * std::exp(-20.0) : sy, 1e-6 * (1.0 + sy))
        << "subject " << g + 1;
  }
  h.bridge_.Clear();
  h.Run(std::string("POISSON") + kRhs + ";Fixed$\nPOISSON;Lhs=y;Rhs=one,v4,base;Pds=4;Fixed$");
  EXPECT_TRUE(h.HasError(630, "Cannot fit FEM with time invariant variables.")) << h.Dump();
  // The skipped groups count only the current fit: 0 for the random-effects model after it.
  h.bridge_.Clear();
  h.Run(std::string("POISSON") + kRhs + ";Random$");
  EXPECT_FALSE(h.Has("Skipped")) << h.Dump();
}

// ;Pds= with neither ;Random nor ;Pts=n is the fixed-effects form, balanced or unbalanced (the
// group sizes in a variable); a form with no panel model fits the pooled sample.
TEST(PanelCount, PanelWithoutRandomOrPointsIsTheFixedEffectsForm) {
  const struct {
    const char* fixture;
    std::string command;
    const char* key;
    const char* box_line;
  } cases[] = {
      {kEpil, std::string("POISSON") + kRhs + "$", "fe_pois",
       "Sample is  4 pds. and     59 individuals"},
      {kEpil, std::string("NEGBIN") + kRhs + "$", "fe_nb",
       "Sample is  4 pds. and     59 individuals"},
      {"count/epil_unbalanced.csv", "POISSON;Lhs=y;Rhs=one,v4,v4trt;Pds=ni$", "unb.fe_pois",
       "Unbalanced panel has     59 individuals"},
      {"count/epil_unbalanced.csv", "NEGBIN;Lhs=y;Rhs=one,v4,v4trt;Pds=ni$", "unb.fe_nb",
       "Unbalanced panel has     59 individuals"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    RegressHarness h;
    Load(h, c.fixture);
    h.Run(c.command);
    ASSERT_TRUE(NoErrors(h)) << h.Dump();
    EXPECT_TRUE(h.Errors().empty()) << h.Dump();  // no warning either: a converged search
    const std::string key = c.key;
    ExpectReference(key, RegressHarness::Matrix("B"), RegressHarness::StandardErrors());
    EXPECT_TRUE(h.Has("Panel Model with Group Effects")) << h.Dump();
    EXPECT_TRUE(h.Has("Regression - Fixed Effects")) << h.Dump();
    EXPECT_TRUE(h.Has(c.box_line)) << h.Dump();
    if (key == "unb.fe_pois") {
      // Groups of 2, 3 and 4 periods; subject 58 (no seizure) is skipped and has no effect.
      EXPECT_TRUE(h.Has("Missing or sumY=0, Skipped     1 groups")) << h.Dump();
      ExpectClose(RegressHarness::Matrix("ALPHAFE"), Ref("unb.fe_pois.alphafe"),
                  RelativeOrAbsolute(1e-6), "ALPHAFE");
    }
  }
  // The generalized Poisson has no panel model: the pooled fit, as without ;Pds=.
  RegressHarness h;
  Load(h, kEpil);
  h.Run("POISSON;Lhs=y;Rhs=one,v4,v4trt;Model=GP$");
  ASSERT_TRUE(NoErrors(h)) << h.Dump();
  const std::vector<double> pooled = RegressHarness::Matrix("B");
  const double pooled_logl = RegressHarness::Scalar("LOGL");
  h.bridge_.Clear();
  h.Run(std::string("POISSON") + kRhs + ";Model=GP$");
  ASSERT_TRUE(NoErrors(h)) << h.Dump();
  EXPECT_FALSE(h.Has("Panel Model with Group Effects")) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), pooled, RelativeOrAbsolute(1e-12), "B");
  EXPECT_EQ(RegressHarness::Scalar("LOGL"), pooled_logl);
}

TEST(PanelCount, EffectsAtTheMeans) {
  RegressHarness h;
  Load(h, kEpil);
  h.Run(std::string("POISSON") + kRhs + ";Random;Partial effects$");
  ASSERT_TRUE(NoErrors(h)) << h.Dump();
  // v4 and v4trt take only 0 and 1: differences of the mean at 1 and at 0.
  std::vector<double> e, se;
  for (int r = 1; r <= ResultMatrixRows().count; ++r) {
    e.push_back(ResultMatrixRows().row[static_cast<std::size_t>(r)][0]);
    se.push_back(ResultMatrixRows().row[static_cast<std::size_t>(r)][1]);
  }
  ExpectClose(e, Ref("re_gamma.effects"), RelativeOrAbsolute(2e-5), "effects");
  ExpectClose(se, Ref("re_gamma.effects_se"), RelativeOrAbsolute(1e-4), "se");
  EXPECT_TRUE(h.Has("| They are computed at the means of the Xs. |")) << h.Dump();
}

TEST(PanelCount, RequestsTheModelDoesNotCarryOut) {
  RegressHarness h;
  Load(h, kEpil);
  const struct {
    std::string command;
    int code;
    const char* text;
  } cases[] = {
      {std::string("POISSON") + kRhs + ";Random;Start=1,0,0$", 134, ""},
      {std::string("POISSON") + kRhs + ";Random;Start=1,0,0,0$", 134, ""},
      {std::string("POISSON") + kRhs + ";Random;Normal;Rst=b0,b1,b2,0$", 134, ""},
      // alpha = 1/theta with another parameter is not linear in the fitted theta.
      {std::string("POISSON") + kRhs + ";Random;Cml:b(3)+b(4)=1$", 890,
       ";Cml: with a reciprocal parameter among others"},
      {std::string("POISSON") + kRhs + ";Random;Cml:b(4)=-1$", 134, ""},
      {std::string("NEGBIN") + kRhs + ";Fixed;Rst=1,0,0$", 46, ""},
      {std::string("NEGBIN") + kRhs + ";Pts=2$", 890, "Pts with NEGBIN"},
      {std::string("POISSON") + kRhs + ";Random;ZIP$", 890, "POISSON;Zip"},
      // The gamma effect has no quadrature to set.
      {std::string("POISSON") + kRhs + ";Random;Hpt=20$", 890, "POISSON;Hpt"},
      {std::string("POISSON") + kRhs + ";Random;Model=GP$", 890, "Pds with this ;Model="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    h.bridge_.Clear();
    h.Run(c.command);
    EXPECT_TRUE(h.HasError(c.code, c.text)) << h.Dump();
  }
}

// ;Rst= values as the table reports them (alpha, sigma) and ;Cml: on the slopes against R's
// maximisation with the parameter fixed or the slopes tied; ;Start= at the reported estimates ends
// where the search from the model's own start values ends.
TEST(PanelCount, RestrictionsAndStartValuesAsReported) {
  const struct {
    std::string command;
    const char* key;
    int fixed_at;  // the fixed parameter's place in B, or 0
    double fixed;
  } cases[] = {
      {std::string("POISSON") + kRhs + ";Random;Rst=b0,b1,b2,1$", "re_gamma_alpha1", 4, 1.0},
      {std::string("POISSON") + kRhs + ";Random;Normal;Rst=b0,b1,b2,0.3$", "re_normal_sigma", 4,
       0.3},
      {std::string("POISSON") + kRhs + ";Fixed;Cml:b(1)-b(2)=0$", "fe_pois_tied", 0, 0.0},
      // ;Cml: rows on alpha and sigma as the table reports them: the same fits as ;Rst=.
      {std::string("POISSON") + kRhs + ";Random;Cml:b(4)=1$", "re_gamma_alpha1", 4, 1.0},
      {std::string("POISSON") + kRhs + ";Random;Normal;Cml:b(4)=0.3$", "re_normal_sigma", 4, 0.3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    RegressHarness h;
    Load(h, kEpil);
    h.Run(c.command);
    ASSERT_TRUE(NoErrors(h)) << h.Dump();
    std::vector<double> b = RegressHarness::Matrix("B"), se = RegressHarness::StandardErrors();
    if (c.fixed_at > 0) {
      // (A row of ;Cml: leaves the fixed parameter's variance at rounding size.)
      EXPECT_NEAR(b[static_cast<std::size_t>(c.fixed_at - 1)], c.fixed, 1e-10);
      EXPECT_NEAR(se[static_cast<std::size_t>(c.fixed_at - 1)], 0.0, 1e-7);
      b.resize(static_cast<std::size_t>(c.fixed_at - 1));
      se.resize(b.size());
    }
    ExpectReference(c.key, b, se);
  }
  RegressHarness h;
  Load(h, kEpil);
  for (const char* form : {";Random$", ";Random;Normal$"}) {
    SCOPED_TRACE(form);
    h.Run(std::string("POISSON") + kRhs + form);
    const std::vector<double> b = RegressHarness::Matrix("B");
    std::string start;
    for (double v : b) {
      char text[32];
      std::snprintf(text, sizeof text, "%s%.12g", start.empty() ? "" : ",", v);
      start += text;
    }
    std::string command = std::string("POISSON") + kRhs + form;
    command.insert(command.size() - 1, ";Start=" + start);
    h.Run(command);
    ASSERT_TRUE(NoErrors(h)) << h.Dump();
    ExpectClose(RegressHarness::Matrix("B"), b, RelativeOrAbsolute(1e-6), "B from ;Start=");
  }
}

// ---------------------------------------------------------------- support points

constexpr const char* kPoints = "count/pcount_points.csv";  // 150 groups of 5

TEST(PanelCount, SupportPointsEqualFlexmix) {
  RegressHarness h;
  Load(h, kPoints);
  h.Run("POISSON;Lhs=y;Rhs=one,x;Rh2=one,z;Pds=5;Pts=2;Group=cls;Cprob=pcls$");
  ASSERT_TRUE(NoErrors(h)) << h.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), Ref("points.logl")[0], 1e-5);
  EXPECT_EQ(RegressHarness::Scalar("NSP"), 2.0);
  EXPECT_EQ(RegressHarness::Scalar("KSP"), 2.0);
  // b: the common slope, class 1's (constant, z), class 2's, then the priors; R's classes
  // come in the other order.
  const std::vector<double>& r = Ref("points.b");
  const std::vector<double> want{r[0], r[3], r[4], r[1], r[2], -r[5], 0.0};
  ExpectClose(RegressHarness::Matrix("B"), want, RelativeOrAbsolute(1e-5), "B");
  const std::vector<double> se = RegressHarness::StandardErrors();
  const std::vector<double>& rs = Ref("points.se");
  ExpectClose(se, {rs[0], rs[3], rs[4], rs[1], rs[2], rs[5], 0.0}, RelativeOrAbsolute(1e-4), "se");
  for (const char* line :
       {"Semiparametric Panel Poisson Model", "Heterogeneity with 2 support points",
        "Slope parameters in support 1", "Prior probabilities for support points", "Theta_02"})
    EXPECT_TRUE(h.Has(line)) << line << h.Dump();
  // The listing: each group's most likely class and its posterior in every row of the group.
  const std::vector<double> cls = Column("CLS", 750), post = Column("PCLS", 750);
  ASSERT_EQ(cls.size(), 750u);
  for (int i = 0; i < 750; ++i) {
    EXPECT_TRUE(cls[i] == 1.0 || cls[i] == 2.0) << i;
    EXPECT_EQ(cls[i], cls[i - i % 5]) << i;
    EXPECT_GE(post[i], 0.5) << i;
    EXPECT_LE(post[i], 1.0) << i;
  }
}

TEST(PanelCount, SupportPointsStartFromThePoissonFit) {
  RegressHarness h;
  Load(h, kPoints);
  h.Run("POISSON;Lhs=y;Rhs=one,x$");
  const std::vector<double> pb = RegressHarness::Matrix("B");
  // No iterations: class 1 at the Poisson estimates, class 2 at 0, the first prior at 10 and
  // the last fixed at 0.
  h.Run("POISSON;Lhs=y;Rhs=one,x;Rh2=one,z;Pds=5;Pts=2;Maxit=0$");
  ExpectClose(RegressHarness::Matrix("B"), {pb[1], pb[0], 0.0, 0.0, 0.0, 10.0, 0.0},
              RelativeOrAbsolute(1e-12), "B");
}

TEST(PanelCount, SupportPointsWithTheHeldSplitEquation) {
  RegressHarness h;
  Load(h, kPoints);
  h.Run("POISSON;Lhs=y;Rhs=one,x;Rh2=one,z;Pds=5;Pts=2;ZIP$");
  EXPECT_TRUE(h.HasError(627, "You must fit the PROBIT or LOGIT model to use ZIP.")) << h.Dump();
  h.bridge_.Clear();
  h.Run(
      "CREATE;d=y>0$\nPROBIT;Lhs=d;Rhs=one,x;Hold$\n"
      "POISSON;Lhs=y;Rhs=one,x;Rh2=one,z;Pds=5;Pts=2;ZIP$");
  EXPECT_TRUE(h.HasError(628, "A variable name appears more than once in list.")) << h.Dump();
  h.bridge_.Clear();
  h.Run("PROBIT;Lhs=d;Rhs=one;Hold$\nPOISSON;Lhs=y;Rhs=one,x;Rh2=one,z;Pds=5;Pts=2;ZIP$");
  ASSERT_TRUE(NoErrors(h)) << h.Dump();
  for (const char* line :
       {"ZIP Model specifies Probit probability.", "Estimates for ZIP model follow Theta_ 2",
        "Parameters of population split model"})
    EXPECT_TRUE(h.Has(line)) << line << h.Dump();
  // The split equation's constant follows the priors.
  EXPECT_EQ(RegressHarness::Matrix("B").size(), 8u);
}

// epil's counts reach 102: the likelihood of each class is summed in logs, and the fits from
// the usual start values equal R's maxima of the mixture likelihood (and flexmix's ln L).
TEST(PanelCount, SupportPointsOnLargeCounts) {
  for (int points : {2, 3}) {
    SCOPED_TRACE(points);
    RegressHarness h;
    Load(h, kEpil);
    h.Run(std::string("POISSON") + kRhs + ";Pts=" + std::to_string(points) + "$");
    ASSERT_TRUE(NoErrors(h)) << h.Dump();
    const std::string key = "points" + std::to_string(points);
    ExpectReference(key, RegressHarness::Matrix("B"), RegressHarness::StandardErrors());
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), Ref(key + ".flexmix_logl")[0], 1e-6);
  }
}

// Code 21 at given parameters, on the seeded panel loaded as the command would.
struct Code21 {
  PanelCountSample s;
  double F = 0.0;
  std::vector<double> g;
  int Evaluate(const std::vector<double>& b) {
    const int n = static_cast<int>(b.size()) - 1;
    g.assign(b.size(), 0.0);
    std::vector<double> H(b.size(), 0.0);
    CriterionOutput out{.g = Vec1<double>(g.data(), n), .H = Vec1<double>(H)};
    EvaluatePanelCountLikelihood({}, Vec1<const double>(b), out, s);
    F = out.F;
    return out.err;
  }
};

TEST(PanelCount, SupportPointCriterionEdgeCases) {
  RegressHarness h;
  Load(h, kPoints);
  h.Run("POISSON;Lhs=y;Rhs=one,x$");
  ASSERT_TRUE(NoErrors(h)) << h.Dump();
  const std::vector<double> pb = RegressHarness::Matrix("B");
  const double pooled = RegressHarness::Scalar("LOGL");
  const int y = FindVariable(EngineName("Y")), x = FindVariable(EngineName("X")),
            z = FindVariable(EngineName("Z"));
  // One support point and no class variables: the pooled Poisson log likelihood.
  Code21 one;
  one.s.M = 1;
  ASSERT_TRUE(LoadPanelCountSample(one.s, y, {1, x}, {}, {}, 5, {}));
  ASSERT_EQ(one.Evaluate({0.0, pb[0], pb[1], 0.0}), 0);
  EXPECT_NEAR(one.F, -pooled, 1e-8);
  EXPECT_NEAR(one.g[1], 0.0, 1e-6);  // the Poisson's own first-order conditions
  EXPECT_NEAR(one.g[2], 0.0, 1e-6);
  // Two identical classes: each group's posteriors tie, and the lower class is listed.
  Code21 two;
  two.s.M = 2;
  ASSERT_TRUE(LoadPanelCountSample(two.s, y, {x}, {1}, {}, 5, {}));
  const std::vector<double> tied{0.0, pb[1], pb[0], pb[0], 0.3, 0.3};
  ASSERT_EQ(two.Evaluate(tied), 0);
  EXPECT_NEAR(two.F, -pooled, 1e-8);
  const PanelCountListing listing = ListPanelCountClasses(two.s, tied);
  for (std::size_t i = 0; i < listing.cls.size(); ++i) ASSERT_EQ(listing.cls[i], 1) << i;
  EXPECT_NEAR(listing.posterior[0], 0.5, 1e-12);
  // Guards: a prior parameter beyond 20 and a class index above 700; counts of any size are
  // computable.
  EXPECT_EQ(two.Evaluate({0.0, pb[1], pb[0], pb[0], 20.5, 0.0}), 137);
  EXPECT_EQ(two.Evaluate({0.0, pb[1], 701.0, pb[0], 0.3, 0.3}), 137);
  for (double count : {31.0, 102.0, 5000.0}) {
    two.s.y[3] = count;
    EXPECT_EQ(two.Evaluate(tied), 0) << count;
  }
  // A group far from every class keeps its exact ln L and score, however small its
  // likelihood: group 1's counts at 30 with a mean of e^-3 (ln L_1 near -500).
  Code21 low;
  low.s.M = 1;
  ASSERT_TRUE(LoadPanelCountSample(low.s, y, {x}, {1}, {}, 5, {}));
  for (int t = 0; t < 5; ++t) low.s.y[static_cast<std::size_t>(t)] = 30.0;
  for (std::size_t t = 5; t < low.s.y.size(); ++t) low.s.y[t] = 0.0;
  std::vector<double> b{0.0, 0.0, -3.0, 0.0};
  ASSERT_EQ(low.Evaluate(b), 0);
  // The other 149 groups: 5 zeros each, ln L = -5 e^-3.
  const double lnL1 = 5.0 * (30.0 * -3.0 - std::lgamma(31.0) - std::exp(-3.0));
  EXPECT_NEAR(low.F, -lnL1 + 149.0 * 5.0 * std::exp(-3.0), 1e-9);
  EXPECT_NEAR(low.g[2], -5.0 * (30.0 - std::exp(-3.0)) + 149.0 * 5.0 * std::exp(-3.0), 1e-9);
  (void)z;
}

// ---------------------------------------------------------------- FRAC

TEST(FractionalResponse, PanelProbitEqualsR) {
  RegressHarness h;
  Load(h, "duration/cbpp.csv");
  h.Run("CREATE;frac=incidenc/size$\nFRAC;Lhs=frac;Rhs=one,size,period4;Pds=ngrp;Partial effects$");
  ASSERT_TRUE(NoErrors(h)) << h.Dump();
  // (The start values stop at g'H^-1 g < 1e-8, so rho and the working variances follow R's to
  // about 1e-5.)
  ExpectClose(RegressHarness::Matrix("B"), Ref("frac.b"), RelativeOrAbsolute(5e-5), "B");
  ExpectClose(RegressHarness::StandardErrors(), Ref("frac.se"), RelativeOrAbsolute(1e-4), "se");
  EXPECT_NEAR(RegressHarness::Scalar("RHO"), Ref("frac.rho")[0], 1e-5);
  ExpectClose(RegressHarness::Matrix("APE"), Ref("frac.ape"), RelativeOrAbsolute(1e-4), "APE");
  const std::vector<double> vape = RegressHarness::Matrix("VAPE");
  ASSERT_EQ(vape.size(), 4u);
  ExpectClose({std::sqrt(vape[0]), std::sqrt(vape[3])}, Ref("frac.ape_se"),
              RelativeOrAbsolute(1e-4), "APE se");
  for (const char* line :
       {"Fractional Response Model - Panel Data", "Time Invariant Variables in Conditional Mean",
        "Time Varying Variables in Conditional Mean", "Group Means of Time Varying Variables",
        "Partial effect for dummy variable is P|1 - P|0."})
    EXPECT_TRUE(h.Has(line)) << line << h.Dump();
  char mean[64];
  std::snprintf(mean, sizeof mean, "| all individuals is %9.5f.", Ref("frac.mean_ey")[0]);
  EXPECT_TRUE(h.Has(mean)) << h.Dump();
  // The group-mean columns are gone again: a second fit leaves as many variables.
  const int variables = DataAreaShape.VariableCount;
  h.Run("FRAC;Lhs=frac;Rhs=one,size,period4;Pds=ngrp$");
  EXPECT_EQ(DataAreaShape.VariableCount, variables);
}

TEST(FractionalResponse, PanelWordAndGroupSizes) {
  RegressHarness h;
  Load(h, "duration/cbpp.csv");
  h.Run("CREATE;frac=incidenc/size$\nFRAC;Lhs=frac;Rhs=one,size,period4;Pds=1$");
  EXPECT_TRUE(h.HasError(801, "This fractional response estimator requires panel data"))
      << h.Dump();
  // A missing group size ends the command with a message (row 5 starts herd 2).
  StoreDataCell(5, FindVariable(EngineName("NGRP")) - 1, MissingValueCode);
  h.bridge_.Clear();
  h.Run("FRAC;Lhs=frac;Rhs=one,size,period4;Pds=ngrp$");
  EXPECT_FALSE(h.Errors().empty()) << h.Dump();
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing

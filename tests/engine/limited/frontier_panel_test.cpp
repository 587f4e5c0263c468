// FRONTIER on panel data against R (tests/oracle/limited/make_frontier_panel_oracle.R): the
// random-effects (Pitt-Lee) half normal and truncated normal, the exponential panel and the
// Battese-Coelli 1992 frontiers (each group likelihood maximised in R), the method-of-moments
// true fixed-effects frontier (plm's within regression and the moment formulas), and the
// pairwise-difference frontier (the simulated likelihood over |qnorm(Halton base 7)| draws);
// the panel set-up's errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "fsrc/limited/frontier_criterion.h"
#include "fsrc/limited/frontier_moments.h"
#include "fsrc/limited/frontier_pairwise.h"
#include "fsrc/limited/frontier_panel.h"
#include "tests/engine/limited/limited_test_support.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/central_difference_checks.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

using Ref = std::map<std::string, std::vector<double>>;

const Ref& PanelReference() {
  static const Ref ref = ReadReference("tests/oracle/limited/frontier_panel_reference.txt");
  return ref;
}

constexpr std::int64_t kCells = 900LL * 1100;
constexpr const char* kRice = "FRONTIER;Lhs=lq;Rhs=one,lsize,llabor,lseed,lurea";

// Every random-effects form against R's maximisation of its group likelihood: B (the reported
// parameters: r and sigma(v)^2 of the Pitt-Lee forms, lambda and sigma of Battese-Coelli) and
// LOGL to 1e-6, the standard errors (inverse outer products of the group scores, carried by the
// delta method) to 1e-4, and the group efficiencies E[u|e] of the first rows.
TEST(FrontierPanel, RandomEffectsFormsMatchR) {
  const Ref& ref = PanelReference();
  ASSERT_FALSE(ref.empty());
  struct Case {
    const char* key;
    const char* fixture;
    const char* command;
    const char* title;
    int rows_per_u;  // the reference's E[u|e] are of groups (6 rows apart) or of periods (1)
  };
  const Case cases[] = {
      {"pl", "limited/ricefarms_panel.csv", ";Pds=6;Eff=u$",
       "Normal-Half Normal Stoch.Frontier Model", 6},
      {"ep", "limited/ricefarms_panel.csv", ";Pds=6;Model=E;Eff=u$",
       "Normal-Exponential Stoc. Frontier Model", 6},
      {"bc", "limited/ricefarms_panel.csv", ";Pds=6;Model=B;Eff=u$",
       "Time dependent uit=exp[-eta(t-T)]*|U(i)|", 1},
      {"bcz", "limited/ricefarms_panel.csv", ";Pds=6;Model=B;Hfu=t,lsize;Eff=u$",
       "Time varying uit=exp[eta*z(i,t)]*|U(i)|", 1},
      {"plt", "limited/frontier_panel_sample.csv", ";Pds=5;Model=T;Eff=u$",
       "Normal-TruncatedNormal Stoch. Fr. Model", 5},
      {"ray", "limited/ricefarms_panel.csv", ";Pds=6;Model=Rayleigh;Eff=u$",
       "Normal-half normal values used as starting values for Rayleigh", 6},
      {"rayh", "limited/ricefarms_panel.csv", ";Pds=6;Model=Rayleigh;Het;Hfu=lsize;Eff=u$",
       "Normal - Rayleigh Stoch. Frontier Model", 6},
  };
  for (const Case& c : cases) {
    const std::string key = c.key;
    SCOPED_TRACE(key);
    RegressHarness h(kCells);
    RegressHarness::LoadCsv(c.fixture);
    const std::string lhs = key == "plt" ? "FRONTIER;Lhs=y;Rhs=one,x" : std::string(kRice);
    h.Run(lhs + c.command);
    ASSERT_TRUE(ErrorLines(h).empty()) << h.Dump();
    EXPECT_TRUE(h.Has(c.title)) << h.Dump();
    EXPECT_TRUE(h.Has(key == "bc" || key == "bcz" ? "Frontier model estimated with PANEL data."
                                                  : "Stochastic frontier based on panel data"));
    const std::vector<double>& want = ref.at(key + ".b");
    const std::vector<double>& se = ref.at(key + ".se");
    ExpectClose(RegressHarness::Matrix("B"), want, RelativeOrAbsolute(1e-6), "B");
    ExpectClose(RegressHarness::StandardErrors(), se, RelativeOrAbsolute(1e-4), "se");
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at(key + ".logl")[0], 1e-6);
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
    // The panel box tests against no inefficiency as the pooled box (when shown) does: the LM
    // line of the same least squares, the Kodde-Palm values of the model's degrees of freedom.
    const auto lm = h.LinesStarting("Chi-sq[1]=(N/6)*[m3/s^3]^2");
    ASSERT_FALSE(lm.empty()) << h.Dump();
    for (const std::string& line : lm) EXPECT_EQ(line, lm.front());
    if (key == "pl") {
      EXPECT_EQ(lm.size(), 2u);
      EXPECT_TRUE(h.Has("Kodde-Palm C*: 95%: 2.706,  99%:  5.412")) << h.Dump();
    }
    if (key == "rayh") {
      EXPECT_TRUE(h.Has("Deg. freedom for inefficiency model:  3")) << h.Dump();
    }
    const std::vector<double> u = Column("U");
    const std::vector<double>& uw = ref.at(key + ".u");
    for (std::size_t j = 0; j < uw.size(); ++j)
      EXPECT_NEAR(u[j * static_cast<std::size_t>(c.rows_per_u)], uw[j], 1e-6) << "u " << j;
  }
}

// The panel's data from the loaded RiceFarms columns (6 rows a group), the form's lists empty.
FrontierPanelData RicePanel(int form, int R) {
  FrontierPanelData d;
  d.form = form;
  d.K = 5;
  d.R = R;
  const std::vector<double> y = Column("LQ"), a = Column("LSIZE"), b = Column("LLABOR"),
                            c = Column("LSEED"), e = Column("LUREA");
  for (std::size_t i = 0; i < y.size(); ++i) {
    if (i % 6 == 0) {
      d.start.push_back(static_cast<int>(i));
      d.weight.push_back(1.0);
    }
    d.usable.push_back(1);
    d.rows.push_back(static_cast<int>(i) + 1);
    d.y.push_back(y[i]);
    for (double v : {1.0, a[i], b[i], c[i], e[i]}) d.x.push_back(v);
    for (int j = 0; j < R; ++j) d.z.push_back(1.0);
  }
  d.start.push_back(static_cast<int>(y.size()));
  return d;
}

double PanelLogL(const FrontierPanelData& d, const std::vector<double>& p) {
  double sum = 0.0;
  for (int g = 0; g < d.Groups(); ++g) {
    double l = 0.0;
    int T = 0;
    EXPECT_TRUE(FrontierPanelGroupLogL(d, p.data(), g, l, T));
    sum += l;
  }
  return sum;
}

// The group likelihoods at given parameters: the truncated Pitt-Lee form against R, and
// Battese-Coelli with eta = 0 against the time-invariant truncated panel (mu = 0) at
// r = gamma/(1 - gamma), sigma(u)^2 = gamma sigma^2. A skipped row adds nothing and keeps its
// place as the Battese-Coelli time index.
TEST(FrontierPanel, GroupLikelihoodsAtGivenParameters) {
  const Ref& ref = PanelReference();
  RegressHarness h(kCells);
  RegressHarness::LoadCsv("limited/ricefarms_panel.csv");
  const std::vector<double>& at = ref.at("plt.at");
  FrontierPanelData t = RicePanel(kPanelTruncated, 1);
  std::vector<double> p{0.0};
  p.insert(p.end(), at.begin(), at.end());
  EXPECT_NEAR(PanelLogL(t, p), ref.at("plt.at_logl")[0], 1e-9);

  FrontierPanelData bc = RicePanel(kPanelBatteseCoelli, 0);
  std::vector<double> q = {0.0};
  q.insert(q.end(), at.begin(), at.begin() + 5);
  q.insert(q.end(), {0.4, 0.16, 0.0});
  EXPECT_NEAR(PanelLogL(bc, q), ref.at("bc0.logl")[0], 1e-9);
  FrontierPanelData hn = RicePanel(kPanelHalfNormal, 0);
  std::vector<double> r = {0.0};
  r.insert(r.end(), at.begin(), at.begin() + 5);
  r.insert(r.end(), {0.4 / 0.6, std::sqrt(0.4 * 0.16)});
  EXPECT_NEAR(PanelLogL(hn, r), ref.at("bc0.pl")[0], 1e-9);
  EXPECT_NEAR(PanelLogL(bc, q), PanelLogL(hn, r), 1e-9);

  // Row 3 of group 1 skipped: the Battese-Coelli group keeps the time factors of the others.
  q.back() = 0.05;
  double full = 0.0, skipped = 0.0;
  int T = 0;
  FrontierPanelData one = bc;
  ASSERT_TRUE(FrontierPanelGroupLogL(one, q.data(), 0, full, T));
  EXPECT_EQ(T, 6);
  one.usable[2] = 0;
  ASSERT_TRUE(FrontierPanelGroupLogL(one, q.data(), 0, skipped, T));
  EXPECT_EQ(T, 5);
  // The same group with row 3 removed and the time index 6 - t of the others kept equals it.
  FrontierPanelData five = bc;
  five.usable[2] = 0;
  EXPECT_NE(full, skipped);
  std::vector<double> u;
  FrontierPanelGroupInefficiency(five, q.data(), 0, u);
  ASSERT_EQ(u.size(), 6u);
  EXPECT_TRUE(IsMissingValue(u[2]));
  EXPECT_GT(u[0], u[5]);  // eta > 0: inefficiency falls towards the last period
}

// The normal-gamma group likelihood by simulation (Halton draws) against the integral over u of
// prod_t phi((e_t + u)/sv)/sv theta^P u^(P-1) e^(-theta u)/Gamma(P) by Simpson's rule.
TEST(FrontierPanel, GammaGroupLikelihoodIsItsIntegral) {
  const Ref& ref = PanelReference();
  RegressHarness h(kCells);
  RegressHarness::LoadCsv("limited/ricefarms_panel.csv");
  FrontierPanelData d = RicePanel(kPanelGamma, 0);
  d.draws.draw_type = 1;
  d.draws.replications = 5000;
  d.draws.sign = 1.0;
  const std::vector<double>& at = ref.at("plt.at");
  const double theta = 10.0, P = 1.7, sv = 0.3;
  std::vector<double> p{0.0};
  p.insert(p.end(), at.begin(), at.begin() + 5);
  p.insert(p.end(), {theta, P, sv});
  for (int g = 0; g < 4; ++g) {
    std::vector<double> e;
    for (int i = 6 * g; i < 6 * g + 6; ++i) {
      double xb = 0.0;
      for (int k = 0; k < 5; ++k) xb += p[static_cast<std::size_t>(k) + 1] * d.x[5 * i + k];
      e.push_back(d.y[static_cast<std::size_t>(i)] - xb);
    }
    auto f = [&](double u) {
      double l = P * std::log(theta) + (P - 1.0) * std::log(u) - theta * u - std::lgamma(P);
      for (double et : e) l += -0.5 * std::pow((et + u) / sv, 2) - std::log(sv) - 0.918938533204673;
      return std::exp(l);
    };
    const int n = 20000;
    const double top = 3.0, step = top / n;
    double integral = f(top);
    for (int j = 1; j < n; ++j) integral += (j % 2 == 1 ? 4.0 : 2.0) * f(j * step);
    integral *= step / 3.0;
    double logl = 0.0;
    int T = 0;
    ASSERT_TRUE(FrontierPanelGroupLogL(d, p.data(), g, logl, T));
    EXPECT_EQ(T, 6);
    EXPECT_NEAR(logl, std::log(integral), 2e-3) << g;
  }
}

// The analytic group scores (Pitt-Lee with a mean list and both het lists, the exponential with
// theta's list; production and cost) against central differences of the group's ln L.
TEST(FrontierPanel, AnalyticScoresMatchDifferences) {
  RegressHarness h(kCells);
  RegressHarness::LoadCsv("limited/ricefarms_panel.csv");
  const std::vector<double> t = Column("T"), size = Column("LSIZE");
  struct Case {
    int form, R, U, V;
    std::vector<double> tail;  // the parameters after b
  };
  const Case cases[] = {
      {kPanelHalfNormal, 0, 1, 1, {0.3, 0.2, 0.1, -0.2}},
      {kPanelTruncated, 2, 1, 1, {0.2, -0.4, 0.3, 0.2, 0.05, 0.3}},
      {kPanelTruncated, 1, 0, 0, {0.5, 0.2, 0.15}},
      {kPanelExponential, 0, 1, 0, {8.0, 0.3, 0.2}},
  };
  for (const double S : {1.0, -1.0})
    for (const Case& c : cases) {
      SCOPED_TRACE(c.form);
      FrontierPanelData d = RicePanel(c.form, 0);
      d.S = S;
      d.R = c.R;
      d.U = c.U;
      d.V = c.V;
      d.z.clear();
      for (std::size_t i = 0; i < t.size(); ++i) {
        if (c.R == 2) d.z.insert(d.z.end(), {size[i], 1.0});
        if (c.R == 1) d.z.push_back(1.0);
        if (c.U > 0) d.hu.push_back(size[i]);
        if (c.V > 0) d.hv.push_back(t[i] / 6.0);
      }
      std::vector<double> p = {0.0, 5.0, 0.45, 0.24, 0.16, 0.19};
      p.insert(p.end(), c.tail.begin(), c.tail.end());
      const int n = d.Parameters();
      ASSERT_EQ(static_cast<int>(p.size()) - 1, n);
      for (int g : {0, 7, 170}) {
        std::vector<double> G(static_cast<std::size_t>(n) + 1, 0.0);
        ASSERT_TRUE(FrontierPanelGroupScore(d, p.data(), g, G.data()));
        const std::vector<double> num = DifferenceGradient(
            [&](const std::vector<double>& q) {
              double logl = 0.0;
              int T = 0;
              FrontierPanelGroupLogL(d, q.data(), g, logl, T);
              return logl;
            },
            p, 1, ScaledStep(1e-6));
        ASSERT_EQ(num.size(), static_cast<std::size_t>(n));
        for (int k = 1; k <= n; ++k)
          EXPECT_NEAR(G[static_cast<std::size_t>(k)], num[static_cast<std::size_t>(k - 1)],
                      1e-6 * std::max(1.0, std::fabs(G[static_cast<std::size_t>(k)])))
              << "S " << S << " group " << g << " parameter " << k;
      }
    }
}

// The Battese-Coelli split form takes ;Start= (here the matrix WHEAT) for its panel stage,
// lambda and sigma where the table reports them: started at its own estimates it stays there.
TEST(FrontierPanel, SplitFormStartsFromReportedValues) {
  RegressHarness h(kCells);
  RegressHarness::LoadCsv("limited/ricefarms_panel.csv");
  const std::string command = std::string(kRice) + ";Pds=6;Model=B;Hfu=t,lsize;Whe";
  h.Run(command + "$");
  ASSERT_TRUE(ErrorLines(h).empty()) << h.Dump();
  const std::vector<double> b = RegressHarness::Matrix("B");
  const double logl = RegressHarness::Scalar("LOGL");
  h.Run("MATRIX;wheat=B$");
  h.Run(command + ";Start=wheat$");
  ASSERT_TRUE(ErrorLines(h).empty()) << h.Dump();
  // The panel stage starts where it ends (from the pooled estimates it takes 22 iterations).
  const auto exits = h.LinesStarting("Normal exit:");
  ASSERT_FALSE(exits.empty());
  EXPECT_LE(std::atoi(exits.back().substr(12).c_str()), 2) << exits.back();
  ExpectClose(RegressHarness::Matrix("B"), b, RelativeOrAbsolute(1e-5), "B");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl, 1e-6);
}

// The set-up's refusals.
TEST(FrontierPanel, SetUpErrors) {
  struct Case {
    const char* command;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {";Model=B$", 665, "Battese-Coelli model requires a panel data set."},
      {";Model=B;Pds=6;Het;Hfu=lsize$", 665, "Battese-Coelli model does not support hetero."},
      {";Pds=g$", 352, ""},
      {";PDE$", 665, "PDE or MoM is a panel data estimator. You need ;PANEL"},
      {";MOM$", 665, "PDE or MoM is a panel data estimator. You need ;PANEL"},
      {";PDE;Pds=6;Model=T$", 665, "PDE estimator is only for half normal model"},
      {";PDE;Pds=6;Cluster=6$", 665, "PDE estimator does not allow clustering."},
      {";PDE;Pds=6;RPM$", 665, "PDE is not a random parameters estimator"},
      {";Pds=6;Model=Gamma;Hfv=lsize$", 890, "FRONTIER;Model=Gamma with Pds and HFV"},
      {";Pds=6;Model=E;Hfv=lsize$", 890, "FRONTIER;Model=E with Pds and HFV"},
      {";Pds=6;Model=B;Hfu=t,lsize;Whe;Start=1,1$", 32, "Start vals."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    RegressHarness h(kCells);
    RegressHarness::LoadCsv("limited/ricefarms_panel.csv");
    // g: group sizes of 6, the last group's 7 past the sample's end.
    h.Run("CREATE;g=6$");
    h.Run("CREATE;if(_obsno=1021)g=7$");
    h.Run(std::string(kRice) + c.command);
    EXPECT_TRUE(c.code == 890 ? h.HasNotAvailable(c.text) : h.HasError(c.code, c.text)) << h.Dump();
    EXPECT_FALSE(h.Has("Stochastic frontier based on panel data"));
  }
}

// ;Start=, ;Rst= and ;Cml: pass over the pooled stage to the panel stage's parameters (beta, r,
// sigma(u)): the search from the estimates ends there; a slope fixed or restricted at its
// estimate leaves the others and LOGL where they were, with no variance of its own.
TEST(FrontierPanel, StartAndRestrictionsStateThePanelParameters) {
  RegressHarness h(kCells);
  RegressHarness::LoadCsv("limited/ricefarms_panel.csv");
  h.Run(std::string(kRice) + ";Pds=6$");
  ASSERT_TRUE(ErrorLines(h).empty()) << h.Dump();
  const std::vector<double> b = RegressHarness::Matrix("B");
  const std::vector<double> se = RegressHarness::StandardErrors();
  const double logl = RegressHarness::Scalar("LOGL");
  ASSERT_EQ(b.size(), 7u);
  auto text = [](double v) {
    char s[32];
    std::snprintf(s, sizeof s, "%.15g", v);
    return std::string(s);
  };
  // The criterion's last parameter is sigma(u) = sqrt(r sigma(v)^2).
  std::string start;
  for (int k = 0; k < 6; ++k) start += text(b[static_cast<std::size_t>(k)]) + ",";
  start += text(std::sqrt(b[5] * b[6]));
  const struct {
    std::string options;
    int fixed;  // the place of a fixed slope in B, or -1
  } cases[] = {
      {";Start=" + start, -1},
      {";Rst=b0," + text(b[1]) + ",b2,b3,b4,r,su", 1},
      {";Cml:b(2)=" + text(b[1]), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    h.Run(std::string(kRice) + ";Pds=6" + c.options + "$");
    ASSERT_TRUE(ErrorLines(h).empty()) << h.Dump();
    EXPECT_TRUE(h.Has("Stochastic frontier based on panel data")) << h.Dump();
    const std::vector<double> got = RegressHarness::Matrix("B");
    const std::vector<double> got_se = RegressHarness::StandardErrors();
    ASSERT_EQ(got.size(), 7u);
    for (std::size_t k = 0; k < 7; ++k) EXPECT_NEAR(got[k], b[k], 1e-3 * se[k]) << k;
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl, 1e-6);
    if (c.fixed >= 0) EXPECT_NEAR(got_se[static_cast<std::size_t>(c.fixed)], 0.0, 1e-7);
  }
}

// The normal-gamma panel: with P fixed at 1 its simulated term vanishes and the fit is the
// exponential panel's; free, it reports theta, P and sigma(v) and E[u|e] by group.
TEST(FrontierPanel, GammaPanelWithPOneIsTheExponentialPanel) {
  RegressHarness h(kCells);
  RegressHarness::LoadCsv("limited/ricefarms_panel.csv");
  h.Run(std::string(kRice) + ";Model=E;Pds=6$");
  ASSERT_TRUE(ErrorLines(h).empty()) << h.Dump();
  const std::vector<double> e = RegressHarness::Matrix("B");
  const std::vector<double> se = RegressHarness::StandardErrors();
  const double logl = RegressHarness::Scalar("LOGL");
  ASSERT_EQ(e.size(), 7u);
  h.Run(std::string(kRice) + ";Model=Gamma;Pts=5;Pds=6;Rst=b0,b1,b2,b3,b4,t,1,sv$");
  ASSERT_TRUE(ErrorLines(h).empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Normal-Gamma Stochastic Frontier  Model")) << h.Dump();
  EXPECT_TRUE(h.Has("Stochastic frontier based on panel data")) << h.Dump();
  const std::vector<double> g = RegressHarness::Matrix("B");
  ASSERT_EQ(g.size(), 8u);
  for (std::size_t k = 0; k < 6; ++k) EXPECT_NEAR(g[k], e[k], 1e-3 * se[k]) << k;
  EXPECT_EQ(g[6], 1.0);
  EXPECT_NEAR(g[7], e[6], 1e-3 * se[6]);
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl, 1e-6);
  h.Run(std::string(kRice) + ";Model=Gamma;Pts=5;Pds=6;Eff=u$");
  ASSERT_TRUE(ErrorLines(h).empty()) << h.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("PGAMMA"), RegressHarness::Matrix("B")[6], 1e-12);
  // One E[u|e] for every row of a farm.
  const std::vector<double> u = Column("U");
  ASSERT_GE(u.size(), 12u);
  EXPECT_GT(u[0], 0.0);
  for (std::size_t i = 1; i < 6; ++i) EXPECT_EQ(u[i], u[0]) << i;
  EXPECT_NE(u[6], u[0]);
}

// ;Str= is ignored with a panel: the same fit as without it, even for a variable that would
// fail the strata checks.
TEST(FrontierPanel, StrataAreIgnoredWithAPanel) {
  RegressHarness h(kCells);
  RegressHarness::LoadCsv("limited/ricefarms_panel.csv");
  h.Run("CREATE;strat=0$");
  h.Run(std::string(kRice) + ";Pds=6$");
  ASSERT_TRUE(ErrorLines(h).empty()) << h.Dump();
  const std::vector<double> b = RegressHarness::Matrix("B");
  const double logl = RegressHarness::Scalar("LOGL");
  h.Run(std::string(kRice) + ";Pds=6;Str=strat$");
  ASSERT_TRUE(ErrorLines(h).empty()) << h.Dump();
  EXPECT_EQ(RegressHarness::Matrix("B"), b);
  EXPECT_EQ(RegressHarness::Scalar("LOGL"), logl);
  EXPECT_FALSE(h.Has("Stratified by")) << h.Dump();
}

// SKIP's deletion of a row keeps the groups: the row's group has five usable rows, the listing
// leaves the row out, every farm is estimated.
TEST(FrontierPanel, SkippedRowKeepsItsGroup) {
  RegressHarness h(kCells);
  RegressHarness::LoadCsv("limited/ricefarms_panel.csv");
  h.Run("SKIP$");
  h.Run("CREATE;if(_obsno=9)lsize=-999$");
  h.Run(std::string(kRice) + ";Pds=6;List;Eff=u$");
  ASSERT_TRUE(ErrorLines(h).empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Estimation based on     171 individuals")) << h.Dump();
  EXPECT_TRUE(h.Has("     2   4       10"));
  EXPECT_FALSE(h.Has("     2   3        9"));
  EXPECT_EQ(RegressHarness::Scalar("NREG"), 1025.0);
  const std::vector<double> u = Column("U");
  EXPECT_EQ(u[6], u[7]);  // one E[u|e] for the group
  EXPECT_EQ(u[6], u[9]);
  h.Run("NOSKIP$");
}

// Method of moments on RiceFarms (production) and USAirlines (a cost frontier): the within
// coefficients equal plm's within fit (1e-10), their clustered errors, sigma(u), sigma(v),
// lambda, sigma, gamma, the box's averages and log likelihood and ALPHAFE equal R's formulas,
// the errors of sigma(u) and lambda R's numerical delta method (1e-6).
TEST(FrontierPanel, MethodOfMomentsMatchesR) {
  const Ref& ref = PanelReference();
  struct Case {
    const char* key;
    const char* fixture;
    const char* command;
    int G;
  };
  const Case cases[] = {
      {"mom", "limited/ricefarms_panel.csv",
       "FRONTIER;Lhs=lq;Rhs=one,lsize,llabor,lseed,lurea;"
       "Mom;Pds=6;Eff=u;Techeff=te;Res=e$",
       171},
      {"momair", "limited/usairlines.csv",
       "FRONTIER;Lhs=lc;Rhs=one,lq,lp,load;Cost;Mom;Pds=15;"
       "Eff=u;Techeff=te;Res=e$",
       6},
  };
  for (const Case& c : cases) {
    const std::string key = c.key;
    SCOPED_TRACE(key);
    RegressHarness h(kCells);
    RegressHarness::LoadCsv(c.fixture);
    h.Run(c.command);
    ASSERT_TRUE(ErrorLines(h).empty()) << h.Dump();
    const std::vector<double> B = RegressHarness::Matrix("B");
    const std::vector<double> se = RegressHarness::StandardErrors();
    const std::vector<double>& b = ref.at(key + ".b");
    const std::vector<double>& est = ref.at(key + ".est");
    const std::size_t K = b.size();
    ASSERT_EQ(B.size(), K + 2);
    for (std::size_t k = 0; k < K; ++k) {
      EXPECT_NEAR(B[k], b[k], 1e-10);
      EXPECT_NEAR(se[k], ref.at(key + ".seb")[k], 1e-10);
    }
    EXPECT_NEAR(B[K], est[0], 1e-10);
    EXPECT_NEAR(B[K + 1], est[2], 1e-9);
    EXPECT_NEAR(se[K], ref.at(key + ".se")[0], 1e-6);
    EXPECT_NEAR(se[K + 1], ref.at(key + ".se")[1], 1e-6);
    EXPECT_NEAR(RegressHarness::Scalar("SIGMAU"), est[0], 1e-10);
    EXPECT_NEAR(RegressHarness::Scalar("SIGMAV"), est[1], 1e-10);
    EXPECT_NEAR(RegressHarness::Scalar("S"), est[3], 1e-10);
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at(key + ".logl")[0], 1e-8);
    EXPECT_EQ(RegressHarness::Scalar("KREG"), static_cast<double>(K + c.G + 2));
    EXPECT_EQ(RegressHarness::Scalar("WRNGSKEW"), 0.0);
    EXPECT_EQ(RegressHarness::Scalar("TFEMLE"), 2.0);
    const std::vector<double>& u = ref.at(key + ".u");
    const std::vector<double> uv = Column("U"), te = Column("TE");
    double mu = 0.0, mt = 0.0;
    for (std::size_t i = 0; i < uv.size(); ++i) {
      mu += uv[i] / uv.size();
      mt += te[i] / te.size();
    }
    EXPECT_NEAR(mu, u[0], 1e-9);
    EXPECT_NEAR(mt, u[1], 1e-9);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(uv[static_cast<std::size_t>(i)], u[2 + i], 1e-9);
    const std::vector<double> alpha = RegressHarness::Matrix("ALPHAFE");
    ASSERT_EQ(alpha.size(), static_cast<std::size_t>(c.G));
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(alpha[static_cast<std::size_t>(i)], ref.at(key + ".alpha")[1 + i], 1e-9);
    EXPECT_TRUE(h.Has("Method of Moments  (Wikstrom) Estimator"));
    EXPECT_TRUE(h.Has(key == "mom" ? "Dependent Variable LQ        (Prod Fn.)"
                                   : "Dependent Variable LC        (Cost Fn.)"));
  }
  // A production frontier on the airlines' costs: the within residuals' skewness is positive.
  {
    RegressHarness h(kCells);
    RegressHarness::LoadCsv("limited/usairlines.csv");
    h.Run("FRONTIER;Lhs=lc;Rhs=one,lq,lp,load;Mom;Pds=15$");
    EXPECT_GT(ref.at("momairp.m3")[0], 0.0);
    EXPECT_TRUE(h.HasError(461, "Within groups residuals have the wrong skewness")) << h.Dump();
    EXPECT_EQ(RegressHarness::Scalar("WRNGSKEW"), 1.0);
    EXPECT_EQ(RegressHarness::Scalar("TFEMLE"), 0.0);
  }
  // A regressor constant within every farm; groups of two (m3 divides by T - 2).
  {
    RegressHarness h(kCells);
    RegressHarness::LoadCsv("limited/ricefarms_panel.csv");
    h.Run("CREATE;g=int((_obsno-1)/6)$");
    h.Run("FRONTIER;Lhs=lq;Rhs=one,lsize,g;Mom;Pds=6$");
    EXPECT_TRUE(h.HasError(461, "Data are collinear or some X(k) has no w/in variation"))
        << h.Dump();
    h.Run("FRONTIER;Lhs=lq;Rhs=one,lsize;Mom;Pds=2$");
    EXPECT_TRUE(h.HasError(461, "Average group size must exceed 2")) << h.Dump();
    h.Run("FRONTIER;Lhs=lq;Rhs=one,lsize;Mom;Pds=6;List$");
    EXPECT_TRUE(h.Has("Unit  Period01 Period02 Period03 Period04 Period05 Period06"));
  }
}

// The moment estimators' failures: a third moment of zero (q infinite) and groups of two.
TEST(FrontierPanel, MomentEstimatorFailures) {
  EXPECT_EQ(FrontierMoments(60.0, -3.0, 25.0, -2.0, 14.0, 600, 100, 6.0).failure, 0);
  EXPECT_EQ(FrontierMoments(60.0, 0.0, 25.0, -2.0, 14.0, 600, 100, 6.0).failure, 1);
  EXPECT_EQ(FrontierMoments(60.0, -3.0, 25.0, -2.0, 14.0, 200, 100, 2.0).failure, 3);
  EXPECT_EQ(FrontierMoments(0.001, -3.0, 25.0, -2.0, 14.0, 600, 100, 6.0).failure, 2);
}

// The pairwise-difference frontier: the draws, F, g, H and M at given parameters (100 draws)
// against R's recomputation (1e-10), the fit against R's optim of the same simulated likelihood
// (1e-6), V = H^-1 M H^-1, ALPHA_I_, and ;Pts=1000 taking 500 draws.
TEST(FrontierPanel, PairwiseDifferenceMatchesR) {
  const Ref& ref = PanelReference();
  const std::vector<double>& draws = ref.at("pde.draws");
  // Rows 1, 2 and 7 (farm 2's first) by draws 1, 2 and 100 (R's column order).
  const int rows[] = {1, 2, 7};
  const int rs[] = {1, 2, 100};
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      const int row = rows[i];
      const int g = (row - 1) / 6 + 1, t = (row - 1) % 6 + 1;
      EXPECT_NEAR(PairwiseDraw(g, 6, t, rs[j], 100), draws[static_cast<std::size_t>(j * 3 + i)],
                  1e-14);
    }
  RegressHarness h(kCells);
  RegressHarness::LoadCsv("limited/ricefarms_panel.csv");
  FrontierPairwiseSample s;
  s.K = 4;
  s.R = 100;
  {
    const std::vector<double> y = Column("LQ"), a = Column("LSIZE"), b = Column("LLABOR"),
                              c = Column("LSEED"), e = Column("LUREA");
    for (std::size_t i = 0; i < y.size(); ++i) {
      if (i % 6 == 0) {
        s.start.push_back(static_cast<int>(i));
        s.size.push_back(6);
      }
      s.position.push_back(static_cast<int>(i % 6) + 1);
      s.usable.push_back(1);
      s.rows.push_back(static_cast<int>(i) + 1);
      s.y.push_back(y[i]);
      for (double v : {a[i], b[i], c[i], e[i]}) s.x.push_back(v);
    }
    s.start.push_back(static_cast<int>(y.size()));
  }
  const std::vector<double>& at = ref.at("pde.at");
  const int n = 6;
  auto evaluate = [&](FrontierPairwiseSample& sample, std::vector<double>& g,
                      std::vector<double>& H) {
    g.assign(n + 1, 0.0);
    H.assign((n + 2) * (n + 2) + 1, 0.0);
    CriterionOutput out{.g = Vec1<double>(g.data(), n),
                        .H = Vec1<double>(H.data(), (n + 2) * (n + 2))};
    EvaluateFrontierPdeCriterion({.curvature = true}, Vec1<const double>(at.data() - 1, n), out,
                                 sample);
    EXPECT_EQ(out.err, 0);
    return out.F;
  };
  std::vector<double> g, H;
  const double F = evaluate(s, g, H);
  EXPECT_NEAR(F, ref.at("pde.F")[0], 1e-10 * std::fabs(F));
  const std::vector<double>& gw = ref.at("pde.g");
  const std::vector<double>& Hw = ref.at("pde.H");
  const std::vector<double>& Mw = ref.at("pde.M");
  for (int i = 1; i <= n; ++i) {
    EXPECT_NEAR(g[static_cast<std::size_t>(i)], gw[static_cast<std::size_t>(i - 1)], 1e-8) << i;
    for (int j = 1; j <= i; ++j) {
      const double hw = Hw[static_cast<std::size_t>((i - 1) * n + j - 1)];
      const double mw = Mw[static_cast<std::size_t>((i - 1) * n + j - 1)];
      EXPECT_NEAR(H[static_cast<std::size_t>(i * (i - 1) / 2 + j)], hw,
                  1e-10 * std::fabs(hw) + 1e-9);
      EXPECT_NEAR(s.M[static_cast<std::size_t>((i - 1) * n + j)], mw, 1e-10 * std::fabs(mw) + 1e-9);
    }
  }
  // The buffer changes nothing: none cached, or all.
  FrontierPairwiseSample cached = s;
  FillPairwiseDrawCache(cached, kPairwiseDrawCapacity);
  EXPECT_EQ(cached.cached_rows, 1026);
  std::vector<double> g2, H2;
  EXPECT_EQ(evaluate(cached, g2, H2), F);
  FrontierPairwiseSample five = s;
  FillPairwiseDrawCache(five, 500);
  EXPECT_EQ(five.cached_rows, 5);
  EXPECT_EQ(evaluate(five, g2, H2), F);
  FrontierPairwiseSample many = s;
  many.R = 500;
  EXPECT_NEAR(evaluate(many, g2, H2), ref.at("pde500.F")[0], 1e-10 * F);

  // The fit: the estimates, V = H^-1 M H^-1, LOGL and ALPHA_I_; ;Pts=1000 uses 500 draws.
  h.Run(std::string(kRice) + ";Pds=6;PDE;Techeff=te$");
  ASSERT_TRUE(ErrorLines(h).empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Pairwise Difference Estimator for SF-FEM"));
  EXPECT_TRUE(h.Has("Estd FE Alpha(i) saved as var. ALPHA_I_"));
  ExpectClose(RegressHarness::Matrix("B"), ref.at("pde.b"), RelativeOrAbsolute(1e-6), "B");
  ExpectClose(RegressHarness::StandardErrors(), ref.at("pde.se"), RelativeOrAbsolute(1e-5), "se");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("pde.logl")[0], 1e-6);
  const std::vector<double> alpha = Column("ALPHA_I_");
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(alpha[static_cast<std::size_t>(6 * i + 5)], ref.at("pde.alpha")[i], 1e-6);
  const std::vector<double> te = Column("TE");
  EXPECT_GT(te[0], 0.0);
  EXPECT_LE(te[0], 1.0);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing

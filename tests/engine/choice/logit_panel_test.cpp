// LOGIT on panel data against R (tests/oracle/choice/make_logit_panel_oracle.R): the
// random-effects logit against R's maximisation of the same quadrature likelihood and
// ordinal::clmm, the conditional fixed-effects logit against survival::clogit, the panel box
// with the distribution of sums, the criterion's floor for a vanishing group, and the errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "fsrc/choice/logit_command.h"
#include "fsrc/choice/panel_logit.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/core/workspace.h"
#include "fsrc/numerics/quadrature.h"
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

const Vec& Ref(const std::string& key) {
  static const std::map<std::string, Vec> ref =
      testing::ReadReference("tests/oracle/choice/logit_panel_reference.txt");
  static const Vec none;
  const auto it = ref.find(key);
  return it == ref.end() ? none : it->second;
}

class LogitPanelTest : public ::testing::Test {
 protected:
  void Run(const std::string& command) {
    h_.bridge_.Clear();
    SetResultScalar(kScalarExitcode, 9.0);
    h_.Run(command);
  }
  Vec B() const { return RegressHarness::Matrix("B"); }
  RegressHarness h_{900 * 4200};
};

// The random-effects logit on the 40 x 30 panel: b, Sigma(u) and their standard errors equal
// R's maximisation of the quadrature likelihood, and clmm's fit with the same 40 nodes; RHO,
// LOGL and the restricted LogL; the box shows the variance decomposition; the partial effects
// equal R's averaged effects of b/sqrt(2); ;Keep holds each group's likelihood.
TEST_F(LogitPanelTest, RandomEffectsEqualsQuadratureFitOfR) {
  ASSERT_FALSE(Ref("p30.re.b").empty());
  RegressHarness::LoadCsv("choice/panel30.csv");
  Run("LOGIT;Lhs=y;Rhs=one,x1,x2;Pds=30;Random;Marginal effects;Keep=lg$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(B(), Ref("p30.re.b"), {.relative = 1e-6, .absolute = 1e-6}, "b");
  ExpectClose(B(), Ref("p30.clmm.b"), {.relative = 1e-4, .absolute = 1e-4}, "clmm b");
  ExpectClose(RegressHarness::StandardErrors(), Ref("p30.re.se"),
              {.relative = 1e-4, .absolute = 1e-6}, "se");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), Ref("p30.re.logl")[0], 1e-6);
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), Ref("p30.clmm.logl")[0], 1e-4);
  const double su = Ref("p30.re.b")[3];
  const double rho = su * su / (su * su + 3.289868);
  EXPECT_NEAR(RegressHarness::Scalar("RHO"), rho, 1e-7);
  EXPECT_TRUE(h_.Has("Logit Model for Panel Data")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Random effects model for panel data."));
  EXPECT_TRUE(h_.Has("RandomEffect Logit Model for Panel Data"));
  EXPECT_TRUE(h_.Has("Var[e] = pi-squared/3       =  3.289868"));
  EXPECT_TRUE(h_.Has("Sigma(u)"));
  EXPECT_TRUE(h_.Has("Characteristics in numerator of Prob[Y=01]"));
  EXPECT_FALSE(h_.Has("Observed distribution of sums"));
  char line[80];
  std::snprintf(line, sizeof line, "Variance decomposition: Rho =%10.6f", rho);
  EXPECT_TRUE(h_.Has(line)) << h_.Dump();
  // ;Keep: every row of a group holds its integrated likelihood.
  const int lg = FindVariable(EngineName("LG"));
  ASSERT_GT(lg, 0);
  for (int i = 0; i < 8; ++i)
    for (int t : {1, 30})
      EXPECT_NEAR(FetchDataCell(30 * i + t, lg - 1),
                  Ref("p30.re.keep.head")[static_cast<std::size_t>(i)],
                  1e-5 * Ref("p30.re.keep.head")[static_cast<std::size_t>(i)])
          << i;
  // The averaged partial effects of x1 and x2, as the table prints them (5 decimals).
  const Vec& ape = Ref("p30.re.ape");
  const char* rows[] = {"      X1|", "      X2|"};
  for (int k = 0; k < 2; ++k) {
    const auto lines = h_.LinesStarting(rows[k]);
    ASSERT_EQ(lines.size(), 2u) << h_.Dump();
    EXPECT_NEAR(std::stod(lines[1].substr(9, 12)), ape[static_cast<std::size_t>(k)], 6e-6)
        << lines[1];
  }
}

// PSID7682 (595 x 7, union): the random-effects fit from the same start reaches R's
// maximum of the same (40-node) likelihood; the panel box names the group-size variable.
TEST_F(LogitPanelTest, RandomEffectsOnPsidAndTheGroupSizeVariable) {
  RegressHarness::LoadCsv("choice/psid_union.csv");
  Run("LOGIT;Lhs=union;Rhs=one,lwage,exper,wks,south;Pds=ti;Random$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(B(), Ref("re.b"), {.relative = 1e-5, .absolute = 1e-5}, "b");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), Ref("re.logl")[0], 1e-5);
  EXPECT_TRUE(h_.Has("Number of periods    " + std::string(14, ' ') + "=TI")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Number of individuals                  =     595"));
}

// The conditional fixed-effects logit: b, its standard errors and LogL equal clogit's (exact
// conditional likelihood) on both panels; LogL(0) is the likelihood at b = 0; ONE is dropped;
// the box shows the conditioning event and the distribution of sums (with its "Pct." line for
// T = 7, without it for T = 30); ALPHAFE has -1e20 for the groups that never had the outcome
// and 1e20 for those that always had it.
TEST_F(LogitPanelTest, FixedEffectsEqualsClogit) {
  RegressHarness::LoadCsv("choice/psid_union.csv");
  Run("LOGIT;Lhs=union;Rhs=one,lwage,exper,wks;Pds=7$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(B(), Ref("fe.b"), {.relative = 1e-6, .absolute = 1e-7}, "b");
  ExpectClose(RegressHarness::StandardErrors(), Ref("fe.se"), {.relative = 1e-5}, "se");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), Ref("fe.logl")[0], 1e-6);
  EXPECT_TRUE(h_.Has("Conditioning event = the sum of         UNION")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Fixed Effect Logit Model for Panel Data"));
  // The sums 0..7 with R's counts, and their shares.
  const Vec& counts = Ref("sums.count");
  std::string number = "Number", pct = "Pct.  ";
  char cell[16];
  for (double c : counts) {
    std::snprintf(cell, sizeof cell, "%6d", static_cast<int>(c));
    number += cell;
    if (number.size() > 6 + 6 * 6) break;
  }
  for (int s = 0; s < 7; ++s) {
    std::snprintf(cell, sizeof cell, "%6.1f", 100.0 * counts[static_cast<std::size_t>(s)] / 595);
    pct += cell;
  }
  EXPECT_TRUE(h_.Has(number)) << h_.Dump();
  EXPECT_TRUE(h_.Has(pct)) << pct;
  EXPECT_TRUE(h_.Has("Sum        0     1     2     3     4     5     6"));
  EXPECT_TRUE(h_.Has("Sum        7"));
  const Vec alpha = RegressHarness::Matrix("ALPHAFE");
  ASSERT_EQ(alpha.size(), 595u);
  const Vec& head = Ref("fe.alpha.head");
  for (std::size_t i = 0; i < head.size(); ++i)
    EXPECT_NEAR(alpha[i], head[i], std::fabs(head[i]) > 1e19 ? 1e10 : 1e-6) << i;

  RegressHarness::LoadCsv("choice/panel30.csv");
  Run("LOGIT;Lhs=y;Rhs=one,x1,x2;Pds=30$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(B(), Ref("p30.fe.b"), {.relative = 1e-6, .absolute = 1e-7}, "p30 b");
  ExpectClose(RegressHarness::StandardErrors(), Ref("p30.fe.se"), {.relative = 1e-5}, "p30 se");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), Ref("p30.fe.logl")[0], 1e-6);
  EXPECT_TRUE(h_.Has("Observed distribution of sums by periods"));
  EXPECT_TRUE(h_.LinesStarting("Pct.").empty()) << h_.Dump();
}

// ;Rst= fixing lwage at the free fit's estimate leaves the other estimates and each group's
// effect (ALPHAFE) where the free fit has them: the effects are formed from the restricted fit's
// own free estimates, expanded under its table, not from the full vector read as free values.
TEST_F(LogitPanelTest, FixedEffectsUnderRestrictionsKeepTheGroupEffects) {
  RegressHarness::LoadCsv("choice/psid_union.csv");
  Run("LOGIT;Lhs=union;Rhs=one,lwage,exper,wks;Pds=7$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  const Vec b = B();
  const Vec alpha = RegressHarness::Matrix("ALPHAFE");
  ASSERT_EQ(b.size(), 3u);
  char rst[64];
  std::snprintf(rst, sizeof rst, ";Rst=%.10f,b2,b3", b[0]);
  Run(std::string("LOGIT;Lhs=union;Rhs=one,lwage,exper,wks;Pds=7") + rst + "$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(B(), b, {.relative = 1e-4, .absolute = 1e-6}, "b");
  const Vec restricted = RegressHarness::Matrix("ALPHAFE");
  ASSERT_EQ(restricted.size(), alpha.size());
  for (std::size_t i = 0; i < alpha.size(); ++i)
    EXPECT_NEAR(restricted[i], alpha[i], std::fabs(alpha[i]) > 1e19 ? 1e10 : 1e-4) << i;
}

const Vec& Predicted(const std::string& key) {
  static const std::map<std::string, Vec> ref =
      testing::ReadReference("tests/oracle/choice/logit_panel_predictions_reference.txt");
  static const Vec none;
  const auto it = ref.find(key);
  return it == ref.end() ? none : it->second;
}

double Cell(const char* name, int row) {
  const int v = FindVariable(EngineName(name));
  return v > 0 ? FetchDataCell(row, v - 1) : -999.0;
}

// What the panel forms leave in the data at their estimates, against R
// (make_logit_panel_predictions_oracle.R): LOGL_OBS holds each row's share of its group's log
// likelihood (summing to LogL), ;Prob the probability (random effects: the effect integrated
// out; fixed effects: with the group's estimated effect), ;Res y minus it, and the
// fixed-effects ;Keep the conditional probability of the group's sequence on a 30-period panel.
TEST_F(LogitPanelTest, PredictionsAndLogLikelihoodSharesEqualR) {
  ASSERT_FALSE(Predicted("re.prob.rows").empty());
  RegressHarness::LoadCsv("choice/panel30.csv");
  const int rows[] = {1, 2, 31, 600, 1200};
  struct Case {
    const char* command;
    const char* prefix;
  };
  for (const Case& c : {Case{"LOGIT;Lhs=y;Rhs=one,x1,x2;Pds=30;Random;Prob=pp;Res=rr$", "re"},
                        Case{"LOGIT;Lhs=y;Rhs=one,x1,x2;Pds=30;Prob=pp;Keep=kk$", "fe"}}) {
    Run(c.command);
    ASSERT_TRUE(h_.Errors().empty()) << c.command << "\n" << h_.Dump();
    const std::string pre = c.prefix;
    const Vec& share = Predicted(pre + ".loglobs.head");
    for (int i = 0; i < 6; ++i) {
      const int row = 30 * (i / 2) + (i % 2 == 0 ? 1 : 30);
      EXPECT_NEAR(Cell("LOGL_OBS", row), share[static_cast<std::size_t>(i)], 1e-6)
          << c.command << " row " << row;
    }
    double sum = 0.0;
    for (int r = 1; r <= 1200; ++r) sum += Cell("LOGL_OBS", r);
    EXPECT_NEAR(sum, Predicted(pre + ".loglobs.sum")[0], 1e-5) << c.command;
    const Vec& prob = Predicted(pre + ".prob.rows");
    for (std::size_t i = 0; i < 5; ++i)
      EXPECT_NEAR(Cell("PP", rows[i]), prob[i], 2e-6) << c.command << " row " << rows[i];
  }
  // The random-effects residuals, and the fixed-effects ;Keep (every group of the 30-period
  // panel, the one-outcome groups included, without warning 344).
  Run("LOGIT;Lhs=y;Rhs=one,x1,x2;Pds=30;Random;Res=rr$");
  for (std::size_t i = 0; i < 5; ++i)
    EXPECT_NEAR(Cell("RR", rows[i]), Predicted("re.res.rows")[i], 2e-6) << rows[i];
  Run("LOGIT;Lhs=y;Rhs=one,x1,x2;Pds=30;Keep=kk$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  for (int i = 0; i < 8; ++i) {
    const double want = Ref("p30.fe.keep.head")[static_cast<std::size_t>(i)];
    EXPECT_NEAR(Cell("KK", 30 * i + 1), want, 2e-5 * want) << i;
  }
}

// Under SKIP a row with a missing value keeps its place in its individual's group: the
// fixed-effects fit equals clogit on the rows left, grouped by individual (counting the
// groups after the deletion would shift every later group).
TEST_F(LogitPanelTest, SkipKeepsTheGroupsOfTheFullSample) {
  ASSERT_FALSE(Predicted("skip.fe.b").empty());
  RegressHarness::LoadCsv("choice/psid_union.csv");
  for (const int row : {3, 10, 11})
    StoreDataCell(row, FindVariable(EngineName("LWAGE")) - 1, MissingValueCode);
  StoreDataCell(17, FindVariable(EngineName("WKS")) - 1, MissingValueCode);
  Run("SKIP$");
  Run("LOGIT;Lhs=union;Rhs=one,lwage,exper,wks;Pds=7$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(B(), Predicted("skip.fe.b"), {.relative = 1e-6, .absolute = 1e-7}, "b");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), Predicted("skip.fe.logl")[0], 1e-6);
  EXPECT_TRUE(h_.Has("Number of individuals                  =     595")) << h_.Dump();
  Run("NOSKIP$");
}

// The errors of the panel forms, each ending the command before any estimate.
TEST_F(LogitPanelTest, PanelErrors) {
  RegressHarness::LoadCsv("choice/panel30.csv");
  struct Case {
    const char* setup;
    const char* command;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {"CREATE;y2=2*y$", "LOGIT;Lhs=y2;Rhs=one,x1;Pds=30$", 88, "bad value"},
      {"CREATE;s1=x2/2;s2=x2/2;s3=1-x2$", "LOGIT;Lhs=s1,s2,s3;Rhs=one,x1;Pds=30$", 546,
       "Fixed effects model is only available for binomial Y."},
      {"CREATE;s1=x2/2;s2=x2/2;s3=1-x2$", "LOGIT;Lhs=s1,s2,s3;Rhs=one,x1;Pds=30;Random$", 545,
       "Random Effects Model requires individual data."},
      {"", "BURR;Lhs=y;Rhs=one,x1;Pds=30$", 544, "Burr model is not available for panel data"},
  };
  for (const Case& c : cases) {
    if (*c.setup != '\0') Run(c.setup);
    Run(c.command);
    EXPECT_TRUE(h_.HasError(c.code, c.text)) << c.command << "\n" << h_.Dump();
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 5.0) << c.command;
  }
}

// Largest group 300 with K = 87: error 549 with its formatted text.
TEST_F(LogitPanelTest, WorkspaceLimitOfPeriodsTimesRegressors) {
  std::vector<std::string> names{"Y"};
  std::vector<Vec> cols(88, Vec(300, 0.0));
  for (int i = 0; i < 300; ++i) {
    cols[0][static_cast<std::size_t>(i)] = i % 2;
    for (int k = 1; k <= 87; ++k)
      cols[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)] = std::sin(i * k);
  }
  std::string rhs;
  for (int k = 1; k <= 87; ++k) {
    names.push_back("X" + std::to_string(k));
    rhs += (k > 1 ? "," : "") + names.back();
  }
  testing::LoadColumns(names, cols);
  Run("LOGIT;Lhs=y;Rhs=" + rhs + ";Pds=300$");
  EXPECT_TRUE(h_.HasError(549, "Not enough workspace for300 pds. and 87 vars.")) << h_.Dump();
}

// A group whose integrated likelihood is at most 1e-100 adds w ln(1e-100) and no gradient,
// instead of dropping out of F (which would make such a vector look better than it is).
TEST(LogitPanelCriterion, VanishingGroupAddsItsFloor) {
  SelectQuadratureRule(kQuadratureHermite, 20);
  auto make = [](int extra, LogitSampleRecord& s, RandomEffectsLogitPanelRecord& p) {
    s = LogitSampleRecord{};
    s.K = 2;
    s.J = 2;
    const Vec y = {1, 0, 1, 0, 0, 1};
    const Vec x = {0.5, -0.2, 0.3, 0.1, 0.4, -0.3};
    for (std::size_t i = 0; i < y.size(); ++i) {
      s.y.push_back(y[i]);
      s.x.push_back(1.0);
      s.x.push_back(x[i]);
      s.w.push_back(1.0);
    }
    for (int t = 0; t < extra; ++t) {
      s.y.push_back(t % 2);
      s.x.push_back(1.0);
      s.x.push_back(t % 2 == 0 ? 40.0 : -40.0);  // each row all but impossible
      s.w.push_back(2.0);
    }
    s.N = static_cast<int>(s.y.size());
    p = RandomEffectsLogitPanelRecord{};
    p.first = {0, 3, 6};
    if (extra > 0) p.first.push_back(s.N);
    InstallLogitPanelNodes(p);
    s.panel = &p;
    s.active = true;
  };
  LogitSampleRecord two, three;
  RandomEffectsLogitPanelRecord p2, p3;
  make(0, two, p2);
  make(40, three, p3);
  const Vec b = {0.0, 0.2, 0.7, 0.5};
  Vec g2(5, 0.0), g3(5, 0.0), H(40, 0.0);
  double F2 = 0.0, F3 = 0.0;
  ASSERT_EQ(RandomEffectsLogitCriterion(two, p2, b.data(), 3, false, F2, g2.data(), H.data()), 0);
  ASSERT_EQ(RandomEffectsLogitCriterion(three, p3, b.data(), 3, false, F3, g3.data(), H.data()), 0);
  EXPECT_NEAR(F3 - F2, -2.0 * std::log(kSmallestLogitGroupLikelihood), 1e-9);
  for (int j = 1; j <= 3; ++j) EXPECT_DOUBLE_EQ(g3[static_cast<std::size_t>(j)], g2[j]);
  // The gradient of the two ordinary groups equals central differences of F.
  const Vec num = DifferenceGradient(
      [&](const Vec& at) {
        double Fa = 0.0;
        Vec gg(5, 0.0);
        RandomEffectsLogitCriterion(two, p2, at.data(), 3, false, Fa, gg.data(), H.data());
        return Fa;
      },
      Vec(b.begin(), b.begin() + 4), 1, FixedStep(1e-6));
  ASSERT_EQ(num.size(), 3U);
  for (int j = 1; j <= 3; ++j)
    EXPECT_NEAR(g2[static_cast<std::size_t>(j)], num[static_cast<std::size_t>(j - 1)], 1e-6) << j;
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

// ;Effects: after VOSKAR: elasticities and partial effects of the conditional logit, of a
// characteristic's summary, of the nested logit (totals and the four parts) and of the HEV
// model against R (tests/oracle/discrete/make_effects_oracle.R, taken at the same parameters
// through ;Start= and ;Maxit=0), the Krinsky-Robb draws, the export file and the errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "fsrc/discrete/choice_effects.h"
#include "fsrc/discrete/mixed_logit.h"
#include "tests/engine/discrete/choice_model_watch.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

const std::map<std::string, std::vector<double>>& Reference() {
  static const auto ref = ReadReference("tests/oracle/discrete/effects_reference.txt");
  return ref;
}
const std::vector<double>& Ref(const std::string& key) {
  const auto it = Reference().find(key);
  EXPECT_NE(it, Reference().end()) << key;
  static const std::vector<double> none;
  return it == Reference().end() ? none : it->second;
}

std::string Numbers(const std::vector<double>& v) {
  std::string s;
  char buf[40];
  for (double x : v) {
    std::snprintf(buf, sizeof buf, "%s%.17g", s.empty() ? "" : ",", x);
    s += buf;
  }
  return s;
}

constexpr const char* kChoices = "VOSKAR;Lhs=choice;Choices=air,train,bus,car";
constexpr Tolerance kTol{.relative = 1e-6, .floor = 1e-4};

std::string Logit(const std::string& rest) {
  return std::string(kChoices) + ";Rhs=one,gcost,wait;Maxit=0;Start=" + Numbers(Ref("mnl.theta")) +
         rest + "$";
}

std::vector<double> Slice(const std::vector<double>& v) {
  return {v.begin() + 1, v.end()};
}

// The mean, standard deviation, minimum and maximum of a result against key.mean etc.
void ExpectStats(const ChoiceEffectResult& r, const std::string& key, bool extremes = true) {
  ExpectClose(Slice(r.mean), Ref(key + ".mean"), kTol, key + " mean");
  ExpectClose(Slice(r.sd), Ref(key + ".sd"), kTol, key + " sd");
  if (!extremes) return;
  ExpectClose(Slice(r.minimum), Ref(key + ".min"), kTol, key + " min");
  ExpectClose(Slice(r.maximum), Ref(key + ".max"), kTol, key + " max");
}

class ChoiceEffectsTest : public ::testing::Test {
 protected:
  void SetUp() override { RegressHarness::LoadCsv("discrete/travelmode.csv"); }
  void Run(const std::string& command) {
    h.bridge_.Clear();
    h.Run(command);
  }
  RegressHarness h;
};

std::string F(const char* format, double v);

TEST_F(ChoiceEffectsTest, ConditionalLogitEffectsMatchR) {
  struct Case {
    std::string rest, key;
    bool extremes;
  };
  const std::vector<Case> cases = {
      {";Effects:gcost(*)", "mnl.e", true},
      {";Effects:gcost[*]", "mnl.d", true},
      {";Effects:gcost(*);Pwt", "mnl.pwt.e", false},
  };
  for (const Case& c : cases) {
    Run(Logit(c.rest));
    ASSERT_TRUE(h.Errors().empty()) << c.rest << "\n" << h.Dump();
    const ChoiceEffectsRecord& E = ChoiceEffects;
    ASSERT_EQ(E.entries.size(), 4u) << c.rest;
    EXPECT_EQ(E.situations, 210);
    for (int J = 1; J <= 4; ++J) {
      EXPECT_EQ(E.entries[static_cast<std::size_t>(J - 1)].alt, J);
      ExpectStats(E.results[static_cast<std::size_t>(J - 1)], c.key + std::to_string(J),
                  c.extremes);
    }
    // Without ;Full only the effect matrix is printed.
    EXPECT_FALSE(h.Has("Average elasticity")) << h.Dump();
    EXPECT_TRUE(h.Has("wrt change of X in row choice on Prob[column choice]")) << h.Dump();
  }
  // At the means: one evaluation at the mean attributes.
  for (const char* kind : {"e", "d"}) {
    const std::string spec = std::string(kind) == "e" ? "gcost(*)" : "gcost[*]";
    Run(Logit(";Means;Full;Effects:" + spec));
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    EXPECT_EQ(ChoiceEffects.situations, 1);
    for (int J = 1; J <= 4; ++J) {
      const std::string key = std::string("mnl.means.") + kind + std::to_string(J);
      ExpectClose(Slice(ChoiceEffects.results[static_cast<std::size_t>(J - 1)].mean), Ref(key),
                  kTol, key);
    }
    EXPECT_TRUE(h.Has(std::string(kind) == "e" ? "Elasticity at means     of prob(alt) wrt"
                                               : "Partial effect at means on prob(alt) wrt"))
        << h.Dump();
  }
}

TEST_F(ChoiceEffectsTest, CharacteristicSummaryMatchesR) {
  Run(std::string(kChoices) + ";Rhs=gcost,wait;Rh2=one,income;Maxit=0;Start=" +
      Numbers(Ref("rh2.theta")) + ";Effects:income[*]/income(*);Full$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const ChoiceEffectsRecord& E = ChoiceEffects;
  ASSERT_EQ(E.specs.size(), 2u);
  EXPECT_EQ(E.specs[0].summary, 1);
  ExpectStats(E.summaries[0], "rh2.d");
  ExpectStats(E.summaries[1], "rh2.e");
  EXPECT_TRUE(h.Has("Average partial effect  on choice probabilities with respect to INCOME"))
      << h.Dump();
  EXPECT_TRUE(h.Has("Derivative of Choice Probabilities with Respect to INCOME")) << h.Dump();
}

TEST_F(ChoiceEffectsTest, NestedLogitPartsSumToTotalsThatMatchR) {
  Run(std::string(kChoices) +
      ";Tree=fly(air),ground(train,bus,car);Rhs=one,gcost,wait;Maxit=0;Start=" +
      Numbers(Ref("nested.theta")) + ";Effects:gcost(*)/gcost[*];Full$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const ChoiceEffectsRecord& E = ChoiceEffects;
  ASSERT_EQ(E.entries.size(), 8u);
  EXPECT_EQ(E.nested, 1);
  for (int J = 1; J <= 4; ++J) {
    const ChoiceEffectResult& e = E.results[static_cast<std::size_t>(J - 1)];
    ExpectStats(e, "nested.e" + std::to_string(J));
    ExpectStats(E.results[static_cast<std::size_t>(J + 3)], "nested.d" + std::to_string(J));
    std::vector<double> choice, branch;
    for (int a = 1; a <= 4; ++a) {
      const auto& p = e.parts[static_cast<std::size_t>(a)];
      EXPECT_NEAR(p[0] + p[1] + p[2] + p[3], e.mean[static_cast<std::size_t>(a)], 1e-12);
      EXPECT_EQ(p[2], 0.0);
      EXPECT_EQ(p[3], 0.0);
      choice.push_back(p[0]);
      branch.push_back(p[1]);
    }
    ExpectClose(choice, Ref("nested.e" + std::to_string(J) + ".choice"), kTol, "choice part");
    ExpectClose(branch, Ref("nested.e" + std::to_string(J) + ".branch"), kTol, "branch part");
  }
  EXPECT_TRUE(h.Has("F is decomposed into the 4 parts in the tables.")) << h.Dump();
  EXPECT_TRUE(h.Has("|    Branch=GROUND")) << h.Dump();
}

TEST_F(ChoiceEffectsTest, HevTotalsMatchRNumericalDerivatives) {
  Run("HLOG;Lhs=choice;Choices=air,train,bus,car;Rhs=gcost,wait;Rh2=one;Maxit=0;Start=" +
      Numbers(Ref("hev.theta")) + ";Effects:gcost(*)/gcost[*]$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  for (int J = 1; J <= 4; ++J) {
    ExpectStats(ChoiceEffects.results[static_cast<std::size_t>(J - 1)],
                "hev.e" + std::to_string(J));
    ExpectStats(ChoiceEffects.results[static_cast<std::size_t>(J + 3)],
                "hev.d" + std::to_string(J));
  }
}

// The mixed logit on the same Halton draws as R's simulator.
TEST_F(ChoiceEffectsTest, MixedLogitTotalsMatchRNumericalDerivatives) {
  // The effects are those of each alternative's probability as the one chosen: fitted to the
  // same choices given as frequencies (choice2 = 2 choice), the same values.
  for (const char* lhs : {"choice", "choice2"}) {
    Run(std::string("RPLO;Lhs=") + lhs +
        ";Choices=air,train,bus,car;Rhs=one,gcost,wait;Fcn=gcost(n);Halton;Pts=50;"
        "Maxit=0;Start=" +
        Numbers(Ref("mixed.theta")) + ";Effects:gcost(*)/gcost[*]$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    if (std::string(lhs) == "choice")
      EXPECT_NEAR(RegressHarness::Scalar("LOGL"), Ref("mixed.logl")[0], 1e-8);
    else
      EXPECT_TRUE(h.Has("Response data are given as frequencies.")) << h.Dump();
    for (int J = 1; J <= 4; ++J) {
      ExpectStats(ChoiceEffects.results[static_cast<std::size_t>(J - 1)],
                  "mixed.e" + std::to_string(J));
      ExpectStats(ChoiceEffects.results[static_cast<std::size_t>(J + 3)],
                  "mixed.d" + std::to_string(J));
    }
  }
}

// Ranks: the effects of the probability of each alternative as the first choice, the same as
// the model's on the first choices alone (same draws, same parameters).
TEST_F(ChoiceEffectsTest, MixedLogitOnRanksTakesFirstChoices) {
  const ChoiceModelWatch watch;
  RegressHarness::LoadCsv("discrete/ranks.csv");
  const std::string tail =
      ";Choices=a,b,c,d;Rhs=x1,x2;Rh2=one;Fcn=x1(n);Halton;Pts=20;Maxit=0;"
      "Start=0.5,-0.4,0.3,0.2,-0.1,0.4;Effects:x1(*)$";
  h.Run("CREATE;first=rank=1$");
  Run("RPLO;Lhs=first" + tail);
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<ChoiceEffectResult> first = ChoiceEffects.results;
  Run("RPLO;Lhs=rank;Ranks" + tail);
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ASSERT_EQ(ChoiceEffects.results.size(), first.size());
  for (std::size_t e = 0; e < first.size(); ++e)
    ExpectClose(ChoiceEffects.results[e].mean, first[e].mean, kTol, "ranked " + std::to_string(e));
  // The ranks are the individuals' responses again once the effects are done.
  EXPECT_EQ(watch.Sample().ranked, 1);
}

// At the means: one situation, the attribute means on the first individual's draws. In
// panels: each situation on its individual's draws.
TEST_F(ChoiceEffectsTest, MixedLogitAtMeansAndInPanels) {
  const std::string rplo =
      "RPLO;Lhs=choice;Choices=air,train,bus,car;Rhs=one,gcost,wait;Fcn=gcost(n);Halton;Pts=50;"
      "Maxit=0;Start=" +
      Numbers(Ref("mixed.theta"));
  Run(rplo + ";Means;Effects:gcost(*)/gcost[*]$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(ChoiceEffects.situations, 1);
  for (int J = 1; J <= 4; ++J) {
    const std::string j = std::to_string(J);
    ExpectClose(Slice(ChoiceEffects.results[static_cast<std::size_t>(J - 1)].mean),
                Ref("mixed.means.e" + j), kTol, "elasticity at means " + j);
    ExpectClose(Slice(ChoiceEffects.results[static_cast<std::size_t>(J + 3)].mean),
                Ref("mixed.means.d" + j), kTol, "partial effect at means " + j);
  }
  Run(rplo + ";Pds=2;Effects:gcost(*)/gcost[*]$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), Ref("mixed.pds.logl")[0], 1e-8);
  EXPECT_EQ(ChoiceEffects.situations, 210);
  for (int J = 1; J <= 4; ++J) {
    ExpectStats(ChoiceEffects.results[static_cast<std::size_t>(J - 1)],
                "mixed.pds.e" + std::to_string(J));
    ExpectStats(ChoiceEffects.results[static_cast<std::size_t>(J + 3)],
                "mixed.pds.d" + std::to_string(J));
  }
}

// The probit at the logit's coefficients with unit deviations and no correlation: R's exact
// probabilities; the engine's are simulated (GHK, 100 points), hence the wider tolerance.
TEST_F(ChoiceEffectsTest, ProbitEffectsMatchRWithinTheSimulationError) {
  constexpr Tolerance kSim{.relative = 0.02, .floor = 1e-3};
  const std::string mnp = "MNPR;Lhs=choice;Choices=air,train,bus,car;Rhs=one,gcost,wait;Maxit=0";
  Run(mnp + ";Effects:gcost(*)/gcost[*];Full$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("In the HEV/MNP model,#B =#L =#R = 1. No nesting.")) << h.Dump();
  for (int J = 1; J <= 4; ++J) {
    const std::string j = std::to_string(J);
    const ChoiceEffectResult& e = ChoiceEffects.results[static_cast<std::size_t>(J - 1)];
    const ChoiceEffectResult& d = ChoiceEffects.results[static_cast<std::size_t>(J + 3)];
    ExpectClose(Slice(e.mean), Ref("probit.e" + j + ".mean"), kSim, "probit elasticity " + j);
    ExpectClose(Slice(e.sd), Ref("probit.e" + j + ".sd"), kSim, "probit sd " + j);
    ExpectClose(Slice(d.mean), Ref("probit.d" + j + ".mean"), {.relative = 0.02, .floor = 1e-5},
                "probit partial effect " + j);
  }
  Run(mnp + ";Means;Effects:gcost(*)$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(ChoiceEffects.situations, 1);
  for (int J = 1; J <= 4; ++J)
    ExpectClose(Slice(ChoiceEffects.results[static_cast<std::size_t>(J - 1)].mean),
                Ref("probit.means.e" + std::to_string(J)), kSim, "probit at means");
  // In panel data each period is a situation alone, on its person's simulation points: without
  // random effects or autocorrelation the same probabilities.
  Run(mnp + ";Pds=2;Effects:gcost(*)$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(ChoiceEffects.situations, 210);
  for (int J = 1; J <= 4; ++J)
    ExpectClose(Slice(ChoiceEffects.results[static_cast<std::size_t>(J - 1)].mean),
                Ref("probit.e" + std::to_string(J) + ".mean"), kSim, "probit in panels");
}

// ;Arc asks for the arc elasticities of a scenario: without one it says so.
TEST_F(ChoiceEffectsTest, ArcWithoutScenarioIsNoted) {
  Run(Logit(";Arc"));
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Note: ;Arc computes the arc elasticities of a ;Scenario.")) << h.Dump();
}

TEST_F(ChoiceEffectsTest, KrinskyRobbDraws) {
  Run(Logit(";Effects:gcost(car);Full;K&R=5"));
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(ChoiceEffects.request.draws, 50);
  EXPECT_TRUE(ChoiceEffects.draws_ran);
  EXPECT_TRUE(h.Has("Std. error is the standard error of the estimator of the mean.")) << h.Dump();
  // Without ;Full no draws are made.
  Run(Logit(";Effects:gcost(car);K&R=200"));
  EXPECT_FALSE(ChoiceEffects.draws_ran);
  Run(Logit(";Effects:gcost(car);Full;K&R=200"));
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(ChoiceEffects.request.draws, 200);
  const double se = ChoiceEffects.results[0].se[4], delta = Ref("mnl.own4.delta_se")[0];
  EXPECT_NEAR(se, delta, 0.15 * delta);
  // The estimates themselves are those of the plain pass.
  ExpectClose(Slice(ChoiceEffects.results[0].mean), Ref("mnl.e4.mean"), kTol, "mean with draws");
  // The draws' coefficient table: one row per choice, the mean and its K&R standard error, and
  // nothing of the model's own results box above it.
  const std::string se_text = F("%11.5f", ChoiceEffects.results[0].se[4]);
  int with_se = 0;
  for (const std::string& row : h.LinesStarting("     CAR|"))
    with_se += row.find(se_text) != std::string::npos ? 1 : 0;
  EXPECT_EQ(with_se, 1) << se_text << "\n" << h.Dump();
  EXPECT_EQ(h.LinesStarting("Dependent variable").size(), 1u) << h.Dump();
}

std::vector<std::string> FileLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

std::string F(const char* format, double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

TEST_F(ChoiceEffectsTest, ExportWritesTablesAndMatrices) {
  const std::string path = ::testing::TempDir() + "choice_effects_export.csv";
  const std::vector<double>& mean = Ref("mnl.e4.mean");
  const std::vector<double>& sd = Ref("mnl.e4.sd");
  const char* names[] = {"AIR     ", "TRAIN   ", "BUS     ", "CAR     "};
  std::vector<std::string> table = {"Table   1: Attribute is GCOST    in choice CAR",
                                    "Partial effects with respect to attribute GCOST",
                                    "Elasticity: * = own", "  ,Choice,Mean,Standard Deviation"};
  for (int a = 0; a < 4; ++a)
    table.push_back(std::string(a == 3 ? "*" : " ") + "," + names[a] + "," +
                    F("%12.5f", mean[static_cast<std::size_t>(a)]) + "," +
                    F("%12.5f", sd[static_cast<std::size_t>(a)]));
  table.emplace_back("");
  std::string plain = "CAR     ,", z = plain;
  for (int a = 0; a < 4; ++a) {
    const std::string end = a < 3 ? "," : " ";
    plain += F("%9.5f", mean[static_cast<std::size_t>(a)]) + end;
    z += F("%9.5f", mean[static_cast<std::size_t>(a)]) + "(" +
         F("%6.2f", mean[static_cast<std::size_t>(a)] / sd[static_cast<std::size_t>(a)]) + ")" +
         end;
  }
  const std::string header = "GCOST   ,AIR     ,TRAIN   ,BUS     ,CAR      ";
  const std::string title = "Elasticity wrt change of X in row choice on Prob[column choice]";
  const std::vector<std::string> matrices = {
      "",
      title,
      "Entry = dlogPr(Col_alt) / dlog(x|Row_alt)",
      header,
      plain,
      "",
      "",
      title,
      "Entry = dlogPr(Col_alt) / dlog(x|Row_alt) (z ratio)",
      "(******) => a std. dev. of zero when the effect is always zero.",
      header,
      z,
      ""};
  struct Case {
    std::string option;
    bool tables, matrices;
  };
  for (const Case& c : std::vector<Case>{
           {";Export", true, true}, {";Export=T", true, false}, {";Export=M", false, true}}) {
    std::remove(path.c_str());
    Run("OPEN;EXPORT=\"" + path + "\"$");
    Run(Logit(";Effects:gcost(car)" + c.option));
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    Run("CLOSE;EXPORT$");
    std::vector<std::string> want = {"Partial Effects for Multinomial Choice Model"};
    if (c.tables) want.insert(want.end(), table.begin(), table.end());
    if (c.matrices) want.insert(want.end(), matrices.begin(), matrices.end());
    want.insert(want.end(), 3, std::string(80, ' '));  // CLOSE;EXPORT
    EXPECT_EQ(FileLines(path), want) << c.option;
  }
  // Without an export file: the message, and the screen matrix all the same.
  Run(Logit(";Effects:gcost(car);Export"));
  EXPECT_TRUE(h.Has("No export (csv) file is open. Unable to export results.")) << h.Dump();
  EXPECT_TRUE(h.Has(title)) << h.Dump();
}

TEST_F(ChoiceEffectsTest, AlwaysZeroEffectShowsAsterisksInItsZRatio) {
  const std::string path = ::testing::TempDir() + "choice_effects_zero.csv";
  std::remove(path.c_str());
  Run("OPEN;EXPORT=\"" + path + "\"$");
  Run(std::string(kChoices) + ";Rhs=one,gcost,wait;Fix=gcost[0];Effects:gcost[car];Export=M$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  Run("CLOSE;EXPORT$");
  bool found = false;
  for (const std::string& l : FileLines(path))
    found = found || l == "CAR     ,  0.00000(******),  0.00000(******),  0.00000(******),  "
                          "0.00000(******) ";
  EXPECT_TRUE(found);
}

TEST_F(ChoiceEffectsTest, SaveVariableReceivesTheRowEffects) {
  Run(Logit(";Effects:gcost(car)=ecar"));
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const int v = FindVariable(EngineName("ECAR"));
  ASSERT_GT(v, 1);
  // The rows of car hold the own elasticity, whose mean is R's.
  double sum = 0.0;
  for (int i = 0; i < 210; ++i) sum += FetchDataCell(4 * i + 4, v - 1);
  EXPECT_NEAR(sum / 210.0, Ref("mnl.e4.mean")[3], 1e-6);
  Run(Logit(";Effects:gcost(car,bus)=ecar2"));
  EXPECT_TRUE(h.Has("Can only save one column of elasticities in a variable.")) << h.Dump();
  EXPECT_EQ(FindVariable(EngineName("ECAR2")), 0);
  EXPECT_EQ(ChoiceEffects.entries.size(), 2u);
}

// More than 100 alternatives: the effects without their draws.
TEST_F(ChoiceEffectsTest, ManyAlternativesLeaveOutTheDraws) {
  const int alternatives = 101, situations = 3;
  std::vector<double> choice, x;
  for (int s = 0; s < situations; ++s)
    for (int j = 0; j < alternatives; ++j) {
      choice.push_back(j == (37 * s) % alternatives ? 1.0 : 0.0);
      x.push_back(((131 * s + 17 * j) % 23) / 10.0);
    }
  LoadColumns({"choice", "x"}, {choice, x});
  std::string names;
  for (int j = 1; j <= alternatives; ++j) names += (j > 1 ? ",a" : "a") + std::to_string(j);
  Run("VOSKAR;Lhs=choice;Choices=" + names + ";Rhs=x;Effects:x(a1);Full;K&R=20$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Insufficient workspace to compute standard errors")) << h.Dump();
  EXPECT_FALSE(ChoiceEffects.draws_ran);
  EXPECT_EQ(ChoiceEffects.results.size(), 1u);
}

// The random regret logit (gcost and wait through regret, constants linear) against R's
// central differences of its probabilities (make_regret_effects_oracle.R): the cross effects
// differ by alternative, unlike the logit's.
TEST_F(ChoiceEffectsTest, RegretLogitEffectsMatchR) {
  static const auto ref = ReadReference("tests/oracle/discrete/regret_effects_reference.txt");
  auto R = [&](const std::string& key) { return ref.at(key); };
  const std::string model =
      "RRLO;Lhs=choice;Choices=air,train,bus,car;Rhs=gcost,wait;Rh2=one;"
      "Maxit=0;Start=" +
      Numbers(R("rrm.theta"));
  struct Case {
    std::string rest, key;
    bool extremes;
  };
  for (const Case& c : std::vector<Case>{{";Effects:gcost(*)", "rrm.e", true},
                                         {";Effects:gcost[*]", "rrm.d", true},
                                         {";Effects:gcost(*);Pwt", "rrm.pwt.e", false}}) {
    Run(model + c.rest + "$");
    ASSERT_TRUE(h.Errors().empty()) << c.rest << "\n" << h.Dump();
    ASSERT_EQ(ChoiceEffects.entries.size(), 4u) << c.rest;
    EXPECT_EQ(ChoiceEffects.situations, 210);
    for (int J = 1; J <= 4; ++J) {
      const ChoiceEffectResult& r = ChoiceEffects.results[static_cast<std::size_t>(J - 1)];
      const std::string key = c.key + std::to_string(J);
      ExpectClose(Slice(r.mean), R(key + ".mean"), kTol, key + " mean");
      ExpectClose(Slice(r.sd), R(key + ".sd"), kTol, key + " sd");
      if (!c.extremes) continue;
      ExpectClose(Slice(r.minimum), R(key + ".min"), kTol, key + " min");
      ExpectClose(Slice(r.maximum), R(key + ".max"), kTol, key + " max");
    }
  }
  for (const char* kind : {"e", "d"}) {
    Run(model + ";Means;Full;Effects:gcost" + (std::string(kind) == "e" ? "(*)" : "[*]") + "$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    EXPECT_EQ(ChoiceEffects.situations, 1);
    for (int J = 1; J <= 4; ++J) {
      const std::string key = std::string("rrm.means.") + kind + std::to_string(J);
      ExpectClose(Slice(ChoiceEffects.results[static_cast<std::size_t>(J - 1)].mean), R(key), kTol,
                  key);
    }
  }
}

// The random regret mixed logit on the same Halton draws as R's simulator.
TEST_F(ChoiceEffectsTest, RegretMixedLogitEffectsMatchR) {
  static const auto ref = ReadReference("tests/oracle/discrete/regret_effects_reference.txt");
  Run("RPRR;Lhs=choice;Choices=air,train,bus,car;Rhs=gcost,wait;Rh2=one;Fcn=gcost(n);Halton;"
      "Pts=50;Maxit=0;Start=" +
      Numbers(ref.at("rprr.theta")) + ";Effects:gcost(*)/gcost[*]$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("rprr.logl")[0], 1e-8);
  ASSERT_EQ(ChoiceEffects.results.size(), 8u);
  for (int J = 1; J <= 4; ++J)
    for (int kind = 0; kind < 2; ++kind) {
      const ChoiceEffectResult& r =
          ChoiceEffects.results[static_cast<std::size_t>(4 * kind + J - 1)];
      const std::string key = std::string(kind == 0 ? "rprr.e" : "rprr.d") + std::to_string(J);
      ExpectClose(Slice(r.mean), ref.at(key + ".mean"), kTol, key + " mean");
      ExpectClose(Slice(r.sd), ref.at(key + ".sd"), kTol, key + " sd");
      ExpectClose(Slice(r.minimum), ref.at(key + ".min"), kTol, key + " min");
      ExpectClose(Slice(r.maximum), ref.at(key + ".max"), kTol, key + " max");
    }
}

// The scaled logit, the generalized mixed logit (plain, centred, willingness-to-pay space), the
// error components forms and the AR(1) panel on the same Halton draws as R's simulators.
TEST_F(ChoiceEffectsTest, SimulatedLogitFormsEffectsMatchR) {
  static const auto ref = ReadReference("tests/oracle/discrete/simulated_effects_reference.txt");
  auto R = [&](const std::string& key) { return ref.at(key); };
  const std::string data =
      ";Lhs=choice;Choices=air,train,bus,car;Rhs=one,gcost,wait;Halton;Pts=50;Maxit=0";
  struct Case {
    std::string key, command;
  };
  const std::vector<Case> cases = {
      {"S", "SMNL" + data},
      {"G", "GMXL" + data + ";Fcn=gcost(n)"},
      {"C", "GMXL" + data + ";Fcn=gcost(n);Cen"},
      {"W", "GMXL" + data + ";Fcn=gcost(*n),wait(n)"},
      {"E", "RPLO" + data + ";Ecm=(air),(train,bus)"},
      {"R", "RPLO" + data + ";Fcn=gcost(n);Ecm=(air),(train,bus)"},
      // AR(1) coefficients: each period on its person's path of coefficients.
      {"A", "RPLO" + data + ";Fcn=gcost(n);Pds=2;AR1"},
  };
  for (const Case& c : cases) {
    const std::string model = c.command + ";Start=" + Numbers(R(c.key + ".theta"));
    Run(model + ";Effects:gcost(*)/gcost[*]$");
    ASSERT_TRUE(h.Errors().empty()) << c.key << "\n" << h.Dump();
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), R(c.key + ".logl")[0], 1e-8) << c.key;
    ASSERT_EQ(ChoiceEffects.results.size(), 8u) << c.key;
    EXPECT_EQ(ChoiceEffects.situations, 210) << c.key;
    for (int J = 1; J <= 4; ++J)
      for (int kind = 0; kind < 2; ++kind) {
        const ChoiceEffectResult& r =
            ChoiceEffects.results[static_cast<std::size_t>(4 * kind + J - 1)];
        const std::string key = c.key + (kind == 0 ? ".e" : ".d") + std::to_string(J);
        ExpectClose(Slice(r.mean), R(key + ".mean"), kTol, key + " mean");
        ExpectClose(Slice(r.sd), R(key + ".sd"), kTol, key + " sd");
        ExpectClose(Slice(r.minimum), R(key + ".min"), kTol, key + " min");
        ExpectClose(Slice(r.maximum), R(key + ".max"), kTol, key + " max");
      }
    if (c.key != "S" && c.key != "E") continue;
    // At the means: one situation of the attribute means on the first individual's draws.
    Run(model + ";Means;Effects:gcost(*)/gcost[*]$");
    ASSERT_TRUE(h.Errors().empty()) << c.key << "\n" << h.Dump();
    EXPECT_EQ(ChoiceEffects.situations, 1);
    for (int J = 1; J <= 4; ++J)
      for (int kind = 0; kind < 2; ++kind) {
        const std::string key = c.key + (kind == 0 ? ".means.e" : ".means.d") + std::to_string(J);
        ExpectClose(Slice(ChoiceEffects.results[static_cast<std::size_t>(4 * kind + J - 1)].mean),
                    R(key), kTol, key);
      }
  }
}

// The nonlinear utilities: an entry for each listed alternative whose function uses the
// attribute; the effects move the attribute in the data rows the functions read. At the means
// the rows of the means situation hold the means while the effects run and are given back.
TEST_F(ChoiceEffectsTest, NonlinearUtilityEffectsMatchR) {
  static const auto ref = ReadReference("tests/oracle/discrete/simulated_effects_reference.txt");
  auto R = [&](const std::string& key) { return ref.at(key); };
  const std::string model =
      "NLRP;Lhs=choice;Choices=air,train,bus,car;Halton;Pts=50;Labels=aa,at,ab,bg,bw,lam;"
      "Start=5.5,4,3.3,-0.05,-0.09,0.8;Fn1=ua=aa+bg*gcost^lam+bw*wait;"
      "Fn2=ut=at+bg*gcost^lam+bw*wait;Fn3=ub=ab+bg*gcost^lam+bw*wait;Fn4=uc=bg*gcost^lam;"
      "Model:U(air)=ua/U(train)=ut/U(bus)=ub/U(car)=uc;Fcn=bg(n);Maxit=0";
  Run(model + ";Effects:gcost(*)/wait[*]$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), R("N.logl")[0], 1e-8);
  const ChoiceEffectsRecord& E = ChoiceEffects;
  ASSERT_EQ(E.entries.size(), 7u);
  EXPECT_EQ(E.entries[6].alt, 3);  // the car's utility has no wait
  for (std::size_t e = 0; e < 7; ++e) {
    const int J = E.entries[e].alt;
    const std::string key = std::string(e < 4 ? "N.e" : "N.d") + std::to_string(J);
    ExpectClose(Slice(E.results[e].mean), R(key + ".mean"), kTol, key + " mean");
    ExpectClose(Slice(E.results[e].sd), R(key + ".sd"), kTol, key + " sd");
    ExpectClose(Slice(E.results[e].minimum), R(key + ".min"), kTol, key + " min");
    ExpectClose(Slice(E.results[e].maximum), R(key + ".max"), kTol, key + " max");
  }
  const int gcost = FindVariable(EngineName("GCOST")) - 1;
  ASSERT_GT(gcost, 0);
  auto column = [&] {
    std::vector<double> v;
    for (int row = 1; row <= 840; ++row) v.push_back(FetchDataCell(row, gcost));
    return v;
  };
  const std::vector<double> before = column();
  Run(model + ";Means;Effects:gcost(*)$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(E.situations, 1);
  for (int J = 1; J <= 4; ++J) {
    const std::string key = "N.means.e" + std::to_string(J);
    ExpectClose(Slice(E.results[static_cast<std::size_t>(J - 1)].mean), R(key), kTol, key);
  }
  EXPECT_EQ(column(), before);
  // An attribute no listed alternative's function uses.
  Run(model + ";Effects:wait(car)$");
  EXPECT_TRUE(h.HasError(1048, "The requested attribute does not appear in the selected"))
      << h.Dump();
  // Arc elasticities by the attribute variables the scenario changes (rows of the table
  // labelled by the variable), on the fitted model's estimates.
  Run(model + "$");
  const std::string simulation = model.substr(0, model.find(";Maxit")) + ";Simulation";
  const ArcElasticityRecord& A = ArcElasticities;
  Run(simulation + ";Scenario:gcost(car)=[*]1.1;Arc$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ASSERT_EQ(A.variables, std::vector<int>{gcost + 1});
  std::vector<double> row;
  for (int j = 1; j <= 4; ++j) row.push_back(A.At(4, j, 1));
  ExpectClose(row, R("N.arc.gcost"), kTol, "arc");
  EXPECT_TRUE(h.Has("   x = GCOST    |    0.552")) << h.Dump();
  Run(simulation + ";Scenario:gcost(car)=[*]1.1/wait(train)=[+]5;Arc;Pwt$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ASSERT_EQ(A.nx, 2);
  std::vector<double> by_gcost, by_wait;
  for (int j = 1; j <= 4; ++j) {
    by_gcost.push_back(A.At(4, j, 1));
    by_wait.push_back(A.At(2, j, 2));
  }
  ExpectClose(by_gcost, R("N.arc.pwt.gcost"), kTol, "arc gcost");
  ExpectClose(by_wait, R("N.arc.pwt.wait"), kTol, "arc wait");
  EXPECT_TRUE(h.Has("Note, results above aggregate more than one change.")) << h.Dump();
  EXPECT_EQ(column(), before);
}

// Attributes that no utility cell holds alone, against R's differences of its own
// probabilities (make_indirect_effects_oracle.R): wait inside train's sum of terms bg*(gcost +
// wait) (the other alternatives keep their own wait cell), and the covariance heterogeneity
// variable of J's branch, whose effect runs through the branch's IV parameter.
TEST_F(ChoiceEffectsTest, IndirectAttributeEffectsMatchR) {
  static const auto ref = ReadReference("tests/oracle/discrete/indirect_effects_reference.txt");
  auto R = [&](const std::string& key) { return ref.at(key); };
  auto expect_stats = [&](const ChoiceEffectResult& r, const std::string& key) {
    ExpectClose(Slice(r.mean), R(key + ".mean"), kTol, key + " mean");
    ExpectClose(Slice(r.sd), R(key + ".sd"), kTol, key + " sd");
    ExpectClose(Slice(r.minimum), R(key + ".min"), kTol, key + " min");
    ExpectClose(Slice(r.maximum), R(key + ".max"), kTol, key + " max");
  };
  const std::string terms = std::string(kChoices) +
                            ";Model:U(air)=aa+bg*gcost+bw*wait/U(train)=at+bg*gcost+bg*wait/"
                            "U(bus)=ab+bg*gcost+bw*wait/U(car)=bg*gcost+bw*wait";
  Run(terms + ";Effects:wait(*)/wait[*]$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), R("terms.b"), RelativeOrAbsolute(1e-6), "B");
  const ChoiceEffectsRecord& E = ChoiceEffects;
  ASSERT_EQ(E.entries.size(), 8u);
  EXPECT_EQ(E.entries[1].code, 2);  // train's wait is a term of bg's cell
  EXPECT_EQ(E.entries[1].member, E.specs[0].variable);
  for (int J = 1; J <= 4; ++J) {
    expect_stats(E.results[static_cast<std::size_t>(J - 1)],
                 "terms.wait" + std::to_string(J) + ".e");
    expect_stats(E.results[static_cast<std::size_t>(J + 3)],
                 "terms.wait" + std::to_string(J) + ".d");
  }
  // The mixed logit reads the member from its individuals' rows: with no spread it is the
  // logit.
  Run("RPLO" + terms.substr(6) + ";Fcn=aa(n);Halton;Pts=20;Maxit=0;Start=" + Numbers(R("terms.b")) +
      ",0;Effects:wait(train)$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ASSERT_EQ(E.entries.size(), 1u);
  expect_stats(E.results[0], "terms.wait2.e");
  // A sum of terms has no value at the means of its members.
  Run(terms + ";Means;Effects:wait(train)$");
  EXPECT_TRUE(h.HasError(1020, "Could not compute elasticities. See earlier message.")) << h.Dump();
  EXPECT_TRUE(h.Has("Problem construction is attribute WAIT     in alt.TRAIN")) << h.Dump();

  Run(std::string(kChoices) +
      ";Tree=fly(air),ground(train,bus,car);Rhs=gcost,wait;Rh2=one;Hfn=income;Maxit=0;"
      "Start=-0.02,-0.09,5.5,4.1,3.3,0.7,1.2,0.004;Effects:income(air,train)/income[air,train];"
      "Full$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ASSERT_EQ(E.entries.size(), 4u);
  EXPECT_EQ(E.entries[0].heterogeneity, 1);
  const char* branch[] = {"fly", "ground"};
  for (int e = 0; e < 4; ++e) {
    const ChoiceEffectResult& r = E.results[static_cast<std::size_t>(e)];
    expect_stats(r, std::string("cov.") + branch[e % 2] + (e < 2 ? ".e" : ".d"));
    // One limb: the effect is all in the branch part.
    for (int a = 1; a <= 4; ++a) {
      const auto& p = r.parts[static_cast<std::size_t>(a)];
      EXPECT_NEAR(p[1], r.mean[static_cast<std::size_t>(a)], 1e-9);
      EXPECT_NEAR(p[0], 0.0, 1e-9);
    }
  }
  EXPECT_TRUE(h.Has("| Attribute is INCOME   in IV parm in P(TRAIN   )")) << h.Dump();
}

// ;888 in panels: a period's situation reads the exclusion marker from its person's last row,
// as the fit does, so a marker in the last period only gives the effects of a marker in every
// row (half the persons leave out wait).
TEST_F(ChoiceEffectsTest, NonlinearExclusionInPanelsIsThePersons) {
  h.Run("CREATE;per=(_obsno-1)-8*int((_obsno-1)/8);pid=int((_obsno-1)/8)$");
  h.Run("CREATE;odd=pid-2*int(pid/2)$");
  const std::string model =
      "NLRP;Lhs=choice;Choices=air,train,bus,car;Halton;Pts=20;Pds=2;Labels=aa,at,ab,bg,bw;"
      "Start=5.5,4,3.3,-0.02,-0.09;Fn1=ua=aa+bg*gcost+bw*wait;Fn2=ut=at+bg*gcost+bw*wait;"
      "Fn3=ub=ab+bg*gcost+bw*wait;Fn4=uc=bg*gcost;Model:U(air)=ua/U(train)=ut/U(bus)=ub/"
      "U(car)=uc;Fcn=bg(n);888:(ex,bw);Maxit=0;Effects:wait(air,bus)$";
  std::vector<std::vector<double>> means;
  for (const char* marker : {"CREATE;ex=0;if(per>3)ex=-888*(1-odd)$", "CREATE;ex=-888*(1-odd)$"}) {
    h.Run(marker);
    Run(model);
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    ASSERT_EQ(ChoiceEffects.situations, 210);
    means.push_back(ChoiceEffects.results[0].mean);
    means.back().insert(means.back().end(), ChoiceEffects.results[1].mean.begin(),
                        ChoiceEffects.results[1].mean.end());
  }
  ExpectClose(means[0], means[1], kTol, "last period only vs every row");
}

TEST_F(ChoiceEffectsTest, ErrorsInTheRequest) {
  struct Case {
    std::string rest;
    int code;
    std::string text;
  };
  const std::vector<Case> cases = {
      {";Effects=gcost(*)", 1044, "Expected to find ; LIST : name_x ( choices ). Not found."},
      {";Effects:gcost*", 1045, "Did not find matching ( or [ in GCOST*"},
      {";Effects:nosuch(*)", 1046, "Cannot recognize the name NOSUCH   in NOSUCH"},
      {";Effects:gcost(plane)", 1047, "Cannot recognize the name PLANE    in PLANE)"},
      {";Effects:income(*)", 1048, "The requested attribute does not appear in the selected"},
  };
  for (const Case& c : cases) {
    Run(Logit(c.rest));
    EXPECT_TRUE(h.HasError(c.code, c.text)) << c.rest << "\n" << h.Dump();
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing

// The tools after a choice model against R (tests/oracle/discrete/make_scenario_oracle.R): the
// nested logit's result variables row by row and its scenario shares, the probit's normalised
// shares, the mixed logit's probabilities at each person's conditional means, ;Describe's
// means and deviations; the scenario errors 1034 to 1043; the listing's lines by the number of
// alternatives; the simulation with the previous model's estimates and its mismatch; the
// latent class forms' mixtures, shares and crosstabs
// (tests/oracle/discrete/make_latent_class_predictions_oracle.R) and the random regret mixed
// logit's probabilities at the conditional means.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/workspace.h"
#include "fsrc/discrete/choice_layout.h"
#include "platform/recio/format.h"
#include "tests/engine/regress_harness.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

constexpr const char* kMore = "tests/oracle/discrete/scenario_more.txt";
constexpr const char* kFirst = "tests/oracle/discrete/scenario_reference.txt";
constexpr const char* kLogit = "VOSKAR;Lhs=choice;Choices=air,train,bus,car;Rhs=gcost,wait;Rh2=one";
constexpr const char* kNested =
    "VOSKAR;Lhs=choice;Choices=air,train,bus,car;Tree=fly(air),ground(train,bus,car);"
    "Rhs=one,gcost,wait";

constexpr const char* kLatent = "tests/oracle/discrete/latent_class_predictions_reference.txt";

// ;Start's list of the values, in full precision.
std::string StartList(const std::vector<double>& values) {
  std::string start;
  for (double v : values) {
    char text[40];
    std::snprintf(text, sizeof text, "%s%.17g", start.empty() ? "" : ",", v);
    start += text;
  }
  return start;
}

const std::vector<double>& More(const std::string& key) {
  const std::vector<double>& v = ReferenceValues(kMore, key);
  EXPECT_FALSE(v.empty()) << key;
  return v;
}

// The values of a variable in data rows 1..rows.
std::vector<double> Column(const char* name, int rows) {
  const int v = FindVariable(EngineName(name).upper());
  EXPECT_GT(v, 1) << name;
  std::vector<double> out;
  for (int r = 1; r <= rows && v > 1; ++r) out.push_back(FetchDataCell(r, v - 1));
  return out;
}

double WeightedSum(const std::vector<double>& a, const std::vector<double>& w) {
  double s = 0.0;
  for (std::size_t i = 0; i < a.size() && i < w.size(); ++i) s += a[i] * w[i];
  return s;
}

// A row of a share table: "|AIR       | 27.619    58 | 28.548    60 |  0.929%        2 |".
struct ShareRow {
  std::string name;
  double base = 0.0, scenario = 0.0;
  int base_number = 0, scenario_number = 0;
};

std::vector<ShareRow> ShareRows(const RegressHarness& h) {
  std::vector<ShareRow> rows;
  for (const std::string& l : h.Lines()) {
    if (l.size() < 40 || l[0] != '|' || l[11] != '|') continue;
    ShareRow r;
    if (std::sscanf(l.c_str() + 12, "%lf %d |%lf %d |", &r.base, &r.base_number, &r.scenario,
                    &r.scenario_number) != 4)
      continue;
    r.name = l.substr(1, 8);
    r.name.erase(r.name.find_last_not_of(' ') + 1);
    rows.push_back(r);
  }
  return rows;
}

// The share rows against R's percentages (printed with 3 decimals), the numbers int(% N/100 +
// 0.5); rows from first on.
void ExpectShares(const std::vector<ShareRow>& rows, std::size_t first,
                  const std::vector<std::string>& names, const std::vector<double>& base,
                  const std::vector<double>& scenario, int N, double tol, const char* what) {
  ASSERT_GE(rows.size(), first + names.size() + 1) << what;
  for (std::size_t a = 0; a < names.size(); ++a) {
    const ShareRow& r = rows[first + a];
    EXPECT_EQ(r.name, names[a]) << what;
    EXPECT_NEAR(r.base, base[a], tol) << what << " " << names[a];
    EXPECT_NEAR(r.scenario, scenario[a], tol) << what << " " << names[a];
    if (tol < 0.001) {
      EXPECT_EQ(r.base_number, static_cast<int>(base[a] * N * 0.01 + 0.5)) << what;
      EXPECT_EQ(r.scenario_number, static_cast<int>(scenario[a] * N * 0.01 + 0.5)) << what;
    }
  }
  EXPECT_EQ(rows[first + names.size()].name, "Total") << what;
  EXPECT_NEAR(rows[first + names.size()].base, 100.0, 0.0011) << what;
}

// The nested logit's ;Prob, ;Cprob, ;Ivb, ;Ivl, ;Ivt and ;Utility equal R's values in the rows
// of the first ten situations and, weighted by gcost, summed over all 840 rows; then the
// simulation with its estimates gives R's nested shares with the data and with gcost of car
// times 1.1.
TEST(ChoiceScenarios, NestedResultVariablesAndSharesMatchR) {
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  h.Run(std::string(kNested) + ";Prob=np;Cprob=ncp;Ivb=niv;Ivl=nil;Ivt=nit;Utility=nut$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double> gcost = Column("gcost", 840);
  struct Variable {
    const char* name;
    const char* key;
  };
  for (const Variable& v : {Variable{"np", "p"}, Variable{"ncp", "cond"}, Variable{"niv", "ivb"},
                            Variable{"nil", "ivl"}, Variable{"nut", "u"}}) {
    const std::vector<double> all = Column(v.name, 840);
    const std::string key = std::string("nested.") + v.key;
    ExpectVectorNear(std::vector<double>(all.begin(), all.begin() + 40), More(key + ".first10"),
                     1e-5, v.name);
    const double sum = More(key + ".sum_gcost")[0];
    EXPECT_NEAR(WeightedSum(all, gcost), sum, 1e-6 * std::fabs(sum)) << v.name;
  }
  for (double t : Column("nit", 840)) ASSERT_EQ(t, 1.0);  // one limb

  h.bridge_.Clear();
  h.Run(std::string(kNested) + ";Simulation;Scenario:gcost(car)=[*]1.1$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("|Model: FIML: Nested Multinomial Logit Model           |"));
  ExpectShares(ShareRows(h), 0, {"AIR", "TRAIN", "BUS", "CAR"}, More("nested.base"),
               More("nested.car_gcost_1.1"), 210, 0.00051, "nested");
}

// The probit's scenario shares are the means of each situation's simulated probabilities
// divided by their sum: R's exact probabilities (pmvnorm) at the same parameters, within the
// simulation error of 2000 replications (0.01 points; they agree to 0.003).
TEST(ChoiceScenarios, ProbitSharesAreTheNormalisedProbabilities) {
  RegressHarness h(900 * 2000);
  RegressHarness::LoadCsv("discrete/probit3.csv");
  const std::vector<double>& theta =
      ReferenceValues("tests/oracle/discrete/probit_reference.txt", "cs.theta");
  ASSERT_EQ(theta.size(), 9U);
  PreviousChoiceModel.estimate = {0.0};
  PreviousChoiceModel.estimate.insert(PreviousChoiceModel.estimate.end(), theta.begin(),
                                      theta.end());
  h.Run("MNPR;Lhs=choice;Choices=a,b,c;Rhs=x;Rh2=one;Pts=2000;Simulation;Scenario:x(a)=[*]1.1$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("|Model: Multinomial Probit Model                       |")) << h.Dump();
  EXPECT_TRUE(h.Has("Model Simulation Using Previous Estimates"));
  ExpectShares(ShareRows(h), 0, {"A", "B", "C"}, More("probit.base"), More("probit.a_x_1.1"), 400,
               0.01, "probit");
}

// The mixed logit's ;Prob on a panel: the logit at each person's conditional means of the
// random parameters (R's simulator of the same Halton draws), at R's estimates.
TEST(ChoiceScenarios, MixedLogitPanelProbabilitiesAtTheConditionalMeans) {
  RegressHarness h(900 * 8000);
  RegressHarness::LoadCsv("discrete/rplo_panel.csv");
  const std::string start =
      StartList(ReferenceValues("tests/oracle/discrete/rplo_reference.txt", "B.estimates"));
  h.Run(
      "RPLO;Lhs=choice;Choices=a,b,c;Rhs=x1,x3,x4,x5;Fcn=x1(n),x3(u),x4(t);Pds=6;Halton;"
      "Pts=100;Maxit=0;Start=" +
      start + ";Prob=pr$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double> pr = Column("pr", 7200);
  ExpectVectorNear(std::vector<double>(pr.begin(), pr.begin() + 90), More("mixed.prob.first5"),
                   1e-8, "pr");
  const double sum = More("mixed.prob.sum_x1")[0];
  EXPECT_NEAR(WeightedSum(pr, Column("x1", 7200)), sum, 1e-8 * sum);
}

// ;Describe: per alternative the means and deviations of gcost and wait over all situations and
// over its choosers (R's mean and sd, printed with 3 decimals), and the choosers' count.
TEST(ChoiceScenarios, DescribeMeansAndDeviationsMatchR) {
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  h.Run(std::string(kLogit) + ";Describe$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<std::string> gcost = h.LinesStarting("| GCOST ");
  const std::vector<std::string> wait = h.LinesStarting("| WAIT ");
  const std::vector<std::string> counts = h.LinesStarting("|     Coefficient ");
  ASSERT_EQ(gcost.size(), 4U) << h.Dump();
  ASSERT_EQ(wait.size(), 4U);
  ASSERT_EQ(counts.size(), 4U);
  for (int a = 1; a <= 4; ++a) {
    const std::size_t i = static_cast<std::size_t>(a - 1);
    for (const auto& [line, name] : {std::pair{gcost[i], "gcost"}, std::pair{wait[i], "wait"}}) {
      std::string tail = line.substr(32);
      for (char& c : tail)
        if (c == '|') c = ' ';
      double v[4] = {0, 0, 0, 0};
      ASSERT_EQ(std::sscanf(tail.c_str(), "%lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3]), 4)
          << line;
      const std::vector<double>& want = More("describe." + std::to_string(a) + "." + name);
      for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(v[k], want[static_cast<std::size_t>(k)], 0.00051) << line << " " << k;
      EXPECT_NEAR(std::stod(counts[i].substr(counts[i].size() - 8)), want[4], 1e-9) << counts[i];
    }
  }
}

// The crosstabs of actual against predicted choices (probabilities rounded; the first largest
// probability) and PCTRIGHT (the predicted alternative is the actual one) equal R's.
TEST(ChoiceScenarios, CrosstabsAndPercentRightMatchR) {
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  h.Run(std::string(kLogit) + ";Crosstab;List$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(RegressHarness::Matrix("XTAB_PRB"), ReferenceValues(kFirst, "xtab_prb"));
  EXPECT_EQ(RegressHarness::Matrix("XTAB_FRQ"), ReferenceValues(kFirst, "xtab_frq"));
  EXPECT_NEAR(RegressHarness::Scalar("PCTRIGHT"), ReferenceValue(kFirst, "pctright"), 1e-9);
  EXPECT_TRUE(h.Has("Cross tabulation of actual choice vs. predicted P(j)"));
  EXPECT_TRUE(h.Has("Cross tabulation of actual y(ij) vs. predicted y(ij)"));
}

// Data of S situations of J alternatives a1..aJ, alternative (s mod J) + 1 chosen, with the
// attribute x (larger for the chosen one) and attributes - 1 more, x2, x3, ..., in [0, 1).
void LoadChoices(int S, int J, int attributes = 1) {
  std::vector<std::string> names = {"choice"};
  for (int k = 1; k <= attributes; ++k) names.push_back(k == 1 ? "x" : "x" + std::to_string(k));
  std::vector<std::vector<double>> cols(names.size());
  for (int s = 0; s < S; ++s)
    for (int j = 0; j < J; ++j) {
      cols[0].push_back(j == s % J ? 1.0 : 0.0);
      cols[1].push_back(1.0 + std::fmod(0.37 * (s + 1) * (j + 2), 2.0) + (j == s % J ? 0.8 : 0.0));
      for (int k = 2; k <= attributes; ++k)
        cols[static_cast<std::size_t>(k)].push_back(
            std::fabs(std::fmod(std::sin(7.1 * s + 3.3 * j + 1.7 * k) * 1000.0, 1.0)));
    }
  LoadColumns(names, cols);
}

std::string ChoiceNames(int J) {
  std::string names;
  for (int j = 1; j <= J; ++j) names += (j > 1 ? ",a" : "a") + std::to_string(j);
  return names;
}

// ;List prints one line per situation with 7 alternatives, two with 8 (the second under an
// index of asterisks) and nothing with 15; the actual choice is marked "*", the prediction "+".
TEST(ChoiceScenarios, ListingLinesFollowTheNumberOfAlternatives) {
  const int S = 6;
  for (const auto& [J, lines] : {std::pair{7, 1}, std::pair{8, 2}, std::pair{15, 0}}) {
    RegressHarness h;
    LoadChoices(S, J);
    h.Run("VOSKAR;Lhs=choice;Choices=" + ChoiceNames(J) + ";Rhs=x;List$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const std::vector<std::string> all = h.Lines();
    std::size_t head = 0;
    while (head < all.size() && all[head] !=
                                    "PREDICTED PROBABILITIES (* marks actual, + marks "
                                    "prediction.)")
      ++head;
    if (lines == 0) {
      EXPECT_EQ(head, all.size()) << "J = " << J;
      continue;
    }
    ASSERT_LT(head, all.size()) << h.Dump();
    const std::size_t first = head + 1 + static_cast<std::size_t>(lines);  // the name lines
    ASSERT_GE(all.size(), first + S * lines);
    for (int s = 0; s < S; ++s) {
      const std::string& line = all[first + static_cast<std::size_t>(s * lines)];
      EXPECT_EQ(line.substr(0, 5), recio::FormatLine("(I5)", {s + 1})) << line;
      if (lines == 2) {
        EXPECT_EQ(all[first + static_cast<std::size_t>(s * lines) + 1].substr(0, 5), "*****");
      }
      // The chosen alternative (s mod J) + 1 carries the "*".
      const std::string& holder =
          all[first + static_cast<std::size_t>(s * lines) + (s % J >= 7 ? 1U : 0U)];
      const std::size_t at = 7 + static_cast<std::size_t>(s % J % 7) * 10 + 6;
      EXPECT_EQ(holder[at], '*') << holder;
    }
  }
}

// 19 attributes make two boxes of an alternative's descriptive table, the second "(cont.)".
TEST(ChoiceScenarios, NineteenTermsMakeTwoBoxes) {
  RegressHarness h;
  LoadChoices(40, 2, 19);
  std::string rhs = "x";
  for (int k = 2; k <= 19; ++k) rhs += ",x" + std::to_string(k);
  h.Run("VOSKAR;Lhs=choice;Choices=a1,a2;Rhs=" + rhs + ";Maxit=0;Describe$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("|             Descriptive Statistics for Alternative A1        (cont.)    |"))
      << h.Dump();
  EXPECT_EQ(h.LinesStarting("|             Descriptive Statistics for Alternative A1 ").size(), 2U);
  EXPECT_EQ(h.LinesStarting("| X19 ").size(), 2U);
}

// The scenario errors, each reported as 1000 + n with its text; nothing of the failing
// scenario's tables is printed.
TEST(ChoiceScenarios, ScenarioErrorsAsATable) {
  struct Case {
    std::string scenario;
    int code;
    const char* text;
  };
  std::string many = "gcost=[+]1";
  for (int k = 2; k <= 21; ++k) many += "/gcost=[+]1";
  const std::vector<Case> cases = {
      {";Scenario=gcost=5", 1034, "Specification error. Scenario must begin with a colon."},
      {";Scenario:gcost", 1035, "Expected to find Scenario: specification = value)"},
      {";Scenario:gcost car)=5", 1036, "Unbalanced parentheses in scenario specified."},
      {";Scenario:gcost(boat)=5", 1037, "Choice in scenario: attr() is not in model"},
      {";Scenario:price=5", 1038, "Cannot identify attribute specified in scenario."},
      {";Scenario:gcost=" + std::string(101, '1'), 1039,
       "Value after = in scenario spec is > 100 characters."},
      {";Scenario:gcost=abc", 1040, "Cannot identify RHS value in scenario spec."},
      {";Scenario:gcost={abc}5", 1040, "Cannot identify RHS value in scenario spec."},
      {";Scenario:gcost=[/]0", 1041, "Transformation asks for divide by zero."},
      {";Scenario:" + many, 1042, "A scenario may have at most 20 specifications."},
  };
  {
    RegressHarness h;
    RegressHarness::LoadCsv("discrete/travelmode.csv");
    h.Run(std::string(kLogit) + "$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    for (const Case& c : cases) {
      h.bridge_.Clear();
      h.Run(std::string(kLogit) + ";Simulation" + c.scenario + "$");
      EXPECT_TRUE(h.HasError(c.code, c.text)) << c.scenario << "\n" << h.Dump();
      EXPECT_FALSE(h.Has("Specification of scenario")) << c.scenario;
    }
    // A sixth scenario: five tables, then the error and no comparisons.
    h.bridge_.Clear();
    h.Run(std::string(kLogit) +
          ";Simulation;Scenario:gcost=[+]1 & gcost=[+]2 & gcost=[+]3 & gcost=[+]4 & gcost=[+]5 &"
          " gcost=[+]6$");
    EXPECT_TRUE(h.HasError(1042, "Can only analyze 5 scenarios at a time.")) << h.Dump();
    EXPECT_EQ(h.LinesStarting("Specification of scenario").size(), 5U);
    EXPECT_FALSE(h.Has("Pairwise Comparisons of Specified Scenarios"));
  }

  // No situation holds an alternative of the simulated set: 1043.
  RegressHarness v;
  LoadChoices(6, 3);
  v.Run("VOSKAR;Lhs=choice;Choices=a1,a2,a3;Rhs=x$");
  ASSERT_TRUE(v.Errors().empty()) << v.Dump();
  v.bridge_.Clear();
  std::vector<std::string> names = {"choice", "x", "nalt", "alt"};
  std::vector<std::vector<double>> cols(4);
  for (int s = 0; s < 4; ++s)
    for (int j = 1; j <= 2; ++j) {
      cols[0].push_back(j == 1 + s % 2 ? 1.0 : 0.0);
      cols[1].push_back(0.5 * j + 0.1 * s);
      cols[2].push_back(2.0);
      cols[3].push_back(j);
    }
  LoadColumns(names, cols);
  v.Run("VOSKAR;Lhs=choice,nalt,alt;Choices=a1,a2,a3;Rhs=x;Simulation=a3$");
  EXPECT_TRUE(v.HasError(1043, "Did not find any valid observations for simulation.")) << v.Dump();
}

// ;Simulation after a model uses its estimates: the shares of the data are R's mean fitted
// probabilities, with and without a subset of the choices; estimates that neither pad the
// model nor fit the matrix B give 1023.
TEST(ChoiceScenarios, SimulationWithThePreviousEstimates) {
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  h.Run(std::string(kLogit) + "$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  h.bridge_.Clear();
  h.Run(std::string(kLogit) + ";Simulation$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("|Model Simulation Using Previous Estimates     |"));
  EXPECT_TRUE(h.Has("|Model: Discrete Choice (One Level) Model              |"));
  const std::vector<double>& base = ReferenceValues(kFirst, "base");
  ExpectShares(ShareRows(h), 0, {"AIR", "TRAIN", "BUS", "CAR"}, base, base, 210, 0.00051,
               "simulation");
  // ;PRL takes the same road without ;Simulation: no fit, the kept estimates' predictions.
  h.Run(std::string(kLogit) + ";Prob=p0$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  h.bridge_.Clear();
  h.Run(std::string(kLogit) + ";Prl;Prob=p1$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("|Model Simulation Using Previous Estimates     |")) << h.Dump();
  EXPECT_FALSE(h.Has("Discrete choice (multinomial logit) model")) << h.Dump();
  EXPECT_EQ(Column("P1", 840), Column("P0", 840));
  h.bridge_.Clear();
  h.Run(std::string(kLogit) + ";Simulation=air,train,bus;Scenario:wait=[+]10$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectShares(ShareRows(h), 0, {"AIR", "TRAIN", "BUS"}, ReferenceValues(kFirst, "subset_base"),
               ReferenceValues(kFirst, "subset_wait_plus_10"), 210, 0.00051, "subset");
  // Three scenarios joined by "&": three tables, then the pairs 1-2, 1-3 and 2-3; {2}5 sets the
  // attribute to 5 (the base value serves only the arc elasticities).
  h.bridge_.Clear();
  h.Run(std::string(kLogit) +
        ";Simulation;Scenario:gcost(car)=[*]1.1 & gcost(air,train)={2}5 & wait=[+]0$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(h.LinesStarting("Specification of scenario").size(), 3U);
  EXPECT_TRUE(h.Has("GCOST      AIR      TRAIN                   Chg base   2.000 to     5.000"))
      << h.Dump();
  const std::vector<std::string> pairs = h.LinesStarting("Base     for this comparison");
  const std::vector<std::string> against = h.LinesStarting("Scenario for this comparison");
  ASSERT_EQ(pairs.size(), 3U);
  ASSERT_EQ(against.size(), 3U);
  const char* want[3][2] = {{"1", "2"}, {"1", "3"}, {"2", "3"}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(pairs[i].back(), '.');
    EXPECT_EQ(pairs[i].substr(pairs[i].size() - 2, 1), want[i][0]);
    EXPECT_EQ(against[i].substr(against[i].size() - 2, 1), want[i][1]);
  }
  // Rows: scenario 1, 2, 3 (4 alternatives and the total each), then the pairs.
  const std::vector<ShareRow> rows = ShareRows(h);
  const std::vector<std::string> alternatives = {"AIR", "TRAIN", "BUS", "CAR"};
  ExpectShares(rows, 0, alternatives, base, ReferenceValues(kFirst, "car_gcost_1.1"), 210, 0.00051,
               "car");
  ExpectShares(rows, 5, alternatives, base, More("logit.gcost_air_train_5"), 210, 0.00051, "{2}5");
  ExpectShares(rows, 10, alternatives, base, base, 210, 0.00051, "unchanged");
  ExpectShares(rows, 15, alternatives, ReferenceValues(kFirst, "car_gcost_1.1"),
               More("logit.gcost_air_train_5"), 210, 0.00051, "pair 1-2");
  ASSERT_EQ(rows.size(), 30U);

  // The nested model has 7 parameters; the logit kept 5 and B holds 5.
  h.bridge_.Clear();
  h.Run(std::string(kNested) + ";Simulation$");
  EXPECT_TRUE(h.HasError(1023, "Mismatch between current and last models.")) << h.Dump();
  EXPECT_FALSE(h.Has("Simulations of Probability Model"));
}

// The latent class forms at fixed parameters (two logit classes with a class model of ONE and
// inc; two regret classes; two classes with a random coefficient, whose probabilities are
// simulated over the person's Halton draws): ;Prob holds each situation's class mixture,
// ;Utility and ;Ivb the
// utilities and inclusive value at the person's posterior coefficients, row by row and summed
// over all rows; the crosstabs and PCTRIGHT; the simulation's shares with the data, with x1 of
// a times 1.1, and in a choice set without c (the situations that chose c weigh the classes by
// their priors) -- all R's.
TEST(ChoiceScenarios, LatentClassPredictionsMatchR) {
  struct Case {
    const char* tag;
    const char* model;
  };
  for (const Case& c : {Case{"L", "LCLO;Lhs=choice;Choices=a,b,c;Rhs=x1,x2,x3;Pds=8;Lcm=inc;Pts=2"},
                        Case{"R", "LCRR;Lhs=choice;Choices=a,b,c;Rhs=x1,x2,x3;Pds=8;Pts=2"},
                        Case{"P",
                             "LCRP;Lhs=choice;Choices=a,b,c;Rhs=x1,x2,x3;Lcm=inc;Pts=2;Pds=8;"
                             "Fcn=x1(n);Halton;Draws=25"}}) {
    const std::string tag = c.tag;
    RegressHarness h(900 * 20000);
    RegressHarness::LoadCsv("discrete/latent_class.csv");
    const std::string model = std::string(c.model) + ";Maxit=0;Start=" +
                              StartList(ReferenceValues(kLatent, tag + ".theta"));
    h.Run(model + ";Prob=pr;Utility=ut;Ivb=iv;Crosstab;List$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const std::vector<double> x1 = Column("x1", 12000);
    for (const auto& [name, key] :
         {std::pair{"pr", "prob"}, std::pair{"ut", "utility"}, std::pair{"iv", "ivb"}}) {
      const std::vector<double> all = Column(name, 12000);
      const std::string what = tag + " " + name;
      ExpectVectorNear(std::vector<double>(all.begin(), all.begin() + 48),
                       ReferenceValues(kLatent, tag + "." + key + ".first"), 1e-9, what.c_str());
      const double sum = ReferenceValue(kLatent, tag + "." + key + ".sum_x1");
      EXPECT_NEAR(WeightedSum(all, x1), sum, 1e-9 * std::max(1.0, std::fabs(sum))) << what;
    }
    EXPECT_EQ(RegressHarness::Matrix("XTAB_PRB"), ReferenceValues(kLatent, tag + ".xtab_prb"));
    EXPECT_EQ(RegressHarness::Matrix("XTAB_FRQ"), ReferenceValues(kLatent, tag + ".xtab_frq"));
    EXPECT_NEAR(RegressHarness::Scalar("PCTRIGHT"), ReferenceValue(kLatent, tag + ".pctright"),
                1e-9);

    h.bridge_.Clear();
    h.Run(model + ";Simulation;Scenario:x1(a)=[*]1.1$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    EXPECT_TRUE(h.Has("Model Simulation Using Previous Estimates"));
    ExpectShares(ShareRows(h), 0, {"A", "B", "C"}, ReferenceValues(kLatent, tag + ".base"),
                 ReferenceValues(kLatent, tag + ".a_x1_1.1"), 4000, 0.00051, c.tag);
    h.bridge_.Clear();
    h.Run(model + ";Simulation=a,b$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const std::vector<double>& ab = ReferenceValues(kLatent, tag + ".sim_ab");
    ExpectShares(ShareRows(h), 0, {"A", "B"}, ab, ab, 4000, 0.00051, c.tag);
  }
}

// The random regret mixed logit's ;Prob on a panel: the regret probabilities at each person's
// conditional means of the random parameters (R's simulator of the same Halton draws).
TEST(ChoiceScenarios, RegretMixedLogitProbabilitiesAtTheConditionalMeans) {
  RegressHarness h(900 * 8000);
  RegressHarness::LoadCsv("discrete/rplo_panel.csv");
  h.Run(
      "RPRR;Lhs=choice;Choices=a,b,c;Rhs=x1,x3,x5;Fcn=x1(n),x3(u);Pds=6;Halton;Pts=100;"
      "Maxit=0;Start=" +
      StartList(ReferenceValues(kLatent, "Q.theta")) + ";Prob=pr$");
  // (The regret logit fitted first for the start stops short here, with its warning 1236.)
  ASSERT_TRUE(h.ErrorsBut(1236).empty()) << h.Dump();
  const std::vector<double> pr = Column("pr", 7200);
  ExpectVectorNear(std::vector<double>(pr.begin(), pr.begin() + 90),
                   ReferenceValues(kLatent, "Q.prob.first"), 1e-9, "pr");
  const double sum = ReferenceValue(kLatent, "Q.prob.sum_x1");
  EXPECT_NEAR(WeightedSum(pr, Column("x1", 7200)), sum, 1e-9 * std::fabs(sum));
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing

// The reports after BIVARIATE PROBIT and INCIDENTAL against R
// (tests/oracle/choice/make_bivariate_probit_reports_oracle.R): the joint frequency table and
// the prediction success box of ;Summary, the recursive model's decomposition of its averaged
// partial effects, and the incidental truncation model's effects at the means.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/choice/bivariate_probit_reports.h"
#include "fsrc/core/stored_results.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ExpectClose;
using testing::RegressHarness;
using Vec = std::vector<double>;

const Vec& Ref(const std::string& key) {
  static const std::map<std::string, Vec> ref =
      testing::ReadReference("tests/oracle/choice/bivariate_probit_reports_reference.txt");
  static const std::map<std::string, Vec> data =
      testing::ReadReference("tests/oracle/choice/bivariate_probit_reference.txt");
  static const Vec none;
  if (const auto it = ref.find(key); it != ref.end()) return it->second;
  const auto it = data.find(key);
  return it == data.end() ? none : it->second;
}

int At(const std::string& key, std::size_t i) {
  return static_cast<int>(Ref(key)[i]);
}

std::string Format(const char* format, auto... values) {
  char line[128];
  std::snprintf(line, sizeof line, format, values...);
  return line;
}

// The numbers of a table row after its name, the stars and bars left out.
Vec Numbers(std::string row) {
  for (char& c : row)
    if (c == '*' || c == '|') c = ' ';
  std::istringstream in(row.substr(8));
  Vec v;
  for (double x = 0.0; in >> x;) v.push_back(x);
  return v;
}

class BivariateReportsTest : public ::testing::Test {
 protected:
  void LoadHealth() {
    testing::LoadColumns({"HEALTH", "INSURANC", "AGE", "FEMALE", "MARRIED", "DEGREE"},
                         {Ref("hi.health"), Ref("hi.insurance"), Ref("hi.age"), Ref("hi.female"),
                          Ref("hi.married"), Ref("hi.degree")});
  }
  void Run(const std::string& command) {
    h_.bridge_.Clear();
    h_.Run(command);
  }
  // The observed and fitted lines of row r ("     0", "     1", " Total") of the table.
  void ExpectTableRows(const std::string& key) {
    const char* heads[3] = {"     0", "     1", " Total"};
    int obs[3][3], fit[3][3];
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) {
        obs[i][j] = At(key + ".observed", static_cast<std::size_t>(2 * i + j));
        fit[i][j] = At(key + ".fitted", static_cast<std::size_t>(2 * i + j));
      }
    for (auto* c : {obs, fit}) {
      for (int i = 0; i < 2; ++i) c[i][2] = c[i][0] + c[i][1];
      for (int j = 0; j < 3; ++j) c[2][j] = c[0][j] + c[1][j];
    }
    for (int i = 0; i < 3; ++i) {
      const std::string o = Format("|    %s   |    %6d   |   %6d   |   %6d   |", heads[i],
                                   obs[i][0], obs[i][1], obs[i][2]);
      const std::string f =
          Format("|    Fitted   |   (%6d)  |  (%6d)  |  (%6d)  |", fit[i][0], fit[i][1], fit[i][2]);
      EXPECT_TRUE(h_.Has(o)) << o << "\n" << h_.Dump();
      EXPECT_TRUE(h_.Has(f)) << f;
    }
  }
  RegressHarness h_{900 * 2100};
};

// ;Summary on 600 simulated rows that fill every cell: the observed counts are table(y1, y2),
// the fitted counts R's first cell of largest probability, and the prediction box R's counts.
// With ;Selection (HealthInsurance, insurance seen where health = 1) only the selected rows
// count, and the box says how many of the sample they are.
TEST_F(BivariateReportsTest, JointFrequencyTableEqualsR) {
  ASSERT_FALSE(Ref("freq.sim.observed").empty());
  testing::LoadColumns({"Y1", "Y2", "X1", "X2"},
                       {Ref("sim.y1"), Ref("sim.y2"), Ref("sim.x1"), Ref("sim.x2")});
  Run("BIVARIATE PROBIT;Lhs=y1,y2;Rh1=one,x1;Rh2=one,x2;Summary$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), Ref("sim.b"), {.relative = 1e-5, .absolute = 1e-5}, "b");
  EXPECT_TRUE(h_.Has("| Joint Frequency Table for Bivariate Probit Model    |"));
  EXPECT_TRUE(h_.Has("|" + std::string(25, ' ') + "Y2      " + std::string(20, ' ') + "|"))
      << h_.Dump();
  EXPECT_TRUE(h_.Has("|  Y1         |       0            1         Total    |"));
  ExpectTableRows("freq.sim");
  EXPECT_TRUE(h_.Has("| Bivariate Probit Predictions for Y1       and Y2       |"));
  EXPECT_TRUE(h_.Has(Format("|%23s%7d of %7d observations  |", "", At("freq.sim.neither", 0), 600)))
      << h_.Dump();
  const int rows0 = At("freq.sim.observed", 0) + At("freq.sim.observed", 1);
  const int rows1 = At("freq.sim.observed", 2) + At("freq.sim.observed", 3);
  const int cols0 = At("freq.sim.observed", 0) + At("freq.sim.observed", 2);
  const int cols1 = At("freq.sim.observed", 1) + At("freq.sim.observed", 3);
  const std::vector<std::string> box = {
      Format("|         Y1       = 0: %7d of %7d observations  |", At("freq.sim.only1", 0), rows0),
      Format("|         Y1       = 1: %7d of %7d observations  |", At("freq.sim.only1", 1), rows1),
      Format("|         Y2       = 0: %7d of %7d observations  |", At("freq.sim.only2", 0), cols0),
      Format("|         Y2       = 1: %7d of %7d observations  |", At("freq.sim.only2", 1), cols1),
      Format("|         Y1       = 0 Y2       = 0: %7d of %7d  |", At("freq.sim.both", 0),
             At("freq.sim.observed", 0)),
      Format("|         Y1       = 1 Y2       = 0: %7d of %7d  |", At("freq.sim.both", 1),
             At("freq.sim.observed", 2)),
      Format("|         Y1       = 0 Y2       = 1: %7d of %7d  |", At("freq.sim.both", 2),
             At("freq.sim.observed", 1)),
      Format("|         Y1       = 1 Y2       = 1: %7d of %7d  |", At("freq.sim.both", 3),
             At("freq.sim.observed", 3))};
  for (const std::string& line : box) EXPECT_TRUE(h_.Has(line)) << line << "\n" << h_.Dump();

  LoadHealth();
  Run("BIVARIATE PROBIT;Lhs=insuranc,health;Rh1=one,age,female,degree;"
      "Rh2=one,age,female,degree;Selection;Summary$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectTableRows("freq.selection");
  EXPECT_TRUE(h_.Has(Format("| Counts based on %6d selected of %6d in sample |",
                            At("freq.selection.used", 0), 2000)))
      << h_.Dump();
}

// The recursive model (insurance in the health equation), ;Marginal effects: the averaged
// derivative of E[health] for age, split into its direct and indirect parts, and the first
// differences of the 0/1 variables (female only in the health equation, married and degree
// only in the insurance equation), each equal to R's averages; ONE shows no row.
TEST_F(BivariateReportsTest, RecursiveDecompositionEqualsR) {
  ASSERT_FALSE(Ref("rec.age").empty());
  LoadHealth();
  Run("BIVARIATE PROBIT;Lhs=health,insuranc;Rh1=one,age,female,insuranc;"
      "Rh2=one,age,married,degree;Marginal effects$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_TRUE(h_.Has("Decomposition of Partial Effects for Recursive Bivariate Probit"));
  EXPECT_TRUE(h_.Has("Model is INSURANC = F(x1b1), HEALTH   = F(x2b2+c*INSURANC)")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Conditional mean function is E[HEALTH  |x1,x2] ="));
  struct Row {
    const char* start;
    Vec want;  // direct, indirect, total
  };
  const double female = Ref("rec.female")[0], married = Ref("rec.married")[0],
               degree = Ref("rec.degree")[0];
  const Row rows[] = {{"     AGE |", Ref("rec.age")},
                      {"  FEMALE*|", {female, 0.0, female}},
                      {" MARRIED*|", {0.0, married, married}},
                      {"  DEGREE*|", {0.0, degree, degree}}};
  for (const Row& r : rows) {
    const auto lines = h_.LinesStarting(r.start);
    ASSERT_EQ(lines.size(), 1u) << r.start << "\n" << h_.Dump();
    const Vec got = Numbers(lines[0]);
    ASSERT_EQ(got.size(), 3u) << lines[0];
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(got[k], r.want[k], 2e-6) << lines[0];
  }
  EXPECT_TRUE(h_.LinesStarting("     ONE").empty()) << h_.Dump();
}

// INCIDENTAL;Marginal effects on the simulated selected rows: the direct rows are the
// regression's coefficients with their errors, the indirect rows R's rho sigma delta g with the
// errors of numDeriv's Jacobian, and x1 (in both lists) a total row with
// Var + Var + 2 Cov; ONE has no total row.
TEST_F(BivariateReportsTest, IncidentalTruncationEffectsEqualR) {
  ASSERT_FALSE(Ref("inc.effects").empty());
  testing::LoadColumns({"Y", "X1", "X2"}, {Ref("inc.y"), Ref("inc.x1"), Ref("inc.x2")});
  Run("INCIDENTAL;Lhs=y;Rh1=one,x1;Rh2=one,x1,x2;Marginal effects$");
  ASSERT_FALSE(h_.HasError(890, "")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Marginal effects in incidental truncation")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Total effect is direct + indirect"));
  // The rows of the effects table (after the coefficient table's): X1 | X1, X2 | X1; the rows
  // of ONE are not shown.
  EXPECT_EQ(h_.LinesStarting("Constant|").size(), 2u) << h_.Dump();
  const auto x1 = h_.LinesStarting("      X1|");
  const auto x2 = h_.LinesStarting("      X2|");
  ASSERT_EQ(x1.size(), 5u) << h_.Dump();
  ASSERT_EQ(x2.size(), 2u);
  const std::vector<std::string> rows = {x1[2], x1[3], x2[1], x1[4]};
  const std::size_t at[] = {1, 3, 4, 5};  // R's effects: one, x1 | one, x1, x2 | x1 total
  const Vec& e = Ref("inc.effects");
  const Vec& se = Ref("inc.effects.se");
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const Vec got = Numbers(rows[r]);
    ASSERT_EQ(got.size(), 6u) << rows[r];
    EXPECT_NEAR(got[0], e[at[r]], 6e-6) << rows[r];
    EXPECT_NEAR(got[1], se[at[r]], 6e-6) << rows[r];
  }
}

// The general model's ;Marginal effects on E[health|insurance=1] at the means, against R's
// numerical derivatives: the effect table's direct and indirect columns, the total, direct and
// indirect tables with their errors, and the first differences of the 0/1 variables; with
// ;Hf1=female the four-column table (the variance list's direct column); with the percentage
// switch the tables show 100/P times the effects.
TEST_F(BivariateReportsTest, ConditionalMeanEffectsEqualR) {
  ASSERT_FALSE(Ref("cme.general.effects").empty());
  LoadHealth();
  const std::string both = ";Rh1=one,age,female,married,degree;Rh2=one,age,female,married,degree";
  const char* names[] = {"     AGE|", "  FEMALE|", " MARRIED|", "  DEGREE|"};
  const char* dummies[] = {" FEMALE   ", " MARRIED  ", " DEGREE   "};
  for (const std::string key : {"cme.general", "cme.het"}) {
    const bool het = key == "cme.het";
    Run("BIVARIATE PROBIT;Lhs=health,insuranc" + both + (het ? ";Hf1=female" : "") +
        ";Marginal effects$");
    ASSERT_FALSE(h_.HasError(890, "")) << h_.Dump();
    EXPECT_TRUE(h_.Has(het ? "| Variable | Efct  x1 | Efct  x2 | Efct  h1 | Efct  h2 |"
                           : "| Variable | Efct  x1 | Efct  x2 |"))
        << h_.Dump();
    EXPECT_TRUE(h_.Has(Format("Estimate of E[y1|y2=1] =%8.6f", Ref(key + ".E")[0])));
    const Vec& e = Ref(key + ".effects");  // 4 totals, 4 direct, 4 indirect
    const Vec& se = Ref(key + ".se");
    for (std::size_t r = 0; r < 4; ++r) {
      const auto lines = h_.LinesStarting(names[r]);
      ASSERT_EQ(lines.size(), (het && r == 1 ? 6u : 5u)) << h_.Dump();
      // After the coefficient table's rows: the total, direct and indirect tables.
      for (std::size_t t = 0; t < 3; ++t) {
        const std::string& line = lines[lines.size() - 3 + t];
        const Vec got = Numbers(line);
        ASSERT_EQ(got.size(), 6u) << line;
        EXPECT_NEAR(got[0], e[4 * t + r], 6e-6) << key << " " << line;
        // (The covariance of the fit agrees with R's to about 1e-3, 3e-3 with ;Hf1.)
        EXPECT_NEAR(got[1], se[4 * t + r], 3e-3 * se[4 * t + r] + 6e-6) << key << " " << line;
      }
    }
    for (std::size_t i = 0; i < 3; ++i) {
      const auto lines = h_.LinesStarting(dummies[i]);
      ASSERT_EQ(lines.size(), 1u) << dummies[i] << "\n" << h_.Dump();
      std::istringstream in(lines[0].substr(9));
      double effect = 0.0, error = 0.0;
      in >> effect >> error;
      EXPECT_NEAR(effect, Ref(key + ".dummy")[i], 2e-6) << lines[0];
      EXPECT_NEAR(error, Ref(key + ".dummy.se")[i], 1e-3 * Ref(key + ".dummy.se")[i]) << lines[0];
    }
  }
  SetConditionalMeanEffectsInPercent(true);
  Run("BIVARIATE PROBIT;Lhs=health,insuranc" + both + ";Marginal effects$");
  SetConditionalMeanEffectsInPercent(false);
  const auto age = h_.LinesStarting("     AGE|");
  ASSERT_EQ(age.size(), 5u) << h_.Dump();
  const double scale = 100.0 / Ref("cme.general.P")[0];
  EXPECT_NEAR(Numbers(age[2])[0], scale * Ref("cme.general.effects")[0], 1e-5) << age[2];
}

// The forms that predict no pair of outcomes answer ;Summary with a line saying so after their
// results; partial observability reports the effects on E[y1|y2=1] (its values against R are
// in script.bivariate_reports).
TEST_F(BivariateReportsTest, FormsWithoutPairsSaySo) {
  testing::LoadColumns({"Y1", "Y2", "X1", "X2"},
                       {Ref("sim.y1"), Ref("sim.y2"), Ref("sim.x1"), Ref("sim.x2")});
  struct Case {
    const char* command;
    const char* line;
  };
  for (const Case& c :
       {Case{"BIVARIATE PROBIT;Lhs=y1,y2;Rh1=one,x1;Rh2=one,x2;Model=Partial observability;"
             "Marginal effects;Summary$",
             "No joint frequency table: partial observability predicts no pair of outcomes."},
        Case{"INCIDENTAL;Lhs=y;Rh1=one,x1;Rh2=one,x1,x2;Summary$",
             "No joint frequency table: incidental truncation predicts no pair of outcomes."}}) {
    const bool incidental = c.command[0] == 'I';
    if (incidental)
      testing::LoadColumns({"Y", "X1", "X2"}, {Ref("inc.y"), Ref("inc.x1"), Ref("inc.x2")});
    Run(c.command);
    EXPECT_TRUE(h_.Has(c.line)) << c.command << "\n" << h_.Dump();
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << c.command;
    if (!incidental) {
      EXPECT_TRUE(h_.Errors().empty()) << c.command << "\n" << h_.Dump();
      EXPECT_TRUE(h_.Has("|  Partial Effects for Ey1|y2=1  |")) << h_.Dump();
    }
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

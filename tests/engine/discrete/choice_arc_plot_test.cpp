// The scenario tools after a choice model against R (tests/oracle/discrete/
// make_arc_plot_oracle.R): the arc elasticities of ;Arc (plain, ;Pwt, two changes with their
// note, a {b}v base), the [PLOT] sweep's value lists, its share table and its plot request
// with the share axis, and the merge of revealed- and stated-preference data (;MergeRPSP) on
// the simulated rpsp_merge.csv: the box counts, the merged shares and the errors 1032, 1033.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/discrete/choice_effects.h"
#include "fsrc/discrete/choice_layout.h"
#include "tests/engine/discrete/choice_model_watch.h"
#include "tests/engine/regress_harness.h"
#include "tests/linear/linear_fixture.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

// Checks the scenario simulations that follow a fitted choice model, through printed tables, error
// codes and plot requests. The SetUp of each fixture loads a data set and holds the model at
// reference parameters with ;Maxit=0, so a test compares the simulation and not an optimizer. A
// test then builds a simulation command, issues it with Run, which first clears the bridge, and
// reads the results from the harness or from the global ArcElasticities. The model has to come
// first, since the simulations work with its estimates.
constexpr const char* kRef = "tests/oracle/discrete/arc_plot_reference.txt";
constexpr Tolerance kTol{.relative = 1e-6, .floor = 1e-7};

// An empty result is reported under its key but still returned, since EXPECT does not stop the
// test.
const std::vector<double>& Ref(const std::string& key) {
  const std::vector<double>& v = ReferenceValues(kRef, key);
  EXPECT_FALSE(v.empty()) << key;
  return v;
}

std::string Numbers(const std::vector<double>& v) {
  std::string s;
  char buf[40];
  for (double x : v) {
    // 17 significant digits reproduce a double exactly when read back, so the command starts from
    // the very numbers of the reference. {1, 2.5} becomes 1,2.5 with no comma at the front.
    std::snprintf(buf, sizeof buf, "%s%.17g", s.empty() ? "" : ",", x);
    s += buf;
  }
  return s;
}

constexpr const char* kModel = "VOSKAR;Lhs=choice;Choices=air,train,bus,car;Rhs=one,gcost,wait";

// The simulation with the estimates of the fit of SetUp.
std::string Logit(const std::string& rest) {
  return std::string(kModel) + ";Simulation;Scenario:" + rest + "$";
}

// The coefficient of layout L whose label is name.
int Coefficient(const ChoiceModelParameterLayoutRecord& L, const char* name) {
  // Coefficients count from 1. An unknown name is recorded as a failure and 1 is returned, so that
  // the caller still has an index to go on with.
  for (int k = 1; k <= L.k; ++k)
    if (L.label[At(k)].upper() == EngineName(name).upper()) return k;
  ADD_FAILURE() << name;
  return 1;
}

// E(k, j, b) for j = 1..4, b the coefficient of layout L.
std::vector<double> ArcRow(const ChoiceModelParameterLayoutRecord& L, int k,
                           const char* coefficient) {
  std::vector<double> out;
  for (int j = 1; j <= 4; ++j) out.push_back(ArcElasticities.At(k, j, Coefficient(L, coefficient)));
  return out;
}

class ChoiceArcPlotTest : public ::testing::Test {
 protected:
  // The conditional logit at R's parameters.
  void SetUp() override {
    RegressHarness::LoadCsv("discrete/travelmode.csv");
    h.Run(std::string(kModel) + ";Maxit=0;Start=" + Numbers(Ref("mnl.theta")) + "$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  }
  void Run(const std::string& command) {
    h.bridge_.Clear();
    h.Run(command);
  }
  // Declared ahead of h, so it is constructed before the harness and destroyed after it. Its
  // Layout gives the coefficient labels that ArcRow looks up.
  ChoiceModelWatch watch;
  RegressHarness h;
};

TEST_F(ChoiceArcPlotTest, ArcElasticitiesMatchR) {
  struct Case {
    std::string scenario, options;
    std::vector<std::pair<int, std::string>> rows;  // (alternative, coefficient) -> key
    std::vector<std::string> keys;
    bool note;
  };
  // Alternatives are numbered in the order of ;Choices=, so train is 2 and car is 4. rows[i] and
  // keys[i] belong together, and note is true only for the scenario that changes two attributes.
  const std::vector<Case> cases = {
      {"gcost(car)=[*]1.1", ";Arc", {{4, "GCOST"}}, {"arc.scale.car.gcost"}, false},
      {"gcost(car)=[*]1.1", ";Arc;Pwt", {{4, "GCOST"}}, {"arc.scale.pwt.car.gcost"}, false},
      {"gcost(car)=[*]1.1/wait(train)=[+]5",
       ";Arc",
       {{4, "GCOST"}, {2, "WAIT"}},
       {"arc.two.car.gcost", "arc.two.train.wait"},
       true},
      {"gcost(car)={60}80", ";Arc", {{4, "GCOST"}}, {"arc.base.car.gcost"}, false},
  };
  for (const Case& c : cases) {
    std::string command = Logit(c.scenario);
    // Logit puts the text it is given after ;Scenario:, so the options have to be inserted ahead
    // of ;Simulation.
    command.insert(command.find(";Simulation"), c.options);
    Run(command);
    ASSERT_TRUE(h.Errors().empty()) << command << "\n" << h.Dump();
    EXPECT_EQ(ArcElasticities.situations, 210);
    for (std::size_t i = 0; i < c.rows.size(); ++i)
      ExpectClose(ArcRow(watch.Layout(), c.rows[i].first, c.rows[i].second.c_str()), Ref(c.keys[i]),
                  kTol, c.keys[i]);
    EXPECT_TRUE(h.Has("Estimated Arc Elasticities Based on the Specified Scenario.")) << h.Dump();
    EXPECT_EQ(h.Has("Note, results above aggregate more than one change."), c.note) << h.Dump();
  }
  // The table: one heading per changed alternative, one row per changed attribute.
  EXPECT_EQ(h.LinesStarting("Choice CAR      | AIR       TRAIN     BUS       CAR").size(), 1u)
      << h.Dump();
  EXPECT_EQ(h.LinesStarting("   x = GCOST    |").size(), 1u) << h.Dump();
  // Without ;Arc no table.
  Run(Logit("gcost(car)=[*]1.1"));
  EXPECT_FALSE(h.Has("Estimated Arc Elasticities")) << h.Dump();
}

// The shares of the plot table: per line the value and the four shares.
std::vector<double> PlotTable(const RegressHarness& h) {
  std::vector<double> out;
  bool in = false;
  for (const std::string& l : h.Lines()) {
    if (l.rfind("           AIR       TRAIN", 0) == 0) {
      in = true;
      continue;
    }
    // A rule under the heading is skipped while out is empty; the first rule after some values
    // ends the table, so later numbers are not collected.
    if (!in || l.rfind("---", 0) == 0) {
      if (!out.empty()) break;
      continue;
    }
    std::istringstream s(l);
    double v = 0.0;
    while (s >> v) out.push_back(v);
  }
  return out;
}

TEST_F(ChoiceArcPlotTest, PlotScenarioSweepsTheAttribute) {
  struct Case {
    std::string list, key;
  };
  // 0(1)100 and 0:1:100 are two spellings of start, step and end, so both must give the same
  // values and share a key.
  const std::vector<Case> cases = {
      {"40,10,30,20", "plot.list"}, {"0(1)100", "plot.range"}, {"0:1:100", "plot.range"}};
  for (const Case& c : cases) {
    Run(Logit("gcost(car)=[PLOT]" + c.list));
    ASSERT_TRUE(h.Errors().empty()) << c.list << "\n" << h.Dump();
    const std::vector<double>& values = Ref(c.key + ".values");
    const std::vector<double>& shares = Ref(c.key + ".shares");
    std::vector<double> expected;
    for (std::size_t s = 0; s < values.size(); ++s) {
      // Each printed line becomes five numbers, the attribute's value and the four shares; shares
      // holds four per value, so those of value s start at s * 4.
      expected.push_back(values[s]);
      for (std::size_t a = 0; a < 4; ++a) expected.push_back(shares[s * 4 + a]);
    }
    ExpectClose(PlotTable(h), expected, Tolerance{.absolute = 6e-5}, c.list);
    ASSERT_EQ(h.bridge_.plots.size(), 1u) << c.list;
    const CPlotRequest& p = h.bridge_.plots[0];
    EXPECT_EQ(p.points, static_cast<int>(values.size()));
    EXPECT_EQ(p.series, 4);
    EXPECT_FLOAT_EQ(p.values[0], static_cast<float>(values.front()));
    // The car series at the last value.
    EXPECT_NEAR(p.values[4 * values.size() + values.size() - 1], shares.back(), 1e-6);
    EXPECT_NE(p.title.find("Choice Probabilities Simulated Over Scenario"), std::string::npos);
    EXPECT_NE(p.y_title.find("Choice Probabilities"), std::string::npos);
    // The plot ends the command's work: no share table, no listing after it.
    EXPECT_FALSE(h.Has("Simulated Probabilities (shares) for this scenario:")) << h.Dump();
  }
  // The share axis by the largest share: above 0.5 to 1, between 0.4 and 0.5 to 0.5.
  Run(Logit("gcost(car)=[PLOT]0,10,20,30"));
  ASSERT_EQ(h.bridge_.plots.size(), 1u) << h.Dump();
  EXPECT_FLOAT_EQ(h.bridge_.plots[0].y_max, 1.0F);
  // These two conditions hold the reference itself to the range from 0.4 to 0.5; otherwise the
  // axis check below would test another case.
  ASSERT_GT(Ref("plot.mid.max")[0], 0.4);
  ASSERT_LE(Ref("plot.mid.max")[0], 0.5);
  Run(Logit("gcost(car)=[PLOT]" + Numbers(Ref("plot.mid.values"))));
  ASSERT_EQ(h.bridge_.plots.size(), 1u) << h.Dump();
  EXPECT_FLOAT_EQ(h.bridge_.plots[0].y_max, 0.5F);
  ASSERT_EQ(h.bridge_.plots[0].y_labels.size(), 6u);
  EXPECT_NE(h.bridge_.plots[0].y_labels[5].find(".5"), std::string::npos);
  // A ;Title= of the command stands.
  Run(std::string(kModel) + ";Title=My sweep;Simulation;Scenario:gcost(car)=[PLOT]1,2,3,4$");
  ASSERT_EQ(h.bridge_.plots.size(), 1u) << h.Dump();
  EXPECT_EQ(h.bridge_.plots[0].title.rfind("My sweep", 0), 0u) << h.bridge_.plots[0].title;
}

TEST_F(ChoiceArcPlotTest, PlotListErrors) {
  // Three values are too few, where four pass in the sweep test; equal values and a step of zero
  // span no range. 26 listed values exceed the limit for a list, though the range form from 0 to
  // 100 by 1 is accepted. Only one attribute may be swept.
  const std::vector<std::pair<std::string, int>> cases = {
      {"gcost(car)=[PLOT]1,2,3", 1041},
      {"gcost(car)=[PLOT]1,1,1,1", 1041},
      {"gcost(car)=[PLOT]0(0)10", 1041},
      {"gcost(car)=[PLOT]1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26",
       1042},
      {"gcost(car)=[PLOT]1,2,3,4/gcost(air)=[PLOT]1,2,3,4", 1040},
  };
  for (const auto& [scenario, code] : cases) {
    Run(Logit(scenario));
    EXPECT_EQ(h.Errors().size(), 1u) << scenario << "\n" << h.Dump();
    // The test for an empty list comes first, so Errors()[0] is read only when there is an error.
    EXPECT_FALSE(h.Errors().empty() ||
                 h.Errors()[0].find(std::to_string(code)) == std::string::npos)
        << scenario << "\n"
        << h.Dump();
    EXPECT_TRUE(h.bridge_.plots.empty());
  }
}

// ---------------------------------------------------------------- the RP/SP merge

class ChoiceMergeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegressHarness::LoadCsv("discrete/rpsp_merge.csv");
    // Lhs with choice, nalt and alt is the form that the merge requires; MergeErrors checks that
    // leaving out alt is refused.
    h.Run("VOSKAR;Lhs=choice,nalt,alt;Choices=a1,a2,a3;Rhs=cost,time;Maxit=0;Start=" +
          Numbers(Ref("merge.theta")) + "$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  }
  void Run(const std::string& command) {
    h.bridge_.Clear();
    h.Run(command);
  }
  // rest follows ;Simulation directly, so it brings its own semicolons and its own ;Scenario:.
  static std::string Merge(const std::string& rest) {
    return "VOSKAR;Lhs=choice,nalt,alt;Choices=a1,a2,a3;Rhs=cost,time;Simulation" + rest + "$";
  }
  RegressHarness h{900 * 3000};  // 2,740 rows
};

// The base and scenario %shares of the share table.
std::vector<double> ShareColumns(const RegressHarness& h, int column) {
  std::vector<double> out;
  // Share rows start with a bar and A and have another bar at column 11. The length is checked
  // first, so the fixed positions 12 for base and 27 for scenario lie within the line.
  for (const std::string& l : h.Lines())
    if (l.size() > 40 && l[0] == '|' && l[1] == 'A' && l[11] == '|')
      out.push_back(std::stod(l.substr(column == 0 ? 12 : 27, 7)));
  return out;
}

TEST_F(ChoiceMergeTest, MergedSharesAndCountsMatchR) {
  Run(Merge(";MergeRPSP(id=person,type=sp);Scenario:cost(a1)=[*]1.2"));
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double>& counts = Ref("merge.counts");  // RP, matched, unmatched, all
  // The counts are stored as doubles, so they are cast for %7d. The padding to seven places is
  // part of the match, which makes the check cover the box layout as well.
  auto line = [&](const char* format, double v) {
    char buf[80];
    std::snprintf(buf, sizeof buf, format, static_cast<int>(v));
    return std::string(buf);
  };
  EXPECT_TRUE(h.Has(line("| The sample contains%7d observations marked as RP. |", counts[0])))
      << h.Dump();
  EXPECT_TRUE(h.Has(line("| Data search located%7d SP scenarios that matched  |", counts[1])));
  EXPECT_TRUE(h.Has(line("| IDs with an RP observation and%7d SP scenarios    |", counts[2])));
  EXPECT_TRUE(h.Has(line("| full sample of%7d total observations. Any remain- |", counts[3])));
  EXPECT_TRUE(h.Has("|RP and SP data are merged for this set of simulations.|"));
  EXPECT_TRUE(h.Has(line("The simulator located%7d observations for this scenario.", counts[1])));
  ExpectClose(ShareColumns(h, 0), Ref("merge.base"), Tolerance{.absolute = 6e-4}, "base");
  ExpectClose(ShareColumns(h, 1), Ref("merge.scenario"), Tolerance{.absolute = 6e-4}, "scenario");
  // The next command simulates the whole sample again.
  Run(Merge(";Scenario:cost(a1)=[*]1.2"));
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // counts[3] in place of counts[1] shows that the merge does not outlast its command.
  EXPECT_TRUE(h.Has(line("The simulator located%7d observations for this scenario.", counts[3])))
      << h.Dump();
}

TEST_F(ChoiceMergeTest, MergeErrors) {
  // The first case names another type variable than sp, the second leaves out id= and type=, the
  // third has no alt in Lhs, and the last uses an id variable with duplicates.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {Merge(";MergeRPSP(id=person,type=nothing);Scenario:cost=[*]1.2"),
       "Check :MERGERPSP(id=variable, type=variable) for an error"},
      {Merge(";MergeRPSP(person,sp);Scenario:cost=[*]1.2"),
       "Check :MERGERPSP(id=variable, type=variable) for an error"},
      {"VOSKAR;Lhs=choice,nalt;Choices=a1,a2,a3;Rhs=cost,time;Simulation;"
       "MergeRPSP(id=person,type=sp);Scenario:cost=[*]1.2$",
       "Merging SP and RP data requires LHS=choice,NALTi,ALTij form"},
      {Merge(";MergeRPSP(id=dupid,type=sp);Scenario:cost=[*]1.2"), "has same ID as another"},
  };
  for (const auto& [command, text] : cases) {
    Run(command);
    ASSERT_FALSE(h.Errors().empty()) << command << "\n" << h.Dump();
    EXPECT_TRUE(h.Has(text)) << command << "\n" << h.Dump();
    // Only the duplicate ID has error 1033; the three malformed requests share 1032.
    const std::string code = text.find("same ID") != std::string::npos ? "1033" : "1032";
    EXPECT_NE(h.Errors()[0].find(code), std::string::npos) << h.Errors()[0];
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing

// FRONTIER;DEA on the RiceFarms units (171 farms, 4 inputs, 1 output, 4 prices) against
// lpSolve's exact optima of every unit's programs (tests/oracle/limited/make_dea_oracle.R):
// technical, economic and allocative efficiency under the four returns-to-scale settings, the
// summary rows, ranks, the export file, the refusals, a failed program, the stop question and
// the same results on any number of lanes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/records/observation_labels.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/limited/dea_analysis.h"
#include "platform/recio/units.h"
#include "tests/engine/limited/limited_test_support.h"
#include "tests/engine/regress_harness.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

using Ref = std::map<std::string, std::vector<double>>;

const Ref& DeaReference() {
  static const Ref ref = ReadReference("tests/oracle/limited/dea_reference.txt");
  return ref;
}

constexpr const char* kRice =
    "FRONTIER;Lhs=goutput;Rhs=seed,urea,phosph,totlabor;Rh2=pseed,purea,pphosph,wage;DEA";

// The four numbers of a summary row.
std::vector<double> SummaryRow(const RegressHarness& h, const std::string& head) {
  std::vector<double> v;
  for (const std::string& l : h.LinesStarting(head)) {
    std::istringstream s(l.substr(head.size()));
    double z;
    while (s >> z) v.push_back(z);
    break;
  }
  return v;
}

std::vector<double> Moments(const std::vector<double>& v) {
  double sum = 0.0, mn = v[0], mx = v[0];
  for (double z : v) sum += z, mn = std::min(mn, z), mx = std::max(mx, z);
  const double mean = sum / static_cast<double>(v.size());
  double ss = 0.0;
  for (double z : v) ss += (z - mean) * (z - mean);
  return {mean, std::sqrt(ss / static_cast<double>(v.size() - 1)), mn, mx};
}

// Every score against lpSolve: to 1e-6 with ;TLD=1e-9 and to 1e-4 at the default tolerance,
// for each returns-to-scale setting; allocative = economic / input-oriented; the matrices
// hold the variables' values; the summary rows follow from the scores.
TEST(Dea, RiceScoresMatchExactProgramsUnderEveryReturnsToScale) {
  const Ref& ref = DeaReference();
  ASSERT_FALSE(ref.empty());
  struct Case {
    const char* key;
    const char* option;
    const char* word;
  };
  const Case cases[] = {{"vrs", "", "VARIABLE"},
                        {"crs", ";CRS", "CONSTANT"},
                        {"nrs", ";NRS", "NonIncrs"},
                        {"nds", ";NDS", "NonDecrs"}};
  for (const Case& c : cases) {
    for (const char* tld : {";TLD=1e-9", ""}) {
      const double tol = *tld != 0 ? 1e-6 : 1e-4;
      SCOPED_TRACE(std::string(c.key) + tld);
      RegressHarness h;
      RegressHarness::LoadCsv("limited/dea_rice.csv");
      h.Run(std::string(kRice) + c.option + tld + "$");
      ASSERT_TRUE(ErrorLines(h).empty()) << h.Dump();
      const std::vector<double> in = Column("DEAEFF_I"), out = Column("DEAEFF_O"),
                                ec = Column("DEAEFF_E");
      const std::vector<double>& want_in = ref.at(std::string(c.key) + ".in");
      const std::vector<double>& want_out = ref.at(std::string(c.key) + ".out");
      const std::vector<double>& want_ec = ref.at(std::string(c.key) + ".cost");
      ASSERT_EQ(in.size(), want_in.size());
      ASSERT_EQ(ec.size(), want_ec.size());
      for (std::size_t i = 0; i < in.size(); ++i) {
        EXPECT_NEAR(in[i], want_in[i], tol) << "input " << i + 1;
        EXPECT_NEAR(out[i], want_out[i], tol) << "output " << i + 1;
        EXPECT_NEAR(ec[i], want_ec[i], tol) << "economic " << i + 1;
      }
      EXPECT_EQ(RegressHarness::Matrix("DEA_EFFI"), in);
      EXPECT_EQ(RegressHarness::Matrix("DEA_EFFO"), out);
      EXPECT_EQ(RegressHarness::Matrix("DEA_EFFE"), ec);
      std::vector<double> ae;
      for (std::size_t i = 0; i < in.size(); ++i) ae.push_back(want_ec[i] / want_in[i]);
      const std::pair<const char*, std::vector<double>> rows[] = {{"     Input Oriented", want_in},
                                                                  {"    Output Oriented", want_out},
                                                                  {"Economic Efficiency", want_ec},
                                                                  {"Allocative Effic.  ", ae}};
      for (const auto& [head, values] : rows) {
        const std::vector<double> got = SummaryRow(h, head);
        const std::vector<double> m = Moments(values);
        ASSERT_EQ(got.size(), 4u) << head;
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], m[k], 5e-5 + tol) << head << k;
      }
      EXPECT_TRUE(
          h.Has(std::string("Underlying Technology assumes ") + c.word + " Returns to Scale."));
      EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
    }
  }
}

// The listing's ranks: every unit above 0.999999 has rank 1, the others rank by score, and the
// units' scores are shown to five decimals.
TEST(Dea, ListRanksEfficientUnitsFirst) {
  const Ref& ref = DeaReference();
  RegressHarness h;
  RegressHarness::LoadCsv("limited/dea_rice.csv");
  h.Run(std::string(kRice) + ";TLD=1e-9;List$");
  ASSERT_TRUE(ErrorLines(h).empty()) << h.Dump();
  const std::vector<std::string> lines = h.LinesStarting("I=");
  ASSERT_EQ(lines.size(), 171u);
  const std::vector<double>& want = ref.at("vrs.in");
  int efficient = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    const int rank = std::stoi(l.substr(18, 5));
    const double score = std::stod(l.substr(23, 9));
    EXPECT_NEAR(score, want[i], 6e-6) << l;
    if (want[i] > 0.999999) {
      EXPECT_EQ(rank, 1) << l;
      ++efficient;
    } else {
      int above = 0;
      for (double w : want) above += w > want[i] ? 1 : 0;
      EXPECT_EQ(rank, above + 1) << l;
    }
  }
  EXPECT_GT(efficient, 1);
}

// OPEN;EXPORT= then FRONTIER;DEA;List on the first twelve farms: the file equals the stored
// one byte for byte (its scores are lpSolve's to the digits shown).
TEST(Dea, ExportFileEqualsExpected) {
  RegressHarness h;
  RegressHarness::LoadCsv("limited/dea_rice.csv");
  const std::string got = Exported(h, "SAMPLE;1-12$\n", std::string(kRice) + ";List");
  ASSERT_TRUE(ErrorLines(h).empty()) << h.Dump();
  const std::string want = ReadFile(RegressHarness::Fixture("limited/dea_export_expected.csv"));
  EXPECT_EQ(got, want) << got;
}

// A unit without output has no output-oriented program (unbounded): its listing shows ">"
// and 1.0, its DEAEFF_O and DEA_EFFO hold the missing-value code, the summary counts it.
// Units with a missing or negative value are skipped and hold the missing-value code (0 in
// the matrices).
TEST(Dea, FailedProgramAndIncompleteUnits) {
  RegressHarness h;
  LoadColumns({"y", "x"}, {{2, 0, 3, 4, 5, -999}, {1, 2, 2, -1, 3, 1}});
  h.Run("FRONTIER;Lhs=y;Rhs=x;DEA;CRS;List$");
  ASSERT_TRUE(ErrorLines(h).empty()) << h.Dump();
  // The row left out for its negative input is counted apart from the one with a missing value.
  EXPECT_TRUE(h.HasError(1303, "DEA: 1 row(s) left out: input/output < 0 or price <= 0."))
      << h.Dump();
  const std::vector<double> out = Column("DEAEFF_O");
  ASSERT_EQ(out.size(), 6u);
  EXPECT_NEAR(out[0], 1.0, 1e-9);  // y/x = 2 is the best ratio
  EXPECT_EQ(out[1], MissingValueCode);
  EXPECT_NEAR(out[2], 0.75, 1e-9);
  EXPECT_EQ(out[3], MissingValueCode);
  EXPECT_NEAR(out[4], 5.0 / 6.0, 1e-9);
  EXPECT_EQ(out[5], MissingValueCode);
  const std::vector<double> m = RegressHarness::Matrix("DEA_EFFO");
  ASSERT_EQ(m.size(), 6u);
  EXPECT_EQ(m[1], MissingValueCode);
  EXPECT_EQ(m[3], 0.0);
  EXPECT_EQ(m[5], 0.0);
  const std::vector<double> in = Column("DEAEFF_I");
  EXPECT_NEAR(in[1], 0.0001, 1e-12);  // raised to the floor
  const std::vector<std::string> lines = h.LinesStarting("I=     2");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(32, 17), "|>    1   1.00000") << lines[0];
  EXPECT_TRUE(
      h.Has("Unable to compute efficiency: Input orientation=   0; Output orientation=   1"));
  EXPECT_TRUE(h.Has("Sample Size:               6 Observations.       4 Complete observations"));
  EXPECT_TRUE(h.Has("Incomplete observations are filled with zeros for efficiency values."));
}

// The listing's and the peers' labels: the observation labels when in use, their first 8
// characters when ;DMU[...] names the label column, the unit and row numbers otherwise.
TEST(Dea, UnitLabels) {
  struct Case {
    bool labels;
    const char* dmu;
    const char* first;  // the first listing line's label (16 characters)
  };
  const Case cases[] = {{false, "", "I=     1 R=    1"},
                        {true, "", "Farm Alpha North"},
                        {true, ";DMU[farm]", "Farm Alp        "},
                        {true, ";DMU[other]", "Farm Alpha North"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dmu);
    RegressHarness h;
    LoadColumns({"y", "x"}, {{2, 3, 5}, {1, 2, 3}});
    ObservationLabelTableRecord& t = ObservationLabelTable;
    if (c.labels) {
      t.SetLabel(1, "Farm Alpha North");
      t.SetLabel(2, "Farm Beta");
      t.SetLabel(3, "Farm Gamma");
      t.count = 3;
      t.label_switch = 1;
      t.mode = 1;
      t.variable_name = EngineName("FARM");
    }
    h.Run(std::string("FRONTIER;Lhs=y;Rhs=x;DEA;CRS;List;Peers") + c.dmu + "$");
    ASSERT_TRUE(ErrorLines(h).empty()) << h.Dump();
    const std::vector<std::string> lines = h.LinesStarting(std::string(c.first) + "|");
    EXPECT_EQ(lines.size(), 1u) << h.Dump();
    const std::vector<std::string> peers = h.LinesStarting("   1 ");
    ASSERT_EQ(peers.size(), 1u) << h.Dump();
    EXPECT_EQ(peers[0].substr(5, 16), c.labels ? std::string(c.first) : std::string(16, ' '));
  }
}

// The refusals: error 621 with its text, nothing saved.
TEST(Dea, RefusalsReport621) {
  struct Case {
    const char* command;
    const char* text;
  };
  std::string many = "FRONTIER;Lhs=goutput;Rhs=seed";
  for (int k = 1; k <= 19; ++k) many += ",z" + std::to_string(k);
  many += ";DEA$";
  std::string create = "CREATE";
  for (int k = 1; k <= 19; ++k) create += ";z" + std::to_string(k) + "=seed+" + std::to_string(k);
  create += "$\n";
  const Case cases[] = {
      {"FRONTIER;Lhs=one;Rhs=seed;DEA$", "ONE is not a valid OUTPUT (LHS) variable."},
      {"FRONTIER;Lhs=goutput;Rhs=one,seed;DEA$",
       "ONE is not a valid INPUT (RHS) or PRICE (RH2) variable."},
      {"FRONTIER;Lhs=goutput;Rhs=seed,urea;Rh2=one,purea;DEA$",
       "ONE is not a valid INPUT (RHS) or PRICE (RH2) variable."},
      {"FRONTIER;Lhs=goutput;Rhs=seed,urea,phosph,totlabor;Rh2=pseed,purea,wage;DEA$",
       "Number of prices supplied must equal number of inputs"},
      {"CREATE;neg=-seed$\nFRONTIER;Lhs=goutput;Rhs=neg;DEA$",
       "The sample contains no complete observations. Must exit"},
      {"CREATE;zero=0*seed$\nFRONTIER;Lhs=goutput;Rhs=seed,zero;DEA$",
       "No positive obs. found for ZERO     Must exit DEA program."},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  const std::string with_many = create + many;
  all.push_back({with_many.c_str(), "# Outputs + # Inputs must be <= 20 for DEA"});
  for (const Case& c : all) {
    SCOPED_TRACE(c.command);
    RegressHarness h;
    RegressHarness::LoadCsv("limited/dea_rice.csv");
    h.Run(c.command);
    EXPECT_TRUE(h.HasError(621, c.text)) << h.Dump();
    EXPECT_EQ(FindVariable(EngineName("DEAEFF_I")), 0);
  }
}

// With no free slot for a new DEAEFF variable the command ends with 621 before any program;
// one slot short of the two needed is as bad as none, exactly enough room runs (the slots the
// pre-scan takes first, LOGL_OBS among them, counted by the run itself).
TEST(Dea, NoRoomForTheEfficiencyVariables) {
  for (int fillers : {895, 893}) {
    RegressHarness h;
    std::vector<std::string> names{"y", "x"};
    std::vector<std::vector<double>> cols{{1, 2, 3}, {1, 1, 2}};
    for (int k = 1; k <= fillers; ++k) {
      names.push_back("f" + std::to_string(k));
      cols.push_back({0, 0, 0});
    }
    LoadColumns(names, cols);
    ASSERT_EQ(DataAreaShape.ColumnsPerRow, 900);
    h.Run("FRONTIER;Lhs=y;Rhs=x;DEA$");
    // The slots left for DEAEFF_I and DEAEFF_O after the pre-scan: one, or exactly two.
    EXPECT_EQ(DataAreaShape.ColumnsPerRow - 1 - DataAreaShape.VariableCount -
                  (FindVariable(EngineName("DEAEFF_O")) > 1 ? -2 : 0),
              fillers == 895 ? 1 : 2);
    const bool refused =
        h.HasError(621, "No room in the data area for the DEA efficiency variables.");
    EXPECT_EQ(refused, fillers == 895) << h.Dump();
    EXPECT_EQ(h.bridge_.progress_range, fillers == 895 ? -1 : 6);
    EXPECT_EQ(FindVariable(EngineName("DEAEFF_O")) > 1, fillers == 893);
  }
}

// 4,800 complete units run, 4,801 are refused; ;Peers with more than 1,000 units reports 621
// and goes on without peers.
TEST(Dea, UnitLimitsAndPeersLimit) {
  auto load = [](int n) {
    std::vector<double> y(static_cast<std::size_t>(n)), x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      x[static_cast<std::size_t>(i)] = 1.0 + (i * 37 % 101);
      y[static_cast<std::size_t>(i)] = 1.0 + (i * 53 % 97);
    }
    LoadColumns({"y", "x"}, {y, x});
  };
  {
    RegressHarness h(900LL * 5000);
    load(4801);
    h.Run("FRONTIER;Lhs=y;Rhs=x;DEA;CRS$");
    EXPECT_TRUE(h.HasError(621, "DEA is limited to 4,800 observations (firms)")) << h.Dump();
    EXPECT_EQ(FindVariable(EngineName("DEAEFF_I")), 0);
  }
  {
    RegressHarness h(900LL * 5000);
    load(4800);
    h.Run("FRONTIER;Lhs=y;Rhs=x;DEA;CRS;Peers$");
    EXPECT_TRUE(h.HasError(621, "Peers tabulation is only for small samples - N <= 1000."));
    EXPECT_FALSE(h.Has("Peers - By Firm"));
    const std::vector<double> in = Column("DEAEFF_I");
    ASSERT_EQ(in.size(), 4800u);
    // One input, one output, constant returns: the score is the unit's ratio to the best.
    double best = 0.0;
    for (int i = 0; i < 4800; ++i)
      best = std::max(best, (1.0 + (i * 53 % 97)) / (1.0 + (i * 37 % 101)));
    for (int i = 0; i < 4800; i += 97)
      EXPECT_NEAR(in[static_cast<std::size_t>(i)],
                  (1.0 + (i * 53 % 97)) / (1.0 + (i * 37 % 101)) / best, 1e-4);
  }
}

// The stop flag raised during the programs: Y ends with "Exiting efficiency computations"
// and EXITCODE 3, nothing saved; N clears the flag and the analysis completes with the
// results of an undisturbed run.
TEST(Dea, StopQuestionEndsOrGoesOn) {
  std::vector<double> clean;
  {
    RegressHarness h;
    RegressHarness::LoadCsv("limited/dea_rice.csv");
    h.Run(std::string(kRice) + "$");
    clean = Column("DEAEFF_O");
  }
  for (char answer : {'Y', 'N'}) {
    RegressHarness h;
    h.bridge_.yes_no_answer = answer;
    RegressHarness::LoadCsv("limited/dea_rice.csv");
    int raised = 0;
    DeaObservers.program_block = [&](int solved) {
      if (solved > 100 && raised == 0) {
        StopFlag = 1;
        raised = 1;
      }
    };
    h.Run(std::string(kRice) + "$");
    DeaObservers.program_block = nullptr;
    ASSERT_EQ(h.bridge_.questions.size(), 1u);
    EXPECT_EQ(h.bridge_.questions[0], "Stop button pressed. Stop computations?");
    if (answer == 'Y') {
      EXPECT_TRUE(h.Has("Exiting efficiency computations"));
      EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 3.0);
      EXPECT_EQ(FindVariable(EngineName("DEAEFF_O")), 0);
      EXPECT_GE(h.bridge_.progress_hides, 1);
    } else {
      EXPECT_FALSE(h.Has("Exiting efficiency computations"));
      EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
      EXPECT_EQ(Column("DEAEFF_O"), clean);
      EXPECT_EQ(h.bridge_.progress_range, 3 * 171);
    }
  }
}

// Programs stopped at the iteration limit are read as optimal but counted in the summary:
// 19 outputs under variable returns take more than 26 exchanges in a phase for many units.
TEST(Dea, IterationLimitStopsAreCounted) {
  std::string create = "CALC;Ran(122)$\nCREATE;x=rnu(1,10)";
  std::string outputs;
  for (int k = 1; k <= 19; ++k) {
    create += ";y" + std::to_string(k) + "=rnu(1,10)";
    outputs += (k > 1 ? "," : "") + std::string("y") + std::to_string(k);
  }
  create += "$\n";
  for (int limit : {26, 250}) {
    RegressHarness h;
    LoadColumns({"w"}, {std::vector<double>(200, 1.0)});
    h.Run(create + "FRONTIER;Lhs=" + outputs + ";Rhs=x;DEA;Maxit=" + std::to_string(limit) + "$");
    ASSERT_TRUE(ErrorLines(h).empty()) << h.Dump();
    const std::vector<std::string> counted =
        h.LinesStarting("Programs stopped at the iteration limit:");
    EXPECT_EQ(counted.size(), limit == 26 ? 1u : 0u) << h.Dump();
    EXPECT_TRUE(h.Has("Maximum iterations =" + std::string(limit == 26 ? "  26" : " 250")));
  }
}

// Every output equals the one-lane run on three lanes: scores, peers and the listing.
TEST(Dea, SameResultsOnAnyNumberOfLanes) {
  std::vector<std::string> lines[2];
  std::vector<double> scores[2];
  const int lanes[2] = {1, 3};
  for (int k = 0; k < 2; ++k) {
    const int saved = CriterionBlockSettings.threads;
    CriterionBlockSettings.threads = lanes[k];
    RegressHarness h;
    RegressHarness::LoadCsv("limited/dea_rice.csv");
    h.Run(std::string(kRice) + ";NDS;List;Peers$");
    CriterionBlockSettings.threads = saved;
    lines[k] = h.Lines();
    scores[k] = Column("DEAEFF_E");
  }
  EXPECT_EQ(lines[0], lines[1]);
  EXPECT_EQ(scores[0], scores[1]);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing

// FRONTIER;DEA;Pds=T, the Malmquist productivity indices: the RiceFarms panel (171 farms in
// 6 periods) against lpSolve's exact distance programs
// (tests/oracle/limited/make_malmquist_oracle.R), the tables' layout, the export file, the
// refusals and reports of the panel set-up, failed pairs and the stop question.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/workspace.h"
#include "fsrc/limited/dea_analysis.h"
#include "fsrc/limited/dea_malmquist.h"
#include "platform/recio/units.h"
#include "tests/engine/limited/limited_test_support.h"
#include "tests/engine/regress_harness.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

// The data area holds the 1,026 rows of the panel.
constexpr std::int64_t kPanelCells = 900LL * 1100;
constexpr const char* kPanel = "FRONTIER;Lhs=goutput;Rhs=size,totlabor,seed,urea;DEA;Pds=6";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

int MatrixColumns(const char* name) {
  const int slot = FindMatrix(EngineName(name));
  return slot == 0 ? 0 : MatrixTable.columns[static_cast<std::size_t>(slot)];
}

// Every distance, index and summary of the 171 farms equals R's from lpSolve's optima.
TEST(DeaMalmquist, RiceIndicesMatchExactPrograms) {
  const auto ref = ReadReference("tests/oracle/limited/malmquist_reference.txt");
  ASSERT_FALSE(ref.empty());
  MalmquistIndices got;
  DeaObservers.malmquist_indices = [&](const MalmquistIndices& m) { got = m; };
  RegressHarness h(kPanelCells);
  RegressHarness::LoadCsv("limited/dea_rice_panel.csv");
  h.Run(std::string(kPanel) + ";TLD=1e-9$");
  DeaObservers.malmquist_indices = nullptr;
  ASSERT_TRUE(ErrorLines(h).empty()) << h.Dump();
  ASSERT_EQ(got.NF, 171);
  ASSERT_EQ(got.T, 6);
  const char* keys[4] = {"E11", "E12", "E21", "E22"};
  for (int ab = 0; ab < 4; ++ab) {
    const std::vector<double>& want = ref.at(keys[ab]);
    ASSERT_EQ(want.size(), 171u * 5u);
    for (std::size_t k = 0; k < want.size(); ++k)
      ASSERT_NEAR(got.E[k * 4 + static_cast<std::size_t>(ab)], want[k], 1e-6)
          << keys[ab] << " farm " << k / 5 + 1 << " pair " << k % 5 + 1;
  }
  const std::vector<double> malmquist = RegressHarness::Matrix("MALMQIST");
  ASSERT_EQ(malmquist.size(), 171u * 5u);
  EXPECT_EQ(MatrixColumns("MALMQIST"), 5);
  const std::vector<double>& M = ref.at("M");
  for (std::size_t k = 0; k < M.size(); ++k) EXPECT_NEAR(malmquist[k], M[k], 1e-6) << k;
  const std::pair<const char*, const std::vector<double>*> summaries[] = {
      {"GM", &got.GM}, {"Q", &got.Q}, {"P", &got.P}, {"X", &got.X}, {"C", &got.C}, {"V", &got.V}};
  for (const auto& [key, values] : summaries) {
    const std::vector<double>& want = ref.at(key);
    ASSERT_EQ(values->size(), want.size()) << key;
    for (std::size_t k = 0; k < want.size(); ++k)
      EXPECT_NEAR((*values)[k], want[k], 1e-6 * std::max(1.0, std::fabs(want[k]))) << key << k;
  }
  // Neither the efficiency summary nor its variables.
  EXPECT_FALSE(h.Has("Estimated Efficiencies:"));
  EXPECT_EQ(FindVariable(EngineName("DEAEFF_I")), 0);
  EXPECT_TRUE(h.Has("Panel data set  contains  171 firms each observed in   6 periods"));
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
}

// Ten farms with ;List;TFP on the export file: the records equal the stored file; the window
// shows the three tables with their summary and unit rows.
TEST(DeaMalmquist, ExportFileEqualsExpected) {
  RegressHarness h(kPanelCells);
  RegressHarness::LoadCsv("limited/dea_rice_panel.csv");
  char dir[] = "/tmp/tbkmalmXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/malmquist.csv";
  h.Run("SAMPLE;1-60$\nOPEN;EXPORT=" + file + "$\n" + kPanel + ";List;TFP$\nCLOSE;EXPORT$");
  ASSERT_TRUE(ErrorLines(h).empty()) << h.Dump();
  recio::CloseAllUnits();
  const std::string got = ReadFile(file);
  const std::string want =
      ReadFile(RegressHarness::Fixture("limited/malmquist_export_expected.csv"));
  EXPECT_EQ(got, want) << got;
  (void)std::system(("rm -rf '" + std::string(dir) + "'").c_str());
  EXPECT_EQ(h.LinesStarting("Firm =").size(), 30u);
  EXPECT_EQ(h.LinesStarting("Sample  Mean").size(), 3u);
  EXPECT_EQ(h.LinesStarting("MalmquistTFP").size(), 1u);
  EXPECT_EQ(h.LinesStarting("Chain->Means").size(), 1u);
}

// A unit whose data repeat in two periods has the index 1 for that pair; with eight periods
// the first block holds the pairs 01->02 to 07->08 and the second the geometric mean alone;
// without ;List and ;TFP only the summary rows of two tables.
TEST(DeaMalmquist, RepeatedPeriodAndEightPeriodBlocks) {
  RegressHarness h;
  std::vector<double> y, x1, x2;
  for (int i = 1; i <= 3; ++i) {
    for (int t = 1; t <= 8; ++t) {
      const int tt = i == 1 && t == 2 ? 1 : t;  // unit 1: period 2 repeats period 1
      y.push_back(10.0 + i * 3 + tt * tt % 7 + tt);
      x1.push_back(5.0 + (i * 7 + tt * 3) % 5);
      x2.push_back(2.0 + (i + tt * tt) % 4);
    }
  }
  LoadColumns({"y", "x1", "x2"}, {y, x1, x2});
  h.Run("FRONTIER;Lhs=y;Rhs=x1,x2;DEA;Pds=8$");
  ASSERT_TRUE(ErrorLines(h).empty()) << h.Dump();
  const std::vector<double> m = RegressHarness::Matrix("MALMQIST");
  ASSERT_EQ(m.size(), 21u);
  EXPECT_NEAR(m[0], 1.0, 1e-12);
  EXPECT_EQ(MatrixColumns("MALMQIST"), 7);
  const std::vector<std::string> heads = h.LinesStarting("TFP Growth--");
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_EQ(heads[0], "TFP Growth--    01->02  02->03  03->04  04->05  05->06  06->07  07->08");
  EXPECT_TRUE(h.Has("Period(t) -> period(t+1) productivity growth."));
  const std::vector<std::string> lines = h.Lines();
  for (std::size_t k = 0; k + 1 < lines.size(); ++k) {
    if (lines[k].rfind("TFP Growth--", 0) != 0) continue;
    EXPECT_EQ(lines[k + 1], std::string(14, ' ') + "  Geo.Mn");
    EXPECT_EQ(lines[k + 2],
              "------------    ------  ------  ------  ------  ------  ------  ------");
    EXPECT_EQ(lines[k + 3].substr(0, 14), "Sample  Mean  ");
    EXPECT_EQ(lines[k + 4].substr(0, 16), std::string(16, ' '));  // its second block
    EXPECT_EQ(lines[k + 4].size(), 16u + 6u);
  }
  EXPECT_FALSE(h.Has("Firm ="));
  EXPECT_FALSE(h.Has("TFP Index---"));
  EXPECT_EQ(h.LinesStarting("MalmquistTFP").size(), 1u);
}

// A pair whose programs fail (a period without output) has the index 0: the mean row shows 0,
// table 2 dashes, P = 0 and X = 100 when no unit's index is positive; the geometric mean of a
// unit without a positive index is 1.
TEST(DeaMalmquist, FailedPairs) {
  RegressHarness h;
  LoadColumns({"y", "x"}, {{4, 0, 6, 3, 0, 5}, {2, 2, 3, 1, 2, 2}});
  MalmquistIndices got;
  DeaObservers.malmquist_indices = [&](const MalmquistIndices& m) { got = m; };
  h.Run("FRONTIER;Lhs=y;Rhs=x;DEA;Pds=3;List$");
  DeaObservers.malmquist_indices = nullptr;
  ASSERT_TRUE(ErrorLines(h).empty()) << h.Dump();
  EXPECT_EQ(got.M, std::vector<double>(4, 0.0));
  EXPECT_EQ(got.GM, std::vector<double>(2, 1.0));
  EXPECT_EQ(got.P, (std::vector<double>{0.0, 0.0, 1.0}));
  EXPECT_EQ(got.X, (std::vector<double>{100.0, 100.0, 0.0}));
  const std::vector<std::string> rows = h.LinesStarting("Firm =     1");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], "Firm =     1    0.0000  0.0000  1.0000");
  EXPECT_EQ(rows[1], "Firm =     1    ------  ------  1.0000");
  EXPECT_TRUE(h.Has("MalmquistTFP   100.00% 100.00%   0.00%"));
}

// The refusals of the panel set-up (621, nothing stored) and the reports that let the command
// go on (622).
TEST(DeaMalmquist, RefusalsAndReports) {
  struct Case {
    std::string command;
    int code;
    const char* text;
  };
  const std::string rhs = "FRONTIER;Lhs=goutput;Rhs=size,totlabor,seed,urea;DEA";
  const Case cases[] = {
      {"CREATE;per=6$\n" + rhs + ";Pds=per$", 621,
       "Panels for Malmquist indices must be balanced. Fixed T"},
      {"CREATE;if(_obsno=7)urea=-1$\n" + rhs + ";Pds=6$", 621,
       "Panel data must be balanced, no missing, no zeros."},
      // The panel set-up of the command refuses a sample that is no multiple of T.
      {"SAMPLE;1-100$\n" + rhs + ";Pds=6$", 668, "N not a multiple of T."},
      {"SAMPLE;1-1000$\n" + rhs + ";Pds=100$", 621, "Malmquist indices are limited to 99 periods."},
      {rhs + ";Pds=1$", 621, "Periods for Malmquist indices must be a whole T >= 2."},
      {rhs + ";Pds=6;Nbt=20$", 622, "Cannot bootstrap Malmquist indices. NBT=# is ignored."},
      {"FRONTIER;Lhs=goutput;Rhs=size,totlabor;Rh2=seed,urea;DEA;Pds=6$", 622,
       "Cannot compute allocative inefficiency for Malmquist."},
      {rhs + ";NRS;Pds=6$", 622, "Malmquist is computed with CRS. NRS,NDS are ignored."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    RegressHarness h(kPanelCells);
    RegressHarness::LoadCsv("limited/dea_rice_panel.csv");
    h.Run(c.command);
    EXPECT_TRUE(h.HasError(c.code, c.text)) << h.Dump();
    EXPECT_EQ(FindMatrix(EngineName("MALMQIST")) != 0, c.code == 622);
    EXPECT_EQ(FindVariable(EngineName("DEAEFF_I")), 0);
  }
}

// 300 units per period run, 301 are refused.
TEST(DeaMalmquist, UnitsPerPeriodLimit) {
  for (int units : {300, 301}) {
    RegressHarness h;
    std::vector<double> y, x;
    for (int i = 1; i <= units; ++i)
      for (int t = 1; t <= 2; ++t) {
        y.push_back(1.0 + (i * 37 + t * 11) % 53);
        x.push_back(1.0 + (i * 17 + t * 5) % 41);
      }
    LoadColumns({"y", "x"}, {y, x});
    h.Run("FRONTIER;Lhs=y;Rhs=x;DEA;Pds=2$");
    EXPECT_EQ(h.HasError(621, "# Firms for Malmqvist Indexes > 300, too large"), units == 301);
    EXPECT_EQ(RegressHarness::Matrix("MALMQIST").size(), units == 300 ? 300u : 0u);
  }
}

// The stop flag is polled before each unit's programs: Y ends the command with EXITCODE 3 and
// nothing stored.
TEST(DeaMalmquist, StopEndsTheCommand) {
  RegressHarness h(kPanelCells);
  h.bridge_.yes_no_answer = 'Y';
  RegressHarness::LoadCsv("limited/dea_rice_panel.csv");
  DeaObservers.program_block = [](int solved) {
    if (solved == 40) StopFlag = 1;
  };
  h.Run(std::string(kPanel) + "$");
  DeaObservers.program_block = nullptr;
  ASSERT_EQ(h.bridge_.questions.size(), 1u);
  EXPECT_TRUE(h.Has("Exiting efficiency computations"));
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 3.0);
  EXPECT_EQ(FindMatrix(EngineName("MALMQIST")), 0);
  EXPECT_EQ(h.bridge_.progress_range, 4 * 5 * 171);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing

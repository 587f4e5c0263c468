// Start-up and RESET: the shape of the data area, the tables' initial contents, the banner
// (twice per program run, with the injected clock) and the repeatable random state.
#include "fsrc/datafiles/startup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/workspace.h"
#include "fsrc/datafiles/engine_files.h"
#include "fsrc/dispatch/command_routines.h"
#include "fsrc/estimation/prescan/defaults_command.h"
#include "fsrc/linear/panel_capacities.h"
#include "fsrc/mixed/simulation_replications.h"
#include "fsrc/numerics/random.h"
#include "fsrc/userfunc/standard_normal_draws.h"
#include "platform/recio/units.h"
#include "tests/support/recording_bridge.h"

namespace tbk {
namespace TBK_TEST_FILE {

// Checks start-up and RESET by reading the engine's global records afterwards: data area shape,
// tables, banner lines, random state, defaults and file units. The fixture installs the command
// routines, swaps in this fixed clock and clears the banner count, so the banner can be compared
// character by character. Tests set up a recording bridge and a data area before InitializeEngine,
// which performs a first reset itself; a later ResetWorkspace is then judged against that state.
// Because the records are global, changes to the clock and the routine lists are put back.
EngineClockTime FixedAfternoon() {
  return {2026, 12, 12, 13, 4, 5};
}

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The engine as the runner starts it: the routines and hooks of every subsystem in place.
    InstallCommandRoutines();
    // The setter hands back the clock it replaces, which TearDown reinstalls so that the fixed
    // time does not leak into other tests.
    old_clock_ = SetEngineClock(&FixedAfternoon);
    // The banner is limited per program run, not per test. Without this, resets made by earlier
    // tests would use up the two banners.
    ClearStartupBanners();
  }
  void TearDown() override { SetEngineClock(old_clock_); }
  EngineClock old_clock_ = nullptr;
};

TEST_F(StartupTest, ResetShapesTheDataAreaAndEmptiesTheTables) {
  testing::RecordingBridge bridge;
  // Rows follow from the cell count at 900 columns each: 2000000 / 900 = 2222.2, so 2222 whole
  // rows are expected below.
  CDataArea area(2000000);
  InitializeEngine();
  ResetWorkspace();
  EXPECT_EQ(DataAreaShape.ColumnsPerRow, 900);
  EXPECT_EQ(DataAreaShape.RowCount, 2222);
  EXPECT_EQ(DataAreaShape.ActiveRowCount, 2222);
  EXPECT_EQ(DataAreaShape.SampleCount, 2222);
  EXPECT_EQ(DataAreaShape.VariableCount, 0);
  EXPECT_EQ(DataAreaShape.FullSampleSwitch, 1);
  // ASSERT rather than EXPECT in this loop: it ends at the first wrong cell instead of reporting
  // up to two million failures.
  for (std::int64_t k = 1; k <= DataAreaShape.CellCount; ++k)
    ASSERT_EQ(DataCellValue(k), -999.0) << "cell " << k;
  // Reserved, not touched: no cell is filled before data reach it.
  EXPECT_EQ(DataArea.filled.load(), 0);
  EXPECT_EQ(VariableNameTable[1], EngineName("ONE"));
  EXPECT_TRUE(VariableNameTable[2].blank());
  EXPECT_EQ(ScalarTable.count, 15);
  const char* fixed[] = {"B", "VARB", "SIGMA"};
  // The tables count from 1 and the C array from 0, hence k - 1. start[k] is the matrix's first
  // element in the shared work area.
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(MatrixTable.name[k], EngineName(fixed[k - 1]));
    EXPECT_EQ(MatrixTable.rows[k], 1);
    EXPECT_EQ(MatrixTable.columns[k], 1);
    EXPECT_EQ(MatrixWorkArea[static_cast<std::size_t>(MatrixTable.start[k])], 0.0);
  }
  EXPECT_EQ(MatrixTable.count, 4);
  EXPECT_EQ(NamelistTable.count, 0);
  // The first and last flag words stand for the whole range; the words between are not read.
  EXPECT_EQ(SampleFlags[1], kAllFlagsSet);
  EXPECT_EQ(SampleFlags[kSampleFlagWords], kAllFlagsSet);
}

TEST_F(StartupTest, WithoutADataAreaTheStartUpResetHasNoRows) {
  testing::RecordingBridge bridge;
  CDataArea area;
  InitializeEngine();
  EXPECT_EQ(DataAreaShape.RowCount, 0);
  EXPECT_EQ(DataAreaShape.SampleCount, 0);
  // The area gets its cells only after start-up, so it takes another reset to give the sample its
  // rows: 5000000 / 900 gives 5555.
  ASSERT_EQ(area.SetCellCount(5000000), 0);
  ResetWorkspace();
  EXPECT_EQ(DataAreaShape.RowCount, 5555);
  // The far corner, last row and last column: 5555 * 900 = 4999500 cells, still inside the 5000000
  // set.
  EXPECT_EQ(FetchDataCell(5555, 900), -999.0);
}

TEST_F(StartupTest, TheBannerIsWrittenByTheFirstTwoResetsOnly) {
  testing::RecordingBridge bridge;
  CDataArea area(9000);
  InitializeEngine();
  const std::vector<std::string> first = bridge.OutputTexts();
  ASSERT_EQ(first.size(), 20u);
  EXPECT_EQ(first[0], "");
  EXPECT_EQ(first[1], std::string(52, '='));
  EXPECT_EQ(first[11], std::string(52, '='));
  EXPECT_EQ(first[13], "O" + std::string(57, '-') + "O");
  // The fixed 13:04:05 has to appear as 01:04:05PM, with leading zeros.
  EXPECT_EQ(first[14], "| VOSKAR 6  (tm)              Dec 12, 2026, 01:04:05PM    |");
  EXPECT_EQ(first[15].size(), 59u);
  EXPECT_EQ(first[16], "O" + std::string(57, '-') + "O");
  EXPECT_EQ(first[17], "-------   Initializing VOSKAR Version 6 (Sep 7, 2016)------");
  EXPECT_EQ(first[18], std::string(59, '-'));
  EXPECT_EQ(first[19], "");
  EXPECT_EQ(bridge.output[14].style, kStyleHighlight);
  EXPECT_EQ(bridge.output[2].style, kStyleBold);
  EXPECT_EQ(OutputStyleWord, kStylePlain);

  // InitializeEngine has used the first banner. Clearing before each reset makes the line count
  // belong to that reset alone: a full banner, then nothing.
  bridge.Clear();
  ResetWorkspace();
  EXPECT_EQ(bridge.OutputTexts().size(), first.size());
  bridge.Clear();
  ResetWorkspace();
  EXPECT_TRUE(bridge.OutputTexts().empty());
}

TEST(BannerClock, HoursRunOnATwelveHourDial) {
  struct Case {
    int hour;
    const char* text;
  };
  for (const Case& c : {Case{0, "12:00:09AM"}, Case{11, "11:00:09AM"}, Case{12, "12:00:09PM"},
                        Case{23, "11:00:09PM"}}) {
    std::string date;
    std::string time;
    // Hours 0 and 12 both read 12 and differ only in AM or PM; hour 23 reads 11PM. The 0 minutes,
    // 9 seconds and day 7 also check the zero padding.
    FormatBannerDateTime({2016, 9, 7, c.hour, 0, 9}, date, time);
    EXPECT_EQ(time, c.text);
    EXPECT_EQ(date, "Sep 07, 2016");
  }
}

TEST_F(StartupTest, ResetRestoresRandomStateAndDefaults) {
  testing::RecordingBridge bridge;
  CDataArea area(9000);
  InitializeEngine();
  const double first_normal = StandardNormalDrawTable[1];
  EXPECT_NE(first_normal, 0.0);  // the shared normals are drawn at every reset
  // The first uniform after start-up, kept as the reference. A draw added before this line, or
  // before the matching one after the reset, would put the two out of step.
  const double u1 = DrawUniform();
  // A new seed and one draw move the generator off its starting state; otherwise the comparisons
  // after the reset would pass even if it restored nothing.
  SetRandomSeed(12345.0);
  (void)DrawUniform();
  ResetWorkspace();
  EXPECT_EQ(StandardNormalDrawTable[1], first_normal);
  EXPECT_EQ(DrawUniform(), u1);
  EXPECT_EQ(RandomGeneratorState.generator, 1);
  EXPECT_EQ(EstimationDefaults.hermite_points, 40);
  EXPECT_EQ(CurrentQuadratureRule.hermite_half_count, 32);  // 40 points install the 64-point rule
  EXPECT_EQ(CurrentQuadratureRule.laguerre_count, 20);
  EXPECT_EQ(OptimizerSettings.largest_utility, 100.0);
}

// RESET is a fresh start: the output and export files the user opened are closed, with what
// was written to them, and later lines reach no file.
TEST_F(StartupTest, ResetClosesTheOutputAndExportFiles) {
  testing::RecordingBridge bridge;
  CDataArea area(9000);
  InitializeEngine();
  ResetWorkspace();  // the second banner: the next reset writes none
  const std::string out = ::testing::TempDir() + "tbk_reset_output.txt";
  const std::string exp = ::testing::TempDir() + "tbk_reset_export.csv";
  ASSERT_EQ(recio::OpenUnit(kOutputFileUnit, out, recio::FileStatus::kReplace,
                            recio::FileForm::kFormatted),
            recio::kOk);
  OutputFileState.unit = kOutputFileUnit;
  OutputFileState.open = 1;
  // Any non-zero count serves: it lets the zero expected after the reset show that the field was
  // cleared.
  OutputFileState.lines_written = 7;
  ASSERT_EQ(recio::OpenUnit(kExportFileUnit, exp, recio::FileStatus::kReplace,
                            recio::FileForm::kFormatted),
            recio::kOk);
  ExportUnit = kExportFileUnit;
  WriteOutputLine("before");
  TitleText.replace(0, 5, "Title");
  ResetWorkspace();
  WriteOutputLine("after");
  EXPECT_EQ(OutputFileState.open, 0);
  EXPECT_EQ(OutputFileState.unit, 0);
  EXPECT_EQ(OutputFileState.lines_written, 0);
  EXPECT_FALSE(recio::IsUnitOpen(kOutputFileUnit));
  EXPECT_EQ(ExportUnit, 0);
  EXPECT_FALSE(recio::IsUnitOpen(kExportFileUnit));
  EXPECT_EQ(TitleText, std::string(72, ' '));
  // Read only after the reset has closed the unit. The file must hold the one line written before
  // it, with its leading blank, and no trace of "after".
  std::ifstream in(out);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, " before\n");
  std::remove(out.c_str());
  std::remove(exp.c_str());
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

namespace tbk {
namespace TBK_TEST_FILE {

// At namespace scope so that the captureless lambdas below can count in them; the test zeroes both
// before use.
int reset_calls = 0;
int startup_calls = 0;

TEST_F(StartupTest, InstalledRoutinesRunAtStartUpAndEveryReset) {
  testing::RecordingBridge bridge;
  CDataArea area(9000);
  // A copy of both routine lists. The two lambdas are appended to global lists and would run in
  // later tests if the copy were not put back.
  const SubsystemResetRoutinesRecord saved = SubsystemResetRoutines;
  reset_calls = 0;
  startup_calls = 0;
  SubsystemResetRoutines.at_reset.push_back([] { ++reset_calls; });
  SubsystemResetRoutines.at_startup.push_back([] { ++startup_calls; });
  // Start-up runs both lists once, since it includes a reset; the ResetWorkspace after it runs
  // only at_reset.
  InitializeEngine();
  EXPECT_EQ(reset_calls, 1);
  EXPECT_EQ(startup_calls, 1);
  ResetWorkspace();
  EXPECT_EQ(reset_calls, 2);
  EXPECT_EQ(startup_calls, 1);
  SubsystemResetRoutines = saved;
  EXPECT_EQ(PanelRegressionCapacities.groups, 20000);
  EXPECT_EQ(PanelRegressionCapacities.observations, 173000);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

// The panel check before a panel model and the small parameter utilities.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/workspace.h"
#include "fsrc/numerics/panel_group_check.h"
#include "tests/support/recording_bridge.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

// Tests how a sample is divided into panel groups, and some small parameter helpers that need no
// fixture. The data and panel settings live in shared engine records, so a test first loads Rows
// and sets PanelSetup.period_word, then calls Check. A positive period_word is a fixed group
// length, a negative one names the variable holding the sizes, and 0 makes each row a group.
// Results come back through Outcome, the group count, the size tables, the recorded error lines
// and the EXITCODE scalar.
class PanelCheckTest : public ::testing::Test {
 protected:
  PanelCheckTest() : area_(900LL * 700) {}
  void SetUp() override {
    // The records are global, so whatever an earlier test left in them must be reset.
    MissingValueCode = -999.0;
    ResetWorkspaceRecords();
    ResetObservationLoopRecords();
    ResetOutputRecords();
    OutputSwitches.InputMode = 1;
    PanelSetup = PanelSetupRecord{};
  }
  // n rows in the sample; variable 2 (data column 1) holds sizes (repeated when shorter).
  void Rows(int n, const std::vector<double>& sizes = {}) {
    DataAreaShape.RowCount = n;
    DataAreaShape.ActiveRowCount = n;
    DataAreaShape.SampleCount = n;
    DataAreaShape.DataRowMark = n + 1;
    DataAreaShape.FullSampleSwitch = 1;
    DataAreaShape.VariableCount = 2;
    SetVariableName(2, EngineName("T"));
    SetVariableName(3, EngineName("W"));
    // Variable v is stored in data column v - 1. Short size lists wrap around, so {3} puts 3 in
    // every row.
    for (int r = 1; r <= n; ++r)
      StoreDataCell(r, 1,
                    sizes.empty() ? 1.0 : sizes[static_cast<std::size_t>(r - 1) % sizes.size()]);
  }
  struct Outcome {
    int err, warned, minT, maxT;
  };
  Outcome Check(int mode) {
    bridge_.Clear();
    // The mode travels in through err, which the call replaces with its error result; warned
    // starts at -1 so that an unwritten value would show.
    Outcome o{mode, -1, 0, 0};
    CheckPanelGroupCounts(o.err, o.warned, o.minT, o.maxT, sizes_.get());
    return o;
  }
  // Keeps the error-style lines without trailing blanks. For an all-blank line find_last_not_of
  // returns npos, and npos + 1 wraps to 0, giving an empty string.
  std::vector<std::string> Errors() const {
    std::vector<std::string> e;
    for (const auto& l : bridge_.output)
      if (l.style == kStyleError) e.push_back(l.text.substr(0, l.text.find_last_not_of(' ') + 1));
    return e;
  }
  static double ExitCode() {
    double v = -1;
    int nf = 0;
    GetScalarByName(EngineName("EXITCODE"), v, nf);
    return v;
  }

  CDataArea area_;
  RecordingBridge bridge_;
  std::unique_ptr<PanelGroupSizeTablesRecord> sizes_ =
      std::make_unique<PanelGroupSizeTablesRecord>();
};

TEST_F(PanelCheckTest, BalancedPanels) {
  // 100 = 14 * 7 + 2 leaves two rows over and is refused; 98 rows below make 14 groups.
  Rows(100);
  PanelSetup.period_word = 7;
  Outcome o = Check(1);
  EXPECT_EQ(o.err, 1);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0], "Error    668: Error: N not a multiple of T. N=     100. T=       7");
  EXPECT_EQ(ExitCode(), 5.0);

  Rows(98);
  o = Check(1);
  EXPECT_EQ(o.err, 0);
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(PanelSetup.group_count, 14);
  EXPECT_EQ(o.minT, 7);
  EXPECT_EQ(o.maxT, 7);
  EXPECT_EQ(ExitCode(), 0.0);

  // A long panel warns once (595), and the warning counts as an error for the caller; mode
  // 113 neither warns nor fails, and fills the 32-bit table.
  Rows(602);
  PanelSetup.period_word = 301;
  o = Check(1);
  EXPECT_EQ(o.err, 1);
  EXPECT_EQ(o.warned, 1);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0], "Error    595: Warning, NPRD= 301; panel may be inaccurate.");
  // The warning sets err for the caller but leaves EXITCODE at 0, unlike the real errors above.
  EXPECT_EQ(ExitCode(), 0.0);
  // Cleared so that the 301 found afterwards must come from this call.
  sizes_->size32[2] = 0;
  o = Check(kGroupSizeTableMode32);
  EXPECT_EQ(o.err, 0);
  EXPECT_EQ(o.warned, 0);
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(PanelSetup.group_count, 2);
  EXPECT_EQ(sizes_->size32[2], 301);
}

TEST_F(PanelCheckTest, GroupSizesFromAVariable) {
  // Each row repeats the size of its own group: rows 1 to 3 say 3, rows 4 and 5 say 2.
  Rows(5, {3, 3, 3, 2, 2});
  PanelSetup.period_word = -2;
  Outcome o = Check(kGroupSizeTableMode16);
  EXPECT_EQ(o.err, 0);
  EXPECT_EQ(PanelSetup.group_count, 2);
  EXPECT_EQ(o.minT, 2);
  EXPECT_EQ(o.maxT, 3);
  EXPECT_EQ(sizes_->size16[1], 3);
  EXPECT_EQ(sizes_->size16[2], 2);

  // Row 4 should open the second group but holds 0. The message gives group 1, the number
  // completed so far.
  Rows(5, {3, 3, 3, 0, 0});
  o = Check(1);
  EXPECT_EQ(o.err, 1);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0], "Error    669: Bad counter= 0. Row=     4, group=     1");
  EXPECT_EQ(ExitCode(), 5.0);

  // The second group starts at row 4 and claims 4 rows, so it would need row 7 of 6.
  Rows(6, {3, 3, 3, 4, 4, 4});
  o = Check(1);
  EXPECT_EQ(o.err, 1);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].substr(0, 13), "Error    352:");
  EXPECT_EQ(ExitCode(), 5.0);

  // No panel: every observation is a group.
  PanelSetup.period_word = 0;
  o = Check(1);
  EXPECT_EQ(o.err, 0);
  EXPECT_EQ(PanelSetup.group_count, 6);
}

TEST_F(PanelCheckTest, GroupWeightScale) {
  Rows(6, {3});
  for (int r = 1; r <= 6; ++r) StoreDataCell(r, 2, 0.0);
  int used = -1;
  double scale = -1;
  // Weights that sum to zero give a scale of 1 instead of a division by zero.
  ComputeGroupWeightScale(2, 3, 3, used, scale);
  EXPECT_EQ(used, 1);
  EXPECT_EQ(scale, 1.0);
  // The weights of the groups' last rows (3 and 6) sum to 4: scale 2 / 4.
  StoreDataCell(3, 2, 1.0);
  StoreDataCell(6, 2, 3.0);
  // Not the last row of its group, so it must be ignored; counted, it would make the sum 104.
  StoreDataCell(1, 2, 100.0);
  ComputeGroupWeightScale(2, -2, 3, used, scale);
  EXPECT_EQ(used, 3);
  EXPECT_EQ(scale, 0.5);
}

TEST(ParameterUtilities, ExpandRangeSpec) {
  double out[10] = {};
  int count = 0;
  int status = -1;
  // Start, step and end: 2 / 0.5 + 1 = 5 values, both ends included.
  const double spec[] = {0.0, 0.5, 2.0};
  ExpandRangeSpec(spec, out, 10, count, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(std::vector<double>(out, out + count), (std::vector<double>{0, 0.5, 1, 1.5, 2}));
  // Status 1, not 3, shows that the tiny step is refused before the room for the values is
  // considered.
  const double tiny[] = {0.0, 0.000001, 2.0};
  ExpandRangeSpec(tiny, out, 10, count, status);
  EXPECT_EQ(status, 1);
  const double reversed[] = {2.0, 0.5, 1.0};
  ExpandRangeSpec(reversed, out, 10, count, status);
  EXPECT_EQ(status, 2);
  // Five values do not fit into room for four.
  ExpandRangeSpec(spec, out, 4, count, status);
  EXPECT_EQ(status, 3);
}

TEST(ParameterUtilities, PredicatesAndDigits) {
  // Small deviations pass, so 3.0005 counts and 3.01 does not. 1e8 is still accepted, while 1e8 +
  // 1 and negative numbers are not.
  for (double x : {3.0005, 1000000.0, 1.0, 100000000.0}) EXPECT_EQ(IsIntegerValued(x), 1) << x;
  for (double x : {0.5, 3.5, 100000001.0, -2.0, 3.01}) EXPECT_EQ(IsIntegerValued(x), 0) << x;
  int value = -1;
  int status = -1;
  ParseDigitString("0042", 4, value, status);
  EXPECT_EQ(value, 42);
  EXPECT_EQ(status, 0);
  // Parsing stops at the letter and keeps the digits read so far.
  ParseDigitString("4a", 2, value, status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(value, 4);
  // Refused although the number would fit in a 32-bit int.
  ParseDigitString("1234567890", 10, value, status);
  EXPECT_EQ(status, 1);
  ParseDigitString("", 0, value, status);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(IntegersEqual(3, 3), 1);
  EXPECT_EQ(IntegersEqualAsReal(3, 4), 0.0);
  // The real is truncated toward zero, so -2.7 matches -2.
  EXPECT_EQ(RealEqualsIntegerAsReal(-2.7, -2), 1.0);
  EXPECT_EQ(OutsideCodeRangeAsReal(0.4, 3), 1.0);
  EXPECT_EQ(OutsideCodeRangeAsReal(2.9, 3), 0.0);
  // The limit itself is already outside the range, while 2.9 is inside.
  EXPECT_EQ(OutsideCodeRangeAsReal(3.0, 3), 1.0);
  int words[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ZeroTenIntegers(words);
  for (int w : words) EXPECT_EQ(w, 0);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing

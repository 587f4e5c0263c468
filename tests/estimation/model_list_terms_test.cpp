// The constructed columns of model lists on small data: the dummies of EXPAND/# items (their
// order, names, values and the parser's entries), the group means of GMN terms, and the
// kept product terms carried through the project file as the matrix ProdTabl.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/records/model_command.h"
#include "fsrc/core/records/observation_labels.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/expand_terms.h"
#include "fsrc/estimation/prescan/defaults_command.h"
#include "fsrc/estimation/prescan/group_mean_column.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/prescan/product_terms.h"
#include "fsrc/transform/delete_command.h"
#include "fsrc/transform/panel_setup.h"

namespace tbk {
namespace TBK_TEST_FILE {

class Lines : public SilentEngineBridge {
 public:
  void WriteOutputText(std::string_view text, int) override {
    std::string t(text);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    lines.push_back(t);
  }
  std::vector<std::string> lines;
};

constexpr double kMissing = -999.0;

// Rows of named columns; every row in the sample unless told otherwise.
class TermsTest : public ::testing::Test {
 protected:
  ModelCommandRecord command_;  // the model command the pre-scan is handed
  void SetUp() override {
    previous_ = SetEngineBridge(&bridge_);
    MissingValueCode = kMissing;
    ResetWorkspaceRecords();
    ResetObservationLoopRecords();
    ResetExpandListTable();
    ModelVariableList = ModelVariableListRecord{};
    VariableListSwitches.expand_item = &ExpandedItemEntries;
  }
  void TearDown() override {
    SetEngineBridge(previous_);
    VariableListSwitches.expand_item = nullptr;
  }
  void Load(const std::vector<std::string>& names, const std::vector<std::vector<double>>& cols) {
    const int rows = static_cast<int>(cols[0].size());
    DataAreaShapeRecord& s = DataAreaShape;
    s.RowCount = s.ActiveRowCount = rows;
    s.DataRowMark = rows + 1;
    s.VariableCount = static_cast<int>(names.size());
    for (std::size_t j = 0; j < names.size(); ++j) {
      SetVariableName(static_cast<int>(j) + 2, EngineName(names[j]));
      for (int r = 1; r <= rows; ++r)
        StoreDataCell(r, static_cast<int>(j) + 1, cols[j][static_cast<std::size_t>(r - 1)]);
    }
    Sample(std::vector<bool>(static_cast<std::size_t>(rows), true));
  }
  static void Sample(const std::vector<bool>& in) {
    std::int32_t none = 0;
    AccessSampleFlagWord(0, none, 2);
    int n = 0;
    for (std::size_t r = 0; r < in.size(); ++r) {
      SetSampleFlag(static_cast<int>(r) + 1, in[r]);
      n += in[r] ? 1 : 0;
    }
    DataAreaShape.SampleCount = n;
  }
  static std::vector<double> Column(int v) {
    std::vector<double> c;
    for (int r = 1; r <= DataAreaShape.RowCount; ++r) c.push_back(FetchDataCell(r, v - 1));
    return c;
  }
  static std::string Name(int v) {
    EngineName n;
    GetVariableName(v, n);
    return std::string(n.padded());
  }
  // ExpandCategoryTerms on list, then the parser's entries for it.
  std::vector<int> Expand(const std::string& list, int& err) {
    CommandBuffer.Assign(list + "$");
    ExpandCategoryTerms(1, err);
    if (err != 0) return {};
    VariableListSwitches.expansion_allowed = 1;
    DynamicTable<int> entries(200, 0);
    int count = 0;
    int e = 0;
    ParseVariableList(1, static_cast<int>(list.size()), VariableNameTable.base(),
                      kVariableNameSlots, count, entries, e);
    VariableListSwitches.expansion_allowed = 0;
    std::vector<int> out;
    for (int i = 1; i <= count; ++i) out.push_back(entries[i]);
    return out;
  }

  Lines bridge_;
  EngineBridge* previous_ = nullptr;
  CDataArea area_{900 * 20};
};

TEST_F(TermsTest, DummiesOfTheValuesInAscendingOrderWithTheBaseLast) {
  Load({"C", "X"}, {{7, 0, 2, 2, 0, 7}, {1, 2, 3, kMissing, 5, 6}});
  int err = 0;
  const std::vector<int> entries = Expand("#C", err);
  ASSERT_EQ(err, 0);
  // Three columns: 2 and 7 for the model, then 0, the base category.
  EXPECT_EQ(DataAreaShape.VariableCount, 5);
  EXPECT_EQ(entries, (std::vector<int>{4, 5}));
  EXPECT_EQ(Name(4), "C     =2");
  EXPECT_EQ(Name(5), "C     =7");
  EXPECT_EQ(Name(6), "C     =0");
  EXPECT_EQ(Column(4), (std::vector<double>{0, 0, 1, 1, 0, 0}));
  EXPECT_EQ(Column(5), (std::vector<double>{1, 0, 0, 0, 0, 1}));
  EXPECT_EQ(Column(6), (std::vector<double>{0, 1, 0, 0, 1, 0}));
  EXPECT_EQ(ExpandListTable.list[1].stem.str(), "C    =XX");

  // Multiplied: a missing multiplier makes the row's dummies missing; a second pair of the
  // same variable takes the next mark.
  ResetExpandListTable();
  DataAreaShape.VariableCount = 2;
  const std::vector<int> times = Expand("ONE,EXPAND(C)*X,#C*C", err);
  ASSERT_EQ(err, 0);
  EXPECT_EQ(times, (std::vector<int>{1, 4, 5, 7, 8}));
  EXPECT_EQ(Name(4), "C    02|");
  EXPECT_EQ(Name(7), "C    02-");
  EXPECT_EQ(Column(4), (std::vector<double>{0, 0, 3, kMissing, 0, 0}));
  EXPECT_EQ(Column(6), (std::vector<double>{0, 2, 0, kMissing, 5, 0}));
  double v[12] = {};
  v[2] = 7;   // C
  v[3] = 10;  // X
  v[5] = 1;   // the dummy of 7 under X: non-zero, so it takes X
  v[4] = 0;
  RecomputeExpandProducts(v);
  EXPECT_EQ(v[5], 10.0);
  EXPECT_EQ(v[4], 0.0);
}

TEST_F(TermsTest, OneValueGivesOnlyTheBaseColumnAndLargeValuesFillTheDigitsWithStars) {
  Load({"K", "X"}, {{5, 5, 5}, {1, 2, 3}});
  int err = 0;
  EXPECT_EQ(Expand("X,#K", err), (std::vector<int>{3}));
  EXPECT_EQ(DataAreaShape.VariableCount, 3);
  EXPECT_EQ(Name(4), "K     =5");
  ResetExpandListTable();
  Load({"K", "X"}, {{120, 5, 120}, {1, 2, 3}});
  EXPECT_EQ(Expand("#K*X", err), (std::vector<int>{4}));
  EXPECT_EQ(Name(4), "K    **|");
  // A variable named YEAR: its values are years, the dummies are named by them.
  ResetExpandListTable();
  Load({"YEAR", "X"}, {{1991, 1990, 2020}, {1, 2, 3}});
  EXPECT_EQ(Expand("#YEAR", err), (std::vector<int>{4, 5}));
  EXPECT_EQ(Name(4), "YEAR1991");
  EXPECT_EQ(Name(5), "YEAR2020");
  EXPECT_EQ(Name(6), "YEAR1990");
  ResetExpandListTable();
  Load({"YEAR", "X"}, {{1991, 1920, 2020}, {1, 2, 3}});
  Expand("#YEAR", err);
  EXPECT_EQ(bridge_.lines.back(), "Error    711: Variable YEAR in EXPAND is not 1921 to 2020");
  EXPECT_EQ(FormatValueLabel(EngineName("REGION"), 7), "REGION=7");
  EXPECT_EQ(FormatValueLabel(EngineName("REGION"), 42), "REGIO=42");
  EXPECT_EQ(FormatValueLabel(EngineName("REGION"), 142), "REGI=142");
}

TEST_F(TermsTest, AFailedCallLeavesNothingBehindAndWriteNamesDeletesByName) {
  Load({"C", "D", "X"}, {{1, 2, 1}, {1, 2.5, 3}, {4, 5, 6}});
  int err = 0;
  Expand("#C,#D", err);  // #C is made, then D's 2.5 fails the call
  EXPECT_EQ(err, 1);
  EXPECT_EQ(bridge_.lines.back(),
            "Error    711: Variable in EXPAND(name) must be coded as integers.");
  EXPECT_EQ(ExpandListTable.count, 0);
  EXPECT_EQ(DataAreaShape.VariableCount, 3);
  EXPECT_TRUE(Name(5).find_first_not_of(' ') == std::string::npos);
  // A DELETE between the commands renumbers the dummies; they are still deleted by name, and
  // the variable made after them stays.
  Expand("#C", err);
  ASSERT_EQ(err, 0);
  ASSERT_EQ(DataAreaShape.VariableCount, 5);
  DataAreaShape.VariableCount = 6;
  SetVariableName(7, EngineName("KEEP"));
  CommandBuffer.Assign("D$");
  DeleteCommand();
  WriteNamesIntoCommand();
  EXPECT_EQ(DataAreaShape.VariableCount, 3);
  EXPECT_EQ(Name(2), "C       ");
  EXPECT_EQ(Name(3), "X       ");
  EXPECT_EQ(Name(4), "KEEP    ");
  EXPECT_EQ(ExpandListTable.count, 0);
}

TEST_F(TermsTest, GroupMeansSkipMissingValuesAndFollowTheGroupSizes) {
  // A group of 3 (values 2, missing, 4: mean 3), a size of 0 (its row a group of its own,
  // nothing filled), a group of 2 without values, a group of 3 cut by the end of the sample.
  Load({"V", "T"},
       {{2, kMissing, 4, kMissing, kMissing, kMissing, 1, 9, 5}, {3, 3, 3, 0, 2, 2, 3, 3, 3}});
  const int target = DataAreaShape.VariableCount + 4 + 1;
  for (int r = 1; r <= 9; ++r) StoreDataCell(r, target, 77.0);
  Sample({true, true, true, true, true, true, true, true, false});
  FillGroupMeanColumn(2, 1, 3);
  std::vector<double> c;
  for (int r = 1; r <= 9; ++r) c.push_back(FetchDataCell(r, target));
  EXPECT_EQ(c, (std::vector<double>{3, 3, 3, 77, kMissing, kMissing, 5, 5, 77}));
}

// The column of a GMN term lies VariableCount + 4 + i columns in; when dummies made by a later
// list of the command push it past the data area, the command is refused (error 52).
TEST_F(TermsTest, AGroupMeanColumnPastTheDataAreaIsRefused) {
  DefaultsCommand(-1);
  DataAreaShape.ColumnsPerRow = 13;
  Load({"Y", "X", "G", "T"},
       {{1, 2, 3, 4, 5, 6}, {2, 3, 5, 7, 11, 13}, {1, 2, 3, 1, 2, 3}, {3, 3, 3, 3, 3, 3}});
  PanelDefinition = {3, 5, EngineName("G"), EngineName("T"), 1};
  VariableListSwitches.panel_defined = 1;
  CurrentModelCode = 2;
  CommandBuffer.Assign("LHS=Y;RHS=ONE,GMN(X);INST=ONE,#G$");
  PrescanModelCommand(command_);
  EXPECT_EQ(CurrentModelCode, 0);
  ASSERT_FALSE(bridge_.lines.empty());
  EXPECT_TRUE(bridge_.lines.back().starts_with("Error     52:")) << bridge_.lines.back();
  // With room the column holds the group means (groups of 3 rows).
  DataAreaShape.ColumnsPerRow = 900;
  Load({"Y", "X", "G", "T"},
       {{1, 2, 3, 4, 5, 6}, {2, 3, 5, 7, 11, 13}, {1, 2, 3, 1, 2, 3}, {3, 3, 3, 3, 3, 3}});
  ResetExpandListTable();
  CurrentModelCode = 1;
  CommandBuffer.Assign("LHS=Y;RHS=ONE,GMN(X)$");
  PrescanModelCommand(command_);
  ASSERT_EQ(CurrentModelCode, 1);
  const int gmn = ModelVariableList.Entry(3);
  WalkSample(6, [&](int k) { EXPECT_EQ(CurrentObservation[gmn], k <= 3 ? 10.0 / 3 : 31.0 / 3); });
  VariableListSwitches.panel_defined = 0;
  ResetPanelAndChoice();
}

// SORT moves the observation labels with the rows.
TEST_F(TermsTest, SortCarriesTheObservationLabels) {
  DefaultsCommand(-1);
  Load({"X", "Y"}, {{3, 1, 2}, {30, 10, 20}});
  ObservationLabelTable.label_switch = 1;
  ObservationLabelTable.count = 3;
  ObservationLabelTable.SetLabel(1, "third");
  ObservationLabelTable.SetLabel(2, "first");
  ObservationLabelTable.SetLabel(3, "second");
  CurrentModelCode = 25;
  CommandBuffer.Assign("LHS=X;RHS=Y$");
  PrescanModelCommand(command_);
  EXPECT_EQ(CurrentModelCode, 0);
  EXPECT_EQ(Column(3), (std::vector<double>{10, 20, 30}));
  EXPECT_EQ(ObservationLabelTable.Label(1), "first");
  EXPECT_EQ(ObservationLabelTable.Label(3), "third");
  ResetObservationLabelTable();
}

TEST_F(TermsTest, KeptTermsSurviveTheProjectFileAsProdTabl) {
  Load({"A", "B"}, {{1, 2}, {3, 4}});
  NamelistTermTable.Clear();
  StoreProductTable(0);  // nothing kept: no matrix
  EXPECT_EQ(FindMatrix(EngineName("ProdTabl")), 0);
  auto& t = NamelistTermTable;
  t.base[2] = 2;
  t.operand[2] = 3;
  t.code[2] = 0;
  t.base_name[2] = EngineName("A");
  t.operand_name[2] = EngineName("B");
  t.term_name[2] = EngineName("_ntrct02");
  StoreProductTable(0);
  const int slot = FindMatrix(EngineName("ProdTabl"));
  ASSERT_GT(slot, 0);
  EXPECT_EQ(MatrixTable.rows[slot], 2);
  EXPECT_EQ(MatrixTable.columns[slot], 11);
  t.Clear();
  StoreProductTable(1);
  EXPECT_EQ(FindMatrix(EngineName("ProdTabl")), 0);  // deleted once read
  EXPECT_EQ(t.Count(), 2);
  EXPECT_FALSE(t.InUse(1));
  EXPECT_EQ(t.base[2], 2);
  EXPECT_EQ(t.operand[2], 3);
  EXPECT_EQ(t.term_name[2], EngineName("_ntrct02"));
  EXPECT_EQ(t.operand_name[2], EngineName("B"));
  EXPECT_EQ(VariableNameTable[942], EngineName("_ntrct02"));
  // A matrix of another shape leaves nothing kept.
  std::vector<double> wrong(10, 1.0);
  StoreNamedMatrix(wrong, EngineName("ProdTabl"), 1, 10);
  StoreProductTable(1);
  EXPECT_EQ(t.Count(), 0);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

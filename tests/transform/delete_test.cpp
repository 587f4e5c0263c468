// DELETE: columns shift in every row and the vacated column reads missing, names close up,
// namelists that held a deleted variable are dropped with their warning and the others
// renumbered, constructed terms follow their variables, the panel, choice and held selection
// set-ups are renumbered or cleared, and DELETE;[*]$ clears the constructed terms.
#include "fsrc/transform/delete_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/workspace.h"
#include "fsrc/transform/panel_setup.h"
#include "tests/support/recording_bridge.h"

namespace tbk {
namespace TBK_TEST_FILE {

// Fewer than the 40 rows of the data area, so rows 31 to 40 lie beyond the active ones.
constexpr int kRows = 30;

// Five variables V1..V5 (numbers 2..6) over 30 rows of 40; cell (r, j) = 100 j + r.
class DeleteTest : public ::testing::Test {
 protected:
  // The tables are global, so each test starts by resetting them. Number 1 belongs to ONE, which
  // has no column; variable number v therefore has its cells in column v - 1, and V1 is number 2
  // in column 1.
  void SetUp() override {
    MissingValueCode = -999.0;
    ResetWorkspaceRecords();
    ResetObservationLoopRecords();
    ResetPanelAndChoice();
    HeldSelectionEquation = {};
    PanelSetup = {};
    DataAreaShape.RowCount = 40;
    DataAreaShape.ActiveRowCount = kRows;
    DataAreaShape.DataRowMark = kRows + 1;
    DataAreaShape.VariableCount = 5;
    for (int j = 1; j <= 5; ++j) {
      SetVariableName(j + 1, EngineName("V" + std::to_string(j)));
      for (int r = 1; r <= kRows; ++r) StoreDataCell(r, j, 100.0 * j + r);
    }
  }
  void TearDown() override { ProcedureBuffer.current_command = 0; }

  // The recorded output is not cleared here, so a test with several deletions sees the messages of
  // them together, in order.
  void Delete(const std::string& text) {
    CommandBuffer.Assign(text);
    DeleteCommand();
  }
  // Members are raw variable numbers or term codes, stored from index 1 and not checked, so a test
  // can name a constructed term as 941.
  void AddNamelist(const char* name, std::vector<int> members) {
    const int k = ++NamelistTable.count;
    NamelistTable.name[k] = EngineName(name);
    NamelistTable.size[k] = static_cast<int>(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) NamelistTable.member[k][i + 1] = members[i];
  }
  // Starts at 2 to leave out ONE.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (int v = 2; v <= DataAreaShape.VariableCount + 1; ++v)
      names.push_back(VariableNameTable[v].str());
    return names;
  }

  CDataArea area_{900 * 40};
  testing::RecordingBridge bridge_;
};

TEST_F(DeleteTest, DeletingTheThirdOfFiveShiftsTheLaterColumnsInEveryRow) {
  // V4 moves from column 4 to column 3 and V5 from 5 to 4. As a cell's value tells its first
  // column and row, a shift that mixed up rows would show as well as one that mixed up columns.
  Delete("V3$");
  EXPECT_EQ(DataAreaShape.VariableCount, 4);
  EXPECT_EQ(Names(), (std::vector<std::string>{"V1", "V2", "V4", "V5"}));
  // Number 6 was V5; once the names close up, its old place must not keep a second V5.
  EXPECT_TRUE(VariableNameTable[6].blank());
  for (int r = 1; r <= kRows; ++r) {
    EXPECT_EQ(FetchDataCell(r, 1), 100.0 + r);
    EXPECT_EQ(FetchDataCell(r, 2), 200.0 + r);
    EXPECT_EQ(FetchDataCell(r, 3), 400.0 + r);
    EXPECT_EQ(FetchDataCell(r, 4), 500.0 + r);
    EXPECT_TRUE(IsMissingValue(FetchDataCell(r, 5))) << "row " << r;
  }
  // The rows beyond the active rows move too.
  EXPECT_TRUE(IsMissingValue(FetchDataCell(40, 5)));
}

TEST_F(DeleteTest, VacatedColumnsBeyond199ReadMissing) {
  DataAreaShape.VariableCount = 250;
  for (int j = 6; j <= 250; ++j) {
    SetVariableName(j + 1, EngineName("W" + std::to_string(j)));
    // Here a cell holds just its first column number. With two columns deleted, column 250 ends in
    // column 248, and 249 and 250 are vacated.
    for (int r = 1; r <= kRows; ++r) StoreDataCell(r, j, j);
  }
  Delete("V1,V2$");
  EXPECT_EQ(DataAreaShape.VariableCount, 248);
  for (int r = 1; r <= kRows; ++r) {
    EXPECT_EQ(FetchDataCell(r, 248), 250.0);
    EXPECT_TRUE(IsMissingValue(FetchDataCell(r, 249)));
    EXPECT_TRUE(IsMissingValue(FetchDataCell(r, 250)));
  }
}

TEST_F(DeleteTest, NamelistsHoldingADeletedVariableAreDroppedAndOthersRenumbered) {
  AddNamelist("A", {2, 4});     // V1, V3
  AddNamelist("Z", {1, 5, 6});  // ONE, V4, V5
  AddNamelist("B", {3, 6});     // V2, V5
  // V3 is number 4, so list A goes. Numbers above 4 drop by one, which turns Z from 1, 5, 6 into
  // 1, 4, 5, while 1 and 3 stay.
  Delete("V3$");
  // An ASSERT, because the checks below read slots that mean something only if two lists are left.
  ASSERT_EQ(NamelistTable.count, 2);
  EXPECT_EQ(NamelistTable.name[1].str(), "Z");
  EXPECT_EQ(NamelistTable.member[1][1], 1);
  EXPECT_EQ(NamelistTable.member[1][2], 4);
  EXPECT_EQ(NamelistTable.member[1][3], 5);
  EXPECT_EQ(NamelistTable.name[2].str(), "B");
  EXPECT_EQ(NamelistTable.member[2][1], 3);
  EXPECT_EQ(NamelistTable.member[2][2], 5);
  EXPECT_TRUE(NamelistTable.name[3].blank());
  EXPECT_EQ(bridge_.OutputTexts(),
            (std::vector<std::string>{"Warning: Namelist A        is no longer defined."}));
}

TEST_F(DeleteTest, NamelistSwitchLeavesTheNamelistsInPlace) {
  AddNamelist("A", {2, 4});
  CommandBuffer.Assign("V1$");
  // Calls the clean-up directly with the switch at 1. List A holds V1, the deleted variable, yet
  // it stays, without a warning, and its member V3 is renumbered from 4 to 3.
  CleanUpAfterDataChange(1);
  EXPECT_EQ(NamelistTable.count, 1);
  EXPECT_EQ(NamelistTable.member[1][2], 3);
  EXPECT_TRUE(bridge_.OutputTexts().empty());
}

TEST_F(DeleteTest, ConstructedTermsFollowTheirVariablesOrGo) {
  // Term 1 = V4 * V5, term 2 = V3 * V5; namelist P uses term 1, Q term 2.
  NamelistTermTable.base[1] = 5;
  NamelistTermTable.operand[1] = 6;
  NamelistTermTable.base[2] = 4;
  NamelistTermTable.operand[2] = 6;
  // In a member list 941 stands for term 1 and 942 for term 2. They are codes and not variable
  // numbers, so deleting a variable must not lower them.
  AddNamelist("P", {2, 941});
  AddNamelist("Q", {2, 942});
  Delete("V3$");
  // V4 and V5 drop from 5 and 6 to 4 and 5, so the term is still their product.
  EXPECT_EQ(NamelistTermTable.base[1], 4);
  EXPECT_EQ(NamelistTermTable.operand[1], 5);
  // Term 2 is lost: it reads missing and waits for the next model command's check, which
  // drops it with the namelist Q that holds it.
  EXPECT_EQ(NamelistTermTable.base[2], 0);
  ASSERT_EQ(NamelistTable.count, 2);
  EXPECT_EQ(NamelistTable.name[1].str(), "P");
  EXPECT_EQ(NamelistTable.member[1][2], 941);
  EXPECT_EQ(NamelistTable.name[2].str(), "Q");
}

TEST_F(DeleteTest, PanelWordsAreRenumberedOrClearedWhenTheSizeVariableGoes) {
  // The group variable is V5, number 6, and the size variable V4, number 5. The period word holds
  // a variable number with a minus sign, so the renumbering must change its size and keep the
  // sign: -5 becomes -4.
  PanelDefinition = {6, 5, EngineName("V5"), EngineName("V4"), 1};
  PanelSetup.period_word = -5;
  Delete("V1$");
  EXPECT_EQ(PanelDefinition.group_variable, 5);
  EXPECT_EQ(PanelDefinition.size_variable, 4);
  EXPECT_EQ(PanelSetup.period_word, -4);
  // V4 is the size variable, and without it the panel cannot stand, so the group variable and the
  // period word are cleared too although V5 still exists.
  Delete("V4$");
  EXPECT_EQ(PanelDefinition.group_variable, 0);
  EXPECT_EQ(PanelDefinition.size_variable, 0);
  EXPECT_EQ(PanelDefinition.defined, 0);
  EXPECT_EQ(PanelSetup.period_word, 0);
}

TEST_F(DeleteTest, ChoiceSlotsAndHeldEquationFollowOrAreCleared) {
  ChoiceDefinition.variable[1] = 6;
  ChoiceDefinition.name[1] = EngineName("V5");
  ChoiceDefinition.defined = 1;
  // A two-equation hold: the first word counts the first equation's coefficients; the
  // dependent variables are the selection variables.
  HeldSelectionEquation.kind = -2;
  HeldSelectionEquation.first_word = 1;
  HeldSelectionEquation.count = 1;
  HeldSelectionEquation.selection_variable1 = 6;
  HeldSelectionEquation.selection_variable2 = 6;
  HeldSelectionEquation.variable = {1, 5};
  // V2 is number 3, so 6 becomes 5 and 5 becomes 4 wherever they are held; the constant's 1 stays.
  Delete("V2$");
  EXPECT_EQ(ChoiceDefinition.variable[1], 5);
  EXPECT_EQ(HeldSelectionEquation.kind, -2);
  EXPECT_EQ(HeldSelectionEquation.first_word, 1);
  EXPECT_EQ(HeldSelectionEquation.selection_variable1, 5);
  EXPECT_EQ(HeldSelectionEquation.selection_variable2, 5);
  EXPECT_EQ(HeldSelectionEquation.variable, (std::vector<int>{1, 4}));
  Delete("V4$");  // now variable 4: in the held equation
  EXPECT_EQ(HeldSelectionEquation.kind, 0);
  EXPECT_EQ(ChoiceDefinition.variable[1], 4);
  // V5 has moved from 6 to 5 to 4 by now. Losing it empties the choice slot and ends the
  // definition. The held equation went one step earlier, so its message appears once.
  Delete("V5$");
  EXPECT_EQ(ChoiceDefinition.variable[1], 0);
  EXPECT_EQ(ChoiceDefinition.defined, 0);
  EXPECT_EQ(bridge_.OutputTexts(),
            (std::vector<std::string>{"Selection (;Hold) equation is no longer defined."}));
}

TEST_F(DeleteTest, OneAloneDeletesNothing) {
  // ONE is a valid name but has no column to remove.
  Delete("ONE$");
  EXPECT_EQ(DataAreaShape.VariableCount, 5);
  EXPECT_EQ(FetchDataCell(3, 5), 503.0);
}

TEST_F(DeleteTest, AnUnknownNameDeletesNothing) {
  // V2 exists, but one unknown name stops the whole list before a column moves.
  Delete("V2,NOSUCH$");
  EXPECT_EQ(DataAreaShape.VariableCount, 5);
  EXPECT_EQ(Names().size(), 5u);
  EXPECT_EQ(FetchDataCell(1, 2), 201.0);
}

TEST_F(DeleteTest, ClearingConstructedTermsDropsWhatUsedThem) {
  NamelistTermTable.base[1] = 2;
  NamelistTermTable.operand[1] = 3;
  AddNamelist("P", {2, 941});
  AddNamelist("Q", {2, 3});
  HeldSelectionEquation.kind = 2;
  HeldSelectionEquation.variable = {1, 941};
  // List P and the held equation both use 941 and go; list Q holds plain variables and stays. A
  // cleared term has base 1, unlike the 0 of a term that lost its variable. The data columns are
  // untouched.
  Delete("[*]$");
  EXPECT_EQ(NamelistTermTable.base[1], 1);
  ASSERT_EQ(NamelistTable.count, 1);
  EXPECT_EQ(NamelistTable.name[1].str(), "Q");
  EXPECT_EQ(HeldSelectionEquation.kind, 0);
  EXPECT_EQ(bridge_.OutputTexts(),
            (std::vector<std::string>{"Cleared internal table of constructed variables",
                                      "Selection (;Hold) equation is no longer defined.",
                                      "Namelist P        is no longer defined."}));
  EXPECT_EQ(DataAreaShape.VariableCount, 5);
}

TEST_F(DeleteTest, InsideAProcedureTheStarFormIsAList) {
  // A nonzero current_command means a procedure is running. The same text is then read as a
  // variable list, so neither the term table nor the variables change.
  ProcedureBuffer.current_command = 1;
  NamelistTermTable.base[1] = 2;
  Delete("[*]$");
  EXPECT_EQ(NamelistTermTable.base[1], 2);
  EXPECT_EQ(DataAreaShape.VariableCount, 5);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

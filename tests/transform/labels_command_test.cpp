// LABELS, TAGS and CLIST: the first list after a reset takes slot 2, LIST shows the entries
// seven to a line between rules, list names and namelists expand, definitions replace lists
// of the same name, DELETE moves the later lists down and never removes LSTMODEL, _OBS_ and
// _GROUP_ take the observation labels (the period labels while the rows are dated), and
// every failure is error 786 with its text, keeping the definitions before it.
#include "fsrc/transform/labels_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsrc/core/command_reader.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/records/label_lists.h"
#include "fsrc/core/records/observation_labels.h"
#include "fsrc/transform/dates_command.h"
#include "tests/transform/create_test_fixture.h"

namespace tbk {
namespace TBK_TEST_FILE {

const std::string kRule(73, '-');

class LabelsCommandTest : public testing::CreateTestBase {
 protected:
  void SetUp() override {
    CreateTestBase::SetUp();
    ResetLabelListTable();
    ResetObservationLabelTable();
    ResetDateScheme();
    Rows(5);
    Variable("X", {1, 2, 3, 4, 5});
  }
  void TearDown() override {
    ProcedureBuffer.current_command = 0;
    ImputationRunState.replication_mode = 0;
    CreateTestBase::TearDown();
  }
  void Labels(const std::string& text) {
    bridge_.Clear();
    CommandBuffer.Assign(text);
    RunLabelsCommand();
  }
  // The entries of the list named name; empty when there is none.
  static std::vector<std::string> Entries(const char* name) {
    std::vector<std::string> e;
    const int slot = FindLabelList(EngineName(name));
    if (slot == 0) return e;
    const LabelList& l = LabelListTable.list[At(slot)];
    for (int i = 1; i <= l.size; ++i) e.push_back(l.entry[At(i)].str());
    return e;
  }
  std::string LastErrorText() const {
    for (auto it = bridge_.output.rbegin(); it != bridge_.output.rend(); ++it)
      if (it->style == kStyleError) {
        std::string t = it->text;
        t.erase(t.find_last_not_of(' ') + 1);
        return t;
      }
    return {};
  }
  static void SetLabels(const std::vector<std::string>& labels) {
    for (std::size_t i = 0; i < labels.size(); ++i)
      ObservationLabelTable.SetLabel(static_cast<int>(i) + 1, labels[i]);
    ObservationLabelTable.count = static_cast<int>(labels.size());
    ObservationLabelTable.label_switch = 1;
    ObservationLabelTable.mode = 1;
  }
};

TEST_F(LabelsCommandTest, FirstListTakesSlotTwoAndListShowsIt) {
  EXPECT_EQ(LabelListTable.count, 0);
  EXPECT_EQ(LabelListTable.list[1].name.str(), "LSTMODEL");
  EXPECT_EQ(LabelListTable.list[1].entry[1].str(), "None Yet");
  Labels("CATS=A,B,C$");
  EXPECT_EQ(LabelListTable.count, 2);
  EXPECT_EQ(LabelListTable.list[2].name.str(), "CATS");
  Labels("LISTCATS$");
  EXPECT_EQ(bridge_.OutputTexts(),
            (std::vector<std::string>{
                kRule, "Label List CATS     =", "           A        B        C", kRule}));
  // Eight entries: seven on the first line, each line indented alike.
  Labels("D=CATS,E,F,G,H,I$");
  EXPECT_EQ(Entries("D"), (std::vector<std::string>{"A", "B", "C", "E", "F", "G", "H", "I"}));
  Labels("LISTD$");
  EXPECT_EQ(bridge_.OutputTexts(),
            (std::vector<std::string>{
                kRule, "Label List D        =",
                "           A        B        C        E        F        G        H",
                "           I", kRule}));
  // LSTMODEL is found once a user list exists.
  Labels("LISTLSTMODEL$");
  EXPECT_EQ(bridge_.OutputTexts()[2], "           None Yet");
}

TEST_F(LabelsCommandTest, NamelistsExpandAndDefinitionsReplaceInPlace) {
  NamelistTable.count = 1;
  NamelistTable.name[1] = EngineName("XS");
  NamelistTable.size[1] = 1;
  NamelistTable.member[1][1] = 2;  // X
  Labels("P=XS,3_Q;R=Z$");
  EXPECT_EQ(Entries("P"), (std::vector<std::string>{"X", "Q1", "Q2", "Q3"}));
  EXPECT_EQ(Entries("R"), (std::vector<std::string>{"Z"}));
  Labels("P=P,W$");  // a list may be redefined from its own entries
  EXPECT_EQ(Entries("P"), (std::vector<std::string>{"X", "Q1", "Q2", "Q3", "W"}));
  EXPECT_EQ(LabelListTable.count, 3);
  EXPECT_EQ(FindLabelList(EngineName("P")), 2);
}

TEST_F(LabelsCommandTest, DeleteMovesLaterListsDownAndKeepsLstmodel) {
  Labels("A1=X1;A2=X2;A3=X3$");
  Labels("DELETEA2$");
  EXPECT_EQ(bridge_.OutputTexts(),
            (std::vector<std::string>{"Label list A2       is no longer defined."}));
  EXPECT_EQ(LabelListTable.count, 3);
  EXPECT_EQ(FindLabelList(EngineName("A3")), 3);
  EXPECT_EQ(Entries("A3"), (std::vector<std::string>{"X3"}));
  Labels("DELETELSTMODEL$");
  EXPECT_EQ(bridge_.OutputTexts(), (std::vector<std::string>{"Cannot delete LSTMODEL list."}));
  EXPECT_EQ(LabelListTable.count, 3);
  EXPECT_EQ(Entries("LSTMODEL"), (std::vector<std::string>{"None Yet"}));
  // A list whose name begins with LIST or DELETE is defined, not shown.
  Labels("LISTING=U;DELETED=V$");
  EXPECT_EQ(Entries("LISTING"), (std::vector<std::string>{"U"}));
  EXPECT_EQ(Entries("DELETED"), (std::vector<std::string>{"V"}));
}

TEST_F(LabelsCommandTest, FailuresReport786AndKeepEarlierDefinitions) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"LISTNOPE$", "Error    786: Did not find list to LIST or DELETE in table."},
      {"DELETENOPE$", "Error    786: Did not find list to LIST or DELETE in table."},
      {"ABC$", "Error    786: No equals sign found in LABELS command."},
      {"ABCDEFGHIJK=A$", "Error    786: No equals sign found in LABELS command."},
      {"LSTMODEL=A$", "Error    786: LSTMODEL is reserved for program use. Change the name."},
      {"OBS=_OBS_$", "Error    786: There are no observation labels stored with these data"},
      {"GRP=_GROUP_$", "Error    786: There are no observation labels stored with these data"},
      {"X=A$", "Error    489: CONFLICT: LABELS   name X        already used as a VARIABLE"},
      {"2A=B$", "Error    488: 2A       is an invalid name. Names may not begin with 2"},
  };
  Labels("KEEP=K$");
  for (const Case& c : cases) {
    Labels(c.text);
    EXPECT_EQ(LastErrorText(), c.error) << c.text;
    EXPECT_EQ(LabelListTable.count, 2) << c.text;  // only KEEP
  }
  // The definitions before a failing one stay in place; the failing one and those after it
  // are not made.
  Labels("EARLY=E;OBS=_OBS_;LATE=L$");
  EXPECT_EQ(Entries("EARLY"), (std::vector<std::string>{"E"}));
  EXPECT_EQ(FindLabelList(EngineName("OBS")), 0);
  EXPECT_EQ(FindLabelList(EngineName("LATE")), 0);
}

TEST_F(LabelsCommandTest, RoomForTwentyFiveListsAndThreeHundredEntries) {
  for (int i = 2; i <= kLabelListSlots; ++i) Labels("L" + std::to_string(i) + "=A$");
  EXPECT_EQ(LabelListTable.count, 25);  // LSTMODEL counts
  Labels("L26=A$");
  EXPECT_EQ(LastErrorText(), "Error    786: 25 label lists already exist. No room for a new one.");
  Labels("L25=B$");  // replacing needs no room
  EXPECT_EQ(Entries("L25"), (std::vector<std::string>{"B"}));
  Labels("DELETEL25$");

  std::string names;
  for (int i = 1; i <= 300; ++i) names += (i > 1 ? "," : "") + ("N" + std::to_string(i));
  Labels("BIG=" + names + "$");
  EXPECT_EQ(Entries("BIG").size(), 300u);
  Labels("BIG=" + names + ",N301$");
  EXPECT_EQ(LastErrorText(), "Error    786: Label list BIG      is full. Unable to store");
  EXPECT_EQ(Entries("BIG").size(), 300u);
}

TEST_F(LabelsCommandTest, ObservationLabelsOfTheSampleAndOfGroups) {
  SetLabels({"A", "A", "B", "B", "A"});
  Labels("G=_GROUP_$");
  EXPECT_EQ(Entries("G"), (std::vector<std::string>{"A", "B", "A"}));
  SetLabels({"Austria", "Bel gium", "Czechia", "Denmark-1990", "Estonia"});
  Reject(1);
  Reject(3);
  DataAreaShape.SampleCount = 3;
  Labels("O=_OBS_$");
  EXPECT_EQ(Entries("O"), (std::vector<std::string>{"Belgium", "Denmark-", "Estonia"}));
  // While the rows are dated the period labels stand in for them.
  DateScheme.frequency = kQuarterly;
  DateScheme.first_year = 1990;
  DateScheme.first_period = 4;
  DateScheme.last_row = 5;
  Labels("O=_OBS_$");
  EXPECT_EQ(Entries("O"), (std::vector<std::string>{"1991.1", "1991.3", "1991.4"}));
}

TEST_F(LabelsCommandTest, ProcedureLabelsAndImputationPassesAreLeftAlone) {
  ProcedureBuffer.current_command = 3;  // LABEL;10$ inside a running procedure
  Labels("10$");
  EXPECT_TRUE(bridge_.OutputTexts().empty());
  Labels("P=A$");  // with its "=" a definition still counts
  EXPECT_EQ(Entries("P"), (std::vector<std::string>{"A"}));
  ProcedureBuffer.current_command = 0;
  Labels("10$");
  EXPECT_EQ(LastErrorText(), "Error    786: No equals sign found in LABELS command.");
  ImputationRunState.replication_mode = 1;
  Labels("Q=A$");
  EXPECT_EQ(FindLabelList(EngineName("Q")), 0);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

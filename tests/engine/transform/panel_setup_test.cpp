// SETPANEL, SETCHOICE and REORDER run through the command loop, the panel check of a model
// command, and both set-ups through SAVE, RESET and LOAD.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/records/panel_setup.h"
#include "fsrc/datafiles/project_file.h"
#include "fsrc/estimation/results/plot_texts.h"
#include "fsrc/transform/panel_setup.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/reference_text.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

// Reads a data column back by name for rows 1 to rows. The data cells are addressed by slot - 1.
// When the name finds no usable slot, each row gives -12345.0 instead of a cell, so a variable
// that was not created shows up as a failed comparison.
std::vector<double> Column(const std::string& name, int rows) {
  std::vector<double> v;
  const int slot = FindVariable(EngineName(name));
  for (int r = 1; r <= rows; ++r) v.push_back(slot > 1 ? FetchDataCell(r, slot - 1) : -12345.0);
  return v;
}

// Gives the slot as the set-up records hold it, one more than the column number that Column passes
// to FetchDataCell.
int Slot(const char* name) {
  return FindVariable(EngineName(name));
}

using Values = std::vector<double>;

// Each test loads columns, runs command text through h_, and then checks three things: the window
// lines, the data columns, and the global set-up records. Those records live outside the fixture,
// so tests that need a set-up run SETPANEL themselves first.
class PanelSetupTest : public ::testing::Test {
 protected:
  void Load(const std::vector<std::string>& names, const std::vector<Values>& cols) {
    LoadColumns(names, cols);
  }
  // The window lines from the first line that starts with text, n of them.
  std::vector<std::string> Block(const std::string& first, int n) const {
    // The block begins one line above the match, so that the dash rule over a report title is part
    // of it. A match on the very first window line has no line above and is passed over; without a
    // match the result is empty and the caller's comparison fails.
    const auto lines = h_.Lines();
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i].rfind(first, 0) == 0 && i > 0)
        return std::vector<std::string>(lines.begin() + static_cast<long>(i) - 1,
                                        lines.begin() + static_cast<long>(i) - 1 + n);
    return {};
  }
  // The error lines, trailing blanks removed.
  std::vector<std::string> Errors() const {
    std::vector<std::string> e = h_.Errors();
    // On a line of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
    // line is erased.
    for (std::string& line : e) line.erase(line.find_last_not_of(' ') + 1);
    return e;
  }
  RegressHarness h_;
};

TEST_F(PanelSetupTest, SetPanelCountsRunsAndFillsSizesIndexAndSwitchBlock) {
  Load({"ID", "X"}, {{1, 1, 1, 2, 2, 3}, {1, 2, 3, 4, 5, 6}});
  h_.Run("SETPANEL;Group=id$");
  EXPECT_TRUE(Errors().empty()) << h_.Dump();
  EXPECT_EQ(RegressHarness::Scalar("NUMGROUP"), 3.0);
  EXPECT_EQ(RegressHarness::Scalar("NUMROWS"), 6.0);
  // The ids 1 1 1 2 2 3 form runs of 3, 2 and 1 rows. Each row carries the size of its own run,
  // while GROUPROW restarts at 1 with every run. The average in the report is 6 rows / 3 groups =
  // 2.
  EXPECT_EQ(Column("TI", 6), (Values{3, 3, 3, 2, 2, 1}));
  EXPECT_EQ(Column("GROUPROW", 6), (Values{1, 2, 3, 1, 2, 1}));
  const std::string rule(61, '-');
  EXPECT_EQ(Block("SETPANEL used", 9),
            (std::vector<std::string>{rule, "SETPANEL used to define panel data set",
                                      "Group ID variable   = ID         Number of groups =    3",
                                      "Group size variable = TI         CALC scalar is NUMGROUP",
                                      "Average group size  =     2.0000",
                                      "Use ;Pds = TI       for panel data models.",
                                      "Within group index  = GROUPROW   (For group, 1,2,...,T)",
                                      "Use SETCHOICE to set up choice experiment data.", rule}))
      << h_.Dump();
  const PanelDefinitionRecord& p = PanelDefinition;
  EXPECT_EQ(p.defined, 1);
  EXPECT_EQ(p.group_variable, Slot("ID"));
  EXPECT_EQ(p.size_variable, Slot("TI"));
  // A negative period word is the slot of the variable that holds the group sizes. A fixed number
  // of periods is stored as a positive number, as after REORDER;Pds=3.
  EXPECT_EQ(PanelSetup.period_word, -Slot("TI"));
  EXPECT_EQ(PanelSetup.group_count, 3);
  const auto& w = ProjectSwitchBlock.word;
  EXPECT_EQ(w[1], 2252008);
  EXPECT_EQ(w[2], Slot("ID"));
  EXPECT_EQ(w[3], Slot("TI"));
  // The words are indexed from 1 but begin() stands at word 1, so begin() + 3 is w[4]. The group
  // name fills words 4 to 11 and the size name words 12 to 19, one character code per word, padded
  // with blanks (32).
  const std::vector<int> group_codes(w.begin() + 3, w.begin() + 11);
  const std::vector<int> size_codes(w.begin() + 11, w.begin() + 19);
  EXPECT_EQ(group_codes, (std::vector<int>{'I', 'D', 32, 32, 32, 32, 32, 32}));
  EXPECT_EQ(size_codes, (std::vector<int>{'T', 'I', 32, 32, 32, 32, 32, 32}));
}

TEST_F(PanelSetupTest, GroupsAreRunsWithinTolerance) {
  struct Case {
    Values ids;
    double groups;
  };
  // A group is a run of neighbouring rows, not a set of equal ids: when 1 comes back after 2 it
  // opens a third group. Steps of 0.00005 stay in one group, even though the last id is 0.00015
  // from the first, whereas steps of 0.0002 split at every row.
  for (const Case& c : {Case{{1, 1, 2, 2, 1, 1}, 3}, Case{{1, 1.00005, 1.0001, 1.00015}, 1},
                        Case{{5, 5.0002, 5.0004}, 3}}) {
    Load({"ID"}, {c.ids});
    h_.Run("SETPANEL;Group=id$");
    EXPECT_EQ(RegressHarness::Scalar("NUMGROUP"), c.groups) << h_.Dump();
  }
}

TEST_F(PanelSetupTest, ClusterMakesNcAndEitherOrderOverwritesTheSizeVariable) {
  Load({"FIRM", "T"}, {{7, 7, 8}, {9, 9, 9}});
  h_.Run("SETPANEL;Cluster=firm$");
  // With Cluster and no Pds the size variable is called NC, where Group alone makes TI.
  EXPECT_EQ(Column("NC", 3), (Values{2, 2, 1}));
  EXPECT_EQ(PanelDefinition.size_variable, Slot("NC"));

  for (const char* command : {"SETPANEL;Pds=t;Group=firm$", "SETPANEL;Group=firm;Pds=t$"}) {
    // The data are loaded anew for each order because the command writes over T. Starting from 9s
    // shows that the sizes 2, 2, 1 were really computed by this command.
    Load({"FIRM", "T"}, {{7, 7, 8}, {9, 9, 9}});
    h_.Run(command);
    EXPECT_EQ(Column("T", 3), (Values{2, 2, 1})) << command;
    EXPECT_EQ(PanelDefinition.group_variable, Slot("FIRM"));
    EXPECT_EQ(PanelDefinition.size_variable, Slot("T"));
    EXPECT_EQ(PanelDefinition.defined, 1);
  }
}

TEST_F(PanelSetupTest, SetPanelErrorsLeaveTheSetUpUndefined) {
  struct Case {
    const char* command;
    const char* text;
  };
  // The cases cover an unknown group variable, a size name that is too long, a missing group, one
  // variable used for both roles, Group and Cluster given together, and an unknown specification.
  const Case cases[] = {
      {"SETPANEL;Group=nosuch$", "Did not find variable given in ;Group/Cluster=name."},
      {"SETPANEL;Group=id;Pds=toolongname$",
       ";Pds/Size=name gives an invalid name to use for variable"},
      {"SETPANEL;Pds=t$", "Unable to set up GROUP and PDS variables in SETPANEL"},
      {"SETPANEL;Group=id;Pds=id$", "Unable to set up GROUP and PDS variables in SETPANEL"},
      {"SETPANEL;Group=id;Cluster=id$", "Unable to set up GROUP and PDS variables in SETPANEL"},
      {"SETPANEL;Rows=id$", "Spec in command is not one of GROUP,CLUSTER,PDS or SIZE."},
  };
  for (const Case& c : cases) {
    Load({"ID"}, {{1, 1, 2}});
    // A valid set-up comes first, so that defined = 0 after the bad command proves that the
    // failure withdrew the earlier definition.
    h_.Run("SETPANEL;Group=id$");
    ASSERT_EQ(PanelDefinition.defined, 1);
    // Clearing the window here means the single error counted below can come only from the command
    // under test.
    h_.bridge_.Clear();
    h_.Run(c.command);
    ASSERT_EQ(Errors().size(), 1u) << c.command << "\n" << h_.Dump();
    EXPECT_EQ(Errors()[0], std::string("Error    816: ") + c.text) << c.command;
    EXPECT_EQ(PanelDefinition.defined, 0) << c.command;
    // The ids must survive a failed command, above all with Pds=id, where the sizes 2, 2, 1 would
    // otherwise replace them.
    EXPECT_EQ(Column("ID", 3), (Values{1, 1, 2}));
  }
  // CREATE's MCV then asks for SETPANEL.
  h_.bridge_.Clear();
  // Two errors are expected, one from the failed SETPANEL and one from MCV, which finds no panel
  // defined.
  h_.Run("SETPANEL;Group=nosuch$\nCREATE;m=MCV(id)$");
  EXPECT_EQ(Errors().size(), 2u) << h_.Dump();
}

TEST_F(PanelSetupTest, GrunfeldMatchesPdim) {
  RegressHarness::LoadCsv("panel/grunfeld.csv");
  std::istringstream in(ReferenceText(RegressHarness::Fixture("panel/grunfeld_pdim.txt")));
  std::string key;
  double groups = 0;
  double periods = 0;
  double value = 0;
  while (in >> key >> value) {
    if (key == "groups") groups = value;
    if (key == "periods") periods = value;
    // The sizes line holds more than one number. Its first goes into value and the rest of the
    // line is dropped, so that the next read starts at a key again.
    if (key == "sizes") std::getline(in, key);
  }
  // Stops the test if the reference file was not read as expected, since groups would then still
  // be 0.
  ASSERT_EQ(groups, 10.0);
  h_.Run("SETPANEL;Group=firm;Pds=ti$");
  EXPECT_TRUE(Errors().empty()) << h_.Dump();
  EXPECT_EQ(RegressHarness::Scalar("NUMGROUP"), groups);
  // The panel is balanced, so all 200 rows hold the same size: 200 rows / 10 firms = 20 periods.
  EXPECT_EQ(Column("TI", 200), Values(200, periods));
}

// Three respondents, each with 2 tasks of 3 alternatives.
void LoadChoiceData() {
  Values id;
  Values task;
  for (int g = 1; g <= 3; ++g)
    for (int t = 1; t <= 2; ++t)
      for (int a = 1; a <= 3; ++a) {
        // Gives 3 x 2 x 3 = 18 rows. TASK restarts at 1 for every respondent, so a task is
        // identified only together with its ID.
        id.push_back(g);
        task.push_back(t);
      }
  LoadColumns({"ID", "TASK"}, {id, task});
}

TEST_F(PanelSetupTest, SetChoiceCountsTasksAndIndexesGroups) {
  LoadChoiceData();
  // SETPANEL has to run first, because SETCHOICE compares its Group variable with the one defined
  // there.
  h_.Run("SETPANEL;Group=id$\nSETCHOICE;Group=id;Choice=task;Cset=cs;NSET=nt$");
  EXPECT_TRUE(Errors().empty()) << h_.Dump();
  EXPECT_EQ(Column("CS", 18), Values(18, 3.0));
  EXPECT_EQ(Column("NT", 18), Values(18, 2.0));
  const Values index = Column("_INDEX", 18);
  // _INDEX numbers the respondents, six rows each: r = 5 gives 1 + 0 = 1 and r = 6 gives 1 + 1 =
  // 2.
  for (int r = 0; r < 18; ++r) EXPECT_EQ(index[static_cast<std::size_t>(r)], 1 + r / 6);
  EXPECT_DOUBLE_EQ(RegressHarness::Scalar("NUMTASKS"), 6.0);
  const std::string rule(61, '-');
  EXPECT_EQ(
      Block("SETCHOICE used", 12),
      (std::vector<std::string>{
          rule, "SETCHOICE used to define data set for choice experiment",
          "Group ID variable   = ID            Number of groups  =   3",
          "Task sequence ID    = TASK      Total number of tasks =   6",
          "Task ID TASK     was provided in data set.", "Task count within group is COUNT = CS",
          "Count CS       was not provided. Computed from task ID TASK",
          "Within group number of choice tasks given by NT",
          "Total number of tasks in sample is     6",
          "Use ;TASKS = NT       for varying number of tasks in groups",
          "Use ;Lhs = choice var, CS       for varying choice set sizes", rule}))
      << h_.Dump();
  const ChoiceDefinitionRecord& c = ChoiceDefinition;
  EXPECT_EQ(c.defined, 1);
  EXPECT_EQ(c.total_tasks, 6);
  EXPECT_EQ(ClusterCount, 3);
  const auto& w = ProjectSwitchBlock.word;
  // Word 122 opens the choice part of the switch block, followed by the slots of the group, task,
  // count and number-of-tasks variables in that order.
  EXPECT_EQ((std::vector<int>{w[122], w[123], w[124], w[125], w[126], w[127]}),
            (std::vector<int>{2252009, Slot("ID"), Slot("TASK"), Slot("CS"), Slot("NT"), 1}));
}

TEST_F(PanelSetupTest, SetChoiceComputesTheTaskFromTheCount) {
  LoadChoiceData();
  // TK does not exist, so the tasks must come from the count: 6 rows per respondent at 3 rows per
  // task make 2 tasks, and 3 respondents make 6 in all.
  h_.Run("CREATE;cs=3$\nSETPANEL;Group=id$\nSETCHOICE;Group=id;Choice=tk;Cset=cs;NSET=nt$");
  EXPECT_TRUE(Errors().empty()) << h_.Dump();
  EXPECT_TRUE(h_.Has("TK       was not provided. Computed from count CS")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Count var. CS       was provided in data set.")) << h_.Dump();
  EXPECT_EQ(Column("NT", 18), Values(18, 2.0));
  EXPECT_DOUBLE_EQ(RegressHarness::Scalar("NUMTASKS"), 6.0);
}

TEST_F(PanelSetupTest, SetChoiceErrors) {
  struct Case {
    const char* command;
    const char* text;
  };
  // Each command breaks one requirement. The first names a group other than the ID given to
  // SETPANEL; the overlong count name is echoed with its first eight characters; and in the fifth
  // neither Choice nor Cset names an existing variable.
  const Case cases[] = {
      {"SETCHOICE;Group=task;Choice=task;Cset=cs;NSET=nt$",
       "Group=variable must match SETPANEL;Group=variable."},
      {"SETCHOICE;Choice=task;Cset=cs;NSET=nt$", "SETCHOICE command must provide Group=variable"},
      {"SETCHOICE;Group=id;Cset=cs;NSET=nt$", "Did not find ;Choice = taskname in SETCHOICE"},
      {"SETCHOICE;Group=id;Choice=task;Cset=countvariable;NSET=nt$",
       "Name given for CSET=countvar is too long"},
      {"SETCHOICE;Group=id;Choice=nosuch;Cset=nocount;NSET=nt$",
       "SETCHOICE must give at least one of Choice or Cset."},
      {"SETCHOICE;Group=id;Choice=task;Cset=cs$",
       "Did not find ;NSET=variable in SETCHOICE command"},
  };
  for (const Case& c : cases) {
    LoadChoiceData();
    h_.Run("SETPANEL;Group=id$");
    // SETPANEL's own report is removed, so that only SETCHOICE can account for the one error line.
    h_.bridge_.Clear();
    h_.Run(c.command);
    ASSERT_EQ(Errors().size(), 1u) << c.command << "\n" << h_.Dump();
    EXPECT_EQ(Errors()[0], std::string("Error   1103: ") + c.text);
    EXPECT_EQ(ChoiceDefinition.defined, 0);
  }
}

TEST_F(PanelSetupTest, ReorderMovesPeriodsToIndividuals) {
  // Individuals a (10s) and b (20s) in periods 1 to 3, stored period by period.
  Load({"Y", "Z"}, {{11, 21, 12, 22, 13, 23}, {1, 2, 3, 4, 5, 6}});
  // Six rows with 3 periods mean 2 individuals. Individual i in period t moves from row (t-1)*2 +
  // i to row (i-1)*3 + t, so the 21 in row 2 (i = 2, t = 1) goes to row 4. Z holds the old row
  // numbers and thus shows the whole permutation.
  h_.Run("REORDER;Pds=3$");
  EXPECT_TRUE(Errors().empty()) << h_.Dump();
  EXPECT_EQ(Column("Y", 6), (Values{11, 12, 13, 21, 22, 23}));
  EXPECT_EQ(Column("Z", 6), (Values{1, 3, 5, 2, 4, 6}));
  EXPECT_EQ(PanelSetup.period_word, 3);
  EXPECT_EQ(PanelSetup.group_count, 2);
  EXPECT_TRUE(h_.Has("= The entire data set has been reordered so that ="));
  // Reordering with the number of individuals as Pds is the inverse: the 21 now in row 4 is read
  // as period 2 of individual 1 and returns to row 2.
  h_.Run("REORDER;Pds=2$");
  EXPECT_EQ(Column("Y", 6), (Values{11, 21, 12, 22, 13, 23}));
  EXPECT_EQ(Column("Z", 6), (Values{1, 2, 3, 4, 5, 6}));

  // With one period the old and new row numbers are equal, so nothing moves.
  h_.Run("REORDER;Pds=1$");
  EXPECT_EQ(Column("Y", 6), (Values{11, 21, 12, 22, 13, 23}));
}

TEST_F(PanelSetupTest, ReorderRefusesUnbalancedAndKeepsRowsOutsideTheSample) {
  Load({"Y"}, {{1, 2, 3, 4, 5, 6, 7}});
  // Seven rows cannot be split into 3 equal periods. The data stay as they were, yet the period
  // word reads 3 afterwards.
  h_.Run("REORDER;Pds=3$");
  ASSERT_EQ(Errors().size(), 1u) << h_.Dump();
  EXPECT_EQ(Errors()[0], "Error    726: Reordering can only be done for balanced panels");
  EXPECT_EQ(Column("Y", 7), (Values{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(PanelSetup.period_word, 3);

  // Row 3 is outside the sample: the six sampled rows take the new order among themselves.
  Load({"Y"}, {{11, 21, 99, 12, 22, 13, 23}});
  h_.Run("REJECT;Y=99$\nREORDER;Pds=3$");
  // The sampled rows 1, 2, 4, 5, 6 and 7 receive 11, 12, 13, 21, 22, 23 in turn, and row 3 keeps
  // its 99.
  EXPECT_EQ(Column("Y", 7), (Values{11, 12, 99, 13, 21, 22, 23})) << h_.Dump();
}

TEST_F(PanelSetupTest, ModelCommandChecksThePanel) {
  Values x;
  Values y;
  for (int i = 1; i <= 100; ++i) {
    x.push_back(i);
    // The i % 3 term keeps y from being an exact linear function of x.
    y.push_back(2.0 * i + (i % 3));
  }
  Load({"Y", "X"}, {y, x});
  // Every model command starts with clear line options.
  PlotLineOptions.legend_switch = 1;
  // A panel model's ;Pds=7 on 100 rows (REGRESS and 2SLS without ;Panel read it as a lag
  // count instead).
  h_.Run("PROBIT;Lhs=y;Rhs=one,x;Pds=7$");
  // The switch is cleared even though the command then fails its panel check.
  EXPECT_EQ(PlotLineOptions.legend_switch, 0);
  ASSERT_EQ(Errors().size(), 1u) << h_.Dump();
  // 100 = 14 * 7 + 2, so the rows do not fill whole groups of 7. The comparison ends after the
  // first digit of N.
  EXPECT_EQ(Errors()[0].substr(0, 52), "Error    668: Error: N not a multiple of T. N=     1");
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 5.0);
  EXPECT_FALSE(h_.Has("Constant")) << h_.Dump();  // no coefficient table
}

TEST_F(PanelSetupTest, BothSetUpsComeBackThroughSaveResetLoad) {
  LoadChoiceData();
  // mkdtemp writes the generated name over the X's, so this must be a writable array and not a
  // string literal.
  char dir[] = "/tmp/tbkpanelXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/panel.tpj";
  h_.Run("SETPANEL;Group=id$\nSETCHOICE;Group=id;Choice=task;Cset=cs;NSET=nt$\nSAVE;File=\"" +
         file + "\"$\nRESET$");
  // Both definitions must be gone after RESET; otherwise the checks after LOAD could pass on
  // leftover values.
  EXPECT_EQ(PanelDefinition.defined, 0);
  EXPECT_EQ(ChoiceDefinition.defined, 0);
  h_.Run("LOAD;File=\"" + file + "\"$");
  EXPECT_TRUE(Errors().empty()) << h_.Dump();
  EXPECT_EQ(PanelDefinition.defined, 1);
  EXPECT_EQ(PanelDefinition.group_name, EngineName("ID"));
  EXPECT_EQ(PanelDefinition.size_name, EngineName("TI"));
  // The name codes count from 1, so this is the first letter of ID.
  EXPECT_EQ(PanelDefinition.group_name_code[1], 'I');
  EXPECT_EQ(ChoiceDefinition.defined, 1);
  EXPECT_EQ(ChoiceDefinition.variable[2], Slot("TASK"));
  EXPECT_EQ(ChoiceDefinition.variable[4], Slot("NT"));
  // The file goes first, because a directory can be removed only when it is empty.
  std::remove(file.c_str());
  std::remove(dir);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing

// EXECUTE end to end: procedures recorded and run through the command loop with the
// procedure-run control installed. A probe command (HALT, whose routine the test installs)
// records what each run saw: the sample, a scalar, the run's number in the banner. The
// replication hook and the dialog module are the test's own stand-ins.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/records/bootstrap_settings.h"
#include "fsrc/core/records/procedure_run_state.h"
#include "fsrc/transform/reject_include.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/scripted_dialog.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::RegressHarness;

// What one run of the probe saw.
struct ProbeRun {
  int sample_count = 0;
  std::vector<int> rows;  // the rows of the sample
  double i = 0.0;         // the scalar I (0 when absent)
  int repetition = 0;     // the repetition counter the banner shows
};

// One entry per probe call, in order, so entry k belongs to run k + 1 as long as the test clears
// the list before each part.
std::vector<ProbeRun> probe_runs;
// Counted from 1 and compared with the size of probe_runs, so clearing that list also restarts
// this count.
int probe_error_on = 0;  // the run in which the probe reports an error (0: none)

// Copies what it needs out of the global records at the moment of the call, because the next run
// changes them.
void Probe() {
  ProbeRun r;
  r.sample_count = DataAreaShape.SampleCount;
  // WalkSample sets CurrentRow for each observation; the lambda reads the row there and ignores
  // its own argument.
  WalkSample(DataAreaShape.SampleCount, [&](int) { r.rows.push_back(DataAreaShape.CurrentRow); });
  double v = 0.0;
  int notfound = 0;
  GetScalarByName(EngineName("I"), v, notfound);
  r.i = notfound == 0 ? v : 0.0;
  r.repetition = TraceState.repetition_counter;
  // Recorded before the error is raised, so the failing run is counted too.
  probe_runs.push_back(r);
  if (static_cast<int>(probe_runs.size()) == probe_error_on) {
    int err = 0;
    ReportError(34, err);
  }
}

int replications = 0;
// Takes the place of the replication routine in the dispatch table and computes nothing; tests
// only need to know how often it was called.
void CountReplication() {
  ++replications;
}

int model_runs = 0;
// Stands in for the linear regression, so a hundred replications cost nothing and can be counted.
void CountModel(ModelCommandRecord&) {
  ++model_runs;
}

// Six rows: X = 1..6, tags A B A C B A, GROUPSET 1 on rows 1 to 4.
constexpr const char* kData =
    "READ;NOBS=6;NVAR=3;NAMES=g,x,y;TAGS=g$\n"
    "a 1 2\nb 2 4\na 3 5\nc 4 9\nb 5 11\na 6 12\n"
    "CREATE;IF(x>4)GROUPSET=0$\n";

class ExecuteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    probe_runs.clear();
    probe_error_on = 0;
    replications = 0;
    model_runs = 0;
    // The harness h_ is a member and so already built here; the probe goes into its dispatch slot
    // before any test records HALT in a procedure.
    CommandDispatchTable.general[kVerbHalt] = &Probe;
    h_.Run(kData);
    // Drops the lines written while the data were read, so that searches and error counts see only
    // the test's own output.
    h_.bridge_.Clear();
  }
  // Runs a procedure of the given commands and then the rest.
  void Run(const std::string& procedure, const std::string& rest) {
    // The procedure is recorded first and only then does the rest run. A CREATE in the rest
    // therefore takes effect before the EXEC that follows it, even though the procedure's text
    // stands above it.
    h_.Run("PROC\n" + procedure + "ENDPROC\n" + rest);
  }
  // The error lines as the window shows them.
  std::vector<std::string> Errors() const {
    std::vector<std::string> e;
    for (const std::string& l : h_.Lines())
      if (l.starts_with("Error  ")) e.push_back(l);
    return e;
  }
  // The window lines from the first one holding text on.
  std::vector<std::string> LinesFrom(const std::string& text) const {
    // Held in a local so that both iterators come from the same vector. Text that is not found
    // gives an empty result, so callers check the size before indexing.
    const std::vector<std::string> lines = h_.Lines();
    auto at = std::find_if(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    return std::vector<std::string>(at, lines.end());
  }
  std::vector<int> Counts() const {
    std::vector<int> c;
    for (const ProbeRun& r : probe_runs) c.push_back(r.sample_count);
    return c;
  }

  // One harness for the whole test: variables, scalars and the stored procedure carry over from
  // one Run to the next, while bridge_.Clear() drops only what the bridge recorded.
  RegressHarness h_;
};

TEST_F(ExecuteTest, CountedRunsEndWithTheirMessageBetweenBlankLines) {
  Run("CREATE;k=k+1$\nHALT$\n", "CREATE;k=0$\nEXEC;N=3$\n");
  // k was created before the procedure ran: the procedure adds 1 three times.
  EXPECT_EQ(FetchDataCell(1, FindVariable(EngineName("K")) - 1), 3.0);
  ASSERT_EQ(probe_runs.size(), 3u);
  EXPECT_EQ(probe_runs[0].repetition, 1);
  EXPECT_EQ(probe_runs[1].repetition, 2);
  EXPECT_EQ(probe_runs[2].repetition, 3);
  const std::vector<std::string> tail = LinesFrom("Maximum repetitions of PROC");
  ASSERT_FALSE(tail.empty()) << h_.Dump();
  const std::vector<std::string> all = h_.Lines();
  // Matches the whole line, where LinesFrom accepts the text anywhere in it. The position is
  // needed to look at the lines before and after.
  const auto at = std::find(all.begin(), all.end(), "Maximum repetitions of PROC");
  EXPECT_EQ(*(at - 1), "");
  EXPECT_EQ(*(at + 1), "");
  // The run is over: nothing of it stays in force.
  EXPECT_EQ(ProcedureBuffer.current_command, 0);
  EXPECT_EQ(TraceState.repetition_counter, 0);
  EXPECT_EQ(ProcedureRunState.remaining_repetitions, 0);
}

TEST_F(ExecuteTest, TheBannerShowsTheRepetition) {
  const std::string out = "/tmp/tbk_execute_banner.lis";
  // CLOSE comes before the file is read back, so that its lines are complete on disk.
  Run("REGRESS;Lhs=y;Rhs=one,x$\n", "OPEN;OUTPUT=" + out + "$\nEXEC;N=3$\nCLOSE$\n");
  std::ifstream in(out);
  std::stringstream s;
  s << in.rdbuf();
  std::remove(out.c_str());
  const std::string text = s.str();
  // The first repetition carries no number in its banner; the second and third do, and N=3 means
  // there is no fourth.
  EXPECT_NE(text.find("Results                      Run log line"), std::string::npos) << text;
  EXPECT_NE(text.find("Results    Repetition   2 of run log line"), std::string::npos);
  EXPECT_NE(text.find("Results    Repetition   3 of run log line"), std::string::npos);
  EXPECT_EQ(text.find("Repetition   4"), std::string::npos);
}

TEST_F(ExecuteTest, CountsAndTheirErrors) {
  struct Case {
    const char* command;
    std::size_t runs;
    const char* error;  // the error line's start, "" for none
  };
  const Case cases[] = {
      {"EXEC$", 1, ""},
      {"EXEC;N=0$", 0, "Error     80"},
      {"EXEC;N=x$", 0, "Error     80"},
      {"EXEC;T(4)=1$", 0, "Error     87"},
      {"EXEC;T(1)=0$", 0, "Error     87"},
      {"EXEC;Zork$", 0, "Error     79"},
      {"EXEC;Silent;Query$", 1, ""},
      {"EXEC;N=2;Nlogit;Debu$", 2, ""},  // Nlo... is passed over; DEBUG's question is answered
  };
  for (const Case& c : cases) {
    probe_runs.clear();
    // Y answers DEBUG's question in the last case, letting both runs go through. The case with
    // Silent and Query still expects a single run.
    h_.bridge_.yes_no_answer = 'Y';
    // Each case records the procedure afresh, so none depends on what the one before left behind.
    Run("HALT$\n", std::string(c.command) + "\n");
    EXPECT_EQ(probe_runs.size(), c.runs) << c.command << "\n" << h_.Dump();
    const std::vector<std::string> e = Errors();
    if (*c.error == '\0')
      EXPECT_TRUE(e.empty()) << c.command << ": " << (e.empty() ? "" : e[0]);
    else
      EXPECT_TRUE(!e.empty() && e[0].starts_with(c.error)) << c.command << "\n" << h_.Dump();
    // Errors() looks at all lines since the last clear; without this a case would see the errors
    // of earlier ones.
    h_.bridge_.Clear();
  }
}

TEST_F(ExecuteTest, NoProcedureStoredGivesError76) {
  // Calls the harness directly, since the fixture's Run would store a procedure first.
  h_.Run("EXEC;N=2$\n");  // no PROC yet
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0], "Error     76: EXECUTE - no procedure has been stored yet.");
}

TEST_F(ExecuteTest, SampleListsRunOncePerRowAndGiveTheFullSampleBack) {
  // The sample list overrides the count: N=5 is given, but six observations make six runs.
  Run("HALT$\n", "EXEC;N=5;Sample$\n");
  ASSERT_EQ(probe_runs.size(), 6u);  // once per observation, not 5 times
  // Run k + 1 sees a sample of exactly one row, row k + 1.
  for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(probe_runs[k].rows, std::vector<int>{int(k) + 1});

  probe_runs.clear();
  // The HALT after EXEC is a command of its own, so the fourth probe shows the sample as the runs
  // left it.
  Run("HALT$\n", "EXEC;Sample=3,5$\nHALT$\n");
  ASSERT_EQ(probe_runs.size(), 4u);
  EXPECT_EQ(probe_runs[0].rows, std::vector<int>{3});
  EXPECT_EQ(probe_runs[1].rows, std::vector<int>{4});
  EXPECT_EQ(probe_runs[2].rows, std::vector<int>{5});
  EXPECT_EQ(probe_runs[3].sample_count, 6);  // after the runs: the full sample

  probe_runs.clear();
  // pick is 1 where x > 4, that is on rows 5 and 6, and each selected row gets a run of its own.
  Run("HALT$\n", "CREATE;pick=x>4$\nEXEC;Sample=pick$\n");
  ASSERT_EQ(probe_runs.size(), 2u);
  EXPECT_EQ(probe_runs[0].rows, std::vector<int>{5});
  EXPECT_EQ(probe_runs[1].rows, std::vector<int>{6});

  // Refused lists: a descending range, a row below 1, a row past the sixth, an unknown name, and
  // y, a variable whose values (2 to 12) are not 0 and 1.
  for (const char* bad : {"EXEC;Sample=5,3$", "EXEC;Sample=0,2$", "EXEC;Sample=1,7$",
                          "EXEC;Sample=nosuch$", "EXEC;Sample=y$"}) {
    probe_runs.clear();
    h_.bridge_.Clear();
    Run("HALT$\n", std::string(bad) + "\n");
    EXPECT_TRUE(probe_runs.empty()) << bad;
    ASSERT_EQ(Errors().size(), 1u) << bad << "\n" << h_.Dump();
    EXPECT_TRUE(Errors()[0].starts_with("Error    851: ")) << Errors()[0];
  }
}

TEST_F(ExecuteTest, ConditionsAreTriedAfterEveryRun) {
  // k grows by 1 in each run and the condition is tried afterwards: it holds once k is 4, so there
  // are four runs.
  Run("CREATE;k=k+1$\nHALT$\n", "CREATE;k=0$\nEXEC;Until k>=4$\n");
  EXPECT_EQ(probe_runs.size(), 4u);
  probe_runs.clear();
  // k is 0, then 1, then 2; k<2 fails after the second run and ends the loop.
  Run("CREATE;k=k+1$\nHALT$\n", "CREATE;k=0$\nEXEC;While k<2$\n");
  EXPECT_EQ(probe_runs.size(), 2u);
  probe_runs.clear();
  h_.bridge_.Clear();
  // k<0 is false before anything has run. WHILE is thus also tried ahead of the first run, and a
  // failure there is an error, not a quiet end.
  Run("HALT$\n", "CREATE;k=0$\nEXEC;While k<0$\n");
  EXPECT_TRUE(probe_runs.empty());
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0], "Error    656: EXEC;WHILE or UNTIL... Condition fails on the first try.");
}

TEST_F(ExecuteTest, ScalarLoops) {
  Run("HALT$\n", "EXEC;i=1,10$\n");
  ASSERT_EQ(probe_runs.size(), 10u);
  for (std::size_t k = 0; k < 10; ++k) EXPECT_EQ(probe_runs[k].i, double(k + 1));

  probe_runs.clear();
  // The number in parentheses is the step: 1, 3, 5, 7, 9 makes five runs.
  Run("HALT$\n", "EXEC;i=1(2)9$\n");
  ASSERT_EQ(probe_runs.size(), 5u);
  EXPECT_EQ(probe_runs[4].i, 9.0);

  probe_runs.clear();
  // A third number is the step too, and a negative one counts down: 3, 2, 1.
  Run("HALT$\n", "EXEC;i=3,1,-1$\n");
  ASSERT_EQ(probe_runs.size(), 3u);
  EXPECT_EQ(probe_runs[2].i, 1.0);

  // No range (1 to 1) and a zero step give 267, a range to 40000 gives 268, and scalars the user
  // may not set give 118.
  for (const auto& [command, code] :
       std::vector<std::pair<std::string, std::string>>{{"EXEC;i=1,1$", "267"},
                                                        {"EXEC;i=1,5,0$", "267"},
                                                        {"EXEC;i=1,40000$", "268"},
                                                        {"EXEC;RSQRD=1,3$", "118"},
                                                        {"EXEC;EXITCODE=1,3$", "118"}}) {
    probe_runs.clear();
    h_.bridge_.Clear();
    Run("HALT$\n", command + "\n");
    EXPECT_TRUE(probe_runs.empty()) << command;
    ASSERT_FALSE(Errors().empty()) << command;
    // "Error  " takes seven characters and the code the next five, right-aligned, so a three-digit
    // code has two blanks in front.
    EXPECT_EQ(Errors()[0].substr(7, 5), "  " + code) << command;
  }
  // RHO and F_STAT may be stepped.
  probe_runs.clear();
  h_.bridge_.Clear();
  // Two loops of two values each make the four runs; the probe list is not cleared between them.
  Run("HALT$\n", "EXEC;RHO=1,2$\nEXEC;F_STAT=1,2$\n");
  EXPECT_EQ(probe_runs.size(), 4u);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(ExecuteTest, AnExitCriterionBelowItsThresholdEndsTheRuns) {
  Run("HALT$\n", "EXEC;N=5;T(1)=0.5$\n");
  // The criterion is already below 0.5 after the first run, so the other four of N=5 are not made.
  EXPECT_EQ(probe_runs.size(), 1u);
  EXPECT_TRUE(h_.Has("Exit criterion 1 met."));
}

TEST_F(ExecuteTest, AnErrorEndsTheRunsUnlessIgnored) {
  probe_error_on = 2;
  Run("HALT$\n", "EXEC;N=5$\n");
  EXPECT_EQ(probe_runs.size(), 2u);
  // The error comes in run 2 of 5, which leaves 5 - 2 = 3 repetitions to skip.
  EXPECT_TRUE(h_.Has("Error    498: Skipping   3 repetitions after error flag set.")) << h_.Dump();

  // Clearing the list restarts the probe's count, so the error is raised in run 2 again; with
  // Ignore all five runs are made.
  probe_runs.clear();
  h_.bridge_.Clear();
  Run("HALT$\n", "EXEC;N=5;Ignore$\n");
  EXPECT_EQ(probe_runs.size(), 5u);
  EXPECT_FALSE(h_.Has("Error    498"));
}

TEST_F(ExecuteTest, QueryAsksAfterEachRun) {
  h_.bridge_.yes_no_answer = 'N';
  Run("HALT$\n", "EXEC;Query$\n");
  // The question follows the run, so an N given at once still leaves one run done.
  EXPECT_EQ(probe_runs.size(), 1u);
  ASSERT_EQ(h_.bridge_.questions.size(), 1u);
  EXPECT_EQ(h_.bridge_.questions[0], "Do you want to run the procedure again?");
  // Searching for the border puts it at box[0]: title, column heads and three criterion rows
  // follow, with the closing border at box[6].
  const std::vector<std::string> box = LinesFrom("+-----------------------------------+");
  ASSERT_GE(box.size(), 7u);
  EXPECT_EQ(box[1], "|Test values for exit from procedure|");
  EXPECT_EQ(box[2], "|# Current Value    Threshold Value |");
  EXPECT_EQ(box[3], "|1     0.00000           0.00000    |");
  EXPECT_EQ(box[6], "+-----------------------------------+");
}

TEST_F(ExecuteTest, QueryForAScalarShowsTheValueDialog) {
  testing::ScriptedDialogModule dialogs;
  dialogs.Answer(testing::ScriptedDialogModule::Button::kCancel);
  // The first EXEC sets i to 2 in its single run; the second then finds that value to show in the
  // dialog.
  Run("HALT$\n", "EXEC;i=2$\nEXEC;Query=i$\n");
  EXPECT_EQ(probe_runs.size(), 2u);  // one run for i=2, one for the query
  ASSERT_EQ(dialogs.shown, std::vector<int>{res::kDialogProcedureScalar});
  ASSERT_EQ(dialogs.set.size(), 2u);
  // The dialog gets the name padded to eight characters and the value right-aligned in ten.
  EXPECT_EQ(dialogs.set[0], std::make_pair(res::kTextProcedureScalarName, std::string("I       ")));
  EXPECT_EQ(dialogs.set[1],
            std::make_pair(res::kEditProcedureScalarValue, std::string("   2.00000")));
  EXPECT_TRUE(h_.Has("Exit procedure (Cancel) requested."));

  probe_runs.clear();
  h_.bridge_.Clear();
  // OK with text that is not a number ends the procedure just as Cancel does, after the one run
  // already made.
  dialogs.Answer(testing::ScriptedDialogModule::Button::kOk, "x7");
  Run("HALT$\n", "EXEC;Query=i$\n");
  EXPECT_EQ(probe_runs.size(), 1u);
  EXPECT_TRUE(h_.Has("Invalid number given. Exiting procedure."));

  // A value given: the scalar takes it and the procedure runs again.
  probe_runs.clear();
  dialogs.Answer(testing::ScriptedDialogModule::Button::kOk, "7.5");
  probe_error_on = 0;
  // Query=i sets no number of runs, and OK with a valid value leads to another one. The third
  // probe therefore raises the stop flag to end the loop.
  CommandDispatchTable.general[kVerbHalt] = [] {
    Probe();
    if (probe_runs.size() == 3) StopFlag.store(1);  // the user stops the run
  };
  Run("HALT$\n", "EXEC;Query=i$\n");
  ASSERT_EQ(probe_runs.size(), 3u);
  // The first run still has the old value; the second is the first to see the 7.5 from the dialog.
  EXPECT_EQ(probe_runs[1].i, 7.5);
  EXPECT_EQ(ProcedureBuffer.current_command, 0);

  // Query=name needs a scalar of the user's.
  for (const auto& [command, code] : std::vector<std::pair<std::string, std::string>>{
           {"EXEC;Query=nosuch$", "   71"}, {"EXEC;Query=rsqrd$", "  118"}}) {
    h_.bridge_.Clear();
    Run("HALT$\n", command + "\n");
    ASSERT_FALSE(Errors().empty()) << command;
    // Five characters wide, as the codes stand in the error line: two digits take three blanks.
    EXPECT_EQ(Errors()[0].substr(7, 5), code) << command;
  }
}

TEST_F(ExecuteTest, QueryForAScalarWithoutDialogsIsCounted) {
  Run("HALT$\n", "EXEC;i=2$\nEXEC;N=3;Query=i$\n");
  // Without a dialog module there is nobody to ask, so N=3 bounds the query: one run for i=2 and
  // three counted ones.
  EXPECT_EQ(probe_runs.size(), 4u);
  EXPECT_TRUE(h_.Has("Maximum repetitions of PROC"));
}

TEST_F(ExecuteTest, TagSubsamplesRunOncePerValue) {
  // The tags by row are A B A C B A, so a selects rows 1, 3, 6 and b rows 2, 5. The last HALT
  // shows that all six rows are back.
  Run("HALT$\n", "EXEC;FOR[[g]=a,b]$\nHALT$\n");
  ASSERT_EQ(probe_runs.size(), 3u) << h_.Dump();
  EXPECT_EQ(probe_runs[0].rows, (std::vector<int>{1, 3, 6}));
  EXPECT_EQ(probe_runs[1].rows, (std::vector<int>{2, 5}));
  EXPECT_EQ(probe_runs[2].sample_count, 6);  // the sample given back
  const std::vector<std::string> table = LinesFrom("Execute procedure over");
  // Ensures that the fixed positions used below exist: heading at 0, column heads at 2, counts at
  // 4 and the first run's heading at 6.
  ASSERT_GE(table.size(), 8u);
  EXPECT_EQ(table[0], "Execute procedure over    2 subsamples defined by [G]");
  EXPECT_EQ(table[2], "[G]       ---#Obs  [G]       ---#Obs  [G]       ---#Obs");
  EXPECT_EQ(table[4], "A               3  B               2");
  EXPECT_EQ(table[6], "===>>> Execute Procedure with sample [G]      = A        <<<===");

  // Braces: only rows with GROUPSET = 1 (rows 1 to 4).
  probe_runs.clear();
  h_.bridge_.Clear();
  // Rows 5 and 6 have GROUPSET 0, so b loses row 5 and a loses row 6 compared with the bracket
  // form.
  Run("HALT$\n", "EXEC;FOR[{g}=a,b]$\n");
  ASSERT_EQ(probe_runs.size(), 2u);
  EXPECT_EQ(probe_runs[0].rows, (std::vector<int>{1, 3}));
  EXPECT_EQ(probe_runs[1].rows, (std::vector<int>{2}));
  EXPECT_TRUE(h_.Has("(Subsamples restricted to GROUPSET = 1)"));
  EXPECT_TRUE(h_.Has("===>>> Execute Procedure with sample {G}      = B        <<<==="));

  // Every tag value of the sample, in the order met.
  probe_runs.clear();
  Run("HALT$\n", "EXEC;FOR[[g]]$\n");
  // A is met first, on three rows, then B on two and C on one.
  EXPECT_EQ(Counts(), (std::vector<int>{3, 2, 1}));

  // A period in the list, a name that is not a set of tags, and a value no row has: each is
  // refused before the first run.
  for (const auto& [command, text] : std::vector<std::pair<std::string, std::string>>{
           {"EXEC;FOR[[g]=a.b]$", "Period found in tag list. Should it be a comma?"},
           {"EXEC;FOR[[h]=a]$", "[H]      is not the name of a set of observation tags."},
           {"EXEC;FOR[[g]=q]$", "No observations match any value in the tag list."}}) {
    probe_runs.clear();
    h_.bridge_.Clear();
    Run("HALT$\n", command + "\n");
    EXPECT_TRUE(probe_runs.empty()) << command;
    ASSERT_EQ(Errors().size(), 1u) << command << "\n" << h_.Dump();
    EXPECT_EQ(Errors()[0], "Error    851: " + text);
  }
}

TEST_F(ExecuteTest, TheSubsampleTableShowsThirtyValues) {
  // 31 rows, each with a tag of its own (the data read again: RESET first).
  std::string data = "RESET$\nREAD;NOBS=31;NVAR=2;NAMES=g,x;TAGS=g$\n";
  // Every row gets its own tag, T1 to T31, so the number of subsamples equals the number of rows.
  for (int r = 1; r <= 31; ++r) data += "t" + std::to_string(r) + " " + std::to_string(r) + "\n";
  h_.Run(data + "PROC\nHALT$\nENDPROC\nEXEC;FOR[[g]]$\n");
  // The limit of thirty applies to the printed table only; the 31st value still gets its run.
  EXPECT_EQ(probe_runs.size(), 31u);
  const std::vector<std::string> table = LinesFrom("Execute procedure over");
  ASSERT_GE(table.size(), 17u);
  EXPECT_EQ(table[0], "Execute procedure over   31 subsamples defined by [G]");
  // Three values to a line from table[4] on: thirty of them fill ten lines, ending at table[13].
  EXPECT_EQ(table[13], "T28             1  T29             1  T30             1");
  EXPECT_EQ(table[14], "(more...)");
}

TEST_F(ExecuteTest, ProcedureArgumentsReplaceWholeWords) {
  h_.Run(
      "PROC=p{a,b}\nCREATE;a=b+1;ab=a;a1=2;B_a=3$\nENDPROC\n"
      "EXEC;Proc=p(longname,x)$\n");
  EXPECT_TRUE(Errors().empty()) << h_.Dump();
  // a and b are replaced only as whole words, so AB and A1 stay as they are. An underscore
  // separates words: B_a becomes B_LONGNAME, cut to eight characters.
  EXPECT_EQ(ProcedureBuffer.Command(1), "CREATE;LONGNAME=X+1;AB=LONGNAME;A1=2;B_LONGNA=3$");
  EXPECT_EQ(ProcedureBuffer.Command(2), "STOP$");
  // Row 2 has x = 2, so b+1 with b replaced by x gives 3.
  EXPECT_EQ(FetchDataCell(2, FindVariable(EngineName("LONGNAME")) - 1), 3.0);
  EXPECT_GT(FindVariable(EngineName("B_LONGNA")), 1);

  struct Case {
    const char* command;
    const char* error;
  };
  // Besides wrong counts, the 423 cases are arguments for a procedure without parameters, no
  // arguments for one that has them, an unclosed parenthesis and an unknown name. Eighteen
  // arguments are reported as 16, so the reported count stops there.
  const Case cases[] = {
      {"EXEC;Proc=p(x,y,z)$", "Error    570: Expected  2 parameters for P       . Found  3."},
      {"EXEC;Proc=p(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18)$",
       "Error    570: Expected  2 parameters for P       . Found 16."},
      {"EXEC;Proc=q(x)$",
       "Error    423: EXEC ; PROC = name.  PROC does not exist yet. Cannot run."},
      {"EXEC;Proc=p$", "Error    423: EXEC ; PROC = name.  PROC does not exist yet. Cannot run."},
      {"EXEC;Proc=p(x,y$",
       "Error    423: EXEC ; PROC = name.  PROC does not exist yet. Cannot run."},
      {"EXEC;Proc=nosuch$",
       "Error    423: EXEC ; PROC = name.  PROC does not exist yet. Cannot run."},
  };
  for (const Case& c : cases) {
    h_.bridge_.Clear();
    h_.Run(std::string("PROC=p{a,b}\nHALT$\nENDPROC\nPROC=q\nHALT$\nENDPROC\n") + c.command + "\n");
    ASSERT_EQ(Errors().size(), 1u) << c.command << "\n" << h_.Dump();
    EXPECT_EQ(Errors()[0], c.error);
  }
  // The list is not cleared inside the loop, so this one check covers every refused command.
  EXPECT_TRUE(probe_runs.empty());
}

TEST_F(ExecuteTest, ProcedureNamelistGivesOneMemberPerRun) {
  // :xs stands for x in the first run and for groupset in the second, so each name has to appear
  // in one of the two coefficient tables.
  Run("HALT$\nREGRESS;Lhs=y;Rhs=one,:xs$\n", "EXEC;:xs=x,groupset$\n");
  EXPECT_EQ(probe_runs.size(), 2u);
  EXPECT_TRUE(Errors().empty()) << h_.Dump();
  EXPECT_TRUE(h_.Has("       X|")) << h_.Dump();
  EXPECT_TRUE(h_.Has("GROUPSET|")) << h_.Dump();
}

TEST_F(ExecuteTest, BootstrapBlockBecomesAProcedureAndItsExecute) {
  // Without the estimation framework's replication the block is refused and nothing runs.
  CommandDispatchTable.run_bootstrap_or_jackknife = nullptr;
  h_.Run("REGRESS;Lhs=y;Rhs=one,x{BOOTSTRAP;REP=100}$\n");
  // The model is stored without its block and with its verb cut to REGR, followed by the STOP$
  // that ends a procedure. This happens even though the EXECUTE is then refused.
  EXPECT_EQ(ProcedureBuffer.Command(1), "REGR;LHS=Y;RHS=ONE,X$");
  EXPECT_EQ(ProcedureBuffer.Command(2), "STOP$");
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0], "Error    890: EXECUTE;Bootstrap is not available in this version.");
  // The model must not fall back to an ordinary regression when the bootstrap is refused.
  EXPECT_FALSE(h_.Has("Ordinary     least squares"));

  // With a replication routine installed the model runs once on the full sample and once for
  // each replication.
  h_.bridge_.Clear();
  CommandDispatchTable.run_bootstrap_or_jackknife = &CountReplication;
  CommandDispatchTable.model[kModelLinearRegression] = &CountModel;
  h_.Run("REGRESS;Lhs=y;Rhs=one,x{BOOTSTRAP;REP=100}$\n");
  EXPECT_TRUE(Errors().empty()) << h_.Dump();
  EXPECT_EQ(model_runs, 101);
  // The routine is called after the full-sample run as well: 1 + 100 calls, the same number as
  // model runs.
  EXPECT_EQ(replications, 101);

  // Too few replications, too many, a block without REP and a closing brace with no block: each
  // gives 451 and the model does not run.
  for (const char* block :
       {"{BOOTSTRAP;REP=2}$", "{BOOTSTRAP;REP=10000}$", "{BOOTSTRAP;DRAWS=5}$", "}$"}) {
    h_.bridge_.Clear();
    model_runs = 0;
    h_.Run("REGRESS;Lhs=y;Rhs=one,x" + std::string(block) + "\n");
    EXPECT_EQ(model_runs, 0) << block;
    ASSERT_EQ(Errors().size(), 1u) << block;
    EXPECT_TRUE(Errors()[0].starts_with("Error    451: ")) << Errors()[0];
  }
}

TEST_F(ExecuteTest, ReplicationSettings) {
  CommandDispatchTable.run_bootstrap_or_jackknife = [] {
    ++replications;
    // The settings the replication routine reads, during the runs.
    EXPECT_GT(BootstrapAccumulator.number_of_runs, 0);
  };
  struct Case {
    const char* command;
    // Calls of the replication routine, which include the final pass: N=9 gives 10.
    int runs;
    int draws;
  };
  // The default draw is the sample size, 6, and the jackknife leaves one out, 5. With Pds=2 the
  // draw counts groups, not rows: 6 / 2 = 3.
  const Case cases[] = {
      {"EXEC;Bootstrap$", 51, 6},      // 50 replications by default and the final pass
      {"EXEC;N=1;Bootstrap$", 51, 6},  // likewise
      {"EXEC;N=9;Bootstrap;Draws=4$", 10, 4},
      {"EXEC;Jackknife$", 7, 5},            // n replications of n - 1 observations, and the final
      {"EXEC;N=4;Pds=2;Bootstrap$", 5, 3},  // 6 observations in groups of 2
  };
  for (const Case& c : cases) {
    replications = 0;
    h_.bridge_.Clear();
    Run("HALT$\n", std::string(c.command) + "\n");
    EXPECT_TRUE(Errors().empty()) << c.command << "\n" << h_.Dump();
    EXPECT_EQ(replications, c.runs) << c.command;
    // Read after the runs, so the draw size has to survive the end of the procedure.
    EXPECT_EQ(BootstrapAccumulator.draw_size, c.draws) << c.command;
  }
  // The jackknife case leaves a variable under this spelling, eight letters long; an index above 1
  // means it was found beyond ONE.
  EXPECT_GT(FindVariable(EngineName("jacknife")), 1);
}

TEST_F(ExecuteTest, QuietRunsSuppressTheModelOutputOnly) {
  // The probe asks for quiet models, as a model command's option does.
  CommandDispatchTable.general[kVerbHalt] = [] {
    Probe();
    ProcedureRunState.quiet_switch = 1;
  };
  // HALT stands ahead of REGRESS in the procedure, so the quiet switch is already set when the
  // first run reaches the model.
  Run("HALT$\nREGRESS;Lhs=y;Rhs=one,x$\n", "EXEC;N=2$\n");
  EXPECT_EQ(probe_runs.size(), 2u);
  EXPECT_FALSE(h_.Has("least squares regression")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Maximum repetitions of PROC"));
  // Both switches must be back at 0 once the runs end, or the user's later commands would stay
  // silent.
  EXPECT_EQ(ProcedureRunState.quiet_switch, 0);
  EXPECT_EQ(OutputSwitches.OutputSuppressed, 0);
}

TEST_F(ExecuteTest, DebugNoCutsTheRunsShort) {
  h_.bridge_.yes_no_answer = 'N';
  // Two HALTs in the procedure and N=4 could give eight probes. The refusal comes before the first
  // one, so the single probe seen is the HALT after EXEC.
  Run("HALT$\nHALT$\n", "EXEC;N=4;Debug$\nHALT$\n");
  // The first procedure command is asked about and refused: the procedure ends and DEBUG with
  // it; the command file goes on with its HALT.
  EXPECT_EQ(probe_runs.size(), 1u);
  EXPECT_TRUE(h_.Has("Maximum repetitions of PROC"));
  EXPECT_EQ(ProcedureBuffer.current_command, 0);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

// Numbered errors: the report line and where it goes, warnings and muting, message boxes,
// the 450-entry message table walked code by code, and the registry of later codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/procedure_run_state.h"
#include "platform/recio/units.h"
#include "tests/support/recording_bridge.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::RecordingBridge;

// Each test reports through the error functions and compares what bridge_ recorded as window
// lines, trace lines and message boxes. The switches that mute warnings or hold back boxes are
// global, so they are put to rest both before and after each test.
class ErrorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetOutputRecords();
    // With input mode 0 no message box appears, so the box tests need mode 1 as their starting
    // point.
    OutputSwitches.InputMode = 1;
    WarningMuteSwitch = 0;
    OptimizerSettings.iteration_word = 0;
    // Codes above 450 print whatever MessageBuffer holds, so a text left by an earlier test would
    // turn up in this one's report.
    MessageBuffer.Set("");
  }
  void TearDown() override {
    WarningMuteSwitch = 0;
    OptimizerSettings.iteration_word = 0;
    ResetOutputRecords();
  }
  RecordingBridge bridge_;
};

// Gives the fixed width of a report line. A string longer than n is cut, not left as it is.
std::string Padded(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

TEST_F(ErrorsTest, CodeOneGoesRedToTheWindowAndTheTraceButNotTheOutputFile) {
  const std::string path = std::string(TBK_BINARY_DIR) + "/errors_test_output.txt";
  // The output file is really open here, so its being empty at the end means the error was kept
  // out of it, not that there was nowhere to write.
  ASSERT_EQ(recio::OpenUnit(kOutputFileUnit, path, recio::FileStatus::kReplace,
                            recio::FileForm::kFormatted),
            0);
  OutputFileState.unit = kOutputFileUnit;
  OutputFileState.open = 1;
  int err = 0;
  ReportError(1, err);
  // The unit is closed before the file is read back, so anything written to it would be on disk by
  // then.
  recio::CloseUnit(kOutputFileUnit);
  OutputFileState = OutputFileStateRecord{};

  EXPECT_EQ(err, 1);
  // 73 characters: a label of 7, a code of 5, ": " and 59 of text.
  const std::string line = Padded("Error      1: Unrecognized command.  (Missing ; ?)", 73);
  ASSERT_EQ(bridge_.output.size(), 1u);
  EXPECT_EQ(bridge_.output[0].text, line);
  EXPECT_EQ(bridge_.output[0].style, kStyleError);
  ASSERT_FALSE(bridge_.trace.empty());
  // The trace indents the line by 8 and keeps 71 of its 73 characters, which makes 79.
  EXPECT_EQ(bridge_.trace.back(), "        " + line.substr(0, 71));
  std::ifstream in(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "");
  std::remove(path.c_str());
}

TEST_F(ErrorsTest, WarningCodesAndLabels) {
  struct Case {
    int code;
    bool warning;
  };
  // The low warning codes are scattered among errors, while 1150 and 1151 stand on either side of
  // the point from which the higher cases are warnings.
  for (Case c : {Case{43, true}, Case{137, true}, Case{141, true}, Case{142, true}, Case{241, true},
                 Case{246, true}, Case{344, true}, Case{1151, true}, Case{5000, true},
                 Case{1150, false}, Case{42, false}, Case{498, false}, Case{451, false}}) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(IsWarningCode(c.code), c.warning);
    bridge_.Clear();
    int err = 0;
    // The cases above 450 have no table text and print this one; the lower codes use their own.
    SetMessage("some text");
    ReportError(c.code, err);
    EXPECT_EQ(err, 1);  // warnings set the flag too
    ASSERT_EQ(bridge_.output.size(), 1u);
    EXPECT_EQ(bridge_.output[0].text.substr(0, 7), c.warning ? "Warning" : "Error  ");
  }
}

TEST_F(ErrorsTest, ErrorsDuringAProcedureRunRaiseItsErrorFlag) {
  struct Case {
    int code;
    int started;  // a procedure runs
    int flag;
  };
  // Only an error during a run raises the flag: 34 from the table and 890 from above it do, the
  // warnings 43 and 1151 do not, and 34 with no procedure started does not either.
  for (Case c :
       {Case{34, 1, 1}, Case{890, 1, 1}, Case{43, 1, 0}, Case{1151, 1, 0}, Case{34, 0, 0}}) {
    SCOPED_TRACE(c.code);
    // Clears the flag so that one case cannot pass on the strength of the case before it.
    ResetProcedureRunState();
    ProcedureRunState.started = c.started;
    int err = 0;
    ReportError(c.code, err);
    EXPECT_EQ(ProcedureRunState.error_flag, c.flag);
  }
  ResetProcedureRunState();
}

TEST_F(ErrorsTest, MutedWarningsShowNothingButErrorsStillShow) {
  WarningMuteSwitch = 1;
  int err = 0;
  ReportError(43, err);
  SetMessage("A late warning.");
  ReportError(1151, err);
  // Muting hides the report but not the result: the caller's flag is still set.
  EXPECT_EQ(err, 1);
  EXPECT_TRUE(bridge_.output.empty());
  EXPECT_TRUE(bridge_.error_boxes.empty());
  ReportError(2, err);
  // OutputTexts gives lines without their trailing blanks, unlike the padded text in
  // bridge_.output.
  EXPECT_EQ(bridge_.OutputTexts(),
            std::vector<std::string>{"Error      2: Command is more than 10,000 characters."});
}

// The counts the batch runner's exit status rests on: warning codes and continuing notes
// whose text says "Warning" are warnings; muted warnings are not counted at all.
TEST_F(ErrorsTest, ReportsAreCountedAsErrorsOrWarnings) {
  ReportCounts = ReportCountsRecord{};
  struct Case {
    int code;
    const char* text;
    bool warning;
  };
  // Code 732 appears twice to show that the text can decide: one that starts with "warning", in
  // small letters and after blanks, counts as a warning, any other as an error.
  for (Case c : {Case{1, "", false}, Case{43, "", true}, Case{1163, "Late.", true},
                 Case{535, "Warning: Name A-B is invalid.", true},
                 Case{732, "  warning. OLS gives a perfect fit.", true},
                 Case{732, "Invalid regression. Y is on both sides.", false},
                 Case{534, "The last 3 variables specified would not fit", false}}) {
    SCOPED_TRACE(c.code);
    // Counts are compared with a copy taken before the report, so each case checks only its own
    // step.
    const ReportCountsRecord before = ReportCounts;
    int err = 0;
    // Codes up to kErrorMessageCount bring their own text; above it the case must supply one.
    if (c.code > kErrorMessageCount)
      ReportErrorText(c.code, c.text, err);
    else
      ReportError(c.code, err);
    // The report leaves its text in MessageBuffer, where the classification can read it
    // afterwards.
    EXPECT_EQ(IsWarningReport(c.code, MessageBuffer.Trimmed()), c.warning);
    EXPECT_EQ(ReportCounts.warnings - before.warnings, c.warning ? 1 : 0);
    EXPECT_EQ(ReportCounts.errors - before.errors, c.warning ? 0 : 1);
  }
  // A note after which its command goes on counts as a warning under any code.
  ReportCountsRecord before = ReportCounts;
  int err = 0;
  ReportContinuingText(529, "Tags name was too long. Truncated to [LONGNA]", err);
  EXPECT_EQ(ReportCounts.warnings, before.warnings + 1);
  // Only the count treats it as a warning; the printed label stays "Error".
  EXPECT_EQ(bridge_.output.back().text.substr(0, 13), "Error    529:");
  // The same code through ReportErrorText counts as an error, so here the function called makes
  // the difference, not the code.
  ReportErrorText(529, "Did not find tags name among variables in READ.", err);
  EXPECT_EQ(ReportCounts.errors, before.errors + 1);
  WarningMuteSwitch = 1;
  before = ReportCounts;
  ReportError(43, err);
  EXPECT_EQ(ReportCounts.warnings, before.warnings);
}

TEST_F(ErrorsTest, DetailLineStandsUnderTheReportsText) {
  int err = 0;
  ReportError(19, err);
  // The detail is indented by 14, the width of "Error     19: ", so that it lines up with the text
  // above it.
  ReportErrorDetail("data.csv: No such file or directory");
  EXPECT_EQ(bridge_.OutputTexts(),
            (std::vector<std::string>{
                "Error     19: OPEN, LOAD, SAVE, READ, or WRITE. Could not open the file.",
                "              data.csv: No such file or directory"}));
  EXPECT_EQ(bridge_.output.back().style, kStyleError);
  EXPECT_NE(bridge_.trace.back().find("data.csv: No such file"), std::string::npos);
}

// An empty text leaves the code's own text: the table's for 1..450, above 450 the text the
// caller left in MessageBuffer; a text of its own replaces it. Refusing reports and gives false.
TEST_F(ErrorsTest, ReportErrorOrTextKeepsTheTextLeftWhenItHasNone) {
  SetMessage("Left by the caller.");
  ReportErrorOrText(600, "");
  ReportErrorOrText(600, "Its own text.");
  // MessageBuffer last held "Its own text.", yet code 1 prints its table text: a leftover text
  // matters only above 450.
  ReportErrorOrText(1, "");
  // The constant false lets a caller report and return failure in one statement.
  EXPECT_FALSE(RefuseWithText(601, "Refused."));
  int err = 0;
  EXPECT_FALSE(RefuseWithText(602, "Refused again.", err));
  EXPECT_EQ(err, 1);
  EXPECT_EQ(
      bridge_.OutputTexts(),
      (std::vector<std::string>{"Error    600: Left by the caller.", "Error    600: Its own text.",
                                "Error      1: Unrecognized command.  (Missing ; ?)",
                                "Error    601: Refused.", "Error    602: Refused again."}));
}

// A form this version does not build: one text; a form too long for the line is named on it
// (broken after a word) and the sentence ends on the line under it, nothing cut. The box shows
// the whole sentence once.
TEST_F(ErrorsTest, FormsNotAvailableHaveOneText) {
  ReportFormNotAvailable("LOGIT;Tree");
  EXPECT_FALSE(RefuseFormNotAvailable("POISSON;FEM with Truncation;Marginal"));
  int err = 0;
  EXPECT_FALSE(RefuseFormNotAvailable(std::string(70, 'x'), err));
  EXPECT_EQ(err, 1);
  // The sentence after the form takes 34 characters. LOGIT;Tree makes 44 and fits within 59; the
  // POISSON form has 36, makes 70 and is split after its name. Seventy x's have no word end, so 59
  // stay on the first line and 11 move down.
  EXPECT_EQ(bridge_.OutputTexts(),
            (std::vector<std::string>{
                "Error    890: LOGIT;Tree is not available in this version.",
                "Error    890: POISSON;FEM with Truncation;Marginal",
                "              is not available in this version.",
                "Error    890: " + std::string(59, 'x'),
                "              " + std::string(11, 'x') + " is not available in this version."}));
  // Five lines but three errors: a continuation line is not counted as a report of its own.
  EXPECT_EQ(ReportCounts.errors, 3);
  ASSERT_EQ(bridge_.error_boxes.size(), 3u);
  // Both lines go into a single box, joined by a line break.
  EXPECT_EQ(bridge_.error_boxes[1],
            "Error    890: POISSON;FEM with Truncation;Marginal\n"
            "              is not available in this version.");
  EXPECT_EQ(bridge_.error_boxes[2], "Error    890: " + std::string(59, 'x') + "\n              " +
                                        std::string(11, 'x') +
                                        " is not available in this version.");
}

TEST_F(ErrorsTest, SuppressedOutputStillShowsTheErrorAndStaysSuppressed) {
  OutputSwitches.OutputSuppressed = 1;
  int err = 0;
  ReportError(1, err);
  EXPECT_EQ(bridge_.output.size(), 1u);
  // The error gets past the suppression without ending it for the output that follows.
  EXPECT_EQ(OutputSwitches.OutputSuppressed, 1);
}

TEST_F(ErrorsTest, MessageBoxConditions) {
  struct Case {
    const char* what;
    int iteration_word, boxes_off, input_mode;
    const char* buffer;  // for code 500
    bool box;
  };
  // Each case after "plain" changes one condition, so a missing box can be put down to that
  // condition alone.
  for (Case c :
       {Case{"plain", 0, 0, 1, "x", true}, Case{"optimiser iterating", 999, 0, 1, "x", false},
        Case{"boxes off", 0, 1, 1, "x", false}, Case{"no input mode", 0, 0, 0, "x", false},
        Case{"blank buffer", 0, 0, 1, "", false}}) {
    SCOPED_TRACE(c.what);
    bridge_.Clear();
    OptimizerSettings.iteration_word = c.iteration_word;
    OutputSwitches.ErrorBoxesOff = c.boxes_off;
    OutputSwitches.InputMode = c.input_mode;
    int err = 0;
    // Code 500 lies above the table, so its text comes from this buffer; when it is blank the line
    // is still printed but no box opens.
    SetMessage(c.buffer);
    ReportError(500, err);
    EXPECT_EQ(bridge_.error_boxes.size(), c.box ? 1u : 0u);
    EXPECT_EQ(bridge_.output.size(), 1u);  // the red line is always there
  }
}

TEST_F(ErrorsTest, EveryTableMessageIsReportedAsStored) {
  // These codes have texts of exactly 60 characters, one more than a report line can show. A table
  // text that reaches or leaves that length must be matched by a change here.
  const std::set<int> full_length = {21,  23,  25,  47,  193, 221, 224, 244,
                                     246, 252, 254, 255, 261, 271, 289, 352};
  for (int code = 1; code <= kErrorMessageCount; ++code) {
    SCOPED_TRACE(code);
    // The table is indexed by the code itself, so the walk starts at 1 and entry 0 is not looked
    // at.
    const std::string_view text = ErrorMessageTable[static_cast<std::size_t>(code)];
    ASSERT_FALSE(text.empty());
    ASSERT_LE(text.size(), 60u);
    EXPECT_NE(text.back(), ' ');
    EXPECT_EQ(text.size() == 60u, full_length.count(code) == 1);
    bridge_.Clear();
    int err = 0;
    ReportError(code, err);
    ASSERT_EQ(bridge_.output.size(), 1u);
    const std::string& line = bridge_.output[0].text;
    ASSERT_EQ(line.size(), 73u);
    char head[16];
    std::snprintf(head, sizeof head, "%s%5d: ", IsWarningCode(code) ? "Warning" : "Error  ", code);
    // The expected line repeats the engine's layout: a 14-character heading, then the text cut or
    // padded to 59.
    EXPECT_EQ(line, head + Padded(std::string(text.substr(0, 59)), 59));
  }
  EXPECT_EQ(ErrorMessageTable[1], "Unrecognized command.  (Missing ; ?)");
  // The lookup also answers for codes inside the main table, not just for the later ones.
  EXPECT_EQ(RegisteredMessageText(233), ErrorMessageTable[233]);
  EXPECT_EQ(ErrorMessageTable[450], "Found NAMELIST:index. Invalid index, < 0; > # of variables");
}

TEST_F(ErrorsTest, SixtyCharacterMessageLosesItsFinalStop) {
  int err = 0;
  ReportError(21, err);
  // The 59 characters kept end with "compile"; the 60th, the full stop, falls off.
  EXPECT_EQ(bridge_.output[0].text,
            "Error     21: CALC - Too many subexpressions in parens. Unable to compile");
}

TEST_F(ErrorsTest, CodesAboveTheTablePrintTheCallersText) {
  int err = 0;
  ReportErrorText(498, "No nonempty subsamples were found!", err);
  EXPECT_EQ(bridge_.OutputTexts(),
            std::vector<std::string>{"Error    498: No nonempty subsamples were found!"});
  // A text beyond 59 characters is cut.
  bridge_.Clear();
  // 70 characters are cut to 59, and 1200 is high enough to carry the warning label.
  ReportErrorText(1200, std::string(70, 'x'), err);
  EXPECT_EQ(bridge_.output[0].text, "Warning 1200: " + std::string(59, 'x'));
}

TEST_F(ErrorsTest, RegistryIsSortedAndFitsTheBuffer) {
  ASSERT_FALSE(RegisteredMessageTable.empty());
  for (std::size_t i = 0; i < RegisteredMessageTable.size(); ++i) {
    const RegisteredMessage& m = RegisteredMessageTable[i];
    SCOPED_TRACE(m.code);
    EXPECT_GT(m.code, kErrorMessageCount);
    EXPECT_FALSE(m.text.empty());
    // The limit is 59 here, not the 60 of the main table, so a registered text is never cut on its
    // line.
    EXPECT_LE(m.text.size(), 59u);
    if (i > 0) {
      // Equal neighbours are allowed, so one code may be registered with more than one text.
      EXPECT_LE(RegisteredMessageTable[i - 1].code, m.code);
    }
  }
  int err = 0;
  ReportRegisteredError(541, err);
  EXPECT_EQ(
      bridge_.OutputTexts(),
      std::vector<std::string>{"Error    541: Only DSTAT and WRITE;list... may exceed 150 vars."});
  // A code that is not registered gives an empty text instead of failing.
  EXPECT_TRUE(RegisteredMessageText(9999).empty());
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

// The services EXECUTE calls: the bootstrap block turned into a procedure and its EXECUTE
// command, and the argument substitution of ;Proc=name(arguments) with its word rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/output.h"
#include "fsrc/transform/execute_command.h"
#include "tests/support/recording_bridge.h"

namespace tbk {
namespace TBK_TEST_FILE {

// SetUpReplications reads a command from CommandBuffer, stores it as a procedure in
// ProcedureBuffer and leaves the command that runs it in CommandBuffer.
// SubstituteProcedureArguments takes the other path into ProcedureBuffer, from an entry of
// ProcedureLibrary. These records are global, so the procedure records are cleared before and
// after each test. A test sets up its input, makes the call, then reads the buffers, the status
// and the error lines that bridge_ recorded.
class ProcedureServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetOutputRecords();
    OutputSwitches.InputMode = 1;
    ClearProcedureRecords();
  }
  void TearDown() override { ClearProcedureRecords(); }
  // Collects from everything recorded since the last bridge_.Clear(), so a loop that expects one
  // error per text must clear first.
  std::vector<std::string> Errors() const {
    std::vector<std::string> e;
    for (const std::string& l : bridge_.OutputTexts())
      if (l.starts_with("Error")) e.push_back(l);
    return e;
  }
  testing::RecordingBridge bridge_;
};

TEST_F(ProcedureServicesTest, BootstrapBlockBecomesAProcedureAndAnExecute) {
  struct Case {
    const char* text;  // the command as the reader leaves it
    const char* execute;
  };
  // REP becomes the N= count in front and 50 stands in when it is absent. The other items follow
  // BOOTSTRAP in their old order, so {BOOTSTRAP;REP=3;PDS=GROUPSIZE} gives
  // N=3;BOOTSTRAP;PDS=GROUPSIZE.
  const Case cases[] = {
      {"LHS=MPG;RHS=ONE,WT{BOOTSTRAP;REP=100}$", "N=100;BOOTSTRAP$"},
      {"LHS=MPG;RHS=ONE,WT{BOOTSTRAP}$", "N=50;BOOTSTRAP$"},
      {"LHS=MPG;RHS=ONE,WT{BOOTSTRAP;PDS=4;DRAWS=10000}$", "N=50;BOOTSTRAP;PDS=4;DRAWS=10000$"},
      {"LHS=MPG;RHS=ONE,WT{BOOTSTRAP;REP=3;PDS=GROUPSIZE}$", "N=3;BOOTSTRAP;PDS=GROUPSIZE$"},
      {"LHS=MPG;RHS=ONE,WT{BOOTSTRAP;PANEL;DRAWS=11}$", "N=50;BOOTSTRAP;PANEL;DRAWS=11$"},
  };
  for (const Case& c : cases) {
    CommandBuffer.Assign(c.text);
    std::string verb = "MODE";
    EXPECT_EQ(SetUpReplications("REGR", verb), 0) << c.text;
    EXPECT_EQ(verb, "EXEC");
    EXPECT_EQ(CommandBuffer.View(1, CommandBuffer.EndPosition()), c.execute) << c.text;
    // Slots 1 and 2 hold the model command and its STOP, so 3 is the next free one. A second pass
    // of the loop also ends at 3, because the new procedure replaces the old one instead of
    // following it.
    EXPECT_EQ(ProcedureBuffer.next_slot, 3);
    EXPECT_EQ(ProcedureBuffer.Command(1), "REGR;LHS=MPG;RHS=ONE,WT$");
    EXPECT_EQ(ProcedureBuffer.Command(2), "STOP$");
    EXPECT_EQ(ProcedureBuffer.line_number[2], kProcedureStopLineNumber);
    EXPECT_EQ(ProcedureBuffer.current_command, 0);  // EXECUTE starts it
  }
  EXPECT_TRUE(Errors().empty());

  // A general verb keeps its own verb; commands without a block are left alone.
  CommandBuffer.Assign("X=1{BOOTSTRAP}$");
  std::string verb = "CREA";
  // With four blanks as the model name, the stored command is built from the verb itself, here
  // CREA.
  EXPECT_EQ(SetUpReplications("    ", verb), 0);
  EXPECT_EQ(ProcedureBuffer.Command(1), "CREA;X=1$");
  // Braces alone do not make a block: {A,B} must come through with verb and text unchanged, and
  // the return value is still 0.
  for (const char* text : {"LHS=Y;RHS=ONE,X$", "LHS=Y;RHS=ONE{A,B}$", "$"}) {
    CommandBuffer.Assign(text);
    verb = "MODE";
    EXPECT_EQ(SetUpReplications("REGR", verb), 0);
    EXPECT_EQ(verb, "MODE");
    EXPECT_EQ(CommandBuffer.View(1, CommandBuffer.EndPosition()), text);
  }
}

TEST_F(ProcedureServicesTest, BadBootstrapBlocksGiveError451) {
  // The numbers sit just outside the limits: REP=2 fails where REP=3 passes above, and DRAWS=10
  // and 10001 fail where 11 and 10000 pass. The first text closes a brace that was never opened.
  const char* texts[] = {"LHS=Y;RHS=ONE,X}$",
                         "LHS=Y;RHS=ONE,X{BOOTSTRAP;REP=2}$",
                         "LHS=Y;RHS=ONE,X{BOOTSTRAP;REP=10000}$",
                         "LHS=Y;RHS=ONE,X{BOOTSTRAP;REP=A}$",
                         "LHS=Y;RHS=ONE,X{BOOTSTRAP;DRAWS=10}$",
                         "LHS=Y;RHS=ONE,X{BOOTSTRAP;DRAWS=10001}$"};
  for (const char* text : texts) {
    bridge_.Clear();
    CommandBuffer.Assign(text);
    std::string verb = "MODE";
    EXPECT_EQ(SetUpReplications("REGR", verb), 1) << text;
    EXPECT_EQ(verb, "MODE");
    ASSERT_EQ(Errors().size(), 1u) << text;
    EXPECT_TRUE(Errors()[0].starts_with("Error    451: ")) << Errors()[0];
  }
  // Inside a running procedure the block would replace it.
  bridge_.Clear();
  // A nonzero current_command marks a procedure as running. The texts above needed the 0 left by
  // SetUp to reach their own errors.
  ProcedureBuffer.current_command = 2;
  CommandBuffer.Assign("LHS=Y;RHS=ONE,X{BOOTSTRAP}$");
  std::string verb = "MODE";
  EXPECT_EQ(SetUpReplications("REGR", verb), 1);
  EXPECT_EQ(Errors(), std::vector<std::string>{
                          "Error    451: A bootstrap block cannot run inside a procedure."});
}

// Files procedure P with parameters and one command.
void FileProcedure(const std::string& command, std::vector<std::string> parameters) {
  ProcedureLibrary.count = 1;
  ProcedureLibraryEntry& e = ProcedureLibrary.procedure[1];
  e = ProcedureLibraryEntry{};
  e.name = EngineName("P");
  // Both commands share one string, located by 1-based inclusive positions. For CREATE;A=B$ (11
  // characters) the command is 1 to 11 and STOP$ is 12 to 16.
  e.text = command + "STOP$";
  e.start[1] = 1;
  e.end[1] = static_cast<int>(command.size());
  e.line_number[1] = 10;
  e.start[2] = e.end[1] + 1;
  e.end[2] = static_cast<int>(e.text.size());
  e.line_number[2] = kProcedureStopLineNumber;
  e.slots = 3;
  e.parameter_count = static_cast<int>(parameters.size());
  for (std::size_t k = 0; k < parameters.size(); ++k)
    e.parameter[k + 1] = EngineName(parameters[k]);
}

TEST_F(ProcedureServicesTest, ArgumentsReplaceParametersStandingAsWholeWords) {
  struct Case {
    const char* command;
    const char* arguments;
    const char* result;
  };
  // An argument is put in whole when the parameter is a word by itself, but after the prefix B_ it
  // is cut so that the name keeps to 8 characters: LONGNAME gives B_LONGNA. The B of that prefix
  // is not replaced. Quotes and @ end a word, while a period does not, so A.B stays.
  const Case cases[] = {
      {"CREATE;A=B+1$", "X,Y}", "CREATE;X=Y+1$"},
      {"CREATE;AB=A1+BA+A.B$", "X,Y}", "CREATE;AB=A1+BA+A.B$"},  // not whole words
      {"CREATE;B_A=A*(B)^A$", "LONGNAME,Y}", "CREATE;B_LONGNA=LONGNAME*(Y)^LONGNAME$"},
      {"CREATE;XB_A=1$", "Z,Y}", "CREATE;XB_A=1$"},  // B_ must begin the name
      {"TITLE;\"A\" and 'B' @A$", "X,Y}", "TITLE;\"X\" and 'Y' @X$"},
      {"CREATE;A=B$", "LOG(X),Y}", "CREATE;LOG(X)=Y$"},
  };
  for (const Case& c : cases) {
    FileProcedure(c.command, {"A", "B"});
    // Starts at 1 so that the 0 expected below must have been set by the call.
    int status = 1;
    SubstituteProcedureArguments(1, c.arguments, status);
    EXPECT_EQ(status, 0) << c.command;
    EXPECT_EQ(ProcedureBuffer.Command(1), c.result) << c.command;
    EXPECT_EQ(ProcedureBuffer.Command(2), "STOP$");
    EXPECT_EQ(ProcedureBuffer.next_slot, 3);
  }
  EXPECT_TRUE(Errors().empty());
}

TEST_F(ProcedureServicesTest, ArgumentCountsMustMatch) {
  FileProcedure("CREATE;A=B$", {"A", "B"});
  const std::string before = ProcedureBuffer.text;
  // The closing brace ends the list. Counting stops at 16, which is why the 17 arguments are
  // reported as 16 found.
  for (const char* arguments : {"X}", "X,Y,Z}", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17}"}) {
    int status = 0;
    SubstituteProcedureArguments(1, arguments, status);
    EXPECT_EQ(status, 1) << arguments;
  }
  // The three calls share one recording without a clear between them, so the errors appear in call
  // order.
  EXPECT_EQ(Errors(), (std::vector<std::string>{
                          "Error    570: Expected  2 parameters for P       . Found  1.",
                          "Error    570: Expected  2 parameters for P       . Found  3.",
                          "Error    570: Expected  2 parameters for P       . Found 16."}));
  EXPECT_EQ(ProcedureBuffer.text, before);  // nothing copied
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

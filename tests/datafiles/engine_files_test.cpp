// OPEN and CLOSE of engine files: the internal opens of the data readers and writers, the
// output file with its blank first column and results banner, nested command files that
// return to the main file and are kept, the export file, the refusals (13, 19, 243, 387) and
// the choice of project reader by the file's first word.
#include "fsrc/datafiles/engine_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/workspace.h"
#include "platform/recio/units.h"
#include "tests/support/recording_bridge.h"

namespace tbk {
namespace TBK_TEST_FILE {

std::vector<std::string> calls;

// CALC stands in for any command: it records its text and writes one output line.
void CalcRoutine() {
  const int end = CommandBuffer.EndPosition();
  calls.emplace_back(CommandBuffer.View(1, end));
  WriteOutputLine("line " + calls.back());
}
// MATR writes a results banner.
void BannerRoutine() {
  WriteResultsHeader(0);
}

// The bridge that tells the reader where the run text ends, so STOP is not echoed.
class RunBridge : public testing::RecordingBridge {
 public:
  void AdvanceRunPosition(int first, int, int& done) override {
    done = run_length >= 0 && first > run_length ? 1 : 0;
  }
  long long run_length = -1;
};

class EngineFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    recio::CloseAllUnits();
    ResetCommandReader();
    ResetOutputRecords();
    CommandDispatchTable = CommandDispatchTableRecord{};
    CommandDispatchTable.general[kVerbOpen] = &RunOpenCommand;
    CommandDispatchTable.general[kVerbCalculate] = &CalcRoutine;
    CommandDispatchTable.general[kVerbMatrix] = &BannerRoutine;
    calls.clear();
    ExportUnit = 0;
    char dir[] = "/tmp/tbkfilesXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    recio::CloseAllUnits();
    CommandDispatchTable = CommandDispatchTableRecord{};
    ImputationRunState = {};
    ProcedureBuffer.current_command = 0;
    CurrentCommandNumber = 0;
    ExportUnit = 0;
    std::string cmd = "rm -rf '" + dir_ + "'";
    (void)std::system(cmd.c_str());
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

  // One run as the bridge makes it: a temporary command file with the closing STOP.
  void Run(const std::string& text) {
    CommandFileName = Path("tbkrun");
    Write(CommandFileName, text + "\r\nSTOP");
    bridge_.run_length = static_cast<long long>(text.size());
    ExecuteCommands();
  }
  // Runs OpenEngineFile for command number `number` on command text `text`.
  int Open(int number, const std::string& text, std::string name = std::string(255, ' ')) {
    CurrentCommandNumber = number;
    CommandBuffer.Assign(text);
    int err = 0;
    OpenEngineFile(name, err);
    name_ = name;
    return err;
  }
  std::vector<std::string> Errors() const {
    std::vector<std::string> lines;
    for (const std::string& t : bridge_.OutputTexts())
      if (t.starts_with("Error")) lines.push_back(t.substr(0, 12));
    return lines;
  }

  RunBridge bridge_;
  std::string dir_;
  std::string name_;
};

TEST_F(EngineFilesTest, InternalCodesOpenTheDataUnits) {
  Write(Path("in.txt"), "1 2\n");
  // Code 51: unit 10 as text; a leading "=" of the name is dropped.
  EXPECT_EQ(Open(51, "FILE=x$", "=" + Path("in.txt")), 0);
  std::string line;
  EXPECT_EQ(recio::ReadLine(10, line), recio::kOk);
  EXPECT_EQ(line, "1 2");
  // Code 53: unit 10 as a byte stream.
  EXPECT_EQ(Open(53, "FILE=x$", Path("in.txt")), 0);
  char bytes[3] = {};
  EXPECT_EQ(recio::ReadBytes(10, bytes, 3), recio::kOk);
  EXPECT_EQ(std::string(bytes, 3), "1 2");
  // Code 151: unit 19 as text, created.
  EXPECT_EQ(Open(151, "FILE=x$", Path("out.csv")), 0);
  recio::WriteLine(19, "a,b");
  recio::CloseUnit(19);
  EXPECT_EQ(Read(Path("out.csv")), "a,b\n");
  // Code 152: a byte stream written afresh, so a longer old file leaves no tail.
  Write(Path("out.bin"), "0123456789");
  EXPECT_EQ(Open(152, "FILE=x$", Path("out.bin")), 0);
  recio::WriteBytes(19, "ab", 2);
  recio::CloseUnit(19);
  EXPECT_EQ(Read(Path("out.bin")), "ab");
  EXPECT_TRUE(Errors().empty());
}

TEST_F(EngineFilesTest, AMissingDataFileGives19Then13) {
  EXPECT_EQ(Open(51, "FILE=x$", Path("missing.dat")), 1);
  EXPECT_EQ(Errors(), (std::vector<std::string>{"Error     19", "Error     13"}));
  EXPECT_FALSE(recio::IsUnitOpen(10));
}

TEST_F(EngineFilesTest, OutputFileGetsLinesWithTheBlankColumnAndTheBanner) {
  const std::string out = Path("a.out");
  Run("CALC;a=1$\nOPEN;OUTPUT=" + out + "$\nCALC;b=2$\nMATRIX;x$\nCALC;c=3$\n");
  RunCloseCommand();
  EXPECT_EQ(OutputFileState.open, 0);
  EXPECT_EQ(OutputFileState.unit, kStandardOutputUnit);
  EXPECT_FALSE(recio::IsUnitOpen(9));
  const std::string text = Read(out);
  EXPECT_EQ(text.find("line A=1$"), std::string::npos);  // written before the OPEN
  EXPECT_EQ(text.rfind(" line B=2$\n", 0), 0u) << text;
  EXPECT_NE(text.find(" +=========="), std::string::npos);
  EXPECT_NE(text.find(" | TARBEK Estimation Results"), std::string::npos);
  EXPECT_NE(text.find("\n line C=3$\n"), std::string::npos);
  // Output after CLOSE stays out of the file.
  WriteOutputLine("after close");
  EXPECT_EQ(Read(out), text);
}

TEST_F(EngineFilesTest, ASecondOutputFileClosesTheFirst) {
  Run("OPEN;OUTPUT=" + Path("a.out") + "$\nCALC;a=1$\nOPEN;OUTPUT=" + Path("b.out") +
      "$\nCALC;b=2$\n");
  EXPECT_EQ(Read(Path("a.out")), " line A=1$\n");
  RunCloseCommand();
  EXPECT_EQ(Read(Path("b.out")), " line B=2$\n");
}

TEST_F(EngineFilesTest, NestedInputFileRunsReturnsAndIsKept) {
  const std::string nested = Path("nested.tbk");
  Write(nested, "CALC;b=2$\nCALC;c=3$\n");
  Run("CALC;a=1$\nOPEN;INPUT=" + nested + "$\nCALC;d=4$\n");
  EXPECT_EQ(calls, (std::vector<std::string>{"A=1$", "B=2$", "C=3$", "D=4$"}));
  EXPECT_TRUE(Exists(nested));
  EXPECT_EQ(Read(nested), "CALC;b=2$\nCALC;c=3$\n");
  EXPECT_FALSE(Exists(CommandFileName));  // the run's own temporary file is gone
  EXPECT_TRUE(Errors().empty());
}

TEST_F(EngineFilesTest, AMissingNestedFileGives19And13AndEndsTheRun) {
  Run("OPEN;INPUT=" + Path("missing.tbk") + "$\nCALC;a=1$\n");
  EXPECT_EQ(Errors(), (std::vector<std::string>{"Error     19", "Error     13"}));
  EXPECT_TRUE(calls.empty());
  EXPECT_FALSE(Exists(CommandFileName));
}

TEST_F(EngineFilesTest, QuotedNamesLoseTheirQuotes) {
  const std::string out = Path("with blank.out");
  EXPECT_EQ(Open(kVerbOpen, "OUTPUT=\"" + out + "\"$"), 0);
  EXPECT_EQ(name_.substr(0, out.size() + 1), out + " ");
  WriteOutputLine("x");
  RunCloseCommand();
  EXPECT_EQ(Read(out), " x\n");
}

TEST_F(EngineFilesTest, RefusalsAndCommandsThatDoNothing) {
  struct Case {
    int number;
    const char* text;
    std::vector<std::string> errors;
  };
  const Case cases[] = {
      {kVerbOpen, "FILE=x$", {}},                  // OPEN;FILE= does nothing
      {kVerbOpen, "INPUT=$", {}},                  // a blank name does nothing
      {kVerbOpen, "XYZ=a$", {"Error     13"}},     // no known key
      {kVerbOpen, "$", {"Error    243"}},          // nothing after the verb
      {kVerbSave, "OUTPUT=a$", {"Error    387"}},  // SAVE needs ;FILE=
      {kVerbLoad, "INPUT=a$", {"Error    387"}},   // LOAD too
  };
  for (const Case& c : cases) {
    bridge_.Clear();
    Open(c.number, c.text);
    EXPECT_EQ(Errors(), c.errors) << c.text;
  }
  EXPECT_EQ(InputUnits.base, kStandardInputUnit);
  EXPECT_FALSE(recio::IsUnitOpen(18));
}

TEST_F(EngineFilesTest, ProceduresMayNotOpenFilesButMayReadData) {
  ProcedureBuffer.current_command = 3;
  Open(kVerbOpen, "OUTPUT=" + Path("p.out") + "$");
  EXPECT_EQ(Errors(), (std::vector<std::string>{"Error    243"}));
  EXPECT_FALSE(Exists(Path("p.out")));
  bridge_.Clear();
  Write(Path("d.txt"), "1\n");
  EXPECT_EQ(Open(51, "FILE=x$", Path("d.txt")), 0);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(EngineFilesTest, ExportFileIsProbedRewoundAndClosedWithThreeBlankLines) {
  const std::string csv = Path("x.csv");
  EXPECT_EQ(Open(kVerbOpen, "EXPORT=" + csv + "$"), 0);
  EXPECT_EQ(ExportUnit, kExportFileUnit);
  recio::WriteLine(ExportUnit, "b,1.5");
  CommandBuffer.Assign("EXPORT$");
  RunCloseCommand();
  EXPECT_EQ(ExportUnit, 0);
  EXPECT_FALSE(recio::IsUnitOpen(kExportFileUnit));
  const std::string blank(80, ' ');
  EXPECT_EQ(Read(csv), "b,1.5\n" + blank + "\n" + blank + "\n" + blank + "\n");
}

TEST_F(EngineFilesTest, CloseExportWithoutAnExportFileLeavesTheOutputFileOpen) {
  Open(kVerbOpen, "OUTPUT=" + Path("a.out") + "$");
  CommandBuffer.Assign("EXPORT$");
  RunCloseCommand();
  EXPECT_EQ(OutputFileState.open, 1);
  WriteOutputLine("still here");
  CommandBuffer.Assign("$");
  RunCloseCommand();
  EXPECT_EQ(Read(Path("a.out")), " still here\n");
}

TEST_F(EngineFilesTest, CloseEngineFileLeavesStandardUnitsAndResetsTheOutputUnit) {
  CloseEngineFile(5);
  CloseEngineFile(6);
  Open(kVerbOpen, "OUTPUT=" + Path("a.out") + "$");
  CloseEngineFile(9);
  EXPECT_EQ(OutputFileState.unit, kStandardOutputUnit);
  EXPECT_FALSE(recio::IsUnitOpen(9));
}

TEST(ProjectSaveFileName, AddsTheExtensionAndThePassNumber) {
  EXPECT_EQ(ProjectSaveFileName("work   "), "work.tpj");
  EXPECT_EQ(ProjectSaveFileName("work.TPJ"), "work.TPJ");
  EXPECT_EQ(ProjectSaveFileName("work.tpj"), "work.tpj");
  EXPECT_EQ(ProjectSaveFileName("x", 2), "x_002.tpj");
  EXPECT_EQ(ProjectSaveFileName("x.tpj", 1), "x_001.tpj");
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

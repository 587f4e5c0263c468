// DEFINE definitions, the DATA codebook and their hidden matrices in the project file.
#include "fsrc/core/define_data.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/workspace.h"
#include "platform/recio/units.h"
#include "tests/support/recording_bridge.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::RecordingBridge;

constexpr int kTestUnit = 41;

// Each test drives the definition and codebook routines directly and then reads the shared tables
// they fill. Errors are checked through the lines that bridge_ records, so what the tests see is
// what a user would be shown. The records are global, and SetUp empties them before each test.
class DefineDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetOutputRecords();
    OutputSwitches.InputMode = 1;
    OutputSwitches.ErrorBoxesOff = 1;
    ResetWorkspaceRecords();
    ResetDefinitionRecords();
    bridge_.Clear();
  }
  void TearDown() override {
    // The unit is closed before its file is removed. Tests that open no file pass here too, with
    // path_ still empty, so nothing is deleted for them.
    recio::CloseUnit(kTestUnit);
    if (!path_.empty()) std::filesystem::remove(path_);
  }

  std::vector<int> ErrorCodes() const {
    std::vector<int> codes;
    // A report line starts with a seven-character label and a five-wide code: "Error    511: ..."
    // gives "  511", and stoi skips the blanks. An error-styled line without a code there, such as
    // an indented detail line, would make stoi throw.
    for (const auto& line : bridge_.output)
      if (line.style == kStyleError) codes.push_back(std::stoi(line.text.substr(7, 5)));
    return codes;
  }

  // Opens a text file of the given lines as the test unit.
  void OpenLines(const std::vector<std::string>& lines, bool final_newline = true) {
    // The process id keeps test programs running side by side apart. Within one process the name
    // is the same on every call, so a test that calls this twice must close the unit first.
    path_ = (std::filesystem::temp_directory_path() /
             ("tbk_define_data_" + std::to_string(::getpid()) + ".txt"))
                .string();
    std::ofstream out(path_, std::ios::binary);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      out << lines[i];
      if (i + 1 < lines.size() || final_newline) out << '\n';
    }
    // Closing flushes the text to disk before the unit opens the same path.
    out.close();
    // A failed ASSERT leaves only this helper, not the test that called it, so the test would run
    // on without its unit.
    ASSERT_EQ(
        recio::OpenUnit(kTestUnit, path_, recio::FileStatus::kOld, recio::FileForm::kFormatted), 0);
  }

  // Texts are stored padded with blanks and numbered from 1. For an all-blank text
  // find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is empty.
  std::string Text(int i) const {
    const std::string& t = DefinitionTable.text[static_cast<std::size_t>(i)];
    return t.substr(0, t.find_last_not_of(' ') + 1);
  }

  CDataArea area_{9000};
  RecordingBridge bridge_;
  std::string path_;
};

TEST_F(DefineDataTest, DefineKeepsTheTextAsTyped) {
  CommandBuffer.Assign("DEFINE;X = Some text$");
  DefineCommand();
  ASSERT_EQ(DefinitionTable.count, 1);
  EXPECT_EQ(DefinitionTable.name[1].str(), "X");
  EXPECT_EQ(Text(1), "Some text");
  EXPECT_EQ(DefinitionTable.text[1].size(), 64u);
  // The name loses its blanks and is upper-cased; a second DEFINE replaces the text.
  CommandBuffer.Assign("define; x  =Other  Text, with case$ trailing");
  DefineCommand();
  ASSERT_EQ(DefinitionTable.count, 1);
  EXPECT_EQ(Text(1), "Other  Text, with case");
  // Seventy characters are given and 64 kept: a long text is cut without an error, while a name
  // that is too long is refused.
  CommandBuffer.Assign("DEFINE;in come=" + std::string(70, 'z') + "$");
  DefineCommand();
  ASSERT_EQ(DefinitionTable.count, 2);
  EXPECT_EQ(DefinitionTable.name[2].str(), "INCOME");
  EXPECT_EQ(Text(2), std::string(64, 'z'));
  EXPECT_EQ(FindDefinition(EngineName("INCOME")), 2);
  EXPECT_EQ(FindDefinition(EngineName("Y")), 0);
  EXPECT_TRUE(ErrorCodes().empty());
}

TEST_F(DefineDataTest, MalformedDefineReports511AndChangesNothing) {
  // In order: no ";", no "=", no "$", an empty name, a name of 11 letters, a "$" ahead of the "=",
  // and an empty command.
  for (const char* text : {"DEFINE X=abc$", "DEFINE;X abc$", "DEFINE;X=abc", "DEFINE;=abc$",
                           "DEFINE;TOOLONGNAME=abc$", "DEFINE;X$=abc", ""}) {
    bridge_.Clear();
    CommandBuffer.Assign(text);
    DefineCommand();
    EXPECT_EQ(ErrorCodes(), std::vector<int>{511}) << text;
    EXPECT_EQ(DefinitionTable.count, 0) << text;
  }
  // The ";" must come within the first 30 characters.
  CommandBuffer.Assign(std::string(30, ' ') + ";X=a$");
  // Thirty blanks put the ";" in column 31, one past the limit. Only the count is checked, because
  // the report from the last loop case is still recorded.
  DefineCommand();
  EXPECT_EQ(DefinitionTable.count, 0);
}

TEST_F(DefineDataTest, FullTableRefusesANewName) {
  for (int i = 1; i <= kDefinitionLimit; ++i) {
    CommandBuffer.Assign("DEFINE;D" + std::to_string(i) + "=t$");
    DefineCommand();
  }
  ASSERT_EQ(DefinitionTable.count, kDefinitionLimit);
  EXPECT_TRUE(ErrorCodes().empty());
  CommandBuffer.Assign("DEFINE;NEW=t$");
  DefineCommand();
  // A full table shares code 511 with a malformed command, so the code alone does not tell the two
  // apart.
  EXPECT_EQ(ErrorCodes(), std::vector<int>{511});
  EXPECT_EQ(DefinitionTable.count, kDefinitionLimit);
  // An existing name may still be redefined.
  CommandBuffer.Assign("DEFINE;D7=changed$");
  // A known name takes no new entry, so the limit does not stand in its way.
  DefineCommand();
  EXPECT_EQ(Text(7), "changed");
}

TEST_F(DefineDataTest, DefinitionsRoundTripThroughTheHiddenMatrix) {
  CommandBuffer.Assign("DEFINE;X=Some text {with} odd ~ chars!$");
  DefineCommand();
  CommandBuffer.Assign("DEFINE;Y_2=\"quoted\" and back\\slash$");
  DefineCommand();
  // Argument 0 writes the table into the hidden matrix; argument 1 further down reads it back and
  // deletes the matrix.
  PackDefinitionsMatrix(0);
  const int slot = FindMatrix(EngineName("defnmtrx"));
  ASSERT_GT(slot, 0);
  // One row for each definition. An element holds two characters as first + 1000 * second, so "X"
  // and a blank give 88 + 32000 = 32088. The 36 columns are therefore 72 characters: 64 of text
  // and 8 for the name.
  EXPECT_EQ(MatrixTable.rows[static_cast<std::size_t>(slot)], 2);
  EXPECT_EQ(MatrixTable.columns[static_cast<std::size_t>(slot)], 36);
  // Element 1 of row 1: "X" and a blank.
  EXPECT_EQ(
      MatrixWorkArea[static_cast<std::size_t>(MatrixTable.start[static_cast<std::size_t>(slot)])],
      88 + 1000 * 32);
  // Emptying the table first proves that the definitions found afterwards came from the matrix.
  ResetDefinitionRecords();
  PackDefinitionsMatrix(1);
  ASSERT_EQ(DefinitionTable.count, 2);
  EXPECT_EQ(DefinitionTable.name[1].str(), "X");
  EXPECT_EQ(Text(1), "Some text {with} odd ~ chars!");
  EXPECT_EQ(DefinitionTable.name[2].str(), "Y_2");
  EXPECT_EQ(Text(2), " quoted  and back slash");  // characters outside the table come back blank
  EXPECT_EQ(FindMatrix(EngineName("defnmtrx")), 0);
}

TEST_F(DefineDataTest, HiddenMatricesOfTheWrongShapeAreIgnored) {
  int err = 0;
  // One column short of the 36 that a packed definition takes. The shape is what must turn the
  // matrix away.
  StoreNamedMatrix(std::vector<double>(35, 65.0), EngineName("defnmtrx"), 1, 35, err);
  StoreNamedMatrix(std::vector<double>(79, 65.0), EngineName("codebook"), 1, 79, err);
  PackDefinitionsMatrix(1);
  RestoreCodebookMatrix();
  EXPECT_EQ(DefinitionTable.count, 0);
  EXPECT_EQ(Codebook.count, 0);
  // A refused matrix stays in the workspace, whereas one that is read back is deleted.
  EXPECT_GT(FindMatrix(EngineName("defnmtrx")), 0);
  EXPECT_TRUE(bridge_.output.empty());
  // Garbage values decode as blanks, never as a crash.
  std::vector<double> row(36, -1e9);
  // Converting NaN to an integer is undefined in C++, so the decoder has to catch such a value
  // before it makes a character of it.
  row[0] = std::nan("");
  // The refused matrix still holds this name and goes before a row of the right width is stored.
  DeleteNamedMatrix(EngineName("defnmtrx"));
  StoreNamedMatrix(row, EngineName("defnmtrx"), 1, 36, err);
  PackDefinitionsMatrix(1);
  // The row count decides how many definitions come back, so an unreadable row still makes an
  // entry, with a blank name.
  ASSERT_EQ(DefinitionTable.count, 1);
  EXPECT_TRUE(DefinitionTable.name[1].blank());
}

TEST_F(DefineDataTest, DataReadsTheCodebookUpToEndData) {
  OpenLines({"First line of the codebook", "  second, indented", "enddata", "not read"});
  // DATA reads from the reader's current input unit.
  const InputUnitsRecord saved = InputUnits;
  // InputUnits is shared with the command reader, so the test borrows it for this one call and
  // puts it back at once.
  InputUnits.current = kTestUnit;
  ReadTextLine();
  InputUnits = saved;
  ASSERT_EQ(Codebook.count, 2);
  EXPECT_EQ(Codebook.line[1].substr(0, 26), "First line of the codebook");
  EXPECT_EQ(Codebook.line[1].size(), 80u);
  EXPECT_EQ(Codebook.line[2].substr(0, 18), "  second, indented");
  EXPECT_TRUE(bridge_.output.empty());
  std::string next;
  // The next read shows that the closing line was consumed and nothing beyond it.
  ASSERT_EQ(recio::ReadLine(kTestUnit, next), 0);
  EXPECT_EQ(next, "not read");
}

TEST_F(DefineDataTest, DataKeeps255LinesAndReportsTheEndOfFile) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 300; ++i) lines.push_back("line " + std::to_string(i));
  OpenLines(lines);
  ReadTextLine(kTestUnit);
  EXPECT_EQ(Codebook.count, 255);
  EXPECT_EQ(Codebook.line[255].substr(0, 8), "line 255");
  EXPECT_TRUE(bridge_.output.empty());  // it stops at line 256, before the end
  std::string next;
  ASSERT_EQ(recio::ReadLine(kTestUnit, next), 0);
  EXPECT_EQ(next, "line 257");

  // OpenLines uses the same path and unit again, so the first file must be closed here.
  recio::CloseUnit(kTestUnit);
  // Without a closing line or a final newline, the last line is still kept and the end of the file
  // is reported.
  OpenLines({"only", "two"}, false);
  ReadTextLine(kTestUnit);
  EXPECT_EQ(Codebook.count, 2);
  ASSERT_EQ(bridge_.OutputTexts(), std::vector<std::string>{"End of file"});
}

TEST_F(DefineDataTest, CodebookRoundTripsAndIsShownInABox) {
  // The first four letters of the closing word are enough to end the codebook.
  OpenLines({"Codebook: x is income", std::string(80, 'W'), "ENDD"});
  ReadTextLine(kTestUnit);
  StoreCodebookMatrix();
  ASSERT_GT(FindMatrix(EngineName("codebook")), 0);
  Codebook.count = 0;
  RestoreCodebookMatrix();
  ASSERT_EQ(Codebook.count, 2);
  EXPECT_EQ(Codebook.line[1].substr(0, 21), "Codebook: x is income");
  EXPECT_EQ(FindMatrix(EngineName("codebook")), 0);
  const std::string rule = "+" + std::string(78, '-') + "+";
  // The box shows columns 2 to 79 of each 80-character line, so the "C" of "Codebook" is missing
  // and 80 W's become 78. The first line has 20 characters left and 58 blanks to fill the width.
  const std::vector<std::string> expect = {rule,
                                           "|odebook: x is income" + std::string(58, ' ') + "|",
                                           "|" + std::string(78, 'W') + "|", rule, ""};
  EXPECT_EQ(bridge_.OutputTexts(), expect);
  // No lines: no matrix.
  Codebook.count = 0;
  StoreCodebookMatrix();
  EXPECT_EQ(FindMatrix(EngineName("codebook")), 0);
}

TEST_F(DefineDataTest, SkipUnformattedRecordsReadsOneRecordPerSignificantByte) {
  path_ =
      (std::filesystem::temp_directory_path() / ("tbk_skip_" + std::to_string(::getpid()) + ".bin"))
          .string();
  ASSERT_EQ(
      recio::OpenUnit(kTestUnit, path_, recio::FileStatus::kReplace, recio::FileForm::kUnformatted),
      0);
  // Each record holds its own number, so the next one read tells how many were skipped.
  for (unsigned char b = 1; b <= 5; ++b) {
    const unsigned char rec[1] = {b};
    ASSERT_EQ(recio::WriteRecord(kTestUnit, rec), 0);
  }
  recio::RewindUnit(kTestUnit);
  // 316 is above 255 and below 65,536, hence two bytes; records 1 and 2 are passed over and 3
  // comes next.
  SkipUnformattedRecords(kTestUnit, 300);  // 316: two bytes
  std::vector<unsigned char> record;
  ASSERT_EQ(recio::ReadRecord(kTestUnit, record), 0);
  EXPECT_EQ(record, std::vector<unsigned char>{3});
  // Only records 4 and 5 are left for three reads, so the skip must bear running into the end of
  // the file.
  SkipUnformattedRecords(kTestUnit, 100000);  // 100,016: three bytes, the file ends first
  EXPECT_NE(recio::ReadRecord(kTestUnit, record), 0);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

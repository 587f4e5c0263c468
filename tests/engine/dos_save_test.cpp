// LOAD of old DOS save files: the files are written by tests/oracle/project/make_dos_saves.py
// from the record table of that generation, independently of the engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/records/observation_labels.h"
#include "fsrc/datafiles/project_file.h"
#include "fsrc/numerics/random.h"
#include "tests/engine/project_harness.h"
#include "tests/support/reference_text.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

// Writes stored DOS save files, whole or damaged, into the harness's directory, runs LOAD on them
// and inspects the engine's global tables. The tests fill the workspace through Prepare first, so
// that a good load can be seen to replace its contents and a refused one can be checked against a
// WorkspaceDigest taken beforehand. Damaged variants are made in memory by cutting the good bytes
// or overwriting them at positions read by Offsets, so dos_offsets.txt and dos_infile.sav have to
// describe the same layout. The DosDataFile tests cover a save whose data sit in a second file,
// DOSDATA.TMP.
std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(TBK_SOURCE_DIR) + "/tests/oracle/project/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before LOAD opens it. Binary mode keeps bytes that look like line ends from being
  // translated.
  std::ofstream(path, std::ios::binary) << bytes;
}

// Maps a field's name to its byte position in dos_infile.sav; the entry "length" holds the size of
// the whole file instead. Reading stops at the first pair that does not parse.
std::map<std::string, int> Offsets() {
  std::map<std::string, int> m;
  std::istringstream in(WithoutCommentLines(Fixture("dos_offsets.txt")));
  std::string key;
  int at = 0;
  while (in >> key >> at) m[key] = at;
  return m;
}

double Cell(const char* name, int row) {
  const int slot = FindVariable(EngineName(name));
  // A name that is not found has slot 0, and the test gets -12345, a value none of the expected
  // cells has, so a lost variable shows up as a plain mismatch. Data columns are numbered one
  // below the slot.
  return slot > 1 ? FetchDataCell(row, slot - 1) : -12345.0;
}

std::vector<double> MatrixValues(const char* name) {
  const int slot = FindMatrix(EngineName(name));
  std::vector<double> m;
  // An unknown name gives an empty vector, which differs from the expected contents without
  // touching the work array.
  if (slot == 0) return m;
  const int n = MatrixTable.rows[At(slot)] * MatrixTable.columns[At(slot)];
  // The elements lie one after another in the shared work array from the matrix's start, so rows
  // times columns of them are read in stored order.
  for (int i = 0; i < n; ++i) m.push_back(GetMatrixWorkElement(MatrixTable.start[At(slot)] + i));
  return m;
}

// The notes a successful load must give; the first test looks for each of them both in the output
// and in the trace.
const char* const kNotes[] = {
    "Session restored from DOS SAVE file.",
    "NOTE: Could not restore calendar. If time series, use DATES",
    "Any text editor, current proc. and proc library were lost.",
    "Could not recover ;HOLD model results. If lost, pls remake.",
    "You should now save the current session with TARBEK/W.",
};

bool TraceHas(const ProjectHarness& h, const std::string& text) {
  for (const std::string& line : h.bridge_.trace)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// A workspace with something in it, for the refusals to leave as it was.
void Prepare(ProjectHarness& h) {
  h.Run("READ;Nobs=3;Nvar=2;Names=P,Q$\n1 2\n3 4\n5 6\nCALC;K=9$\nMATRIX;M=[1,2/3,4]$");
  // Drops the messages of the set-up commands, so that what a test finds afterwards comes from its
  // own LOAD.
  h.bridge_.Clear();
}

TEST(DosSave, DataInTheFileComesBackWithEveryRecord) {
  ProjectHarness h;
  Prepare(h);
  const std::string path = h.Path("dos_infile.sav");
  WriteFile(path, Fixture("dos_infile.sav"));
  h.Run("LOAD;File=" + path + "$");
  EXPECT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Loading project from a SAVE file made by a PC/DOS version"));
  for (const char* note : kNotes) {
    EXPECT_TRUE(h.Has(note)) << note << "\n" << h.Dump();
    EXPECT_TRUE(TraceHas(h, note)) << note;
  }
  EXPECT_EQ(DataAreaShape.VariableCount, 3);
  // One past the last row: 45 rows give 46, as the 4 rows of the separate file give 5 further
  // down.
  EXPECT_EQ(DataAreaShape.DataRowMark, 46);
  // 45 rows less row 10, which the flags leave out.
  EXPECT_EQ(DataAreaShape.SampleCount, 44);
  // P, like M and K below, was made by Prepare; finding it gone shows that the load replaces the
  // old workspace rather than adding to it.
  EXPECT_EQ(FindVariable(EngineName("P")), 0);
  for (int r : {1, 10, 45}) {
    EXPECT_EQ(Cell("X", r), r);
    EXPECT_EQ(Cell("Y", r), 2 * r + 0.5);
    EXPECT_EQ(Cell("Z", r), r / 4.0);
  }
  // 45 rows from four int16 flag words: row 10 is out of the sample.
  EXPECT_TRUE(IsRowFlagged(9));
  EXPECT_FALSE(IsRowFlagged(10));
  EXPECT_TRUE(IsRowFlagged(11));
  EXPECT_TRUE(IsRowFlagged(45));
  EXPECT_EQ(MatrixValues("B"), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(MatrixValues("VARB").size(), 9u);
  EXPECT_EQ(MatrixValues("VARB")[8], 9.0);
  EXPECT_EQ(MatrixValues("MYMAT"), (std::vector<double>{0.5, 1.5, 2.5, 3.5}));
  EXPECT_EQ(FindMatrix(EngineName("M")), 0);
  double value = 0;
  int missing = 0;
  GetScalarByName(EngineName("MYS"), value, missing);
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(value, 2.5);
  GetScalarByName(EngineName("K"), value, missing);
  // K was 9 before the load, so the missing flag must now be set.
  EXPECT_EQ(missing, 1);
  ASSERT_EQ(NamelistTable.count, 1);
  EXPECT_EQ(NamelistTable.name[1], EngineName("XS"));
  EXPECT_EQ(NamelistTable.size[1], 2);
  EXPECT_EQ(NamelistTable.member[1][2], 3);
  EXPECT_EQ(ProjectSwitchBlock.word[50], 7);
  EXPECT_EQ(ProjectSwitchBlock.word[201], 100);
  EXPECT_EQ(ProjectSwitchBlock.word[220], 119);
  EXPECT_EQ(RandomGeneratorState.seed, 12345.0);
  EXPECT_EQ(ProcedureBuffer.next_slot, 1);
}

// Writes the save file but not its data file, leaving each test to decide where DOSDATA.TMP is, if
// anywhere. The harness has to exist before SetUp, since Prepare and the path both use it.
class DosDataFile : public ::testing::Test {
 protected:
  void SetUp() override {
    Prepare(h_);
    path_ = h_.Path("dos_separate.sav");
    WriteFile(path_, Fixture("dos_separate.sav"));
  }
  ProjectHarness h_{900 * 100};
  std::string path_;
};

TEST_F(DosDataFile, BesideTheSaveFileIsFound) {
  WriteFile(h_.Path("DOSDATA.TMP"), Fixture("DOSDATA.TMP"));
  h_.Run("LOAD;File=" + path_ + "$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  for (int r = 1; r <= 4; ++r) {
    EXPECT_EQ(Cell("A", r), 10.0 * r);
    EXPECT_EQ(Cell("B", r), -r);
  }
  EXPECT_EQ(DataAreaShape.DataRowMark, 5);
}

TEST_F(DosDataFile, MissingFileAsksAndCancellingChangesNothing) {
  // Taken after Prepare has run in SetUp, so it describes the filled workspace that the cancelled
  // load must leave alone.
  const Digest before = WorkspaceDigest();
  h_.Run("LOAD;File=" + path_ + "$");
  auto errors = h_.Errors();
  // Cuts trailing blanks so that whole lines can be compared. On a line of blanks the search gives
  // npos, npos + 1 wraps to 0, and the line becomes empty.
  for (std::string& line : errors) line.erase(line.find_last_not_of(' ') + 1);
  ASSERT_GE(errors.size(), 2u) << h_.Dump();
  // The first 28 characters end at the drive "C:"; the path itself is looked for separately in the
  // next check.
  EXPECT_EQ(errors[0].substr(0, 28), "Error    710: Cannot find:C:");
  EXPECT_TRUE(h_.Has("Temp file C:\\TEMP\\DOSDATA.TMP")) << h_.Dump();
  EXPECT_NE(std::find(errors.begin(), errors.end(),
                      "Error    282: LOAD command. Problem with file OPEN or READ.   Restarting."),
            errors.end())
      << h_.Dump();
  EXPECT_EQ(WorkspaceDigest(), before);
}

TEST_F(DosDataFile, TheDialogsChoiceIsRead) {
  // The data are stored under another name, so LOAD can reach them only through the path the
  // dialog returns.
  const std::string elsewhere = h_.Path("moved.dat");
  WriteFile(elsewhere, Fixture("DOSDATA.TMP"));
  h_.bridge_.file_dialog_result = 1;
  h_.bridge_.file_dialog_path = elsewhere;
  h_.Run("LOAD;File=" + path_ + "$");
  EXPECT_EQ(Cell("A", 4), 40.0) << h_.Dump();
}

TEST_F(DosDataFile, AChoiceThatCannotBeReadAsksAgain) {
  const Digest before = WorkspaceDigest();
  h_.bridge_.file_dialog_result = 1;
  h_.bridge_.file_dialog_path = h_.Path("nowhere.dat");
  h_.Run("LOAD;File=" + path_ + "$");
  int asked = 0;
  // Searching backwards from position 0 can match only at the start of the line, so this adds 1
  // for a line that begins with error 710. Two are expected: one for the missing original and one
  // for the unreadable choice.
  for (const std::string& line : h_.Errors()) asked += line.rfind("Error    710", 0) == 0;
  EXPECT_EQ(asked, 2) << h_.Dump();
  EXPECT_TRUE(h_.Has("Error    282")) << h_.Dump();
  EXPECT_EQ(WorkspaceDigest(), before);
}

// Every cut of the file and every count out of range is refused with 282, the workspace as
// it was.
TEST(DosSave, DamagedFilesChangeNothing) {
  ProjectHarness h(900 * 100);
  Prepare(h);
  const Digest before = WorkspaceDigest();
  const std::string good = Fixture("dos_infile.sav");
  const std::map<std::string, int> at = Offsets();
  // Stops at once if the offsets belong to a file of another size, since the patches below would
  // then hit the wrong bytes.
  ASSERT_EQ(static_cast<int>(good.size()), at.at("length"));
  std::vector<std::string> files;
  // Nine truncations, from 5 bytes up to a file that lacks just its last byte.
  for (std::size_t cut :
       {std::size_t{5}, std::size_t{29}, std::size_t{40}, std::size_t{500}, std::size_t{840},
        std::size_t{900}, std::size_t{1100}, std::size_t{1300}, good.size() - 1})
    files.push_back(good.substr(0, cut));
  // Each patch starts from a fresh copy of the good file, so a refusal is due to that one value.
  // Copying the bytes with memcpy works at odd offsets too.
  auto patch16 = [&](int offset, std::int16_t v) {
    std::string s = good;
    std::memcpy(s.data() + offset, &v, sizeof v);
    files.push_back(s);
  };
  auto patch32 = [&](int offset, std::int32_t v) {
    std::string s = good;
    std::memcpy(s.data() + offset, &v, sizeof v);
    files.push_back(s);
  };
  patch32(at.at("rows"), -1);
  // One more than the 45 rows the file holds.
  patch32(at.at("sample"), 46);
  patch16(at.at("variables"), 5000);
  patch16(at.at("width"), 2);
  // The count lies one byte past the listed offset; the next test adds the same 1, and the message
  // there repeats the value written.
  patch16(at.at("matrix_count") + 1, 200);
  patch16(at.at("matrix_directory") + 4 + 4 * 16 + 12, 30000);  // MYMAT's rows
  patch16(at.at("scalar_count") + 1, 500);
  patch16(at.at("namelist_count") + 1, 26);
  patch16(at.at("namelist_size_1") + 9, 999);
  patch32(at.at("row_1"), -5);
  // Files 0 to 8 are the cuts and 9 to 18 the patches in the order above, so a failure printing 14
  // concerns MYMAT's rows (14 - 9 = 5, counting from 0). They share one workspace and are all held
  // to the same digest.
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string path = h.Path("bad" + std::to_string(i) + ".sav");
    WriteFile(path, files[i]);
    h.bridge_.Clear();
    h.Run("LOAD;File=" + path + "$");
    auto errors = h.Errors();
    for (std::string& line : errors) line.erase(line.find_last_not_of(' ') + 1);
    ASSERT_FALSE(errors.empty()) << i << "\n" << h.Dump();
    EXPECT_EQ(errors[0],
              "Error    282: LOAD command. Problem with file OPEN or READ.   Restarting.")
        << i << "\n"
        << h.Dump();
    EXPECT_EQ(WorkspaceDigest(), before) << i;
  }
}

// A count outside its table's room, on either side, is refused naming the count and its value.
TEST(DosSave, CountOutOfRangeNamesTheCount) {
  ProjectHarness h(900 * 100);
  Prepare(h);
  const std::string good = Fixture("dos_infile.sav");
  const std::map<std::string, int> at = Offsets();
  struct Case {
    const char* offset;
    std::int16_t value;
    const char* detail;
  };
  // Matrix and scalar counts are tried both too large and too small; 2 is positive and still
  // refused as a matrix count.
  const Case cases[] = {
      {"matrix_count", 200, "matrix count 200 is out of range"},
      {"matrix_count", 2, "matrix count 2 is out of range"},
      {"scalar_count", 500, "scalar count 500 is out of range"},
      {"scalar_count", -1, "scalar count -1 is out of range"},
      {"namelist_count", 26, "namelist count 26 is out of range"},
  };
  for (const Case& c : cases) {
    std::string s = good;
    // Writes the two bytes of the count over the good copy; at() throws if the offsets file lacks
    // the name.
    std::memcpy(s.data() + at.at(c.offset) + 1, &c.value, sizeof c.value);
    const std::string path = h.Path("count.sav");
    WriteFile(path, s);
    h.bridge_.Clear();
    h.Run("LOAD;File=" + path + "$");
    EXPECT_TRUE(h.Has(std::string("The DOS save file's ") + c.detail + ". Nothing was loaded."))
        << c.detail << "\n"
        << h.Dump();
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing

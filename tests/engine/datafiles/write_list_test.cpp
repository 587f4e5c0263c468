// WRITE, LIST and EXPORT end to end: command text through the reader to the screen lines,
// the output lines and the data files. The comma-separated files are the ones R reads back
// (tests/oracle/datafiles/make_export_oracle.R): the test checks that the engine still writes
// them byte for byte, and that the values R read equal the engine's doubles exactly.
#include "fsrc/datafiles/write_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fsrc/core/name_packing.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/records/observation_labels.h"
#include "fsrc/core/workspace.h"
#include "fsrc/transform/reject_include.h"
#include "tests/engine/regress_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::LoadColumns;
using testing::RegressHarness;

// LoadColumns takes this value as the mark of a missing cell. It is a whole number that a double
// holds exactly, so the tests may compare with it by ==.
constexpr double kMissing = -999.0;

// Reads in binary mode, so that comparisons with expected text cover each byte, line ends and
// trailing blanks included. A path that cannot be opened gives an empty string, not an exception.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The newlines are dropped, and a final newline starts no extra line: "a\nb\n" gives {"a", "b"},
// and empty text gives no lines.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream s(text);
  std::string line;
  while (std::getline(s, line)) lines.push_back(line);
  return lines;
}

std::string Oracle(const std::string& name) {
  return std::string(TBK_SOURCE_DIR) + "/tests/oracle/datafiles/" + name;
}

// A harness with a directory of its own for the files written.
class WriteListTest : public ::testing::Test {
 protected:
  WriteListTest() {
    // mkdtemp overwrites the six X's in place, so the template must be a writable array. The name
    // it makes is unique, which keeps test runs at the same time out of each other's files.
    char dir[] = "/tmp/tbkwriteXXXXXX";
    if (mkdtemp(dir) != nullptr) dir_ = dir;
  }
  // gtest builds a new fixture for each test, so files written by one test are gone before the
  // next one starts. The exit status of rm is dropped on purpose: a failed removal does not fail
  // the test.
  ~WriteListTest() override {
    const std::string cmd = "rm -rf '" + dir_ + "'";
    (void)std::system(cmd.c_str());
  }
  // Adds no extension. Tests that pass a bare name such as Path("values") leave it to the engine
  // to add ".csv" and then read the longer name.
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // The window lines from the first one after the echo of the last command.
  std::vector<std::string> LinesAfterEcho() const {
    std::vector<std::string> out;
    bool collecting = false;
    for (const std::string& l : h_.Lines()) {
      // Each echoed command empties the list, so only the last command's lines survive. The echo
      // of STOP ends the collecting but does not empty the list: echo A, x, echo B, y, echo STOP,
      // z gives {y}.
      if (l.rfind("|-> ", 0) == 0) {
        collecting = l != "|-> STOP";
        if (collecting) out.clear();
      } else if (collecting) {
        out.push_back(l);
      }
    }
    return out;
  }
  // The error lines, trailing blanks removed.
  std::vector<std::string> Errors() const {
    std::vector<std::string> errors = h_.Errors();
    // For a line of blanks only, find_last_not_of returns npos, and npos + 1 wraps to 0, so the
    // whole line is erased.
    for (std::string& e : errors) e.erase(e.find_last_not_of(' ') + 1);
    return errors;
  }

  RegressHarness h_;
  std::string dir_;
};

// ---------------------------------------------------------------- EXPORT against R

// The values of the oracle data set; the first variable is ID.
const std::vector<std::string> kValueNames = {"ID", "V", "W"};
// Each inner list is one column of eight rows. The limit for export is probed from both sides: W
// has 1e15 itself in row 2, which is kept, and 1e15 + 2 in row 7, which a double holds exactly and
// which becomes missing. Thirds and the very small values need enough digits to come back as the
// same double.
std::vector<std::vector<double>> ValueColumns() {
  return {{1, 2, 3, 4, 5, 6, 7, 8},
          {3e-7, 1.0 / 3.0, 1e-12, 123456789.123, kMissing, 2e16, -2.5, 1e8},
          {-0.1, 1e15, 2.0 / 3.0, -1e-300, 0.0, 7.0, 1e15 + 2.0, 99999999.5}};
}

// "name v1 v2 ..." lines as R wrote them ("NA" for a missing value).
std::map<std::string, std::vector<std::string>> ReadOracleValues(const std::string& path) {
  // Values are split at white space, so a reference file must encode blanks inside a label and
  // empty labels. A key that appears on several lines collects all their values in file order.
  std::map<std::string, std::vector<std::string>> values;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::stringstream s(line);
    std::string key, v;
    s >> key;
    while (s >> v) values[key].push_back(v);
  }
  return values;
}

// R does not run here. Its reading of the file is stored in a reference, so the test first proves
// that the engine's file is the one R read and only then compares R's numbers with the columns
// loaded.
TEST_F(WriteListTest, ExportWritesValuesThatRReadsBackExactly) {
  LoadColumns(kValueNames, ValueColumns());
  h_.Run("EXPORT;ID,V,W;FILE=" + Path("values") + "$");
  ASSERT_TRUE(Errors().empty()) << h_.Dump();
  const std::string written = ReadText(Path("values.csv"));
  // An ASSERT, because the checks against R's values below mean nothing once the bytes differ from
  // the file R was given.
  ASSERT_EQ(written, ReadText(Oracle("export_values.csv"))) << written;
  EXPECT_EQ(SplitLines(written).front(), "id,V,W");
  EXPECT_EQ(LinesAfterEcho(), (std::vector<std::string>{
                                  "Data written in .CSV format.",
                                  "Warning: Values > 10^15 were written as missing values.",
                                  "Wrote data file:", Path("values.csv"),
                                  "Data file contains      8 observations and   3 variables."}));

  // R read every value back as the same double; the missing value and 2e16 as NA.
  const auto ref = ReadOracleValues(Oracle("export_values_reference.txt"));
  // Stops here if the reference is absent or empty; ref.at would otherwise throw out of the test.
  ASSERT_EQ(ref.count("id"), 1u);
  const auto cols = ValueColumns();
  // The first key is lower case: the engine writes the name ID as "id" in the header, and R's
  // reference carries the header's spelling.
  const char* keys[] = {"id", "V", "W"};
  for (std::size_t j = 0; j < 3; ++j) {
    const std::vector<std::string>& got = ref.at(keys[j]);
    ASSERT_EQ(got.size(), cols[j].size()) << keys[j];
    for (std::size_t i = 0; i < got.size(); ++i) {
      const double x = cols[j][i];
      const std::string at = std::string(keys[j]) + " row " + std::to_string(i + 1);
      // The limit is strict, so 1e15 must come back as a number while 1e15 + 2 and 2e16 must be
      // NA. The numbers are compared with no tolerance: the written digits have to identify the
      // double.
      if (x == kMissing || std::fabs(x) > 1e15)
        EXPECT_EQ(got[i], "NA") << at;
      else
        EXPECT_EQ(std::stod(got[i]), x) << at;
    }
  }
}

TEST_F(WriteListTest, ExportQuotesLabelsThatRReadsBackWhole) {
  LoadColumns({"X"}, {{1.5, 2, 3, 4}});
  // A reference to the engine's global table, not a copy, so what is set here is what EXPORT sees.
  ObservationLabelTableRecord& t = ObservationLabelTable;
  t.SetLabel(1, "Paris, TX");
  t.SetLabel(2, "Say \"hi\"");
  t.SetLabel(3, "New York");
  // One less than the four rows loaded, so the last record starts with an empty label field, which
  // the reference shows as "<empty>".
  t.count = 3;  // row 4 has no label
  t.mode = 1;
  t.label_switch = 1;
  t.variable_name = EngineName("CITY");
  h_.Run("EXPORT;X;FILE=" + Path("labels.csv") + "$");
  ASSERT_TRUE(Errors().empty()) << h_.Dump();
  const std::string written = ReadText(Path("labels.csv"));
  ASSERT_EQ(written, ReadText(Oracle("export_labels.csv"))) << written;
  EXPECT_TRUE(h_.Has("Observation labels were included in the first column.")) << h_.Dump();
  // The variable name is printed in its full width of eight characters, hence the four blanks
  // between CITY and the period.
  EXPECT_TRUE(h_.Has("First column contains observation labels in CITY    .")) << h_.Dump();
  const auto ref = ReadOracleValues(Oracle("export_labels_reference.txt"));
  // The underscores belong to the reference file, not to the exported one: ReadOracleValues splits
  // at blanks, so "New York" is stored there as "New_York".
  EXPECT_EQ(ref.at("CITY"),
            (std::vector<std::string>{"Paris,_TX", "Say_\"hi\"", "New_York", "<empty>"}));
  EXPECT_EQ(ref.at("X"), (std::vector<std::string>{"1.5", "2", "3", "4"}));
}

// ---------------------------------------------------------------- file names and failures

TEST_F(WriteListTest, FileNamesTakeTheCsvExtensionAndTheIndexScalar) {
  LoadColumns({"X"}, {{1, 2}});
  int err = 0;
  // A scalar named between # signs is put into the file name as four digits, and case does not
  // matter: with K = 12, "res#k#.csv" becomes "res0012.csv". NEG lies outside 0-9999 and NOPE is
  // never defined, which gives the two different messages.
  SetScalarByName(EngineName("K"), 12.0, err);
  SetScalarByName(EngineName("NEG"), -1.0, err);
  struct Case {
    std::string command;
    std::string file;  // the file written, empty when none is
    std::string error;
  };
  // EXPORT replaces another extension (data.txt becomes data.csv) but keeps .CSV as typed; WRITE
  // leaves .txt alone.
  const std::vector<Case> cases = {
      {"EXPORT;X;FILE=" + Path("data.txt") + "$", "data.csv", ""},
      {"EXPORT;X;FILE=" + Path("plain") + "$", "plain.csv", ""},
      {"EXPORT;X;FILE=" + Path("upper.CSV") + "$", "upper.CSV", ""},
      {"EXPORT;X;FILE=" + Path("res#k#.csv") + "$", "res0012.csv", ""},
      {"WRITE;X;FILE=" + Path("out#k#.txt") + "$", "out0012.txt", ""},
      {"WRITE;X;FILE=" + Path("out#neg#.txt") + "$", "",
       "Error    663: Index scalar for indexed filename must be in 0-9999"},
      {"EXPORT;X;FILE=" + Path("res#nope#.csv") + "$", "",
       "Error    663: Did not find index scalar"},
  };
  for (const Case& c : cases) {
    // Drops the lines of the previous command, so that each case is judged by its own errors only.
    h_.bridge_.Clear();
    h_.Run(c.command);
    if (c.error.empty()) {
      EXPECT_TRUE(Errors().empty()) << c.command << "\n" << h_.Dump();
      EXPECT_EQ(access(Path(c.file).c_str(), F_OK), 0) << c.command;
    } else {
      EXPECT_EQ(Errors(), std::vector<std::string>{c.error}) << c.command;
    }
  }
}

TEST_F(WriteListTest, AFailedWriteReports663AndNoWroteLines) {
  LoadColumns({"X"}, {{1, 2, 3}});
  // On Linux /dev/full opens normally, but writing to it fails as on a full disk. EXPORT would
  // change a name without .csv, so the device is reached through a link that already ends in it.
  ASSERT_EQ(symlink("/dev/full", Path("full.csv").c_str()), 0);
  // The four commands take different ways to the file: comma-separated export, WRITE without a
  // format, a bracket format, and a run-time format with a names record. All must end in the same
  // single error.
  for (const std::string& command :
       {"EXPORT;X;FILE=" + Path("full.csv") + "$", std::string("WRITE;X;FILE=/dev/full$"),
        std::string("WRITE;X;FILE=/dev/full;FORMAT=[F8.2]$"),
        std::string("WRITE;X;FILE=/dev/full;NAME;FORMAT=(F8.2)$")}) {
    h_.bridge_.Clear();
    h_.Run(command);
    EXPECT_EQ(Errors(),
              std::vector<std::string>{
                  "Error    663: Error in WRITE operation. Check list, format or file."})
        << command;
    // A success message after a failed write would tell the user that data exist which do not, so
    // none of the three wordings may appear.
    EXPECT_FALSE(h_.Has("Wrote data file:")) << command;
    EXPECT_FALSE(h_.Has("Written:")) << command;
    EXPECT_FALSE(h_.Has("Data written")) << command;
  }
  // The unit is free again: the next file is written.
  h_.bridge_.Clear();
  h_.Run("EXPORT;X;FILE=" + Path("after") + "$");
  EXPECT_EQ(ReadText(Path("after.csv")), "X\n1\n2\n3\n");
}

// ---------------------------------------------------------------- LIST

TEST_F(WriteListTest, ListShowsIntegersFractionsTheGFormAndMissing) {
  // 3.0000004 is near enough to a whole number to be shown as 3, while 2.00005 is not and shows
  // five significant digits, 2.0000. 1e12 is whole, but its 13 digits would not fit the 11-column
  // field, so it takes the exponent form 0.10000E+13.
  LoadColumns({"V"}, {{3.0000004, 2.5, 2.00005, kMissing, -1234.5, 1e12}});
  h_.Run("LIST;V$");
  ASSERT_TRUE(Errors().empty()) << h_.Dump();
  EXPECT_EQ(LinesAfterEcho(), (std::vector<std::string>{
                                  "",
                                  "Listing of current sample -----",
                                  "Line   Observation            V",
                                  "----   -----------  -----------",
                                  "   1             1            3",
                                  "   2             2      2.50000",
                                  "   3             3       2.0000",
                                  "   4             4      Missing",
                                  "   5             5  -1234.50000",
                                  "   6             6  0.10000E+13",
                              }));
}

TEST_F(WriteListTest, AScreenListOfMoreThanAThousandLinesAsksFirst) {
  std::vector<std::string> names;
  for (int j = 1; j <= 12; ++j) names.push_back("X" + std::to_string(j));
  // Twelve variables are listed in three blocks, so 100 rows make 300 data lines and 400 rows make
  // 1200. Only the second passes the thousand, and the 1200 in the question leaves out the heading
  // lines.
  for (int rows : {100, 400}) {
    LoadColumns(names, std::vector<std::vector<double>>(12, std::vector<double>(rows, 1.0)));
    h_.bridge_.Clear();
    h_.Run("LIST;X1,X2,X3,X4,X5,X6,X7,X8,X9,X10,X11,X12$");
    if (rows == 100) {
      EXPECT_TRUE(h_.bridge_.questions.empty());
      // Each of the three blocks has four heading lines before its 100 rows, 312 lines in all.
      EXPECT_EQ(LinesAfterEcho().size(), 3u * (4 + 100));
    } else {
      EXPECT_EQ(h_.bridge_.questions,
                std::vector<std::string>{"Are you sure? Screen list is over   1200 lines."});
      EXPECT_TRUE(LinesAfterEcho().empty());  // the answer N ends the command
    }
  }
}

TEST_F(WriteListTest, ListShowsQuarterlyLabelsAndSortsByADescendingKey) {
  // Sorted by K downwards, 5, 5, 3, 2, 1, the rows come as 2, 4, 5, 1, 3, so V reads 20, 40, 50,
  // 10, 30.
  LoadColumns({"V", "K"}, {{10, 20, 30, 40, 50}, {2, 5, 1, 5, 3}});
  h_.Run("DATE;1990.3$\nLIST;V;KEY=K;DESC$");
  ASSERT_TRUE(Errors().empty()) << h_.Dump();
  const std::vector<std::string> lines = LinesAfterEcho();
  // Four heading lines and five observations; the data start at index 4.
  ASSERT_EQ(lines.size(), 9u) << h_.Dump();
  // Equal keys keep the sample order (rows 2 and 4).
  EXPECT_EQ(lines[4], "   1        1990.4           20");
  // The date moves with its row while the line number counts the listing: row 4, three quarters
  // after 1990.3, is 1991.2 and stands second.
  EXPECT_EQ(lines[5], "   2        1991.2           40");
  EXPECT_EQ(lines[6], "   3        1991.3           50");
  EXPECT_EQ(lines[7], "   4        1990.3           10");
  EXPECT_EQ(lines[8], "   5        1991.1           30");
}

TEST_F(WriteListTest, ListShowsObservationLabelsAndMonthLabelsWhole) {
  LoadColumns({"V"}, {{1.5, 2.5}});
  ObservationLabelTableRecord& t = ObservationLabelTable;
  t.SetLabel(1, "Austria");
  t.SetLabel(2, "Belgium");
  t.count = 2;
  t.mode = 1;
  t.label_switch = 1;
  t.variable_name = EngineName("COUNTRY");
  h_.Run("LIST;V$");
  EXPECT_EQ(LinesAfterEcho(), (std::vector<std::string>{
                                  "",
                                  "Listing of current sample -----",
                                  "        COUNTRY               V",
                                  "------------------  -----------",
                                  "Austria                 1.50000",
                                  "Belgium                 2.50000",
                              }));
  // Two digits after the point make the dates monthly. Once DATE is given, the listing shows a
  // line number and a date again, though the label table filled above has not been cleared here.
  h_.Run("DATE;1990.11$\nLIST;V$");
  const std::vector<std::string> lines = LinesAfterEcho();
  ASSERT_EQ(lines.size(), 6u) << h_.Dump();
  EXPECT_EQ(lines[4], "   1      1990.Nov      1.50000");
}

TEST_F(WriteListTest, ListOfConstructedVariablesNamesTheirParts) {
  LoadColumns({"X", "Z"}, {{1, 2}, {3, 4}});
  // Terms kept with the namelists: X*Z, X/Z^.5, log X and X^2; namelist L holds the first.
  NamelistTermTable.base[1] = 2;
  NamelistTermTable.operand[1] = 3;
  NamelistTermTable.code[1] = 0;
  NamelistTermTable.base[2] = 2;
  NamelistTermTable.operand[2] = 3;
  NamelistTermTable.code[2] = 105;
  NamelistTermTable.base[3] = 2;
  NamelistTermTable.code[3] = 0;
  NamelistTermTable.base[4] = 2;
  NamelistTermTable.code[4] = 20;
  const char* labels[] = {"_ntrct01", "_ntrct02", "logX", "_ntrct04"};
  // Term i + 1 has its name in slot kNamelistTermFirstSlot + i. The same shift by one applies
  // where a namelist or the selection equation refers to a term.
  for (int i = 0; i < 4; ++i) SetVariableName(kNamelistTermFirstSlot + i, EngineName(labels[i]));
  NamelistTable.count = 1;
  NamelistTable.name[1] = EngineName("L");
  // L holds X itself and the first term. Only constructed variables are listed, so L shows up
  // once, beside _ntrct01.
  NamelistTable.size[1] = 2;
  NamelistTable.member[1][1] = 2;
  NamelistTable.member[1][2] = kNamelistTermFirstSlot;
  HeldSelectionEquation.kind = 2;
  // The second term is in the held equation, so the Selection column is filled for _ntrct02 and
  // for no other.
  HeldSelectionEquation.variable = {1, kNamelistTermFirstSlot + 1};
  h_.Run("LIST;[*]$");
  // The record is global and outlives the fixture, so it is reset before later tests in the same
  // process can list or use it.
  HeldSelectionEquation = HeldSelectionEquationRecord{};
  EXPECT_EQ(LinesAfterEcho(),
            (std::vector<std::string>{
                "",
                "Constructed Variables Specified in Namelists and in Selection Equation",
                "Variable  Variable   Variable ^ Power  Used by Namelist      Selection",
                std::string(70, '-'),
                "_ntrct01  X        * Z                 L",
                "_ntrct02  X        / Z            0.5                           Logit",
                "logX        Log...   X",
                "_ntrct04  X                       2.0",
                "",
            }));
}

TEST_F(WriteListTest, TagsShowAsTextAndListedNamesAreNeverTakenForOptions) {
  // A tag is a name packed into a double. The column holds plain numbers, and it shows as text
  // because its name is entered in the tag table below.
  const double north = PackNameToNumber(EngineName("NORTH"));
  const double south = PackNameToNumber(EngineName("SOUTH"));
  LoadColumns({"[REGION]", "KEYS", "NAMES"}, {{north, south}, {2, 1}, {0.5, 0.25}});
  ObservationTagTable.set[1].name = EngineName("[REGION]");
  // KEYS and NAMES begin like the options KEY and NAME, so a parser matching on leading letters
  // would take them out of the variable list.
  h_.Run("LIST;[REGION],KEYS,NAMES$");
  const std::vector<std::string> lines = LinesAfterEcho();
  ASSERT_EQ(lines.size(), 6u) << h_.Dump();
  EXPECT_EQ(lines[4], "   1             1        NORTH           2     0.50000");
  h_.Run("EXPORT;[REGION],KEYS,NAMES;FILE=" + Path("tags") + "$");
  EXPECT_EQ(ReadText(Path("tags.csv")), "[REGION],KEYS,NAMES\nNORTH,2,0.5\nSOUTH,1,0.25\n");
  h_.Run("WRITE;KEYS,NAMES;FORMAT=(2F6.2);FILE=" + Path("names.txt") + "$");
  EXPECT_EQ(ReadText(Path("names.txt")), "  2.00  0.50\n  1.00  0.25\n");
}

TEST_F(WriteListTest, AMatrixListingGoesToTheOutputOrToAFile) {
  // The values are given row by row: 1.5, -2, 1e-10 and then 4, 5, 6. In the listing a slash ends
  // a matrix row, while the text line breaks after five values, so the 6 stands alone on the
  // second line.
  const std::vector<double> values = {1.5, -2.0, 1e-10, 4.0, 5.0, 6.0};
  StoreNamedMatrix(values, EngineName("M"), 2, 3);
  h_.Run("WRITE;M$");
  EXPECT_EQ(LinesAfterEcho(), (std::vector<std::string>{
                                  "+-----------------------------------+",
                                  "| Unpartitioned Listing of Matrices |",
                                  "+-----------------------------------+",
                                  "[    2 by     3] Matrix ; M        =[",
                                  "       1.500000,      -2.000000,  0.1000000E-09/       4.000000,"
                                  "       5.000000,",
                                  "        6.000000",
                                  "]$",
                                  "",
                              }));
  // The file gets the listing without the box heading, which belongs to the screen. The screen
  // then ends with the name of the file.
  h_.Run("WRITE;M;FILE=" + Path("m.txt") + "$");
  EXPECT_EQ(ReadText(Path("m.txt")),
            "[    2 by     3] Matrix ; M        =[\n"
            "       1.500000,      -2.000000,  0.1000000E-09/       4.000000,       5.000000,\n"
            "        6.000000\n]$\n\n");
  EXPECT_EQ(LinesAfterEcho().back(), Path("m.txt"));
}

// ---------------------------------------------------------------- WRITE

TEST_F(WriteListTest, BracketFormatsLayColumnsAndMarkMissingValues) {
  LoadColumns({"A", "B", "C"}, {{21.0, kMissing}, {2.62, 3.0}, {1.0, kMissing}});
  // A missing value is a single period in the next-to-last column of its field, whatever the
  // decimals: column 9 for the first F10.3 and column 25 for the I5.
  h_.Run("WRITE;A,B,C;FORMAT=[2F10.3,X,I5]$");
  ASSERT_TRUE(Errors().empty()) << h_.Dump();
  // Columns 1-10, 11-20, a blank 21 and 22-26.
  EXPECT_EQ(LinesAfterEcho(),
            (std::vector<std::string>{"    21.000     2.620     1", "        .      3.000    ."}));
  h_.Run("WRITE;A,B,C;FILE=" + Path("bracket.txt") + ";FORMAT=[2F10.3,X,I5]$");
  // The file keeps the blank in column 26 after the period, so its records have equal length; the
  // screen line has lost it.
  EXPECT_EQ(ReadText(Path("bracket.txt")),
            "    21.000     2.620     1\n        .      3.000    . \n");
  EXPECT_EQ(LinesAfterEcho(),
            (std::vector<std::string>{"Written: Observations:     2; Variables:  3;Format: Text"}));
}

TEST_F(WriteListTest, RunTimeFormatsAndTheNamesRecord) {
  LoadColumns({"A", "B", "C"}, {{1.25, 2}, {-3.5, 4}, {100, 0.125}});
  // NAME puts one record of padded, comma-separated names ahead of the data, and the run-time
  // format does not apply to it. The last value, 0.125, lies exactly between two results and is
  // written as 0.12.
  h_.Run("WRITE;A,B,C;FORMAT=(3F8.2);NAME;FILE=" + Path("plain.txt") + "$");
  ASSERT_TRUE(Errors().empty()) << h_.Dump();
  EXPECT_EQ(ReadText(Path("plain.txt")),
            "A       ,B       ,C        \n"
            "    1.25   -3.50  100.00\n"
            "    2.00    4.00    0.12\n");
  // To the output: one line per observation; six values under the default format do not fit.
  h_.Run("WRITE;A,B,C;FORMAT=(3F8.2)$");
  EXPECT_EQ(LinesAfterEcho(),
            (std::vector<std::string>{"    1.25   -3.50  100.00", "    2.00    4.00    0.12"}));
  h_.Run("WRITE;A,B,C,A,B,C$");
  const std::vector<std::string> lines = LinesAfterEcho();
  ASSERT_EQ(lines.size(), 4u) << h_.Dump();
  EXPECT_EQ(lines.front(), "There is an error in your format specification or you are");
}

// Each format of tests/oracle/datafiles/write_format_reference.txt (written by gfortran from
// write_format_oracle.f90) lays out every record of the file as gfortran does: tabs, scale
// factors, signs, literals, several records per observation and format reversion.
TEST_F(WriteListTest, RunTimeFormatsWriteTheRecordsGfortranWrites) {
  LoadColumns({"X", "Y", "Z"}, {{1.25, -3.5, 123.456789, kMissing},
                                {0.000123456, 98765.4321, -0.5, 2.0},
                                {7.0, -0.0625, 1e10, 3.14159265358979}});
  std::vector<std::pair<std::string, std::string>> formats;  // format, its records
  for (const std::string& line : SplitLines(ReadText(Oracle("write_format_reference.txt")))) {
    // "FORMAT " is seven characters long, so substr(7) is the format itself. The lines up to the
    // next such line are its records, with the newline that SplitLines took off put back; lines
    // ahead of the first one are skipped.
    if (line.starts_with("FORMAT "))
      formats.emplace_back(line.substr(7), "");
    else if (!formats.empty())
      formats.back().second += line + "\n";
  }
  // Without this count an empty or unreadable reference would leave the loop with nothing to
  // compare, and the test would pass.
  ASSERT_EQ(formats.size(), 8u);
  for (const auto& [format, records] : formats) {
    h_.bridge_.Clear();
    h_.Run("WRITE;X,Y,Z;FILE=" + Path("f.txt") + ";FORMAT=" + format + "$");
    ASSERT_TRUE(Errors().empty()) << format << "\n" << h_.Dump();
    EXPECT_EQ(ReadText(Path("f.txt")), records) << format;
  }
  // To the output, one line per observation under the same layout.
  h_.Run("WRITE;X,Y,Z;FORMAT=" + formats.front().first + "$");
  // The screen lines are joined with newlines so that they can be compared with the text of the
  // file's records.
  std::string shown;
  for (const std::string& line : LinesAfterEcho()) shown += line + "\n";
  EXPECT_EQ(shown, formats.front().second);
}

TEST_F(WriteListTest, TheCommandsRefuseWhatTheyCannotDo) {
  LoadColumns({"A", "B"}, {{1, 2}, {3, 4}});
  struct Case {
    std::string command;
    std::string error;
  };
  // The three bad formats fail at different stages: F8.2 without brackets is refused as a format,
  // [F8.2] has one code for two variables, and (Q8) has the right outer form but fails when the
  // write is tried. Each stage has its own error number.
  const std::vector<Case> cases = {
      {"WRITE;FILE=x.csv;A$",
       "Error    663: List of variables or matrices must appear first in command."},
      {"LIST;NOSUCH$", "Error    663: Error in LIST operation. Check list."},
      {"LIST;A;KEY=NOSUCH$",
       "Error    661: Cannot locate KEY variable given in LIST/WRITE command."},
      {"LIST;A*B;KEY=A$", "Error    661: WRITE and LIST cannot compute interactions when ;Key=..."},
      {"WRITE;A;FORMAT=F8.2$", "Error    661: Problem with format given for WRITE command."},
      {"WRITE;A,B;FORMAT=[F8.2]$",
       "Error    662: Format does not give enough codes for variable list."},
      {"WRITE;A;FORMAT=(Q8)$",
       "Error    663: Error in WRITE operation. Check list, format or file."},
      {"WRITE;A;FILE$",
       "Error    285: READ/WRITE: You must give a file name. (READ/WRITE;FILE=..)"},
      {"EXPORT;A$", "Error    285: READ/WRITE: You must give a file name. (READ/WRITE;FILE=..)"},
      {"WRITE;M;FORMAT=[F8.2]$",
       "Error    662: Format does not give enough codes for variable list."},
      {"WRITE;M;FORMAT=CSV$",
       "Error    285: READ/WRITE: You must give a file name. (READ/WRITE;FILE=..)"},
  };
  // One row and two columns, so [F8.2] is one code short for M just as it is for the pair A,B.
  StoreNamedMatrix(std::vector<double>{1.0, 2.0}, EngineName("M"), 1, 2);
  for (const Case& c : cases) {
    h_.bridge_.Clear();
    h_.Run(c.command);
    std::vector<std::string> errors = Errors();
    // The parser's own report of a name it cannot find comes first.
    if (errors.size() > 1) errors.erase(errors.begin(), errors.end() - 1);
    EXPECT_EQ(errors, std::vector<std::string>{c.error}) << c.command << "\n" << h_.Dump();
  }
}

// ;FORMAT= with matrices writes each matrix row as a record; EXPORT with a record format
// writes that format, with ;FORMAT=TXT tab-separated fields.
TEST_F(WriteListTest, FormatsOfMatricesAndExport) {
  LoadColumns({"A", "B"}, {{1, 2}, {3, 4}});
  // Stored row by row, so the records to expect are 1, 2 and then 3.5, -4.
  StoreNamedMatrix(std::vector<double>{1.0, 2.0, 3.5, -4.0}, EngineName("M"), 2, 2);
  struct Case {
    std::string command;
    std::string file;  // empty: the records go to the output
    std::vector<std::string> records;
  };
  // A record format leaves the file name as typed and writes no header, even under EXPORT.
  // FORMAT=CSV adds .csv to the bare name m, and for a matrix it has no header either; FORMAT=TXT
  // keeps the header of variable names.
  const std::vector<Case> cases = {
      {"LIST;M;FORMAT=(2F8.3)$", "", {"   1.000   2.000", "   3.500  -4.000"}},
      {"WRITE;M;FILE=" + Path("m.txt") + ";FORMAT=[F6.1,X,F6.1]$",
       "m.txt",
       {"   1.0    2.0", "   3.5   -4.0"}},
      {"WRITE;M;FILE=" + Path("m") + ";FORMAT=CSV$", "m.csv", {"1,2", "3.5,-4"}},
      {"EXPORT;A,B;FILE=" + Path("e.txt") + ";FORMAT=(2F6.2)$",
       "e.txt",
       {"  1.00  3.00", "  2.00  4.00"}},
      {"EXPORT;A,B;FILE=" + Path("t.txt") + ";FORMAT=TXT$", "t.txt", {"A\tB", "1\t3", "2\t4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    h_.bridge_.Clear();
    h_.Run(c.command);
    EXPECT_TRUE(Errors().empty()) << h_.Dump();
    std::vector<std::string> got;
    if (c.file.empty()) {
      // A listing on the screen has other lines around the records, so only lines equal to an
      // expected record are gathered. Their order and number must still match.
      for (const std::string& line : h_.Lines())
        if (std::find(c.records.begin(), c.records.end(), line) != c.records.end())
          got.push_back(line);
    } else {
      // Trailing blanks are taken off the file's lines, so the expected records are given without
      // them.
      got = SplitLines(ReadText(Path(c.file)));
      for (std::string& line : got)
        while (!line.empty() && line.back() == ' ') line.pop_back();
    }
    EXPECT_EQ(got, c.records) << h_.Dump();
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

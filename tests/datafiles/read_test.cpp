// READ of text and binary data files: R's own files (write.csv, write.csv2, writeBin) read
// cell for cell as R holds them, in-stream data to ENDDATA, fixed columns under ;BLANKS,
// formats in the command and in the file, the reshaping of an empty data set, the numbered
// errors and the end of the run after a failing READ.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/name_packing.h"
#include "fsrc/core/output.h"
#include "fsrc/datafiles/read_command.h"
#include "fsrc/datafiles/text_data_reader.h"
#include "fsrc/dispatch/command_routines.h"
#include "fsrc/transform/reject_include.h"
#include "tests/datafiles/read_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ReadHarness;

// Names as READ stores them, in upper case. The list counts from 0 while ReadHarness::Name counts
// from 1, so column j is compared with entry j - 1.
const std::vector<std::string> kMtcarsNames = {"MPG",  "CYL", "DISP", "HP",   "DRAT", "WT",
                                               "QSEC", "VS",  "AM",   "GEAR", "CARB"};

// Every cell of the data area's first columns against R's values.
void ExpectCellsEqual(const std::vector<std::vector<double>>& expected, int first_column,
                      double tolerance) {
  // expected[r][c] belongs to data row r + 1 and column first_column + c, as cells count from 1. A
  // failed ASSERT_NEAR returns from this helper, not from the test that called it. A tolerance of
  // 0.0 demands the identical double.
  for (std::size_t r = 0; r < expected.size(); ++r)
    for (std::size_t c = 0; c < expected[r].size(); ++c)
      ASSERT_NEAR(ReadHarness::Cell(static_cast<int>(r + 1), first_column + static_cast<int>(c)),
                  expected[r][c], tolerance)
          << "row " << r + 1 << " column " << c + 1;
}

// ---------------------------------------------------------------- R's files

TEST(ReadFiles, MtcarsWrittenByWriteCsv) {
  ReadHarness h;
  // The command gives no NVAR, so the count of 11 and the names have to come from the file's first
  // line.
  h.Run("READ;FILE=" + ReadHarness::Fixture("mtcars.csv") + "$");
  // The message after << is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(h.Errors().empty()) << h.Errors().front();
  // ASSERT rather than EXPECT, since the names and cells below mean nothing when the number of
  // columns is wrong.
  ASSERT_EQ(DataAreaShape.VariableCount, 11);
  for (int j = 1; j <= 11; ++j) EXPECT_EQ(ReadHarness::Name(j), kMtcarsNames[j - 1]);
  EXPECT_TRUE(h.TraceHas("SAMPLE set to observations 1 to      32"));
  EXPECT_TRUE(h.TraceHas("There are  11 variables in the data work area."));
  EXPECT_TRUE(h.OutputHas("Last observation read from data file was      32"));
  EXPECT_EQ(DataAreaShape.SampleCount, 32);
  // The mark stands one row past the last observation: 32 + 1 = 33.
  EXPECT_EQ(DataAreaShape.DataRowMark, 33);
  EXPECT_EQ(DataAreaShape.ColumnsPerRow, 900);  // 33 rows fit the default shape
  ExpectCellsEqual(ReadHarness::Table("mtcars_values.txt"), 1, 1e-12);
  // The row after the last record holds the missing value code, so the data end exactly at row 32.
  EXPECT_EQ(ReadHarness::Cell(33, 1), -999.0);
}

TEST(ReadFiles, SemicolonFileWithDecimalCommasFromWriteCsv2) {
  ReadHarness h;
  // write.csv2 puts semicolons between fields and a comma in decimals. The expected table is the
  // one used for the comma file, so both spellings have to give the same numbers.
  h.Run("READ;FILE=" + ReadHarness::Fixture("mtcars_csv2.csv") + "$");
  ASSERT_EQ(DataAreaShape.VariableCount, 11);
  EXPECT_EQ(ReadHarness::Name(6), "WT");
  ExpectCellsEqual(ReadHarness::Table("mtcars_values.txt"), 1, 1e-12);
}

TEST(ReadFiles, BinaryDoublesAndSinglesFromWriteBin) {
  {
    // Each block has its own harness, so a check such as VariableCount being 0 in the last block
    // is not met by variables left from the block before it.
    ReadHarness h;
    h.Run("READ;FILE=" + ReadHarness::Fixture("mtcars_double.bin") +
          ";FORMAT=BINARY;DOUBLE;NVAR=11$");
    EXPECT_TRUE(h.Errors().empty());
    EXPECT_EQ(DataAreaShape.SampleCount, 32);
    // Binary data carry no names and the command gives none, so a variable is called X followed by
    // its column number.
    EXPECT_EQ(ReadHarness::Name(11), "X11");
    // Tolerance 0.0, because the file holds the doubles themselves and nothing is converted from
    // decimal text on the way in.
    ExpectCellsEqual(ReadHarness::Table("mtcars_values.txt"), 1, 0.0);
  }
  {
    ReadHarness h;
    // Without ;DOUBLE the values are 4-byte singles. Widening a single does not give back the
    // double nearest to the decimal, so these cells have their own table and can again be compared
    // exactly.
    h.Run("READ;FILE=" + ReadHarness::Fixture("mtcars_single.bin") + ";FORMAT=BIN;NVAR=11$");
    EXPECT_EQ(DataAreaShape.SampleCount, 32);
    ExpectCellsEqual(ReadHarness::Table("mtcars_single.txt"), 1, 0.0);
  }
  {
    // ;SIZE and ;COLS pick columns 1, 3 and 4 of each record of 11.
    ReadHarness h;
    // COLS=1,3-4 stands for three columns, which agrees with NVAR=3, while SIZE=11 keeps the step
    // from record to record at the full width.
    h.Run("READ;FILE=" + ReadHarness::Fixture("mtcars_double.bin") +
          ";FORMAT=BIN;DOUBLE;NVAR=3;SIZE=11;COLS=1,3-4$");
    const auto mt = ReadHarness::Table("mtcars_values.txt");
    // Record 5 is mt[4], and file columns 1, 3 and 4 are its entries 0, 2 and 3. They land side by
    // side in data columns 1 to 3.
    EXPECT_EQ(ReadHarness::Cell(5, 1), mt[4][0]);
    EXPECT_EQ(ReadHarness::Cell(5, 2), mt[4][2]);
    EXPECT_EQ(ReadHarness::Cell(5, 3), mt[4][3]);
  }
  {
    ReadHarness h;
    // Records of 11 values with NVAR=3 and no COLS leave open which three are meant. That is error
    // 526, and no variable is created.
    h.Run("READ;FILE=" + ReadHarness::Fixture("mtcars_double.bin") +
          ";FORMAT=BIN;DOUBLE;NVAR=3;SIZE=11$");
    EXPECT_TRUE(h.ErrorHas(526));
    EXPECT_EQ(DataAreaShape.VariableCount, 0);
  }
}

TEST(ReadFiles, BlanksFixedColumns) {
  ReadHarness h;
  // (2F5.2) cuts the line by position into two fields of five columns, so separators play no part.
  h.Run("READ;FILE=" + ReadHarness::Fixture("blanks.dat") + ";NVAR=2;FORMAT=(2F5.2);BLANKS$");
  EXPECT_TRUE(h.Errors().empty());
  ASSERT_EQ(DataAreaShape.SampleCount, 4);
  const double m = -999.0;
  // In rows 2 and 3 the first field is missing and the second still has its own value: a missing
  // field does not pull the next one to the left.
  const double expected[4][2] = {{120.0, 0.12}, {m, 3.5}, {m, -1.25}, {1.25, 999.99}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 2; ++c)
      EXPECT_NEAR(ReadHarness::Cell(r + 1, c + 1), expected[r][c], 1e-12) << r << "," << c;
}

// ---------------------------------------------------------------- the pieces

TEST(ReadPieces, NumericLiteralsOnly) {
  struct Case {
    const char* text;
    bool number;
    double value;
  };
  // Names such as N, PI and SSQRD have to fail here, so that text in a data file is never looked
  // up as an object. 1D3 is a Fortran exponent and gives 1000. Hex, inf and nan are refused
  // although strtod would take them, and so are unfinished numerals such as "1e" and a lone point.
  const Case cases[] = {
      {"1.5", true, 1.5},       {"-.5", true, -0.5},    {"+2", true, 2.0},
      {"5.", true, 5.0},        {" 7 ", true, 7.0},     {"1D3", true, 1000.0},
      {"2.5e-3", true, 0.0025}, {"1e300", true, 1e300}, {"1e308", true, 1e308},
      {"N", false, 0},          {"PI", false, 0},       {"NA", false, 0},
      {"SSQRD", false, 0},      {"-", false, 0},        {"", false, 0},
      {"*", false, 0},          {"1.2.3", false, 0},    {"1e", false, 0},
      {"0x10", false, 0},       {"inf", false, 0},      {"nan", false, 0},
      {"12abc", false, 0},      {".", false, 0},
  };
  for (const Case& c : cases) {
    // No case expects -1, so a parser that returned true without storing a value would be noticed.
    double v = -1.0;
    EXPECT_EQ(ParseDataLiteral(c.text, v), c.number) << c.text;
    if (c.number) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
  }
  // Numerals beyond a double's range are numbers: the largest double of their sign (a data
  // cell bounds it at 1e18), or 0 when too small.
  const double big = std::numeric_limits<double>::max();
  // 400 nines are just under 1e400, far above the largest double of about 1.8e308. Placed after
  // "0." and scaled by e-400 the same digits come to about 1e-400, which is below the smallest
  // double and becomes 0.
  const std::string digits400(400, '9');
  const std::pair<std::string, double> beyond[] = {
      {"1e309", big},       {"-1e309", -big},
      {"1e1234", big},      {"1.5D400", big},
      {digits400, big},     {"-" + digits400 + ".5", -big},
      {"0.0001e-400", 0.0}, {"-1e-400", 0.0},
      {"1E-99999999", 0.0}, {"0." + digits400 + "e-400", 0.0},
  };
  for (const auto& [text, value] : beyond) {
    double v = -1.0;
    ASSERT_TRUE(ParseDataLiteral(text, v)) << text;
    // Exact comparison is right for the bounds. For "-1e-400" it accepts either zero, because -0.0
    // equals 0.0.
    EXPECT_EQ(v, value) << text;
  }
}

TEST(ReadPieces, NormalizeDataLine) {
  // spaces is a flag, not a count: "1 2 3" has two separating blanks and yields 1. Blanks next to
  // a comma, as in "a, b" or "1 ,2", do not set it.
  struct Case {
    const char* in;
    int csv;
    const char* out;
    int blank;
    int spaces;
  };
  // An empty field, a field of blanks and a lone point become "*", which ParseDataLiteral refuses
  // as a number. A trailing comma opens one more field, so "1,2," has three. Under csv a comma
  // inside quotes does not separate: "1,000" turns into 1000.
  const Case cases[] = {
      {"1,,3", 0, "1,*,3$", 0, 0},
      {"1,.,3", 0, "1,*,3$", 0, 0},
      {"1 2 3", 0, "1,2,3$", 0, 1},
      {"\"1,000\",2", 1, "1000,2$", 0, 0},
      {"a, b", 0, "a,b$", 0, 0},
      {"1\t2\t3", 0, "1,2,3$", 0, 0},
      {"1,2,", 0, "1,2,*$", 0, 0},
      {"1,   ,3", 0, "1,*,3$", 0, 0},
      {"\"Mazda RX4\",21", 1, "Mazda RX4,21$", 0, 0},
      {"   ", 0, "", 1, 0},
      {". 2", 0, "*,2$", 0, 1},
      {"1 ,2", 0, "1,2$", 0, 0},
      {"\"a b\" ,2", 1, "a b,2$", 0, 0},
  };
  for (const Case& c : cases) {
    // The line is rewritten in place, so the case's text is copied first.
    std::string line = c.in;
    int blank = 0;
    int spaces = 0;
    NormalizeDataLine(line, c.csv, blank, spaces);
    EXPECT_EQ(blank, c.blank) << c.in;
    // For a blank line the flag is the whole result; what is left in the text is not checked.
    if (!c.blank) {
      EXPECT_EQ(line, c.out) << c.in;
    }
    EXPECT_EQ(spaces, c.spaces) << c.in;
  }
}

TEST(ReadPieces, NamesText) {
  int semicolon = 0;
  int first_empty = 0;
  // A quoted name stays one name: its blanks become underscores, the letters go to upper case and
  // the result is cut to 8, so "Income in dollars" becomes INCOME_IN_DOLLARS and then INCOME_I.
  EXPECT_EQ(SplitNamesText("\"Income in dollars\",\"Age\"", 1, semicolon, first_empty),
            (std::vector<std::string>{"INCOME_I", "AGE"}));
  // With 0 as the second argument blanks separate, so the same words give three names.
  EXPECT_EQ(SplitNamesText("Income in dollars", 0, semicolon, first_empty),
            (std::vector<std::string>{"INCOME", "IN", "DOLLARS"}));
  // Neither call so far met a semicolon as separator, so the flag keeps its starting 0.
  EXPECT_EQ(semicolon, 0);
  EXPECT_EQ(SplitNamesText("a;b;c", 1, semicolon, first_empty),
            (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(semicolon, 1);
  // Cleared so that the 1 set by the semicolon list is not carried into the next call.
  semicolon = 0;
  // R's write.csv puts an empty name over the column of row names. It is left out of the list and
  // reported through first_empty, so a caller can tell that the first column has no name.
  EXPECT_EQ(SplitNamesText("\"\",\"mpg\",\"cyl\"", 1, semicolon, first_empty),
            (std::vector<std::string>{"MPG", "CYL"}));
  EXPECT_EQ(first_empty, 1);
}

TEST(ReadPieces, BlanksFieldMap) {
  // fields and lines are compared only where code is 0; in the rows with an error they are
  // fillers.
  struct Case {
    const char* format;
    int code;
    int fields;
    int lines;
  };
  // A slash starts a new line: (3(F4.1,1X)/F2.0) has 3 + 1 = 4 fields on 2 lines, and the double
  // slash in (F3.0//F3.0) leaves an empty line between two fields, making 3. A group inside a
  // group is 329, a slash inside a repeated group 328 and a repeat of zero 330. Formats without an
  // F field or without the outer parentheses are 6, and two fields of 300 columns are too wide,
  // code 18.
  const Case cases[] = {
      {"(2F5.2)", 0, 2, 1},
      {"(3(F4.1,1X)/F2.0)", 0, 4, 2},
      {"(F3.0//F3.0)", 0, 2, 3},
      {"(2(2(F2.0)))", 329, 0, 0},
      {"(2F5.2/3(F1.0/F2.0))", 328, 0, 0},
      {"(0(F2.0))", 330, 0, 0},
      {"(0X,F2.0)", 6, 0, 0},
      {"(A5)", 6, 0, 0},
      {"(5X)", 6, 0, 0},
      {"(F300.0,F300.0)", 18, 0, 0},
      {"2F5.2", 6, 0, 0},
  };
  for (const Case& c : cases) {
    // A fresh record for each format, so the fields of one case cannot be counted in the next.
    TextReaderStateRecord st;
    EXPECT_EQ(ParseBlanksFormat(st, c.format), c.code) << c.format;
    if (c.code != 0) continue;
    EXPECT_EQ(static_cast<int>(st.blanks_map.size()), c.fields) << c.format;
    EXPECT_EQ(st.blanks_lines, c.lines) << c.format;
  }
  TextReaderStateRecord st;
  ASSERT_EQ(ParseBlanksFormat(st, "(3(F4.1,1X)/F2.0)"), 0);
  const auto& map = st.blanks_map;
  EXPECT_EQ(map[1].start, 6);
  EXPECT_EQ(map[2].start, 11);
  EXPECT_EQ(map[2].decimals, 1);
  EXPECT_EQ(map[3].line, 2);
  EXPECT_EQ(map[3].start, 1);
  TextReaderStateRecord skips;
  ASSERT_EQ(ParseBlanksFormat(skips, "(//2F5.2/)"), 0);
  // Slashes before the first field and after the last one are kept as lines to skip, two before
  // and one after, apart from the map of fields.
  EXPECT_EQ(skips.skip_before, 2);
  EXPECT_EQ(skips.skip_after, 1);
}

// Random lines, fields and ;BLANKS formats from the characters that matter to the readers:
// no crash, a normalised line always ends in "$", and a literal that parses round-trips.
TEST(ReadPieces, RandomTextThroughTheParsers) {
  // A fixed seed makes a failure repeatable. The numbers are taken with % from mt19937, whose
  // sequence the C++ standard fixes, and not through a distribution, whose results may differ
  // between libraries.
  std::mt19937 rng(20261212);
  const std::string alphabet = " ,.;\t\"'-+eEdD0123456789xXfF()/*$^aN";
  auto random_text = [&](std::size_t max_length) {
    // The length runs from 0 to max_length, so empty lines, fields and names are tried as well.
    std::string t(rng() % (max_length + 1), ' ');
    for (char& c : t) c = alphabet[rng() % alphabet.size()];
    return t;
  };
  for (int i = 0; i < 20000; ++i) {
    std::string line = random_text(40);
    int blank = 0;
    int spaces = 0;
    NormalizeDataLine(line, static_cast<int>(rng() % 2), blank, spaces);
    // A blank line may be left empty, and back() on an empty string is undefined, so the flag is
    // tested first.
    if (!blank) {
      ASSERT_EQ(line.back(), '$');
    }
    double v = 0.0;
    const std::string field = random_text(8);
    // Holds for exponents of any size, because the parser bounds a numeral beyond a double's range
    // and does not return infinity.
    if (ParseDataLiteral(field, v)) {
      ASSERT_TRUE(std::isfinite(v)) << field;
    }
    TextReaderStateRecord st;
    // The outer parentheses are supplied, since a text without them is turned down at once with
    // code 6 and would not reach the rest of the parser.
    const int code = ParseBlanksFormat(st, "(" + random_text(12) + ")");
    // The same five codes as in the BlanksFieldMap cases; a new error code in the parser has to be
    // added here too.
    ASSERT_TRUE(code == 0 || code == 6 || code == 18 || (code >= 328 && code <= 330)) << code;
    if (code == 0) {
      for (const BlanksField& f : st.blanks_map) {
        // start + width - 1 is a field's last column: a field of width 4 that starts at 6 ends at
        // 9. Both ends have to lie inside the longest line the reader accepts.
        ASSERT_TRUE(f.start >= 1 && f.start + f.width - 1 <= kBlanksMaxColumn);
      }
    }
    int semicolon = 0;
    int empty = 0;
    for (const std::string& name : SplitNamesText(random_text(30), 1, semicolon, empty))
      ASSERT_TRUE(!name.empty() && name.size() <= 8);
  }
}

TEST(ReadPieces, FileKindFromName) {
  struct Case {
    const char* name;
    DataFileKind kind;
    int csv;
    int tsv;
  };
  // The extension decides, whatever its case, and it must match in full: ".cs" is plain text, not
  // CSV. A name with no extension or an unlisted one such as .txt is text with both flags 0.
  const Case cases[] = {
      {"data.csv", DataFileKind::kText, 1, 0},  {"DATA.CSV", DataFileKind::kText, 1, 0},
      {"data.tsv", DataFileKind::kText, 0, 1},  {"data.cs", DataFileKind::kText, 0, 0},
      {"book.xlsx", DataFileKind::kXls, 0, 0},  {"book.xls", DataFileKind::kXls, 0, 0},
      {"sheet.wk1", DataFileKind::kWks, 0, 0},  {"s.dta", DataFileKind::kDta, 0, 0},
      {"d.dif", DataFileKind::kDif, 0, 0},      {"w.wf1", DataFileKind::kWf1, 0, 0},
      {"plain.txt", DataFileKind::kText, 0, 0}, {"x", DataFileKind::kText, 0, 0},
  };
  for (const Case& c : cases) {
    // Both flags start at -1, so the expected zeros show that the function sets them even when
    // neither kind applies.
    int csv = -1;
    int tsv = -1;
    EXPECT_EQ(DataFileKindFromName(c.name, csv, tsv), c.kind) << c.name;
    EXPECT_EQ(csv, c.csv) << c.name;
    EXPECT_EQ(tsv, c.tsv) << c.name;
  }
}

// ---------------------------------------------------------------- sources and shapes

TEST(ReadSources, InStreamDataUpToEnddata) {
  ReadHarness h;
  // The single blank line is skipped, so 5,6 is row 3. The end mark is accepted in lower case,
  // indented and written as two words, and the commands after it run as usual.
  h.Run("READ;NVAR=2$\n1,2\n3 4\n\n5,6\n  end data\nTYPE;after the data$\n");
  EXPECT_TRUE(h.Errors().empty()) << h.Errors().front();
  ASSERT_EQ(DataAreaShape.SampleCount, 3);
  EXPECT_EQ(ReadHarness::Cell(2, 2), 4.0);
  EXPECT_EQ(ReadHarness::Cell(3, 1), 5.0);
  EXPECT_EQ(ReadHarness::Name(2), "X2");
  EXPECT_TRUE(h.OutputHas("Last observation read from data file was       3"));
  EXPECT_TRUE(h.OutputHas("End of data listing in edit window was reached"));
  EXPECT_TRUE(h.OutputHas("Reading data file as space delimited format."));
  EXPECT_TRUE(h.OutputHas("after the data"));
}

// Values separated by blanks run over lines; a line with commas is one record: a short one
// is filled with missing values and counted in a warning, never completed from the next
// line. Values beyond the record are dropped in both.
TEST(ReadSources, RecordsRunOverLinesOnlyWithoutDelimiters) {
  {
    ReadHarness h;
    // The first record is completed from the second line: 1, 2, 3. The second takes 4, 5, 6 and
    // drops the 7.
    h.Run("READ;NVAR=3;NOBS=2$\n1 2\n3\n4 5 6 7\n");
    EXPECT_TRUE(h.Errors().empty());
    EXPECT_EQ(ReadHarness::Cell(1, 3), 3.0);
    EXPECT_EQ(ReadHarness::Cell(2, 3), 6.0);
    EXPECT_EQ(DataAreaShape.SampleCount, 2);
  }
  ReadHarness h;
  const std::string f = h.Write("short.csv", "p,q,r\n1,2\n3,4,5,6\n7\n8,9,10\n");
  h.Run("READ;FILE=" + f + "$");
  // The rows counted are "1,2" and "7". The row "3,4,5,6" is too long, loses its 6 and is not part
  // of the warning.
  EXPECT_EQ(h.Errors(), (std::vector<std::string>{
                            "Warning 1161: 2 rows had too few values; missing values fill them."}));
  EXPECT_EQ(DataAreaShape.SampleCount, 4);
  const double m = MissingValueCode;
  const std::vector<std::vector<double>> rows = {{1, 2, m}, {3, 4, 5}, {7, m, m}, {8, 9, 10}};
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 3; ++c)
      EXPECT_EQ(ReadHarness::Cell(r, c), rows[r - 1][c - 1]) << r << "," << c;
  // The 1161 message is a warning and must not raise the count of errors.
  EXPECT_EQ(ReportCounts.errors, 0);
}

TEST(ReadSources, CrLfFileReadsLikeLf) {
  ReadHarness h;
  // A carriage return kept at the end of a line would cling to the last field and spoil the name Q
  // and the second column. The converted count of 0 below shows that no such cell became missing.
  const std::string f = h.Write("crlf.csv", "p,q\r\n1.5,2\r\n3,4.25\r\n");
  h.Run("READ;FILE=" + f + "$");
  EXPECT_TRUE(h.Errors().empty());
  EXPECT_EQ(ReadHarness::Name(2), "Q");
  EXPECT_EQ(ReadHarness::Cell(1, 2), 2.0);
  EXPECT_EQ(ReadHarness::Cell(2, 2), 4.25);
  EXPECT_EQ(h.ConvertedCount(), 0);
}

TEST(ReadSources, ByVariablesBlankLinesMissingValueAndNkmax) {
  {
    ReadHarness h;
    // With BYVARIABLES a line holds one variable's three observations, so 1,2,3 fills column 1
    // from top to bottom and 4 is row 1 of column 2.
    h.Run("READ;NVAR=2;NOBS=3;BYVARIABLES$\n1,2,3\n4,5,6\n");
    EXPECT_TRUE(h.Errors().empty());
    EXPECT_EQ(ReadHarness::Cell(3, 1), 3.0);
    EXPECT_EQ(ReadHarness::Cell(1, 2), 4.0);
    EXPECT_EQ(DataAreaShape.SampleCount, 3);
  }
  {
    // Two blank lines in a row end the data as the end of the file does.
    ReadHarness h;
    h.Run("READ;NVAR=1$\n1\n\n2\n\n\nTYPE;after$\n");
    EXPECT_EQ(DataAreaShape.SampleCount, 2);
    EXPECT_TRUE(h.OutputHas("after"));
  }
  {
    ReadHarness h;
    const std::string f = h.Write("m.csv", "p\n1\n-99\n3\n");
    // MISSINGVALUE changes the global code itself, not just the cells of this file, so
    // IsMissingValue goes by -99 from here on.
    h.Run("READ;FILE=" + f + ";MISSINGVALUE=-99$");
    EXPECT_EQ(MissingValueCode, -99.0);
    EXPECT_TRUE(IsMissingValue(ReadHarness::Cell(2, 1)));
    EXPECT_FALSE(IsMissingValue(ReadHarness::Cell(3, 1)));
    // Put back by hand, because the code is global and later checks compare cells with -999.
    MissingValueCode = -999.0;
  }
  {
    ReadHarness h;
    h.Run("READ;NVAR=1;NOBS=1;NKMAX=5000000$\nTYPE;next$\n");
    EXPECT_TRUE(h.Errors().empty());
    // ASSERT, since the next line reads element 0. A READ with NKMAX shows a message box and
    // stores no data, even with NVAR and NOBS present.
    ASSERT_EQ(h.bridge.info_boxes.size(), 1U);
    EXPECT_EQ(h.bridge.info_boxes[0], "Use Tools:Options/Projects to set nkmax, then Exit&Restart");
    EXPECT_EQ(DataAreaShape.VariableCount, 0);
  }
  {
    // More records than the data area's rows once it holds variables: error 245.
    ReadHarness h;
    const std::string a = h.Write("a.csv", "p\n1\n2\n");
    h.Run("READ;FILE=" + a + "$\nREAD;NVAR=1;NOBS=3000;FILE=" + a + "$\n");
    EXPECT_TRUE(h.ErrorHas(245));
    // The variable of the first READ survives the refused second one.
    EXPECT_EQ(DataAreaShape.VariableCount, 1);
  }
}

TEST(ReadSources, KindFromFormatAndQuotedNames) {
  ReadHarness h;
  // The blank in the path is why FILE= needs quotes. The extension .dat says nothing about commas,
  // so FORMAT=CSV alone makes the reader take the first line as names.
  const std::string csv = h.Write("mt cars.dat", "p,q\n1,2\n3,4\n");
  h.Run("READ;FILE=\"" + csv + "\";FORMAT=CSV$");
  EXPECT_TRUE(h.Errors().empty()) << h.Errors().front();
  EXPECT_EQ(DataAreaShape.VariableCount, 2);
  EXPECT_EQ(ReadHarness::Cell(2, 2), 4.0);
  // Name and Cell are static and look at the shared data area, so after g has run they describe
  // g's file although h still exists.
  ReadHarness g;
  const std::string quoted = g.Write("my data.csv", "\"p\",\"q r\"\n1,2\n");
  g.Run("READ;FILE=\"" + quoted + "\"$");
  EXPECT_EQ(ReadHarness::Name(2), "Q_R");
}

TEST(ReadSources, TextIsNeverTheValueOfAnEngineObject) {
  ReadHarness h;
  int err = 0;
  // RATE is given a real value first: if the reader evaluated text as an expression, row 3 would
  // hold 0.25 and not the missing value code.
  SetScalarByName(EngineName("RATE"), 0.25, err);
  const std::string f = h.Write("t.csv", "x,y\n1,N\n2,PI\n3,RATE\n4,NA\n5,.\n6,7\n");
  h.Run("READ;FILE=" + f + "$");
  EXPECT_TRUE(h.Errors().empty());
  for (int r = 1; r <= 5; ++r) EXPECT_EQ(ReadHarness::Cell(r, 2), -999.0) << r;
  EXPECT_EQ(ReadHarness::Cell(6, 2), 7.0);
  // N, PI, RATE, NA and the lone point are five cells, and the point is counted like the words.
  EXPECT_EQ(h.ConvertedCount(), 5);
  EXPECT_TRUE(h.TraceHas("5 missing values converted to"));
}

TEST(ReadSources, FormatInTheCommandAndInTheFile) {
  {
    ReadHarness h;
    // In F4.1 a field without a decimal point has one implied: "  12" is 1.2 and " -20" is -2.0. A
    // point in the data wins, so " 1.5" stays 1.5.
    const std::string f = h.Write("f.txt", "  12  34\n 1.5 -20\n");
    h.Run("READ;FILE=" + f + ";NVAR=2;NOBS=2;FORMAT=(2F4.1)$");
    EXPECT_TRUE(h.Errors().empty());
    EXPECT_DOUBLE_EQ(ReadHarness::Cell(1, 1), 1.2);
    EXPECT_DOUBLE_EQ(ReadHarness::Cell(1, 2), 3.4);
    EXPECT_DOUBLE_EQ(ReadHarness::Cell(2, 1), 1.5);
    EXPECT_DOUBLE_EQ(ReadHarness::Cell(2, 2), -2.0);
  }
  {
    // Found by the probe: the first line after the names holds "(".
    ReadHarness h;
    // The format itself runs over two lines, and data start after its closing parenthesis. In "  8
    // -10" columns 1 to 3 give 8 and columns 4 to 7 give -10 with one implied decimal, -1.0.
    const std::string f = h.Write("g.txt", "(F3.0,\n F4.1)\n  7  12\n  8 -10\n");
    h.Run("READ;FILE=" + f + ";NVAR=2;NOBS=2$");
    EXPECT_TRUE(h.Errors().empty());
    EXPECT_DOUBLE_EQ(ReadHarness::Cell(2, 1), 8.0);
    EXPECT_DOUBLE_EQ(ReadHarness::Cell(2, 2), -1.0);
  }
  {
    // ;FORMAT=1: the format is the file's first line; records span two lines.
    ReadHarness h;
    // The slash makes a record two lines long, so four data lines are two records and the second
    // one is 3 and 4.
    const std::string f = h.Write("h.txt", "(F2.0/F2.0)\n 1\n 2\n 3\n 4\n");
    h.Run("READ;FILE=" + f + ";NVAR=2;NOBS=2;FORMAT=1$");
    EXPECT_TRUE(h.Errors().empty());
    EXPECT_EQ(ReadHarness::Cell(2, 1), 3.0);
    EXPECT_EQ(ReadHarness::Cell(2, 2), 4.0);
  }
}

TEST(ReadShape, EmptyDataSetTakesTheShapeOfALargeFile) {
  ReadHarness h(100000);  // 111 rows of 900 by default
  std::string text = "p,q,r\n";
  // The three columns are r, r / 2 and -r, so a misplaced row or column shows up in the cells
  // checked below.
  for (int r = 1; r <= 5000; ++r)
    text += std::to_string(r) + "," + std::to_string(r * 0.5) + ",-" + std::to_string(r) + "\n";
  const std::string f = h.Write("big.csv", text);
  h.Run("READ;FILE=" + f + "$");
  EXPECT_TRUE(h.Errors().empty()) << h.Errors().front();
  // One row more than the 5,000 observations. The width then follows from the fixed number of
  // cells: 100,000 / 5,001 is 19.99, cut to 19.
  EXPECT_EQ(DataAreaShape.ActiveRowCount, 5001);
  EXPECT_EQ(DataAreaShape.ColumnsPerRow, 19);  // 100,000 / 5,001
  EXPECT_EQ(DataAreaShape.SampleCount, 5000);
  EXPECT_EQ(ReadHarness::Cell(5000, 2), 2500.0);
  EXPECT_EQ(ReadHarness::Cell(4321, 3), -4321.0);
}

TEST(ReadShape, PlainTextAndBinaryFilesAreCountedToo) {
  // Without the count only the default 111 rows would have been read.
  ReadHarness h(100000);
  std::string text;
  for (int r = 1; r <= 300; ++r) text += std::to_string(r) + " " + std::to_string(-r) + "\n";
  const std::string f = h.Write("plain.dat", text);
  // No NOBS is given, so the 300 rows have to be counted from the file before the area of 111 rows
  // is reshaped.
  h.Run("READ;FILE=" + f + ";NVAR=2$");
  EXPECT_EQ(DataAreaShape.SampleCount, 300);
  EXPECT_EQ(ReadHarness::Cell(300, 2), -300.0);
}

TEST(ReadShape, CellsLeftByAnEarlierDataSetDoNotExtendTheSample) {
  ReadHarness h;
  // Row 50 lies far below the file's three rows. Had the 7 stayed there, the sample would reach to
  // row 50, so the READ has to clear its column below the last record.
  StoreDataCell(50, 1, 7.0);  // left behind by variables deleted since
  const std::string f = h.Write("s.csv", "p\n1\n2\n3\n");
  h.Run("READ;FILE=" + f + "$");
  EXPECT_EQ(ReadHarness::Cell(50, 1), -999.0);
  EXPECT_EQ(DataAreaShape.SampleCount, 3);
}

TEST(ReadShape, LongInStreamDataIsCountedToo) {
  ReadHarness h(100000);  // 111 rows of 900 by default
  // Here the count has to look ahead in the commands themselves and stop at ENDDATA. The TYPE
  // after it shows that looking ahead did not use up the commands that follow.
  std::string text = "READ;NVAR=2$\n";
  for (int r = 1; r <= 500; ++r) text += std::to_string(r) + "," + std::to_string(2 * r) + "\n";
  h.Run(text + "ENDDATA\nTYPE;after$\n");
  EXPECT_TRUE(h.Errors().empty()) << h.Errors().front();
  EXPECT_EQ(DataAreaShape.SampleCount, 500);
  EXPECT_EQ(ReadHarness::Cell(500, 2), 1000.0);
  EXPECT_TRUE(h.OutputHas("after"));
}

TEST(ReadShape, RecordsPastTheRowsOfAFilledDataAreaAreReported) {
  // 9,000 cells / 900 columns = 10 rows. As the first file's variable is in the area, the second
  // READ may not reshape it, and 14 - 10 = 4 records are left over.
  ReadHarness h(9000);  // 10 rows of 900
  std::string more = "z\n";
  for (int r = 1; r <= 14; ++r) more += std::to_string(r) + "\n";
  h.Run("READ;FILE=" + h.Write("a.csv", "p\n1\n2\n") + "$\nREAD;FILE=" + h.Write("b.csv", more) +
        "$\n");
  EXPECT_EQ(DataAreaShape.VariableCount, 2);
  // The rows that do fit are kept: unlike the refusals in the ReadErrors tests, this READ still
  // adds its variable.
  EXPECT_EQ(ReadHarness::Cell(10, 2), 10.0);
  EXPECT_TRUE(h.ErrorHas(533));
  bool seen = false;
  for (const std::string& e : h.Errors())
    seen = seen || e.find("Warning:      4 observations would not fit.") != std::string::npos;
  EXPECT_TRUE(seen);
}

TEST(ReadShape, SecondReadAddsColumns) {
  ReadHarness h;
  const std::string a = h.Write("a.csv", "p,q\n1,2\n3,4\n5,6\n");
  const std::string b = h.Write("b.txt", "7\n8\n9\n");
  // b.txt has no line of names, so NVAR and NOBS describe it. The new variable is called X3 after
  // its column in the data area, not X1 after its place in the file.
  h.Run("READ;FILE=" + a + "$\nREAD;NVAR=1;NOBS=3;FILE=" + b + "$");
  EXPECT_TRUE(h.Errors().empty()) << h.Errors().front();
  EXPECT_EQ(DataAreaShape.VariableCount, 3);
  EXPECT_EQ(ReadHarness::Name(3), "X3");
  EXPECT_EQ(ReadHarness::Cell(3, 3), 9.0);
  EXPECT_TRUE(h.TraceHas("Sample was not reset."));
}

// A file shorter than the data: SAMPLE;ALL keeps the rows the earlier variables fill, the new
// variables are missing there (whatever the cells held) and a warning says which rows.
TEST(ReadShape, ShorterFileKeepsTheRowsAfterItWithAWarning) {
  ReadHarness h;
  std::string ten = "x\n";
  for (int r = 1; r <= 10; ++r) ten += std::to_string(r) + "\n";
  h.Run("READ;FILE=" + h.Write("ten.csv", ten) + "$");
  // Column 2 is the one the next READ will fill, and row 8 lies below that file's six records.
  StoreDataCell(8, 2, 7.0);  // left behind by a variable deleted since
  // Drops the messages of the first READ, so the comparison of Errors() below sees the second one
  // alone.
  h.bridge.Clear();
  h.Run("READ;FILE=" + h.Write("six.csv", "a\n1\n2\n3\n4\n5\n6\n") + "$");
  EXPECT_EQ(h.Errors(),
            (std::vector<std::string>{
                "Warning 1230: The data file has fewer rows than the data in memory.",
                "              Rows 7 to 10 stay in the sample; the new variables are missing "
                "there."}));
  EXPECT_EQ(DataAreaShape.SampleCount, 10);
  EXPECT_EQ(DataAreaShape.DataRowMark, 11);
  // Row 8 matters most here: the old 7 has to give way to -999, or it would pass as an observation
  // of the new variable.
  for (int r = 1; r <= 10; ++r) EXPECT_EQ(ReadHarness::Cell(r, 2), r <= 6 ? r : -999.0) << r;
}

TEST(ReadNames, InvalidAndDuplicateNamesAreReplaced) {
  ReadHarness h;
  // The minus sign and the parentheses make two names invalid (536), and the second "a" is in use
  // (535). All three are replaced by X with the column number, so the data keep their columns.
  const std::string f = h.Write("n.csv", "a,MY-VAR,a,Income (USD)\n1,2,3,4\n");
  h.Run("READ;FILE=" + f + "$");
  EXPECT_EQ(ReadHarness::Name(1), "A");
  EXPECT_EQ(ReadHarness::Name(2), "X2");
  EXPECT_EQ(ReadHarness::Name(3), "X3");
  EXPECT_EQ(ReadHarness::Name(4), "X4");
  EXPECT_TRUE(h.ErrorHas(536));
  EXPECT_TRUE(h.ErrorHas(535));
  bool seen = false;
  // The name is padded to 8 characters in the message, hence the extra blanks after MY-VAR.
  for (const std::string& e : h.Errors())
    seen =
        seen || e.find("Warning: Name MY-VAR   is invalid. Replaced with X2") != std::string::npos;
  EXPECT_TRUE(seen);
  EXPECT_EQ(ReadHarness::Cell(1, 4), 4.0);
}

// A new name that the slot just before it holds (adjacent duplicates, also when they differ
// only in case in a file's names line) is in use: warning 535 and X with its column number.
TEST(ReadNames, AdjacentDuplicateNamesAreReplaced) {
  ReadHarness h;
  h.Run("READ;NVAR=3;NOBS=2;NAMES=x,y,y$\n1,2,3\n4,5,6\n");
  EXPECT_EQ(ReadHarness::Name(1), "X");
  EXPECT_EQ(ReadHarness::Name(2), "Y");
  EXPECT_EQ(ReadHarness::Name(3), "X3");
  EXPECT_EQ(h.Errors(), (std::vector<std::string>{"Error    535: Warning: Name Y        was in "
                                                  "use. Replaced with X3"}));
  EXPECT_EQ(ReadHarness::Cell(2, 3), 6.0);
  ReadHarness g;
  // c and C become the same name once they are in upper case, so the second one counts as a
  // duplicate.
  const std::string f = g.Write("case.csv", "a,c,C\n1,2,3\n");
  g.Run("READ;FILE=" + f + "$");
  EXPECT_EQ(ReadHarness::Name(2), "C");
  EXPECT_EQ(ReadHarness::Name(3), "X3");
  EXPECT_TRUE(g.ErrorHas(535));
}

// Names longer than 8 characters are cut to 8 with one numbered warning that lists each such
// name as read and as kept; a cut name that another variable holds is replaced by its X name
// (warning 535 first) and listed with it. Names of 8 characters or fewer say nothing.
TEST(ReadNames, CutNamesAreListedAsReadAndAsKept) {
  const std::string head =
      "Warning 1244: Names longer than 8 characters were cut: as read -> as kept";
  // 14 blanks, the length of "Warning 1244: ", so the list lines up under the text of the warning.
  const std::string pad(14, ' ');
  struct Case {
    std::string file;     // a CSV file's text, or empty
    std::string command;  // the READ (the file's path goes after FILE=)
    std::vector<std::string> names;
    std::vector<std::string> errors;
  };
  // In the first case "Inflation lag" becomes INFLATION_LAG and is cut to INFLATIO, which column 1
  // already holds. It ends up as X4, and the list shows X4 and not the cut name. EXACTLY8 has
  // exactly 8 characters and is not listed.
  const std::vector<Case> cases = {
      {"inflation,unemployment_rate,gdp,\"Inflation lag\"\n1,2,3,4\n",
       "READ;FILE=",
       {"INFLATIO", "UNEMPLOY", "GDP", "X4"},
       {"Error    535: Warning: Name INFLATIO was in use. Replaced with X4", head,
        pad + "INFLATION -> INFLATIO", pad + "UNEMPLOYMENT_RATE -> UNEMPLOY",
        pad + "INFLATION_LAG -> X4"}},
      {"",
       "READ;NVAR=3;NOBS=1;NAMES=inflation,y,exactly8$\n1,2,3\n",
       {"INFLATIO", "Y", "EXACTLY8"},
       {head, pad + "INFLATION -> INFLATIO"}},
      {"",
       "READ;NVAR=2;NOBS=1;NAMES(X2=interest_rate)$\n1,2\n",
       {"X1", "INTEREST"},
       {head, pad + "INTEREST_RATE -> INTEREST"}},
      {"a,bb,abcdefgh\n1,2,3\n", "READ;FILE=", {"A", "BB", "ABCDEFGH"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ReadHarness h;
    // A case with file text needs the path and the closing "$" added; the others already hold the
    // whole command and their data.
    h.Run(c.file.empty() ? c.command : c.command + h.Write("names.csv", c.file) + "$");
    for (std::size_t j = 0; j < c.names.size(); ++j)
      EXPECT_EQ(ReadHarness::Name(static_cast<int>(j) + 1), c.names[j]) << j;
    // The whole list is compared, so the order of the messages counts, and the last case requires
    // that there are none.
    EXPECT_EQ(h.Errors(), c.errors);
  }
}

TEST(ReadNames, NamesFromTheCommand) {
  ReadHarness h;
  // X2 in NAMES(X2=second) counts within its own READ. After three variables the second READ fills
  // columns 4 and 5, so the name goes to column 5, while column 4 gets the default X4.
  h.Run(
      "READ;NVAR=3;NOBS=1;NAMES=alpha,beta,gamma$\n1,2,3\n"
      "READ;NVAR=2;NOBS=1;NAMES(X2=second)$\n4,5\n");
  EXPECT_EQ(ReadHarness::Name(2), "BETA");
  EXPECT_EQ(ReadHarness::Name(4), "X4");
  EXPECT_EQ(ReadHarness::Name(5), "SECOND");
  ReadHarness g;
  // Two names for three variables are an error, not a partial list to be filled up with X names.
  g.Run("READ;NVAR=3;NOBS=1;NAMES=a,b$\n1,2,3\n");
  EXPECT_TRUE(g.ErrorHas(12));
}

TEST(ReadValues, TagsAndRecodes) {
  ReadHarness h;
  const std::string f =
      h.Write("r.csv", "x,region,sex\n1,north,male\n2,south,female\n3,north,other\n");
  h.Run("READ;FILE=" + f + ";TAGS=region;RECODE(SEX(MALE=1,FEMALE=0))$");
  EXPECT_TRUE(h.Errors().empty()) << h.Errors().front();
  // The tag column moves to the front with its name in brackets, so x shifts to column 2 and sex
  // to column 3, and GROUPSET is added after them.
  EXPECT_EQ(ReadHarness::Name(1), "[REGION]");
  EXPECT_EQ(ReadHarness::Name(2), "X");
  EXPECT_EQ(ReadHarness::Name(4), "GROUPSET");
  EXPECT_EQ(ReadHarness::Cell(2, 2), 2.0);
  // A cell is a double, so the tag's text is stored as a packed number and has to be unpacked
  // before it can be compared.
  EXPECT_EQ(UnpackNumberToName(ReadHarness::Cell(2, 1)), EngineName("SOUTH"));
  EXPECT_EQ(ObservationTagTable.set[1].name, EngineName("[REGION]"));
  // One tag per observation: north occurs twice and still counts twice.
  EXPECT_EQ(ObservationTagTable.count, 3);
  EXPECT_EQ(ReadHarness::Cell(1, 3), 1.0);
  EXPECT_EQ(ReadHarness::Cell(2, 3), 0.0);
  // "other" is not in the RECODE list and is therefore missing, not an error.
  EXPECT_EQ(ReadHarness::Cell(3, 3), -999.0);
  EXPECT_EQ(ReadHarness::Cell(3, 4), 1.0);
  // GROUPSET covers the rows read only, so SAMPLE;ALL still ends at the last of them.
  EXPECT_TRUE(IsMissingValue(ReadHarness::Cell(4, 4)));
  EXPECT_EQ(DataAreaShape.SampleCount, 3);
  ReadHarness g;
  const std::string t = g.Write("t.csv", "x,y\n1,2\n");
  // A tag or a recode that names a column the file does not have is refused, with 529 and 714.
  g.Run("READ;FILE=" + t + ";TAGS=zz$");
  EXPECT_TRUE(g.ErrorHas(529));
  ReadHarness k;
  k.Run("READ;FILE=" + t + ";RECODE(Q(A=1))$");
  EXPECT_TRUE(k.ErrorHas(714));
}

TEST(ReadValues, MatrixTarget) {
  ReadHarness h;
  h.Run("READ;MATRIX=M;NVAR=2;NOBS=3$\n1,2\n3,4\n5,6\n");
  EXPECT_TRUE(h.Errors().empty()) << h.Errors().front();
  const int slot = FindMatrix(EngineName("M"));
  ASSERT_GT(slot, 0);
  EXPECT_EQ(MatrixTable.rows[static_cast<std::size_t>(slot)], 3);
  EXPECT_EQ(MatrixTable.columns[static_cast<std::size_t>(slot)], 2);
  // Values lie row by row: with 2 columns the element in row 2, column 2 is at offset (2 - 1) * 2
  // + 1 = 3 and holds 4. Stored column by column, offset 3 would hold 2.
  EXPECT_EQ(MatrixWorkArea[static_cast<std::size_t>(
                MatrixTable.start[static_cast<std::size_t>(slot)] + 3)],
            4.0);
  // A matrix target leaves the data area without variables.
  EXPECT_EQ(DataAreaShape.VariableCount, 0);
  struct Case {
    const char* command;
    int code;
  };
  // A matrix takes no NAMES (520) and no BYVARIABLES (521), and it needs NOBS (598). 20,000 x 3 =
  // 60,000 cells are too many (599); the first case has the same size and still has to report its
  // names.
  const Case cases[] = {
      {"READ;MATRIX=M;NVAR=3;NOBS=20000;NAMES=a,b,c$", 520},
      {"READ;MATRIX=M;NVAR=3;NOBS=20000$", 599},
      {"READ;MATRIX=M;NVAR=3$", 598},
      {"READ;MATRIX=M;NVAR=3;NOBS=2;BYVARIABLES$", 521},
  };
  for (const Case& c : cases) {
    ReadHarness g;
    g.Run(c.command);
    EXPECT_TRUE(g.ErrorHas(c.code)) << c.command;
  }
}

// ---------------------------------------------------------------- errors and the run's end

TEST(ReadErrors, NumberedErrorsEndTheRun) {
  struct Case {
    std::string command;
    int code;
  };
  // NVAR missing and NVAR=0 share code 5, a file that cannot be opened is 19 with or without
  // BLANKS, and a FORMAT without parentheses or without a value is 6.
  const std::vector<Case> cases = {
      {"READ;NOBS=10$", 5},
      {"READ;NVAR=2;NOBS=0$", 4},
      {"READ;NVAR=0;NOBS=3$", 5},
      {"READ;NVAR=3;NOBS=1000000;FILE=x.dat$", 522},
      {"READ;FILE=/nonexistent/tbk/none.csv$", 19},
      {"READ;NVAR=2;NOBS=2;FORMAT=(2F5.2);BLANKS;FILE=x$", 19},
      {"READ;NVAR=2;NOBS=2;BLANKS$", 11},
      {"READ;NVAR=2;NOBS=2;FORMAT=2F5.2$", 6},
      {"READ;NVAR=2;NOBS=2;FORMAT$", 6},
      {"READ;NVAR=2;FILE=" + ReadHarness::Fixture("mtcars.csv") + ";LABELS=1;BYVARIABLES;NOBS=2$",
       527},
      {"READ;NVAR=2;NOBS=2;NAMES=100$", 326},
  };
  for (const Case& c : cases) {
    ReadHarness h;
    // Data and a TYPE follow the failing command. The TYPE text must not appear, since the run has
    // to end at the READ and not go on with the next command.
    h.Run(c.command + "\n1,2\n3,4\nTYPE;not reached$\n");
    EXPECT_TRUE(h.ErrorHas(c.code))
        << c.command << " -> " << (h.Errors().empty() ? "" : h.Errors().front());
    EXPECT_FALSE(h.OutputHas("not reached")) << c.command;
    EXPECT_EQ(DataAreaShape.VariableCount, 0) << c.command;
  }
}

TEST(ReadErrors, DataFromTheCommandStreamAddsError327) {
  ReadHarness h;
  // Letters in an F field are error 532. As the data came from the command stream, 327 is reported
  // as well.
  h.Run("READ;NVAR=2;NOBS=2;FORMAT=(2F5.0)$\nabcde fghij\nTYPE;not reached$\n");
  EXPECT_TRUE(h.ErrorHas(532));
  EXPECT_TRUE(h.ErrorHas(327));
  EXPECT_FALSE(h.OutputHas("not reached"));
}

TEST(ReadErrors, OverlongLineIsRefused) {
  ReadHarness h;
  // The overlong line comes after a good record, yet no variable may remain: the file is refused
  // as a whole, not cut off at the bad line.
  const std::string f = h.Write("long.csv", "p,q\n1,2\n" + std::string(10001, '1') + ",3\n4,5\n");
  h.Run("READ;FILE=" + f + "$\nTYPE;not reached$\n");
  EXPECT_TRUE(h.ErrorHas(kDataLineError));
  EXPECT_EQ(DataAreaShape.VariableCount, 0);
  EXPECT_FALSE(h.OutputHas("not reached"));
}

// Bytes that are no text, records that do not fit the layout, and a file wider than the
// data area are errors that name what is wrong; nothing is stored.
TEST(ReadErrors, FilesThatAreNotWhatTheCommandSaysAreRefused) {
  struct Case {
    std::string file;
    std::string content;
    std::string options;
    std::vector<std::string> errors;
  };
  std::string wide;
  // Builds the names v1 to v1200. The area has 900 columns by default and takes at most 899
  // variables, one fewer than its columns.
  for (int i = 1; i <= 1200; ++i) wide += (i > 1 ? ",v" : "v") + std::to_string(i);
  // Five doubles are 40 bytes. With NVAR=2 a record has 16, so two are complete and the file ends
  // 8 bytes into the third.
  const double two_and_a_half[] = {1.0, 2.0, 3.0, 4.0, 5.0};
  // Contents with NUL bytes are given an explicit length, because a plain literal would end at the
  // first NUL. The UTF-16 text is split into several literals so that a digit is not read as part
  // of the escape before it. In nul.csv the bad line is the third, but record 2, as the names line
  // is not counted.
  const std::vector<Case> cases = {
      {"nul.csv",
       std::string("p,q\n1,2\n3\0,4\n", 14),
       "",
       {"Error    863: READ - a NUL byte in record 2. Is this a text file?"}},
      {"utf16.txt",
       std::string("\xff\xfe"
                   "1\0 \0"
                   "2\0\n\0",
                   10),
       ";NVAR=2;NOBS=1",
       {"Error    863: READ - a NUL byte in record 1. Is this a text file?"}},
      {"odd.bin",
       std::string(reinterpret_cast<const char*>(two_and_a_half), sizeof two_and_a_half),
       ";FORMAT=BINARY;DOUBLE;NVAR=2",
       {"Error    864: READ - the binary file ends inside record 3."}},
      {"wide.csv",
       wide + "\n1\n",
       "",
       {"Error      8: READ - too many variables.",
        "              The file has  1200 variables; the data area holds at most 899."}},
  };
  for (const Case& c : cases) {
    ReadHarness h;
    h.Run("READ;FILE=" + h.Write(c.file, c.content) + c.options + "$\nTYPE;not reached$\n");
    EXPECT_EQ(h.Errors(), c.errors) << c.file;
    EXPECT_EQ(DataAreaShape.VariableCount, 0) << c.file;
    EXPECT_FALSE(h.OutputHas("not reached")) << c.file;
  }
  // A file name longer than a name may be is refused, never cut to a name that may exist.
  ReadHarness h;
  // 300 characters against the limit of 255.
  h.Run("READ;FILE=" + std::string(300, 'a') + "$");
  EXPECT_EQ(h.Errors(), (std::vector<std::string>{
                            "Error    861: File name too long: over 255 characters. Not opened."}));
}

// A binary file's NaN and infinities are stored as missing and counted with the text values,
// so no model ever sees them; numerals beyond a double's range, in free and in fixed format,
// are bounded at +/-1e18 with the warning, and one too small for a double is 0.
TEST(ReadValues, NonFiniteValuesAreMissingAndOverflowsBounded) {
  const double nan = std::nan("");
  const double inf = HUGE_VAL;
  // Two records of two values, with the NaN and the infinity on one diagonal, so that the same
  // four cells can be checked for all three files.
  const double bin[] = {1.0, nan, -inf, 4.0};
  struct Case {
    std::string file;
    std::string content;
    std::string options;
  };
  const std::vector<Case> cases = {
      {"big.csv", "p,q\n1,1e400\n-1e400,4\n", ""},
      {"fmt.txt", "    1.0  1e400\n -1e999    4.0\n", ";NVAR=2;NOBS=2;FORMAT=(2F7.0)"},
      {"nan.bin", std::string(reinterpret_cast<const char*>(bin), sizeof bin),
       ";FORMAT=BINARY;DOUBLE;NVAR=2"},
  };
  for (const Case& c : cases) {
    ReadHarness h;
    h.Run("READ;FILE=" + h.Write(c.file, c.content) + c.options + "$");
    EXPECT_TRUE(h.Errors().empty()) << c.file;
    // The two kinds of file part here: NaN and infinity in binary become missing and are counted,
    // 2 in all, while a numeral such as 1e400 is still a number, is bounded at 1e18 and adds
    // nothing to the count.
    const bool binary = c.file == "nan.bin";
    EXPECT_EQ(ReadHarness::Cell(1, 1), 1.0) << c.file;
    EXPECT_EQ(ReadHarness::Cell(1, 2), binary ? MissingValueCode : 1e18) << c.file;
    EXPECT_EQ(ReadHarness::Cell(2, 1), binary ? MissingValueCode : -1e18) << c.file;
    EXPECT_EQ(ReadHarness::Cell(2, 2), 4.0) << c.file;
    EXPECT_EQ(h.ConvertedCount(), binary ? 2 : 0) << c.file;
    EXPECT_EQ(h.OutputHas("Warning: Excessive data values bounded at (+/-)1.D18"), !binary)
        << c.file;
  }
  // Into a matrix as well, where values are otherwise kept as they are.
  ReadHarness h;
  h.Run("READ;FILE=" + h.Write("m.csv", "1e309,2e20\n1e-400,4\n") + ";NVAR=2;NOBS=2;MATRIX=M$");
  EXPECT_TRUE(h.Errors().empty());
  EXPECT_TRUE(h.OutputHas("Warning: Excessive data values bounded at (+/-)1.D18"));
}

TEST(ReadErrors, EmptyFileAndCapacity) {
  ReadHarness h;
  // A line of names with no records after it is error 9, not a data set of no observations.
  const std::string f = h.Write("empty.csv", "p,q\n");
  h.Run("READ;FILE=" + f + "$");
  EXPECT_TRUE(h.ErrorHas(9));
  ReadHarness g(9000);  // 10 rows of 900
  std::string text = "p,q,r\n";
  // 4,000 records need 4,001 rows, and 9,000 / 4,001 leaves 2 columns, too few for three
  // variables.
  for (int r = 0; r < 4000; ++r) text += "1,2,3\n";
  g.Run("READ;FILE=" + g.Write("many.csv", text) + "$");
  EXPECT_TRUE(g.ErrorHas(7));
  EXPECT_EQ(DataAreaShape.ColumnsPerRow, 900);  // the default shape is restored
  EXPECT_EQ(DataAreaShape.ActiveRowCount, 10);
}

// The batch runner ends the run at a failing READ and exits with status 1.
TEST(ReadErrors, BatchRunnerStopsAndExitsWithOne) {
  // mkdtemp writes the final name over the XXXXXX, so this has to be a writable array and not a
  // pointer to a literal.
  char dir_template[] = "/tmp/tbk-read-run-XXXXXX";
  const std::string dir = mkdtemp(dir_template);
  const std::string script = dir + "/fail.tbk";
  // The stream is a temporary that is closed at the end of this statement, so the script is
  // complete on disk before the runner starts.
  std::ofstream(script) << "TYPE;before$\nREAD;NOBS=10$\nTYPE;not reached$\n";
  // Running inside the new directory with TMPDIR set to it keeps the runner's files together for
  // the removal below. Output goes to a file, as std::system returns only a status.
  const std::string command = "cd '" + dir + "' && TMPDIR='" + dir + "' '" + TBK_RUN_PATH +
                              "' fail.tbk > out.txt 2>/dev/null";
  const int raw = std::system(command.c_str());
  std::ifstream in(dir + "/out.txt");
  // The extra parentheses around the first iterator keep the line from being parsed as the
  // declaration of a function.
  const std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Removed once the output is in memory and before the first ASSERT, which would leave the test
  // early and the directory behind.
  std::filesystem::remove_all(dir);
  // WEXITSTATUS has a meaning only after a normal exit, so a run ended by a signal has to stop the
  // test here.
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  EXPECT_NE(out.find("before"), std::string::npos);
  EXPECT_NE(out.find("READ - error reading NVAR or NVAR not specified."), std::string::npos);
  EXPECT_EQ(out.find("not reached"), std::string::npos);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

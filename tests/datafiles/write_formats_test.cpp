// The record layouts of WRITE and EXPORT: bracket formats with their thirteen refusals, the
// fields of a comma-separated record, and the names of the files written.
#include "fsrc/datafiles/write_formats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tbk {
namespace TBK_TEST_FILE {

// Calls the record-writing functions directly and compares the strings they return, so no file is
// written. A bracket format passes through two steps: ParseBracketFormat fills a list of codes and
// returns an error text, empty on success, and BracketRecord then lays out values and missing
// flags by those codes. The parse is therefore asserted before its codes are used. The
// comma-separated functions stand alone, one each for numbers, texts and file names.
TEST(BracketFormats, CodesAreLaidOutFromColumnOne) {
  std::vector<BracketCode> codes;
  ASSERT_EQ(ParseBracketFormat("[2F10.3,X,I5]", 3, codes), "");
  // The repeat count expands into separate codes and X adds none, so the three codes match the
  // three values.
  ASSERT_EQ(codes.size(), 3u);
  EXPECT_EQ(codes[0].position, 1);
  EXPECT_EQ(codes[1].position, 11);
  EXPECT_EQ(codes[2].position, 22);  // column 21 is skipped
  EXPECT_EQ(codes[2].type, 'I');
  EXPECT_EQ(BracketRecord(codes, {21.0, 2.62, 1.0}, {false, false, false}),
            "    21.000     2.620     1");
  // Missing values: "." in the next-to-last place (the only place of a width-1 field).
  EXPECT_EQ(BracketRecord(codes, {0, 0, 0}, {true, false, true}), "        .      0.000    . ");
  // Parsing into the same vector replaces its codes; had they been appended, codes[1] would still
  // be the earlier F.
  ASSERT_EQ(ParseBracketFormat("[I1,3X,D12.4,E10.3]", 3, codes), "");
  EXPECT_EQ(codes[1].type, 'E');  // D is written as E
  EXPECT_EQ(BracketRecord(codes, {7.0, 1234.6, -0.5}, {true, false, false}),
            ".     0.1235E+04-0.500E+00");
  // I codes truncate, and leave the field blank beyond 2,147,483,647.
  ASSERT_EQ(ParseBracketFormat("[2I12]", 2, codes), "");
  // The blank field keeps its 12 columns, so the record is still 24 long.
  EXPECT_EQ(BracketRecord(codes, {-7.9, 3e9}, {false, false}), "          -7            ");
  // More codes than values: the record ends with the last field written.
  ASSERT_EQ(ParseBracketFormat("[F5.1,F5.1,F5.1]", 1, codes), "");
  EXPECT_EQ(BracketRecord(codes, {1.0}, {false}), "  1.0");
}

TEST(BracketFormats, EachFaultHasItsText) {
  struct Case {
    const char* format;
    int values;
    const char* error;
  };
  // Limits worked out: E10.5 leaves w-d = 5 and F5.4 leaves 1, each one short; 200 fields of 30
  // need 6000 columns; X supplies no code for the second value.
  const Case cases[] = {
      {"[F10.3,(I5)]", 2, "Cannot process internal ( ) or / in [format]"},
      {"[F10.3/I5]", 2, "Cannot process internal ( ) or / in [format]"},
      {"[F10.3", 1, "Did not find expected ending ] in format."},
      {"[G10.3]", 1, "Format type is not X, F, I, D, or E."},
      {"[F10.3,,I5]", 2, "Format type is not X, F, I, D, or E."},
      {"[I]", 1, "I, F, D, or E format types need field with spec.."},
      {"[F10]", 1, "No .d specification was given for D, E, or F format"},
      {"[I5.2]", 1, "The .d format is not used for X or I format."},
      {"[3X2,F5.1]", 1, "X format code does not allow w.d in spec."},
      {"[0F5.1]", 1, "Error in repeat count of format specification"},
      {"[F31.2]", 1, "Error in w part of w.d spec. in format code."},
      {"[F10.]", 1, "Error in .d part of w.d format spec."},
      {"[E10.5]", 1, "Dw.d/Ew.d requires w-d > 5, Fw.d, w-d > 1."},
      {"[F5.4]", 1, "Dw.d/Ew.d requires w-d > 5, Fw.d, w-d > 1."},
      {"[200F30.2]", 1, "Format implies record longer than 5000 bytes."},
      {"[F10.3,X]", 2, "Format does not give enough codes for variable list."},
  };
  for (const Case& c : cases) {
    std::vector<BracketCode> codes;
    EXPECT_EQ(ParseBracketFormat(c.format, c.values, codes), c.error) << c.format;
  }
  std::vector<BracketCode> codes;
  // Just inside the limits: w-d is 6 for E and 2 for F, and 11 + 6 + 166 * 30 = 4997.
  EXPECT_EQ(ParseBracketFormat("[E11.5,F6.4,166F30.2]", 3, codes), "");  // 4,997 columns
}

TEST(CommaSeparatedRecords, NumbersReadBackAsTheSameDouble) {
  struct Case {
    double x;
    const char* text;
  };
  const Case cases[] = {
      {21.0, "21"},
      {-0.0, "0"},
      {1e8, "100000000"},
      {-1e8, "-100000000"},
      {99999999.5, "99999999.5"},
      {3e-7, "3e-07"},  // no longer taken for the integer 0
      {1.0 / 3.0, "0.3333333333333333"},
      {1e-12, "1e-12"},
      {123456789.123, "123456789.123"},
      {2e9, "2e+09"},
      {1e15, "1e+15"},
      {-2.5, "-2.5"},
  };
  for (const Case& c : cases) {
    bool too_large = false;
    const std::string text = CommaSeparatedNumber(c.x, too_large);
    EXPECT_EQ(text, c.text) << c.x;
    EXPECT_FALSE(too_large);
    // Exact equality, with no tolerance. The "0" written for -0.0 passes because the two zeros
    // compare equal.
    EXPECT_EQ(std::stod(text), c.x) << c.x;
  }
  // The limit is on magnitude: -1e15 - 2 is exact in a double and lies just past the 1e15 accepted
  // above.
  for (double x : {2e16, -1e15 - 2, double(INFINITY), double(NAN)}) {
    bool too_large = false;
    EXPECT_EQ(CommaSeparatedNumber(x, too_large), "") << x;
    EXPECT_TRUE(too_large) << x;
  }
}

TEST(CommaSeparatedRecords, TextsWithSeparatorsOrQuotesAreQuoted) {
  EXPECT_EQ(CommaSeparatedText("Austria"), "Austria");
  EXPECT_EQ(CommaSeparatedText("New York"), "New York");
  EXPECT_EQ(CommaSeparatedText("Paris, TX"), "\"Paris, TX\"");
  // Inner quotes are doubled and the whole is then wrapped in quotes; a space alone, as in New
  // York, needs none.
  EXPECT_EQ(CommaSeparatedText("Say \"hi\""), "\"Say \"\"hi\"\"\"");
  EXPECT_EQ(CommaSeparatedText(""), "");
}

TEST(CommaSeparatedRecords, FileNamesEndInCsv) {
  // Only the last extension is replaced, a dot in a directory name does not count, and an
  // upper-case CSV is kept.
  const char* cases[][2] = {
      {"data", "data.csv"},         {"data.txt", "data.csv"},  {"data.csv", "data.csv"},
      {"DATA.CSV", "DATA.CSV"},     {"data.xlsx", "data.csv"}, {"out.d/data", "out.d/data.csv"},
      {"./res#k#", "./res#k#.csv"}, {"a.b.c", "a.b.csv"},
  };
  for (const auto& c : cases) EXPECT_EQ(CommaSeparatedFileName(c[0]), c[1]) << c[0];
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

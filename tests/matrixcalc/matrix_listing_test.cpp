// The matrix listing in the output file (its three layouts, labels and page breaks) and the
// full-precision element lines of PEEK, which must give back every bit of a value.
#include "fsrc/matrixcalc/matrix_listing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "fsrc/core/output.h"
#include "platform/recio/units.h"
#include "tests/support/recording_bridge.h"

namespace tbk {
namespace TBK_TEST_FILE {

using Lines = std::vector<std::string>;

// Matrices are listed through output state shared by the whole process, and the file they land in
// is read back line by line. A test opens the file, calls List, then calls FileLines, which closes
// the unit, collects the text and deletes the file. Opening has to come first, because a listing
// without an open file writes nothing. The element texts of PEEK need no file: they are checked as
// returned strings or in OutputWorkLine.
class MatrixListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetOutputRecords();
    OutputSwitches.InputMode = 1;
  }
  void TearDown() override {
    // FileLines clears the open mark, so this closes the unit just for a test that stopped before
    // reading its file.
    if (OutputFileState.open == 1) recio::CloseUnit(kOutputFileUnit);
    ResetOutputRecords();
  }
  void OpenOutputFile() {
    // The test's name is part of the path, so tests running at the same time do not replace each
    // other's files.
    path_ = std::string(TBK_BINARY_DIR) + "/matrix_listing_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
    ASSERT_EQ(recio::OpenUnit(kOutputFileUnit, path_, recio::FileStatus::kReplace,
                              recio::FileForm::kFormatted),
              0);
    OutputFileState.unit = kOutputFileUnit;
    OutputFileState.open = 1;
  }
  Lines FileLines() {
    // The unit is closed before reading so that buffered lines have reached the file.
    recio::CloseUnit(kOutputFileUnit);
    OutputFileState.open = 0;
    Lines lines;
    std::ifstream in(path_);
    for (std::string s; std::getline(in, s);) lines.push_back(s);
    std::remove(path_.c_str());
    return lines;
  }
  // Labels "R1".."Rn" for rows and "C1".."Cm" for columns.
  void List(int rows, int cols) {
    names_.clear();
    row_codes_.clear();
    column_codes_.clear();
    for (int i = 1; i <= rows; ++i) {
      names_.emplace_back("R" + std::to_string(i));
      row_codes_.push_back(i);
    }
    for (int j = 1; j <= cols; ++j) {
      names_.emplace_back("C" + std::to_string(j));
      // Codes are 1-based positions in names_, where column labels follow the row labels: with 3
      // rows, C1 has code 4.
      column_codes_.push_back(rows + j);
    }
    std::vector<double> m;
    // A value tells its own place: row 3, column 4 holds 3.4, so a misplaced element shows in the
    // listing.
    for (int i = 1; i <= rows; ++i)
      for (int j = 1; j <= cols; ++j) m.push_back(i + j / 10.0);
    DisplayMatrix(m, rows, cols, {names_, row_codes_, column_codes_}, EngineName("A"));
  }

  testing::RecordingBridge bridge_;
  std::string path_;
  std::vector<EngineName> names_;
  std::vector<int> row_codes_, column_codes_;
};

TEST_F(MatrixListingTest, FullPrecisionTextsAndElementLines) {
  // The texts are 25 characters wide. Here 1.0 and 3.5 take the fixed form, while 0.5, 12.5 and
  // -3.5 take the exponent form, with 12.5 written as 0.125 times 10 to the 2nd.
  EXPECT_EQ(FullPrecisionText(3.5), "3.50000000000000000      ");
  EXPECT_EQ(FullPrecisionText(12.5), "  0.12500000000000000D+02");
  EXPECT_EQ(FullPrecisionText(1.0), "1.00000000000000000      ");
  EXPECT_EQ(FullPrecisionText(0.5), "  0.50000000000000000D+00");
  EXPECT_EQ(FullPrecisionText(-3.5), " -0.35000000000000000D+01");
  WriteMatrixElementText(EngineName("A"), 2, 1, 2, 3.5, false, false);
  EXPECT_EQ(OutputWorkLine.substr(0, 41), "A       [0002,0001] = 3.50000000000000000");
  // The last flag reduces the subscripts to one number; the flag before it, set in the next call,
  // leaves the value alone on the line.
  WriteMatrixElementText(EngineName("B"), 1, 12, 12, 12.5, false, true);
  EXPECT_EQ(OutputWorkLine.substr(0, 42), "B       [0012] =   0.12500000000000000D+02");
  WriteMatrixElementText(EngineName("B"), 1, 12, 12, 12.5, true, true);
  EXPECT_EQ(OutputWorkLine.substr(0, 25), "  0.12500000000000000D+02");
}

TEST_F(MatrixListingTest, FullPrecisionTextsGiveBackEveryBit) {
  std::mt19937_64 rng(40);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-300, 300);
  for (int k = 0; k < 20000; ++k) {
    // One draw in three spans powers from -300 to 300, which reaches three-digit exponents; the
    // others stay within -30 to 30.
    const double x = mantissa(rng) * std::pow(10.0, exponent(rng) / 10.0 * (k % 3 == 0 ? 10 : 1));
    // D25.17 as Fortran writes it: beyond 99 the exponent keeps its sign and loses its letter.
    std::string text = FullPrecisionText(x);
    const std::size_t d = text.find('D');
    // strtod does not read D as an exponent mark. Where the letter is absent, the sign must lie
    // after the point, so that a leading minus is not taken for the exponent's: 0.5-120 becomes
    // 0.5E-120.
    if (d != std::string::npos)
      text[d] = 'E';
    else if (const std::size_t sign = text.find_last_of("+-");
             sign != std::string::npos && sign > text.find('.'))
      text.insert(sign, 1, 'E');
    ASSERT_EQ(std::strtod(text.c_str(), nullptr), x) << FullPrecisionText(x);
  }
}

TEST_F(MatrixListingTest, ShortMatricesListOneLinePerRow) {
  OpenOutputFile();
  List(20, 1);
  const Lines lines = FileLines();
  // Title, blank line and heading, then 20 rows. One more row switches to the layout tested next.
  ASSERT_EQ(lines.size(), 23u);
  EXPECT_EQ(lines[0], " Matrix A        is   20 rows by    1 columns.");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "             C1");
  EXPECT_EQ(lines[3], " R1            1.100");
  EXPECT_EQ(lines[22], " R20           20.10");
}

TEST_F(MatrixListingTest, LongColumnVectorsAreListedAsRows) {
  OpenOutputFile();
  List(21, 1);
  const Lines lines = FileLines();
  // Title, note and blank line, then 21 values at four a line: 3 + 6 = 9, the last line holding
  // one value.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[1], " Long column vector will be displayed as a row.");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3],
            " C1       row R1      -R4         1.100       2.100       3.100       4.100");
  EXPECT_EQ(lines[8], " C1       row R21     -R21        21.10");
}

TEST_F(MatrixListingTest, WideMatricesTakeLinesOfFourColumns) {
  OpenOutputFile();
  List(3, 6);
  const Lines lines = FileLines();
  // Six columns need two lines a row, so 2 + 3 * 2 = 8, and the third row starts at index 6.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], " Matrix A        is    3 rows by    6 columns.");
  EXPECT_EQ(lines[2],
            " R1         C1      -C4           1.100       1.200       1.300       1.400");
  EXPECT_EQ(lines[3], "            C5      -C6           1.500       1.600");
  EXPECT_EQ(lines[6],
            " R3         C1      -C4           3.100       3.200       3.300       3.400");
}

TEST_F(MatrixListingTest, AFullPageStartsANewOneWithTheTitleContinued) {
  OpenOutputFile();
  // Starting the count at 40 makes the page fill partway through the 20 rows.
  OutputFileState.lines_written = 40;
  List(20, 2);
  const Lines lines = FileLines();
  bool continued = false;
  for (std::size_t k = 0; k < lines.size(); ++k)
    if (lines[k] == " Matrix A        is   20 rows by    2 columns. (continued)") {
      continued = true;
      EXPECT_EQ(lines[k - 2].substr(0, 10), " +========");
    }
  EXPECT_TRUE(continued);
  EXPECT_EQ(lines.back(), " R20           20.10        20.20");
}

TEST_F(MatrixListingTest, NothingWithoutAnOutputFile) {
  // This call must precede the opening: it shows that nothing is counted or sent to the bridge.
  // The second has a file but is suppressed, so the file stays empty.
  List(3, 3);
  EXPECT_EQ(OutputFileState.lines_written, 0);
  EXPECT_TRUE(bridge_.output.empty());
  OpenOutputFile();
  OutputSwitches.OutputSuppressed = 1;
  List(3, 3);
  OutputSwitches.OutputSuppressed = 0;
  EXPECT_TRUE(FileLines().empty());
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

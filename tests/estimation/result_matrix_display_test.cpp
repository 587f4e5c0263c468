// The result matrix display: the numbered and the labelled table, the fixed-form rewrite of
// small values, integer cells, the cross-tabulation heading, and the hand-over of large
// matrices to the project window (stored only when the caller allows it), or their listing
// when the runner has none.
#include "fsrc/estimation/results/result_matrix_display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsrc/core/output.h"
#include "fsrc/core/workspace.h"
#include "tests/support/recording_bridge.h"

namespace tbk {
namespace TBK_TEST_FILE {

using Lines = std::vector<std::string>;

class ResultMatrixDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetOutputRecords();
    ResetWorkspaceRecords();
    OutputSwitches.InputMode = 1;
  }
  void TearDown() override {
    ResetOutputRecords();
    ResetWorkspaceRecords();
  }
  Lines Show(const std::vector<double>& A, int rows, int cols, const char* title) {
    bridge_.Clear();
    DisplayResultMatrix(A, rows, cols, names_, labels_, EngineName(std::string(title)));
    return bridge_.OutputTexts();
  }
  testing::RecordingBridge bridge_;
  std::vector<EngineName> names_{EngineName("ONE"), EngineName("X1"), EngineName("INCOME")};
  std::vector<int> labels_{1, 2, 3, 2, 3};
};

TEST_F(ResultMatrixDisplayTest, NumberedFormWithRightJustifiedCells) {
  const Lines lines = Show({1, 0.05, 0.005, 0.0005, 123.25, -2}, 3, 2, "Delta_RP");
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "--------+----------------------------");
  EXPECT_EQ(lines[1], "Delta_RP|             1             2");
  EXPECT_EQ(lines[2], "--------+----------------------------");
  EXPECT_EQ(lines[3], "       1|       1.00000     0.0500000");
  EXPECT_EQ(lines[4], "       2|    0.00500000  0.500000E-03");
  EXPECT_EQ(lines[5], "       3|       123.250      -2.00000");
  EXPECT_EQ(lines[6], "");
}

TEST_F(ResultMatrixDisplayTest, LabelledFormTakesNamesThroughTheLabelCodes) {
  const Lines lines = Show({1, 2, 3, 4, 5, 6}, -3, 2, "Delta_RP");
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], lines[1]);  // the rule twice
  EXPECT_EQ(lines[2], "Delta_RP|           ONE            X1");
  EXPECT_EQ(lines[4], "     ONE|       1.00000       2.00000");
  EXPECT_EQ(lines[6], "  INCOME|       5.00000       6.00000");
  // A labelled-form title is labelled whatever the sign of rows; Cor.Mat. closes with the rule.
  labels_ = {3, 2};
  const Lines cor = Show({1, 0.5, 0.5, 1}, 2, 2, "Cor.Mat.");
  EXPECT_EQ(cor[2], "Cor.Mat.|        INCOME            X1");
  EXPECT_EQ(cor[4], "  INCOME|       1.00000      0.500000");
  EXPECT_EQ(cor.back(), cor[3]);
}

TEST_F(ResultMatrixDisplayTest, IntegerCellsAndTheCrossTabulationHeading) {
  Lines lines = Show({3.9, 2, 7, 1}, -2, 2, "Crstb_NL");
  EXPECT_EQ(lines[4], "     ONE|             3             2");
  lines = Show({3.9, 2, 7, 1}, 2, 2, "Crstb_NL");
  EXPECT_EQ(lines[3], "       1|       3.90000       2.00000");
  labels_ = {1, 2, 3, 1, 2, 3};
  lines = Show(std::vector<double>(8, 0.25), 4, 2, "XTab_Prb");
  EXPECT_EQ(lines[2], "VOSKAR Cross Tabulation for 3 outcome Multinomial Choice Model");
  // The column labels of the cross tabulations come after the row codes.
  EXPECT_EQ(lines[3], "XTab_Prb|            X1        INCOME");
  // Ten outcomes overflow the heading's one-digit field.
  lines = Show(std::vector<double>(22, 0.25), 11, 2, "XTab_Prb");
  EXPECT_EQ(lines[2], "VOSKAR Cross Tabulation for * outcome Multinomial Choice Model");
}

// A table longer than the 50-line page (48 rows, or 47 rows under the cross-tabulation
// heading) leaves the page in two parts: every row appears once and in order, then the
// closing line.
TEST_F(ResultMatrixDisplayTest, LongTablesKeepEveryRow) {
  struct Case {
    int rows;
    const char* title;
    std::size_t first_row;  // index of row 1 in the output
  };
  const Case cases[] = {{48, "Long", 3}, {47, "XTab_Prb", 5}, {46, "XTab_Frq", 5}};
  labels_.assign(60, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    std::vector<double> A(static_cast<std::size_t>(2 * c.rows));
    for (int i = 0; i < c.rows; ++i) A[static_cast<std::size_t>(2 * i)] = i + 1;
    const Lines lines = Show(A, c.rows, 2, c.title);
    ASSERT_EQ(lines.size(), c.first_row + static_cast<std::size_t>(c.rows) + 1);
    for (int i = 0; i < c.rows; ++i) {
      const std::string& row = lines[c.first_row + static_cast<std::size_t>(i)];
      ASSERT_GE(row.size(), 23u);
      EXPECT_EQ(std::stod(row.substr(9, 14)), i + 1) << row;
    }
    EXPECT_EQ(lines.back(), "");
  }
}

TEST_F(ResultMatrixDisplayTest, WideMatricesGoToTheProjectWindow) {
  std::vector<double> A(12);
  for (std::size_t k = 0; k < A.size(); ++k) A[k] = static_cast<double>(k);
  Lines lines = Show(A, 2, -6, "wide");
  EXPECT_EQ(lines, Lines{"Matrix WIDE     is displayed in project window."});
  EXPECT_EQ(FindMatrix(EngineName("WIDE")), 0);
  lines = Show(A, 2, 6, "wide");
  EXPECT_EQ(lines, Lines{"Matrix WIDE     is displayed in project window."});
  const int slot = FindMatrix(EngineName("WIDE"));
  ASSERT_NE(slot, 0);
  EXPECT_EQ(MatrixTable.columns[At(slot)], 6);
  EXPECT_EQ(GetMatrixWorkElement(MatrixTable.start[At(slot)] + 11), 11.0);
  EXPECT_EQ(ProjectMatrixLabels().code.size(), 8u);
  lines = Show(std::vector<double>(60000, 1.0), 300, 200, "Huge");
  EXPECT_EQ(lines, Lines{"( 300 by  200) matrix Huge     is too large to display."});
}

// A runner without a project window (the batch runner) gets the wide matrix listed in tables
// of five columns, numbered on, and stored as the project window's would be.
TEST_F(ResultMatrixDisplayTest, WithoutAProjectWindowWideMatricesAreListed) {
  bridge_.project_window = false;
  std::vector<double> A(12);
  for (std::size_t k = 0; k < A.size(); ++k) A[k] = static_cast<double>(k);
  const Lines lines = Show(A, 2, 6, "wide");
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[1],
            "    wide|             1             2             3             4"
            "             5");
  EXPECT_EQ(lines[4].substr(0, 23), "       2|       6.00000");
  EXPECT_EQ(lines[5], "");
  EXPECT_EQ(lines[6], "--------+--------------");
  EXPECT_EQ(lines[7], "    wide|             6");
  EXPECT_EQ(lines[9], "       1|       5.00000");
  EXPECT_EQ(lines[10], "       2|       11.0000");
  EXPECT_NE(FindMatrix(EngineName("WIDE")), 0);
  // Too large for any window: the note, as with one.
  EXPECT_EQ(Show(std::vector<double>(60000, 1.0), 300, 200, "Huge"),
            Lines{"( 300 by  200) matrix Huge     is too large to display."});
}

// Suppressed output and a replication run (message boxes off) both keep the display quiet,
// also for a matrix bound for the project window, which is then not stored either.
TEST_F(ResultMatrixDisplayTest, NothingWhileOutputIsSuppressedOrReplicationsRun) {
  for (int* quiet : {&OutputSwitches.OutputSuppressed, &OutputSwitches.ErrorBoxesOff}) {
    *quiet = 1;
    EXPECT_TRUE(Show({1, 2}, 1, 2, "A").empty());
    EXPECT_TRUE(Show(std::vector<double>(12, 1.0), 2, 6, "Q").empty());
    EXPECT_EQ(FindMatrix(EngineName("Q")), 0);
    *quiet = 0;
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

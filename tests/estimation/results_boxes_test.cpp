// The least-squares box and the analysis-of-variance table: the hand-over between them, the
// quantities of the table, the number formats, the observation count rounding and the notes
// and diagnostics each switch adds.
#include "fsrc/estimation/results/results_boxes.h"

#include <gtest/gtest.h>

#include <string>

#include "fsrc/core/output.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "tests/estimation/table_lines.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::TableLines;

bool BufferHas(const std::string& text) {
  for (int i = 1; i <= OutputPageBuffer.count; ++i)
    if (OutputPageBuffer.line[static_cast<std::size_t>(i)].find(text) != std::string::npos)
      return true;
  return false;
}

class ResultsBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LastLeastSquaresFit = LastLeastSquaresFitRecord{};
    ResetModelCommandSwitches();
    ModelVariableList.weight_variable = 1;
    ClearPageBuffer();
  }
  LeastSquaresBoxWordsRecord words_;
  TableLines out_;
};

TEST_F(ResultsBoxTest, AnovaTableQuantities) {
  // K = 2, N = 50, r2 = 0.5: dfr 1, dfe 48, dft 49 and F = 48.
  PrintLeastSquaresResultsBox(2, EngineName("Y"), 1.0, 2.0, 0.5, 1.0, 50.0, 1, words_);
  EXPECT_TRUE(BufferHas("Model test   F[  1,    48]        =       48.00000"));
  EXPECT_TRUE(
      BufferHas("Residual     Sum of Squares       =        48.0000          48       1.00000"));
  EXPECT_TRUE(
      BufferHas("Total        Sum of Squares       =        196.000          49       4.00000"));
  EXPECT_EQ(OutputPageBuffer.line[1], std::string(77, '-') + "   ");
  EXPECT_EQ(WaldFormState.f_form, 1);
  EXPECT_EQ(WaldFormState.residual_df, 48);
  // Both forms leave s and N for a stored imputation equation.
  EXPECT_EQ(LastLeastSquaresFit.s, 1.0);
  EXPECT_EQ(LastLeastSquaresFit.n, 50.0);
  // The count ends one beyond the last line.
  EXPECT_EQ(TrimmedLength(OutputPageBuffer.line[static_cast<std::size_t>(OutputPageBuffer.count)]),
            0);
}

TEST_F(ResultsBoxTest, LargeMeanSquaresUseG) {
  PrintLeastSquaresResultsBox(2, EngineName("Y"), 1.0, 1e5, 0.5, 1e4, 50.0, 1, words_);
  // Regression mean square: SST - SSE = 1e10 * 49 - 1e8 * 48 = 4.852e11.
  EXPECT_TRUE(BufferHas("  0.48520E+12")) << OutputPageBuffer.line[6];
}

TEST_F(ResultsBoxTest, BoxInsteadOfTableAndItsRounding) {
  struct Case {
    double n;
    int nint;
  } cases[] = {{20.6, 21}, {20.5, 20}};
  for (const Case& c : cases) {
    words_.no_constant = 1;
    PrintLeastSquaresResultsBox(3, EngineName("Y"), 1.0, 2.0, 0.5, 1.0, c.n, 1, words_);
    EXPECT_EQ(OutputPageBuffer.line[1].substr(0, 54), "+" + std::string(52, '-') + "+");
    const std::string count = std::to_string(c.nint);
    EXPECT_TRUE(BufferHas("Number of observs.   =             " + count + " |")) << c.n;
    EXPECT_TRUE(BufferHas("| Not using OLS or no constant. Rsqrd & F may be < 0 |"));
    EXPECT_FALSE(BufferHas("Log likelihood"));
    EXPECT_EQ(LastLeastSquaresFit.n, c.n);
  }
}

// Unscaled weights (;Wts=w,N) can sum past 2^31: the count and its degrees of freedom are
// printed as they are, not wrapped to a negative number.
TEST_F(ResultsBoxTest, CountsPastTheThirtyTwoBitRange) {
  words_.no_constant = 1;
  PrintLeastSquaresResultsBox(2, EngineName("Y"), 1.0, 2.0, 0.5, 1.0, 3.5e9, 1, words_);
  EXPECT_TRUE(BufferHas("Number of observs.   =     3500000000 |"));
  EXPECT_TRUE(BufferHas("Degrees of freedom   =     3499999998 |"));
  EXPECT_EQ(WaldFormState.residual_df, 32760);
}

TEST_F(ResultsBoxTest, MaximumLikelihoodSwitchAddsDiagnostics) {
  ModelCommandSwitches.Word(kMlSwitch) = 1;
  ModelCommandSwitches.Word(kInformationCriteriaSwitch) = 1;
  PrintLeastSquaresResultsBox(2, EngineName("Y"), 1.0, 2.0, 0.5, 1.0, 50.0, 1, words_);
  EXPECT_TRUE(BufferHas("| Diagnostic   Log likelihood       =")) << OutputPageBuffer.line[13];
  EXPECT_TRUE(BufferHas("Akaike Info. Criter. ="));
  EXPECT_TRUE(BufferHas("Bayes Info. Criter.  ="));
  EXPECT_TRUE(BufferHas("Chi-sq [  1]  (prob) ="));
}

TEST_F(ResultsBoxTest, DurbinWatsonBlockIsShown) {
  words_.dw_switch = 1;
  words_.dw = 2.0;
  PrintLeastSquaresResultsBox(2, EngineName("Y"), 1.0, 2.0, 0.5, 1.0, 50.0, 1, words_);
  EXPECT_TRUE(BufferHas("| Autocorrel   Durbin-Watson Stat.  =        2.00000 |"));
  EXPECT_TRUE(BufferHas("|              Rho = cor[e,e(-1)]   =        0.00000 |"));
}

TEST_F(ResultsBoxTest, LimitedInformationBoxHasNoFit) {
  words_.dw_switch = 2;  // overidentifying instruments
  PrintLeastSquaresResultsBox(3, EngineName("Y"), 1.0, 2.0, 1.0000001, 1.0, 50.0, 7, words_);
  EXPECT_TRUE(BufferHas("| LmtdInfoMLE  for linear sim eqn model ............ |"));
  EXPECT_FALSE(BufferHas("R-squared"));
  EXPECT_TRUE(BufferHas("P value for chi-sqd. =        1.00000"));
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

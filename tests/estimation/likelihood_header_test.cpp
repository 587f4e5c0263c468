// The likelihood header box: the logit on SwissLabor with R's log likelihoods, AIC and BIC
// (tests/oracle/estimation/make_predictions_oracle.R), and the blocks each word and edge adds
// or leaves out.
#include "fsrc/estimation/results/likelihood_header.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "platform/recio/format.h"
#include "tests/estimation/table_lines.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::TableLines;

// The file is read once, on the first call, and the map is kept for later ones. An unknown key, or
// a file that could not be opened and so left the map empty, makes at() throw, which fails the
// test instead of comparing against zero.
double Ref(const std::string& key) {
  static const std::map<std::string, double> ref = [] {
    std::map<std::string, double> r;
    // The path is built from the source directory, so the test does not depend on where it is
    // started.
    std::ifstream in(std::string(TBK_SOURCE_DIR) +
                     "/tests/oracle/estimation/predictions_reference.txt");
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("swiss.", 0) != 0) continue;
      std::istringstream s(line);
      std::string k;
      double v;
      s >> k >> v;
      r[k] = v;
    }
    return r;
  }();
  return ref.at(key);
}

// Returns -12345 for a scalar that does not exist, so a missing one fails a comparison and is not
// taken for a real zero.
double Scalar(const char* name) {
  double v = 0.0;
  int absent = 1;
  GetScalarByName(EngineName(name), v, absent);
  return absent == 0 ? v : -12345.0;
}

std::vector<std::string> Box() {
  std::vector<std::string> lines;
  for (int i = 1; i <= OutputPageBuffer.count; ++i) {
    std::string l = OutputPageBuffer.line[static_cast<std::size_t>(i)];
    while (!l.empty() && l.back() == ' ') l.pop_back();
    lines.push_back(l);
  }
  return lines;
}

// Looks for a piece of text within single lines; text that runs over two lines is not found.
bool BoxHas(const std::string& text) {
  for (const std::string& l : Box())
    if (l.find(text) != std::string::npos) return true;
  return false;
}

// The columns add up to 2 + 25 + 14 + 6 = 47, the full width of the box.
constexpr const char* kValue = "('| ',A25,F14.5,'     |')";

class LikelihoodHeader : public ::testing::Test {
 protected:
  // The header takes its inputs from global records as well as arguments, so each is set here. The
  // sample count is the N of the criteria, an iteration limit of 0 would ask for the LM statistic,
  // and command number 20 would select criterion mode.
  void SetUp() override {
    ResetModelCommandSwitches();
    ClearPageBuffer();
    DataAreaShape.SampleCount = 872;
    OptimizerSettings.iteration_limit = 100;
    CurrentCommandNumber = 12;
  }
  void TearDown() override { CurrentCommandNumber = 0; }
  TableLines out_;
};

TEST_F(LikelihoodHeader, LogitOnSwissLabor) {
  const double logl = Ref("swiss.logl"), logl0 = Ref("swiss.logl0");
  ModelCommandSwitches.Word(kInformationCriteriaSwitch) = 1;
  // The arguments are the number of parameters (8), the number of restrictions tested (7), the
  // restricted and the full log likelihood, and the name of the dependent variable.
  PrintModelResultsHeader(8, 7, logl0, logl, EngineName("PARTICIP"));
  const double chi2 = 2.0 * (logl - logl0);
  // Numbers go through the same formats as the box, so rounding and column widths agree, while
  // most of the values come from the reference file. The order of the lines is checked too.
  const std::vector<std::string> expected = {
      "+---------------------------------------------+",
      "| Dependent variable             PARTICIP     |",
      recio::FormatLine("('| ',A25,F14.5,'     |')", {"Log likelihood function  ", logl}),
      recio::FormatLine("('| ',A25,F14.5,'     |')", {"Restricted log likelihood", logl0}),
      recio::FormatLine("(A15,I3,'](P=',F5.3,') ',F12.5,5X,'|')",
                        {"| Chi squared [", 7, 0.0, chi2}),
      recio::FormatLine("('| ',A25,F14.5,'     |')", {"Significance level       ", 0.0}),
      recio::FormatLine("('| ',A25,F14.7,'     |')",
                        {"McFadden Pseudo R-squared", Ref("swiss.mcfadden")}),
      "| Estimation based on N =    872, K =   8     |",
      recio::FormatLine("('|',A12,' =',F9.1,1X,A3,'/N = ',F8.3,5X,'|')",
                        {"Inf.Cr.AIC ", Ref("swiss.aic"), "AIC", Ref("swiss.aic") / 872}),
      recio::FormatLine("('|',A12,' =',F9.1,1X,A3,'/N = ',F8.3,5X,'|')",
                        {"FinSmplAIC ", Ref("swiss.fic"), "FIC", Ref("swiss.fic") / 872}),
      recio::FormatLine("('|',A12,' =',F9.1,1X,A3,'/N = ',F8.3,5X,'|')",
                        {"Bayes IC   ", Ref("swiss.bic"), "BIC", Ref("swiss.bic") / 872}),
      recio::FormatLine("('|',A12,' =',F9.1,1X,A3,'/N = ',F8.3,5X,'|')",
                        {"CnsistntAIC", Ref("swiss.caic"), "CIC", Ref("swiss.caic") / 872}),
      recio::FormatLine("('|',A12,' =',F9.1,1X,A3,'/N = ',F8.3,5X,'|')",
                        {"HannanQuinn", Ref("swiss.hq"), "HIC", Ref("swiss.hq") / 872}),
      "+---------------------------------------------+",
  };
  EXPECT_EQ(Box(), expected);
  for (const std::string& l : Box()) EXPECT_EQ(l.size(), 47u) << l;
  // The scalars are compared to 1e-9, far closer than the one decimal shown in the box, so they
  // must hold the unrounded criteria.
  EXPECT_NEAR(Scalar("MODELAIC"), Ref("swiss.aic"), 1e-9);
  EXPECT_NEAR(Scalar("MODELBIC"), Ref("swiss.bic"), 1e-9);
  EXPECT_EQ(WaldFormState.f_form, 0);
}

// No test (J = 0), or a restricted model that fits better, leaves the whole block out.
TEST_F(LikelihoodHeader, NoLikelihoodRatioBlock) {
  // In the first case the fit improves by 100 but there are no degrees of freedom. In the second,
  // chi squared would be 2 * (-500 + 400) = -200, which no chi squared test can use.
  for (auto [J, logl0] : {std::pair{0, -600.0}, std::pair{3, -400.0}}) {
    PrintModelResultsHeader(4, J, logl0, -500.0, EngineName("Y"));
    EXPECT_FALSE(BoxHas("Restricted")) << J;
    EXPECT_FALSE(BoxHas("Chi squared")) << J;
    EXPECT_FALSE(BoxHas("McFadden")) << J;
    EXPECT_TRUE(BoxHas("Inf.Cr.AIC")) << J;
    EXPECT_FALSE(BoxHas("Bayes IC")) << J;  // the criteria beyond AIC only with ;Out=IC
  }
}

// A P-value of about 2e-7 prints as 0.000 and the significance level as 0.00000.
TEST_F(LikelihoodHeader, TinyPValuePrintsAsZero) {
  PrintModelResultsHeader(2, 1, -113.35, -100.0, EngineName("Y"));  // chi2 = 26.7, P = 2.4e-7
  // The degrees of freedom take three columns, hence the two blanks before the 1.
  EXPECT_TRUE(BoxHas("| Chi squared [  1](P=0.000)     26.70000     |"));
  EXPECT_TRUE(BoxHas(recio::FormatLine(kValue, {"Significance level       ", 0.0})));
}

// N = 1 drops the ln ln N term of Hannan-Quinn; K = N - 1 divides the finite-sample
// correction by 1.
TEST_F(LikelihoodHeader, SmallSampleCriteria) {
  ModelCommandSwitches.Word(kInformationCriteriaSwitch) = 1;
  // ln 1 is 0 and its logarithm is not finite. With the term dropped, Hannan-Quinn is just -2 *
  // logl = 4, and dividing by N = 1 gives 4 again.
  DataAreaShape.SampleCount = 1;
  PrintModelResultsHeader(1, 0, 0.0, -2.0, EngineName("Y"));
  EXPECT_TRUE(BoxHas(recio::FormatLine("('|',A12,' =',F9.1,1X,A3,'/N = ',F8.3,5X,'|')",
                                       {"HannanQuinn", 4.0, "HIC", 4.0})));
  // With K = 4 the usual divisor N - K - 1 is 0, so the lower bound of 1 is what keeps the
  // correction finite.
  DataAreaShape.SampleCount = 5;
  // Empties the page so that the search below cannot match a line of the first box.
  ClearPageBuffer();
  PrintModelResultsHeader(4, 0, 0.0, -2.0, EngineName("Y"));
  // AIC = 12, FIC = 12 + 2 * 4 * 5 / max(1, 0) = 52.
  EXPECT_TRUE(BoxHas(recio::FormatLine("('|',A12,' =',F9.1,1X,A3,'/N = ',F8.3,5X,'|')",
                                       {"FinSmplAIC ", 52.0, "FIC", 52.0 / 5})));
}

// During an imputation replication: three lines and no criteria; MODELAIC and MODELBIC keep
// their values.
TEST_F(LikelihoodHeader, ImputationLinesInsteadOfCriteria) {
  int err = 0;
  // A value the header could not arrive at: computed from these arguments, AIC would be 100 + 2 *
  // 3 = 106. Finding 11 afterwards shows that the scalar was not written.
  SetScalarByName(EngineName("MODELAIC"), 11.0, err);
  ImputationRunState.replication_mode = 1;
  ImputationRunState.current_data_set = 2;
  // The box reports one data set fewer than the number of passes: 6 passes print as 5 imputed
  // samples.
  ImputationRunState.number_of_passes = 6;
  PrintModelResultsHeader(3, 2, -60.0, -50.0, EngineName("Y"));
  // Put back before the checks, since SetUp does not reset this record and a later test would
  // otherwise run in replication mode. The box is already in the page buffer, so the checks are
  // not affected.
  ImputationRunState = ImputationRunStateRecord{};
  EXPECT_TRUE(BoxHas("| MI results based on   5 imputed samples    |"));
  EXPECT_TRUE(BoxHas("| Likelihood based stats are not reliable    |"));
  EXPECT_TRUE(BoxHas("| when using multiple imputation methods.    |"));
  EXPECT_FALSE(BoxHas("Inf.Cr.AIC"));
  // Two restrictions and a better fit would normally bring the pseudo R-squared, so its absence is
  // due to the replication.
  EXPECT_FALSE(BoxHas("McFadden"));
  EXPECT_EQ(Scalar("MODELAIC"), 11.0);
}

// The words: the LM statistic at start values, a weighting variable, criterion mode, no
// pseudo R-squared, constraints and a title line. (The two-step note follows the command's
// first-step correction: tests/engine/limited/two_step_covariance_test.cpp.)
TEST_F(LikelihoodHeader, WordsAddTheirLines) {
  int err = 0;
  // The header prints a statistic it finds in this scalar, so the scalar must exist before the
  // call.
  SetScalarByName(EngineName("LMSTAT"), 3.25, err);
  // Zero iterations means the estimates are the start values, which is when the LM lines are
  // printed.
  OptimizerSettings.iteration_limit = 0;
  // The label is eight characters padded with blanks, and copy_n adds no terminator. The box shows
  // it in upper case.
  std::copy_n("income  ", 8, ModelCommandSwitches.weight_label);
  LikelihoodHeaderWordsRecord words;
  words.no_pseudo_r2 = 1;
  words.constraint_count = 2;
  // The title is placed in the first buffer line before the call. The header takes it into the box
  // below the top border, without its leading blanks, which is why it is looked for at box[1].
  OutputPageBuffer.line[1] = OutputLine("   Binary Logit Model for Binary Choice");
  PrintModelResultsHeader(3, 2, -60.0, -50.0, EngineName("Y"), -1, words);
  const std::vector<std::string> box = Box();
  EXPECT_EQ(box[1], "| Binary Logit Model for Binary Choice        |");
  EXPECT_TRUE(BoxHas("| Weighting variable               INCOME     |"));
  EXPECT_TRUE(BoxHas(recio::FormatLine(kValue, {"LM Stat. at start values ", 3.25})));
  EXPECT_TRUE(BoxHas("| LM statistic kept as scalar      LMSTAT     |"));
  EXPECT_TRUE(BoxHas("| (Cannot compute pseudo R2.  Use RHS=one |"));
  EXPECT_TRUE(BoxHas("| Linear constraints imposed            2     |"));
  EXPECT_FALSE(BoxHas("Murphy/Topel"));
  // Criterion mode: the user-function commands' criterion, no likelihood-ratio test.
  CurrentCommandNumber = 20;
  // Without this the search for "Chi squared" would also cover the lines of the first box.
  ClearPageBuffer();
  // The words are left out here, so the constraints and the pseudo R-squared note of the first
  // call do not carry over.
  PrintModelResultsHeader(3, 2, -60.0, -50.0, EngineName("Y"));
  EXPECT_TRUE(BoxHas(recio::FormatLine(kValue, {"Estimation criterion     ", -50.0})));
  EXPECT_FALSE(BoxHas("Chi squared"));
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

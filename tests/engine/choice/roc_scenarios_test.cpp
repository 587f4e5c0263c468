// PROBIT and LOGIT with ;ROC, BINARY CHOICE and the maximum score prediction table, against R
// (tests/oracle/choice/make_roc_oracle.R): the ROC grid recomputed in emulated single
// precision, the area beside pROC's, the scenario counts and the plotted probabilities of
// SwissLabor. The plots are read through the recording bridge.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "fsrc/choice/binary_choice_reports.h"
#include "fsrc/choice/roc_curve.h"
#include "fsrc/core/workspace.h"
#include "fsrc/datafiles/rows_cell.h"
#include "fsrc/estimation/results/plot_senders.h"
#include "tests/engine/regress_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::RegressHarness;

// Runs estimation and simulation commands on data loaded into the engine's workspace, then checks
// three kinds of result: the stored matrices, the printed listing and the plot requests caught by
// the recording bridge. Expected numbers come from two reference files read before each fixture
// test, one with results and one with data columns. A command has to finish before its matrices,
// listing or plots are read, and the recorded plots are cleared first so that their count belongs
// to that command alone. Two tests call the curve and prediction routines directly, with arrays
// that count from 1, and clear the bridge themselves.
constexpr const char* kRhs = ";Rhs=one,income,age,educ,youngk,oldk,foreign";

class RocScenariosTest : public ::testing::Test {
 protected:
  // Both files must have been read before the columns are built from them, so an empty map ends
  // the set-up here. Names and vectors are matched by position, and the two lists must keep the
  // same order.
  void SetUp() override {
    ref_ = testing::ReadReference("tests/oracle/choice/roc_reference.txt");
    data_ = testing::ReadReference("tests/oracle/choice/probit_reference.txt");
    ASSERT_FALSE(ref_.empty());
    ASSERT_FALSE(data_.empty());
    testing::LoadColumns(
        {"PART", "INCOME", "AGE", "EDUC", "YOUNGK", "OLDK", "FOREIGN"},
        {data_["data.part"], data_["data.income"], data_["data.age"], data_["data.education"],
         data_["data.youngkids"], data_["data.oldkids"], data_["data.foreign"]});
  }
  void Run(const std::string& text) {
    // Plots recorded by an earlier command would otherwise add to the count, and tests that run
    // several commands check it after each one.
    h_.bridge_.Clear();
    h_.Run(text);
  }
  std::string FirstError() const {
    const auto e = h_.Errors();
    // An empty string stands for no error, so a caller searching it for a message fails its check
    // instead of reading the front of an empty list.
    return e.empty() ? std::string() : e.front();
  }
  // The ;Start= list of R's coefficients of key.
  std::string Start(const std::string& key) {
    // Coefficients 0.5 and -1 give ";Start=0.5,-1". Each is written to 15 significant digits; even
    // with sign, exponent and comma that stays well under the 40 characters of the buffer.
    std::string s = ";Start=";
    char v[40];
    for (double b : ref_[key]) {
      std::snprintf(v, sizeof v, "%.15g,", b);
      s += v;
    }
    // The loop puts a comma after each value, so the last one has to go before further options are
    // appended.
    s.pop_back();
    return s;
  }

  // ref_ holds R's results and data_ the sample columns. Looking up a key with [] can insert an
  // entry, which is why Start cannot be const.
  std::map<std::string, std::vector<double>> ref_, data_;
  RegressHarness h_;
};

// OPERCHAR against R's grid (201 rows of cutoff, share of ones predicted one, share of zeros
// predicted zero, by rows in the reference), every value in single precision.
void ExpectOperchar(const std::vector<double>& want, const std::string& what) {
  // The matrix is read by rows, so element i lies in row i / 3 and column i % 3: element 7 is the
  // share of ones at the third cutoff.
  const std::vector<double> got = RegressHarness::Matrix("OPERCHAR");
  // 603 is 201 rows of three values. Both sizes are settled before the loop, which indexes the two
  // vectors together.
  ASSERT_EQ(got.size(), 603u) << what;
  ASSERT_EQ(want.size(), 603u) << what;
  int differ = 0;
  // Both sides are rounded to float, so doubles that differ beyond single precision still agree.
  // The count rises just on a mismatch, and after five messages further ones stay silent, the test
  // having failed already.
  for (std::size_t i = 0; i < got.size(); ++i)
    if (static_cast<float>(got[i]) != static_cast<float>(want[i]) && ++differ <= 5)
      ADD_FAILURE() << what << " OPERCHAR element " << i << ": " << got[i] << " vs " << want[i];
}

// The area in the ROC plot's title "ROC Curve for <label> Model. Area =0.xxxxxx".
double TitleArea(const CPlotRequest& r) {
  const std::size_t at = r.title.find("Area =");
  // "Area =" is six characters long, so at + 6 is where the number begins: "Area =0.812345" gives
  // 0.812345. A title without it gives -1, which no area can equal, so the comparison fails.
  return at == std::string::npos ? -1.0 : std::stod(r.title.substr(at + 6));
}

TEST_F(RocScenariosTest, ProbitRocEqualsTheSinglePrecisionGridOfRAndSendsBothPlots) {
  // kRhs begins with its own semicolon, so it can follow the Lhs option directly.
  Run(std::string("PROBIT;Lhs=part") + kRhs + ";ROC$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectOperchar(ref_["probit.operchar"], "probit");
  const std::vector<double> op = RegressHarness::Matrix("OPERCHAR");
  // The first row is the cutoff 1: no one is predicted, so the share of ones found is 0 and the
  // share of zeros found is 1. On the ROC plot this row is the point (1 - 1, 0), the origin.
  EXPECT_EQ(op[0], 1.0);
  EXPECT_EQ(op[1], 0.0);
  EXPECT_EQ(op[2], 1.0);
  // The model's results are there as without ;ROC, and nothing more is written.
  EXPECT_NEAR(RegressHarness::Matrix("B")[1], ref_["probit.b"][1], 1e-6);
  EXPECT_FALSE(h_.Has("ROC Curve"));

  // The order matters: the ROC curve is sent first and the two shares against the cutoff second.
  // The count is asserted because both are then taken by index.
  ASSERT_EQ(h_.bridge_.plots.size(), 2u);
  const CPlotRequest& roc = h_.bridge_.plots[0];
  const CPlotRequest& shares = h_.bridge_.plots[1];
  // The label is centred in a field of 12 characters, which explains the uneven blanks. The 37
  // characters stop just before the area's number, which is read separately.
  EXPECT_EQ(roc.title.substr(0, 37), "ROC Curve for   Probit     Model. Are");
  // The title prints six decimals, so rounding alone can move the area by up to 5e-7, within the
  // 1e-6 allowed. The next check, against pROC's area, is looser at 0.005.
  EXPECT_NEAR(TitleArea(roc), ref_["probit.area"][0], 1e-6) << roc.title;
  EXPECT_NEAR(TitleArea(roc), ref_["probit.auc"][0], 0.005);
  EXPECT_EQ(shares.title, "Percent of Ones and Zeros Correctly Predicted by   Probit     Model.");
  const std::vector<std::string> ticks = {"0.00", "25.00", "50.00", "75.00", "100.00"};
  // Both plots share one frame: 201 points, two series, and axes from 0 to 1 labelled in percent.
  // What tells them apart is checked after the loop.
  for (const CPlotRequest* r : {&roc, &shares}) {
    EXPECT_EQ(r->kind, kXyPlotKind);
    EXPECT_EQ(r->points, 201);
    EXPECT_EQ(r->series, 2);
    EXPECT_EQ(r->layout, 1);
    EXPECT_EQ(r->grid_option, 1);
    EXPECT_EQ(r->pairing, 0);
    EXPECT_EQ(r->x_label_last, 4);
    EXPECT_EQ(r->y_label_last, 4);
    EXPECT_EQ(r->x_minor_ticks, 5);
    EXPECT_EQ(r->y_minor_ticks, 5);
    EXPECT_EQ(r->extra_count, 0);
    EXPECT_EQ(r->extra_count_b, 0);
    EXPECT_EQ(r->title_flag, 1);
    EXPECT_EQ(r->x_min, 0.0F);
    EXPECT_EQ(r->x_max, 1.0F);
    EXPECT_EQ(r->y_min, 0.0F);
    EXPECT_EQ(r->y_max, 1.0F);
    EXPECT_EQ(r->x_labels, ticks);
    EXPECT_EQ(r->y_labels, ticks);
    EXPECT_EQ(r->x_caption, "");
    EXPECT_EQ(r->y_name, "");
  }
  EXPECT_EQ(roc.x_name, "1 - Spec");
  EXPECT_EQ(roc.keyword, "Recvr_Op");
  EXPECT_EQ(roc.legend, (std::vector<std::string>{"%Fit=1|1", "No fit"}));
  EXPECT_EQ(shares.x_name, "CutoffPt");
  EXPECT_EQ(shares.keyword, "PropCrct");
  EXPECT_EQ(shares.legend, (std::vector<std::string>{"%Fit=1|1", "%Fit=0|0"}));
  // The ROC plot starts at (0, 0), ends at (1, 1) and carries the diagonal; the second plot's
  // values are OPERCHAR's columns, drawn with the kernel plot's titling.
  ASSERT_EQ(roc.values.size(), 603u);
  // Values are stored by column: 0 to 200 are the x values, 201 to 401 the first series and 402 to
  // 602 the second. The diagonal therefore repeats the x values from 402 on.
  EXPECT_EQ(roc.values[0], 0.0F);
  EXPECT_EQ(roc.values[201], 0.0F);
  EXPECT_EQ(roc.values[200], 1.0F);
  EXPECT_EQ(roc.values[401], 1.0F);
  for (int k = 0; k < 201; ++k) EXPECT_EQ(roc.values[402 + k], roc.values[k]);
  EXPECT_EQ(roc.settings.kernel, 0);
  EXPECT_EQ(shares.settings.kernel, 1);
  ASSERT_EQ(shares.values.size(), 603u);
  // OPERCHAR runs by rows and the plot by columns, so the indices are transposed: for k = 2 and j
  // = 1, plot value 1 * 201 + 2 = 203 must equal matrix element 3 * 2 + 1 = 7.
  for (int k = 0; k < 201; ++k)
    for (int j = 0; j < 3; ++j)
      EXPECT_EQ(shares.values[j * 201 + k], static_cast<float>(op[3 * k + j]));
}

// The other binary forms, each against R's recomputation with its own coefficients (the
// heteroscedastic probit and the Scobit model from R's own maximisation).
TEST_F(RocScenariosTest, LogitComplementaryLogLogHeteroscedasticScobitAndArctangentEqualR) {
  struct Case {
    std::string command, key, label;
  };
  // Each label is padded to exactly 12 characters. A new entry must keep that width, because the
  // title check below cuts at a fixed length.
  const std::vector<Case> cases = {
      {std::string("LOGIT;Lhs=part") + kRhs + ";ROC$", "logit", "  Logit     "},
      {std::string("COMP;Lhs=part") + kRhs + ";ROC$", "cloglog", "Compl.LogLog"},
      {std::string("PROBIT;Lhs=part") + kRhs + ";Het;Hfn=age;ROC$", "hetprobit", " Probit/Het "},
      {"BURR;Lhs=part;Rhs=one,income,age,youngk;ROC$", "burr", "  Scobit    "},
      {std::string("ARCT;Lhs=part") + kRhs + ";ROC$", "arct", " ArcTangent "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Run(c.command);
    ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
    const std::vector<double> b = RegressHarness::Matrix("B");
    // Equal lengths are required first, since the loop reads R's coefficients with the index of B.
    ASSERT_EQ(b.size(), ref_[c.key + ".b"].size());
    // The allowance grows with the coefficient: 1.5e-4 for one of 0.5 and 4e-4 for one of 3.
    for (std::size_t i = 0; i < b.size(); ++i)
      EXPECT_NEAR(b[i], ref_[c.key + ".b"][i], 1e-4 * (1.0 + std::fabs(b[i])));
    ExpectOperchar(ref_[c.key + ".operchar"], c.key);
    ASSERT_EQ(h_.bridge_.plots.size(), 2u);
    // This refers into the bridge's own list, so it must not be used after the next Run, which
    // clears that list.
    const CPlotRequest& roc = h_.bridge_.plots[0];
    // 14 characters of "ROC Curve for ", 12 of label and 6 of " Model" make the 32 compared.
    EXPECT_EQ(roc.title.substr(0, 32), "ROC Curve for " + c.label + " Model");
    EXPECT_NEAR(TitleArea(roc), ref_[c.key + ".area"][0], 1e-6) << roc.title;
    EXPECT_NEAR(TitleArea(roc), ref_[c.key + ".auc"][0], 0.005);
  }
}

// Stands outside the fixture because each sample size needs its own harness. The two sizes sit on
// either side of the limit: 375,000 rows must still give a curve, and one row more must give the
// error while the coefficients are still stored.
TEST(RocSampleLimit, RocRefusesMoreThan375000ObservationsAndKeepsTheModel) {
  for (const int n : {375000, 375001}) {
    SCOPED_TRACE(n);
    RegressHarness big(static_cast<std::int64_t>(n) * 8);
    std::vector<double> y(static_cast<std::size_t>(n)), x(y.size());
    for (int i = 0; i < n; ++i) {
      // x climbs from -2 to 1.996 in steps of 0.004 and starts again every 1000 rows.
      x[static_cast<std::size_t>(i)] = (i % 1000) / 250.0 - 2.0;
      // The product is formed in 64 bits because 375,000 * 7919 is about 2.97 billion, beyond a
      // 32-bit int. The result is a fixed number from 0 to 999, so the sample is the same on every
      // run.
      const auto draw = static_cast<double>(static_cast<long long>(i) * 7919 % 1000);
      // The bar rises with x, from 200 at x = -2 to 650 at x = 1, so ones grow more frequent and
      // the slope comes out positive. Row 1 has x = -1.996, a bar of 200.6 and a draw of 919, so y
      // is 0.
      y[static_cast<std::size_t>(i)] = draw < 500.0 + 150.0 * x[static_cast<std::size_t>(i)];
    }
    // The data area is shaped for n rows before columns of that length are loaded into it.
    ShapeEmptyDataArea(n);
    testing::LoadColumns({"Y", "X"}, {y, x});
    big.Run("PROBIT;Lhs=y;Rhs=one,x;ROC$");
    const std::vector<std::string> errors = big.Errors();
    const std::vector<double> b = RegressHarness::Matrix("B");
    // Checked for both sizes: refusing the curve must not cost the user the fitted model.
    ASSERT_EQ(b.size(), 2u) << big.Dump();
    EXPECT_GT(b[1], 0.1);
    if (n == 375000) {
      EXPECT_TRUE(errors.empty()) << big.Dump();
      EXPECT_EQ(RegressHarness::Matrix("OPERCHAR").size(), 603u);
    } else {
      ASSERT_EQ(errors.size(), 1u) << big.Dump();
      EXPECT_NE(errors[0].find("783: Cannot compute ROC for > 375,000 points. N= 375001."),
                std::string::npos)
          << errors[0];
      EXPECT_TRUE(big.bridge_.plots.empty());
    }
  }
}

// A panel model draws no curve: the random-effects probit is fitted and the request dropped
// (these rows are no panel: its correlation warns 142).
TEST_F(RocScenariosTest, RocOnAPanelProbitIsDropped) {
  Run(std::string("PROBIT;Lhs=part") + kRhs + ";Pds=2;ROC$");
  // Only warning 142 is set aside; any other error still fails the test.
  EXPECT_TRUE(h_.ErrorsBut(142).empty()) << h_.Dump();
  EXPECT_TRUE(h_.Has("Random Effects Binary Probit Model")) << h_.Dump();
  EXPECT_TRUE(h_.bridge_.plots.empty());
  EXPECT_TRUE(RegressHarness::Matrix("OPERCHAR").empty());
}

// An outcome without zeros (here ONE) has no share of them to divide: the specificity column
// is 0, not NaN. The log-log link carries its own label.
TEST_F(RocScenariosTest, NoZerosGiveZeroSharesAndTheLogLogLinkItsLabel) {
  // Entry 0 of both vectors is a filler, as the routine counts from 1. The index is therefore 1 -
  // 0.1 * INCOME, with variable 1, ONE, serving as both the constant and the outcome.
  const std::vector<int> list = {0, 1, FindVariable(EngineName("INCOME"))};
  const std::vector<double> b = {0.0, 1.0, -0.1};
  h_.bridge_.Clear();
  ComputeRocCurve(b.data(), list.data(), 2, 1, kRocLogLog, PlotRequestBlockRecord{});
  const std::vector<double> op = RegressHarness::Matrix("OPERCHAR");
  ASSERT_EQ(op.size(), 603u);
  for (std::size_t k = 0; k < 201; ++k) EXPECT_EQ(op[3 * k + 2], 0.0) << k;
  // The last row is the other end of the grid, where each one is predicted a one, so that share
  // must have reached 1.
  EXPECT_EQ(op[3 * 200 + 1], 1.0);
  ASSERT_EQ(h_.bridge_.plots.size(), 2u);
  EXPECT_EQ(h_.bridge_.plots[0].title.substr(0, 33), "ROC Curve for   Log Log    Model.");
}

// A scenario row "  <label>    m = pct%    m' = pct'%   change  ".
std::string Row(const char* label, int m, int ms, int N) {
  // With m = 218, ms = 109 and N = 872 the row shows 25.00%, 12.50% and a change of -109: the
  // scenario's count less the base count.
  char line[100];
  std::snprintf(line, sizeof line, "  %5s    %6d = %6.2f%%    %6d = %7.2f%%   %8d  ", label, m,
                100.0 * m / N, ms, 100.0 * ms / N, ms - m);
  return line;
}

// The two rows of counts of a scenario whose base and scenario counts of ones R gave.
void ExpectCounts(const RegressHarness& h, const std::vector<double>& ones) {
  // 872 is the sample size, so the zeros follow from R's counts of ones by subtraction, before and
  // after the scenario.
  const int N = 872, m1 = static_cast<int>(ones[0]), m1s = static_cast<int>(ones[1]);
  std::string zero = Row("0", N - m1, N - m1s, N), one = Row("1", m1, m1s, N);
  // The percentage of ones is 100 less that of zeros, as the table forms it.
  char line[100];
  std::snprintf(line, sizeof line, "  %5s    %6d = %6.2f%%    %6d = %7.2f%%   %8d  ", "1", m1,
                100.0 - 100.0 * (N - m1) / N, m1s, 100.0 - 100.0 * (N - m1s) / N, m1s - m1);
  one = line;
  // Trailing blanks are cut, so the match does not depend on how far the listing pads its lines.
  auto trim = [](std::string s) { return s.substr(0, s.find_last_not_of(' ') + 1); };
  EXPECT_TRUE(h.Has(trim(zero))) << zero << "\n" << h.Dump();
  EXPECT_TRUE(h.Has(trim(one))) << one << "\n" << h.Dump();
}

TEST_F(RocScenariosTest, ScenarioBlocksCountTheOnesBeforeAndAfterAsR) {
  // The coefficients are R's own, so a difference in counts comes from the scenario calculation
  // and not from an estimation.
  const std::string head = std::string("BINARY CHOICE;Lhs=part") + kRhs + Start("probit.b");
  Run(head + ";Model=Probit;Scenario: income+=1 / income*=2$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  const std::vector<std::string> lines = h_.Lines();
  int blocks = 0;
  // Adds 1 for each line that begins with the word; a mention further along a line is not counted.
  for (const std::string& l : lines) blocks += l.starts_with("Scenario");
  EXPECT_EQ(blocks, 2) << h_.Dump();
  EXPECT_TRUE(h_.Has("Scenario 1. Effect on aggregate proportions. Probit   Model"));
  EXPECT_TRUE(h_.Has("Scenario 2. Effect on aggregate proportions. Probit   Model"));
  EXPECT_TRUE(h_.Has("Threshold T* for computing Fit = 1[Prob > T*] is    0.50000"));
  EXPECT_TRUE(h_.Has("Variable changing = INCOME  , Operation = +, value =  1.000"));
  EXPECT_TRUE(h_.Has("Variable changing = INCOME  , Operation = *, value =  2.000"));
  EXPECT_TRUE(h_.Has("Outcome           Base case       Under Scenario     Change"));
  EXPECT_TRUE(h_.Has("  Total       872 = 100.00%       872 =  100.00%          0"));
  ExpectCounts(h_, ref_["bc.income_plus1"]);
  ExpectCounts(h_, ref_["bc.income_times2"]);
  EXPECT_TRUE(h_.bridge_.plots.empty());

  struct Case {
    std::string options, key, threshold;
  };
  // A limit of 1.5 is no usable probability: the threshold falls back to 0.5 and the counts equal
  // those of the plain income scenario. The logit, complementary log-log and Gompertz cases keep
  // the probit coefficients from head, so just the link changes.
  const std::vector<Case> cases = {
      {";Model=Probit;Limit=0.3;Scenario: income+=1", "bc.limit03", "0.30000"},
      {";Model=Probit;Limit=1.5;Scenario: income+=1", "bc.income_plus1", "0.50000"},
      {";Model=Probit;Scenario: age>=3", "bc.age_rev3", "0.50000"},
      {";Model=Probit;Scenario: age==5", "bc.age_set5", "0.50000"},
      {";Model=Logit;Scenario: income+=1", "bc.logit", "0.50000"},
      {";Model=Complog;Scenario: income+=1", "bc.cloglog", "0.50000"},
      {";Model=Gompertz;Scenario: income+=1", "bc.gompertz", "0.50000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    Run(head + c.options + "$");
    ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
    EXPECT_TRUE(h_.Has("is    " + c.threshold)) << h_.Dump();
    ExpectCounts(h_, ref_[c.key]);
  }
  // Neither a scenario nor a plot: nothing is written.
  Run(head + ";Model=Probit$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_FALSE(h_.Has("Scenario"));
}

TEST_F(RocScenariosTest, BinaryChoiceErrorsAre782WithTheirTexts) {
  const std::string lists = std::string("BINARY CHOICE;Lhs=part") + kRhs;
  const std::string head = lists + Start("probit.b") + ";Model=Probit";
  std::string eleven = ";Scenario: income+=1";
  // One item is already in the string, so ten more make eleven, one above the limit.
  for (int i = 0; i < 10; ++i) eleven += " / income+=1";
  // Cases built on lists leave out or spoil an option that head supplies. "nosuch" is no variable
  // at all, while "part" exists but is the outcome and not a regressor, so the two get different
  // messages.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {lists + ";Model=Probit;Scenario: income+=1$",
       "BINARY CHOICE ANALYSIS requires ;Start = values."},
      {lists + ";Start=1,2,3;Model=Probit;Scenario: income+=1$",
       "Number of start values must match # vars. in RHS."},
      {lists + Start("probit.b") + ";Scenario: income+=1$",
       "Model must be LOGIT, PROBIT, GOMPERTZ or COMPLOG."},
      {lists + Start("probit.b") + ";Model=Burr;Scenario: income+=1$",
       "Model must be LOGIT, PROBIT, GOMPERTZ or COMPLOG."},
      {head + ";Scenario: income 1$", "Did not find */-+ or > in scenario specification."},
      {head + ";Scenario: nosuch+=1$", "Unknown variable name in scenario specification."},
      {head + ";Scenario: part+=1$", "Variable in scenario does not appear in the RHS."},
      {head + ";Scenario: income=5$", "Bad value found in scenario specification after = sign"},
      {head + ";Plot: income(0)$", "Expected PLOT: Name (lower limit,upper limit)"},
      {head + ";Plot: nosuch$", "Unknown variable name in scenario specification."},
      {head + eleven + "$", "BINARY CHOICE: at most 10 scenarios, changes or plots."},
  };
  for (const auto& [command, text] : cases) {
    SCOPED_TRACE(command);
    Run(command);
    EXPECT_NE(FirstError().find("782: " + text), std::string::npos) << h_.Dump();
    // A refused command must stop before any output, so neither a scenario block nor a plot may
    // appear.
    EXPECT_FALSE(h_.Has("Scenario 1."));
    EXPECT_TRUE(h_.bridge_.plots.empty());
  }
}

TEST_F(RocScenariosTest, PlotItemsDrawTheProbabilityOverTheirRangeAtTheMeans) {
  const std::string head =
      std::string("BINARY CHOICE;Lhs=part") + kRhs + Start("probit.b") + ";Model=Probit;Plot: ";
  Run(head + "foreign(0,1) / educ(0,10) / income$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ASSERT_EQ(h_.bridge_.plots.size(), 3u);
  const CPlotRequest& p = h_.bridge_.plots[0];
  EXPECT_EQ(p.points, 200);
  EXPECT_EQ(p.series, 1);
  EXPECT_EQ(p.layout, 1);
  EXPECT_EQ(p.grid_option, 1);
  EXPECT_EQ(p.x_name, "FOREIGN");
  EXPECT_EQ(p.keyword, "PR[Y=1]");
  EXPECT_EQ(p.legend, std::vector<std::string>{"PR[Y=1]"});
  EXPECT_EQ(p.title, "Probability(PART=1|FOREIGN = [0.0000 to 1.0000])");
  EXPECT_EQ(p.subtitle, "Probit   probability simulated with other variables fixed at the means");
  EXPECT_EQ(p.settings.model_plot_word, 1);
  EXPECT_EQ(p.y_min, 0.0F);
  EXPECT_EQ(p.y_max, 1.0F);
  // 200 x values come first and the 200 probabilities after them, hence the offset of 200 below.
  ASSERT_EQ(p.values.size(), 400u);
  const std::vector<double>& xs = ref_["bc.plot_x"];
  const std::vector<double>& ps = ref_["bc.plot_p"];
  for (int k = 0; k < 200; ++k) {
    EXPECT_EQ(p.values[k], static_cast<float>(xs[k])) << k;
    // Plot values are single precision, spaced about 6e-8 apart just below 1, so 2e-7 leaves room
    // for a few units in the last place.
    EXPECT_NEAR(p.values[200 + k], ps[k], 2e-7) << k;
  }
  EXPECT_EQ(h_.bridge_.plots[1].title, "Probability(PART=1|EDUC = [0.0000 to 10.0000])");
  const CPlotRequest& whole = h_.bridge_.plots[2];
  // The third item gives no limits, and its first and last x must match the income range in the
  // reference.
  EXPECT_EQ(whole.values[0], static_cast<float>(ref_["bc.income_range"][0]));
  EXPECT_NEAR(whole.values[199], ref_["bc.income_range"][1], 1e-5);
}

TEST_F(RocScenariosTest, MaximumScoreTableCountsTheSignOfTheIndexAsR) {
  // The leading 0 fills entry 0, as the routine counts from 1. Coefficients and variable numbers
  // are paired by position, so the names below must follow the order of the probit's right-hand
  // side.
  std::vector<double> theta = {0.0};
  for (double v : ref_["probit.b"]) theta.push_back(v);
  std::vector<int> list = {0, 1};
  for (const char* name : {"INCOME", "AGE", "EDUC", "YOUNGK", "OLDK", "FOREIGN"})
    list.push_back(FindVariable(EngineName(name)));
  BinaryPredictionControls c;
  c.outcome = FindVariable(EngineName("PART"));
  c.K = 7;
  h_.bridge_.Clear();
  ReportBinaryPredictions(theta.data(), list.data(), kMaximumScorePredictions, c);
  const std::vector<double>& t = ref_["mscore.sign"];  // (0,F) (0,T) (1,F) (1,T)
  const std::vector<std::string> lines = h_.Lines();
  // Requires the full table before single lines are picked by index.
  ASSERT_EQ(lines.size(), 14u) << h_.Dump();
  EXPECT_EQ(lines[2], "|1 when x(i)*theta is positive, 0 otherwise.              |");
  char row[80];
  std::snprintf(row, sizeof row, "|  0   |%7d (%5.1f%%)|%7d (%5.1f%%)|", static_cast<int>(t[0]),
                100.0 * t[0] / 872, static_cast<int>(t[1]), 100.0 * t[1] / 872);
  // The label cell takes 8 characters and each count cell 17, so 42 covers the row up to the
  // second count; what follows is not compared.
  EXPECT_EQ(lines[9].substr(0, 42), row);
  std::snprintf(row, sizeof row, "|  1   |%7d (%5.1f%%)|%7d (%5.1f%%)|", static_cast<int>(t[2]),
                100.0 * t[2] / 872, static_cast<int>(t[3]), 100.0 * t[3] / 872);
  EXPECT_EQ(lines[10].substr(0, 42), row);
  EXPECT_FALSE(h_.Has("Crosstab"));
  EXPECT_FALSE(h_.Has("Analysis of Binary Choice"));

  // Link form 2: the complementary log-log rule, as a frequency table.
  c.link = 2;
  h_.bridge_.Clear();
  ReportBinaryPredictions(theta.data(), list.data(), kMaximumScorePredictions, c);
  const std::vector<double>& f = ref_["mscore.clog"];
  EXPECT_TRUE(h_.Has("Predicted outcome is the sign of x(i)*theta.")) << h_.Dump();
  // Here each row ends with its total, which is the sum of the two cells.
  char line[80];
  std::snprintf(line, sizeof line, "  0     %5d%5d  |  %5d", static_cast<int>(f[0]),
                static_cast<int>(f[1]), static_cast<int>(f[0] + f[1]));
  EXPECT_TRUE(h_.Has(line)) << line << "\n" << h_.Dump();
  std::snprintf(line, sizeof line, "  1     %5d%5d  |  %5d", static_cast<int>(f[2]),
                static_cast<int>(f[3]), static_cast<int>(f[2] + f[3]));
  EXPECT_TRUE(h_.Has(line)) << line << "\n" << h_.Dump();
  EXPECT_FALSE(h_.Has("|Predictions for Binary Choice Model"));
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

// FOR[...] passes of model commands end to end: REGRESS on each subsample of mtcars against
// R's lm on the same rows, the homogeneity test in its sums-of-squares form against R's
// values (tests/oracle/linear/make_for_iteration_oracle.R), its likelihood-ratio form with a
// model routine of the test's own (under POISSON) that posts a given log-likelihood per pass,
// and the set-up's lists, tags and errors.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/observation_loop.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "fsrc/transform/for_iteration.h"
#include "platform/recio/format.h"
#include "tests/engine/regress_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::RegressHarness;

std::map<std::string, std::vector<double>> ReadForReference() {
  std::map<std::string, std::vector<double>> ref;
  std::ifstream in(std::string(TBK_SOURCE_DIR) +
                   "/tests/oracle/linear/for_iteration_reference.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    std::string key;
    s >> key;
    double v;
    while (s >> v) ref[key].push_back(v);
  }
  return ref;
}

// What one pass of a model saw and left: its rows, B, the rows of its coefficient table
// (estimate, standard error, ratio, P value, lower and upper limit) and R-squared.
struct Pass {
  std::vector<int> rows;
  std::vector<double> b;
  std::vector<std::vector<double>> table;
  double r2 = 0.0;
};
std::vector<Pass> passes;

std::vector<int> SampleRows() {
  std::vector<int> rows;
  WalkSample(DataAreaShape.SampleCount, [&](int) { rows.push_back(DataAreaShape.CurrentRow); });
  return rows;
}

void RecordingRegress(ModelCommandRecord& command) {
  ExecuteRegressCommand(command);
  Pass p{SampleRows(), RegressHarness::Matrix("B"), {}, RegressHarness::Scalar("RSQRD")};
  for (int i = 1; i <= ResultMatrixRows().count; ++i) {
    const auto& row = ResultMatrixRows().row[static_cast<std::size_t>(i)];
    p.table.emplace_back(row.begin(), row.begin() + 6);
  }
  passes.push_back(p);
}

// The likelihood model of the test: posts the next of the given log-likelihoods, with KREG 2.
std::vector<double> posted_logl;
void PostGivenLogl(ModelCommandRecord&) {
  const std::size_t k = passes.size();
  ScalarTable.value[11] = k < posted_logl.size() ? posted_logl[k] : 0.0;  // LOGL
  ScalarTable.value[9] = 2.0;                                             // KREG
  Pass p;
  p.rows = SampleRows();
  passes.push_back(p);
}

std::vector<std::size_t> PassSizes() {
  std::vector<std::size_t> n;
  for (const Pass& p : passes) n.push_back(p.rows.size());
  return n;
}

class ForIterationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    passes.clear();
    posted_logl.clear();
    CommandDispatchTable.model[kModelLinearRegression] = &RecordingRegress;
    CommandDispatchTable.model[kModelPoisson] = &PostGivenLogl;
    RegressHarness::LoadCsv("numerics/mtcars.csv");
  }
  void Run(const std::string& text) {
    passes.clear();
    h_.bridge_.Clear();
    h_.Run(text);
  }
  // The first error line, trailing blanks removed ("" when none).
  std::string FirstError() const {
    const std::vector<std::string> e = h_.Errors();
    std::string line = e.empty() ? "" : e[0];
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
  }
  // The window lines from the first that holds text on.
  std::vector<std::string> LinesFrom(const std::string& text) const {
    const std::vector<std::string> lines = h_.Lines();
    for (std::size_t k = 0; k < lines.size(); ++k)
      if (lines[k].find(text) != std::string::npos)
        return std::vector<std::string>(lines.begin() + static_cast<long>(k), lines.end());
    return {};
  }
  static void ExpectCoefficients(const std::vector<double>& b, const std::vector<double>& r) {
    ASSERT_EQ(b.size(), r.size());
    for (std::size_t i = 0; i < b.size(); ++i) EXPECT_NEAR(b[i], r[i], 1e-8 * std::fabs(r[i]));
  }
  // A pass's printed table and R-squared against R's summary of lm on the same rows.
  void ExpectTable(const Pass& p, const std::string& key) const {
    ASSERT_EQ(p.table.size(), 3u);
    const char* columns[] = {".b", ".se", ".t", ".p", ".lower", ".upper"};
    for (std::size_t i = 0; i < 3; ++i)
      for (std::size_t j = 0; j < 6; ++j) {
        double r = ref_.at(key + columns[j])[i];
        if (j == 3 && r <= 1e-8) r = 0.0;  // the table keeps such P values as 0
        EXPECT_NEAR(p.table[i][j], r, 1e-8 * std::fabs(r)) << key << columns[j] << " " << i;
      }
    EXPECT_NEAR(p.r2, ref_.at(key + ".r2")[0], 1e-10);
  }

  RegressHarness h_;
  std::map<std::string, std::vector<double>> ref_ = ReadForReference();
};

TEST_F(ForIterationTest, OnePassPerValueEqualsLmOnEachSubsample) {
  // The FOR[...] part may stand anywhere among the sub-commands.
  for (const char* command :
       {"REGRESS;Lhs=mpg;Rhs=one,wt,hp;FOR[am]$", "REGRESS;FOR[am];Lhs=mpg;Rhs=one,wt,hp$",
        "REGRESS;Lhs=mpg;FOR[am];Rhs=one,wt,hp$"}) {
    Run(std::string(command) + "\n");
    EXPECT_EQ(FirstError(), "") << command;
    ASSERT_EQ(passes.size(), 2u) << command << "\n" << h_.Dump();
    // The values in the order the data hold them: am = 1 (row 1), then am = 0.
    EXPECT_EQ(PassSizes(), (std::vector<std::size_t>{13, 19}));
    ExpectCoefficients(passes[0].b, ref_.at("am1.b"));
    ExpectCoefficients(passes[1].b, ref_.at("am0.b"));
    ExpectTable(passes[0], "am1");
    ExpectTable(passes[1], "am0");
    EXPECT_EQ(DataAreaShape.SampleCount, 32);
    EXPECT_EQ(ForIterationPasses().active, 0);
  }
  const std::vector<std::string> report = LinesFrom("Setting up an iteration");
  ASSERT_GE(report.size(), 14u) << h_.Dump();
  EXPECT_EQ(report[0], "Setting up an iteration over the values of AM");
  EXPECT_EQ(report[1], "The model command will be executed for     2 values");
  EXPECT_EQ(report[2], "of this variable.  In the current sample of      32");
  EXPECT_EQ(report[5], "AM       =    1       13   AM       =    0       19");
  EXPECT_EQ(report[11], "");
  EXPECT_EQ(report[12], std::string(71, '-'));
  EXPECT_EQ(report[13], "Subsample analyzed for this command is AM       =        1");
}

TEST_F(ForIterationTest, TheSampleAfterTheCommandIsTheOneBefore) {
  // Without the Maserati Bora (row 31, am = 1) the passes have 12 and 19 rows.
  Run("REJECT;carb>6$\nREGRESS;Lhs=mpg;Rhs=one,wt,hp;FOR[am]$\n");
  EXPECT_EQ(PassSizes(), (std::vector<std::size_t>{12, 19}));
  const std::vector<int> rows = SampleRows();
  EXPECT_EQ(rows.size(), 31u);
  EXPECT_FALSE(IsRowFlagged(31));
}

TEST_F(ForIterationTest, TheHomogeneityTestOfALinearModelIsRsStatistic) {
  Run("REGRESS;Lhs=mpg;Rhs=one,wt,hp;FOR[(TEST)am]$\n");
  EXPECT_EQ(FirstError(), "");
  ASSERT_EQ(passes.size(), 3u) << h_.Dump();
  EXPECT_EQ(PassSizes(), (std::vector<std::size_t>{13, 19, 32}));
  ExpectCoefficients(passes[2].b, ref_.at("pooled.b"));
  const double chisq = ref_.at("ss.chisq")[0];
  EXPECT_NEAR(ForIterationPasses().statistic, chisq, 1e-9 * chisq);
  EXPECT_EQ(ForIterationPasses().degrees_of_freedom, 3);
  const std::vector<std::string> test = LinesFrom("Homogeneity Test for Estimated Model");
  ASSERT_GE(test.size(), 7u) << h_.Dump();
  EXPECT_EQ(test[2], "The model was estimated for  2 subsamples and the full sample");
  EXPECT_EQ(test[3], "Large sample chisq = DFn*F = (SSPool-sum(SSi))*(n-K)/SSPool.");
  EXPECT_EQ(test[4],
            recio::FormatLine("('Chi squared = ',F11.4,'   Estimated degrees of freedom =',I4)",
                              {chisq, 3}));
  EXPECT_EQ(test[4], "Chi squared =      8.7942   Estimated degrees of freedom =   3");
  EXPECT_EQ(test[5], recio::FormatLine("('Estimated P value for this test is ',F6.4)",
                                       {ref_.at("ss.p")[0]}));
  EXPECT_EQ(test[6], std::string(71, '-'));
  // The pooled pass in the report.
  EXPECT_TRUE(h_.Has("AM       = ****       32")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Full pooled sample is used for this iteration."));
  EXPECT_EQ(DataAreaShape.SampleCount, 32);
}

TEST_F(ForIterationTest, TheHomogeneityTestOfALikelihoodModelIsTheLikelihoodRatio) {
  posted_logl = {-10.5, -20.25, -34.0};
  Run("POISSON;Lhs=carb;Rhs=one,wt;FOR[(TEST)am]$\n");
  EXPECT_EQ(FirstError(), "");
  ASSERT_EQ(passes.size(), 3u) << h_.Dump();
  const std::vector<std::string> test = LinesFrom("Homogeneity Test for Estimated Model");
  ASSERT_GE(test.size(), 7u) << h_.Dump();
  EXPECT_EQ(test[3], "The likelihood ratio statistic is 2[Sum(g=1...G)logL(g) - logL(pooled)]");
  EXPECT_EQ(test[4],
            recio::FormatLine("('Chi squared = ',F11.4,'   Estimated degrees of freedom =',I4)",
                              {ref_.at("lr.chisq")[0], 2}));
  EXPECT_EQ(test[5], recio::FormatLine("('Estimated P value for this test is ',F6.4)",
                                       {ref_.at("lr.p")[0]}));
  // A statistic that is not positive shows no P value.
  posted_logl = {-20.0, -20.0, -30.0};
  Run("POISSON;Lhs=carb;Rhs=one,wt;FOR[(TEST)am]$\n");
  EXPECT_TRUE(h_.Has("Chi squared =    -20.0000   Estimated degrees of freedom =   2"))
      << h_.Dump();
  EXPECT_FALSE(h_.Has("Estimated P value"));
}

TEST_F(ForIterationTest, ValueListsAndSetUpErrors) {
  struct Case {
    const char* part;
    std::vector<std::size_t> passes;
    const char* error;
  };
  const Case cases[] = {
      {"FOR[cyl]", {7, 11, 14}, ""},  // 6, 4, 8 as met in the data
      {"FOR[am=0,5]", {19}, ""},      // a value without observations is dropped
      {"FOR[am=*,1]", {13, 32}, ""},  // "*": the pooled sample after the subsamples
      {"FOR[am=1,2,2.5]", {}, "Error    498: In FOR[variable=list], list item is not an integer."},
      {"FOR[am=5]", {}, "Error    498: No nonempty subsamples were found!"},
      {"FOR[am=1,zz]", {}, "Error    498: In FOR[variable=list],list is unreadable or>100 values"},
      {"FOR[am", {}, "Error    498: Setup FOR[variable(=values)] missing ]. Cannot continue"},
      {"FOR[[am]=1", {}, "Error    498: Did not find ] where expected in command."},
      {"FOR[zz]", {}, "Error    498: In FOR[variable...] variable name is not recognized."},
      {"FOR[[zz]]", {}, "Error    498: In FOR[variable...] variable name is not recognized."},
  };
  for (const Case& c : cases) {
    Run("POISSON;Lhs=carb;Rhs=one,wt;" + std::string(c.part) + "$\n");
    EXPECT_EQ(PassSizes(), c.passes) << c.part << "\n" << h_.Dump();
    EXPECT_EQ(FirstError(), c.error) << c.part;
    EXPECT_EQ(DataAreaShape.SampleCount, 32) << c.part;
  }
}

TEST_F(ForIterationTest, AtMostOneHundredValues) {
  std::vector<double> id;
  std::vector<double> y;
  for (int k = 1; k <= 101; ++k) {
    id.push_back(k);
    y.push_back(k % 7);
  }
  testing::LoadColumns({"id", "y"}, {id, y});
  Run("POISSON;Lhs=y;Rhs=one;FOR[id]$\n");
  EXPECT_EQ(FirstError(), "Error    498: FOR[variable] implies more than 100 repetitions.");
  EXPECT_TRUE(passes.empty());
  std::string list;
  for (int k = 1; k <= 101; ++k) list += (k > 1 ? "," : "") + std::to_string(k);
  Run("POISSON;Lhs=y;Rhs=one;FOR[id=" + list + "]$\n");
  EXPECT_EQ(FirstError(), "Error    498: In FOR[variable=list],list is unreadable or>100 values");
  // A hundred are run, and a missing value is no value of its own.
  Run("REJECT;id>100$\nCREATE;IF(id=7)id=-999$\nPOISSON;Lhs=y;Rhs=one;FOR[id]$\n");
  EXPECT_EQ(FirstError(), "");
  EXPECT_EQ(passes.size(), 99u);
  EXPECT_EQ(DataAreaShape.SampleCount, 100);
}

TEST_F(ForIterationTest, NotDuringADrawnSample) {
  DrawnSampleSwitch = 1;
  Run("REGRESS;Lhs=mpg;Rhs=one,wt,hp;FOR[am]$\n");
  DrawnSampleSwitch = 0;
  EXPECT_EQ(FirstError(), "Error    498: Cannot use FOR[variable] during bootstrap iterations");
  EXPECT_TRUE(passes.empty());
}

TEST_F(ForIterationTest, TagsAndGroupsetSubsamples) {
  h_.Run(
      "RESET$\nREAD;NOBS=6;NVAR=3;NAMES=g,x,y;TAGS=g$\n"
      "a 1 2\nb 2 4\na 3 5\nc 4 9\nb 5 11\na 6 12\n"
      "CREATE;GROUPSET=1$\nCREATE;IF(x>4)GROUPSET=0$\n");
  Run("POISSON;Lhs=y;Rhs=one,x;FOR[[G]]$\n");
  EXPECT_EQ(FirstError(), "");
  ASSERT_EQ(passes.size(), 3u) << h_.Dump();
  EXPECT_EQ(passes[0].rows, (std::vector<int>{1, 3, 6}));
  EXPECT_EQ(passes[1].rows, (std::vector<int>{2, 5}));
  EXPECT_EQ(passes[2].rows, (std::vector<int>{4}));
  EXPECT_TRUE(h_.Has("Subsample analyzed for this command is [G]      = A")) << h_.Dump();

  Run("POISSON;Lhs=y;Rhs=one,x;FOR[(TEST)[G]=A,C]$\n");
  EXPECT_EQ(PassSizes(), (std::vector<std::size_t>{3, 1, 6}));
  EXPECT_TRUE(h_.Has("[G]      = All Ob      6")) << h_.Dump();

  // Braces: only the rows with GROUPSET = 1 (rows 1 to 4).
  Run("POISSON;Lhs=y;Rhs=one,x;FOR[{G}]$\n");
  ASSERT_EQ(passes.size(), 3u) << h_.Dump();
  EXPECT_EQ(passes[0].rows, (std::vector<int>{1, 3}));
  EXPECT_EQ(passes[1].rows, (std::vector<int>{2}));
  EXPECT_EQ(passes[2].rows, (std::vector<int>{4}));
  EXPECT_TRUE(h_.Has("Subsamples within groups with GROUPSET = 1 are used"));
  EXPECT_TRUE(h_.Has("Subsample analyzed for this command is [G]      = A        & GROUPSET = 1"));
  Run("POISSON;Lhs=y;Rhs=one,x;FOR[{G}=B,C]$\n");
  EXPECT_EQ(PassSizes(), (std::vector<std::size_t>{1, 1}));
  // A label whose rows all lie outside GROUPSET = 1 has no subsample.
  Run("POISSON;Lhs=y;Rhs=one,x;FOR[{G}=C]$\nCREATE;IF(x=4)GROUPSET=0$\nPOISSON;Lhs=y;Rhs=one,x;FOR["
      "{G}=C]$\n");
  EXPECT_EQ(PassSizes(), (std::vector<std::size_t>{1}));
  EXPECT_EQ(FirstError(), "Error    498: No nonempty subsamples were found!");
  EXPECT_EQ(DataAreaShape.SampleCount, 6);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

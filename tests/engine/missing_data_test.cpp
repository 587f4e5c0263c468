// Missing values in model data: SKIP's listwise deletion counts the rows it drops, also when
// SKIP was given before the data were read, and sees the lists the estimators read besides
// the model list; a deletion that leaves nothing is an error; SKIP kept through RESET gives
// the sample back after a model on loaded data; without SKIP a model that takes the missing
// code as data says so once, with the number of such observations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/workspace.h"
#include "tests/engine/regress_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::RegressHarness;

// y = 1 + 2x + small noise over rows 1..n, x missing in row 3.
std::string WriteRows(int n) {
  const std::string path = ::testing::TempDir() + "tbk_missing_" + std::to_string(n) + ".csv";
  std::ofstream out(path);
  out << "y,x\n";
  for (int i = 1; i <= n; ++i) {
    const double x = (i % 17) * 0.5;
    out << 1.0 + 2.0 * x + ((i % 3) - 1) * 0.1 << ',' << (i == 3 ? -999.0 : x) << '\n';
  }
  return path;
}

// SKIP before any data: the read is that of an empty data set (the sample is the rows read,
// and a file longer than the area's rows still fits), and the model drops the one row with a
// missing value. The area holds 1,000 rows.
TEST(MissingData, SkipBeforeReadDeletesOnlyTheMissingRows) {
  struct Case {
    int rows;
    const char* deleted;
  };
  const Case cases[] = {
      {204, "Deleted      1 observations with missing data. N is now    203"},
      {1500, "Deleted      1 observations with missing data. N is now   1499"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    RegressHarness h;
    h.Run("SKIP$\nREAD;FILE=" + WriteRows(c.rows) + "$\n");
    EXPECT_TRUE(h.Errors().empty()) << h.Dump();
    EXPECT_EQ(DataAreaShape.SampleCount, c.rows);
    EXPECT_GT(FindVariable(EngineName("sample")), 1);
    h.bridge_.Clear();
    h.Run("REGRESS;Lhs=y;Rhs=one,x$\n");
    EXPECT_TRUE(h.Has(c.deleted)) << h.Dump();
    EXPECT_EQ(RegressHarness::Scalar("NREG"), c.rows - 1);
  }
  // A read that stores nothing gives SKIP its indicator back.
  RegressHarness h;
  h.Run("SKIP$\nREAD;FILE=" + ::testing::TempDir() + "tbk_no_such_file.csv$\n");
  EXPECT_FALSE(h.Errors().empty());
  EXPECT_EQ(DataAreaShape.VariableCount, 1);
  EXPECT_EQ(FindVariable(EngineName("sample")), 2);
}

// 30 rows: y, a binary yb, a count yc; x holds the missing code in rows 4 and 9, z (in no
// model's main lists below) in row 20. Rows listed in `without` are left out of the data.
void LoadThirtyRows(const std::vector<int>& without = {}) {
  std::vector<std::vector<double>> c(5);
  for (int i = 1; i <= 30; ++i) {
    if (std::find(without.begin(), without.end(), i) != without.end()) continue;
    const double x = (i % 7) - 3.0;
    c[0].push_back(1.0 + 0.5 * x + ((i * 37) % 11 - 5) * 0.2);
    c[1].push_back((i * 37) % 11 + x > 5.0 ? 1.0 : 0.0);
    c[2].push_back(static_cast<double>((i * 13) % 5));
    c[3].push_back(i == 4 || i == 9 ? -999.0 : x);
    c[4].push_back(i == 20 ? -999.0 : i);
  }
  testing::LoadColumns({"Y", "YB", "YC", "X", "Z"}, c);
}

// SKIP leaves out the rows missing in a list the model list does not hold: the equations and
// instruments of SURE/3SLS;Eqn=, a variance function, ORDERED's threshold list, POISSON's
// exposure. Without SKIP those rows are counted by the warning.
TEST(MissingData, SkipSeesTheListsBesideTheModelList) {
  const char* deleted = "Deleted      3 observations with missing data. N is now     27";
  for (const char* command :
       {"SURE;Eq1=y,one,x;Eq2=yc,one,z$", "3SLS;Eq1=y,one,yc;Eq2=yc,one,y;Inst=one,x,z$",
        "PROBIT;Lhs=yb;Rhs=one,x;Het;Hfn=z$", "ORDERED;Lhs=yc;Rhs=one,x;HO1=z$",
        "POISSON;Lhs=yc;Rhs=one,x;Exposure=z$"}) {
    SCOPED_TRACE(command);
    RegressHarness h;
    LoadThirtyRows();
    h.Run("SKIP$\n" + std::string(command) + "\nNOSKIP$\n");
    EXPECT_TRUE(h.Has(deleted)) << h.Dump();
    EXPECT_EQ(DataAreaShape.SampleCount, 30);
  }
  RegressHarness h;
  LoadThirtyRows();
  h.Run("SURE;Eq1=y,one,x;Eq2=yc,one,z$\n");
  std::vector<std::string> warnings;
  for (const std::string& e : h.Errors())
    if (e.starts_with("Warning 1211")) warnings.push_back(e);
  ASSERT_EQ(warnings.size(), 1u) << h.Dump();
  EXPECT_TRUE(warnings[0].starts_with(
      "Warning 1211: Missing code in 3 observations; SKIP$ leaves them out"));
}

// The system fitted under SKIP is the one fitted to the data without the deleted rows.
TEST(MissingData, SureUnderSkipEqualsTheFitWithoutTheDeletedRows) {
  const std::string command = "SURE;Eq1=y,one,x;Eq2=yc,one,z$\n";
  RegressHarness h;
  LoadThirtyRows();
  h.Run("SKIP$\n" + command + "NOSKIP$\n");
  const std::vector<double> skipped = RegressHarness::Matrix("B");
  LoadThirtyRows({4, 9, 20});
  h.Run(command);
  const std::vector<double> complete = RegressHarness::Matrix("B");
  ASSERT_EQ(skipped.size(), 4u) << h.Dump();
  ASSERT_EQ(complete.size(), 4u) << h.Dump();
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(skipped[i], complete[i], 1e-10) << i;
}

// A deletion that leaves no observation shows its table, gives the sample back and fails the
// command with a numbered error.
TEST(MissingData, DeletingEveryObservationIsAnError) {
  for (const char* command : {"TOBIT;Lhs=y;Rhs=one,w$", "REGRESS;Lhs=y;Rhs=one,w$"}) {
    SCOPED_TRACE(command);
    RegressHarness h;
    LoadThirtyRows();
    h.Run("CREATE;w=-999$\nSKIP$\n" + std::string(command) + "\nNOSKIP$\n");
    EXPECT_TRUE(h.Has("Missing values have reduced the sample to zero observations!")) << h.Dump();
    ASSERT_EQ(h.Errors().size(), 1u) << h.Dump();
    EXPECT_TRUE(h.Errors()[0].starts_with(
        "Error    421: MODEL;... Current sample setting has no observations."));
    EXPECT_EQ(ReportCounts.errors, 1);
    EXPECT_EQ(DataAreaShape.SampleCount, 30);
  }
}

// SKIP lasts through RESET; data loaded from a project afterwards have no SKIP indicator yet.
// The model still deletes its missing rows and the sample comes back whole, without an error;
// a model with no data at all reports only its own errors.
TEST(MissingData, SkipThroughResetGivesTheSampleBackOnLoadedData) {
  const std::string project = ::testing::TempDir() + "tbk_skip_reset";
  RegressHarness h;
  LoadThirtyRows();
  h.Run("SAVE;FILE=" + project + "$\nSKIP$\nRESET$\nREGRESS;Lhs=y;Rhs=one,x$\n");
  for (const std::string& e : h.Errors()) EXPECT_FALSE(e.starts_with("Error     29")) << e;
  h.bridge_.Clear();
  h.Run("RESET$\nLOAD;FILE=" + project + ".tpj$\nREGRESS;Lhs=y;Rhs=one,x$\n");
  std::remove((project + ".tpj").c_str());
  EXPECT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Deleted      2 observations with missing data. N is now     28")) << h.Dump();
  EXPECT_EQ(RegressHarness::Scalar("NREG"), 28.0);
  EXPECT_EQ(DataAreaShape.SampleCount, 30);
  h.Run("NOSKIP$\n");
}

constexpr const char* kMissingCodeWarning =
    "Warning 1211: Missing code in 2 observations; SKIP$ leaves them out";

std::vector<std::string> Warnings(const RegressHarness& h) {
  std::vector<std::string> w;
  for (std::string l : h.Errors()) {
    while (!l.empty() && l.back() == ' ') l.pop_back();
    if (l.starts_with("Warning 1211")) w.push_back(l);
  }
  return w;
}

// The models of several families take the missing code as data (in a right-hand list or the
// instruments) and say so once; the results are still computed.
TEST(MissingData, ModelsUsingTheMissingCodeWarnOnce) {
  for (const char* command :
       {"REGRESS;Lhs=y;Rhs=one,x$", "PROBIT;Lhs=yb;Rhs=one,x$", "POISSON;Lhs=yc;Rhs=one,x$",
        "TOBIT;Lhs=y;Rhs=one,x$", "2SLS;Lhs=y;Rhs=one,yc;Inst=one,x$"}) {
    SCOPED_TRACE(command);
    RegressHarness h;
    LoadThirtyRows();
    h.Run(std::string(command) + "\n");
    EXPECT_EQ(Warnings(h), std::vector<std::string>{kMissingCodeWarning}) << h.Dump();
    EXPECT_EQ(h.Errors().size(), 1u) << h.Dump();
    EXPECT_TRUE(h.Has("Constant|")) << h.Dump();
  }
}

// No warning where the missing code is not used as data: under SKIP (the rows are deleted),
// for commands that leave such observations out or refuse them, and for a missing value in a
// variable the model does not use. A bootstrap warns for its full-sample run only.
TEST(MissingData, NoWarningWhereTheMissingCodeIsNotData) {
  for (const char* command :
       {"SKIP$\nREGRESS;Lhs=y;Rhs=one,x$\nNOSKIP$", "DSTAT;Rhs=y,x$", "REGRESS;Lhs=y;Rhs=one,yc$",
        "REGRESS;Lhs=y;Rhs=one,x;Panel;Pds=5$", "MINIMIZE;Fcn=(y-b0-b1*x)^2;Labels=b0,b1$",
        "REGRESS;Lhs=y;Rhs=one,x;Seq;Pts=2$"}) {
    SCOPED_TRACE(command);
    RegressHarness h;
    LoadThirtyRows();
    h.Run(std::string(command) + "\n");
    EXPECT_TRUE(Warnings(h).empty()) << h.Dump();
  }
  RegressHarness h;
  LoadThirtyRows();
  h.Run("PROC\nREGRESS;Lhs=y;Rhs=one,x$\nENDPROC\nEXECUTE;N=10;Bootstrap=B$\n");
  EXPECT_EQ(Warnings(h), std::vector<std::string>{kMissingCodeWarning}) << h.Dump();
}

// On a sample large enough for the walks down one column to run on the lanes, the warning
// counts every row with the missing code once (rows with it in both variables too), and the
// _SAMPLE_ column is cleared on every row before the model marks its own.
TEST(MissingData, LargeSamplesCountEveryMissingRowOnce) {
  constexpr int kRows = 40001;
  const std::string file = ::testing::TempDir() + "tbk_missing_large.csv";
  int missing = 0;
  {
    std::ofstream out(file);
    out << "y,x\n";
    for (int i = 1; i <= kRows; ++i) {
      const bool in_x = i % 997 == 0, in_y = i % 1499 == 0 || i == kRows;
      missing += in_x || in_y ? 1 : 0;
      out << (in_y ? -999.0 : 0.5 * (i % 13)) << ',' << (in_x ? -999 : i % 7) << '\n';
    }
  }
  RegressHarness h(4000000);
  h.Run("READ;FILE=" + file + "$\nCREATE;_sample_=7$\nREGRESS;Lhs=y;Rhs=one,x$\n");
  std::remove(file.c_str());
  ASSERT_EQ(RegressHarness::Scalar("NREG"), kRows) << h.Dump();
  EXPECT_EQ(Warnings(h),
            std::vector<std::string>{"Warning 1211: Missing code in " + std::to_string(missing) +
                                     " observations; SKIP$ leaves them out"})
      << h.Dump();
  const int sample = FindVariable(EngineName("_SAMPLE_"));
  ASSERT_GT(sample, 1);
  int sevens = 0;
  for (int row = 1; row <= kRows; ++row) sevens += FetchDataCell(row, sample - 1) == 7.0 ? 1 : 0;
  EXPECT_EQ(sevens, 0);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

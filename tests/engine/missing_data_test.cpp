// Missing values in model data: SKIP's listwise deletion counts the rows it drops, also when
// SKIP was given before the data were read; without SKIP a model that takes the missing code
// as data says so once, with the number of such observations.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "tests/engine/regress_harness.h"

namespace tbk {
namespace {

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
// model below) in row 20.
void LoadThirtyRows() {
  std::vector<std::vector<double>> c(5);
  for (int i = 1; i <= 30; ++i) {
    const double x = (i % 7) - 3.0;
    c[0].push_back(1.0 + 0.5 * x + ((i * 37) % 11 - 5) * 0.2);
    c[1].push_back((i * 37) % 11 + x > 5.0 ? 1.0 : 0.0);
    c[2].push_back(static_cast<double>((i * 13) % 5));
    c[3].push_back(i == 4 || i == 9 ? -999.0 : x);
    c[4].push_back(i == 20 ? -999.0 : i);
  }
  testing::LoadColumns({"Y", "YB", "YC", "X", "Z"}, c);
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

}  // namespace
}  // namespace tbk

// Every key REGRESS, 2SLS, their panel, instrumental, time-series and system forms, HREG,
// TSCS, BOXCOX and SURE are documented to take, walked through the command's own reader
// (tests/engine/key_walk.h). Each command runs on a small generated sample (200 rows, a
// balanced panel of 40 groups of 5 periods).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "tests/engine/key_walk.h"

namespace tbk {
namespace TBK_TEST_FILE {

// The columns come from sines, cosines and row arithmetic with no random generator, so every call
// rebuilds exactly the same sample, and results from separate loads can be compared with each
// other.
void LoadSample() {
  const std::vector<std::string> names = {"Y", "Y2", "YP", "X1", "X2", "Z",
                                          "W", "ID", "T",  "ST", "G"};
  // One vector per variable: c[j] holds the 200 values of names[j], filled a row at a time.
  std::vector<std::vector<double>> c(names.size());
  for (int r = 0; r < 200; ++r) {
    const double x1 = std::sin(0.7 * r) + 0.3 * std::cos(1.3 * r);
    const double x2 = std::cos(0.45 * r) + 0.4 * x1;
    const double z = std::sin(0.2 * r + 1.0);
    // The disturbance enters both Y and YP, so neither is an exact function of the regressors.
    const double e = 0.6 * std::sin(2.1 * r + 0.5);
    // The integer division makes this effect constant within a group: rows 0 to 4 use cos(0), rows
    // 5 to 9 use cos(1.1), and so on. It gives the panel forms real variation between groups.
    const double a = 0.5 * std::cos(1.1 * (r / 5));
    // The values stand in the order of names. YP is an exponential and so positive, as a Box-Cox
    // transform of it needs, and W stays between 0.5 and 1.5, so it can serve as a weight. ID, T,
    // ST and G count from 1: row 7 has ID 2, T 3, ST 1 and G 4. Each stratum of 50 rows holds ten
    // whole ID groups, while G changes from row to row within a group.
    const double row[] = {1.0 + x1 + 0.5 * x2 + e + a,
                          0.5 - x1 + 0.3 * z + std::cos(1.7 * r),
                          std::exp(0.3 + 0.2 * x1 + 0.3 * e),
                          x1,
                          x2,
                          z,
                          1.0 + 0.5 * std::sin(static_cast<double>(r)),
                          static_cast<double>(r / 5 + 1),
                          static_cast<double>(r % 5 + 1),
                          static_cast<double>(r / 50 + 1),
                          static_cast<double>(r % 4 + 1)};
    // The loop is bounded by names, not by row, so a variable added to one must be added to the
    // other at the same position.
    for (std::size_t j = 0; j < names.size(); ++j) c[j].push_back(row[j]);
  }
  testing::LoadColumns(names, c);
}

TEST(LinearKeyWalk, DocumentedKeysNeverLandInTheCatchAll) {
  // Each family pairs a base command with the keys to try on it. An entry containing semicolons,
  // such as "AR1;Rho=0.5", supplies several keys together, for keys that belong with another one.
  // Where Pds=5 is given, it matches the five consecutive rows of each ID.
  const testing::KeyFamily families[] = {
      {"REGRESS;Lhs=y;Rhs=one,x1,x2",
       {"Wts=w",
        "Table=tb",
        "Res=r1",
        "Keep=k1",
        "Prob=p1",
        "List",
        "Hold",
        "Printvc",
        "Cls:b(2)=0",
        "Test:b(2)=0",
        "Het",
        "Het=G",
        "HC1",
        "HC2",
        "HC3",
        "Pds=4",
        "BPT",
        "RESET",
        "Cluster=id",
        "Cluster=id;Stratum=st",
        "AR1",
        "AR1;Rho=0.5",
        "AR1;Alg=Grid",
        "AR1;MLE",
        "AR1;Alg=Newton",
        "PPT;Pds=4",
        "Plot",
        "Plot;Standardized",
        "Cusum",
        "All",
        "Alg=LAD",
        "Alg=LAD;Nbt=5",
        "Alg=ST",
        "Seq",
        "Model=Logistic",
        "Model=Student",
        "Model=Logistic;Rst=a,b,c,d",
        "Stratum=st;Cluster=id;MLE",
        "Panel;Pds=5",
        "Fem;Pds=5",
        "Out=IC",
        "Matrix",
        "Export",
        "Maxit=20",
        "Impute"}},
      {"REGRESS;Lhs=y;Rhs=one,x1,x2;Inst=one,x1,z",
       {"Wut", "Hold", "Table=tb", "Res=r1", "Keep=k1", "Cluster=id", "Het", "Dfc"}},
      {"2SLS;Lhs=y;Rhs=one,x1,x2;Inst=one,x1,z",
       {"Wts=w", "Table=tb", "Res=r1", "Keep=k1", "List", "Het", "HC1", "Pds=4", "Cluster=id",
        "Jiv", "Iji", "Dfc", "Hat;AR1", "Cls:b(2)=0", "Test:b(2)=0", "BPT", "RESET"}},
      {"2SLS;Lhs=y,x2;Rhs=one,x1;Inst=one,x1,z", {"Table=tb", "Het", "Test:b(2)=0"}},
      {"REGRESS;Lhs=y;Rhs=one,x1,x2;Panel;Pds=5",
       {"Fixed",
        "Random",
        "Random;MLE",
        "Random;Var=0.5,0.2",
        "Random;Het",
        "Random;Robust",
        "Fixed;Robust",
        "Fixed;Period",
        "Fixed;Time",
        "Fixed;Cls:b(1)=0",
        "Fixed;Keep=k1",
        "Fixed;Res=r1",
        "Random;Keep=k1",
        "Random;Res=r1",
        "OLS",
        "Means",
        "RCM",
        "Str=id",
        "Het",
        "Het=G",
        "Table=tb",
        "Wts=w",
        "List",
        "Lags=1",
        "Random;MLE;Hf1=z",
        "Random;MLE;Hf2=z",
        "Fixed;Test:b(1)=0",
        "Maxit=30"}},
      {"REGRESS;Lhs=y;Rhs=one,x1,x2;Panel;Str=id", {"Fixed", "Random", "OLS"}},
      {"REGRESS;Lhs=y;Rhs=one,x1;Panel;Pds=5;Inst=one,x1,z",
       {"Random", "Fixed", "Differences", "Table=tb"}},
      {"HREG;Lhs=y;Rhs=one,x1,x2",
       {"Rh2=z", "Rh2=z;Maxit=30", "Rh2=z;Start=1,1,0.5,0,0", "Group=g", "Group=g;Wts=w", "Wts=w",
        "Table=tb", "Keep=k1", "Res=r1", "List"}},
      {"TSCS;Lhs=y;Rhs=one,x1,x2;Pds=5",
       {"Model=S0,R0", "Model=S1,R1", "Model=S2,R2", "MLE", "Pcs", "Robust", "Par", "Labels=a,b",
        "Table=tb", "List", "Keep=k1", "Res=r1", "Cls:b(2)=0", "Test:b(2)=0"}},
      {"BOXCOX;Lhs=yp;Rhs=one,x1,x2",
       {"Model=2", "Model=3", "Model=4", "Lambda=0.5", "Theta=0.5", "Pts=5", "MLE", "Fixed",
        "Marginal effects", "Test", "Table=tb", "Wts=w", "Keep=k1", "Res=r1", "List", "Rh2=x2",
        "Maxit=30"}},
      {"SURE;Lhs=y,y2;Rhs=one,x1,x2",
       {"Pds=5", "Pds=5;Pool", "OLS", "Robust", "Table=tb", "List", "Maxit=20", "Cls:b(2)=0",
        "Wts=w", "Keep=k1"}},
      {"SURE;Eq1=y,one,x1;Eq2=y2,one,x2", {"Maxit=20", "Table=tb", "AR1", "List", "Cls:b(2)=0"}},
      {"3SLS;Eq1=y,one,x1,y2;Eq2=y2,one,x2;Inst=one,x1,x2,z", {"Maxit=20", "Table=tb", "List"}},
  };
  // The loader is passed as a function, so the walk itself can rebuild the sample.
  testing::WalkDocumentedKeys(families, LoadSample);
}

// ;Export writes the coefficient table to the open export file as comma-separated lines.
TEST(LinearKeyEffects, ExportWritesTheTableToTheExportFile) {
  testing::RegressHarness h;
  LoadSample();
  const std::string path = ::testing::TempDir() + "linear_key_export.csv";
  // A file left by an earlier run is deleted first, so the lines read below can only come from
  // this one.
  std::remove(path.c_str());
  // The export file is closed within the same run, before the test opens it for reading.
  h.Run("OPEN;EXPORT=\"" + path + "\"$\r\nREGRESS;Lhs=y;Rhs=one,x1,x2;Export$\r\nCLOSE;EXPORT$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double> b = testing::RegressHarness::Matrix("B");
  ASSERT_EQ(b.size(), 3u);
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // A title, a column header and one row for each of the three coefficients make five lines.
  ASSERT_GE(lines.size(), 5u);
  EXPECT_NE(lines[0].find("Last Model Estimation Results"), std::string::npos);
  EXPECT_EQ(lines[1].substr(0, 17), "Variable,Coeff.  ");
  // The row of x1: its name and its coefficient.
  EXPECT_EQ(lines[3].substr(0, 9), "X1      ,");
  // The name fills eight columns and the comma the ninth, so the number starts at offset 9. The
  // tolerance is relative because the file holds a rounded print of the coefficient.
  EXPECT_NEAR(std::stod(lines[3].substr(9, 14)), b[1], 1e-5 * std::fabs(b[1]));
  std::remove(path.c_str());
}

// ;Test: on the panel regressions tests the estimates it leaves as they are: one coefficient's
// Wald statistic is its squared ratio.
TEST(LinearKeyEffects, PanelTestOfOneCoefficientIsItsSquaredRatio) {
  // One harness serves both forms and both runs of each, hence the Clear() before every Run().
  testing::RegressHarness h;
  for (const char* form : {"Fixed", "Random"}) {
    SCOPED_TRACE(form);
    LoadSample();
    const std::string command = std::string("REGRESS;Lhs=y;Rhs=one,x1,x2;Panel;Pds=5;") + form;
    h.bridge_.Clear();
    h.Run(command + "$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const std::vector<double> b = testing::RegressHarness::Matrix("B");
    // The estimates and the ratio are taken before the second run, which stores its own results
    // under the same names. Element 0 here is b(1) in the command's numbering from 1.
    const double ratio = b[0] / testing::RegressHarness::StandardErrors()[0];
    h.bridge_.Clear();
    h.Run(command + ";Test:b(1)=0$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    // Exact equality is intended: adding ;Test: must leave the estimates bit for bit the same.
    EXPECT_EQ(testing::RegressHarness::Matrix("B"), b);
    // With a single restriction b(1)=0 the Wald statistic is (b/se)^2, so a ratio of 3 would give
    // 9, checked to within 9e-8.
    EXPECT_NEAR(testing::RegressHarness::Scalar("CHISQ001"), ratio * ratio, 1e-8 * ratio * ratio)
        << h.Dump();
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

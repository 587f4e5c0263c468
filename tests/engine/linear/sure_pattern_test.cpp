// SURE with labels and a pattern (maximum likelihood): five Grunfeld firms in wide form
// against systemfit's iterated SUR with the covariance without degrees-of-freedom
// correction, free and with one coefficient equal across two equations
// (tests/oracle/linear/make_sure_pattern_oracle.R); SIGMA, B_SUR_ML, the names put back; the
// pattern grid of a small model; the refused specifications.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "tests/engine/regress_harness.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

constexpr const char* kSystem =
    "SURE;Lhs=inv1,inv2,inv3,inv4,inv5;"
    "Rhs=one,val1,val2,val3,val4,val5,cap1,cap2,cap3,cap4,cap5;";

std::string Pattern(bool equal) {
  return std::string("Pattern=a1,v1,4*0,c1,4*0,") + "a2,0," + (equal ? "v1" : "v2") +
         ",3*0,0,c2,3*0," + "a3,2*0,v3,2*0,2*0,c3,2*0," + "a4,3*0,v4,0,3*0,c4,0," +
         "a5,4*0,v5,4*0,c5";
}

std::string Labels(bool equal) {
  return std::string("Labels=a1,v1,c1,a2,") + (equal ? "" : "v2,") +
         "c2,a3,v3,c3,a4,v4,c4,a5,v5,c5;";
}

TEST(SurePattern, MatchesIteratedSurOfSystemfit) {
  const auto ref = ReadReference("tests/oracle/linear/sure_pattern_reference.txt");
  for (const bool equal : {false, true}) {
    SCOPED_TRACE(equal ? "equal" : "free");
    const std::string key = equal ? "equal" : "free";
    RegressHarness h;
    RegressHarness::LoadCsv("system/grunfeld_wide.csv");
    // A tight gradient tolerance (;Tlg before ;Labels: the tolerance keys reuse the word that
    // holds the position of the labels).
    h.Run(std::string(kSystem) + "Tlg=1e-16;" + Labels(equal) + Pattern(equal) + "$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const std::vector<double>& rb = ref.at(key + ".b");
    const std::vector<double>& rV = ref.at(key + ".V");
    const std::vector<double> B = RegressHarness::Matrix("B");
    const std::vector<double> V = RegressHarness::Matrix("VARB");
    ASSERT_EQ(B.size(), rb.size());
    ASSERT_EQ(V.size(), rV.size());
    for (std::size_t i = 0; i < rb.size(); ++i)
      EXPECT_NEAR(B[i], rb[i], 1e-6 * std::max(1.0, std::fabs(rb[i]))) << i;
    for (std::size_t i = 0; i < rV.size(); ++i)
      EXPECT_NEAR(V[i], rV[i], 1e-6 * std::max(1e-3, std::fabs(rV[i]))) << i;
    const std::vector<double> sigma = RegressHarness::Matrix("SIGMA");
    const std::vector<double>& rs = ref.at(key + ".sigma");
    ASSERT_EQ(sigma.size(), 25u);
    for (std::size_t i = 0; i < 25; ++i) EXPECT_NEAR(sigma[i], rs[i], 1e-6 * std::fabs(rs[i]));
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at(key + ".logl")[0], 1e-6);
    const double trace = rs[0] + rs[6] + rs[12] + rs[18] + rs[24];
    EXPECT_NEAR(RegressHarness::Scalar("TRACEOFS"), trace, 1e-9 * trace);
    // B_SUR_ML: one row per regressor, one column per equation; zeros where excluded.
    const std::vector<double> grid = RegressHarness::Matrix("B_SUR_ML");
    ASSERT_EQ(grid.size(), 55u);
    EXPECT_EQ(grid[0], B[0]);      // ONE in firm 1
    EXPECT_EQ(grid[5 + 0], B[1]);  // val1 in firm 1
    EXPECT_EQ(grid[5 + 1], 0.0);   // val1 excluded from firm 2
    EXPECT_EQ(grid[10 + 0], 0.0);  // val2 excluded from firm 1
    // val2 in firm 2: the label v1 under "equal".
    EXPECT_EQ(grid[10 + 1] == grid[5 + 0], equal);
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
    EXPECT_TRUE(h.Has("Constrained MLE for Multivariate Regression Model")) << h.Dump();
    EXPECT_TRUE(h.Has("Model specification is given in run log")) << h.Dump();
    EXPECT_TRUE(h.Has("Number of observations used in estimation =    20")) << h.Dump();
    // The variable names are back.
    EXPECT_EQ(VariableNameTable[1], EngineName("ONE"));
    EXPECT_EQ(VariableNameTable[2], EngineName("INV1"));
  }
}

// A small model shows its pattern grid; the zero name of one cell is "0". Its table's label
// column reads SUR_MLE, and the next command's table has its own.
TEST(SurePattern, SmallModelShowsThePatternGrid) {
  RegressHarness h;
  RegressHarness::LoadCsv("system/grunfeld_wide.csv");
  h.Run("SURE;Lhs=inv1,inv2;Rhs=one,val1,val2;Labels=c,b1,b2;Pattern=c,b1,0,c,0,b2$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Model:    ONE   VAL1  VAL2")) << h.Dump();
  EXPECT_TRUE(h.Has("--------   ----- ----- -----")) << h.Dump();
  EXPECT_TRUE(h.Has("INV1      C     B1")) << h.Dump();
  EXPECT_TRUE(h.Has("INV2      C           B2")) << h.Dump();
  const std::vector<double> B = RegressHarness::Matrix("B");
  ASSERT_EQ(B.size(), 3u);
  const std::vector<double> grid = RegressHarness::Matrix("B_SUR_ML");
  ASSERT_EQ(grid.size(), 6u);
  EXPECT_EQ(grid[0], grid[1]);  // the shared constant
  EXPECT_EQ(grid[0], B[0]);
  EXPECT_EQ(grid[3], 0.0);
  EXPECT_TRUE(h.Has(" SUR_MLE|")) << h.Dump();
  h.bridge_.Clear();
  h.Run("REGRESS;Lhs=inv1;Rhs=one,val1$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("LHS Var.|")) << h.Dump();
  EXPECT_FALSE(h.Has("SUR_MLE")) << h.Dump();
}

TEST(SurePattern, RefusesBadSpecifications) {
  const std::string lists = "SURE;Lhs=inv1,inv2;Rhs=one,val1,val2;";
  const struct {
    const char* rest;
    int code;
    const char* message;
  } cases[] = {
      {"Labels=c,b1,c;Pattern=c,b1,0,c,0,b1$", 490, "label C        is repeated in labels list"},
      {"Labels=c,b1,b2;Pattern=c,b1,0,c,0$", 492,
       "Your pattern list has the wrong number of specs. in it."},
      {"Labels=c,b1,b2,b3;Pattern=c,b1,0,c,0,b2$", 495,
       "Label B3       does not appear in pattern matrix."},
      {"Labels=c,b1,b2;Pattern=c,b1,0,c,0,zz$", 491,
       "A name in the pattern is not among the labels."},
      {"Labels=c,b1,b2;Pattern=c,0,b1,c,0,b2$", 493,
       "Col.  2 of your parameter matrix is all zeros."},
      {"Labels=c,b1,b2;Pattern=c,b1,b2,3*0$", 494,
       "Row.  2 of your parameter matrix is all zeros."},
      {"Pattern=c,b1,0,c,0,b2$", 133, ""},
      {"Labels=c,b1,b2$", 63, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rest);
    RegressHarness h;
    RegressHarness::LoadCsv("system/grunfeld_wide.csv");
    h.Run(lists + c.rest);
    const std::vector<std::string> errors = h.Errors();
    ASSERT_EQ(errors.size(), 1u) << h.Dump();
    EXPECT_NE(errors[0].find(std::to_string(c.code)), std::string::npos) << errors[0];
    if (*c.message != '\0') {
      EXPECT_NE(errors[0].find(c.message), std::string::npos) << errors[0];
    }
    EXPECT_EQ(VariableNameTable[1], EngineName("ONE"));
    EXPECT_EQ(VariableNameTable[2], EngineName("INV1"));
  }
}

// More than 150 labels would take name slots beyond the 200 that are saved: error 62, and
// every variable name is still in place.
TEST(SurePattern, RefusesMoreLabelsThanTheSavedNamesHold) {
  std::string labels = "Labels=";
  for (int i = 1; i <= 151; ++i) labels += (i > 1 ? ",p" : "p") + std::to_string(i);
  RegressHarness h;
  RegressHarness::LoadCsv("system/grunfeld_wide.csv");
  h.Run("SURE;Lhs=inv1,inv2;Rhs=one,val1,val2;" + labels + ";Pattern=p1,p2,p3,p4,p5,p6$");
  const std::vector<std::string> errors = h.Errors();
  ASSERT_EQ(errors.size(), 1u) << h.Dump();
  EXPECT_NE(errors[0].find("62"), std::string::npos) << errors[0];
  EXPECT_EQ(VariableNameTable[1], EngineName("ONE"));
  EXPECT_EQ(VariableNameTable[16], EngineName("CAP5"));
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing

// Names compare exactly, case included: the engine's own lower-case names (the SKIP indicator
// "sample", the matrices "defaults" and "codebook") never meet the upper-cased names users
// type, and what users type still finds their own variables, scalars and matrices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "tests/engine/regress_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::RegressHarness;

std::vector<double> Column(int column, int rows) {
  std::vector<double> v;
  for (int r = 1; r <= rows; ++r) v.push_back(FetchDataCell(r, column));
  return v;
}

constexpr const char* kSampleData =
    "READ;Nobs=4;Nvar=2;Names=x,sample$\n"
    "1 5\n"
    "2 -999\n"
    "3 7\n"
    "4 8\n";

// A user's SAMPLE survives SKIP and NOSKIP: SKIP works on its own lower-case indicator, and
// NOSKIP deletes that one only.
TEST(Names, UsersSampleSurvivesSkipAndNoskip) {
  RegressHarness h;
  h.Run(std::string(kSampleData) + "SKIP$\nNOSKIP$\n");
  EXPECT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(DataAreaShape.VariableCount, 2);
  EXPECT_EQ(FindVariable(EngineName("SAMPLE")), 3);
  EXPECT_EQ(FindVariable(EngineName("sample")), 0);
  EXPECT_EQ(Column(2, 4), (std::vector<double>{5, -999, 7, 8}));
}

// While SKIP is on, the indicator is a column of its own beside the user's SAMPLE; a model run
// skips the row that SAMPLE has missing and uses the user's values as a regressor (the model
// adds its own columns after the indicator).
TEST(Names, SkipIndicatorStandsBesideTheUsersSample) {
  RegressHarness h;
  h.Run(std::string(kSampleData) + "SKIP$\nREGRESS;Lhs=x;Rhs=one,sample$\n");
  EXPECT_EQ(FindVariable(EngineName("SAMPLE")), 3);
  EXPECT_EQ(FindVariable(EngineName("sample")), 4);
  EXPECT_EQ(Column(2, 4), (std::vector<double>{5, -999, 7, 8}));
  EXPECT_EQ(Column(3, 4), (std::vector<double>{1, 1, 1, 1}));
  EXPECT_EQ(RegressHarness::Scalar("NREG"), 3.0) << h.Dump();
  h.Run("NOSKIP$\n");
  EXPECT_EQ(FindVariable(EngineName("sample")), 0);
  EXPECT_EQ(FindVariable(EngineName("SAMPLE")), 3);
  EXPECT_EQ(Column(2, 4), (std::vector<double>{5, -999, 7, 8}));
}

// READ upper-cases and cleans the names of the data set, but not the SKIP indicator's: NOSKIP
// still finds it afterwards, and no SAMPLE column is left behind.
TEST(Names, ReadWhileSkipKeepsTheIndicatorsName) {
  RegressHarness h;
  h.Run("SKIP$\nREAD;Nobs=3;Nvar=1;Names=z$\n1\n2\n3\nREAD;Nobs=3;Nvar=1;Names=w$\n4\n5\n6\n");
  EXPECT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_GT(FindVariable(EngineName("sample")), 1);
  EXPECT_EQ(FindVariable(EngineName("SAMPLE")), 0);
  h.Run("NOSKIP$\n");
  EXPECT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(FindVariable(EngineName("sample")), 0);
  EXPECT_EQ(FindVariable(EngineName("Z")), 2);
  EXPECT_EQ(FindVariable(EngineName("W")), 3);
  EXPECT_EQ(DataAreaShape.VariableCount, 2);
}

// Whatever case a user types, the reader upper-cases it, so the user's names are found.
TEST(Names, UsersNamesAreFoundInAnyCaseTheyType) {
  RegressHarness h;
  h.Run(
      "READ;Nobs=4;Nvar=2;Names=Income,yEAR$\n1 5\n2 3\n3 7\n4 8\n"
      "REGRESS;Lhs=INCOME;Rhs=One,Year$\n");
  EXPECT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(FindVariable(EngineName("INCOME")), 2);
  EXPECT_EQ(RegressHarness::Scalar("nreg"), -12345.0);  // scalars too compare exactly
  EXPECT_EQ(RegressHarness::Scalar("NREG"), 4.0);
  EXPECT_EQ(RegressHarness::Matrix("B").size(), 2u);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

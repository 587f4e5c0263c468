// REGRESS;Panel;DPD through the command loop: one- and two-step estimates, covariances and
// Bhargava/Sargan statistics for every instrument pattern and both last rows, the given
// variance components, groups that leave the moments, and the set-up errors. The references
// come from an R script that builds H, Z and the moment sums group by group on the balanced
// part of plm's EmplUK (tests/oracle/panel/make_dynamic_panel_oracle.R).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "platform/recio/format.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

using Values = std::vector<double>;

const Values& R(const std::string& key) {
  static const auto ref = ReadReference("tests/oracle/panel/dynamic_panel_reference.txt");
  static const Values none;
  const auto it = ref.find(key);
  EXPECT_NE(it, ref.end()) << key;
  return it == ref.end() ? none : it->second;
}

// The balanced EmplUK part; edit may change cells (column index as in the file, without the
// row labels: firm, year, emp, wage, capital, fsize) before the data are loaded.
template <typename Edit>
void LoadEmplUk(Edit edit) {
  std::vector<std::string> names;
  std::vector<Values> cols;
  ReadCsvColumns(RegressHarness::Fixture("panel/dpd_empluk.csv"), names, cols);
  edit(names, cols);
  LoadColumns(names, cols);
}

std::string SarganLine(double s) {
  return recio::FormatLine("('Bhargava/Sargan Spec. Test:',F12.5)", {s});
}

class DynamicPanelTest : public ::testing::Test {
 protected:
  void Run(const std::string& command) {
    h_.bridge_.Clear();
    h_.Run(command);
  }
  // The one-step coefficients in the table, the two-step b and standard errors in B and VARB,
  // both Sargan statistics and the degrees of freedom.
  void ExpectReference(const std::string& tag) {
    ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
    const Values& b1 = R(tag + ".b1");
    const Values& b2 = R(tag + ".b2");
    const Values& se2 = R(tag + ".se2");
    const std::size_t L = b2.size();
    const Values b = RegressHarness::Matrix("B");
    const Values V = RegressHarness::Matrix("VARB");
    ASSERT_EQ(b.size(), L);
    ASSERT_EQ(V.size(), L * L);
    for (std::size_t i = 0; i < L; ++i) {
      ExpectClose(b[i], b2[i], Relative(1e-8), tag + " b2");
      ExpectClose(std::sqrt(V[i * L + i]), se2[i], Relative(1e-8), tag + " se2");
      int kind = 0;
      // The table shows the first 11 characters of the coefficient's text.
      EXPECT_TRUE(h_.Has(FormatCoefficientText(b1[i], kind).substr(0, 11)))
          << tag << " b1 " << b1[i];
    }
    EXPECT_TRUE(h_.Has(SarganLine(R(tag + ".S1")[0]))) << h_.Dump();
    EXPECT_TRUE(h_.Has(SarganLine(R(tag + ".S2")[0]))) << h_.Dump();
    const int df = static_cast<int>(R(tag + ".df")[0]);
    EXPECT_TRUE(h_.Has(
        recio::FormatLine("('Degrees of freedom =',I4,', Prob =',F7.5)", {df, R(tag + ".p2")[0]})))
        << h_.Dump();
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
  }
  RegressHarness h_{900 * 1200};  // EmplUK has 1,031 rows
};

constexpr const char* kModel = "REGRESS;Lhs=emp;Rhs=wage,capital;Panel;Pds=6;DPD";

TEST_F(DynamicPanelTest, EstimatesAndSarganAgreeWithTheMomentFormulas) {
  struct Case {
    const char* tag;
    const char* command;
    const char* pattern_row;
  };
  const Case cases[] = {
      {"default", "REGRESS;Lhs=emp;Rhs=wage,capital;Panel;Pds=6;DPD$",
       "[f(1)] + current and one lag of [x(1),x(2)]"},
      {"pattern2", "REGRESS;Lhs=emp;Rhs=wage,capital;Panel;Pds=6;DPD;Start=1,1,0,0;Ztype=0$",
       "[f(1)] + current values of      [x(1),x(2)]"},
      {"patternA",
       "REGRESS;Lhs=emp;Rhs=wage,capital,fsize;Panel;Str=firm;DPD;Start=2,0,1,0;"
       "Ztype=A,A$",
       "[f(1)] + current, prior, future [x(1),x(2)]"},
      {"patternP", "REGRESS;Lhs=emp;Rhs=wage,capital,fsize;Panel;Pds=6;DPD;Start=1,1,1,0;Ztype=P$",
       "[f(1)] + current + all previous [x(1),x(2)]"},
  };
  LoadEmplUk([](auto&, auto&) {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    Run(c.command);
    ExpectReference(c.tag);
    EXPECT_TRUE(h_.Has(c.pattern_row)) << h_.Dump();
    EXPECT_TRUE(h_.Has(std::string(c.tag) == "patternA"
                           ? "Amemiya and MaCurdy form for last row of Z matrix"
                           : "Hausman and Taylor form for last row of Z matrix"));
  }
  // The sections of the table and the lag's name.
  Run(std::string(kModel) + "$");
  EXPECT_TRUE(h_.Has("Exogenous variables uncorrelated with u(i)"));
  EXPECT_TRUE(h_.Has("Lagged value of the dependent variable"));
  EXPECT_FALSE(h_.Has("Time invariant variables uncorrelated with u(i)"));
  EXPECT_TRUE(h_.Has("  EMPlag|"));  // (A5,'lag') of EMP, shown without blanks
  EXPECT_TRUE(h_.Has("One step GMM/IV estimator"));
  EXPECT_TRUE(h_.Has("2nd step GMM/IV with robust VC"));
  EXPECT_EQ(R("default.M")[0], 18.0);  // T = 6, pattern 1: M = 4*4 + 2, df = 15
  EXPECT_EQ(R("default.df")[0], 15.0);
}

TEST_F(DynamicPanelTest, KeptAndListedFitsUseTheLaggedDependentVariable) {
  LoadEmplUk([](auto&, auto&) {});
  Run(std::string(kModel) + ";Keep=dfit;Res=dres;List$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  const int fit = FindVariable(EngineName("DFIT"));
  const int res = FindVariable(EngineName("DRES"));
  const int emp = FindVariable(EngineName("EMP"));
  ASSERT_GT(fit, 1);
  ASSERT_GT(res, 1);
  EXPECT_TRUE(IsMissingValue(FetchDataCell(1, fit - 1)));
  const Values& want = R("default.fit1");
  for (int t = 2; t <= 6; ++t) {
    const double f = FetchDataCell(t, fit - 1);
    ExpectClose(f, want[static_cast<std::size_t>(t - 2)], Relative(1e-8), "fit");
    EXPECT_NEAR(FetchDataCell(t, res - 1), FetchDataCell(t, emp - 1) - f, 1e-12);
  }
  EXPECT_TRUE(h_.Has("Predicted values and residuals for a fitted dynamic panel model"));
  EXPECT_TRUE(h_.Has("Individual  Period         Actual     Prediction       Residual"));
  EXPECT_TRUE(
      h_.Has(recio::FormatLine("(I10,I8,F15.6,2A15)", {1, 1, FetchDataCell(1, emp - 1),
                                                       " [No data, T=0]", " [No data, T=0]"})));
}

TEST_F(DynamicPanelTest, GivenComponentsWeightTheSecondStep) {
  LoadEmplUk([](auto&, auto&) {});
  Run(std::string(kModel) + ";Start=2,0,0,0,0.5,2.0$");
  ExpectReference("given");
  EXPECT_EQ(RegressHarness::Scalar("THETA"), 0.5);
  EXPECT_EQ(RegressHarness::Scalar("LMDA"), 2.0);
}

// Each group is read over its own rows: a group with too few usable rows (or a weight sum of
// at most 1) leaves the moments and shifts no other group.
TEST_F(DynamicPanelTest, GroupsLeftOutDoNotShiftTheOthers) {
  LoadEmplUk([](auto&, std::vector<Values>& cols) {
    for (int r : {12, 14, 16}) cols[3][r] = -999.0;  // wage of firm 3 (rows 13..18) missing
  });
  Run(std::string(kModel) + "$");
  ExpectReference("skipped");
  // The same firm with weights of 0.001: its weight sum is below 1.
  LoadEmplUk([](std::vector<std::string>& names, std::vector<Values>& cols) {
    names.push_back("w");
    cols.push_back(Values(cols[0].size(), 1.0));
    for (int r = 12; r < 18; ++r) cols.back()[r] = 0.001;
  });
  Run(std::string(kModel) + ";Wts=w$");
  ExpectReference("weighted");
}

// Periods from a date variable, and a ;Str panel, give the balanced panel's results.
TEST_F(DynamicPanelTest, DatesAndStratifiedPanelsNumberThePeriods) {
  LoadEmplUk([](auto&, auto&) {});
  Run("REGRESS;Lhs=emp;Rhs=wage,capital;Panel;Str=firm;DPD;Date=year,1977-1982$");
  ExpectReference("default");
  Run("REGRESS;Lhs=emp;Rhs=wage,capital;Panel;Str=firm;DPD$");
  ExpectReference("default");
}

TEST_F(DynamicPanelTest, SetUpErrorsStopTheCommand) {
  struct Case {
    const char* command;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {"REGRESS;Lhs=emp;Rhs=wage,capital,fsize,one;Panel;Pds=6;DPD;Start=2,1,0,0$", 634,
       "4 values given in ;START must sum to number of RHS"},
      {"REGRESS;Lhs=emp;Rhs=wage,capital;Panel;Pds=6;DPD;Start=1,1,0,0,1$", 634,
       ";START=list must give KX1,KX2,KF1,KF2[,s2u,s2e]"},
      {"REGRESS;Lhs=emp;Rhs=wage,capital;Panel;Pds=6;DPD;Start=3,-1,0,0$", 634,
       "4 values given in ;START must be nonnegative"},
      {"REGRESS;Lhs=emp;Rhs=wage,capital;Panel;Pds=6;DPD;Start=2,0,0,0,0,1$", 634,
       "Values given for s2u and s2e must be positive."},
      {"REGRESS;Lhs=emp;Rhs=wage,capital;Panel;Str=firm;DPD;Ztype=P$", 635,
       "Unable to construct model for ZTYPE=P and unbalanced panel"},
      {"REGRESS;Lhs=emp;Rhs=wage,capital;Panel;Str=firm;DPD;Date=year,1977-1979$", 636,
       "Invalid values given for First date - Last Date in DATE=..."},
      {"REGRESS;Lhs=emp;Rhs=wage,capital;Panel;Str=firm;DPD;Date=year,1978-1982$", 636,
       "Date given is not within First - Last as in command."},
  };
  LoadEmplUk([](auto&, auto&) {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Run(c.command);
    const auto errors = h_.Errors();
    ASSERT_EQ(errors.size(), 1u) << h_.Dump();
    EXPECT_NE(errors[0].find(std::to_string(c.code)), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find(c.text), std::string::npos) << errors[0];
    EXPECT_FALSE(h_.Has("One step GMM/IV estimator"));
  }
  // EmplUK's unbalanced panel: instrument counts that would differ by group are refused.
  RegressHarness::LoadCsv("panel/emplUK.csv");
  const Case unbalanced[] = {
      {"REGRESS;Lhs=emp;Rhs=wage,capital;Panel;Str=firm;DPD;Ztype=A$", 635,
       "Unable to construct model for ZTYPE=A and unbalanced panel"},
      {"REGRESS;Lhs=emp;Rhs=wage,capital;Panel;Str=firm;DPD;Ztype=1,A$", 635,
       "Unable to construct Amemiya-MaCurdy row, unbalanced panel"},
  };
  for (const Case& c : unbalanced) {
    SCOPED_TRACE(c.command);
    Run(c.command);
    ASSERT_EQ(h_.Errors().size(), 1u) << h_.Dump();
    EXPECT_NE(h_.Errors()[0].find(c.text), std::string::npos) << h_.Errors()[0];
  }
  // Groups of three periods: no group can take part, and nothing is reported as estimated.
  Values gid, gy, gx;
  for (int g = 1; g <= 4; ++g)
    for (int t = 1; t <= 3; ++t) {
      gid.push_back(g);
      gy.push_back(std::sin(g + t));
      gx.push_back(std::cos(g * t));
    }
  LoadColumns({"id", "y", "x"}, {gid, gy, gx});
  Run("REGRESS;Lhs=y;Rhs=x;Panel;Pds=3;DPD$");
  ASSERT_EQ(h_.Errors().size(), 1u) << h_.Dump();
  EXPECT_NE(h_.Errors()[0].find("No group has more than 3 usable periods."), std::string::npos);
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 5.0);
  // A balanced panel of 101 periods.
  Values id, y, x;
  for (int g = 1; g <= 2; ++g)
    for (int t = 1; t <= 101; ++t) {
      id.push_back(g);
      y.push_back(std::sin(g * t));
      x.push_back(std::cos(t));
    }
  LoadColumns({"id", "y", "x"}, {id, y, x});
  Run("REGRESS;Lhs=y;Rhs=x;Panel;Pds=101;DPD$");
  ASSERT_EQ(h_.Errors().size(), 1u) << h_.Dump();
  EXPECT_NE(h_.Errors()[0].find("This estimator is limited to T(i) <= 100 periods.."),
            std::string::npos);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing

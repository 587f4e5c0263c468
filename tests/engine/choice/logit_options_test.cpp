// LOGIT options against R (tests/oracle/choice/make_logit_options_oracle.R,
// logit_options_reference.txt): ;Rst= and ;Cml: restrictions and ;Start= values, ;Load, the
// least-squares stage of ;OLS, the probability variables of ;Prob without a name, ;Match=,
// and the predictions and prediction tables of the Scobit and arctangent forms.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "fsrc/choice/logit_command.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ExpectClose;
using testing::RegressHarness;

std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

std::string Fixed(const char* format, double v) {
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

// The values of a data variable over the first n rows.
std::vector<double> Column(const char* name, std::size_t n) {
  std::vector<double> v;
  const int var = FindVariable(EngineName(name));
  if (var < 2) return v;
  for (std::size_t i = 1; i <= n; ++i) v.push_back(FetchDataCell(static_cast<int>(i), var - 1));
  return v;
}

class LogitOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = testing::ReadReference("tests/oracle/choice/probit_reference.txt");
    ref_ = testing::ReadReference("tests/oracle/choice/logit_options_reference.txt");
    base_ = testing::ReadReference("tests/oracle/choice/logit_reference.txt");
    bank_ = testing::ReadReference("tests/oracle/choice/mlogit_reference.txt");
    ASSERT_FALSE(data_.empty());
    ASSERT_FALSE(ref_.empty());
  }
  void LoadSwissLabor() {
    testing::LoadColumns(
        {"PART", "INCOME", "AGE", "EDUC", "YOUNGK", "OLDK", "FOREIGN"},
        {data_["data.part"], data_["data.income"], data_["data.age"], data_["data.education"],
         data_["data.youngkids"], data_["data.oldkids"], data_["data.foreign"]});
  }
  void LoadBankWages() {
    testing::LoadColumns({"JOB", "EDUC", "MINORITY"},
                         {bank_["bank.job"], bank_["bank.educ"], bank_["bank.minority"]});
  }
  std::string FirstError() const {
    const auto e = h_.Errors();
    return e.empty() ? std::string() : e.front();
  }
  void Run(const std::string& command) {
    h_.bridge_.Clear();
    h_.Run(command);
  }

  std::map<std::string, std::vector<double>> data_, ref_, base_, bank_;
  RegressHarness h_;
};

const std::string kSwiss = "LOGIT;Lhs=part;Rhs=one,income,age,educ,youngk,oldk,foreign";
const std::string kBank = "LOGIT;Lhs=job;Rhs=one,educ,minority";

// A fixed coefficient (glm with an offset) keeps its value with variance 0; two equal ones
// (glm on their sum) share one estimate and its variance, whether by ;Rst= names or by the
// linear restriction of ;Cml:; a multinomial coefficient fixed at 0 as R's restricted fit.
// The restriction holds for its command only.
TEST_F(LogitOptionsTest, RestrictionsFixOrEquateParametersAsR) {
  LoadSwissLabor();
  const struct {
    std::string command;
    const char* key;
  } cases[] = {
      {kSwiss + ";Rst=b0,b1,b2,b3,b4,b5,1.0$", "fixed"},
      {kSwiss + ";Rst=b0,b1,b2,b3,bk,bk,b6$", "equal"},
      {kSwiss + ";Start=1,0,0,0,-.1,0,.5;Rst=b0,b1,b2,b3,bk,bk,b6$", "equal"},
      {kSwiss + ";Cml:b(5)-b(6)=0$", "equal"},
      {kSwiss + ";Robust;Rst=b0,b1,b2,b3,b4,b5,1.0$", ""},
  };
  for (const auto& c : cases) {
    const std::string key = c.key;
    Run(c.command);
    EXPECT_TRUE(h_.Errors().empty()) << c.command << "\n" << h_.Dump();
    if (key.empty()) {
      // The sandwich of the free parameters: the fixed one keeps variance 0.
      const std::vector<double> V = RegressHarness::Matrix("VARB");
      ASSERT_EQ(V.size(), 49u);
      EXPECT_EQ(V[48], 0.0);
      EXPECT_GT(V[0], 0.0);
      ExpectClose(RegressHarness::Matrix("B"), ref_["fixed.b"],
                  {.relative = 1e-6, .absolute = 1e-9}, c.command + " b");
      continue;
    }
    ExpectClose(RegressHarness::Matrix("B"), ref_[key + ".b"], {.relative = 1e-6, .absolute = 1e-9},
                c.command + " b");
    ExpectClose(RegressHarness::Matrix("VARB"), ref_[key + ".varb"],
                {.relative = 1e-5, .absolute = 1e-9}, c.command + " varb");
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref_[key + ".logl"][0], 1e-8 * 600.0) << c.command;
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << c.command;
  }
  Run(kSwiss + "$");
  ExpectClose(RegressHarness::Matrix("B"), base_["swiss.b"], {.relative = 1e-6, .absolute = 1e-9},
              "unrestricted after ;Rst");

  LoadBankWages();
  Run(kBank + ";Rst=c1,c2,c3,c4,c5,0$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref_["mfixed.b"], {.relative = 1e-6, .absolute = 1e-9},
              "multinomial b");
  ExpectClose(RegressHarness::Matrix("VARB"), ref_["mfixed.varb"],
              {.relative = 1e-5, .absolute = 1e-9}, "multinomial varb");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref_["mfixed.logl"][0], 1e-8 * 200.0);
}

// ;Start= values of the user's reach the same maximum; the restriction errors of the shared
// parser end the command before any estimate.
TEST_F(LogitOptionsTest, StartValuesAndRestrictionErrors) {
  LoadSwissLabor();
  Run(kSwiss + ";Start=1,0,0,0,0,0,0$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), base_["swiss.b"], {.relative = 1e-6, .absolute = 1e-9},
              "b from ;Start=");
  const struct {
    std::string command;
    const char* error;
  } cases[] = {
      {kSwiss + ";Start=0.1$", "Error    134:"},
      {kSwiss + ";Rst=b0,b1$", "Error    819:"},
      {"LOGIT;Lhs=part;Rhs=one,income;Rst=0,0$", "Error     46:"},
  };
  for (const auto& c : cases) {
    Run(c.command);
    EXPECT_TRUE(FirstError().starts_with(c.error)) << c.command << "\n" << h_.Dump();
    EXPECT_FALSE(h_.Has("Binary Logit Model for Binary Choice")) << c.command;
  }
}

// ;Load;Start=: the values become the held equation without an estimate (kind 2, or 20 + L
// with the probabilities at the means); a list of the wrong length holds nothing and leaves
// EXITCODE at 5.
TEST_F(LogitOptionsTest, LoadHoldsTheStartValuesWithoutEstimating) {
  LoadSwissLabor();
  HeldSelectionEquation = HeldSelectionEquationRecord{};
  Run("LOGIT;Lhs=part;Rhs=one,income;Load;Start=0.5,-0.1$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_FALSE(h_.Has("Binary Logit Model")) << h_.Dump();
  EXPECT_EQ(HeldSelectionEquation.kind, 2);
  ASSERT_EQ(HeldSelectionEquation.coefficient.size(), 2u);
  EXPECT_EQ(HeldSelectionEquation.coefficient[0], 0.5);
  EXPECT_EQ(HeldSelectionEquation.coefficient[1], -0.1);
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);

  HeldSelectionEquation = HeldSelectionEquationRecord{};
  Run("LOGIT;Lhs=part;Rhs=one,income,age;Load;Start=0.5,-0.1$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_EQ(HeldSelectionEquation.kind, 0);
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 5.0);

  LoadBankWages();
  Run(kBank + ";Load;Start=1,0,0,-2,0.1,0$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_EQ(HeldSelectionEquation.kind, 22);
  EXPECT_EQ(HeldSelectionEquation.count, 9);
  ASSERT_EQ(HeldSelectionEquation.coefficient.size(), 9u);
  EXPECT_EQ(HeldSelectionEquation.coefficient[0], 0.0);
  EXPECT_EQ(HeldSelectionEquation.coefficient[6], -2.0);
  // The probabilities at the means close the held vectors and sum to 1.
  const std::vector<double>& m = HeldSelectionEquation.means;
  ASSERT_EQ(m.size(), 9u);
  EXPECT_NEAR(m[6] + m[7] + m[8], 1.0, 1e-12);
}

// ;OLS: the least-squares box and coefficients (lm of each outcome's indicator) come before
// the estimates, which stay those of the model.
TEST_F(LogitOptionsTest, OlsShowsTheLeastSquaresStartValuesAsLm) {
  LoadSwissLabor();
  Run(kSwiss + ";OLS$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  std::string out = h_.Dump();
  auto ls = out.find("There are  2 outcomes for LHS variable PART");
  auto ml = out.find("Dependent variable                 PART");
  ASSERT_NE(ls, std::string::npos) << out;
  ASSERT_NE(ml, std::string::npos) << out;
  EXPECT_LT(ls, ml);
  std::string part = out.substr(ls, ml - ls);
  EXPECT_NE(part.find("binary variables for each outcome Y(i)=j."), std::string::npos) << part;
  EXPECT_EQ(part.find("Coefficients for LHS=0 outcome"), std::string::npos) << part;
  for (const char* key : {"ols.b", "ols.se"})
    for (double v : ref_[key])
      EXPECT_NE(part.find(Fixed("%.5f", std::fabs(v)).substr(0, 6)), std::string::npos)
          << key << " " << v << "\n"
          << part;
  ExpectClose(RegressHarness::Matrix("B"), base_["swiss.b"], {.relative = 1e-6, .absolute = 1e-9},
              "logit after ;OLS");

  LoadBankWages();
  Run(kBank + ";OLS$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  out = h_.Dump();
  ls = out.find("Multinomial logit model");
  ml = out.find("Multinomial Logit Model");
  ASSERT_NE(ls, std::string::npos) << out;
  ASSERT_NE(ml, std::string::npos) << out;
  part = out.substr(ls, ml - ls);
  EXPECT_NE(part.find("Coefficients for LHS=0 outcome are set to 0.0"), std::string::npos) << part;
  EXPECT_NE(part.find("Characteristics in numerator of Prob[JOB=02]"), std::string::npos) << part;
  for (const char* key : {"mols.b", "mols.se"})
    for (double v : ref_[key])
      EXPECT_NE(part.find(Fixed("%.5f", std::fabs(v)).substr(0, 6)), std::string::npos)
          << key << " " << v << "\n"
          << part;
  ExpectClose(RegressHarness::Matrix("B"), bank_["bank.b"], {.relative = 1e-6, .absolute = 1e-9},
              "multinomial after ;OLS");

  // A model without a constant term starts from the least-squares values.
  LoadSwissLabor();
  Run("LOGIT;Lhs=part;Rhs=income,age$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
}

// ;Prob without a name on a binary logit: the namelist PARTPROB of PARTPR00 and PARTPR01, the
// probabilities of outcomes 0 and 1 (glm's fitted values). ;Match= makes its variable, left
// missing.
TEST_F(LogitOptionsTest, BinaryProbWithoutANameAndMatch) {
  LoadSwissLabor();
  Run(kSwiss + ";Prob;Match=mt$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  const int list = FindNamelist(EngineName("PARTPROB"));
  ASSERT_GT(list, 0);
  EXPECT_EQ(NamelistTable.size[At(list)], 2);
  const std::vector<double>& want = ref_["prob.p"];
  const std::vector<double> p1 = Column("PARTPR01", want.size());
  const std::vector<double> p0 = Column("PARTPR00", want.size());
  ExpectClose(p1, want, {.relative = 1e-6, .absolute = 1e-9}, "PARTPR01");
  ASSERT_EQ(p0.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(p0[i] + p1[i], 1.0, 1e-12) << i;
  const int mt = FindVariable(EngineName("MT"));
  ASSERT_GT(mt, 1);
  EXPECT_EQ(FetchDataCell(1, mt - 1), MissingValueCode);
}

// The Scobit and arctangent forms keep their own probabilities (;Prob=name, and the variables
// of ;Prob without a name), and ;Summary counts actual against predicted outcomes at those
// probabilities, as R's fits do; ;Odds and ;Hosmer are dropped on these forms.
TEST_F(LogitOptionsTest, ScobitAndArctangentPredictionsEqualR) {
  LoadSwissLabor();
  const struct {
    std::string command;
    const char* key;
    const char* variable;
    bool summary;
  } cases[] = {
      {"BURR;Lhs=part;Rhs=one,income,age,youngk;Prob=pb;Summary$", "burr", "PB", true},
      {"ARCT" + kSwiss.substr(5) + ";Prob=pa;Summary$", "arct", "PA", true},
      {"ARCT" + kSwiss.substr(5) + ";Prob$", "arct", "PARTPR01", false},
  };
  for (const auto& c : cases) {
    const std::string key = c.key;
    Run(c.command);
    EXPECT_TRUE(h_.Errors().empty()) << c.command << "\n" << h_.Dump();
    const std::vector<double>& want = ref_[key + ".p"];
    ExpectClose(Column(c.variable, want.size()), want, {.relative = 2e-5, .absolute = 1e-9},
                c.command);
    if (c.summary) {
      // The first box of the prediction tables: actual 0, 1 by predicted 0, 1.
      EXPECT_TRUE(h_.Has("Fit Measures for Binomial Choice Model")) << h_.Dump();
      const std::vector<double>& t = ref_[key + ".table"];
      for (int r = 0; r < 2; ++r) {
        char line[96];
        std::snprintf(line, sizeof line, "|  %d   |%7d (%5.1f%%)|%7d (%5.1f%%)|", r,
                      static_cast<int>(t[Z(2 * r)]), 100.0 * t[Z(2 * r)] / 872.0,
                      static_cast<int>(t[Z(2 * r + 1)]), 100.0 * t[Z(2 * r + 1)] / 872.0);
        EXPECT_TRUE(h_.Has(line)) << key << " " << line << "\n" << h_.Dump();
      }
    }
  }
  for (const std::string& model :
       {std::string("BURR;Lhs=part;Rhs=one,income,age,youngk"), "ARCT" + kSwiss.substr(5)}) {
    Run(model + "$");
    const std::vector<double> b = RegressHarness::Matrix("B");
    Run(model + ";Odds;Hosmer$");
    EXPECT_TRUE(h_.Errors().empty()) << model << "\n" << h_.Dump();
    EXPECT_FALSE(h_.Has("Hosmer-Lemeshow chi-squared")) << model;
    EXPECT_FALSE(h_.Has("Odds ratio")) << model;
    EXPECT_EQ(RegressHarness::Matrix("B"), b) << model;
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

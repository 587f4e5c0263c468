// ORDERED;Inf= (the middle-inflated ordered probit) against R
// (tests/oracle/choice/make_miop_oracle.R): the MASS housing survey, one row per respondent,
// satisfaction 0-2 with cell 1 inflated, the split equation on one and the housing type's code.
// Estimates, LOGL, the BHHH covariance, the derived cut points and the outcome table with and
// without ;Cor; the correlated likelihood at rho = 0 against the uncorrelated one; the
// observation's probabilities summing to 1; PARTIALS after the model; and the command's
// numbered errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "fsrc/choice/middle_inflated_ordered.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/userfunc/partial_effects_command.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/central_difference_checks.h"
#include "tests/support/expect_close.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::DifferenceGradient;
using testing::FixedStep;

using testing::ExpectClose;
using testing::RegressHarness;

class MiopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ref_ = testing::ReadReference("tests/oracle/choice/miop_reference.txt");
    ASSERT_FALSE(ref_.empty());
    DataAreaShape.ColumnsPerRow = 40;
  }
  void TearDown() override { DataAreaShape.ColumnsPerRow = kDefaultColumnsPerRow; }
  void LoadHousing() {
    testing::LoadColumns({"SAT", "INFLM", "INFLH", "CONTH", "TYPE"},
                         {ref_["data.sat"], ref_["data.inflm"], ref_["data.inflh"],
                          ref_["data.conth"], ref_["data.type"]});
  }
  std::string FirstError() const {
    const auto e = h_.Errors();
    return e.empty() ? std::string() : e.front();
  }
  // The lines from the one that holds text on, count of them.
  std::vector<std::string> LinesFrom(const std::string& text, std::size_t count) const {
    const std::vector<std::string> lines = h_.Lines();
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i].find(text) != std::string::npos)
        return std::vector<std::string>(
            lines.begin() + static_cast<std::ptrdiff_t>(i),
            lines.begin() + static_cast<std::ptrdiff_t>(std::min(lines.size(), i + count)));
    return {};
  }

  std::map<std::string, std::vector<double>> ref_;
  RegressHarness h_;
};

constexpr const char* kOrdered = "ORDERED;Lhs=sat;Rhs=one,inflm,inflh,conth$\n";
constexpr const char* kMiop = "ORDERED;Lhs=sat;Rhs=one,inflm,inflh,conth;Rh2=one,type;Inf=1";

TEST_F(MiopTest, EstimatesEqualTheRMaximisationWithAndWithoutCor) {
  LoadHousing();
  for (const std::string key : {"nocor", "cor"}) {
    h_.bridge_.Clear();
    h_.Run(std::string(kOrdered) + kMiop + (key == "cor" ? ";Cor" : "") + "$");
    ASSERT_TRUE(h_.Errors().empty()) << key << "\n" << h_.Dump();
    ExpectClose(RegressHarness::Matrix("B"), ref_[key + ".b"], {.relative = 1e-5, .absolute = 1e-5},
                key + " b");
    ExpectClose(RegressHarness::Matrix("VARB"), ref_[key + ".varb"],
                {.relative = 1e-3, .absolute = 1e-6}, key + " varb");
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref_[key + ".logl"][0], 1e-5) << key;
    EXPECT_EQ(RegressHarness::Scalar("KREG"), 8.0);
    EXPECT_EQ(RegressHarness::Scalar("NREG"), 1681.0);
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
    EXPECT_NEAR(RegressHarness::Scalar("RHO"), ref_[key + ".b"][7], 1e-5);
    EXPECT_NEAR(RegressHarness::Scalar("VARRHO"), ref_[key + ".varb"][63],
                1e-3 * std::fabs(ref_[key + ".varb"][63]) + 1e-12);
    ExpectClose(RegressHarness::Matrix("MU"), {ref_[key + ".b"][4]},
                {.relative = 1e-5, .absolute = 1e-5}, key + " MU");
    EXPECT_TRUE(h_.Has("Middle Inflated Ordered Probit(C) Model")) << h_.Dump();
    EXPECT_TRUE(h_.Has("Middle inflated cell is  SAT       =  1")) << h_.Dump();
    EXPECT_TRUE(h_.Has("Middle Cell Inflation Equation"));
    EXPECT_TRUE(h_.Has("Derived Cutpoints [mu(j)-constant] for Ordered Probit"));
    // The derived cut points in the table, with their standard errors.
    for (int l = 1; l <= 2; ++l) {
      const std::string label = l == 1 ? "/Cut01" : "/Cut02";
      const std::vector<std::string> row = LinesFrom(label, 1);
      ASSERT_EQ(row.size(), 1u) << label << "\n" << h_.Dump();
      double value = 0.0, se = 0.0;
      std::string rest = row[0].substr(row[0].find('|') + 1);
      std::replace(rest.begin(), rest.end(), '*', ' ');
      ASSERT_EQ(std::sscanf(rest.c_str(), "%lf %lf", &value, &se), 2) << row[0];
      EXPECT_NEAR(value, ref_[key + ".cut"][static_cast<std::size_t>(l - 1)], 1e-4) << row[0];
      EXPECT_NEAR(se, std::sqrt(ref_[key + ".cutvar"][static_cast<std::size_t>(l - 1)]),
                  2e-3 * se + 1e-5)
          << row[0];
    }
    // The outcome table: shares, model and plain probabilities, each column summing to 1.
    const std::vector<std::string> table =
        LinesFrom("Outcome   Share   MIOP Prob   Unmodified Prob  Modification", 4);
    ASSERT_EQ(table.size(), 4u) << h_.Dump();
    double sums[3] = {0.0, 0.0, 0.0};
    for (int j = 0; j <= 2; ++j) {
      int outcome = -1;
      double share = 0.0, model = 0.0, plain = 0.0, change = 0.0;
      ASSERT_EQ(std::sscanf(table[static_cast<std::size_t>(j + 1)].c_str(), "%d %lf %lf %lf %lf",
                            &outcome, &share, &model, &plain, &change),
                5);
      EXPECT_EQ(outcome, j);
      const std::size_t i = static_cast<std::size_t>(j);
      EXPECT_NEAR(share, ref_[key + ".share"][i], 5e-5);
      EXPECT_NEAR(model, ref_[key + ".model"][i], 1e-4);
      EXPECT_NEAR(plain, ref_[key + ".plain"][i], 1e-4);
      EXPECT_NEAR(change, model - plain, 1.5e-4);
      sums[0] += share;
      sums[1] += model;
      sums[2] += plain;
    }
    for (double s : sums) EXPECT_NEAR(s, 1.0, 2e-4);
  }
}

// The criterion at one vector: with ;Cor at rho = 0 it is the uncorrelated likelihood, and
// the outcome probabilities of one observation sum to 1 at any rho.
TEST(MiopCriterion, CorrelatedFormAtZeroIsTheProductFormAndCellsSumToOne) {
  MiopSetup s;
  s.active = true;
  s.K1 = 2;
  s.K2 = 2;
  s.J = 4;
  s.m = 2;
  s.N = 5;
  s.outcome = {0, 1, 2, 3, 4};
  s.w.assign(5, 1.0);
  s.x = {1, 0.5, 1, -1.0, 1, 0.2, 1, 1.5, 1, -0.3};
  s.z = {1, 1.0, 1, -0.4, 1, 0.1, 1, 0.8, 1, 2.0};
  const int n = s.Parameters();
  ASSERT_EQ(n, 2 + 3 + 2 + 1);
  std::vector<double> theta = {0.3, 0.7, 0.6, 1.1, 1.9, 0.4, -0.5, 0.0};
  std::vector<double> score(static_cast<std::size_t>(n));
  for (const double rho : {0.0, 0.45, -0.8}) {
    theta[7] = rho;
    for (int o = 0; o < s.N; ++o) {
      double total = 0.0;
      for (int y = 0; y <= s.J; ++y) {
        MiopSetup one = s;
        one.outcome[static_cast<std::size_t>(o)] = y;
        double P = 0.0, lnP = 0.0;
        EvaluateMiopObservation(one, theta.data(), o, P, lnP, score.data());
        total += P;
        // The score against central differences of ln P.
        std::vector<double> scratch(static_cast<std::size_t>(n));
        const std::vector<double> num = DifferenceGradient(
            [&](const std::vector<double>& at) {
              double Pa = 0.0, la = 0.0;
              EvaluateMiopObservation(one, at.data(), o, Pa, la, scratch.data());
              return la;
            },
            theta, 0, FixedStep(1e-6));
        ASSERT_GE(num.size(), static_cast<std::size_t>(n));
        for (int j = 0; j < n; ++j)
          EXPECT_NEAR(score[static_cast<std::size_t>(j)], num[static_cast<std::size_t>(j)], 2e-5)
              << "rho " << rho << " obs " << o << " y " << y << " parameter " << j;
      }
      EXPECT_NEAR(total, 1.0, 1e-7) << "rho " << rho << " obs " << o;
    }
  }
  // An outcome below the floor adds ln(1e-10) with a zero score.
  MiopSetup far = s;
  far.outcome[0] = 4;
  std::vector<double> extreme = {-40.0, 0.0, 0.6, 1.1, 1.9, 0.4, -0.5, 0.0};
  double P = 0.0, lnP = 0.0;
  EXPECT_FALSE(EvaluateMiopObservation(far, extreme.data(), 0, P, lnP, score.data()));
  EXPECT_DOUBLE_EQ(lnP, std::log(kMiopProbabilityFloor));
  for (double v : score) EXPECT_EQ(v, 0.0);
}

TEST_F(MiopTest, CorAtRhoZeroGivesTheLogLikelihoodWithoutCor) {
  LoadHousing();
  // ;Rst= fixes rho at 0 in the correlated form.
  h_.Run(std::string(kOrdered) + kMiop + ";Cor;Rst=b1,b2,b3,b4,m1,g1,g2,0$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref_["rho0.logl"][0], 1e-5);
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref_["nocor.logl"][0], 1e-5);
  EXPECT_EQ(RegressHarness::Scalar("VARRHO"), 0.0);
}

// PARTIALS after the model: the averaged derivative of the model's Prob[y = 1] by the split
// equation's variable, with its delta-method standard error.
TEST_F(MiopTest, PartialsAveragesTheStoredProbability) {
  LoadHousing();
  h_.Run(std::string(kOrdered) + kMiop + "$\nPARTIALS;Effects:type$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ASSERT_EQ(PartialEffectRows.value.size(), 1u) << h_.Dump();
  EXPECT_NEAR(PartialEffectRows.value[0], ref_["partials.type"][0], 1e-6);
  EXPECT_NEAR(PartialEffectRows.se[0], ref_["partials.type.se"][0],
              2e-3 * ref_["partials.type.se"][0]);
  EXPECT_TRUE(h_.Has("(M-I)")) << h_.Dump();
}

TEST_F(MiopTest, CommandErrors) {
  LoadHousing();
  struct Case {
    std::string command;
    std::string error;
  };
  std::vector<double> big = ref_["data.sat"];
  big[0] = 25.0;
  const Case cases[] = {
      // No ORDERED before: no B and MU to start from.
      {std::string(kMiop) + "$", "32"},
      {std::string(kOrdered) + "ORDERED;Lhs=sat;Rhs=one,inflm,inflh,conth;Rh2=one,type;Inf=0$",
       ";INF=value for MIOP must specify > 0 and < J."},
      {std::string(kOrdered) + "ORDERED;Lhs=sat;Rhs=one,inflm,inflh,conth;Rh2=one,type;Inf=2$",
       ";INF=value for MIOP must specify > 0 and < J."},
      {std::string(kOrdered) + "ORDERED;Lhs=sat;Rhs=one,inflm,inflh,conth;Inf=1$",
       "MIOP model requires RH2=list for inflation equation."},
      {std::string(kOrdered) + "ORDERED;Lhs=sat;Rhs=one,inflm,inflh,conth;Rh2=one,type;Inf=x$",
       "Unable to read value for ;INF=value in MIOP model."},
      {std::string(kOrdered) + "ORDERED;Lhs=conth;Rhs=one,inflm;Rh2=one,type;Inf=1$",
       "LHS for MIOP must be values 0,1,...,J. J >= 2"},
  };
  for (const Case& c : cases) {
    h_.bridge_.Clear();
    h_.Run(c.command);
    EXPECT_NE(FirstError().find(c.error), std::string::npos) << c.command << "\n" << h_.Dump();
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 5.0) << c.command;
  }
  // A highest outcome above 24.
  testing::LoadColumns({"BIG", "ONE2"}, {big, std::vector<double>(big.size(), 1.0)});
  h_.bridge_.Clear();
  h_.Run("ORDERED;Lhs=big;Rhs=one;Rh2=one;Inf=1$");
  EXPECT_NE(FirstError().find("LHS for MIOP must be values 0,1,...,J with J <= 24"),
            std::string::npos)
      << h_.Dump();
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

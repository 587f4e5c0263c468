// The further SURVIVAL forms checked against R: the Cox model with covariates computed by
// formula (;TVC=) against coxph on the heart data with the covariates computed in R
// (tests/oracle/duration/make_tvc_oracle.R), the definitions' operators, conditions and errors;
// the two-parameter Gompertz fit of the life tables against an optim fit of its likelihood
// (make_gompertz_fit_oracle.R); the generalized F model against optim fits of its likelihood and
// the hazard PARTIALS reads after it (make_generalized_f_oracle.R).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/workspace.h"
#include "fsrc/duration/time_varying_covariates.h"
#include "fsrc/userfunc/partial_effects_command.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace {

void ExpectFit(const RegressHarness& h, const std::map<std::string, std::vector<double>>& ref,
               const std::string& key, double tol_b, double tol_se) {
  ASSERT_TRUE(h.Errors().empty()) << key << "\n" << h.Dump();
  ASSERT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << key << "\n" << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at(key + ".b"), RelativeOrAbsolute(tol_b),
              key + " B");
  ExpectClose(RegressHarness::StandardErrors(), ref.at(key + ".se"), RelativeOrAbsolute(tol_se),
              key + " se");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at(key + ".logl")[0], 1e-6) << key;
}

// The percentiles line "Time ..." of the four survival levels.
std::string PercentilesLine(const std::vector<double>& t) {
  char line[96];
  std::snprintf(line, sizeof line, "Time%16.2f%13.2f%12.2f%15.2f", t[0], t[1], t[2], t[3]);
  return line;
}

// ---------------------------------------------------------------- ;TVC=

TEST(SurvivalTvc, CoxWithComputedCovariatesEqualsCoxph) {
  const auto ref = ReadReference("tests/oracle/duration/tvc_reference.txt");
  struct Case {
    const char* key;
    const char* command;
  };
  const Case cases[] = {
      {"heart",
       "SURVIVAL;Lhs=stop,event;Entry=start;Rhs=age,surgery;TVC=age*transplant;"
       "TVC=0:[year>3]age$"},
      // A condition of two chains, a signed number after an operator, a function wrapper and
      // a*b^c as (a b)^c.
      {"forms",
       "SURVIVAL;Lhs=stop,event;Entry=start;Rhs=surgery;"
       "TVC=2:[year>3&surgery=0+transplant=1]year*-2;TVC=LOG(age+60);TVC=id*2^0.5$"},
  };
  for (const Case& c : cases) {
    RegressHarness h;
    RegressHarness::LoadCsv("duration/heart.csv");
    h.Run(c.command);
    ExpectFit(h, ref, c.key, 1e-6, 1e-6);
    EXPECT_TRUE(h.Has("Total Number of time dependent covariates= 2") ||
                h.Has("Total Number of time dependent covariates= 3"))
        << h.Dump();
    EXPECT_TRUE(h.Has("T.V.C.-1")) << h.Dump();
  }
}

TEST(SurvivalTvc, DefinitionsRefusedWithTheirErrors) {
  struct Case {
    std::string tvc;
    const char* expected;
  };
  std::string ten, eleven, tokens = "[AGE>1", ops = "AGE";
  for (int i = 1; i <= 10; ++i) ten += ";TVC=[id>" + std::to_string(10 * i) + "]1";
  eleven = ten + ";TVC=age";
  for (int i = 0; i < 4; ++i) tokens += "&AGE>1";
  for (int i = 0; i < 16; ++i) ops += "+1";
  const Case cases[] = {
      {";TVC=1/surgery", "674: Cannot compute TVC 1, Observation=     1"},
      {";TVC=age*-year", "486: Unable to ID oprnd.  2 in TVC 1"},
      {";TVC=(age)*2", "486: TVC: (AGE) refers to no row in this model."},
      {";TVC=[age>2&]age", "Error     27"},
      {";TVC=[age>2>3]age", "Error     28"},
      {";TVC=1:age]age", "486"},
      {eleven, "486: More than 11 TVC definitions"},
      {";TVC=" + tokens + "]AGE", "486: TVC 1: more than 9 condition tokens."},
      {";TVC=" + ops, "486: TVC 1 has too many operations (max=15)."},
      {";TVC=age+1+2+3+4+5+6+7+8+9+10+11+12+13+14;TVC=age+1+2+3+4+5+6+7+8+9+10+11+12+13+14"
       ";TVC=age+1+2",
       "486: TVC 3: more than 29 constants in all."},
  };
  for (const Case& c : cases) {
    RegressHarness h;
    RegressHarness::LoadCsv("duration/heart.csv");
    h.Run("SURVIVAL;Lhs=stop,event;Rhs=surgery" + c.tvc + "$");
    ASSERT_FALSE(h.Errors().empty()) << c.tvc << "\n" << h.Dump();
    EXPECT_NE(h.Dump().find(c.expected), std::string::npos) << c.tvc << "\n" << h.Dump();
    EXPECT_FALSE(h.Has("Iterative procedure has converged")) << c.tvc;
  }
  // Ten definitions run.
  RegressHarness h;
  RegressHarness::LoadCsv("duration/heart.csv");
  h.Run("SURVIVAL;Lhs=stop,event;Rhs=surgery" + ten + ";Maxit=0$");
  EXPECT_TRUE(h.Has("Total Number of time dependent covariates=10")) << h.Dump();
  EXPECT_TRUE(h.Has("T.V.C.-0")) << h.Dump();
}

// The evaluator on rows of known values: the operators, the conditions and the functions.
TEST(SurvivalTvc, EvaluatorFollowsItsOperatorAndConditionRules) {
  RegressHarness h;
  RegressHarness::LoadCsv("duration/heart.csv");
  h.Run("CREATE;a=2;b=3;c=4;x=_obsno+3;z=0.5;w=0;IF(_obsno=3)w=1;e=5+5.D-7$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  struct Case {
    const char* text;
    double row1, row2, row3;  // x = 4, 5, 6; w = 0, 0, 1
  };
  const Case cases[] = {
      {"A+B*C", 14, 14, 14},
      {"A*B^C", 1296, 1296, 1296},  // (a b)^c
      {"X*-2", -8, -10, -12},
      {"A-B*C+X", -6, -5, -4},
      {"2:[X>5]B", 2, 2, 3},
      {"[X>=5]B", 0, 3, 3},
      {"[X>5&Z<1+W=0]B", 3, 3, 3},
      {"[X>5&Z>1+W=1]B", 0, 0, 3},
      {"[E=5]X", 4, 5, 6},  // within 1e-6: equal
      {"[E#5]X", 0, 0, 0},
      {"X!5", 5, 5, 6},
      {"X#5", 4, 5, 5},
      {"X&4", 0, 1, 1},
      {"X%5", 0, 0, 1},
      {"X_5", -1, 0, 0},
      {"Z@2", std::exp(1.0), std::exp(1.0), std::exp(1.0)},
      {"ABS(A-X)", 2, 3, 4},
      {"EXP(Z)", std::exp(0.5), std::exp(0.5), std::exp(0.5)},
      {"LOG(X)", std::log(4.0), std::log(5.0), std::log(6.0)},
      {"X", 4, 5, 6},
  };
  for (const Case& c : cases) {
    TvcDefinitionTable table;
    std::vector<std::string> box;
    ASSERT_TRUE(ParseTvcSpec({c.text}, 1, table, box)) << c.text << h.Dump();
    const double want[] = {c.row1, c.row2, c.row3};
    for (int row = 1; row <= 3; ++row) {
      double x = -99.0;
      ASSERT_TRUE(ComputeTimeVaryingCovariates(table, row, &x)) << c.text;
      EXPECT_NEAR(x, want[row - 1], 1e-12) << c.text << " row " << row;
    }
  }
  // Division by zero, a power of a non-positive base, an exponent beyond 63 and a log of a
  // non-positive value cannot be computed.
  for (const char* text : {"A/W", "W^2", "X@20", "LOG(W)", "EXP(X*20)"}) {
    TvcDefinitionTable table;
    std::vector<std::string> box;
    ASSERT_TRUE(ParseTvcSpec({text}, 1, table, box)) << text;
    double x = 0.0;
    EXPECT_FALSE(ComputeTimeVaryingCovariates(table, 1, &x)) << text;
  }
}

// ---------------------------------------------------------------- ;Model=Gompertz, no regressors

TEST(SurvivalGompertzFit, EqualsOptimFitPerStratum) {
  const auto ref = ReadReference("tests/oracle/duration/gompertz_fit_reference.txt");
  RegressHarness h;
  RegressHarness::LoadCsv("duration/lung.csv");
  h.Run("SURVIVAL;Lhs=time,died;Model=Gompertz$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("all.b"), RelativeOrAbsolute(1e-5), "all B");
  ExpectClose(RegressHarness::Matrix("VARB"), ref.at("all.varb"), RelativeOrAbsolute(1e-4),
              "all VARB");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("all.logl")[0], 1e-6);
  EXPECT_NEAR(RegressHarness::Scalar("S"), 1.0 / ref.at("all.b")[0], 1e-5 / ref.at("all.b")[0]);
  EXPECT_NEAR(RegressHarness::Scalar("LMDA"), ref.at("all.b")[1], 1e-5 * ref.at("all.b")[1]);
  char line[80];
  std::snprintf(line, sizeof line, "MEDIAN%14.5f%13.5f", ref.at("all.median")[0],
                ref.at("all.median")[1]);
  EXPECT_TRUE(h.Has(line)) << line << h.Dump();
  EXPECT_TRUE(h.Has(PercentilesLine(ref.at("all.pct")))) << h.Dump();
  EXPECT_TRUE(h.Has("Two parameter GOMPERTZ distribution estimated by MLE")) << h.Dump();

  // The Gompertz regression starts from ln LMDA and S.
  const double gamma = RegressHarness::Scalar("LMDA"), s = RegressHarness::Scalar("S");
  h.Run("SURVIVAL;Lhs=time,died;Rhs=one,age;Model=Gompertz;Start=*$");
  std::snprintf(line, sizeof line, "Constant term=%10.5f, sigma=%10.5f", std::log(gamma), s);
  EXPECT_TRUE(h.Has(line)) << line << h.Dump();

  // Two strata: each fit, and the joint log likelihood in the homogeneity box; B of the last.
  RegressHarness g;
  RegressHarness::LoadCsv("duration/lung.csv");
  g.Run("SURVIVAL;Lhs=time,died;Model=Gompertz;Str=sex$");
  ASSERT_TRUE(g.Errors().empty()) << g.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("sex2.b"), RelativeOrAbsolute(1e-5), "sex2 B");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("sex2.logl")[0], 1e-6);
  for (const char* key : {"sex1", "sex2"})
    EXPECT_TRUE(g.Has(PercentilesLine(ref.at(std::string(key) + ".pct")))) << key << g.Dump();
  std::snprintf(line, sizeof line, "Joint Log-likelihood for Gompertz model:%16.7G",
                ref.at("joint.logl")[0]);
  EXPECT_TRUE(g.Has(line)) << line << g.Dump();
}

TEST(SurvivalGompertzFit, TwoPositiveHazardIntervalsGive335) {
  RegressHarness h;
  RegressHarness::LoadCsv("duration/lung.csv");
  // Every failure at duration 1 or 10: two life-table intervals with a positive hazard.
  h.Run("CREATE;t2=1+9*(_obsno>100)$\nSURVIVAL;Lhs=t2;Model=Gompertz$");
  EXPECT_TRUE(h.HasError(335, "")) << h.Dump();
}

// ---------------------------------------------------------------- ;Model=F

TEST(SurvivalGeneralizedF, EqualsOptimFits) {
  const auto ref = ReadReference("tests/oracle/duration/generalized_f_reference.txt");
  struct Case {
    const char* key;
    const char* model;
  };
  const Case cases[] = {{"f23", "F(2,3)"}, {"f", "F"}, {"fm1", "F(M1,4)"}};
  for (const Case& c : cases) {
    RegressHarness h;
    RegressHarness::LoadCsv("duration/lung.csv");
    h.Run(std::string("CREATE;logt=log(time)$\nSURVIVAL;Lhs=logt,died;Rhs=one,age,sex;Model=") +
          c.model + "$");
    const std::string key = c.key;
    ASSERT_TRUE(h.Errors().empty()) << key << h.Dump();
    std::vector<double> b = RegressHarness::Matrix("B"), se = RegressHarness::StandardErrors();
    // F(M1,4): m2 is held at 4 with no variance.
    if (key == "fm1") {
      ASSERT_EQ(b.size(), 6u);
      EXPECT_EQ(b[4], 4.0);
      EXPECT_EQ(se[4], 0.0);
      b.erase(b.begin() + 4);
      se.erase(se.begin() + 4);
    }
    ExpectClose(b, ref.at(key + ".b"), RelativeOrAbsolute(2e-6), key + " B");
    // The shapes' scores are central differences: their errors agree less closely.
    ExpectClose(se, ref.at(key + ".se"), RelativeOrAbsolute(1e-3), key + " se");
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at(key + ".logl")[0], 1e-6) << key;
    EXPECT_TRUE(h.Has(PercentilesLine(ref.at(key + ".pct")))) << key << h.Dump();
    if (key == "f") {
      EXPECT_NEAR(RegressHarness::Scalar("GF_M1"), ref.at("f.b")[3], 2e-6);
      EXPECT_NEAR(RegressHarness::Scalar("GF_M2"), ref.at("f.b")[4], 2e-5);
      EXPECT_TRUE(h.Has("Generalized F(    0.51,    1.83)")) << h.Dump();
    }
  }
  RegressHarness h;
  RegressHarness::LoadCsv("duration/lung.csv");
  for (const char* model : {"F(0,1)", "F(1,2,3)", "F(M1,M2)", "F(X,2)"}) {
    h.Run(std::string("CREATE;logt=log(time)$\nSURVIVAL;Lhs=logt,died;Rhs=one,age;Model=") + model +
          "$");
    EXPECT_TRUE(h.HasError(557, "Invalid setup (m1,m2) for generalized F model."))
        << model << h.Dump();
  }
}

TEST(SurvivalGeneralizedF, PartialsTakeTheHazard) {
  const auto ref = ReadReference("tests/oracle/duration/generalized_f_reference.txt");
  OptimizerSettings.confidence_level = 0.95;
  RegressHarness h;
  RegressHarness::LoadCsv("duration/lung.csv");
  h.Run(
      "CREATE;logt=log(time)$\nSURVIVAL;Lhs=logt,died;Rhs=one,age,sex;Model=F(2,3)$\n"
      "PARTIALS;Effects:age$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Hazard function, generalized F model")) << h.Dump();
  ASSERT_FALSE(PartialEffectRows.value.empty()) << h.Dump();
  const std::vector<double> want = ref.at("f23.ape_age");
  EXPECT_NEAR(PartialEffectRows.value[0], want[0], 1e-5 * want[0]);
  EXPECT_NEAR(PartialEffectRows.se[0], want[1], 1e-3 * want[1]);
}

}  // namespace
}  // namespace tbk::testing

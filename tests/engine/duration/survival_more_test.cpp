// The further SURVIVAL forms checked against R: the Cox model with covariates computed by
// formula (;TVC=) against coxph on the heart data with the covariates computed in R
// (tests/oracle/duration/make_tvc_oracle.R), the definitions' operators, conditions and errors;
// the two-parameter Gompertz fit of the life tables against an optim fit of its likelihood
// (make_gompertz_fit_oracle.R), with a falling hazard too (make_gompertz_falling_oracle.R); the
// generalized F model against optim fits of its likelihood and the hazard PARTIALS reads after it
// (make_generalized_f_oracle.R); the step-hazard form on the heart data's record runs against optim
// fits of the record likelihood (make_step_hazard_oracle.R); normal heterogeneity and selection
// against optim fits of the Gauss-Hermite integrated likelihood (make_survival_selection_oracle.R).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/workspace.h"
#include "fsrc/duration/survival_selection.h"
#include "fsrc/duration/time_varying_covariates.h"
#include "fsrc/numerics/quadrature.h"
#include "fsrc/userfunc/partial_effects_command.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

// No error line (the optimiser's warnings on trial points outside the parameter space may
// appear).
bool NoErrors(const RegressHarness& h) {
  for (const auto& line : h.Lines())
    if (line.rfind("Error", 0) == 0) return false;
  return true;
}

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

// True when one of the percentiles lines "Time ..." shows the four durations t (to the
// printed 0.01).
bool HasPercentiles(const RegressHarness& h, const std::vector<double>& t) {
  for (const std::string& line : h.Lines()) {
    if (line.rfind("Time", 0) != 0) continue;
    std::istringstream in(line.substr(4));
    bool same = true;
    for (double want : t) {
      double got = 0.0;
      same = same && (in >> got) && std::fabs(got - want) <= 0.0051;
    }
    if (same) return true;
  }
  return false;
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
  h.Run("CREATE;aa=2;bb=3;cc=4;x=_obsno+3;z=0.5;w=0;IF(_obsno=3)w=1;e=5+5.D-7$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  struct Case {
    const char* text;
    double row1, row2, row3;  // x = 4, 5, 6; w = 0, 0, 1
  };
  const Case cases[] = {
      {"AA+BB*CC", 14, 14, 14},
      {"AA*BB^CC", 1296, 1296, 1296},  // (a b)^c
      {"X*-2", -8, -10, -12},
      {"AA-BB*CC+X", -6, -5, -4},
      {"2:[X>5]BB", 2, 2, 3},
      {"[X>=5]BB", 0, 3, 3},
      {"[X>5&Z<1+W=0]BB", 3, 3, 3},
      {"[X>5&Z>1+W=1]BB", 0, 0, 3},
      {"[E=5]X", 4, 5, 6},  // within 1e-6: equal
      {"[E#5]X", 0, 0, 0},
      {"X!5", 5, 5, 6},
      {"X#5", 4, 5, 5},
      {"X&4", 0, 1, 1},
      {"X%5", 0, 0, 1},
      {"X_5", -1, 0, 0},
      {"Z@2", std::exp(1.0), std::exp(1.0), std::exp(1.0)},
      {"ABS(AA-X)", 2, 3, 4},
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
  for (const char* text : {"AA/W", "W^2", "X@20", "LOG(W)", "EXP(X*20)"}) {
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
  ASSERT_TRUE(NoErrors(h)) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("all.b"), RelativeOrAbsolute(1e-5), "all B");
  ExpectClose(RegressHarness::Matrix("VARB"), ref.at("all.varb"), RelativeOrAbsolute(1e-4),
              "all VARB");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("all.logl")[0], 1e-6);
  EXPECT_NEAR(RegressHarness::Scalar("S"), 1.0 / ref.at("all.b")[0], 1e-5 / ref.at("all.b")[0]);
  EXPECT_NEAR(RegressHarness::Scalar("LMDA"), ref.at("all.b")[1], 1e-5 * ref.at("all.b")[1]);
  // The median's row: estimate and delta-method error.
  char line[80];
  bool median = false;
  for (const std::string& row : h.Lines()) {
    const auto at = row.find("MEDIAN");
    if (at == std::string::npos) continue;
    std::istringstream in(row.substr(at + 6));
    double m = 0.0, se = 0.0;
    median = (in >> m >> se) && std::fabs(m - ref.at("all.median")[0]) < 2e-5 &&
             std::fabs(se - ref.at("all.median")[1]) < 2e-5;
  }
  EXPECT_TRUE(median) << h.Dump();
  EXPECT_TRUE(HasPercentiles(h, ref.at("all.pct"))) << h.Dump();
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
  ASSERT_TRUE(NoErrors(g)) << g.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("sex2.b"), RelativeOrAbsolute(1e-5), "sex2 B");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("sex2.logl")[0], 1e-6);
  for (const char* key : {"sex1", "sex2"})
    EXPECT_TRUE(HasPercentiles(g, ref.at(std::string(key) + ".pct"))) << key << g.Dump();
  bool joint = false;
  for (const std::string& row : g.Lines()) {
    const auto at = row.find("Joint Log-likelihood for Gompertz model:");
    if (at != std::string::npos)
      joint = std::fabs(std::stod(row.substr(at + 40)) - ref.at("joint.logl")[0]) < 1e-3;
  }
  EXPECT_TRUE(joint) << g.Dump();
  // Each row's own log likelihood term in LOGL_OBS: summed by stratum, R's per-stratum optima.
  const int logl = FindVariable(EngineName("LOGL_OBS")), sex = FindVariable(EngineName("SEX"));
  ASSERT_GT(logl, 1);
  ASSERT_GT(sex, 1);
  double by_sex[3] = {0.0, 0.0, 0.0};
  for (int r = 1; r <= 228; ++r)
    by_sex[static_cast<int>(FetchDataCell(r, sex - 1))] += FetchDataCell(r, logl - 1);
  EXPECT_NEAR(by_sex[1], ref.at("sex1.logl")[0], 1e-6);
  EXPECT_NEAR(by_sex[2], ref.at("sex2.logl")[0], 1e-6);
}

// The estimate and error after a row label ("MEDIAN", "Median"); false without the row.
bool RowValues(const RegressHarness& h, const std::string& label, double& value, double& se) {
  for (const std::string& row : h.Lines()) {
    const auto at = row.find(label + " ");
    if (at == std::string::npos) continue;
    std::istringstream in(row.substr(at + label.size()));
    if (in >> value >> se) return true;
  }
  return false;
}

// A falling hazard (gamma < 0): gamma is estimated on the whole line, from start values that
// reach the maximum, without trial points refused on the way. The veteran data's fit, a
// simulated sample of which more than half never fails (no median; the survival never falls
// to .50 or .25), and the same hazard in the proportional-hazards form of the parametric
// driver, against optim fits of the likelihood (make_gompertz_falling_oracle.R).
TEST(SurvivalGompertzFit, FallingHazardEqualsOptimFit) {
  const auto ref = ReadReference("tests/oracle/duration/gompertz_falling_reference.txt");
  auto clean = [](const RegressHarness& h) {
    for (const std::string& line : h.Lines())
      if (line.rfind("Warning", 0) == 0 || line.rfind("Error", 0) == 0 ||
          line.find("does not improve") != std::string::npos)
        return false;
    return true;
  };
  for (const std::string key : {"veteran", "cure"}) {
    SCOPED_TRACE(key);
    RegressHarness h;
    RegressHarness::LoadCsv(key == "veteran" ? "duration/veteran.csv"
                                             : "duration/gompertz_cure.csv");
    h.Run("SURVIVAL;Lhs=time,status;Model=Gompertz$");
    ASSERT_TRUE(clean(h)) << h.Dump();
    ExpectClose(RegressHarness::Matrix("B"), ref.at(key + ".b"), RelativeOrAbsolute(1e-6), "B");
    ExpectClose(RegressHarness::Matrix("VARB"), ref.at(key + ".varb"), RelativeOrAbsolute(1e-5),
                "VARB");
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at(key + ".logl")[0], 1e-7);
    EXPECT_NEAR(RegressHarness::Scalar("LMDA"), ref.at(key + ".b")[1],
                1e-6 * std::fabs(ref.at(key + ".b")[1]));
    char share[80];
    std::snprintf(share, sizeof share, "Share never failing, exp(LAMBDA/P) =%10.5f",
                  ref.at(key + ".never")[0]);
    EXPECT_TRUE(h.Has(share)) << share << h.Dump();
  }
  {
    RegressHarness h;
    RegressHarness::LoadCsv("duration/veteran.csv");
    h.Run("SURVIVAL;Lhs=time,status;Model=Gompertz$");
    double m = 0.0, se = 0.0;
    ASSERT_TRUE(RowValues(h, "MEDIAN", m, se)) << h.Dump();
    EXPECT_NEAR(m, ref.at("veteran.median")[0], 6e-6);
    EXPECT_NEAR(se, ref.at("veteran.median")[1], 6e-6);
    EXPECT_TRUE(HasPercentiles(h, ref.at("veteran.pct"))) << h.Dump();
  }
  {
    // More than half never fails: the levels .25 and .50 are never reached.
    ASSERT_EQ(ref.at("cure.pct")[0], -1.0);
    ASSERT_EQ(ref.at("cure.pct")[1], -1.0);
    RegressHarness h;
    RegressHarness::LoadCsv("duration/gompertz_cure.csv");
    h.Run("SURVIVAL;Lhs=time,status;Model=Gompertz$");
    EXPECT_TRUE(h.Has("MEDIAN         never")) << h.Dump();
    char line[80];
    std::snprintf(line, sizeof line, "Time           never        never%12.2f%15.2f",
                  ref.at("cure.pct")[2], ref.at("cure.pct")[3]);
    EXPECT_TRUE(h.Has(line)) << line << h.Dump();
  }
  {
    // The proportional-hazards form exp(a) exp(sigma t) with sigma < 0, the durations in
    // hundreds of days: the coefficients, the median's delta-method error in (a, sigma) and
    // the percentiles.
    RegressHarness h;
    RegressHarness::LoadCsv("duration/veteran.csv");
    h.Run(
        "CREATE;t100=time/100$\n"
        "SURVIVAL;Lhs=t100,status;Rhs=one;Model=ProportionalHazard;Start=-0.5,0$");
    ASSERT_TRUE(clean(h)) << h.Dump();
    ASSERT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << h.Dump();
    ExpectClose(RegressHarness::Matrix("B"), ref.at("ph.b"), RelativeOrAbsolute(1e-5), "B");
    ExpectClose(RegressHarness::StandardErrors(), ref.at("ph.se"), RelativeOrAbsolute(1e-4), "se");
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("ph.logl")[0], 1e-6);
    double m = 0.0, se = 0.0;
    ASSERT_TRUE(RowValues(h, "Median", m, se)) << h.Dump();
    EXPECT_NEAR(m, ref.at("ph.median")[0], 2e-5);
    EXPECT_NEAR(se, ref.at("ph.median")[1], 2e-5);
    EXPECT_TRUE(HasPercentiles(h, ref.at("ph.pct"))) << h.Dump();
  }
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
    EXPECT_TRUE(HasPercentiles(h, ref.at(key + ".pct"))) << key << h.Dump();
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

// ;Keep= takes the hazard and ;Res= the integrated hazard -ln S at the observed duration.
TEST(SurvivalGeneralizedF, KeepAndResTakeTheHazardAndIntegratedHazard) {
  const auto ref = ReadReference("tests/oracle/duration/generalized_f_reference.txt");
  RegressHarness h;
  RegressHarness::LoadCsv("duration/lung.csv");
  h.Run(
      "CREATE;logt=log(time)$\n"
      "SURVIVAL;Lhs=logt,died;Rhs=one,age,sex;Model=F(2,3);Keep=hz;Res=ih$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const int hz = FindVariable(EngineName("HZ")), ih = FindVariable(EngineName("IH"));
  ASSERT_GT(hz, 1);
  ASSERT_GT(ih, 1);
  const std::vector<double> keep = ref.at("f23.keep"), res = ref.at("f23.res");
  for (int r = 1; r <= 5; ++r) {
    const auto k = static_cast<std::size_t>(r - 1);
    EXPECT_NEAR(FetchDataCell(r, hz - 1), keep[k], 1e-5 * keep[k]) << r;
    EXPECT_NEAR(FetchDataCell(r, ih - 1), res[k], 1e-5 * res[k]) << r;
  }
}

// ---------------------------------------------------------------- the step-hazard form

TEST(SurvivalStepHazard, RecordRunsEqualOptimFits) {
  const auto ref = ReadReference("tests/oracle/duration/step_hazard_reference.txt");
  struct Case {
    const char* key;
    const char* model;
  };
  const Case cases[] = {{"weibull", "Weibull"},
                        {"logistic", "Logistic"},
                        {"exponential", "Exponential"},
                        {"het", "Weibull;Het"}};
  for (const Case& c : cases) {
    RegressHarness h;
    RegressHarness::LoadCsv("duration/heart.csv");
    h.Run(std::string("CREATE;logt=log(stop)$\n"
                      "SURVIVAL;Lhs=logt,event,nrec;Rhs=one,age,surgery,transpla;Model=") +
          c.model + "$");
    const std::string key = c.key;
    ASSERT_TRUE(NoErrors(h)) << key << h.Dump();
    std::vector<double> b = RegressHarness::Matrix("B"), se = RegressHarness::StandardErrors();
    if (key == "exponential") {  // sigma = 1 appended
      b.pop_back();
      se.pop_back();
    }
    ExpectClose(b, ref.at(key + ".b"), RelativeOrAbsolute(2e-6), key + " B");
    ExpectClose(se, ref.at(key + ".se"), RelativeOrAbsolute(1e-4), key + " se");
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at(key + ".logl")[0], 1e-6) << key;
    EXPECT_TRUE(h.Has("Found    172 records, and   103 individuals")) << h.Dump();
    EXPECT_TRUE(h.Has("Number of records given by   NREC")) << h.Dump();
  }
}

// One record each (;Pds=1): the ordinary Weibull model's estimates, its log likelihood less
// the sum of d ln t (the record likelihood is that of t, the ordinary one that of ln t).
TEST(SurvivalStepHazard, OneRecordEachIsTheOrdinaryModel) {
  RegressHarness h;
  RegressHarness::LoadCsv("duration/lung.csv");
  h.Run(
      "CREATE;logt=log(time);dlt=died*logt$\nCALC;sdlt=Sum(dlt)$\n"
      "SURVIVAL;Lhs=logt,died;Rhs=one,age,sex;Model=Weibull$");
  ASSERT_TRUE(NoErrors(h)) << h.Dump();
  const std::vector<double> b = RegressHarness::Matrix("B");
  const double logl = RegressHarness::Scalar("LOGL"), sdlt = RegressHarness::Scalar("SDLT");
  h.Run("SURVIVAL;Lhs=logt,died;Rhs=one,age,sex;Model=Weibull;Pds=1$");
  ASSERT_TRUE(NoErrors(h)) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), b, RelativeOrAbsolute(1e-5), "B");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl - sdlt, 1e-6);
  EXPECT_TRUE(h.Has("Number of records given by   PDS =  1")) << h.Dump();
}

// Under SKIP a record with missing data ends its person's usable history (the record, the
// run's later records and the run's hazard term drop out) while the runs stay whole, within
// the user's own sample (REJECT;id>95 keeps out persons 96 to 103 after the fit too).
TEST(SurvivalStepHazard, SkipCutsRunsAtMissingDataInTheUsersSample) {
  const auto ref = ReadReference("tests/oracle/duration/step_hazard_reference.txt");
  RegressHarness h;
  RegressHarness::LoadCsv("duration/heart.csv");
  h.Run(
      "CREATE;logt=log(stop)$\nCREATE;IF(_obsno=6|_obsno=13)age=-999$\n"
      "CREATE;IF(_obsno=8)surgery=-999$\nSKIP$\nREJECT;id>95$\n"
      "SURVIVAL;Lhs=logt,event,nrec;Rhs=one,age,surgery,transpla;Model=Weibull$");
  ASSERT_TRUE(NoErrors(h)) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("skip.b"), RelativeOrAbsolute(2e-6), "B");
  ExpectClose(RegressHarness::StandardErrors(), ref.at("skip.se"), RelativeOrAbsolute(1e-4), "se");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("skip.logl")[0], 1e-6);
  EXPECT_TRUE(h.Has("Found    156 records, and    95 individuals")) << h.Dump();
  EXPECT_TRUE(h.Has("Missing data: Skipped       3 individuals.")) << h.Dump();
  // The user's sample is back after the command: 95 persons' records, the missing rows in it.
  EXPECT_EQ(DataAreaShape.SampleCount, 160);
}

TEST(SurvivalStepHazard, RecordChecksAndRefusals) {
  struct Case {
    const char* command;
    const char* expected;
  };
  const Case cases[] = {
      // The second person's records out of order.
      {"CREATE;IF(_obsno=4)logt=0$\nSURVIVAL;Lhs=logt,event,nrec;Rhs=one,age;Model=W$",
       "559: Data error. Individual     3 T0=   1.0 T1=   1.0"},
      {"CREATE;r0=nrec-1$\nSURVIVAL;Lhs=logt,event,r0;Rhs=one,age;Model=W$",
       "560: Data error. Individual     1 has       0.0 records?"},
      {"CREATE;r3=nrec+(_obsno=172)$\nSURVIVAL;Lhs=logt,event,r3;Rhs=one,age;Model=W$",
       "561: Data ended expecting 1 more lines for indiv.   103"},
      {"CREATE;t0=stop-1$\nSURVIVAL;Lhs=t0,event,nrec;Rhs=one,age;Model=Gompertz;Start=0,0,1$",
       "558: Data error, Gompertz. Ind.     3, rec.  1,T=    0.00"},
      {"SURVIVAL;Lhs=logt,event,nrec;Rhs=one,age;Model=Normal$", "Error    341"},
      {"SURVIVAL;Lhs=logt,event,nrec;Rhs=one,age;Model=Gamma$", "Error    341"},
      {"SURVIVAL;Lhs=logt,event,nrec;Rhs=one,age;Model=F$", "Error    341"},
      {"SURVIVAL;Lhs=logt,event,nrec;Rhs=one,age;Model=Normal;Limits=0,100000$", "Error    342"},
      {"SURVIVAL;Lhs=logt,event,nrec;Rhs=one,age;Model=W;Rh2=one,surgery$", "Error    343"},
  };
  for (const Case& c : cases) {
    RegressHarness h;
    RegressHarness::LoadCsv("duration/heart.csv");
    h.Run(std::string("CREATE;logt=log(stop)$\n") + c.command);
    EXPECT_NE(h.Dump().find(c.expected), std::string::npos) << c.command << "\n" << h.Dump();
    EXPECT_FALSE(h.Has("Hazard modeled as a step function")) << c.command;
  }
}

// ---------------------------------------------------------------- ;Normal and ;Select

TEST(SurvivalNormalSelect, EqualOptimFitsOverTheHermiteRule) {
  const auto ref = ReadReference("tests/oracle/duration/survival_selection_reference.txt");
  RegressHarness h;
  RegressHarness::LoadCsv("duration/lung.csv");
  h.Run("CREATE;logt=log(time)$\nSURVIVAL;Lhs=logt,died;Rhs=one,age,sex;Model=Weibull;Normal$");
  ASSERT_TRUE(NoErrors(h)) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("normal.b"), RelativeOrAbsolute(2e-6), "B");
  ExpectClose(RegressHarness::StandardErrors(), ref.at("normal.se"), RelativeOrAbsolute(1e-4),
              "se");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("normal.logl")[0], 1e-6);
  EXPECT_TRUE(h.Has("Sigma_u")) << h.Dump();

  RegressHarness s;
  RegressHarness::LoadCsv("duration/sim_select.csv");
  s.Run("PROBIT;Lhs=sel;Rhs=one,w;Hold$\nSURVIVAL;Lhs=logt,died;Rhs=one,x;Model=Weibull;Select$");
  ASSERT_TRUE(NoErrors(s)) << s.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("select.b"), RelativeOrAbsolute(1e-5), "B");
  ExpectClose(RegressHarness::StandardErrors(), ref.at("select.se"), RelativeOrAbsolute(1e-3),
              "se");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("select.logl")[0], 1e-6);
  EXPECT_TRUE(s.Has("RHS of probit selection equation")) << s.Dump();
}

// At s = 0 and rho = 0 the criterion factorises into the Weibull model of the selected and the
// probit (survreg's and glm's log likelihoods, the first moved to the scale of ln t).
TEST(SurvivalNormalSelect, CriterionFactorisesWithoutTheCommonEffect) {
  const auto ref = ReadReference("tests/oracle/duration/survival_selection_reference.txt");
  std::vector<std::string> names;
  std::vector<std::vector<double>> cols;
  ReadCsvColumns(RegressHarness::Fixture("duration/sim_select.csv"), names, cols);
  auto column = [&](const char* name) {
    for (std::size_t j = 0; j < names.size(); ++j)
      if (names[j] == name) return cols[j];
    return std::vector<double>{};
  };
  const std::vector<double> logt = column("logt"), died = column("died"), x = column("x"),
                            w = column("w"), sel = column("sel");
  SurvivalModelSetup m;
  m.type = 2;
  m.K = 2;
  m.N = static_cast<int>(logt.size());
  m.normal_form = 2;
  m.msel = 2;
  for (int i = 0; i < m.N; ++i) {
    const auto u = static_cast<std::size_t>(i);
    m.y.push_back(logt[u]);
    m.d.push_back(died[u]);
    m.w.push_back(1.0);
    m.x.insert(m.x.end(), {1.0, x[u]});
    m.zsel.insert(m.zsel.end(), {1.0, w[u]});
    m.ysel.push_back(sel[u]);
  }
  SelectQuadratureRule(kQuadratureHermite, 64);
  std::vector<double> b = ref.at("factor.start");
  b.insert(b.begin(), 0.0);
  const int n = static_cast<int>(b.size()) - 1;
  std::vector<double> g(static_cast<std::size_t>(n) + 1), H(g.size());
  CriterionOutput out{.g = Vec1<double>(g.data(), n), .H = Vec1<double>(H.data(), n)};
  EvaluateSurvivalSelectionCriterion({}, Vec1<const double>(b.data(), n), out, m);
  ASSERT_EQ(out.err, 0);
  EXPECT_NEAR(-out.F, ref.at("factor.logl")[1], 1e-6);
}

TEST(SurvivalNormalSelect, FormConflictsGive558) {
  struct Case {
    const char* command;
    const char* expected;
  };
  const Case cases[] = {
      {"SURVIVAL;Lhs=logt,died;Rhs=one,age;Model=W;Select$",
       "SURV with SELECT. Need to fit PROBIT;Hold model first."},
      {"SURVIVAL;Lhs=logt,died;Rhs=one,age;Model=W;Normal;Hfn=sex$",
       "SURV with HET or SELECT does not support Variance Het."},
      {"SURVIVAL;Lhs=logt,died;Rhs=one,age;Model=Gamma;Normal$",
       "This model is for MODEL=W, L, N, E, G or P only."},
      {"SURVIVAL;Lhs=logt,died;Rhs=one,age;Model=W;Normal;Pds=2$",
       "SURV with HET or SELECT is not available for panels"},
      {"SURVIVAL;Lhs=logt,died;Rhs=one,age;Model=W;Normal;Limits=1,100000$",
       "SURV with HET or SELECT does not support truncation."},
      {"SURVIVAL;Lhs=logt,died;Rhs=one,age;Model=W;Normal;Rst=b1,b2,b3,b4$",
       "Cannot fit this model with linear restrictions (;RST)."},
      {"PROBIT;Lhs=died;Rhs=one,sex;Hold$\nSURVIVAL;Lhs=logt,died;Rhs=one,age;Model=W;Select;"
       "Normal$",
       "SURV cannot have both SELECT and HET/NORMAL"},
  };
  for (const Case& c : cases) {
    RegressHarness h;
    RegressHarness::LoadCsv("duration/lung.csv");
    // No equation held from an earlier command.
    HeldSelectionEquation = HeldSelectionEquationRecord{};
    h.Run(std::string("CREATE;logt=log(time)$\n") + c.command);
    EXPECT_TRUE(h.HasError(558, c.expected)) << c.command << "\n" << h.Dump();
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing

// SELECT by two steps and the treatment-effects regression on AER's PSID1976 (and after a
// multinomial logit on BankWages), against Heckman's and Lee's two-step estimators written out
// in R (glm probit or logit, nnet::multinom, the inverse
// Mills ratio, least squares, the corrected covariance by its formula;
// tests/oracle/limited/make_two_step_oracle.R); the failures of the set-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

constexpr const char* kProbitHold = "PROBIT;Lhs=part;Rhs=one,age,educ,kids5,faminc;Hold$";
constexpr const char* kLogitHold = "LOGIT;Lhs=part;Rhs=one,age,educ,kids5,faminc;Hold$";

std::map<std::string, std::vector<double>> Reference() {
  return ReadReference("tests/oracle/limited/two_step_reference.txt");
}

// tol: 1e-7, or looser where the first step is the treatment probit fitted by the start-value
// routine, whose convergence is looser than glm's.
void ExpectTwoStep(const std::map<std::string, std::vector<double>>& ref, const std::string& key,
                   const RegressHarness& h, double tol) {
  ExpectClose(RegressHarness::Matrix("B"), ref.at(key + ".b"), RelativeOrAbsolute(tol), key + " B");
  ExpectClose(RegressHarness::Matrix("VARB"), ref.at(key + ".V"),
              Tolerance{.relative = tol, .floor_of_largest = 1.0}, key + " VARB");
  const std::vector<double> sr =
      key == "heckman" ? std::vector<double>{ref.at("heckman.sigma")[0], ref.at("heckman.rho")[0]}
                       : ref.at(key + ".sr");
  EXPECT_NEAR(RegressHarness::Scalar("S"), sr[0], tol) << key << "\n" << h.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("RHO"), sr[1], tol) << key;
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << key;
}

TEST(SelectTwoStep, MatchesRTwoStepEstimators) {
  const auto ref = Reference();
  struct Case {
    const char* key;
    const char* hold;
    const char* command;
    const char* sigma_name;  // the relabelled LMDA slot
  };
  const Case cases[] = {
      {"heckman", kProbitHold, "SELECT;Lhs=lwage;Rhs=one,educ,exper$", "SIGMA1"},
      {"select.limits", kProbitHold, "SELECT;Lhs=faminc;Rhs=one,educ,exper;Limits$", "SIGMA0"},
      {"select.all", kProbitHold, "SELECT;Lhs=faminc;Rhs=one,educ,exper;All$", "SIGMA"},
      {"select.control", kProbitHold, "SELECT;Lhs=lwage,city;Rhs=one,educ,exper$", "SIGMA1"},
      {"select.replace", kProbitHold, "SELECT;Lhs=lwage;Rhs=one,educ,exper;Rh2=one,educ,age$",
       "SIGMA1"},
      {"select.logit", kLogitHold, "SELECT;Lhs=lwage;Rhs=one,educ,exper$", "SIGMA1"},
      {"treatment", "",
       "REGRESS;Lhs=faminc;Rhs=one,educ;Treatment=part;Rh2=one,age,educ,kids5,faminc$", "SIGMA"},
  };
  for (const Case& c : cases) {
    RegressHarness h;
    RegressHarness::LoadCsv("limited/psid1976.csv");
    if (*c.hold != '\0') h.Run(c.hold);
    h.Run(c.command);
    ASSERT_TRUE(h.Errors().empty()) << c.key << "\n" << h.Dump();
    ExpectTwoStep(ref, c.key, h, *c.hold == '\0' ? 1e-5 : 1e-7);
    EXPECT_NEAR(RegressHarness::Scalar(c.sigma_name), RegressHarness::Scalar("S"), 1e-12) << c.key;
    EXPECT_TRUE(h.Has("LAMBDA")) << c.key;
  }
}

// After a three-outcome logit (AER BankWages, nnet::multinom), Lee's two-step on the selected
// outcome; an outcome above the highest gives 644.
TEST(SelectTwoStep, MultinomialLogitSelectionMatchesR) {
  const auto ref = Reference();
  RegressHarness h;
  RegressHarness::LoadCsv("limited/bankwages_wage.csv");
  h.Run("LOGIT;Lhs=job;Rhs=one,educ,minority;Hold$");
  h.Run("SELECT;Lhs=female;Rhs=one,minority;Selection=1$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectTwoStep(ref, "mlogit", h, 1e-6);
  EXPECT_TRUE(h.Has("MLogit selection equation based on      JOB")) << h.Dump();
  EXPECT_TRUE(h.Has("Selection rule is: Observations with      JOB =  1")) << h.Dump();
  h.Run("SELECT;Lhs=female;Rhs=one,minority;Selection=3$");
  EXPECT_TRUE(h.HasError(644, "Cannot select on      JOB =    3")) << h.Dump();
}

// ;Margin: direct, indirect (at the first step's means) and total effects with delta-method
// errors, after the two-step and the likelihood estimates, against
// tests/oracle/limited/make_select_margin_oracle.R.
TEST(SelectTwoStep, MarginEffectsMatchRDeltaMethod) {
  const auto ref = ReadReference("tests/oracle/limited/select_margin_reference.txt");
  struct Case {
    const char* key;
    const char* data;
    const char* hold;
    const char* command;
  };
  const Case cases[] = {
      {"probit", "limited/psid1976.csv", kProbitHold,
       "SELECT;Lhs=lwage;Rhs=one,educ,exper;Margin$"},
      {"limits", "limited/psid1976.csv", kProbitHold,
       "SELECT;Lhs=faminc;Rhs=one,educ,exper;Limits;Margin$"},
      {"logit", "limited/psid1976.csv", kLogitHold, "SELECT;Lhs=lwage;Rhs=one,educ,exper;Margin$"},
      {"mlogit", "limited/bankwages_wage.csv", "LOGIT;Lhs=job;Rhs=one,educ,minority;Hold$",
       "SELECT;Lhs=female;Rhs=one,minority;Selection=1;Margin$"},
      // After the likelihood: c = sigma rho, the probit's block of the likelihood's covariance.
      {"ml", "limited/psid1976.csv", kProbitHold,
       "SELECT;Lhs=lwage;Rhs=one,educ,exper;MLE;Margin$"},
  };
  for (const Case& c : cases) {
    RegressHarness h;
    RegressHarness::LoadCsv(c.data);
    h.Run(c.hold);
    h.Run(c.command);
    ASSERT_TRUE(h.Errors().empty()) << c.key << "\n" << h.Dump();
    EXPECT_TRUE(h.Has("Indirect effects in LAMBDA (means are for all obs.)")) << c.key;
    EXPECT_TRUE(h.Has("Total effect for variables in both parts")) << c.key;
    std::vector<double> effect, se;
    for (int r = 1; r <= ResultMatrixRows().count; ++r) {
      effect.push_back(ResultMatrixRows().row[static_cast<std::size_t>(r)][0]);
      se.push_back(ResultMatrixRows().row[static_cast<std::size_t>(r)][1]);
    }
    const std::string key = c.key;
    ExpectClose(effect, ref.at(key + ".effects"), RelativeOrAbsolute(1e-6), key + " effects");
    ExpectClose(se, ref.at(key + ".se"), RelativeOrAbsolute(1e-6), key + " errors");
  }
}

// The kept fitted values and residuals (;Keep, ;Res) after every fit of the selection model,
// computed here from B and the held equation: fitted = x'b + theta c lambda, lambda the
// inverse Mills ratio of the observation's own regime (phi/Phi for z = 1, -phi/(1 - Phi) for
// z = 0; a logit's index on the normal scale, Phi^-1(Lambda(a))), Lee's phi(Phi^-1(P_s))/P_s
// after a multinomial logit, c the control variable (1 without one); theta the coefficient of
// lambda (two steps) or sigma rho (the likelihood, its own probit). residual = y - fitted where
// y is present.
double Phi(double x) {
  return 0.5 * std::erfc(-x / std::sqrt(2.0));
}
double phi(double x) {
  return std::exp(-0.5 * x * x) / std::sqrt(2.0 * M_PI);
}
double InversePhi(double p) {
  double lo = -40.0, hi = 40.0;
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    (Phi(mid) < p ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}
double Value(int v, int row) {
  return v == 1 ? 1.0 : FetchDataCell(row, v - 1);
}
double Cell(const char* name, int row) {
  return Value(FindVariable(EngineName(name)), row);
}

TEST(SelectTwoStep, KeptPredictionsAreTheCorrectedRegressionOfEachFit) {
  enum class Held { kProbit, kLogit, kMultinomial };
  struct Case {
    const char* what;
    const char* data;
    const char* hold;
    const char* command;  // its ;Keep=fk;Res=fr$ follow
    std::vector<const char*> x;
    const char* y;
    const char* z;
    const char* control;
    Held held;
    bool likelihood;  // B = (gamma, b, sigma, rho); else (b, theta)
    int selected;     // the multinomial logit's outcome
    // Two regimes: regime 0's regressors; B = (gamma, b1, b0, sigma0, rho0, sigma1, rho1).
    std::vector<const char*> x0 = {};
  };
  const std::vector<const char*> psid = {"ONE", "EDUC", "EXPER"};
  const Case cases[] = {
      {"two steps", "limited/psid1976.csv", kProbitHold, "SELECT;Lhs=lwage;Rhs=one,educ,exper",
       psid, "LWAGE", "PART", "ONE", Held::kProbit, false, 0},
      {"z = 0", "limited/psid1976.csv", kProbitHold, "SELECT;Lhs=faminc;Rhs=one,educ,exper;Limits",
       psid, "FAMINC", "PART", "ONE", Held::kProbit, false, 0},
      {"a logit", "limited/psid1976.csv", kLogitHold, "SELECT;Lhs=lwage;Rhs=one,educ,exper", psid,
       "LWAGE", "PART", "ONE", Held::kLogit, false, 0},
      {"a control variable", "limited/psid1976.csv", kProbitHold,
       "SELECT;Lhs=lwage,city;Rhs=one,educ,exper", psid, "LWAGE", "PART", "CITY", Held::kProbit,
       false, 0},
      {"every observation", "limited/psid1976.csv", kProbitHold,
       "SELECT;Lhs=faminc;Rhs=one,educ,exper;All", psid, "FAMINC", "PART", "ONE", Held::kProbit,
       false, 0},
      {"a multinomial logit",
       "limited/bankwages_wage.csv",
       "LOGIT;Lhs=job;Rhs=one,educ,minority;Hold$",
       "SELECT;Lhs=female;Rhs=one,minority;Selection=1",
       {"ONE", "MINORITY"},
       "FEMALE",
       "JOB",
       "ONE",
       Held::kMultinomial,
       false,
       1},
      {"likelihood", "limited/psid1976.csv", kProbitHold, "SELECT;Lhs=lwage;Rhs=one,educ,exper;MLE",
       psid, "LWAGE", "PART", "ONE", Held::kProbit, true, 0},
      {"likelihood, z = 0",
       "limited/select_ml.csv",
       "PROBIT;Lhs=z;Rhs=one,w1,w2;Hold$",
       "SELECT;Lhs=ys;Rhs=one,x1;Limits;MLE",
       {"ONE", "X1"},
       "YS",
       "Z",
       "ONE",
       Held::kProbit,
       true,
       0},
      {"likelihood, every observation",
       "limited/select_ml.csv",
       "PROBIT;Lhs=z;Rhs=one,w1,w2;Hold$",
       "SELECT;Lhs=yt;Rhs=one,x1,z;All;MLE",
       {"ONE", "X1", "Z"},
       "YT",
       "Z",
       "ONE",
       Held::kProbit,
       true,
       0},
      {"the treatment regression",
       "limited/select_ml.csv",
       "",
       "REGRESS;Lhs=yt;Rhs=one,x1;Treatment=z;Rh2=one,w1,w2;MLE",
       {"ONE", "X1", "Z"},
       "YT",
       "Z",
       "ONE",
       Held::kProbit,
       true,
       0},
      {"likelihood, two regimes",
       "limited/select_ml.csv",
       "PROBIT;Lhs=z;Rhs=one,w1,w2;Hold$",
       "SELECT;Lhs=ys;Rhs=one,x1;Rh2=one,x1;All;MLE;Start=1,0.5,1.2,0.4,0.5,-0.3,0.8,-0.3",
       {"ONE", "X1"},
       "YS",
       "Z",
       "ONE",
       Held::kProbit,
       true,
       0,
       {"ONE", "X1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RegressHarness h(900 * 2000);
    RegressHarness::LoadCsv(c.data);
    if (*c.hold != '\0') h.Run(c.hold);
    h.Run(std::string(c.command) + ";Keep=fk;Res=fr$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const std::vector<double> B = RegressHarness::Matrix("B");
    const HeldSelectionEquationRecord& held = HeldSelectionEquation;
    const std::size_t nW = held.variable.size(), K = c.x.size();
    const std::size_t first = c.likelihood ? nW : 0, K0 = c.x0.size();
    ASSERT_EQ(B.size(), first + K + K0 + (c.likelihood ? 2 : 1) + (K0 > 0 ? 2 : 0));
    const std::size_t last = B.size() - 1;
    const double theta = c.likelihood ? B[last - 1] * B[last] : B[K];
    const double theta0 = K0 > 0 ? B[last - 3] * B[last - 2] : 0.0;
    int checked = 0, residuals = 0;
    for (int row = 1; row <= DataAreaShape.SampleCount; ++row) {
      const double fk = Cell("FK", row), fr = Cell("FR", row);
      const bool zero = K0 > 0 && Cell(c.z, row) < 0.5;
      double fitted = 0.0;
      if (zero)
        for (std::size_t k = 0; k < K0; ++k) fitted += B[first + K + k] * Cell(c.x0[k], row);
      else
        for (std::size_t k = 0; k < K; ++k) fitted += B[first + k] * Cell(c.x[k], row);
      double lambda = 0.0;
      if (c.held == Held::kMultinomial) {
        // The held coefficients: a zero block for outcome 0, then one block per outcome.
        const std::size_t L = held.coefficient.size() / nW - 1;
        std::vector<double> e(L + 1, 1.0);
        double sum = 1.0;
        for (std::size_t j = 1; j <= L; ++j) {
          double a = 0.0;
          for (std::size_t l = 0; l < nW; ++l)
            a += held.coefficient[j * nW + l] * Value(held.variable[l], row);
          e[j] = std::exp(a);
          sum += e[j];
        }
        const double Ps = e[static_cast<std::size_t>(c.selected)] / sum;
        lambda = phi(InversePhi(Ps)) / Ps;
      } else {
        double a = 0.0;
        for (std::size_t l = 0; l < nW; ++l)
          a += (c.likelihood ? B[l] : held.coefficient[l]) * Value(held.variable[l], row);
        if (c.held == Held::kLogit) a = InversePhi(1.0 / (1.0 + std::exp(-a)));
        lambda = Cell(c.z, row) > 0.5 ? phi(a) / Phi(a) : -phi(a) / (1.0 - Phi(a));
      }
      fitted += (zero ? theta0 : theta) * Cell(c.control, row) * lambda;
      // The engine's normal distribution and its inverse hold about 1e-9 (relative) in the tails.
      const double tol = 1e-7;
      ASSERT_NEAR(fk, fitted, tol * std::max(1.0, std::fabs(fitted))) << "row " << row;
      ++checked;
      const double y = Cell(c.y, row);
      if (IsMissingValue(y)) {
        EXPECT_TRUE(IsMissingValue(fr)) << "row " << row;
      } else {
        EXPECT_NEAR(fr, y - fitted, tol * std::max(1.0, std::fabs(y))) << "row " << row;
        ++residuals;
      }
    }
    EXPECT_EQ(checked, DataAreaShape.SampleCount);
    EXPECT_GT(residuals, 0);
  }
  // The heteroscedastic likelihood (B = b, delta, sigma, rho) holds the probit fitted before
  // it; lambda's coefficient is sigma rho times the mean of exp(delta'h) over the selected
  // observations. ;List lists the values.
  RegressHarness h(900 * 2000);
  RegressHarness::LoadCsv("limited/psid1976.csv");
  h.Run(kProbitHold);
  const std::vector<double> alpha = RegressHarness::Matrix("B");
  h.Run("SELECT;Lhs=lwage;Rhs=one,educ,exper;MLE;Hfn=age;Keep=fk;Res=fr;List$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Predicted Values")) << h.Dump();
  const std::vector<double> B = RegressHarness::Matrix("B");
  ASSERT_EQ(B.size(), 6u);
  double sum = 0.0;
  int selected = 0;
  for (int row = 1; row <= DataAreaShape.SampleCount; ++row)
    if (Cell("PART", row) > 0.5) {
      sum += std::exp(B[3] * Cell("AGE", row));
      ++selected;
    }
  const double theta = B[4] * B[5] * sum / selected;
  const char* w[] = {"ONE", "AGE", "EDUC", "KIDS5", "FAMINC"};
  for (int row = 1; row <= DataAreaShape.SampleCount; ++row) {
    double a = 0.0;
    for (std::size_t l = 0; l < 5; ++l) a += alpha[l] * Cell(w[l], row);
    const double lambda = Cell("PART", row) > 0.5 ? phi(a) / Phi(a) : -phi(a) / (1.0 - Phi(a));
    const double fitted =
        B[0] + B[1] * Cell("EDUC", row) + B[2] * Cell("EXPER", row) + theta * lambda;
    ASSERT_NEAR(Cell("FK", row), fitted, 1e-9 * std::max(1.0, std::fabs(fitted))) << row;
  }
}

TEST(SelectTwoStep, ReportsTheSelectionAndTheCorrectedScale) {
  RegressHarness h;
  RegressHarness::LoadCsv("limited/psid1976.csv");
  h.Run(kProbitHold);
  h.Run("SELECT;Lhs=lwage;Rhs=one,educ,exper$");
  EXPECT_TRUE(h.Has("| Sample Selection Model")) << h.Dump();
  EXPECT_TRUE(h.Has("Probit selection equation based on     PART")) << h.Dump();
  EXPECT_TRUE(h.Has("Selection rule is: Observations with     PART =  1")) << h.Dump();
  EXPECT_TRUE(h.Has(" Selected sample        428              428.0")) << h.Dump();
  EXPECT_TRUE(h.Has("Standard error corrected for selection   0.68065")) << h.Dump();
  EXPECT_TRUE(h.Has("and Selection Criterion (Rho)     =  -0.28382")) << h.Dump();
  EXPECT_EQ(RegressHarness::Scalar("KREG"), 4.0);
  EXPECT_EQ(RegressHarness::Scalar("NREG"), 428.0);
  EXPECT_EQ(RegressHarness::Scalar("DEGFRDM"), 424.0);
  // The structural vector: the slopes, sigma and rho.
  const std::vector<double> bsr = RegressHarness::Matrix("BSR1");
  ASSERT_EQ(bsr.size(), 5u);
  EXPECT_NEAR(bsr[3], RegressHarness::Scalar("S"), 1e-12);
  EXPECT_NEAR(bsr[4], RegressHarness::Scalar("RHO"), 1e-12);
  // The treatment form heads its own box and holds its probit as kind 1.
  h.Run("REGRESS;Lhs=faminc;Rhs=one,educ;Treatment=part;Rh2=one,age,educ,kids5,faminc$");
  EXPECT_TRUE(h.Has("Treatment Effects Model")) << h.Dump();
  EXPECT_TRUE(h.Has("Probit treatment equation based on     PART  = 1")) << h.Dump();
  EXPECT_EQ(HeldSelectionEquation.kind, 1);
}

TEST(SelectTwoStep, FailuresOfTheSetUp) {
  struct Case {
    const char* what;
    const char* hold;
    const char* command;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {"nothing held", "", "SELECT;Lhs=lwage;Rhs=one,educ,exper$", 217,
       "SELECT must be preceded by PROBIT or LOGIT with ;HOLD."},
      {"a held regression", "REGRESS;Lhs=educ;Rhs=one,age,faminc;Hold$",
       "SELECT;Lhs=lwage;Rhs=one,educ,exper$", 217, "SELECT must be preceded"},
      {"a held count model", "POISSON;Lhs=kids618;Rhs=one,age,educ,faminc;Hold$",
       "SELECT;Lhs=lwage;Rhs=one,educ,exper$", 217, "SELECT must be preceded"},
      {"a constant outcome", kProbitHold, "SELECT;Lhs=part;Rhs=one,educ,exper$", 128,
       "Insufficient variation"},
      {"a perfect fit", kProbitHold, "SELECT;Lhs=educ;Rhs=one,educ,exper$", 223, "perfect fit"},
      {"too few selected", kProbitHold, "SAMPLE;1-4$\r\nSELECT;Lhs=lwage;Rhs=one,educ,exper$", 201,
       "insufficient degrees of freedom"},
      {"replacement list of another length", kProbitHold,
       "SELECT;Lhs=lwage;Rhs=one,educ,exper;Rh2=one,age$", 336, "Mismatched numbers"},
      {"weights summing to less than one", kProbitHold,
       "CREATE;tiny=0.0001$\r\nSELECT;Lhs=lwage;Rhs=one,educ,exper;Wts=tiny$", 127,
       "Sample sum of weights"},
      {"a treatment probit that fails", "CREATE;zero=0$",
       "REGRESS;Lhs=faminc;Rhs=one,educ;Treatment=zero;Rh2=one,educ$", 642,
       "Could not fit probit treatment equation."},
  };
  for (const Case& c : cases) {
    RegressHarness h;
    RegressHarness::LoadCsv("limited/psid1976.csv");
    HeldSelectionEquation = HeldSelectionEquationRecord{};
    if (*c.hold != '\0') h.Run(c.hold);
    h.Run(c.command);
    EXPECT_TRUE(h.HasError(c.code, c.text)) << c.what << "\n" << h.Dump();
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing

// The fixed-effects count and survival models against R with group dummies
// (tests/oracle/fixedeffects/make_fixed_effects_count_oracle.R): POISSON and NEGBIN on the
// epilepsy panel (glm(poisson), MASS::glm.nb), SURVIVAL's four loglinear forms on a censored
// synthetic panel (survival::survreg); then the data errors and the requests not carried out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "tests/engine/regress_harness.h"
#include "tests/linear/linear_fixture.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::RegressHarness;
using Vec = std::vector<double>;

double R(const std::string& key) {
  return testing::ReferenceValue("tests/oracle/fixedeffects/fixed_effects_count_reference.txt",
                                 key);
}

class FixedEffectsCountTest : public ::testing::Test {
 protected:
  void Run(const std::string& commands) {
    h_.bridge_.Clear();
    h_.Run(commands);
  }
  static std::string Epil() {
    return "RESET$\r\nREAD;File=\"" + RegressHarness::Fixture("fixedeffects/epil.csv") +
           "\";Nobs=236;Nvar=4;Names=1$\r\n";
  }
  static std::string Durations() {
    return "RESET$\r\nREAD;File=\"" + RegressHarness::Fixture("fixedeffects/survival_panel.csv") +
           "\";Nobs=300;Nvar=5;Names=1$\r\n";
  }
  RegressHarness h_{900 * 4200};
};

// Poisson: b and the standard errors to 1e-6, LOGL, one patient with no seizures skipped and
// marked -1e10 in ALPHAFE. Negative binomial: b and alpha = 1/theta of glm.nb to 1e-5.
TEST_F(FixedEffectsCountTest, PoissonAndNegativeBinomialEqualR) {
  Run(Epil() + "POISSON;Lhs=y;Rhs=one,v4,v4trt;FEM;Pds=4;Tlg=1e-14$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  Vec b = RegressHarness::Matrix("B");
  const Vec se = RegressHarness::StandardErrors();
  ASSERT_EQ(b.size(), 2u);
  const char* const names[] = {"v4", "v4trt"};
  for (int k = 0; k < 2; ++k) {
    EXPECT_NEAR(b[k], R(std::string("poisson_b_") + names[k]), 1e-6) << names[k];
    EXPECT_NEAR(se[k], R(std::string("poisson_se_") + names[k]), 1e-6) << names[k];
  }
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), R("poisson_logl"), 1e-6);
  EXPECT_TRUE(h_.Has("Skipped    1 groups with inestimable ai")) << h_.Dump();
  const Vec alpha = RegressHarness::Matrix("ALPHAFE");
  ASSERT_EQ(alpha.size(), 59u);
  int marked = 0;
  for (double a : alpha) marked += a == -1e10 ? 1 : 0;
  EXPECT_EQ(marked, 59 - static_cast<int>(R("epil_estimable")));

  Run(Epil() + "NEGBIN;Lhs=y;Rhs=one,v4,v4trt;FEM;Pds=4;Tlg=1e-14$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  b = RegressHarness::Matrix("B");
  ASSERT_EQ(b.size(), 3u);
  for (int k = 0; k < 2; ++k)
    EXPECT_NEAR(b[k], R(std::string("negbin_b_") + names[k]), 1e-5) << names[k];
  EXPECT_NEAR(b[2], R("negbin_alpha"), 1e-5);
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), R("negbin_logl"), 1e-6);
  EXPECT_TRUE(h_.Has("Overdispersion parameter")) << h_.Dump();

  // The Poisson's partial effects at the means: E = dE/dz = m, the average of the estimable
  // patients' mean counts; m b with the standard errors of J V J' (seen in the interval).
  Run(Epil() + "POISSON;Lhs=y;Rhs=one,v4,v4trt;FEM;Pds=4;Tlg=1e-14;Marginal$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  char line[80];
  std::snprintf(line, sizeof line, "| Estimated E[y|means,mean alphai]=%8.3f |", R("poisson_pe_E"));
  EXPECT_TRUE(h_.Has(line)) << h_.Dump();
  for (const char* x : {"v4", "v4trt"}) {
    const double pe = R(std::string("poisson_pe_") + x);
    std::snprintf(line, sizeof line, "%8.5f", pe);
    EXPECT_TRUE(h_.Has(line)) << x << "\n" << h_.Dump();
    std::snprintf(line, sizeof line, "%10.5f",
                  pe - 1.959963984540054 * R(std::string("poisson_pe_se_") + x));
    EXPECT_TRUE(h_.Has(line)) << x << "\n" << h_.Dump();
  }
}

double TruncatedR(const std::string& key) {
  return testing::ReferenceValue("tests/oracle/fixedeffects/fixed_effects_truncated_reference.txt",
                                 key);
}

// Row r (from 1) of the variable named name.
double Cell(const char* name, int r);

// The Poisson truncated at zero (;Truncation;Limit=0) equals R's optimum of the truncated
// likelihood with group dummies (make_fixed_effects_truncated_oracle.R): b and standard errors
// to 1e-6, LOGL, the groups whose counts are all 1 skipped, the kept mean and truncated
// probability. ;Marginal is refused after the fit, which stands. Forms not handed on and a zero
// count are refused.
TEST_F(FixedEffectsCountTest, ZeroTruncatedPoissonEqualsOptim) {
  const std::string read = "RESET$\r\nREAD;File=\"" +
                           RegressHarness::Fixture("fixedeffects/ztp_panel.csv") +
                           "\";Nobs=200;Nvar=4;Names=1$\r\n";
  Run(read +
      "POISSON;Lhs=y;Rhs=one,x1,x2;Truncation;Limit=0;FEM;Pds=5;Tlg=1e-14;Prob=pz;Keep=kz;"
      "Marginal$");
  EXPECT_TRUE(h_.Has("Truncated at 0 POISSON regression model")) << h_.Dump();
  const Vec b = RegressHarness::Matrix("B");
  const Vec se = RegressHarness::StandardErrors();
  ASSERT_EQ(b.size(), 2u) << h_.Dump();
  const char* const names[] = {"x1", "x2"};
  for (int k = 0; k < 2; ++k) {
    EXPECT_NEAR(b[k], TruncatedR(std::string("ztp_b_") + names[k]), 1e-6) << names[k];
    EXPECT_NEAR(se[k], TruncatedR(std::string("ztp_se_") + names[k]), 1e-6) << names[k];
  }
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), TruncatedR("ztp_logl"), 1e-6);
  char line[64];
  std::snprintf(line, sizeof line, "Skipped %4d groups with inestimable ai",
                40 - static_cast<int>(TruncatedR("ztp_estimable")));
  EXPECT_TRUE(h_.Has(line)) << h_.Dump();
  EXPECT_NEAR(Cell("KZ", 1), TruncatedR("ztp_keep_1"), 1e-6);
  EXPECT_NEAR(Cell("PZ", 1), TruncatedR("ztp_prob_1"), 1e-6);
  EXPECT_TRUE(h_.HasNotAvailable("POISSON;FEM with Truncation;Marginal")) << h_.Dump();

  // A zero count is refused.
  Run(read +
      "CREATE;if(_obsno=7)y=0$\r\n"
      "POISSON;Lhs=y;Rhs=one,x1,x2;Truncation;Limit=0;FEM;Pds=5$");
  EXPECT_TRUE(h_.Has("Obs.     7=0. Invalid for truncation model.")) << h_.Dump();
  EXPECT_FALSE(h_.Has("FIXED EFFECTS")) << h_.Dump();
}

// Row r (from 1) of the variable named name.
double Cell(const char* name, int r) {
  return FetchDataCell(r, FindVariable(EngineName(name)) - 1);
}

// The four survival forms: slopes, sigma and their standard errors equal survreg's, and LOGL
// equals its log-likelihood of the log durations. Kept values: the prediction is E[log t]
// (survreg's linear predictor plus sigma times the error's mean), the residual log t minus it,
// and the joint likelihood of each group's five rows gives back LOGL.
TEST_F(FixedEffectsCountTest, SurvivalFormsEqualSurvreg) {
  struct Case {
    const char* model;
    const char* tag;
  };
  for (const Case& c : {Case{"Weibull", "weibull"}, Case{"Exponential", "exponential"},
                        Case{"Normal", "lognormal"}, Case{"Logistic", "loglogistic"}}) {
    Run(Durations() + "SURVIVAL;Lhs=logt,d;Rhs=one,x1,x2;Model=" + c.model +
        ";FEM;Pds=5;Tlg=1e-14;Keep=mt;Res=et;CProb=jt$");
    ASSERT_TRUE(h_.Errors().empty()) << c.tag << "\n" << h_.Dump();
    const Vec b = RegressHarness::Matrix("B");
    const Vec se = RegressHarness::StandardErrors();
    const bool sigma = std::string(c.tag) != "exponential";
    ASSERT_EQ(b.size(), sigma ? 3u : 2u) << c.tag;
    const std::string tag = c.tag;
    EXPECT_NEAR(b[0], R(tag + "_b_x1"), 1e-6) << tag;
    EXPECT_NEAR(b[1], R(tag + "_b_x2"), 1e-6) << tag;
    EXPECT_NEAR(se[0], R(tag + "_se_x1"), 1e-6) << tag;
    EXPECT_NEAR(se[1], R(tag + "_se_x2"), 1e-6) << tag;
    if (sigma) {
      EXPECT_NEAR(b[2], R(tag + "_sigma"), 1e-6) << tag;
      EXPECT_NEAR(se[2], R(tag + "_se_sigma"), 1e-6) << tag;
      EXPECT_NEAR(RegressHarness::Scalar("S"), R(tag + "_sigma"), 1e-6) << tag;
    }
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), R(tag + "_logl"), 1e-6) << tag;
    for (int r : {1, 2, 7}) {
      EXPECT_NEAR(Cell("MT", r), R(tag + "_keep_" + std::to_string(r)), 1e-6) << tag << r;
      EXPECT_NEAR(Cell("ET", r), Cell("LOGT", r) - Cell("MT", r), 1e-12) << tag << r;
    }
    double joint = 0.0;
    for (int r = 1; r <= 300; r += 5) joint += std::log(Cell("JT", r));
    EXPECT_NEAR(joint, R(tag + "_logl"), 1e-6) << tag;
  }
  // The partial effects on E[log t] are survreg's slopes.
  Run(Durations() + "SURVIVAL;Lhs=logt,d;Rhs=one,x1,x2;Model=Normal;FEM;Pds=5;Tlg=1e-14;Marginal$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_TRUE(h_.Has("| Estimated scale factor for dE/dx=   1.000 |")) << h_.Dump();
  for (const char* x : {"x1", "x2"}) {
    char line[40];
    std::snprintf(line, sizeof line, "%8.5f", R(std::string("lognormal_b_") + x));
    EXPECT_TRUE(h_.Has(line)) << x << "\n" << h_.Dump();
  }
}

// The loglinear regressions (rate lambda = exp(z)): exponential (with its standard errors from
// the observed Hessian) and gamma slopes are minus glm(Gamma(log))'s, the gamma shape is the ML
// shape; the Weibull slopes on the scale of log y are minus survreg's and P its 1/scale; the
// geometric equals glm(negative.binomial(1)); the inverse Gaussian slopes are minus
// glm(inverse.gaussian(log))'s, its P the root of the ML shape. A zero response is refused for the
// exponential form, a response above 1 for the power function.
TEST_F(FixedEffectsCountTest, LoglinearRegressionsEqualR) {
  const std::string read = "RESET$\r\nREAD;File=\"" +
                           RegressHarness::Fixture("fixedeffects/loglinear_panel.csv") +
                           "\";Nobs=200;Nvar=5;Names=1$\r\n";
  struct Case {
    const char* model;
    const char* lhs;
    const char* tag;
    const char* ancillary;  // the reference of the last parameter, or ""
  };
  const std::vector<Case> cases = {{"Exponential", "y", "expreg", ""},
                                   {"Gamma", "y", "gamma", "gamma_shape"},
                                   {"Weibull", "y", "weibull_reg", "weibull_reg_p"},
                                   {"Geometric", "cnt", "geometric", ""},
                                   {"InverseGauss", "y", "invgauss", "invgauss_p"}};
  for (const Case& c : cases) {
    Run(read + "LOGLINEAR;Lhs=" + c.lhs + ";Rhs=one,x1,x2;Model=" + c.model +
        ";FEM;Pds=4;Tlg=1e-14$");
    ASSERT_TRUE(h_.Errors().empty()) << c.tag << "\n" << h_.Dump();
    const Vec b = RegressHarness::Matrix("B");
    const std::string tag = c.tag;
    ASSERT_EQ(b.size(), std::string(c.ancillary).empty() ? 2u : 3u) << tag;
    EXPECT_NEAR(b[0], R(tag + "_b_x1"), 1e-6) << tag;
    EXPECT_NEAR(b[1], R(tag + "_b_x2"), 1e-6) << tag;
    if (!std::string(c.ancillary).empty()) EXPECT_NEAR(b[2], R(c.ancillary), 1e-6) << tag;
  }
  Run(read + "LOGLINEAR;Lhs=y;Rhs=one,x1,x2;Model=Exponential;FEM;Pds=4;Tlg=1e-14$");
  const Vec se = RegressHarness::StandardErrors();
  EXPECT_NEAR(se[0], R("expreg_se_x1"), 1e-6);
  EXPECT_NEAR(se[1], R("expreg_se_x2"), 1e-6);
  Run(read + "LOGLINEAR;Lhs=y;Rhs=one,x1,x2;Model=Gamma;FEM;Pds=4;Tlg=1e-14$");
  EXPECT_NEAR(RegressHarness::Scalar("PGAMMA"), R("gamma_shape"), 1e-6);

  Run(read +
      "CREATE;if(_obsno=7)y=0$\r\nLOGLINEAR;Lhs=y;Rhs=one,x1,x2;Model=Exponential;FEM;Pds=4$");
  EXPECT_TRUE(h_.Has("Obs.     7 is <= 0. Cannot fit loglinear model")) << h_.Dump();
  Run(read + "CREATE;yq=y+1$\r\nLOGLINEAR;Lhs=yq;Rhs=one,x1,x2;Model=Power;FEM;Pds=4$");
  EXPECT_TRUE(h_.Has("is > 1. Cannot fit power fn model.")) << h_.Dump();
}

// A negative count stops the fit with 679 naming the row; the joint probability is refused
// with 735 and the fit goes on; SURVIVAL's ;Prob (its keys name no probability variable) and
// the other survival models answer 890.
TEST_F(FixedEffectsCountTest, ErrorsAndRequestsNotCarriedOut) {
  Run(Epil() + "CREATE;if(_obsno=12)y=-1$\r\nPOISSON;Lhs=y;Rhs=one,v4,v4trt;FEM;Pds=4$");
  EXPECT_TRUE(h_.Has("Obs.    12 is < 0. Cannot fit Pois/NegBin.")) << h_.Dump();
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 5.0);

  Run(Epil() + "POISSON;Lhs=y;Rhs=one,v4,v4trt;FEM;Pds=4;CProb=jp$");
  EXPECT_TRUE(h_.Has("Tobit and Poisson/FEM cannot keep cprobs.")) << h_.Dump();
  EXPECT_TRUE(h_.Has("FIXED EFFECTS Pois.  Model")) << h_.Dump();

  for (const std::string& command :
       {Durations() + "SURVIVAL;Lhs=logt,d;Rhs=one,x1,x2;Model=Weibull;FEM;Pds=5;Prob=tf$",
        Durations() + "SURVIVAL;Lhs=logt,d;Rhs=one,x1,x2;Model=Gamma;FEM;Pds=5$"}) {
    Run(command);
    EXPECT_TRUE(h_.Has("890")) << command << "\n" << h_.Dump();
    EXPECT_FALSE(h_.Has("FIXED EFFECTS")) << command;
  }
  // The survival forms without a fixed-effects contribution name themselves.
  for (const char* model : {"Gamma", "Gompertz;Start=0,0,1,1", "F"}) {
    Run(Durations() + "SURVIVAL;Lhs=logt,d;Rhs=one,x1,x2;Model=" + model + ";FEM;Pds=5$");
    const std::string name = std::string(model).substr(0, std::string(model).find(';'));
    EXPECT_TRUE(h_.HasNotAvailable("SURVIVAL;FEM with Model=" + name)) << h_.Dump();
  }
}

// The partial effects of the gamma, inverse Gaussian and Weibull regressions at the means (E[y]
// at the mean effect) equal central differences of R's fitted mean in x-bar.
TEST_F(FixedEffectsCountTest, LoglinearPartialEffectsEqualDerivativesOfRsMean) {
  const std::string read = "RESET$\r\nREAD;File=\"" +
                           RegressHarness::Fixture("fixedeffects/loglinear_panel.csv") +
                           "\";Nobs=200;Nvar=5;Names=1$\r\n";
  const std::pair<const char*, const char*> cases[] = {
      {"Gamma", "gamma"}, {"InverseGauss", "invgauss"}, {"Weibull", "weibull_reg"}};
  for (const auto& [model, tag] : cases) {
    Run(read + "LOGLINEAR;Lhs=y;Rhs=one,x1,x2;Model=" + model + ";FEM;Pds=4;Tlg=1e-14;Marginal$");
    ASSERT_TRUE(h_.Errors().empty()) << model << "\n" << h_.Dump();
    EXPECT_TRUE(h_.Has("Partial derivatives of E[y] = F[*]")) << model;
    for (const char* x : {"x1", "x2"}) {
      char line[40];
      std::snprintf(line, sizeof line, "%8.5f", R(std::string(tag) + "_pe_" + x));
      EXPECT_TRUE(h_.Has(line)) << model << " " << x << " " << line << "\n" << h_.Dump();
    }
  }
}

// ;Start= with K values (the common parameters in the estimator's own form: theta for the
// negative binomial, slopes/s and 1/s for the survival forms) or K + 1 (the last one starts
// every effect) ends at the same maximum as the pooled start. A start theta that is not
// positive is 686; a non-positive gamma shape stops the iterations with 141.
TEST_F(FixedEffectsCountTest, StartValuesReachTheSameMaximum) {
  const std::string gamma = "RESET$\r\nREAD;File=\"" +
                            RegressHarness::Fixture("fixedeffects/loglinear_panel.csv") +
                            "\";Nobs=200;Nvar=5;Names=1$\r\n";
  struct Case {
    std::string read;
    std::string command;  // without ;Start=
    std::string start;
  };
  const std::vector<Case> cases = {
      {Epil(), "NEGBIN;Lhs=y;Rhs=one,v4,v4trt;FEM;Pds=4;Tlg=1e-14", "0,0,2"},
      {Epil(), "POISSON;Lhs=y;Rhs=one,v4,v4trt;FEM;Pds=4;Tlg=1e-14", "0.1,-0.1,1"},
      {Durations(), "SURVIVAL;Lhs=logt,d;Rhs=one,x1,x2;Model=Weibull;FEM;Pds=5;Tlg=1e-14", "0,0,1"},
      {Durations(), "SURVIVAL;Lhs=logt,d;Rhs=one,x1,x2;Model=Normal;FEM;Pds=5;Tlg=1e-14",
       "0,0,1,0.5"},
      {gamma, "LOGLINEAR;Lhs=y;Rhs=one,x1,x2;Model=Gamma;FEM;Pds=4;Tlg=1e-14", "0,0,2"},
      {gamma, "LOGLINEAR;Lhs=y;Rhs=one,x1,x2;Model=Weibull;FEM;Pds=4;Tlg=1e-14", "0,0,3"},
  };
  for (const Case& c : cases) {
    Run(c.read + c.command + "$");
    ASSERT_TRUE(h_.Errors().empty()) << c.command << "\n" << h_.Dump();
    const Vec b0 = RegressHarness::Matrix("B");
    const double logl0 = RegressHarness::Scalar("LOGL");
    Run(c.read + c.command + ";Start=" + c.start + "$");
    ASSERT_TRUE(h_.Errors().empty()) << c.start << "\n" << h_.Dump();
    const Vec b = RegressHarness::Matrix("B");
    ASSERT_EQ(b.size(), b0.size()) << c.command;
    for (std::size_t k = 0; k < b.size(); ++k) EXPECT_NEAR(b[k], b0[k], 1e-6) << c.command << k;
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl0, 1e-5) << c.command;
  }

  Run(Epil() + "NEGBIN;Lhs=y;Rhs=one,v4,v4trt;FEM;Pds=4;Start=0,0,0$");
  EXPECT_TRUE(h_.Has("Starting value for theta in negbin must be > 0.")) << h_.Dump();
  EXPECT_FALSE(h_.Has("FIXED EFFECTS"));
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 5.0);
  Run(Epil() + "POISSON;Lhs=y;Rhs=one,v4,v4trt;FEM;Pds=4;Start=0,0,1,1$");
  EXPECT_TRUE(h_.Has("134")) << h_.Dump();
  Run(gamma + "LOGLINEAR;Lhs=y;Rhs=one,x1,x2;Model=Gamma;FEM;Pds=4;Start=0,0,-1$");
  EXPECT_TRUE(h_.Has("141")) << h_.Dump();
  EXPECT_FALSE(h_.Has("FIXED EFFECTS"));
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

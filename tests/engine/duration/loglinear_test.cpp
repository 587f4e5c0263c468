// LOGLINEAR, the exponential-mean regressions, and SURVIVAL;Model=InverseGauss, checked against
// R (tests/oracle/duration/make_loglinear_oracle.R): survreg, glm with log links (gamma,
// inverse Gaussian, negative binomial with theta 1, binomial), lm and nls, and optim fits of
// the likelihoods R has no routine for (beta, power, zero-inflated binomial, generalized
// gamma, GB2 and its Fisk form, the censored inverse Gaussian duration); the data checks and
// their messages; the survival listing and percentiles.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

std::map<std::string, std::vector<double>> Reference() {
  return ReadReference("tests/oracle/duration/loglinear_reference.txt");
}

// The commands after a READ of the fixture (the files R writes carry no row labels).
std::string Read(const std::string& data, const std::string& commands) {
  return "READ;FILE=" + RegressHarness::Fixture(data) + "$\n" + commands;
}

struct FitCase {
  const char* key;
  const char* data;
  const char* commands;
  double tol_b, tol_se;
  double tol_logl = 1e-6;
};

// B, the standard errors from VARB and LOGL of each case against R.
TEST(Loglinear, FormsEqualR) {
  const FitCase cases[] = {
      {"exponential", "duration/cats.csv", "LOGLINEAR;Lhs=hwt;Rhs=one,bwt$", 1e-6, 1e-6},
      {"exponential", "duration/cats.csv", "LOGLINEAR;Lhs=hwt;Rhs=one,bwt;Model=Exponential$", 1e-6,
       1e-6},
      {"gamma", "duration/cats.csv", "LOGLINEAR;Lhs=hwt;Rhs=one,bwt;Model=Gamma$", 1e-6, 1e-6},
      // Weights scaled to mean 1 (survreg with those weights).
      {"exponential_w", "duration/cats.csv",
       "CREATE;w=1+(bwt>3)$\nLOGLINEAR;Lhs=hwt;Rhs=one,bwt;Wts=w$", 1e-6, 1e-6},
      // GLIM's gamma distribution is the same model.
      {"gamma", "duration/cats.csv", "GLIM;Lhs=hwt;Rhs=one,bwt;Model=GAMMA$", 1e-6, 1e-6},
      {"weibull", "duration/cats.csv", "LOGLINEAR;Lhs=hwt;Rhs=one,bwt;Model=Weibull$", 1e-6, 1e-5},
      {"rayleigh", "duration/cats.csv", "LOGLINEAR;Lhs=hwt;Rhs=one,bwt;Model=Rayleigh$", 1e-6,
       1e-6},
      {"invgauss", "duration/cats.csv", "LOGLINEAR;Lhs=hwt;Rhs=one,bwt;Model=Inverse$", 1e-6, 1e-5},
      {"invgauss_hfn", "duration/cats.csv", "LOGLINEAR;Lhs=hwt;Rhs=one,bwt;Model=Inverse;Hfn=bwt$",
       1e-5, 1e-4},
      {"geometric", "duration/quine.csv",
       "LOGLINEAR;Lhs=days;Rhs=one,male,age1,age2,age3;Model=Geometric$", 1e-6, 1e-6},
      {"binomial", "duration/snails.csv",
       "LOGLINEAR;Lhs=deaths;Rhs=one,exposure,temp,relhum;Model=Binomial;Trials=ntr$", 1e-6, 1e-6},
      {"beta", "duration/snails.csv", "LOGLINEAR;Lhs=frac;Rhs=one,temp;Model=Beta$", 1e-5, 1e-4},
      {"power", "duration/snails.csv",
       "CREATE;q=1-frac$\nLOGLINEAR;Lhs=q;Rhs=one,temp;Model=Power$", 1e-5, 1e-5},
      {"zib", "duration/sim.csv", "LOGLINEAR;Lhs=yzib;Rhs=one,x;Model=Binomial;Trials=10;Zib=x$",
       1e-5, 1e-4},
      {"gengamma", "duration/sim.csv", "LOGLINEAR;Lhs=ygg;Rhs=one,x;Model=GG$", 1e-5, 1e-4},
      {"gb2", "duration/sim.csv", "LOGLINEAR;Lhs=ygb;Rhs=one,x;Model=GB2$", 1e-5, 1e-4},
      {"fisk", "duration/sim.csv", "LOGLINEAR;Lhs=ygb;Rhs=one,x;Model=GB2(Fisk)$", 1e-5, 1e-4},
      {"sm", "duration/sim.csv", "LOGLINEAR;Lhs=ygb;Rhs=one,x;Model=GB2(SM)$", 1e-5, 1e-4},
      {"dagum", "duration/sim.csv", "LOGLINEAR;Lhs=ygb;Rhs=one,x;Model=GB2(Dagum)$", 1e-5, 1e-4},
      {"beta2", "duration/sim.csv", "LOGLINEAR;Lhs=ygb;Rhs=one,x;Model=GB2(Beta2)$", 1e-5, 1e-4},
      {"lognormal", "duration/cps1985.csv", "LOGLINEAR;Lhs=wage;Rhs=one,educ,exper;Model=Normal$",
       1e-8, 1e-8},
      {"ecm", "duration/cps1985.csv", "LOGLINEAR;Lhs=wage;Rhs=one,educ,exper;Model=Z$", 1e-6, 1e-6},
  };
  const auto ref = Reference();
  for (const FitCase& c : cases) {
    const std::string key = c.key;
    RegressHarness h;
    h.Run(Read(c.data, c.commands));
    // A trial point outside the admissible region is reported as warning 141 and rejected.
    for (const auto& e : h.Errors()) ASSERT_EQ(e.find("Error"), std::string::npos) << h.Dump();
    ASSERT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << h.Dump();
    ExpectClose(RegressHarness::Matrix("B"), ref.at(key + ".b"), RelativeOrAbsolute(c.tol_b),
                key + " B");
    ExpectClose(RegressHarness::StandardErrors(), ref.at(key + ".se"), RelativeOrAbsolute(c.tol_se),
                key + " se");
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at(key + ".logl")[0], c.tol_logl) << key;
  }
}

// The table shows the conditional mean's coefficients (survreg's) while B holds the rate
// index; the constant-only log likelihood is survreg's; the Weibull's P_scale is 1/scale.
TEST(Loglinear, ReportedSignsAndRestrictedLogLikelihood) {
  const auto ref = Reference();
  RegressHarness h;
  h.Run(Read("duration/cats.csv", "LOGLINEAR;Lhs=hwt;Rhs=one,bwt$"));
  EXPECT_TRUE(h.Has("Exponential (Loglinear) Regression Model")) << h.Dump();
  EXPECT_TRUE(h.Has("Parameters in conditional mean function")) << h.Dump();
  const std::vector<double> beta = ref.at("exponential.beta");
  char want[32];
  std::snprintf(want, sizeof want, "%.5f", beta[1]);
  bool shown = false;
  for (const auto& l : h.Lines())
    if (l.find("BWT|") != std::string::npos) shown = shown || l.find(want) != std::string::npos;
  EXPECT_TRUE(shown) << want << "\n" << h.Dump();
  std::snprintf(want, sizeof want, "%.5f", ref.at("exponential.l0")[0]);
  EXPECT_TRUE(h.Has(want)) << want << "\n" << h.Dump();
  // The binomial, power and geometric forms show the criterion's sign: B and the table agree.
  RegressHarness g;
  g.Run(Read("duration/quine.csv",
             "LOGLINEAR;Lhs=days;Rhs=one,male,age1,age2,age3;Model=Geometric$"));
  std::snprintf(want, sizeof want, "%.5f", ref.at("geometric.b")[1]);
  shown = false;
  for (const auto& l : g.Lines())
    if (l.find("MALE|") != std::string::npos) shown = shown || l.find(want) != std::string::npos;
  EXPECT_TRUE(shown) << want << "\n" << g.Dump();
  std::snprintf(want, sizeof want, "%.5f", ref.at("geometric.l0")[0]);
  EXPECT_TRUE(g.Has(want)) << want << "\n" << g.Dump();
}

TEST(Loglinear, GeneralizedBetaFormsScalarsAndClusters) {
  RegressHarness h;
  h.Run(Read("duration/sim.csv", "LOGLINEAR;Lhs=ygb;Rhs=one,x;Model=GB2(Fisk)$"));
  EXPECT_TRUE(h.Has("Restricted form of GB2 model is    Fisk")) << h.Dump();
  EXPECT_TRUE(h.Has("Shape and scale parameters of beta model")) << h.Dump();
  // A fixed ancillary parameter of the full GB2 model is refused.
  RegressHarness r;
  r.Run(Read("duration/sim.csv", "LOGLINEAR;Lhs=ygb;Rhs=one,x;Model=GB2;Rst=b1,b2,b3,1,b5$"));
  EXPECT_TRUE(r.HasError(451, "Ancillary parameters of GB2 model must be unconstrained"))
      << r.Dump();
  // The log-normal form's scalars: r = e'e/N of the regression of ln y.
  const auto ref = Reference();
  RegressHarness l;
  l.Run(Read("duration/cps1985.csv", "LOGLINEAR;Lhs=wage;Rhs=one,educ,exper;Model=Normal$"));
  const std::vector<double> s = ref.at("lognormal.scalars");
  EXPECT_NEAR(RegressHarness::Scalar("SSQRD"), s[0], 1e-10);
  EXPECT_NEAR(RegressHarness::Scalar("RSQRD"), s[1], 1e-10);
  EXPECT_NEAR(RegressHarness::Scalar("SUMSQDEV"), s[2], 1e-8);
  EXPECT_NEAR(RegressHarness::Scalar("SIGMAE"), s[3], 1e-10);
  // ;Cluster=: the sandwich of the cluster sums of the scores, with the factor
  // G/(G - 1) (N - 1)/(N - K); VARB holds it.
  RegressHarness c;
  c.Run(Read("duration/cats.csv", "LOGLINEAR;Lhs=hwt;Rhs=one,bwt;Model=Gamma;Cluster=4$"));
  ExpectClose(RegressHarness::StandardErrors(), ref.at("gamma.cluster_se"),
              RelativeOrAbsolute(1e-6), "clustered se");
  // Gamma's shape goes to PGAMMA.
  RegressHarness g;
  g.Run(Read("duration/cats.csv", "LOGLINEAR;Lhs=hwt;Rhs=one,bwt;Model=Gamma$"));
  EXPECT_NEAR(RegressHarness::Scalar("PGAMMA"), ref.at("gamma.b")[2], 1e-5);
}

struct ErrorCase {
  const char* data;
  const char* commands;
  int code;
  const char* text;
};

TEST(Loglinear, DataErrors) {
  const ErrorCase cases[] = {
      {"duration/snails.csv", "LOGLINEAR;Lhs=deaths;Rhs=one,temp;Model=Binomial$", 802,
       "You must provide ;TRIALS=spec. for binomial model."},
      {"duration/snails.csv", "LOGLINEAR;Lhs=deaths;Rhs=one,temp;Model=Binomial;Trials=-3$", 802,
       "Fixed number of trials must be a positive integer"},
      {"duration/snails.csv",
       "CREATE;if(_obsno=3)deaths=ntr+1$\nLOGLINEAR;Lhs=deaths;Rhs=one,temp;Model=Binomial;Trials="
       "ntr$",
       802, "Bad data found. Y must always be <= number of trials."},
      {"duration/cats.csv", "CREATE;if(_obsno=5)hwt=0$\nLOGLINEAR;Lhs=hwt;Rhs=one,bwt$", 675,
       "Found nonpositive LHS variable in loglinear model."},
      {"duration/cats.csv", "CREATE;if(_obsno=5)hwt=0$\nLOGLINEAR;Lhs=hwt;Rhs=one,bwt;Model=Gamma$",
       675, "Found nonpositive LHS variable in loglinear model."},
      {"duration/snails.csv", "CREATE;if(_obsno=2)frac=1$\nLOGLINEAR;Lhs=frac;Rhs=one;Model=Beta$",
       675, "Found value of Y outside (0,1)."},
      {"../../examples/data/lung.csv", "SURVIVAL;Lhs=time,died;Rhs=one,age,sex;Model=InverseGauss$",
       675, "Data for SURV:inv.gauss must be in log form. Are they?"},
      {"duration/cats.csv", "LOGLINEAR;Lhs=hwt;Rhs=one,bwt;Model=GG;Fem$", 890,
       "LOGLINEAR;Fem with Model=GG"},
      {"duration/cats.csv", "LOGLINEAR;Lhs=hwt;Rhs=one,bwt;Rem$", 676,
       "Random effects model requires ;PDS=spec."},
      {"duration/cats.csv", "LOGLINEAR;Lhs=hwt;Rhs=one,bwt;Model=Normal;Rst=b1,0,s$", 890,
       "LOGLINEAR;Rst with Model=Normal"},
      {"duration/cats.csv", "LOGLINEAR;Lhs=hwt;Rhs=one,bwt;Pds=4$", 890, "Pds"},
  };
  for (const ErrorCase& c : cases) {
    RegressHarness h;
    h.Run(Read(c.data, c.commands));
    EXPECT_TRUE(h.HasError(c.code, c.text)) << c.commands << "\n" << h.Dump();
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 1.0) << c.commands;
  }
  // A zero count is a geometric outcome.
  RegressHarness g;
  g.Run(Read("duration/quine.csv", "LOGLINEAR;Lhs=days;Rhs=one,male;Model=Geometric$"));
  EXPECT_TRUE(g.Errors().empty()) << g.Dump();
}

// K + E above 150 parameters (150 regressors and the Weibull's p): the workspace check's 215.
TEST(Loglinear, ParameterLimit) {
  std::string create;
  std::string rhs;
  for (int j = 1; j <= 149; ++j) {
    if (j % 10 == 1) create += "CREATE";
    create += ";v" + std::to_string(j) + "=bwt+_obsno*" + std::to_string(j);
    if (j % 10 == 0 || j == 149) create += "$\n";
    rhs += ",v" + std::to_string(j);
  }
  RegressHarness h;
  h.Run(Read("duration/cats.csv", create + "LOGLINEAR;Lhs=hwt;Rhs=one" + rhs + ";Model=Weibull$"));
  EXPECT_TRUE(h.HasError(215, "")) << h.Dump();
}

// The inverse Gaussian duration model: the accelerated-failure-time form with sigma = 1/s
// (the constant's error by the delta method with its ln s term), the percentiles at the means.
TEST(Loglinear, InverseGaussianSurvival) {
  const auto ref = Reference();
  RegressHarness h;
  RegressHarness::LoadCsv("duration/lung.csv");
  h.Run(
      "CREATE;logt=log(time)$\n"
      "SURVIVAL;Lhs=logt,died;Rhs=one,age,sex;Model=InverseGauss;List;Keep=et;Res=ih$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Loglinear survival model: INVERSE GAUSSIAN")) << h.Dump();
  EXPECT_TRUE(h.Has("Censoring status given by DIED")) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("igsurv.reported"), RelativeOrAbsolute(1e-5),
              "reported");
  ExpectClose(RegressHarness::StandardErrors(), ref.at("igsurv.reported_se"),
              RelativeOrAbsolute(1e-4), "reported se");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("igsurv.logl")[0], 1e-6);
  EXPECT_TRUE(h.Has("Listing of actual and expected durations")) << h.Dump();
  const auto times = h.LinesStarting("    Time");
  ASSERT_FALSE(times.empty()) << h.Dump();
  const std::vector<double> want = ref.at("igsurv.percentiles");
  const std::vector<double> density = ref.at("igsurv.percentile_density");
  const std::string& line = times.back();
  for (std::size_t j = 0; j < 4; ++j) {
    const double got = std::stod(line.substr(8 + 10 * j, 10));
    // The last grid point (steps of (1022 - 5) / 1000) whose survival lies within 0.005 of
    // the level.
    EXPECT_NEAR(got, want[j], 0.005 / density[j] + 1.1) << line;
  }
  // ;Keep= the expected duration s/theta, ;Res= the integrated hazard, of each observation.
  const int et = FindVariable(EngineName("ET")), ih = FindVariable(EngineName("IH"));
  ASSERT_GT(et, 1);
  ASSERT_GT(ih, 1);
  EXPECT_NEAR(FetchDataCell(1, et - 1), ref.at("igsurv.keep1")[0], 1e-3);
  EXPECT_NEAR(FetchDataCell(1, ih - 1), ref.at("igsurv.keep1")[1], 1e-5);
  // ;Hfn=sex: s_i = s exp(delta sex), reported as sigma_i = sigma exp(-delta sex).
  RegressHarness v;
  RegressHarness::LoadCsv("duration/lung.csv");
  v.Run(
      "CREATE;logt=log(time)$\nSURVIVAL;Lhs=logt,died;Rhs=one,age,sex;Model=InverseGauss;Hfn=sex$");
  const std::vector<double> b = ref.at("igsurv_hfn.b");
  const std::vector<double> reported = {-b[0] + std::log(b[3]), -b[1], -b[2], 1.0 / b[3], -b[4]};
  ExpectClose(RegressHarness::Matrix("B"), reported, RelativeOrAbsolute(1e-5), "hfn reported");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("igsurv_hfn.logl")[0], 1e-6);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing

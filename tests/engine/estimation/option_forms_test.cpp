// Options of the user-function, data, matrix, duration and loglinear commands, one case each:
// the command runs and its numbers are checked against a closed form, an equivalent command,
// or R (tests/oracle/duration/make_generalized_f_truncated_oracle.R and
// make_invgauss_cluster_oracle.R).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

using Values = std::vector<double>;

// READ of a file under the source tree.
std::string ReadFile(const char* path) {
  return std::string("READ;FILE=\"") + TBK_SOURCE_DIR + "/" + path + "\"$\n";
}

std::string ReadMtcars() {
  return ReadFile("examples/mtcars.csv");
}

// The values of variable name in the first n data rows.
Values Column(const char* name, int n) {
  const int v = FindVariable(EngineName(name));
  Values x;
  if (v <= 1) return x;
  for (int row = 1; row <= n; ++row) x.push_back(FetchDataCell(row, v - 1));
  return x;
}

// Errors other than the stopped-search warning.
bool Clean(const RegressHarness& h) {
  for (const std::string& e : h.ErrorsBut(1236))
    if (e.rfind(" ", 0) != 0) return false;
  return true;
}

// The three-stage estimates of Kmenta's system, the GMM runs' start values (n of them).
std::string KmentaStart(std::size_t n) {
  const Values b = ReferenceValues("tests/oracle/userfunc/gmm_lags_reference.txt", "start");
  std::string text;
  for (std::size_t i = 0; i < n && i < b.size(); ++i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%.17g", i == 0 ? "" : ",", b[i]);
    text += buf;
  }
  return text;
}

// GMM with two lags of the moments' autocovariances in the weighting, against R.
void CheckGmmLags(RegressHarness& h, const std::string& key) {
  ASSERT_TRUE(Clean(h)) << h.Dump();
  const auto ref = ReadReference("tests/oracle/userfunc/gmm_lags_reference.txt");
  ExpectClose(RegressHarness::Matrix("B"), ref.at(key + ".b"), RelativeOrAbsolute(1e-6),
              key + " B");
  ExpectClose(RegressHarness::StandardErrors(), ref.at(key + ".se"), RelativeOrAbsolute(1e-5),
              key + " se");
  EXPECT_TRUE(h.Has("GMM Estimator - Lags      =  2 Periods")) << h.Dump();
  char row[80];
  std::snprintf(row, sizeof row, "e(b)tZ inv(ZtWZ) Zte(b)     =  %.6f",
                ref.at(key + ".criterion")[0]);
  EXPECT_TRUE(h.Has(row)) << row << h.Dump();
}

struct FormCase {
  const char* name;
  const char* csv;       // under tests/oracle, or empty for mtcars through READ
  std::string commands;  // run once; the check reads the workspace
  std::function<void(RegressHarness&)> check;
};

// The simulated likelihood of y_i = a + v_i + e_i, v = s d with d ~ N(0, 1) drawn and e ~ N(0,
// 1) integrated in closed form: y ~ N(a, 1 + s^2), whose maximum is a = mean(y), s^2 = the
// variance of y (divisor N) less 1.
void CheckScaledSimulation(RegressHarness& h) {
  ASSERT_TRUE(Clean(h)) << h.Dump();
  const Values y = Column("Y", 32);
  double mean = 0.0, var = 0.0;
  for (double v : y) mean += v / 32;
  for (double v : y) var += (v - mean) * (v - mean) / 32;
  const Values b = RegressHarness::Matrix("B");
  ASSERT_EQ(b.size(), 2u);
  EXPECT_NEAR(b[0], mean, 0.03);
  EXPECT_NEAR(std::fabs(b[1]), std::sqrt(var - 1.0), 0.03);
  EXPECT_TRUE(h.Has("S_V1")) << h.Dump();
}

// Replicates of whole groups: each holds every drawn group's first row once (FIRST sums to the
// seven groups drawn) while the row count varies with the groups' sizes 1, 2, 3, 4, 5, 6, 11.
void CheckClusterBootstrap(RegressHarness& h) {
  ASSERT_TRUE(Clean(h)) << h.Dump();
  const Values boot = RegressHarness::Matrix("BOOTSTRP");
  ASSERT_EQ(boot.size(), 40u) << h.Dump();
  std::set<double> rows;
  for (std::size_t r = 0; r < 20; ++r) {
    EXPECT_NEAR(boot[2 * r + 1], 7.0, 1e-9) << r;
    EXPECT_GE(boot[2 * r], 7.0);
    EXPECT_LE(boot[2 * r], 77.0);
    rows.insert(boot[2 * r]);
  }
  EXPECT_GT(rows.size(), 1u);
  EXPECT_EQ(DataAreaShape.SampleCount, 32);
}

// ;Cml: wins over ;Rst=: b2 is free, b3 is 0, and b1, b2 are the probit of am on one, wt.
void CheckCmlOverRst(RegressHarness& h) {
  ASSERT_TRUE(Clean(h)) << h.Dump();
  const Values b = RegressHarness::Matrix("B");
  ASSERT_EQ(b.size(), 3u);
  EXPECT_NEAR(b[2], 0.0, 1e-12);
  const Values restricted = {b[0], b[1]};
  h.Run("PROBIT;Lhs=am;Rhs=one,wt$");
  ExpectClose(restricted, RegressHarness::Matrix("B"), RelativeOrAbsolute(1e-6), "b1, b2");
}

// The generalized F model truncated from below at 4 against optim's fit of its likelihood.
void CheckTruncatedF(RegressHarness& h, const std::string& key) {
  ASSERT_TRUE(Clean(h)) << h.Dump();
  const auto ref = ReadReference("tests/oracle/duration/generalized_f_truncated_reference.txt");
  ExpectClose(RegressHarness::Matrix("B"), ref.at(key + ".b"), RelativeOrAbsolute(2e-5),
              key + " B");
  ExpectClose(RegressHarness::StandardErrors(), ref.at(key + ".se"), RelativeOrAbsolute(2e-3),
              key + " se");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at(key + ".logl")[0], 1e-6);
  EXPECT_TRUE(h.Has("Lower truncation at")) << h.Dump();
}

// ;Keep= (the hazard) and ;Res= (the integrated hazard) of a Gompertz model reproduce its log
// likelihood: sum of d ln h - H.
void CheckGompertzPredictions(RegressHarness& h, int n) {
  ASSERT_TRUE(Clean(h)) << h.Dump();
  const Values hz = Column("HZ", n), ih = Column("IH", n), d = Column("STATUS", n);
  ASSERT_EQ(hz.size(), static_cast<std::size_t>(n));
  double logl = 0.0;
  for (int i = 0; i < n; ++i)
    logl += d[static_cast<std::size_t>(i)] * std::log(hz[static_cast<std::size_t>(i)]) -
            ih[static_cast<std::size_t>(i)];
  EXPECT_NEAR(logl, RegressHarness::Scalar("LOGL"), 1e-6 * std::fabs(logl));
}

// ;Keep= and ;Res= after ;Normal or ;Select: the Weibull hazard and integrated hazard of the
// slopes and sigma, lambda = exp(-b~'x), v = lambda t, H = v^(1/sigma), h = H / (sigma t).
void CheckWeibullPredictions(RegressHarness& h, const char* x, int n) {
  ASSERT_TRUE(Clean(h)) << h.Dump();
  const Values b = RegressHarness::Matrix("B");
  const double sigma = RegressHarness::Scalar("S");
  const Values xs = Column(x, n), lt = Column("LOGT", n), hz = Column("HZ", n),
               ih = Column("IH", n);
  ASSERT_EQ(hz.size(), static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double t = std::exp(lt[static_cast<std::size_t>(i)]);
    const double H =
        std::pow(std::exp(-b[0] - b[1] * xs[static_cast<std::size_t>(i)]) * t, 1.0 / sigma);
    EXPECT_NEAR(ih[static_cast<std::size_t>(i)], H, 1e-9 * (1 + H)) << i;
    EXPECT_NEAR(hz[static_cast<std::size_t>(i)], H / (sigma * t), 1e-9 * (1 + H / (sigma * t)))
        << i;
  }
}

const FormCase kCases[] = {
    {"MINIMIZE;SDV: a simulated random term with an estimated scale", "",
     ReadMtcars() + "CREATE;y=(mpg-20)/4$\n"
                    "MAXIMIZE;Labels=a;Start=0;Halton;SIM=250,v;SDV=*;"
                    "Fcn=p=NTG(exp(-0.5*(y-a-v1)^2))|log(p)$",
     CheckScaledSimulation},
    {"NLSURE;Lags=2", "userfunc/kmenta.csv",
     "NLSURE;Lhs=consump,consump;Fn1=a1+b1*price+c1*income;"
     "Fn2=a2+b2*price+c2*farmpr+d2*trend;Labels=a1,b1,c1,a2,b2,c2,d2;Inst=one,income,farmpr,"
     "trend;Lags=2;Start=" +
         KmentaStart(7) + "$",
     [](RegressHarness& h) { CheckGmmLags(h, "system"); }},
    {"NLSQ;Lags=2", "userfunc/kmenta.csv",
     "NLSQ;Lhs=consump;Fcn=a1+b1*price+c1*income;Labels=a1,b1,c1;Inst=one,income,farmpr,trend;"
     "Lags=2;Start=" +
         KmentaStart(3) + "$",
     [](RegressHarness& h) { CheckGmmLags(h, "single"); }},
    {"EXECUTE;Cluster: replications draw whole groups of the panel", "",
     ReadMtcars() +
         "CREATE;g=1+(_obsno>1)+(_obsno>3)+(_obsno>6)+(_obsno>10)+(_obsno>15)+(_obsno>21)$\n"
         "CREATE;first=1;c1=1$\nCREATE;if(_obsno>1)first=g-g[-1]$\n"
         "SETPANEL;Group=g;Pds=ti$\n"
         "PROC\nCALC;nn=Sum(c1);sf=Sum(first)$\nMATRIX;r=[nn,sf]$\nENDPROC\n"
         "EXECUTE;N=20;Bootstrap=r;Cluster$",
     CheckClusterBootstrap},
    {";Rst= with ;Cml:: the restrictions of ;Cml: alone", "",
     ReadMtcars() + "PROBIT;Lhs=am;Rhs=one,wt,hp;Rst=b1,0,b3;Cml:b(3)=0$", CheckCmlOverRst},
    {"MATRIX ROWS, COLS, MSUB and KRNL", "",
     ReadMtcars() +
         "NAMELIST;X=one,wt$\n"
         "MATRIX;A=[1,2/3,4/5,6];SEL=[1/0/2];RW=ROWS(A);CL=COLS(A);MS=MSUB(A,SEL);KR=KRNL(X);"
         "PX=XCPI(X)$",
     [](RegressHarness& h) {
       ASSERT_TRUE(Clean(h)) << h.Dump();
       EXPECT_EQ(RegressHarness::Matrix("RW"), Values{3.0});
       EXPECT_EQ(RegressHarness::Matrix("CL"), Values{2.0});
       EXPECT_EQ(RegressHarness::Matrix("MS"), (Values{1, 2, 5, 6}));
       ASSERT_EQ(RegressHarness::Matrix("KR").size(), 4u);
       EXPECT_EQ(RegressHarness::Matrix("KR"), RegressHarness::Matrix("PX"));
       h.Run("MATRIX;Z0=[0/0/0];Q=MSUB(A,Z0)$");
       EXPECT_TRUE(h.HasError(255, "Matrices not conformable")) << h.Dump();
     }},
    {"SURVIVAL;Model=F(2,3);Limits=", "duration/lung.csv",
     "CREATE;logt=log(time)$\nSURVIVAL;Lhs=logt,died;Rhs=one,age,sex;Model=F(2,3);Limits=4$",
     [](RegressHarness& h) { CheckTruncatedF(h, "f23"); }},
    {"SURVIVAL;Model=F;Limits= (shapes estimated)", "duration/lung.csv",
     "CREATE;logt=log(time)$\nSURVIVAL;Lhs=logt,died;Rhs=one,age,sex;Model=F;Limits=4$",
     [](RegressHarness& h) { CheckTruncatedF(h, "f"); }},
    {"SURVIVAL;Model=Gompertz;Keep;Res", "duration/gompertz.csv",
     "CREATE;status=dead$\n"
     "SURVIVAL;Lhs=dur,status;Rhs=one,x;Model=Gompertz;Start=0,0,1;Keep=hz;Res=ih$",
     [](RegressHarness& h) { CheckGompertzPredictions(h, 300); }},
    {"SURVIVAL;Model=ProportionalHazard;Keep;Res", "duration/veteran.csv",
     "CREATE;t100=time/100$\n"
     "SURVIVAL;Lhs=t100,status;Rhs=one;Model=ProportionalHazard;Start=-0.5,0;Keep=hz;Res=ih$",
     [](RegressHarness& h) { CheckGompertzPredictions(h, 137); }},
    {"SURVIVAL;Normal;Keep;Res;List", "duration/lung.csv",
     "CREATE;logt=log(time)$\n"
     "SURVIVAL;Lhs=logt,died;Rhs=one,age;Model=Weibull;Normal;Keep=hz;Res=ih;List$",
     [](RegressHarness& h) {
       CheckWeibullPredictions(h, "AGE", 228);
       EXPECT_TRUE(h.Has("Obsrvd.Time  exp(bx)=prdT  Intg.Hazard")) << h.Dump();
     }},
    {"SURVIVAL;Select;Keep;Res", "duration/sim_select.csv",
     "PROBIT;Lhs=sel;Rhs=one,w;Hold$\n"
     "SURVIVAL;Lhs=logt,died;Rhs=one,x;Model=Weibull;Select;Keep=hz;Res=ih$",
     [](RegressHarness& h) { CheckWeibullPredictions(h, "X", 20); }},
    {"SURVIVAL;Fill: predictions for the rows outside the sample", "duration/lung.csv",
     "CREATE;logt=log(time)$\nREJECT;_obsno<=10$\n"
     "SURVIVAL;Lhs=logt,died;Rhs=one,age;Model=Weibull;Keep=hz;Res=ih;Fill$",
     [](RegressHarness& h) {
       ASSERT_TRUE(Clean(h)) << h.Dump();
       const Values ih = Column("IH", 12);
       ASSERT_EQ(ih.size(), 12u);
       const Values b = RegressHarness::Matrix("B");
       const double sigma = RegressHarness::Scalar("S");
       const Values age = Column("AGE", 12), lt = Column("LOGT", 12);
       for (int i = 0; i < 12; ++i) {
         const double H = std::pow(std::exp(-b[0] - b[1] * age[static_cast<std::size_t>(i)] +
                                            lt[static_cast<std::size_t>(i)]),
                                   1.0 / sigma);
         EXPECT_NEAR(ih[static_cast<std::size_t>(i)], H, 1e-9 * (1 + H)) << i;
       }
     }},
    {"LOGLINEAR;Zib without a list: the constant alone", "",
     ReadFile("tests/oracle/duration/sim.csv") +
         "LOGLINEAR;Lhs=yzib;Rhs=one,x;Model=Binomial;Trials=10;Zib$",
     [](RegressHarness& h) {
       ASSERT_TRUE(Clean(h)) << h.Dump();
       const Values b = RegressHarness::Matrix("B"), v = RegressHarness::Matrix("VARB");
       ASSERT_EQ(b.size(), 3u);
       h.Run("LOGLINEAR;Lhs=yzib;Rhs=one,x;Model=Binomial;Trials=10;Zib=one$");
       ExpectClose(b, RegressHarness::Matrix("B"), RelativeOrAbsolute(1e-12), "B");
       ExpectClose(v, RegressHarness::Matrix("VARB"), RelativeOrAbsolute(1e-12), "VARB");
     }},
    {"LOGLINEAR;Hfn without a list: the constant alone", "",
     ReadFile("tests/oracle/duration/cats.csv") +
         "LOGLINEAR;Lhs=hwt;Rhs=one,bwt;Model=Inverse;Hfn$",
     [](RegressHarness& h) {
       // In this sample the scale and the constant of the variance function are not separately
       // identified: the fit converges on the ridge, where the covariance is singular (143).
       // Whatever the end, the form without a list ends exactly as the form with the constant.
       EXPECT_FALSE(h.HasNotAvailable("Hfn")) << h.Dump();
       const std::vector<std::string> errors = h.Errors();
       const Values b = RegressHarness::Matrix("B");
       const double logl = RegressHarness::Scalar("LOGL");
       h.bridge_.Clear();
       h.Run("LOGLINEAR;Lhs=hwt;Rhs=one,bwt;Model=Inverse;Hfn=one$");
       EXPECT_EQ(h.Errors(), errors);
       ExpectClose(b, RegressHarness::Matrix("B"), RelativeOrAbsolute(1e-12), "B");
       EXPECT_EQ(logl, RegressHarness::Scalar("LOGL"));
     }},
    {"SURVIVAL;Model=InverseGauss;Cluster=", "duration/lung.csv",
     "CREATE;logt=log(time)$\nSURVIVAL;Lhs=logt,died;Rhs=one,age,sex;Model=InverseGauss;Cluster=4$",
     [](RegressHarness& h) {
       ASSERT_TRUE(Clean(h)) << h.Dump();
       const auto ref = ReadReference("tests/oracle/duration/invgauss_cluster_reference.txt");
       ExpectClose(RegressHarness::Matrix("B"), ref.at("igcl.reported"), RelativeOrAbsolute(1e-5),
                   "B");
       ExpectClose(RegressHarness::StandardErrors(), ref.at("igcl.reported_se"),
                   RelativeOrAbsolute(1e-4), "clustered se");
     }},
};

TEST(OptionForms, EachRunsWithItsNumbers) {
  for (const FormCase& c : kCases) {
    SCOPED_TRACE(c.name);
    RegressHarness h(900 * 2100);
    if (*c.csv != '\0') RegressHarness::LoadCsv(c.csv);
    h.Run(c.commands);
    for (const std::string& line : h.Errors())
      EXPECT_EQ(line.find(" 890:"), std::string::npos) << line;
    c.check(h);
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing

// WALD, SOLVE and FINTEGRATE end to end. WALD's delta-method values are checked against car's
// deltaMethod and the quadrature sums against statmod's rules (tests/oracle/userfunc/
// make_function_commands_oracle.R); the small cases have values known by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ExpectClose;
using testing::RegressHarness;

class FunctionCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ref_ = testing::ReadReference("tests/oracle/userfunc/function_commands_reference.txt");
    ASSERT_FALSE(ref_.empty());
  }
  void LoadMtcars() {
    testing::LoadColumns({"MPG", "WT", "HP"}, {ref_["data.mpg"], ref_["data.wt"], ref_["data.hp"]});
  }
  void Run(const std::string& command) {
    h_.bridge_.Clear();
    h_.Run(command);
  }
  std::string FirstError() const {
    if (h_.Errors().empty()) return "";
    std::string e = h_.Errors()[0];
    e.erase(e.find_last_not_of(' ') + 1);
    return e;
  }

  std::map<std::string, std::vector<double>> ref_;
  RegressHarness h_;
};

TEST_F(FunctionCommandsTest, WaldOfGivenEstimatesAndCovariance) {
  // b = (0, 1.5), V = I in packed form: f = b2 - 1 = 0.5, s.e. 1, W = 0.25.
  Run("WALD;Labels=b1,b2;Start=0,1.5;Covariance=1,0,1;Fn1=b2-1$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("WALDFNS"), {0.5}, {.relative = 1e-9, .absolute = 1e-12}, "f");
  ExpectClose(RegressHarness::Matrix("VARWALD"), {1.0}, {.relative = 1e-8, .absolute = 1e-12},
              "vf");
  ExpectClose(RegressHarness::Matrix("JACOBIAN"), {0.0, 1.0}, {.relative = 1e-8, .absolute = 1e-12},
              "jacobian");
  EXPECT_NEAR(RegressHarness::Scalar("WALD"), 0.25, 1e-8);
  EXPECT_TRUE(h_.Has("WALD procedure. Estimates and standard errors for nonlinear functions and"))
      << h_.Dump();
  EXPECT_TRUE(h_.Has("Wald Statistic             =      0.25000")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Prob. from Chi-squared[ 1] =      0.61708")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Functions are computed at means of variables")) << h_.Dump();
  EXPECT_TRUE(h_.Has("WaldFcns")) << h_.Dump();
  EXPECT_TRUE(h_.Has(" Fncn(1)|")) << h_.Dump();
  // A restriction that holds exactly reports the floor, not zero.
  Run("WALD;Labels=b1,b2;Start=0,1.5;Covariance=1,0,1;Fn1=b2-1.5$");
  EXPECT_NEAR(RegressHarness::Scalar("WALD"), 0.001, 1e-12);
}

TEST_F(FunctionCommandsTest, WaldOfRegressionCoefficientsEqualsDeltaMethodInR) {
  LoadMtcars();
  Run("REGRESS;Lhs=mpg;Rhs=one,wt,hp$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  Run("WALD;Labels=b0,bw,bh;Start=B;Covariance=VARB;Fn1=bw/bh$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("WALDFNS"), ref_["ratio.value"],
              {.relative = 1e-7, .absolute = 1e-12}, "ratio");
  const std::vector<double> vf = RegressHarness::Matrix("VARWALD");
  ASSERT_EQ(vf.size(), 1U);
  EXPECT_NEAR(std::sqrt(vf[0]), ref_["ratio.se"][0], 1e-6 * ref_["ratio.se"][0]);
  // Two functions with their joint test; ;Keep=1,3 of three tests the first and the third
  // and keeps their numbers as row names.
  Run("WALD;Labels=b0,bw,bh;Start=B;Covariance=VARB;Fn1=bw/bh;Fn2=bw+bh$");
  ExpectClose(RegressHarness::Matrix("WALDFNS"), ref_["two.f"],
              {.relative = 1e-7, .absolute = 1e-12}, "f");
  ExpectClose(RegressHarness::Matrix("VARWALD"), ref_["two.vf"],
              {.relative = 1e-6, .absolute = 1e-12}, "vf");
  EXPECT_NEAR(RegressHarness::Scalar("WALD"), ref_["two.wald"][0], 1e-6 * ref_["two.wald"][0]);
  Run("WALD;Labels=b0,bw,bh;Start=B;Covariance=VARB;Fn1=bw/bh;Fn2=b0;Fn3=bw+bh;Keep=1,3$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("WALDFNS"), ref_["two.f"],
              {.relative = 1e-7, .absolute = 1e-12}, "kept f");
  EXPECT_NEAR(RegressHarness::Scalar("WALD"), ref_["two.wald"][0], 1e-6 * ref_["two.wald"][0]);
  // The table writes the names without their blanks.
  EXPECT_TRUE(h_.Has(" Fncn(1)|")) << h_.Dump();
  EXPECT_TRUE(h_.Has(" Fncn(3)|")) << h_.Dump();
  EXPECT_FALSE(h_.Has(" Fncn(2)|")) << h_.Dump();
}

TEST_F(FunctionCommandsTest, WaldNamesEstimatesByPositionAndByRange) {
  LoadMtcars();
  Run("REGRESS;Lhs=mpg;Rhs=one,wt,hp$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  const std::vector<double> b = RegressHarness::Matrix("B");
  const std::vector<double> V = RegressHarness::Matrix("VARB");
  // B(j) is the j-th estimate of the last model: the ratio has deltaMethod's value.
  Run("WALD;Fn1=B(2)/B( 3)$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("WALDFNS"), ref_["ratio.value"],
              {.relative = 1e-7, .absolute = 1e-12}, "ratio");
  EXPECT_NEAR(std::sqrt(RegressHarness::Matrix("VARWALD")[0]), ref_["ratio.se"][0],
              1e-6 * ref_["ratio.se"][0]);
  // ;FN*=B(2:3) makes one function per estimate: the estimates and their covariance block;
  // with a name the rows are the name and the index.
  Run("WALD;FN*=slope=B(2:3)$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("WALDFNS"), {b[1], b[2]},
              {.relative = 1e-12, .absolute = 1e-12}, "f");
  ExpectClose(RegressHarness::Matrix("VARWALD"), {V[4], V[5], V[7], V[8]},
              {.relative = 1e-6, .absolute = 1e-12}, "vf");
  EXPECT_TRUE(h_.Has("  SLOPE2|")) << h_.Dump();
  EXPECT_TRUE(h_.Has("  SLOPE3|")) << h_.Dump();
  // Listed functions come first, the range after them.
  Run("WALD;Fn1=B(1);FN*=2*B(2:3)$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("WALDFNS"), {b[0], 2 * b[1], 2 * b[2]},
              {.relative = 1e-12, .absolute = 1e-12}, "three");
  // Five given estimates with a unit covariance: B(2:5) makes the four functions B(2)..B(5).
  Run("WALD;Labels=a,c,d,e,g;Start=1,2,3,4,5;Covariance=1,0,1,0,0,1,0,0,0,1,0,0,0,0,1;"
      "FN*=B(2:5)$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("WALDFNS"), {2, 3, 4, 5},
              {.relative = 1e-12, .absolute = 1e-12}, "four");
  EXPECT_NEAR(RegressHarness::Scalar("WALD"), 4 + 9 + 16 + 25, 1e-6);
}

TEST_F(FunctionCommandsTest, WaldFunctionsOfDataAtTheMeansAndAveraged) {
  LoadMtcars();
  Run("REGRESS;Lhs=mpg;Rhs=one,wt,hp$");
  const std::string wald = "WALD;Labels=b0,bw,bh;Start=B;Covariance=VARB;Fn1=bw*wt+bh*hp";
  // Linear in the data: the value at the means equals the average over the cars.
  for (const char* form : {"$", ";Average$"}) {
    SCOPED_TRACE(form);
    Run(wald + form);
    ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
    ExpectClose(RegressHarness::Matrix("WALDFNS"), ref_["average.value"],
                {.relative = 1e-8, .absolute = 1e-12}, "value");
    EXPECT_NEAR(std::sqrt(RegressHarness::Matrix("VARWALD")[0]), ref_["average.se"][0], 1e-6);
  }
  EXPECT_TRUE(h_.Has("Functions of data are averaged over the obs.")) << h_.Dump();
  // ;Keep without a list keeps the first function and its standard error per observation.
  Run(wald + ";Average;Keep$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  const int fn = FindVariable(EngineName("WALDFNCN"));
  const int se = FindVariable(EngineName("WALDFNSE"));
  ASSERT_GT(fn, 1);
  ASSERT_GT(se, 1);
  const std::vector<double> b = RegressHarness::Matrix("B");
  EXPECT_NEAR(FetchDataCell(1, fn - 1), b[1] * ref_["data.wt"][0] + b[2] * ref_["data.hp"][0],
              1e-8);
  // Each car's standard error is sqrt(g'VARB g) with g = (0, wt, hp), its gradient in b.
  const std::vector<double>& each = ref_["each.se"];
  ASSERT_EQ(each.size(), ref_["data.wt"].size());
  for (std::size_t i = 0; i < each.size(); ++i)
    EXPECT_NEAR(FetchDataCell(static_cast<int>(i) + 1, se - 1), each[i], 1e-6 * each[i])
        << "row " << i + 1;
  // An observation where a function cannot be computed does not count in the average: the
  // log of (wt - 3) exists only for the heavier cars.
  Run("WALD;Labels=b0,bw,bh;Start=B;Covariance=VARB;Fn1=bw*LOG(wt-3);Average$");
  double sum = 0.0;
  int n = 0;
  for (double w : ref_["data.wt"])
    if (w > 3.0) sum += std::log(w - 3.0), ++n;
  ExpectClose(RegressHarness::Matrix("WALDFNS"), {b[1] * sum / n},
              {.relative = 1e-8, .absolute = 1e-12}, "skipped");
}

TEST_F(FunctionCommandsTest, WaldTakesTheLastModelWithoutLabelsAndStartValues) {
  // A model whose labels name no data: the functions use its labels, B and VARB.
  testing::LoadColumns({"CONC", "RATE"},
                       {{0.02, 0.06, 0.11, 0.22, 0.56, 1.1}, {76, 97, 123, 159, 191, 207}});
  Run("NLSQ;Lhs=rate;Fcn=vm*conc/(k+conc);Labels=vm,k;Start=200,0.1$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  const std::vector<double> b = RegressHarness::Matrix("B");
  const std::vector<double> V = RegressHarness::Matrix("VARB");
  Run("WALD;Fn1=vm/k$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  const double g1 = 1.0 / b[1], g2 = -b[0] / (b[1] * b[1]);
  const double var = g1 * g1 * V[0] + 2.0 * g1 * g2 * V[1] + g2 * g2 * V[3];
  ExpectClose(RegressHarness::Matrix("WALDFNS"), {b[0] / b[1]},
              {.relative = 1e-9, .absolute = 1e-12}, "f");
  ExpectClose(RegressHarness::Matrix("VARWALD"), {var}, {.relative = 1e-6, .absolute = 1e-12},
              "vf");
}

TEST_F(FunctionCommandsTest, WaldByKrinskyRobb) {
  // A linear function: the simulated variance is near the exact one.
  Run("WALD;Labels=b1,b2;Start=0,1.5;Covariance=1,0,1;Fn1=b2-1;K&R$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("WALDFNS"), {0.5}, {.relative = 1e-9, .absolute = 1e-12}, "f");
  EXPECT_NEAR(RegressHarness::Matrix("VARWALD")[0], 1.0, 0.3);
  EXPECT_TRUE(h_.Has("Krinsky-Robb method used with")) << h_.Dump();
  // A singular covariance has no Cholesky factor.
  Run("WALD;Labels=b1,b2;Start=0,1.5;Covariance=1,1,1;Fn1=b2-1;K&R$");
  EXPECT_EQ(FirstError(), "Error    451: Covariance is singular, Cannot obtain Cholesky")
      << h_.Dump();
}

TEST_F(FunctionCommandsTest, SolveFindsTheRootsOfAFunction) {
  Run("SOLVE;Labels=x;Start=1;Fcn=x^2-2;Plot(x);Limits=0,3;Pts=11$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_TRUE(h_.Has("Newton iterations to search for any root near    1.000000")) << h_.Dump();
  EXPECT_TRUE(h_.Has("    1.414214")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Found  1 roots in the range X       =    0.0000 to     3.0000")) << h_.Dump();
  EXPECT_TRUE(h_.Has("   1.20000      1.50000        1.42500")) << h_.Dump();
  struct Case {
    std::string command, line;
  };
  const std::vector<Case> cases = {
      // More than ten sign changes: ten brackets.
      {"SOLVE;Labels=x;Start=1;Fcn=SIN(x);Plot(x);Limits=0,100;Pts=101$",
       "Found 10 roots in the range"},
      {"SOLVE;Labels=x;Start=2;Fcn=x^2-4;Plot(x);Limits=0,3;Pts=11$",
       "Starting value is a root of the function."},
      {"SOLVE;Labels=x;Start=1;Fcn=x*0+1;Plot(x);Limits=0,3;Pts=11$",
       "Newton iterations. Derivative=0 at X       =  1.000000. Must exit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Run(c.command);
    EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
    EXPECT_TRUE(h_.Has(c.line)) << h_.Dump();
  }
}

TEST_F(FunctionCommandsTest, IntegralsByGridQuadratureAndSimulation) {
  struct Case {
    std::string command;
    double value;
    double tolerance;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"FINTEGRATE;Labels=x;Start=0;Fcn=x;Plot(x);Limits=0,1;Pts=11$", 0.5, 1e-7,
       "Grid is   11 points in [     0.000 to      1.000]"},
      {"FINTEGRATE;Labels=x;Start=0;Fcn=x*0+1;Plot(x);GL1$", ref_["laguerre20.weight_sum"][0], 1e-7,
       "Laguerre quadrature; 20 pts from    0 to +inf"},
      {"FINTEGRATE;Labels=x;Start=0;Fcn=x*EXP(-x);Plot(x);GL2$", ref_["laguerre20.x_exp"][0], 1e-6,
       "Value of the integral is         1.00000"},
      {"FINTEGRATE;Labels=x;Start=0;Fcn=EXP(-x^2);Plot(x);HR2$", ref_["hermite64.weight_sum"][0],
       1e-6, "Hermite  quadrature; 64 pts from -inf to +inf"},
      // E[z^2] over standard normal draws.
      {"FINTEGRATE;Labels=x;Start=0;Fcn=x^2;Plot(x);SIM;Pts=20000$", 1.0, 0.05,
       "Monte Carlo integral with10000 draws"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Run(c.command);
    ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
    EXPECT_NEAR(RegressHarness::Scalar("INTEGRAL"), c.value, c.tolerance);
    EXPECT_TRUE(h_.Has(c.line)) << h_.Dump();
  }
}

TEST_F(FunctionCommandsTest, RangeCommandsKeepTheirPointsAndValues) {
  // ;Res= receives the points of the range and ;Keep= the function values, in single
  // precision, in rows 1..n of new variables; the other rows are left alone.
  std::vector<double> zeros(12, 0.0);
  testing::LoadColumns({"Q"}, {zeros});
  for (const char* verb : {"SOLVE", "FINTEGRATE"}) {
    SCOPED_TRACE(verb);
    Run(std::string(verb) +
        ";Labels=x;Start=1;Fcn=x^2-2;Plot(x);Limits=0,3;Pts=11;Res=px;Keep=fx$");
    ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
    const int px = FindVariable(EngineName("PX"));
    const int fx = FindVariable(EngineName("FX"));
    ASSERT_GT(px, 1);
    ASSERT_GT(fx, 1);
    for (int r = 1; r <= 11; ++r) {
      const double x = 0.3 * (r - 1);
      EXPECT_EQ(FetchDataCell(r, px - 1), static_cast<double>(static_cast<float>(x))) << r;
      EXPECT_NEAR(FetchDataCell(r, fx - 1), x * x - 2.0, 1e-6) << r;
      EXPECT_EQ(FetchDataCell(r, fx - 1),
                static_cast<double>(static_cast<float>(FetchDataCell(r, fx - 1))));
    }
  }
}

TEST_F(FunctionCommandsTest, GmmFromMomentConditionsEqualsGmmInR) {
  LoadMtcars();
  // Exactly identified: the least-squares estimates, J near 0 and significance 1.
  Run("GMME;Labels=b0,b1;Start=30,-5;Fn1=mpg-b0-b1*wt;Fn2=(mpg-b0-b1*wt)*wt$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref_["ols.b"], {.relative = 1e-6, .absolute = 1e-12},
              "exact b");
  EXPECT_TRUE(h_.Has("Degrees of freedom = #eqn-#parms =    0")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Significance level              1.00000")) << h_.Dump();
  // Overidentified, identity weighting: gmm's first step with its sandwich covariance.
  const std::string moments =
      "GMME;Labels=b0,b1;Start=30,-5;Fn1=mpg-b0-b1*wt;Fn2=(mpg-b0-b1*wt)*wt;"
      "Fn3=(mpg-b0-b1*wt)*wt^2";
  Run(moments + "$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref_["gmm.identity.b"],
              {.relative = 1e-6, .absolute = 1e-12}, "identity b");
  ExpectClose(RegressHarness::Matrix("VARB"), ref_["gmm.identity.varb"],
              {.relative = 1e-5, .absolute = 1e-12}, "identity varb");
  EXPECT_EQ(RegressHarness::Matrix("SIGMA").size(), 9U);
  EXPECT_TRUE(h_.Has("Covariance matrix SIGMA of moments for GMM")) << h_.Dump();
  // The second step weights by the inverse of the first step's moment covariance.
  Run(moments + ";SIGMA=SIGMA$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref_["gmm.twostep.b"],
              {.relative = 1e-6, .absolute = 1e-12}, "two-step b");
  // Fewer moments than parameters; a weighting matrix of the wrong order.
  Run("GMME;Labels=b0,b1,b2;Start=30,-5,0;Fn1=mpg-b0-b1*wt;Fn2=(mpg-b0-b1*wt)*wt$");
  EXPECT_EQ(FirstError(), "Error    574: GMM estimator unidentified: NPARM > # equations.")
      << h_.Dump();
  Run("GMME;Labels=b0,b1;Start=30,-5;Fn1=mpg-b0-b1*wt;Fn2=(mpg-b0-b1*wt)*wt;SIGMA=SIGMA$");
  EXPECT_EQ(FirstError().substr(0, 13), "Error    429:") << h_.Dump();
}

TEST_F(FunctionCommandsTest, NonlinearSystemEqualsSystemfit) {
  const std::vector<std::string> names = {"INV1", "VALUE1", "CAPITAL1",
                                          "INV2", "VALUE2", "CAPITAL2"};
  std::vector<std::vector<double>> columns;
  for (const char* v : {"inv1", "value1", "capital1", "inv2", "value2", "capital2"})
    columns.push_back(ref_[std::string("grunfeld.") + v]);
  testing::LoadColumns(names, columns);
  const std::string system =
      "NLSURE;Lhs=inv1,inv2;Fn1=a1+b1*value1+c1*capital1;Fn2=a2+b2*value2+c2*capital2;"
      "Labels=a1,b1,c1,a2,b2,c2;Start=0,0,0,0,0,0";
  auto se = [] {
    const std::vector<double> V = RegressHarness::Matrix("VARB");
    std::vector<double> out;
    for (std::size_t i = 0; i < 6; ++i) out.push_back(std::sqrt(V[i * 6 + i]));
    return out;
  };
  // The default: GLS with the covariance of the least-squares residuals.
  Run(system + "$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref_["sur.b"], {.relative = 1e-6, .absolute = 1e-12},
              "sur b");
  ExpectClose(se(), ref_["sur.se"], {.relative = 1e-6, .absolute = 1e-12}, "sur se");
  EXPECT_NEAR(RegressHarness::Scalar("RSQRD"), ref_["sur.mcelroy"][0], 1e-7);
  EXPECT_TRUE(h_.Has("Used multiple    equation nonlinear GLS  .")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Covariance matrix used is (1/N)E'E")) << h_.Dump();
  // The equation table: systemfit's per-equation R-squared and residual sums of squares.
  EXPECT_TRUE(h_.Has("__ Equation   Mean of LHS   S.D. of LHS   R-squared   Sum of squares"))
      << h_.Dump();
  EXPECT_TRUE(h_.Has("Note, R-squared can be negative if not using unconstrained OLS."));
  for (int j = 1; j <= 2; ++j) {
    SCOPED_TRACE(j);
    const std::string head = "|  " + std::to_string(j) + " INV" + std::to_string(j);
    std::string row;
    for (const std::string& l : h_.Lines())
      if (l.rfind(head, 0) == 0) row = l;
    ASSERT_FALSE(row.empty()) << h_.Dump();
    std::replace(row.begin(), row.end(), 'D', 'E');
    double mean = 0, sd = 0, r2 = 0, ssr = 0;
    ASSERT_EQ(std::sscanf(row.c_str() + head.size(), "%lf %lf %lf %lf", &mean, &sd, &r2, &ssr), 4)
        << row;
    const auto u = static_cast<std::size_t>(j - 1);
    EXPECT_NEAR(mean, ref_["sur.eq_mean"][u], 1e-6);
    EXPECT_NEAR(sd, ref_["sur.eq_sd"][u], 1e-6);
    EXPECT_NEAR(r2, ref_["sur.eq_r2"][u], 1e-6);
    EXPECT_NEAR(ssr, ref_["sur.eq_ssr"][u], 1e-7 * ref_["sur.eq_ssr"][u]);
  }
  // Equation by equation: the pooled variance, or one variance per equation.
  Run(system + ";SIGMA=I$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref_["eqls.b"], {.relative = 1e-6, .absolute = 1e-12},
              "ols b");
  ExpectClose(se(), ref_["eqls.se_pooled"], {.relative = 1e-6, .absolute = 1e-12}, "pooled se");
  EXPECT_TRUE(h_.Has("Disturbances are uncorrelated")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Covariance matrix used is s-sqrd*I")) << h_.Dump();
  char line[64];
  std::snprintf(line, sizeof line, "Pooled variance is%16.7f", ref_["eqls.pooled"][0]);
  EXPECT_TRUE(h_.Has(line)) << line << "\n" << h_.Dump();
  Run(system + ";SIGMA=D$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref_["eqls.b"], {.relative = 1e-6, .absolute = 1e-12},
              "diagonal b");
  ExpectClose(se(), ref_["eqls.se_diagonal"], {.relative = 1e-6, .absolute = 1e-12}, "diagonal se");
  EXPECT_TRUE(h_.Has("Covariance matrix used is Diagonal")) << h_.Dump();
  // Three dependent variables for two equations; a weighting matrix of the wrong order.
  Run("NLSURE;Lhs=inv1,inv2,value1;Fn1=a1+b1*value1;Fn2=a2+b2*value2;Labels=a1,b1,a2,b2;"
      "Start=0,0,0,0$");
  EXPECT_EQ(FirstError().substr(0, 13), "Error    426:") << h_.Dump();
  const double three[] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  StoreNamedMatrix(three, EngineName("S3"), 3, 3);
  Run(system + ";SIGMA=S3$");
  EXPECT_EQ(FirstError().substr(0, 13), "Error    429:") << h_.Dump();
  // A name that is no matrix; a weighting matrix that cannot be inverted.
  Run(system + ";SIGMA=NOSUCH$");
  EXPECT_EQ(FirstError().substr(0, 13), "Error    428:") << h_.Dump();
  const double singular[] = {1, 1, 1, 1};
  StoreNamedMatrix(singular, EngineName("S2"), 2, 2);
  Run(system + ";SIGMA=S2$");
  EXPECT_EQ(FirstError().substr(0, 13), "Error    430:") << h_.Dump();
  EXPECT_EQ(RegressHarness::Scalar("OPT_EXIT"), 2.0);
}

TEST_F(FunctionCommandsTest, NonlinearSystemWithInstrumentsEqualsThreeStageLeastSquares) {
  std::vector<std::vector<double>> columns;
  for (const char* v : {"consump", "price", "income", "farmPrice", "trend"})
    columns.push_back(ref_[std::string("kmenta.") + v]);
  testing::LoadColumns({"CONSUMP", "PRICE", "INCOME", "FARMPR", "TREND"}, columns);
  const std::string system =
      "NLSURE;Lhs=consump,consump;Fn1=a1+b1*price+c1*income;"
      "Fn2=a2+b2*price+c2*farmpr+d2*trend;Labels=a1,b1,c1,a2,b2,c2,d2;Start=0,0,0,0,0,0,0;"
      "Inst=one,income,farmpr,trend";
  // One iteration over S: systemfit's three-stage least squares.
  Run(system + ";2ST$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref_["kmenta.3sls.b"],
              {.relative = 1e-6, .absolute = 1e-12}, "3sls b");
  const std::vector<double> V = RegressHarness::Matrix("VARB");
  std::vector<double> se;
  for (std::size_t i = 0; i < 7; ++i) se.push_back(std::sqrt(V[i * 7 + i]));
  ExpectClose(se, ref_["kmenta.3sls.se"], {.relative = 1e-6, .absolute = 1e-12}, "3sls se");
  EXPECT_TRUE(h_.Has("Used multiple    equation nonlinear 3S-IV.")) << h_.Dump();
  // Iterated: it settles within ten iterations over S, at systemfit's iterated estimates.
  Run(system + "$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  int iterations = 0;
  for (const std::string& l : h_.Lines())
    if (l.rfind("Iteration=", 0) == 0) ++iterations;
  EXPECT_GE(iterations, 2);
  EXPECT_LE(iterations, 10);
  ExpectClose(RegressHarness::Matrix("B"), ref_["kmenta.i3sls.b"],
              {.relative = 1e-5, .absolute = 1e-12}, "iterated b");
  // ;Lags=0: GMM weighted by the moments at the start values (here the three-stage
  // estimates), one pass, the GMM box.
  std::string start;
  for (double v : ref_["kmenta.3sls.b"]) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%.17g", start.empty() ? "" : ",", v);
    start += buf;
  }
  const std::string gmm =
      "NLSURE;Lhs=consump,consump;Fn1=a1+b1*price+c1*income;"
      "Fn2=a2+b2*price+c2*farmpr+d2*trend;Labels=a1,b1,c1,a2,b2,c2,d2;Inst=one,income,farmpr,"
      "trend;Lags=0;Start=";
  Run(gmm + start + "$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref_["kmenta.gmm.b"],
              {.relative = 1e-6, .absolute = 1e-12}, "gmm b");
  const std::vector<double> Vg = RegressHarness::Matrix("VARB");
  std::vector<double> seg;
  for (std::size_t i = 0; i < 7; ++i) seg.push_back(std::sqrt(Vg[i * 7 + i]));
  ExpectClose(seg, ref_["kmenta.gmm.se"], {.relative = 1e-6, .absolute = 1e-12}, "gmm se");
  EXPECT_TRUE(h_.Has("Instrumental Variables (NLGMM)")) << h_.Dump();
  EXPECT_TRUE(h_.Has("GMM Estimator - Lags      =  0 Periods")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Criterion is computed with   8 moments.")) << h_.Dump();
  char row[80];
  std::snprintf(row, sizeof row, "e(b)tZ inv(ZtWZ) Zte(b)     =  %.6f",
                ref_["kmenta.gmm.criterion"][0]);
  EXPECT_TRUE(h_.Has(row)) << row << h_.Dump();
  // From zero start values both residuals are consump: the moment covariance is singular and
  // the run goes on with fixed weighting, saying so.
  Run(gmm + "0,0,0,0,0,0,0$");
  EXPECT_TRUE(h_.Has("Warning. Singular GMM wt. matrix. Changing to NL3SLS.")) << h_.Dump();
  EXPECT_TRUE(h_.Has("This wt. matrix is NL3SLS, not true gmm.")) << h_.Dump();
}

TEST_F(FunctionCommandsTest, RangeErrorsAreNumbered) {
  struct Case {
    std::string command, error;
  };
  const std::vector<Case> cases = {
      {"FINTEGRATE;Labels=x;Start=0;Fcn=x;Plot(x);Limits=0,1;Pts=10$",
       "Error    364: FPLOT: Command must include ;PTS = number of points to plot"},
      {"FINTEGRATE;Labels=x;Start=0;Fcn=x;Plot(x);Pts=11$",
       "Error    365: FPLOT: Command must include ;LIMITS=lower,upper for range."},
      {"FINTEGRATE;Labels=x;Start=2;Fcn=x;Plot(x);Limits=0,1;Pts=11$",
       "Error    366: FPLOT: ;LIMITS=L,U. L and U must bracket the start value."},
      {"SOLVE;Labels=x;Start=1;Fcn=x;Limits=0,1;Pts=11$",
       "Error    367: FPLOT: Command must include ;PLOT(label)."},
      {"FINTEGRATE;Labels=x;Start=0;Fcn=x;Plot(z);Limits=0,1;Pts=11$",
       "Error    576: The variable in Plot(label) does not appear among ;Labels."},
      // The range form needs name(j1:j2) with 0 < j1 < j2; an index past the parameters
      // names nothing.
      {"WALD;Labels=b1,b2;Start=0,1;FN*=B(2:1)$",
       "Error    785: Error in construction FN*=label*vector(j1:j2)"},
      {"WALD;Labels=b1,b2;Start=0,1;FN*=B(1-2)$",
       "Error    785: Error in construction FN*=label*vector(j1:j2)"},
      {"WALD;Labels=b1,b2;Start=0,1;FN*=B(1:3)$",
       "Error    759: Name in expr not label,variable,scalar,matrix,list,or FNi."},
      // A lag order that is no number is the pre-scan's.
      {"NLSURE;Lhs=one,one;Fn1=a;Fn2=b;Labels=a,b;Start=0,0;Inst=one;Lags=x$",
       "Error    753: ;LAGS=value for LSDV estimator. Could not read value."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Run(c.command);
    EXPECT_EQ(FirstError(), c.error) << h_.Dump();
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

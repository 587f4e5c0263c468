// NLSQ, MINIMIZE and MAXIMIZE end to end, against R (tests/oracle/userfunc/
// make_nlsq_oracle.R): nonlinear least squares with its covariance forms and the hand-over to
// BFGS, nonlinear instrumental variables, a probit log-likelihood maximised under Newton and
// BFGS, a function of the parameters alone, the stored results, and the numbered errors of
// the set-up.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/records/model_results_store.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "fsrc/userfunc/user_function_command.h"
#include "fsrc/userfunc/user_function_results.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ExpectClose;
using testing::RegressHarness;

std::map<std::string, std::vector<double>> Reference() {
  return testing::ReadReference("tests/oracle/userfunc/nlsq_reference.txt");
}

class NlsqCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ref_ = Reference();
    ASSERT_FALSE(ref_.empty());
  }
  void LoadPuromycin() {
    std::vector<double> csq;
    for (double c : ref_["data.conc"]) csq.push_back(c * c);
    testing::LoadColumns({"CONC", "RATE", "CSQ"}, {ref_["data.conc"], ref_["data.rate"], csq});
  }
  void LoadMtcars() { testing::LoadColumns({"WT", "AM"}, {ref_["data.wt"], ref_["data.am"]}); }
  std::vector<double> Se() const {
    const std::vector<double> V = RegressHarness::Matrix("VARB");
    std::vector<double> se;
    const auto K = static_cast<std::size_t>(std::lround(std::sqrt(V.size())));
    for (std::size_t i = 0; i < K; ++i) se.push_back(std::sqrt(V[i * K + i]));
    return se;
  }

  std::map<std::string, std::vector<double>> ref_;
  RegressHarness h_;
};

constexpr const char* kPuromycin = "NLSQ;Lhs=rate;Fcn=vm*conc/(k+conc);Labels=vm,k;Start=200,0.1";

TEST_F(NlsqCommandTest, PuromycinEqualsNlsWithItsCovarianceForms) {
  LoadPuromycin();
  h_.Run(std::string(kPuromycin) + ";DFC$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref_["puromycin.b"],
              {.relative = 1e-6, .absolute = 1e-300}, "b");
  ExpectClose(Se(), ref_["puromycin.se"], {.relative = 1e-6, .absolute = 1e-300}, "se");
  EXPECT_NEAR(RegressHarness::Scalar("SUMSQDEV"), ref_["puromycin.sse"][0], 1e-8 * 1195.0);
  EXPECT_EQ(RegressHarness::Scalar("OPT_EXIT"), 0.0);
  EXPECT_EQ(RegressHarness::Scalar("NREG"), 12.0);
  EXPECT_EQ(RegressHarness::Scalar("KREG"), 2.0);
  EXPECT_TRUE(h_.Has("Nonlinear Least Squares Regression")) << h_.Dump();
  EXPECT_TRUE(h_.Has("      VM|")) << h_.Dump();
  // Without ;DFC s^2 divides by N; under ;Het the HC0 sandwich.
  h_.Run(std::string(kPuromycin) + "$");
  ExpectClose(RegressHarness::Matrix("VARB"), ref_["puromycin.varb_nodfc"],
              {.relative = 1e-6, .absolute = 1e-300}, "varb");
  h_.Run(std::string(kPuromycin) + ";Het$");
  ExpectClose(RegressHarness::Matrix("VARB"), ref_["puromycin.hc0"],
              {.relative = 1e-6, .absolute = 1e-300}, "hc0");
  EXPECT_TRUE(h_.Has("White heteroscedasticity robust covariance matrix")) << h_.Dump();
}

TEST_F(NlsqCommandTest, MaxitZeroReportsTheFitAndLmStatisticAtTheStartValues) {
  LoadPuromycin();
  h_.bridge_.Clear();
  h_.Run(std::string(kPuromycin) + ";Maxit=0$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), {200.0, 0.1}, {.relative = 0.0, .absolute = 1e-300},
              "b");
  EXPECT_NEAR(RegressHarness::Scalar("SUMSQDEV"), ref_["puromycin.sse0"][0], 1e-6);
  const double lm = ref_["puromycin.lm0"][0];
  EXPECT_NEAR(RegressHarness::Scalar("LMSTAT"), lm, 1e-6 * lm);
  char line[80];
  std::snprintf(line, sizeof line, "LM statistic computed at start values = %11.4f", lm);
  EXPECT_TRUE(h_.Has(line)) << line << "\n" << h_.Dump();
}

TEST_F(NlsqCommandTest, LinearizedStepIsHalvedWhereTheFunctionCannotBeComputed) {
  LoadPuromycin();
  // The first full Gauss-Newton step takes k to 0.054, where LOG(k-0.06) fails: the step is
  // halved and the linearized regression goes on to nls's estimates, with no switch to BFGS.
  h_.Run("NLSQ;Lhs=rate;Fcn=vm*conc/(k+conc)+0*LOG(k-0.06);Labels=vm,k;Start=200,0.1;DFC$");
  EXPECT_FALSE(h_.Has("Function is no longer computable")) << h_.Dump();
  EXPECT_FALSE(h_.Has("Switching to BFGS algorithm")) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref_["puromycin.b"],
              {.relative = 1e-6, .absolute = 1e-300}, "b");
  ExpectClose(Se(), ref_["puromycin.se"], {.relative = 1e-6, .absolute = 1e-300}, "se");
  EXPECT_EQ(RegressHarness::Scalar("OPT_EXIT"), 0.0);
}

TEST_F(NlsqCommandTest, LinearizedRegressionHandsOverToBfgsWhenNoHalvingCanBeComputed) {
  LoadPuromycin();
  // The added term is zero where it can be computed, and cannot be computed in a thin wedge
  // (half-angle 1e-5) around the first Gauss-Newton direction d from the start values (d
  // from R): every halving of the first step and the full step fall in it, so the second
  // iteration cannot evaluate the function; BFGS from the start values reaches nls's fit.
  const std::vector<double>& d = ref_["puromycin.gn_step0"];
  char cross[200], along[200];
  std::snprintf(cross, sizeof cross, "ABS((vm-200)*%.17g-(k-0.1)*%.17g)", d[1], d[0]);
  std::snprintf(along, sizeof along, "((vm-200)*%.17g+(k-0.1)*%.17g)", d[0], d[1]);
  h_.bridge_.Clear();
  h_.Run(std::string("NLSQ;Lhs=rate;Fcn=vm*conc/(k+conc)+0*LOG(") + cross + "-0.00001*" + along +
         "+1e-12);Labels=vm,k;Start=200,0.1;DFC;Output=1$");
  const std::string out = h_.Dump();
  const std::size_t first = out.find("Iteration=  1;");
  const std::size_t lost = out.find("Function is no longer computable");
  const std::size_t bfgs = out.find("Switching to BFGS algorithm");
  ASSERT_NE(first, std::string::npos) << out;
  ASSERT_NE(lost, std::string::npos) << out;
  ASSERT_NE(bfgs, std::string::npos) << out;
  EXPECT_LT(first, lost);
  EXPECT_LT(lost, bfgs);
  EXPECT_EQ(out.find("Iteration=  2;"), std::string::npos) << out;
  ExpectClose(RegressHarness::Matrix("B"), ref_["puromycin.b"],
              {.relative = 1e-6, .absolute = 1e-300}, "b");
  ExpectClose(Se(), ref_["puromycin.se"], {.relative = 1e-6, .absolute = 1e-300}, "se");
  EXPECT_NEAR(RegressHarness::Scalar("SUMSQDEV"), ref_["puromycin.sse"][0], 1e-8 * 1195.0);
}

TEST_F(NlsqCommandTest, InstrumentalVariablesEqualTheMinimisedCriterionInR) {
  LoadPuromycin();
  h_.bridge_.Clear();
  h_.Run(std::string(kPuromycin) + ";Inst=one,conc,csq$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref_["nliv.b"], {.relative = 1e-5, .absolute = 1e-300},
              "b");
  ExpectClose(RegressHarness::Matrix("VARB"), ref_["nliv.varb"],
              {.relative = 1e-4, .absolute = 1e-300}, "varb");
  EXPECT_NEAR(RegressHarness::Scalar("SUMSQDEV"), ref_["nliv.sse"][0], 1e-6 * 1202.0);
  EXPECT_TRUE(h_.Has("Instrumental Variables (NLIV)")) << h_.Dump();
}

TEST_F(NlsqCommandTest, MaximizedProbitEqualsGlmUnderBfgsAndNewton) {
  LoadMtcars();
  const std::string probit =
      "MAXIMIZE;Labels=b0,b1;Start=0,0;Fcn=am*LOG(PHI(b0+b1*wt))+(1-am)*LOG(1-PHI(b0+b1*wt))";
  h_.Run(probit + "$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref_["probit.b"], {.relative = 1e-5, .absolute = 1e-300},
              "b");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref_["probit.logl"][0], 1e-7);
  ExpectClose(RegressHarness::Matrix("VARB"), ref_["probit.opg_varb"],
              {.relative = 1e-4, .absolute = 1e-300}, "opg");
  EXPECT_TRUE(h_.Has("User Defined Optimization")) << h_.Dump();
  h_.Run(probit + ";Alg=Newton$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref_["probit.b"], {.relative = 1e-5, .absolute = 1e-300},
              "b");
  ExpectClose(RegressHarness::Matrix("VARB"), ref_["probit.newton_varb"],
              {.relative = 1e-4, .absolute = 1e-300}, "hessian");
}

TEST_F(NlsqCommandTest, FunctionOfTheParametersAloneHasUnitCovariance) {
  testing::LoadColumns({"X"}, {{1, 2, 3}});
  h_.Run("MINIMIZE;Labels=a,b;Start=0,0;Fcn=(a-1)^2+(b-2)^2$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), {1.0, 2.0}, {.relative = 1e-6, .absolute = 1e-300}, "b");
  EXPECT_EQ(RegressHarness::Matrix("VARB"), std::vector<double>(4, 1.0));
}

// A function without a finite optimum sends the search off to infinity: the command fails
// with 802 (after the search's warning 1236), shows no table of the last point and leaves B as
// it was. A bounded function stopped by the iteration limit still reports its last point, with
// the warning and EXITCODE 1.
TEST_F(NlsqCommandTest, UnboundedFunctionsEndWithAnErrorAndNoTable) {
  LoadPuromycin();
  for (const char* command :
       {"MAXIMIZE;Labels=a;Start=1;Fcn=a$", "MAXIMIZE;Labels=a;Start=1;Fcn=a*conc$",
        "MINIMIZE;Labels=a,b;Start=1,1;Fcn=a-b^2$"}) {
    SCOPED_TRACE(command);
    h_.bridge_.Clear();
    const std::vector<double> b_before = RegressHarness::Matrix("B");
    h_.Run(command);
    const std::vector<std::string> errors = h_.ErrorsBut(1236);
    ASSERT_EQ(errors.size(), 1u) << h_.Dump();
    EXPECT_EQ(errors[0].rfind("Error    802: Function is unbounded or the search diverged.", 0),
              0u);
    EXPECT_FALSE(h_.Has("User Defined Optimization")) << h_.Dump();
    EXPECT_EQ(RegressHarness::Matrix("B"), b_before);
  }
  h_.bridge_.Clear();
  h_.Run("MINIMIZE;Labels=a,b;Start=-1.2,1;Fcn=100*(b-a^2)^2+(1-a)^2;Maxit=5$");
  EXPECT_TRUE(h_.ErrorsBut(1236).empty()) << h_.Dump();
  EXPECT_TRUE(h_.HasError(1236, "not a converged optimum")) << h_.Dump();
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 1.0);
  EXPECT_TRUE(h_.Has("Maximum of    5 iterations.")) << h_.Dump();
  EXPECT_TRUE(h_.Has("User Defined Optimization")) << h_.Dump();
  EXPECT_EQ(RegressHarness::Matrix("B").size(), 2u);
}

TEST_F(NlsqCommandTest, ResultsAreStoredForLaterCommands) {
  LoadPuromycin();
  h_.Run(std::string(kPuromycin) + ";DFC;Table=puro;Res=e$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_EQ(PartialsModelSetup.type, 99);
  EXPECT_EQ(PartialsModelSetup.K, 2);
  EXPECT_GT(RegressHarness::Scalar("LMSTAT"), -1.0);
  EXPECT_NEAR(RegressHarness::Scalar("S"), std::sqrt(ref_["puromycin.sse"][0] / 10.0), 1e-6);
  // The residuals kept in E sum to the SSE when squared.
  const int e = FindVariable(EngineName("E"));
  ASSERT_GT(e, 1);
  double ss = 0.0;
  for (int r = 1; r <= 12; ++r) ss += std::pow(FetchDataCell(r, e - 1), 2);
  EXPECT_NEAR(ss, ref_["puromycin.sse"][0], 1e-6 * 1195.0);
  // The ;TABLE store keeps the model as "UserMini".
  const int slot = FindStoredModel(EngineName("PURO"));
  ASSERT_GT(slot, 0);
  const StoredModel& m = ModelResultsStore.model[static_cast<std::size_t>(slot)];
  EXPECT_EQ(m.label, EngineName("UserMini"));
  EXPECT_EQ(m.statistic_name[1], EngineName("Function"));
  EXPECT_EQ(m.parameter_count, 2);
}

TEST_F(NlsqCommandTest, FixedParametersKeepTheirStartValues) {
  LoadPuromycin();
  // ;Fix=list: k stays at its start value, vm is estimated alone (no variance for k).
  h_.Run(std::string(kPuromycin) + ";Fix=k$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  const std::vector<double> b = RegressHarness::Matrix("B");
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[1], 0.1);
  EXPECT_EQ(RegressHarness::Matrix("VARB")[3], 0.0);
  // vm given k: sum(y w) / sum(w w) with w = conc / (k + conc).
  double yw = 0.0, ww = 0.0;
  for (std::size_t i = 0; i < 12; ++i) {
    const double w = ref_["data.conc"][i] / (0.1 + ref_["data.conc"][i]);
    yw += ref_["data.rate"][i] * w;
    ww += w * w;
  }
  EXPECT_NEAR(b[0], yw / ww, 1e-5);
  // ;Fix without "=": nothing moves, the gradient at the start values is kept as GRADIENT.
  testing::LoadColumns({"WT", "AM"}, {ref_["data.wt"], ref_["data.am"]});
  h_.Run(
      "MAXIMIZE;Labels=b0,b1;Start=6,-2;Fcn=am*LOG(PHI(b0+b1*wt))+(1-am)*LOG(1-PHI(b0+b1*wt));"
      "Fix$");
  EXPECT_EQ(RegressHarness::Matrix("B"), (std::vector<double>{6.0, -2.0}));
  EXPECT_EQ(RegressHarness::Matrix("GRADIENT").size(), 2u);
}

TEST_F(NlsqCommandTest, PanelFunctionsAccumulateOverEachGroup) {
  testing::LoadColumns({"X"}, {ref_["panel.x"]});
  h_.Run("MINIMIZE;Labels=a;Start=0.1;Fcn=q=SUM(EXP(a*x))|LOG(q);Pds=3$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref_["panel.a"], {.relative = 1e-6, .absolute = 1e-300},
              "a");
  EXPECT_TRUE(h_.Has("    2 individuals. Group size is      3")) << h_.Dump();
  h_.bridge_.Clear();
  h_.Run("MINIMIZE;Labels=a;Start=0.1;Fcn=q=SUM(EXP(a*x))|LOG(q);Pds=4$");
  ASSERT_FALSE(h_.Errors().empty());
  // Six rows are no panel of four periods: the pre-scan's panel check refuses the command.
  EXPECT_EQ(h_.Errors()[0].substr(0, 13), "Error    668:");
}

TEST_F(NlsqCommandTest, SetUpErrorsAreNumbered) {
  LoadPuromycin();
  struct Case {
    std::string command;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"NLSQ;Fcn=a*conc;Labels=a;Start=1$",
       "Error    451: NLSQ must include ;INST if it does not include ;LHS"},
      {"MINIMIZE;Labels=a;Start=1$",
       "Error    571: MINIMIZE/MAXIMIZE needs function definition with ;FCN=..."},
      {"RPMAX;Labels=a(0.5|N);Fcn=a*conc;Start=1$",
       "Error    806: Start values are given in ;Labels=..."},
      {"RPMAX;Labels=a(0.5|N);Fcn=a*conc;Fix=a$",
       "Error    811: Use label[value] to fix paramters"},
      {"RPMAX;Labels=a[1],x(0.5);Fcn=a*conc+x$",
       "Error    818: RP Spec.  2:Only types N, C, L, U, T, O, Z supported"},
      {"RPMAX;Labels=a[1],x(0.5|N];Fcn=a*conc+x$",
       "Error    816: RP Spec.  2:Unpaired enclosures. Found (...] or [..."},
      {"RPMAX;Labels=a1;Fcn=a1*conc$", "Error    815: RP Spec.  1:Did not find opening ( or ["},
      {"RPMAX;Labels=a(x|N);Fcn=a*conc$",
       "Error    817: RP Spec.  1:Problem reading starting value"},
      {"RPMAX;Labels=a(1|N01);HFR=conc;Fcn=a*conc$",
       "Error    819: RP Spec.  1:Problem in pattern for heterogeneity"},
      {"RPMAX;Labels=a(1|N);Fcn=0*a*conc$",
       "Warning 1151: User fn. in RPMIN/MAX is nonpositive. Using Log(.)?"},
      {"MINIMIZE;Labels=a;Start=1;Fcn=(a-conc*v)^2;SIM=100,rate$",
       "Error    573: Variable name for quadrature equals a variable name."},
      {"MINIMIZE;Labels=a;Start=1;Fcn=(a-conc*v)^2;HR1=a$",
       "Error    573: Variable name for quadrature equals a parameter name."},
      {"MINIMIZE;Labels=a;Start=1;Fcn=(a-conc*v)^2;SIM=100,v;SDV=1,*,*,1,*,*$",
       "Error    724: Expected no more than 5 specifications in ;SDV=list of 1 or"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    h_.bridge_.Clear();
    h_.Run(c.command);
    const std::vector<std::string> e = h_.Errors();
    ASSERT_FALSE(e.empty()) << h_.Dump();
    std::string first = e[0];
    while (!first.empty() && first.back() == ' ') first.pop_back();
    EXPECT_EQ(first, c.error);
  }
}

// The random-parameter map: random means first, scales, heterogeneity terms and the
// correlations, with the terms a specification holds fixed or tied.
TEST(RandomParameterMapTest, LabelsBuildTheFullMap) {
  RandomParameterMapRecord map;
  int parameter = 0;
  std::string reason;
  ASSERT_EQ(ReadRandomParameterLabels("c[2],beta(0.5|N10),gam(1|C01),del(3|.O11)",
                                      {EngineName("INCOME"), EngineName("AGE")}, 1, map, parameter,
                                      reason),
            0)
      << reason;
  std::vector<std::string> labels;
  for (int p = 1; p <= map.full_count; ++p)
    labels.push_back(std::string(map.label[static_cast<std::size_t>(p)].str()));
  const std::vector<std::string> expected = {"BETA",     "GAM",      "DEL",      "C",
                                             "sBETA",    "sGAM",     "sDEL",     "BET1INC1",
                                             "BET1AGE2", "GAM2INC1", "GAM2AGE2", "DEL3INC1",
                                             "DEL3AGE2", "GAM2BET1", "DEL3BET1", "DEL3GAM2"};
  EXPECT_EQ(labels, expected);
  const std::vector<int> estimated(map.estimated.begin() + 1, map.estimated.end());
  EXPECT_EQ(estimated, (std::vector<int>{1, 1, 1, 1, 1, 0, -3, 1, 0, 0, 1, 1, 1, 0, 0, 0}));
  EXPECT_EQ(map.random_count, 3);
  EXPECT_EQ(map.listed_start[1], 2.0);
  EXPECT_EQ(map.free_count, 9);
}

// The random-parameter blocks of the table from a hand-made estimate vector: two correlated
// random parameters, one nonrandom, their L elements, and the appended standard deviations.
TEST(RandomParameterMapTest, CorrelatedBlocksGetPositiveScalesAndStandardDeviations) {
  UserFunctionEstimatesRecord r;
  // b: m1, m2, c | l11, l22 | l21
  r.K = 6;
  r.b = {0, 1.0, 2.0, 3.0, -0.5, 0.4, 0.3};
  r.V.assign(37, 0.0);
  for (int i = 1; i <= 6; ++i) r.V[static_cast<std::size_t>((i - 1) * 6 + i)] = 0.01 * i;
  r.labels = {EngineName(),         EngineName("ALPHA"), EngineName("BETA"),    EngineName("C"),
              EngineName("sALPHA"), EngineName("sBETA"), EngineName("ALP1BET2")};
  r.random_count = 2;
  r.mean_count = 3;
  r.correlated = 1;
  std::vector<int> codes = {0, 1, 2, 3, 4, 5, 6};
  PrepareRandomParameterBlocks(r, codes);
  ASSERT_EQ(r.K, 8);
  EXPECT_EQ(r.b[4], 0.5);  // the negative scale made positive
  EXPECT_EQ(std::string(r.labels[7].str()), "sdALPHA");
  EXPECT_EQ(std::string(r.labels[8].str()), "sdBETA");
  EXPECT_NEAR(r.b[7], 0.5, 1e-15);
  EXPECT_NEAR(r.b[8], std::sqrt(0.3 * 0.3 + 0.4 * 0.4), 1e-15);
  // var(sd2) = (l21/sd)^2 v(l21) + (l22/sd)^2 v(l22)
  EXPECT_NEAR(r.V[8 * 8], (0.09 * 0.06 + 0.16 * 0.05) / 0.25, 1e-15);
  EXPECT_EQ(codes[1], 1001);
  EXPECT_EQ(codes[3], 2003);
  EXPECT_EQ(codes[4], 4004);
  EXPECT_EQ(codes[6], 5006);
  EXPECT_EQ(codes[7], 6007);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

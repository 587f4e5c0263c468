// FUNCTION, NLSQ (with and without instruments), MINIMIZE, MAXIMIZE, NLSURE and GMME evaluate
// the user functions a block of rows at a time and sum the blocks on the worker pool: the
// stored B, VARB and LOGL, the kept values and the printed output are the same bit for bit with
// one, two and eight lanes (small blocks, so that the sample spans many), and with the standard
// block size they are those of the walk over the rows. The fixture's six rows with age 17.5
// (observations 81, 306, 420, 483, 541, 572) fail log(age-18) in different blocks: the messages
// still name the first five in row order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fsrc/core/restore_on_exit.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/userfunc/user_function_blocks.h"
#include "tests/engine/regress_harness.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

struct Case {
  const char* name;
  const char* commands;
  const char* kept;  // a variable whose values are compared, or ""
  bool fails;        // rows fail, or the search stops short: the run reports errors or warnings
};

const Case kCases[] = {
    {"NlsqExponential",
     "CREATE;lage=log(age)$\nNLSQ;Lhs=lage;Fcn=a+c*exp(d*yrsmarr/10);Labels=a,c,d;"
     "Start=3,0.1,0.5$",
     "", false},
    {"NlsqWeightedHet",
     "CREATE;lage=log(age);w=1+religion/5$\n"
     "NLSQ;Lhs=lage;Fcn=a+c*yrsmarr^d;Labels=a,c,d;Start=3,0.1,1;Het;Wts=w$",
     "", false},
    {"MinimizeSquares", "MINIMIZE;Fcn=(rating-b0-b1*age/10)^2;Labels=b0,b1;Start=0,0$", "", false},
    {"MaximizeProbit",
     "CREATE;d=affairs>0$\nMAXIMIZE;Labels=b0,b1;Start=0,0;"
     "Fcn=d*LOG(PHI(b0+b1*yrsmarr/10))+(1-d)*LOG(1-PHI(b0+b1*yrsmarr/10))$",
     "", false},
    {"FunctionKeepDerivatives",
     "CREATE;d1=0;d2=0$\nNAMELIST;dl=d1,d2$\n"
     "FUNCTION;Labels=a,b;Start=1.5,-0.4;Fcn=a*Exp(b*yrsmarr/10)-a/rating;Keep=f;"
     "Derivatives=dl$",
     "D2", false},
    {"FunctionFailingRows",
     "CREATE;d1=0;d2=0$\nNAMELIST;dl=d1,d2$\n"
     "FUNCTION;Labels=a,b;Start=1.5,-0.4;Fcn=a*Exp(b*yrsmarr/10)+b*log(age-18);Keep=f;"
     "Derivatives=dl$",
     "F", true},
    // Derivatives by moving one parameter at a time through brackets, a power whose exponent
    // is a parameter, a quotient, a function of a parameter expression, a comparison and a
    // parameter of a squared term (g) apart from the others.
    {"FunctionDerivativesThroughNestedSteps",
     "CREATE;d1=0;d2=0;d3=0;d4=0$\nNAMELIST;dl=d1,d2,d3,d4$\n"
     "FUNCTION;Labels=a,b,c,g;Start=0.8,-0.3,1.2,0.5;"
     "Fcn=a*exp(b*(yrsmarr/10)^c)/(1+a^2)+LGP(b-c*age/40)*(rating>3)+sqr(c)*yrsmarr-g^2/rating;"
     "Keep=f;Derivatives=dl$",
     "D3", false},
    // At c = 17.4999 the rows with age 17.5 are computed, but not at c + h: only their
    // derivatives fail, and are reported as the walk reports them.
    {"FunctionDerivativeFailsAwayFromStart",
     "CREATE;d1=0;d2=0$\nNAMELIST;dl=d1,d2$\n"
     "FUNCTION;Labels=a,c;Start=0.5,17.4999;Fcn=a*yrsmarr+log(age-c);Keep=f;Derivatives=dl$",
     "D2", true},
    {"NlsqFailingRow",
     "CREATE;lage=log(age)$\nNLSQ;Lhs=lage;Fcn=a+c*log(age-18);Labels=a,c;Start=3,0.1$", "", true},
    // Instruments: fixed weighting (weighted), then GMM weighting built at the start values.
    // With these instruments the criterion has no interior optimum (c goes to 0 while d grows),
    // so on every lane count the search stops at its limit with the same warning 1236.
    {"NlsqInstrumentsWeighted",
     "CREATE;lage=log(age);w=1+religion/5$\nNLSQ;Lhs=lage;Fcn=a+c*exp(d*yrsmarr/10);"
     "Labels=a,c,d;Start=3,0.1,0.5;Inst=one,yrsmarr,religion,occup;Wts=w$",
     "", true},
    {"NlsqInstrumentsGmm",
     "CREATE;lage=log(age)$\nNLSQ;Lhs=lage;Fcn=a+c*exp(d*yrsmarr/10);Labels=a,c,d;"
     "Start=3,0.1,0.5;Inst=one,yrsmarr,religion,occup;Lags=0$",
     "", true},
    {"NlsqInstrumentsFailingRow",
     "CREATE;lage=log(age)$\nNLSQ;Lhs=lage;Fcn=a+c*log(age-18);Labels=a,c;Start=3,0.1;"
     "Inst=one,yrsmarr,religion$",
     "", true},
    // Two equations; then with instruments (three-stage), with GMM weighting, and a failing
    // row.
    {"NlsureTwoEquations",
     "CREATE;lage=log(age)$\nNLSURE;Lhs=lage,rating;Fn1=a1+c1*exp(d1*yrsmarr/10);"
     "Fn2=a2+c2*religion+e2*occup;Labels=a1,c1,d1,a2,c2,e2;Start=3,0.1,0.5,3,0.1,0$",
     "", false},
    {"NlsureInstruments",
     "NLSURE;Lhs=rating,religion;Fn1=a1+b1*yrsmarr;Fn2=a2+b2*age/10+c2*occup;"
     "Labels=a1,b1,a2,b2,c2;Start=4,-0.05,3,0.1,0;Inst=one,yrsmarr,age,occup,affairs$",
     "", false},
    {"NlsureInstrumentsGmm",
     "NLSURE;Lhs=rating,religion;Fn1=a1+b1*yrsmarr;Fn2=a2+b2*age/10+c2*occup;"
     "Labels=a1,b1,a2,b2,c2;Start=4,-0.05,3,0.1,0;Inst=one,yrsmarr,age,occup,affairs;Lags=0$",
     "", false},
    {"NlsureFailingRow",
     "NLSURE;Lhs=rating,yrsmarr;Fn1=a1+b1*log(age-18);Fn2=a2+b2*age;Labels=a1,b1,a2,b2;"
     "Start=3,0.1,0,0.2$",
     "", true},
    {"GmmeMoments",
     "CREATE;w=1+religion/5$\nGMME;Labels=b0,b1;Start=3,0;Fn1=rating-b0-b1*yrsmarr/10;"
     "Fn2=(rating-b0-b1*yrsmarr/10)*yrsmarr/10;Fn3=(rating-b0-b1*yrsmarr/10)*religion;Wts=w$",
     "", false},
    // At c = 17.5001 the moments of the rows with age 17.5 are computed, and at c + h, but not
    // at c - h.
    {"GmmeMomentFailsBelowStart",
     "GMME;Labels=a,c;Start=2,17.5001;Fn1=rating-a-log(age+c-35);"
     "Fn2=(rating-a-log(age+c-35))*yrsmarr$",
     "", true},
    {"GmmeFailingRow",
     "GMME;Labels=b0,b1;Start=3,0.1;Fn1=rating-b0-b1*log(age-18);"
     "Fn2=(rating-b0-b1*log(age-18))*yrsmarr$",
     "", true},
};

struct Fit {
  std::vector<double> b, v, kept;
  double logl = 0.0;
  std::string output;
  std::vector<std::string> errors;
  long long passes = 0;
};

Fit FitWith(const Case& c, int block_rows, int lanes, bool blocks = true) {
  const RestoreOnExit size(CriterionBlockSettings.block_rows, block_rows);
  const RestoreOnExit threads(CriterionBlockSettings.threads, lanes);
  const RestoreOnExit enabled(UserFunctionBlockSettings.enabled, blocks);
  const long long passes = UserFunctionBlockSettings.passes;
  RegressHarness h;
  RegressHarness::LoadCsv("limited/affairs.csv");
  h.Run(c.commands);
  Fit fit{RegressHarness::Matrix("B"),
          RegressHarness::Matrix("VARB"),
          {},
          RegressHarness::Scalar("LOGL"),
          h.Dump(),
          h.Errors(),
          UserFunctionBlockSettings.passes - passes};
  if (*c.kept != '\0') {
    const int v = FindVariable(EngineName(c.kept));
    for (int row = 1; v > 0 && row <= DataAreaShape.RowCount; ++row)
      fit.kept.push_back(FetchDataCell(row, v - 1));
  }
  return fit;
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

void ExpectSame(const Fit& a, const Fit& b, const std::string& what) {
  EXPECT_TRUE(SameBits(a.b, b.b)) << what << ": B";
  EXPECT_TRUE(SameBits(a.v, b.v)) << what << ": VARB";
  EXPECT_TRUE(SameBits(a.kept, b.kept)) << what << ": kept values";
  EXPECT_EQ(std::memcmp(&a.logl, &b.logl, sizeof(double)), 0) << what << ": LOGL";
  EXPECT_EQ(a.output, b.output) << what;
}

class UserFunctionThreads : public ::testing::TestWithParam<Case> {};

TEST_P(UserFunctionThreads, SameResultsWithAnyNumberOfLanesAndAsTheWalk) {
  const Case& c = GetParam();
  const Fit one = FitWith(c, 64, 1);
  EXPECT_GT(one.passes, 0) << "the rows were not evaluated in blocks";
  EXPECT_EQ(one.errors.empty(), !c.fails) << one.output;
  if (!c.fails) {
    ASSERT_FALSE(one.b.empty() && one.kept.empty()) << one.output;
  }
  ExpectSame(one, FitWith(c, 64, 2), "64-row blocks, 2 lanes");
  ExpectSame(one, FitWith(c, 64, 8), "64-row blocks, 8 lanes");
  const int standard = CriterionBlockSettingsRecord{}.block_rows;
  const Fit walk = FitWith(c, standard, 1, false);
  EXPECT_EQ(walk.passes, 0);
  ExpectSame(walk, FitWith(c, standard, 1), "one block");
  ExpectSame(walk, FitWith(c, standard, 8), "one block, 8 lanes");
  // The messages do not depend on the order of additions: the walk's, with small blocks too.
  EXPECT_EQ(one.errors, walk.errors);
}

INSTANTIATE_TEST_SUITE_P(Commands, UserFunctionThreads, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

// The first five failing rows are reported in row order although they lie in different
// blocks, then one closing line; every failing row keeps the missing-value code.
TEST(UserFunctionBlocks, FailingRowsAreReportedInRowOrderAcrossBlocks) {
  const Fit fit = FitWith(kCases[5], 64, 8);
  std::vector<std::string> messages;
  for (const std::string& e : fit.errors)
    if (e.find("590") != std::string::npos || e.find("Additional") != std::string::npos)
      messages.push_back(e);
  ASSERT_EQ(messages.size(), 6U) << fit.output;
  const char* ordinals[] = {"Obs.=    81", "Obs.=   306", "Obs.=   420", "Obs.=   483",
                            "Obs.=   541"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_NE(messages[static_cast<std::size_t>(i)].find(ordinals[i]), std::string::npos)
        << messages[static_cast<std::size_t>(i)];
    EXPECT_NE(messages[static_cast<std::size_t>(i)].find("Logminus"), std::string::npos);
  }
  EXPECT_NE(messages[5].find("Additional errors are occurring...."), std::string::npos);
  ASSERT_EQ(fit.kept.size(), 601U);
  for (int row : {81, 306, 420, 483, 541, 572})
    EXPECT_EQ(fit.kept[static_cast<std::size_t>(row - 1)], MissingValueCode) << row;
  EXPECT_NE(fit.kept[79], MissingValueCode);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing

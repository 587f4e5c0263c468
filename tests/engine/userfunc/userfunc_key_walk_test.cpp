// Every key the user-function commands are documented to take, walked through the command's
// own reader (tests/engine/key_walk.h). Each command runs on a small generated sample (120
// rows, groups of 5); the commands that work on a model (WALD without a function, PARTIALS)
// follow a PROBIT in the same command text.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "tests/engine/key_walk.h"

namespace tbk {
namespace TBK_TEST_FILE {

// Runs the user-function commands on a generated sample and checks how their keys are read. Two
// tests hand tables of command texts and keys to the key walker together with this loader; the
// other two run one command under two spellings in a fresh harness and require identical results.
// The sample comes from sines and cosines of the row number, with no random draws, so a failure
// repeats exactly. Commands name its columns in lower case, so a renamed column must be changed in
// the command texts too.
void LoadUserFunctionSample() {
  std::vector<std::vector<double>> c(7);
  for (int r = 0; r < 120; ++r) {
    const double x1 = std::sin(0.7 * r) + 0.3 * std::cos(1.3 * r);
    const double x2 = std::cos(0.45 * r);
    // One disturbance enters both Y and YB. It stays within 0.5 of zero and the exponential is
    // positive, so Y is above 0.5 in every row.
    const double e = 0.5 * std::sin(2.1 * r + 0.5);
    // The order here must match the names passed to LoadColumns below. The weight column stays
    // between 0.5 and 1.5, so no row has a zero or negative weight. The group number uses integer
    // division: rows 0 to 4 give 1 and rows 115 to 119 give 24.
    const double row[] = {1.0 + 0.8 * std::exp(0.5 * x1) + e,
                          x1 + 0.5 * x2 + 2.0 * e > 0.0 ? 1.0 : 0.0,
                          x1,
                          x2,
                          std::sin(0.2 * r + 1.0),
                          1.0 + 0.5 * std::sin(static_cast<double>(r)),
                          static_cast<double>(r / 5 + 1)};
    // The sample is stored by column, so each row is spread over the seven vectors.
    for (std::size_t j = 0; j < 7; ++j) c[j].push_back(row[j]);
  }
  testing::LoadColumns({"Y", "YB", "X1", "X2", "Z", "W", "ID"}, c);
}

TEST(UserFunctionKeyWalk, DocumentedKeysNeverLandInTheCatchAll) {
  // Each entry pairs a command text with the keys to try on it. An entry such as
  // "Inst=one,x1,x2;Pds=0" holds keys that are tried together. Covariances list the lower triangle
  // by rows, so two labels take three numbers: 1,0,1.
  const testing::KeyFamily families[] = {
      {"NLSQ;Lhs=y;Labels=a,b;Start=1,0.1;Fcn=a*exp(b*x1)",
       {"Wts=w", "Inst=one,x1,x2", "Het", "DFC", "Fix=b", "Fix", "Fix=ALL", "Maxit=50", "Alg=BFGS",
        "Output=1", "Tlg=1e-6", "Tlf=1e-6", "Tlb=1e-6", "Keep=k1", "Res=r1", "List", "Table=tb",
        "Inst=one,x1,x2;Pds=0", "Inst=one,x1,x2;Pds=2"}},
      {"NLSURE;Lhs=y,z;Labels=a,b,c;Start=1,0.1,0;Fn1=a*exp(b*x1);Fn2=c*x2",
       {"Wts=w", "Maxit=20", "2ST", "Inst=one,x1,x2", "SIGMA=I", "Output=1", "Alg=BFGS"}},
      {"MINIMIZE;Labels=a,b;Start=0,0;Fcn=(y-a-b*x1)^2",
       {"Wts=w", "Maxit=50", "Alg=BFGS", "Alg=Newton", "Output=1", "Tlg=1e-6", "Tlf=1e-6",
        "Tlb=1e-6", "Fix=b", "Fix", "Pds=5", "List", "Keep=k1"}},
      {"MAXIMIZE;Labels=a,b;Start=0,0;Fcn=-(y-a-b*x1)^2", {"Maxit=50", "Fix=b", "Pds=5"}},
      {"RPMIN;Labels=a,b(1|N);Start=0,0;Fcn=(y-a-b*x1)^2;Pds=5",
       {"Pts=10", "Draws=10", "Halton", "SDV=1", "HFR=x2"}},
      {"GMME;Labels=a,b;Start=1,0;Fn1=y-a-b*x1;Fn2=(y-a-b*x1)*x2",
       {"Maxit=50", "SIGMA=SIGMA", "Wts=w", "Output=1", "Alg=BFGS"}},
      {"NAMELIST;dl=x1,x2$\nFUNCTION;Labels=a,b;Start=1,0.5;Fcn=a*exp(b*x1);Keep=f1",
       {"Wts=w", "Derivatives=dl", "Pds=5"}},
      {"WALD;Labels=a,b;Start=1,0.5;Covariance=1,0,1;Fn1=a*b",
       {"Fn2=a-b", "Average", "Keep=1", "Average;Keep", "K&R", "K&R;Pts=10", "Draws=10"}},
      {"FPLOT;Labels=a;Start=0;Fcn=a^2;Plot(a)",
       {"Limits=0,1", "Pts=11", "Title=Mine", "Keep=fv;Res=av", "Pen=(red,2,dash)"}},
      {"SOLVE;Labels=a;Start=0.5;Fcn=a^2-0.25;Plot(a)", {"Limits=0,1", "Pts=11", "Plot"}},
      {"FINTEGRATE;Labels=a;Start=0;Fcn=a^2;Plot(a)",
       {"Limits=0,1", "Pts=11", "GL1", "GL2", "HR1", "HR2", "SIM;Pts=200", "Hf1;Hpt=10", "Hf2",
        "Gl1;Lpt=10"}},
  };
  // The loader is passed, not called, which leaves the loading of the sample to the walker.
  testing::WalkDocumentedKeys(families, LoadUserFunctionSample);
}

// The commands that work on the last model.
TEST(UserFunctionKeyWalk, ModelCommandsNeverLandInTheCatchAll) {
  // The PROBIT comes first in each text because the second command needs its estimates. It has
  // three coefficients (one, x1, x2), which is why the PARTIALS entry with its own values gives
  // three starts and 3*4/2 = 6 covariance elements.
  const testing::KeyFamily families[] = {
      {"PROBIT;Lhs=yb;Rhs=one,x1,x2$\nWALD;Fn1=b2-b3", {"Fn2=b2", "Average", "K&R;Pts=10"}},
      {"PROBIT;Lhs=yb;Rhs=one,x1,x2$\nPARTIALS;Effects:x1",
       {"Summary",
        "Means",
        "Average",
        "List",
        "Plot",
        "Plot(ci)",
        "Effects:x1;Pts=10",
        "Effects:x1/x2",
        "Effects:x1[-1:1:0.5]",
        "Quantiles",
        "Crosstab",
        "Outcome=1",
        "Wts=w",
        "Set:x2=0",
        "ATE",
        "ATET",
        "K&R",
        "Draws=10",
        "Adj",
        "Det",
        "Transition",
        "Save",
        "Keep=pe",
        "Start=0,0,0;Covariance=1,0,1,0,0,1",
        "Function=b1+b2*x1;Labels=b1,b2;Start=0,0"}},
      {"PROBIT;Lhs=yb;Rhs=one,x1,x2$\nSIMULATE;Scenario:x1=0",
       {"Plot", "List", "Average", "Set:x2=0", "Keep=sv"}},
  };
  testing::WalkDocumentedKeys(families, LoadUserFunctionSample);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

namespace tbk {
namespace TBK_TEST_FILE {

// NLSQ with instruments reads ;Pds=n as the GMM lag order, as ;Lags=n.
TEST(UserFunctionKeyWalk, NlsqPdsWithInstrumentsIsTheGmmLagOrder) {
  // The coefficients from each spelling, kept past the life of the harness that produced them.
  std::vector<double> b[2];
  const char* forms[] = {"Lags=2", "Pds=2"};
  for (int k = 0; k < 2; ++k) {
    // Each spelling gets its own harness and a newly loaded sample, so the second run does not
    // build on the first.
    testing::RegressHarness h;
    LoadUserFunctionSample();
    h.Run(std::string("NLSQ;Lhs=y;Labels=a,b;Start=1,0.1;Fcn=a*exp(b*x1);Inst=one,x1,x2;") +
          forms[k] + "$");
    // Equal estimates alone would also result if both spellings were ignored; the printed lag
    // order shows that the 2 was read.
    EXPECT_TRUE(h.Has("GMM Estimator - Lags      =  2 Periods")) << forms[k] << "\n" << h.Dump();
    b[k] = testing::RegressHarness::Matrix("B");
  }
  // Two empty matrices would compare equal, so the size is checked first: one element each for a
  // and b.
  ASSERT_EQ(b[0].size(), 2u);
  // Exact equality is intended: the two spellings should lead to the same arithmetic, not merely
  // to close answers.
  EXPECT_EQ(b[0], b[1]);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

namespace tbk {
namespace TBK_TEST_FILE {

// FINTEGRATE as the command dialog writes it: ;Vary(label) names the variable of integration as
// ;Plot(label) does, and ;Hf1 and ;Hf2 are the Hermite rules ;HR1 and ;HR2.
TEST(UserFunctionKeyWalk, IntegrationTakesTheDialogsNames) {
  // The dialog's spelling stands first in each pair and the equivalent one second. The last pair
  // sets limits and points without a Hermite rule, so it tests Vary alone.
  const char* pairs[][2] = {{"Vary(a);Hf1;Hpt=10", "Plot(a);HR1;Hpt=10"},
                            {"Vary(a);Hf2", "Plot(a);HR2"},
                            {"Vary(a);Limits=0,1;Pts=11", "Plot(a);Limits=0,1;Pts=11"}};
  for (const auto& pair : pairs) {
    double value[2] = {0.0, 0.0};
    for (int k = 0; k < 2; ++k) {
      // No sample is loaded, since the integrand uses only the labels a and b, with b held at its
      // start value of 1.
      testing::RegressHarness h;
      h.Run(std::string("FINTEGRATE;Labels=a,b;Start=0,1;Fcn=b*exp(-a^2);") + pair[k] + "$");
      EXPECT_TRUE(h.Errors().empty()) << pair[k] << "\n" << h.Dump();
      value[k] = testing::RegressHarness::Scalar("INTEGRAL");
    }
    // The integrand is positive everywhere, so a zero would mean that no integral was stored, and
    // two such zeros would pass the comparison below.
    EXPECT_NE(value[1], 0.0) << pair[1];
    EXPECT_EQ(value[0], value[1]) << pair[0];
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

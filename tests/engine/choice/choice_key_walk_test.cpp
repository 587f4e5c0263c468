// Every key the choice commands are documented to take, walked through the command's own
// reader (tests/engine/key_walk.h). Each command runs on a small generated sample (120 rows,
// groups of 5).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "tests/engine/key_walk.h"

namespace tbk {
namespace TBK_TEST_FILE {

// Fills the workspace with sines and cosines of the row number in place of random draws, so each
// call yields the same 120 rows and a repeated load changes no outcome.
void LoadSample() {
  // Held by column, as LoadColumns takes it: c[j] is one variable over all rows. The 9 here, the
  // entries of row, the bound of the inner loop and the name list must change together.
  std::vector<std::vector<double>> c(9);
  for (int r = 0; r < 120; ++r) {
    const double x1 = std::sin(0.7 * r) + 0.3 * std::cos(1.3 * r);
    const double x2 = std::cos(0.45 * r);
    // Plays the part of the disturbance. YB and Y3 share it, so the two outcomes are related
    // beyond x1 and x2; Y3B has a wave of its own.
    const double e = 1.2 * std::sin(2.1 * r + 0.5);
    const double s = x1 + x2 + e;
    const double s2 = x2 + std::cos(2.9 * r);
    // The order here is the order of the names given to LoadColumns. Row 0 has x1 = 0.3, x2 = 1
    // and e = 0.575, so YB is 1 and s = 1.875 puts Y3 in category 2. W stays between 0.5 and 1.5,
    // so weights are positive. The integer division r / 5 numbers the groups 1 to 24, matching
    // Pds=5.
    const double row[] = {x1 + 0.5 * x2 + e > 0.0 ? 1.0 : 0.0,
                          0.5 * x1 - x2 + std::cos(1.7 * r) > 0.0 ? 1.0 : 0.0,
                          s < -0.6 ? 0.0 : (s < 0.6 ? 1.0 : 2.0),
                          s2 < -0.5 ? 0.0 : (s2 < 0.5 ? 1.0 : 2.0),
                          x1,
                          x2,
                          std::sin(0.2 * r + 1.0),
                          1.0 + 0.5 * std::sin(static_cast<double>(r)),
                          static_cast<double>(r / 5 + 1)};
    for (std::size_t j = 0; j < 9; ++j) c[j].push_back(row[j]);
  }
  testing::LoadColumns({"YB", "YC", "Y3", "Y3B", "X1", "X2", "Z", "W", "ID"}, c);
}

TEST(ChoiceKeyWalk, DocumentedKeysNeverLandInTheCatchAll) {
  // Each family is a base command and the requests tried with it; requests that belong together
  // share one string, as in Het;Hfn=x2. Value lists must fit the base command's parameters: IVOP's
  // nine starts are three slopes, one threshold for Y3's three outcomes, rho, three instrument
  // coefficients and 1/sigma. Adding a regressor lengthens Start and Rst.
  const testing::KeyFamily families[] = {
      {"PROBIT;Lhs=yb;Rhs=one,x1",
       {"Wts=w",         "Robust",           "Cluster=id", "Choice",       "Summary",
        "Limit=0.4",     "Hosmer",           "Het;Hfn=x2", "Hold",         "Load;Start=0,0",
        "Match=mv",      "Marginal effects", "OLS",        "Table=tb",     "Keep=k1",
        "Res=r1",        "Prob=p1",          "List",       "Pds=5;Hpt=10", "ROC",
        "Model=Cloglog", "Start=0,0",        "Rst=b1,b2",  "Rh2=one,x2"}},
      {"ORDERED;Lhs=y3;Rhs=one,x1", {"Logit",        "Model=Comploglog",
                                     "Het;Hfn=x2",   "HO1=x2",
                                     "HO2=x2",       "Keep=k1",
                                     "Res=r1",       "Prob=p1",
                                     "List",         "Crosstab",
                                     "Full",         "Robust",
                                     "Cluster=id",   "OLS",
                                     "Table=tb",     "Ren",
                                     "Brant",        "Hazard;Endpoints=0,1,2",
                                     "Pds=5;Hpt=10", "Marginal effects",
                                     "Match=mv",     "Wts=w",
                                     "Start=0,0,0",  "Rst=b1,b2,b3",
                                     "Rh2=x2",       "Selection",
                                     "Correlated",   "DFE=id",
                                     "CKR=mm"}},
      {"LOGIT;Lhs=yb;Rhs=one,x1",
       {"Wts=w",
        "Robust",
        "Cluster=id",
        "Choice",
        "Summary",
        "Limit=0.4",
        "Hosmer",
        "Odds",
        "Hold",
        "Load;Start=0,0",
        "Prob=p1",
        "Marginal effects",
        "Het;Hfn=x2",
        "Pds=5",
        "Pds=5;Random",
        "CKR=mm",
        "Labels=a,b",
        "Table=tb",
        "Keep=k1",
        "Res=r1",
        "List",
        "OLS",
        "Match=mv",
        "ROC",
        "GME",
        "GME;Scale",
        "Kernel;Smooth=0.5",
        "Sel",
        "Start=0,0",
        "Rst=b1,b2"}},
      {"LOGIT;Lhs=y3;Rhs=one,x1", {"Tree=(0,1),(2)", "Prob=p1"}},
      {"MPROBIT;Lhs=yb,yc;Eq1=one,x1;Eq2=one,x2;Pts=20",
       {"Keep=k1", "List", "Res=r1", "Marginal effects", "Nbt=5", "Pds=2", "Start=0,0,0,0,0",
        "Utility=ul", "Sel", "Wts=w"}},
      {"BIVARIATE PROBIT;Lhs=yb,yc;Rh1=one,x1;Rh2=one,x2",
       {"Choice", "Fill", "Hf1=x2", "Hf2=x1", "Hold", "Selection", "Keep=k1", "Load", "List",
        "Marginal effects", "Model=Partial observability", "OLS", "Res=r1", "Summary", "Wts=w",
        "Start=0,0,0,0,0", "Rst=a,b,c,d,e", "Table=tb", "Cluster=id"}},
      {"IVOP;Lhs=y3,x2;Rhs=one,x1,x2;Inst=one,x1,z",
       {"Show", "Keep=k1", "Prob=p1", "Res=r1", "2Step", "Start=0,0,0,0,0,0,0,0,0"}},
      {"ORDERED;Lhs=y3,y3b;Rhs=one,x1;Rh2=one,x2",
       {"Keep=k1,k2", "List", "Res=r1", "Start=0,0,0,0,0,0,0", "Rst=a,b,c,d,e,f,g",
        "Cml:b(2)-b(5)=0"}},
  };
  // LoadSample is passed uncalled, leaving the walker to load the data; the test has no
  // expectation of its own.
  testing::WalkDocumentedKeys(families, LoadSample);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

// Every key the censored, truncated, grouped, lognormal, frontier, selection, bivariate tobit,
// switching and MIMIC commands are documented to take, walked through the command's own reader
// (tests/engine/key_walk.h). Each command runs on a small generated sample (200 rows, groups of
// 5); SELECT and FRONTIER;Select run after the probit they read. FRONTIER has no ;Prob, and
// NTOBIT and BTOBIT keep no predictions (;Keep, ;Res, ;List): those answer 890.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "tests/engine/key_walk.h"

namespace tbk {
namespace TBK_TEST_FILE {

// Fills the data area with the same 200 rows on each call, since sines and cosines of the row
// number stand in for random draws.
void LoadSample() {
  // The order here must match the order of the values in row below, because the two are paired by
  // position alone.
  const std::vector<std::string> names = {"YS", "YC", "YP", "YG", "D",  "YF", "Y2", "SEP",
                                          "X1", "X2", "Z",  "W",  "ID", "T",  "ST"};
  std::vector<std::vector<double>> c(names.size());
  for (int r = 0; r < 200; ++r) {
    const double x1 = std::sin(0.7 * r) + 0.3 * std::cos(1.3 * r);
    const double x2 = std::cos(0.45 * r);
    // z moves D but not ys, so the probit that SELECT reads has a regressor that the outcome
    // equation lacks.
    const double z = std::sin(0.2 * r + 1.0);
    // The disturbance shared by YS and YP; it is not stored as a column, so no command can use it
    // as a regressor.
    const double e = std::sin(2.1 * r + 0.5);
    const double ys = 1.0 + x1 + 0.5 * x2 + e;
    // Each outcome suits its command: YC is zero wherever ys <= 1, YP is an exponential and so
    // positive, YG is cut at the 0.5 and 1.5 that GROUPED passes as limits, and YF loses a
    // one-sided term, 0.8 sin^4. W stays within 0.5 to 1.5. For r = 0, ys = 1 + 0.3 + 0.5 + 0.479
    // = 2.279, so YC = 1.279 and YG = 3. The integer divisions come before the casts: r = 7 gives
    // ID 2, T 3, ST 1, and each stratum of 50 rows holds ten whole groups.
    const double row[] = {
        ys,
        std::max(0.0, ys - 1.0),
        std::exp(0.3 + 0.2 * x1 + 0.3 * e),
        ys < 0.5 ? 1.0 : (ys < 1.5 ? 2.0 : 3.0),
        0.3 + x1 - 0.5 * z + std::cos(2.9 * r) > 0.0 ? 1.0 : 0.0,
        1.0 + 0.5 * x1 + 0.15 * std::sin(3.1 * r) - 0.8 * std::pow(std::sin(1.9 * r), 4),
        std::max(0.0, 0.5 + x2 + std::cos(1.7 * r)),
        x2 + std::sin(static_cast<double>(r)) > 0.0 ? 1.0 : 0.0,
        x1,
        x2,
        z,
        1.0 + 0.5 * std::sin(static_cast<double>(r)),
        static_cast<double>(r / 5 + 1),
        static_cast<double>(r % 5 + 1),
        static_cast<double>(r / 50 + 1)};
    // Turns the row into columns; the bound is the number of names, so a name added without a
    // value would read past the end of row.
    for (std::size_t j = 0; j < names.size(); ++j) c[j].push_back(row[j]);
  }
  testing::LoadColumns(names, c);
}

// The keys of the coefficient table, the predictions and the optimiser that every
// likelihood command of the family takes (start values written per command).
#define TBK_SHARED_KEYS                                                                        \
  "Wts=w", "Cluster=id", "Cluster=id;Stratum=st", "Keep=k1", "Res=r1", "List", "Maxit=30",     \
      "Alg=BFGS", "Output=1", "Tlg=0.0001", "Tlf=0.0001", "Tlb=0.0001", "Table=tb", "Printvc", \
      "Test:b(2)=0"

// Makes no assertion itself: it builds the table of commands and keys and leaves running and
// judging them to the walk.
TEST(LimitedKeyWalk, DocumentedKeysNeverLandInTheCatchAll) {
  // The probit carries its own closing $ and line end, so it is a complete command ahead of the
  // one being walked; Hold keeps its results for that command.
  const char* held = "PROBIT;Lhs=d;Rhs=one,x1,z;Hold$\r\n";
  const std::string select = std::string(held) + "SELECT;Lhs=ys;Rhs=one,x1";
  // Like select, a named string because the table takes its c_str(), which is valid only while the
  // string lives unchanged.
  const std::string frontier_select = std::string(held) + "FRONTIER;Lhs=yf;Rhs=one,x1;Select";
  // Each entry pairs a base command, without its closing $, with key texts that have no leading
  // semicolon. Keys that work together share one text, as in "Upper;Limits=5". Start and Rst need
  // one item per parameter: TOBIT with one,x1 has two slopes and sigma, hence 0,0,1, and SELECT's
  // MLE adds rho, hence 0,0,1,0.
  const testing::KeyFamily families[] = {
      {"TOBIT;Lhs=yc;Rhs=one,x1",
       {TBK_SHARED_KEYS, "Limits=0", "Upper;Limits=5", "Limits=-1,5", "Model=IHS", "Hurdle",
        "Hurdle=one,x2", "Hurdle;Cor", "Het;Rh2=x2", "Pds=5", "Panel;Pds=5", "Marginal effects",
        "OLS", "Prob=p1", "Start=0,0,1", "Rst=b1,b2,s", "Fem;Pds=5", "Lcm;Pds=5;Pts=2"}},
      {"TOBIT;Lhs=yc,y2;Rhs=one,x1;Rh2=one,x2", {"Wts=w", "OLS", "Table=tb", "Maxit=30"}},
      {"TRUNCATION;Lhs=yp;Rhs=one,x1",
       {TBK_SHARED_KEYS, "Limits=0.5", "Upper;Limits=3", "Marginal effects", "OLS", "Prob=p1",
        "Start=0,0,1", "Rst=b1,b2,s"}},
      {"GROUPED;Lhs=yg;Rhs=one,x1;Limits=0.5,1.5",
       {TBK_SHARED_KEYS, "OLS", "Start=0,0,1", "Rst=b1,b2,s", "Marginal effects", "Fem;Pds=5"}},
      {"GROUPED;Lhs=yg,d;Rhs=one,x1;Rh2=one,z;Limits=0.5,1.5",
       {"Wts=w", "OLS", "Table=tb", "Cluster=id", "Maxit=30", "Alg=BFGS"}},
      {"LOGNORMAL;Lhs=yp;Rhs=one,x1",
       {TBK_SHARED_KEYS, "Limits=5", "OLS", "Start=0,0,0.3", "Rst=b1,b2,s"}},
      {"FRONTIER;Lhs=yf;Rhs=one,x1",
       {TBK_SHARED_KEYS,
        "Model=T",
        "Model=T;Rh2=z",
        "Model=E",
        "Model=G;Pts=20",
        "Model=G;Pts=20;Halton",
        "Model=R",
        "Model=BC95;Pds=5;Rh2=z",
        "Model=B;Pds=5",
        "Model=SC;Rh2=z",
        "Model=C",
        "Cost",
        "Het;Hfu=x2",
        "Het;Hfv=x2",
        "Str=st",
        "Eff=u1",
        "Techeff=te",
        "Costeff=ce;Cost",
        "CI",
        "Lowess",
        "Pds=5",
        "Panel;Pds=5",
        "PDE;Pds=5",
        "MOM;Pds=5",
        "Alg=DEA",
        "OLS",
        "Start=0,0,1,1",
        "Rst=b1,b2,l,s",
        "315Fix=0",
        "Par",
        "Fem;Pds=5"}},
      {frontier_select.c_str(), {"Techeff=te", "List", "Keep=k1", "Res=r1", "Maxit=30"}},
      {select.c_str(),
       {"Wts=w",
        "MLE",
        "MLE;Cluster=id",
        "MLE;Start=0,0,1,0",
        "MLE;Rst=a,b,s,r",
        "Margin",
        "Hfn=x2;MLE",
        "Tobit",
        "Table=tb",
        "Printvc",
        "Keep=k1",
        "Res=r1",
        "List",
        "MLE;Keep=k1;Res=r1",
        "MLE;List",
        "Limits",
        "All",
        "Maxit=30",
        "Alg=BFGS",
        "Test:b(2)=0",
        "SDV",
        "Rh2=one,x2;All;MLE;Start=1,0.5,1.2,0.4,0.5,-0.3,0.8,-0.3;SDV"}},
      {"NTOBIT;Lhs=yc,y2;Rhs=one,x1;Rh2=one,x2",
       {"Wts=w", "OLS", "Table=tb", "Cluster=id", "Maxit=30", "Alg=BFGS", "Printvc",
        "Start=0,0,1,0,0,1,0", "Rst=a,b,c,d,e,f,g"}},
      {"BTOBIT;Lhs=yc,y2;Rhs=one,x1;Rh2=one,x2",
       {"Wts=w", "OLS", "Table=tb", "Cluster=id", "Maxit=30", "Alg=BFGS", "Printvc"}},
      {"SWITCHING;Lhs=ys;Rhs=one,x1;Rh2=one,x2",
       {"Wts=w", "OLS", "Table=tb", "Cluster=id", "Maxit=30", "Alg=BFGS", "Printvc", "Max",
        "Sep=sep", "Sep=sep;Cor", "Keep=k1", "Res=r1", "List"}},
      {"MIMIC;Lhs=ys,d,y2;Rhs=x1,x2;Model=R,P,C",
       {"Pts=20", "Halton", "Maxit=30", "Alg=BFGS", "Wts=w", "Output=1"}},
  };
  // Passes the loader itself, not loaded data: nothing in this test calls LoadSample, so the walk
  // decides when the sample is built.
  testing::WalkDocumentedKeys(families, LoadSample);
}

#undef TBK_SHARED_KEYS

}  // namespace TBK_TEST_FILE
}  // namespace tbk

// Every key the SURVIVAL and LOGLINEAR commands are documented to take, walked through the
// command's own reader (tests/engine/key_walk.h). Each command runs on a small generated sample
// (150 rows, groups of 5): a positive duration with a failure indicator, two regressors, a
// count with its number of trials and a proportion.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "tests/engine/key_walk.h"

namespace tbk {
namespace TBK_TEST_FILE {

// Builds a fixed sample from sines and cosines, with no random generator, and runs lists of
// documented keys against SURVIVAL and LOGLINEAR on it. The test pairs a base command with the
// keys to try on it and hands these families, together with the loader itself, to
// WalkDocumentedKeys. The commands refer to the columns by the names given here, so renaming or
// dropping one means changing the families too.
void LoadDurationSample() {
  std::vector<std::vector<double>> c(11);
  for (int r = 0; r < 150; ++r) {
    const double x1 = std::sin(0.7 * r) + 0.3 * std::cos(1.3 * r);
    const double x2 = std::cos(0.45 * r);
    // Stays between 0.02 and 0.98, so its logarithm is finite and strictly negative; row 0 gives
    // about 0.730.
    const double u = 0.02 + 0.96 * (0.5 + 0.5 * std::sin(2.1 * r + 0.5));
    // Minus the log of u is positive and the exponential scales it by the regressors, which keeps
    // durations above zero. Row 0 has x1 = 0.3 and x2 = 1, so t is exp(0.32) * 0.315, about 0.433.
    const double t = std::exp(0.5 + 0.4 * x1 - 0.3 * x2) * -std::log(u);
    // Trials cycle through 4, 5 and 6.
    const double n = 4.0 + static_cast<double>(r % 3);
    // The share lies between 0.05 and 0.95, so the count falls below n; row 0 gives floor(4 *
    // 0.633) = 2.
    const double y = std::floor(n * (0.5 + 0.45 * std::sin(1.7 * r + x1)));
    // The order must match the names passed to LoadColumns, because values and names are paired by
    // position. Integer division makes the ID: rows 0 to 4 are group 1 and rows 145 to 149 group
    // 30, while GRP alternates 1 and 2. The weight stays between 0.5 and 1.5, and the last column
    // rescales u to between 0.05 and 0.95, a proportion strictly inside 0 and 1.
    const double row[] = {t + 0.01,
                          std::sin(3.3 * r) > -0.6 ? 1.0 : 0.0,
                          x1,
                          x2,
                          std::sin(0.2 * r + 1.0),
                          1.0 + 0.5 * std::sin(static_cast<double>(r)),
                          static_cast<double>(r / 5 + 1),
                          static_cast<double>(r % 2 + 1),
                          std::max(0.0, std::min(n, y)),
                          n,
                          0.05 + 0.9 * (u - 0.02) / 0.96};
    // Turns rows into columns; the 11 here has to equal the number of values in row and of vectors
    // in c.
    for (std::size_t j = 0; j < 11; ++j) c[j].push_back(row[j]);
  }
  testing::LoadColumns({"T", "CN", "X1", "X2", "Z", "W", "ID", "GRP", "YB", "NT", "FR"}, c);
}

TEST(DurationKeyWalk, DocumentedKeysNeverLandInTheCatchAll) {
  // An entry holding several keys joined by semicolons gives a key along with the ones it is used
  // with, as in the pairs with Pds=5. Lists of starting values and restrictions follow the model's
  // size: two for the hazards model with x1 and x2, three for the Weibull with one and x1. Select
  // has its own family because its base command first runs a PROBIT with ;Hold.
  const testing::KeyFamily families[] = {
      // Nonparametric (no regressors).
      {"SURVIVAL;Lhs=t,cn",
       {"Str=grp", "List", "Keep=k1", "Res=r1", "Fill", "Plot", "Int=5", "Model=Gompertz"}},
      // The proportional hazards model.
      {"SURVIVAL;Lhs=t,cn;Rhs=x1,x2",
       {"Str=grp", "Cluster=id", "Robust", "Wts=w", "Keep=k1", "Res=r1", "Plot", "Table=tb",
        "Start=0,0", "Rst=b1,0", "Cml:b(1)=0.1", "Maxit=50", "Alg=BFGS", "Hazard", "Entry=z",
        "TVC=x1", "Fix=x2"}},
      // The parametric models.
      {"SURVIVAL;Lhs=t,cn;Rhs=one,x1;Model=Weibull",
       {"Wts=w",
        "Cluster=id",
        "List",
        "Keep=k1",
        "Res=r1",
        "Fill",
        "OLS",
        "Plot",
        "Table=tb",
        "Start=0,0,1",
        "Rst=b1,b2,b3",
        "Cml:b(3)=1",
        "Maxit=50",
        "Alg=BFGS",
        "Tlg=1e-6",
        "Output=1",
        "Heterogeneity",
        "Hfn=x2",
        "Rh2=one,x2",
        "Rh2=one,x2;Logit",
        "Limits=0.1",
        "Limits=0.1;Upper",
        "Limit=0.1;Truncation",
        "Limit=5;Truncation;Upper",
        "Normal",
        "Pds=5",
        "Pds=5;FEM",
        "Pds=5;Rpm;Fcn=x1(n);Pts=10"}},
      {"PROBIT;Lhs=cn;Rhs=one,x2;Hold$\nSURVIVAL;Lhs=t,cn;Rhs=one,x1;Model=Weibull", {"Select"}},
      {"SURVIVAL;Lhs=t,cn;Rhs=one,x1;Model=Gamma", {"Theta=0.5", "Limits=0.5"}},
      {"SURVIVAL;Lhs=t,cn;Rhs=one,x1",
       {"Model=Exponential", "Model=Loglogistic", "Model=Lognormal", "Model=Gompertz",
        "Model=Gamma", "Model=F", "Model=Inverse gaussian", "Model=Logit"}},
      {"LOGLINEAR;Lhs=t;Rhs=one,x1",
       {"Model=Exponential",
        "Model=Weibull",
        "Model=Inverse gaussian",
        "Model=Inverse gaussian;Hfn=x2",
        "Model=Gamma",
        "Model=Geometric",
        "Model=Lognormal",
        "Model=Rayleigh",
        "Model=Z",
        "Model=GG",
        "Model=GB2",
        "Model=GB2(Dagum)",
        "Wts=w",
        "Cluster=id",
        "Keep=k1",
        "Res=r1",
        "List",
        "Margin",
        "Table=tb",
        "Start=0,0",
        "Rst=b1,b2",
        "Cml:b(2)=0.3",
        "Maxit=50",
        "Alg=BFGS",
        "Pds=5",
        "Pds=5;Normal",
        "Rem;Pds=5",
        "Model=Exponential;Rem;Pds=5",
        "Pds=5;FEM",
        "Pds=5;Fix",
        "Rpm;Fcn=x1(n);Pds=5;Pts=10"}},
      {"LOGLINEAR;Lhs=yb;Rhs=one,x1;Model=Binomial;Trials=nt",
       {"Zib=x2", "Zib", "Pds=5;Normal", "Keep=k1", "Trials=5"}},
      {"LOGLINEAR;Lhs=fr;Rhs=one,x1", {"Model=Beta", "Model=Power"}},
      {"LOGLINEAR;Lhs=t,cn;Rhs=one,x1;Model=Inverse gaussian", {"Keep=k1", "List"}},
      // The inverse Gaussian survival form.
      {"SURVIVAL;Lhs=t,cn;Rhs=one,x1;Model=Inverse gaussian",
       {"Keep=k1", "Res=r1", "List", "Plot", "Margin", "Hfn=x2", "Table=tb", "Cluster=id", "Wts=w",
        "Start=0,0,1", "Maxit=50"}},
  };
  // The loader is passed as a function, not called here, so loading the sample is left to the
  // walk.
  testing::WalkDocumentedKeys(families, LoadDurationSample);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

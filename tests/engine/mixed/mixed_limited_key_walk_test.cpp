// Every key the random-parameters and latent-class forms of TOBIT, GROUPED, FRONTIER and
// REGRESS are documented to take, walked through the driver's reader (tests/engine/key_walk.h).
// Each command runs on a small generated panel (200 rows, groups of 5) with few draws and
// iterations: only the reader's catch-all is looked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "tests/engine/key_walk.h"

namespace tbk {
namespace TBK_TEST_FILE {

void LoadSample() {
  const std::vector<std::string> names = {"YS", "YC", "YG", "YF", "X1", "Z", "W", "ID"};
  std::vector<std::vector<double>> c(names.size());
  for (int r = 0; r < 200; ++r) {
    const double x1 = std::sin(0.7 * r) + 0.3 * std::cos(1.3 * r);
    const double z = std::sin(0.2 * r + 1.0);
    const double e = std::sin(2.1 * r + 0.5);
    const double ys = 1.0 + x1 + 0.5 * std::cos(0.45 * r) + e;
    const double row[] = {
        ys,
        std::max(0.0, ys - 1.0),
        ys < 0.5 ? 1.0 : (ys < 1.5 ? 2.0 : 3.0),
        1.0 + 0.5 * x1 + 0.15 * std::sin(3.1 * r) - 0.8 * std::pow(std::sin(1.9 * r), 4),
        x1,
        z,
        1.0 + 0.5 * std::sin(static_cast<double>(r)),
        static_cast<double>(r / 5 + 1)};
    for (std::size_t j = 0; j < names.size(); ++j) c[j].push_back(row[j]);
  }
  testing::LoadColumns(names, c);
}

TEST(MixedLimitedKeyWalk, DocumentedKeysNeverLandInTheCatchAll) {
  const testing::KeyFamily families[] = {
      {"TOBIT;Lhs=yc;Rhs=one,x1;RPM;Fcn=x1(n);Pds=5;Pts=10;Maxit=2",
       {"Halton", "Cor", "AR1", "Hfr=z", "Par", "List", "Keep=k1", "Res=r1", "Table=tb", "Wts=w",
        "Rst=a,b,s,c", "Alg=BFGS", "Output=1", "Upper;Limits=3", "Limits=0", "Start=0.5,1,0.1,1"}},
      {"GROUPED;Lhs=yg;Rhs=one,x1;Limits=0.5,1.5;RPM;Fcn=x1(n);Pds=5;Pts=10;Maxit=2",
       {"Halton", "Cor", "List", "Table=tb", "Wts=w", "Keep=k1", "Par"}},
      {"REGRESS;Lhs=ys;Rhs=one,x1;RPM;Fcn=x1(n);Pds=5;Pts=10;Maxit=2",
       {"Halton", "Cor", "AR1", "Hfr=z", "Par", "List", "Keep=k1", "Res=r1", "Table=tb", "Wts=w",
        "Alg=BFGS"}},
      {"FRONTIER;Lhs=yf;Rhs=one,x1;RPM;Fcn=x1(n);Pds=5;Pts=10;Maxit=2",
       {"Halton", "Cor", "List", "Cost", "Eff=u1", "Techeff=te", "Rh2=z", "Table=tb", "Wts=w",
        "Keep=k1", "Res=r1", "Par"}},
      {"FRONTIER;Lhs=yf;Rhs=one,x1;Pds=5;Pts=10;Maxit=2", {"TRE", "TRE;Hf1=z", "TRE;Cost"}},
      {"TOBIT;Lhs=yc;Rhs=one,x1;LCM;Pds=5;Pts=2;Maxit=2",
       {"Classp=cp", "Par", "List", "Table=tb", "Wts=w", "Keep=k1", "Lcm=z"}},
      // REGRESS;Lcm is the latent class regression, with its own keys.
      {"REGRESS;Lhs=ys;Rhs=one,x1;LCM;Pds=5;Pts=2;Maxit=2", {"Wts=w", "Lcm=z", "Rh2=z"}},
      {"FRONTIER;Lhs=yf;Rhs=one,x1;LCM;Pds=5;Pts=2;Maxit=2",
       {"Classp=cp", "Par", "List", "Table=tb", "Eff=u1", "Techeff=te", "Cost"}},
  };
  testing::WalkDocumentedKeys(families, LoadSample);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

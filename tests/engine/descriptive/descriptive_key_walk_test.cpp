// Every key the descriptive commands are documented to take, walked through the command's own
// reader (tests/engine/key_walk.h). Each command runs on a small generated sample (120 rows,
// groups of 5): a continuous outcome, two regressors, a binary outcome and small integer codes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "tests/engine/key_walk.h"

namespace tbk {
namespace TBK_TEST_FILE {

// Feeds the documented option keys of twelve descriptive commands to a shared walker. One function
// generates the data as trigonometric functions of the row number, so each load gives the same
// sample, and the single test pairs base commands with option strings and hands both to
// testing::WalkDocumentedKeys. The option strings refer to the sample by column name, so a renamed
// column or a changed number of codes has to be carried into the table of families.
void LoadDescriptiveSample() {
  std::vector<std::vector<double>> c(8);
  for (int r = 0; r < 120; ++r) {
    const double x1 = std::sin(0.7 * r) + 0.3 * std::cos(1.3 * r);
    const double x2 = std::cos(0.45 * r);
    const double e = 0.6 * std::sin(2.1 * r + 0.5);
    // The order here must match the names given to LoadColumns. W stays between 0.5 and 1.5, so it
    // can serve as a positive weight. G cycles through 1 to 3 and H through 1, 4, 3, 2, which puts
    // ten rows in each of the twelve G by H cells.
    const double row[] = {1.0 + x1 + 0.5 * x2 + e,
                          x1 + 0.5 * x2 + 2.0 * e > 0.0 ? 1.0 : 0.0,
                          x1,
                          x2,
                          1.0 + 0.5 * std::sin(static_cast<double>(r)),
                          static_cast<double>(r / 5 + 1),
                          static_cast<double>(r % 3 + 1),
                          static_cast<double>((r * 7) % 4 + 1)};
    for (std::size_t j = 0; j < 8; ++j) c[j].push_back(row[j]);
  }
  testing::LoadColumns({"Y", "YB", "X1", "X2", "W", "ID", "G", "H"}, c);
}

TEST(DescriptiveKeyWalk, DocumentedKeysNeverLandInTheCatchAll) {
  // Lists of three labels or priors fit G's three codes. MATCH has a PROBIT with ;Hold in front of
  // it in its base command.
  const testing::KeyFamily families[] = {
      {"DSTAT;Rhs=y,x1",
       {"Wts=w", "All", "Normal", "Output=2", "Quantiles", "BoxPlots", "Plot", "Values", "Conf",
        "AR1", "Str=g", "Str=g;Labels=a,b,c", "Str=g;BoxPlots", "Str=g;All", "Str=g;Normal"}},
      {"IDENTIFY;Rhs=y", {"Pds=10", "Alg=Bartlett"}},
      {"MEANS;Rhs=y", {"Str=g", "Group=g", "Str=g;Labels=a,b,c"}},
      {"FREQ;Rhs=g", {"Labels=a,b,c"}},
      {"TABLES;Rhs=y,x1", {"Str=g", "Pds=5", "Cluster=id", "Wts=w", "Labels=a,b", "Category"}},
      {"CROSSTAB;Lhs=g;Rhs=h", {"Exact", "Labels=a,b,c", "Output=2", "Store=ct", "Test", "Wts=w"}},
      {"ALPHA;Rhs=y,x1,x2", {"Keep=sc", "Keep=sc;Labels=scale", "Mean"}},
      {"CLASSIFY;Lhs=g;Rhs=x1,x2",
       {"Prior=0.3,0.3,0.4", "Pool", "Var", "List", "Keep=cl", "Labels=a,b,c", "Wts=w"}},
      {"MSCORE;Lhs=yb;Rhs=one,x1,x2",
       {"Qnt=0.5", "Nbt=5", "End=5", "Ties", "Start=1,1,1", "Maxit=50"}},
      {"LOWESS;Lhs=y;Rhs=x1", {"Smooth=0.5", "Keep=lf", "Res=lr", "Smooth=0.3,0.1,0.7"}},
      {"QREG;Lhs=y;Rhs=one,x1", {"Qnt=0.25", "Quantile=0.25", "Nbt=5", "Pts=5", "Table=tb"}},
      {"PROBIT;Lhs=yb;Rhs=one,x1;Hold$\nMATCH;Lhs=y",
       {"Common", "List", "Nbt=5", "Range=0.1", "Kernel", "Kernel;Smooth=0.1", "Normal"}},
  };
  // The loader goes in as a function rather than being called here, which leaves the moment of
  // loading to the walker.
  testing::WalkDocumentedKeys(families, LoadDescriptiveSample);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

// Every key the plot commands are documented to take, walked through the command's own reader
// (tests/engine/key_walk.h): PLOT, MPLOT, SPLOT, HISTOGRAM, KERNEL and NPREG, each with its
// own keys and the text, legend and line settings that every plot takes (with the keys the
// command dialogs write, such as NPREG's ;MSE). Each command runs on
// a small generated sample (120 rows).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "tests/engine/key_walk.h"

namespace tbk {
namespace TBK_TEST_FILE {

void LoadPlotSample() {
  std::vector<std::vector<double>> c(6);
  for (int r = 0; r < 120; ++r) {
    const double x1 = std::sin(0.7 * r) + 0.3 * std::cos(1.3 * r);
    const double x2 = std::cos(0.45 * r);
    const double row[] = {x1 + 0.5 * x2 + 0.4 * std::sin(2.1 * r),
                          x1,
                          x2,
                          1.0 + 0.5 * std::sin(static_cast<double>(r)),
                          static_cast<double>(r % 3 + 1),
                          static_cast<double>(r % 7)};
    for (std::size_t j = 0; j < 6; ++j) c[j].push_back(row[j]);
  }
  testing::LoadColumns({"Y", "X1", "X2", "W", "G", "K"}, c);
}

// The text, legend and line settings of every plot.
const std::vector<const char*> kPlotSettings = {
    "Title=Mine",      "Yaxis=Values",       "Vaxis=Up",        "Subtitle=Below",
    "Legend",          "Legend=Key",         "Legend;Source=R", "Legend;Text=One\\Two",
    "Footer=End",      "Legend;Position=UR", "Legend;Line",     "Legend;Dots",
    "Legend;Border=30"};

std::vector<const char*> With(std::vector<const char*> own) {
  own.insert(own.end(), kPlotSettings.begin(), kPlotSettings.end());
  return own;
}

TEST(PlotKeyWalk, DocumentedKeysNeverLandInTheCatchAll) {
  const testing::KeyFamily families[] = {
      {"PLOT;Lhs=x1;Rhs=y",
       With({"Rh2=x2", "Str=g", "Regress", "Grid", "Fill", "Fill;Symbols", "Nosort", "Limits=-2,2",
             "Endpoints=-2,2", "Bars=0,1", "Area=-1,1", "Spikes=0", "List", "Centipede", "Positive",
             "45Degree", "Pen=(red,2,dash)", "Bubble;Wts=w", "Bubble;Wts=w;Labels=a"})},
      {"PLOT;Lhs=x1,x2;Rhs=y,w", With({"Bars=0", "Spikes=0"})},
      {"MPLOT;Lhs=x1;Rhs=y,x2", With({"Grid", "Fill", "Limits=-2,2", "Endpoints=-2,2"})},
      {"SPLOT;Rhs=y,x1,x2", {"Title=Mine", "Subtitle=Below"}},
      {"HISTOGRAM;Rhs=y", With({"Int=8", "Limits=-3,-1,0,1,3", "Limits=-3(1)3", "Width=0.5",
                                "Bin=0.2", "Group=g", "Group=g;Labels=a,b,c", "Normal", "Normal(R)",
                                "Kernel", "List", "Box", "Stack;Group=g", "Wts=w"})},
      {"HISTOGRAM;Rhs=k", {"Proportions", "Continuous", "Choices=a,b,c,d,e,f,g"}},
      {"KERNEL;Rhs=x1",
       With({"Kernel=Epanechnikov", "Smooth=0.4", "Pts=50", "Limits=-2,2", "Normal", "CDF",
             "Group=g", "Wts=w", "List", "KDE", "Keep=kd", "Res=kv", "Pen=(red,2,dash)"})},
      {"NPREG;Lhs=y;Rhs=x1", {"Smooth=0.4", "Pts=50", "Keep=kd", "Res=kv", "Kernel=Normal", "MSE"}},
  };
  testing::WalkDocumentedKeys(families, LoadPlotSample);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

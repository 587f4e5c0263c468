// FPLOT, SOLVE;Plot and CPLOT end to end: the requests the runner receives. The contour
// classes are those of the rule coded in R on the same grids
// (tests/oracle/plotdata/make_contour_oracle.R).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "fsrc/estimation/results/plot_senders.h"
#include "fsrc/userfunc/function_plots.h"
#include "tests/engine/regress_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::RegressHarness;

// Runs plotting commands through a RegressHarness and checks the requests it records in
// bridge_.plots, so what is tested is the data handed to the plotter and not a drawn picture.
// Column and KeyValues unpack a request into its value columns and key limits. For contours, Ref
// supplies the reference grid, codes and limits, and ExpectedKey picks from the limits those the
// key should show. Tests assert that no error was raised before they index into the plots. A
// harness used for a second run is cleared first where an empty plot list is the proof of a
// refusal.
const std::map<std::string, std::vector<double>>& Ref() {
  // Read on first use and then shared, so the returned reference stays valid until the program
  // ends.
  static const auto ref = testing::ReadReference("tests/oracle/plotdata/contour_reference.txt");
  return ref;
}

std::vector<float> Column(const CPlotRequest& r, int k) {
  const auto n = static_cast<std::ptrdiff_t>(r.points);
  // The values lie column after column, each r.points long: column 0 is x, column 1 the function
  // or y, and column 2 the contour class code.
  const auto first = r.values.begin() + k * n;
  return std::vector<float>(first, first + n);
}

std::string FirstError(const RegressHarness& h) {
  if (h.Errors().empty()) return "";
  std::string e = h.Errors()[0];
  // Trailing blanks go, so expected texts can be written without padding. For an all-blank message
  // the search gives npos, npos + 1 wraps to 0 and the whole text is erased.
  e.erase(e.find_last_not_of(' ') + 1);
  return e;
}

// The 15 limits of the key, each put back together from its two legend items.
std::vector<double> KeyValues(const CPlotRequest& r) {
  std::vector<double> key;
  // Testing j + 1 < size() skips an unpaired last item and, unlike size() - 1, cannot wrap around
  // on an empty legend.
  for (std::size_t j = 0; j + 1 < r.legend.size(); j += 2) {
    std::string first = r.legend[j];
    // The first item is brought to exactly eight characters, so the second continues at the ninth.
    // Blanks left at the end do no harm, since stod stops after the number.
    first.resize(8, ' ');
    key.push_back(std::stod(first + r.legend[j + 1]));
  }
  return key;
}

// The limits the key shows: from the largest down, the first four, then every second one.
std::vector<double> ExpectedKey(const std::vector<double>& limits) {
  std::vector<double> down(limits.rbegin(), limits.rend()), key;
  // d counts from 1 at the largest limit, so 1 to 4 and then 6, 8, ... 26 are kept: 4 + 11 = 15
  // values, the smallest limit among them. The input must hold 26 limits.
  for (int d = 1; d <= 26; ++d)
    if (d <= 4 || d % 2 == 0) key.push_back(down[static_cast<std::size_t>(d - 1)]);
  return key;
}

TEST(FunctionPlot, TheCurveOverTheRangeWithItsTitlesAndKeptValues) {
  RegressHarness h;
  h.Run("FPLOT;Labels=a;Start=0;Fcn=a^2-1;Plot(a);Limits=-1,2;Pts=13;Keep=fv;Res=av$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ASSERT_EQ(h.bridge_.plots.size(), 1u);
  const CPlotRequest& r = h.bridge_.plots[0];
  EXPECT_EQ(r.points, 13);
  EXPECT_EQ(r.series, 1);
  EXPECT_EQ(r.layout, 1);
  EXPECT_EQ(r.x_name, "A");
  EXPECT_EQ(r.keyword, "Function");
  EXPECT_EQ(r.title, "Plot of User Defined Function");
  EXPECT_EQ(r.subtitle, "A^2-1");
  EXPECT_EQ(r.settings.function_plot, 1);
  const std::vector<float> x = Column(r, 0), F = Column(r, 1);
  // FindVariable counts from 1 while FetchDataCell takes the column from 0, hence the - 1 below.
  // Data rows count from 1.
  const int fv = FindVariable(EngineName("FV")), av = FindVariable(EngineName("AV"));
  ASSERT_GT(fv, 0);
  ASSERT_GT(av, 0);
  for (int i = 0; i < 13; ++i) {
    // Thirteen points from -1 to 2 make 12 steps of 3 / 12 = 0.25.
    const double p = -1.0 + 0.25 * i;
    EXPECT_NEAR(x[static_cast<std::size_t>(i)], p, 1e-6) << i;
    EXPECT_NEAR(F[static_cast<std::size_t>(i)], p * p - 1.0, 1e-6) << i;
    // The kept values are the plotted single-precision ones.
    EXPECT_EQ(FetchDataCell(i + 1, fv - 1), F[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(FetchDataCell(i + 1, av - 1), x[static_cast<std::size_t>(i)]) << i;
  }
  EXPECT_LE(r.x_min, -1.0F);
  EXPECT_GE(r.x_max, 2.0F);
  // On this range a^2-1 runs from -1 at a = 0 to 3 at a = 2. The axes may reach further but must
  // not cut the curve.
  EXPECT_LE(r.y_min, -1.0F);
  EXPECT_GE(r.y_max, 3.0F);
}

TEST(FunctionPlot, TheSecondTitleLineFollowsTheLengthOfTheFunctionAndThePenIsTheCommands) {
  struct Case {
    std::string fcn, subtitle;
  };
  // Each "+0" adds two characters without changing the value, so the label a gives odd lengths and
  // aa even ones. The cases thus sit on both sides of each switch: 30 and 31, then 80 and 81.
  auto zeros = [](std::string text, int k) {
    while (k-- > 0) text += "+0";
    return text;
  };
  for (const Case& c : {Case{zeros("aa", 14), zeros("AA", 14)},  // 30 characters
                        Case{zeros("a", 15), "Function"},        // 31
                        Case{zeros("aa", 39), "Function"},       // 80
                        Case{zeros("a", 40), "User Defined Function"}}) {
    SCOPED_TRACE(c.fcn);
    RegressHarness h;
    h.Run("FPLOT;Labels=a,aa;Start=0,1;Fcn=" + c.fcn + ";Plot(a);Limits=0,1;Pts=11$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    ASSERT_EQ(h.bridge_.plots.size(), 1u);
    EXPECT_EQ(h.bridge_.plots[0].subtitle, c.subtitle);
  }
  RegressHarness h;
  h.Run("FPLOT;Labels=a;Start=0;Fcn=a;Plot(a);Limits=0,1;Pts=11;Title=Mine;Pen=(red,2,dash)$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ASSERT_EQ(h.bridge_.plots.size(), 1u);
  EXPECT_EQ(h.bridge_.plots[0].title, "Mine");
  const PlotPen& pen = h.bridge_.plots[0].settings.pens[0];
  EXPECT_EQ(pen.colour, 1);
  EXPECT_EQ(pen.width, 2);
  EXPECT_EQ(pen.style, 2);
  // Without this the plot drawn above would still be listed and the check for an empty list would
  // fail.
  h.bridge_.Clear();
  h.Run("FPLOT;Labels=a;Start=0;Fcn=a;Plot(a);Limits=0,1;Pts=11;Pen=(pink,2,dash)$");
  // The refusal gives two error lines, and the text about the pen is in the second.
  ASSERT_EQ(h.Errors().size(), 2u) << h.Dump();
  EXPECT_NE(h.Errors()[1].find("Check PEN setup in FPLOT. Not properly specified"),
            std::string::npos);
  EXPECT_TRUE(h.bridge_.plots.empty());
}

TEST(FunctionPlot, SolveDrawsTheFunctionItScanned) {
  RegressHarness h;
  h.Run("SOLVE;Labels=r;Start=1;Fcn=r^2-2;Plot(r);Limits=0,3;Pts=11$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // The scan steps by 3 / 10 = 0.3. The function is -0.56 at 1.2 and 0.25 at 1.5, so the sign
  // change that brackets the square root of 2 lies between these neighbours.
  EXPECT_TRUE(h.Has("  1.20000      1.50000        1.42500"));
  ASSERT_EQ(h.bridge_.plots.size(), 1u);
  const CPlotRequest& r = h.bridge_.plots[0];
  EXPECT_EQ(r.points, 11);
  EXPECT_EQ(r.x_name, "R");
  EXPECT_EQ(r.subtitle, "R^2-2");
  const std::vector<float> F = Column(r, 1);
  EXPECT_NEAR(F[0], -2.0F, 1e-6);
  EXPECT_NEAR(F[10], 7.0F, 1e-5);
}

TEST(ContourPlot, ClassesAndCodesAreThoseOfTheRuleOnTheSameGrid) {
  struct Case {
    const char* key;
    const char* command;
    int n;
  };
  for (const Case& c :
       {Case{"squares",
             "CPLOT;Labels=a,b;Start=0,0;Fcn=a^2+b^2;Plot(a,b);Limits=-5,5,-2.5,2.5;Pts=11$", 11},
        Case{"aexpb", "CPLOT;Labels=a,b;Start=1,0;Fcn=a*exp(b);Plot(a,b);Limits=0,2,-1,1;Pts=25$",
             25}}) {
    SCOPED_TRACE(c.key);
    RegressHarness h;
    // The second command is there for its Title and Footer, checked at the end of the loop. Its
    // plot is plots[1], and the reference data concern plots[0].
    h.Run(std::string(c.command) + "\r\nCPLOT;Labels=a,b;Start=0,0;Fcn=a+b;Plot(a,b);" +
          "Limits=-1,1,-1,1;Pts=11;Footer=Mine;Title=Given$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    ASSERT_EQ(h.bridge_.plots.size(), 2u);
    const CPlotRequest& r = h.bridge_.plots[0];
    const std::string key(c.key);
    EXPECT_EQ(r.points, c.n * c.n);
    // The x column is not counted: two series mean three columns, x, y and the class code.
    EXPECT_EQ(r.series, 2);
    EXPECT_EQ(r.layout, 5);
    EXPECT_EQ(r.grid_option, 1);
    EXPECT_EQ(r.pairing, 0);
    EXPECT_EQ(r.x_name, "A");
    EXPECT_EQ(r.keyword, "B");
    EXPECT_EQ(r.title, "Contour Plot of User Defined Function");
    EXPECT_EQ(r.settings.note, "Contour Plot of User Defined Function");
    const std::vector<float> x = Column(r, 0), y = Column(r, 1), code = Column(r, 2);
    const std::vector<double>& want = Ref().at(key + ".codes");
    ASSERT_EQ(code.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
      // Class codes are small whole numbers, which a float holds exactly, so plain equality is
      // right here.
      EXPECT_EQ(code[k], want[k]) << k;
      EXPECT_FLOAT_EQ(x[k], static_cast<float>(Ref().at(key + ".x")[k])) << k;
      EXPECT_FLOAT_EQ(y[k], static_cast<float>(Ref().at(key + ".y")[k])) << k;
    }
    const std::vector<double> shown = KeyValues(r), limits = ExpectedKey(Ref().at(key + ".limits"));
    ASSERT_EQ(r.legend.size(), 30u);
    ASSERT_EQ(shown.size(), 15u);
    // The key prints five decimals, as in 2.62500, so rounding may move a limit by half a unit of
    // the last one, 0.000005.
    for (std::size_t j = 0; j < 15; ++j) EXPECT_NEAR(shown[j], limits[j], 5e-6) << j;
    // The axes take in the grid with their margins.
    EXPECT_LE(r.x_min, x.front() - 0.015F * (x.back() - x.front()) + 1e-5F);
    EXPECT_GE(r.x_max, x.back());
    // The extremes of y are searched for, so this check does not depend on the order in which the
    // grid is walked.
    EXPECT_LE(r.y_min, *std::min_element(y.begin(), y.end()));
    EXPECT_GE(r.y_max, *std::max_element(y.begin(), y.end()));
    // The command's footer gives way to the plot's own; its title stays.
    EXPECT_EQ(h.bridge_.plots[1].settings.note, "Contour Plot of User Defined Function");
    EXPECT_EQ(h.bridge_.plots[1].title, "Given");
  }
}

TEST(ContourPlot, AConstantFunctionIsOneClass) {
  RegressHarness h;
  // The term 0*a*b keeps both labels in the function while its value stays 2.5 everywhere.
  h.Run("CPLOT;Labels=a,b;Start=0,0;Fcn=2.5+0*a*b;Plot(a,b);Limits=-1,1,-1,1;Pts=11$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ASSERT_EQ(h.bridge_.plots.size(), 1u);
  const CPlotRequest& r = h.bridge_.plots[0];
  // With all inner limits equal to 2.5, each cell lies on the edge of every class. The last match
  // counts, which is the top class, code 1.
  for (const float c : Column(r, 2)) EXPECT_EQ(c, 1.0F);
  // 25 classes have 26 limits. The outer two are widened by 5 percent, to 2.375 and 2.625, and all
  // three numbers survive printing with five decimals, so the key can be compared exactly.
  std::vector<double> limits(26, 2.5);
  limits.front() = 0.95 * 2.5;
  limits.back() = 1.05 * 2.5;
  EXPECT_EQ(KeyValues(r), ExpectedKey(limits));
  EXPECT_EQ(r.legend[0], "2.62500");
  EXPECT_EQ(r.legend[1], "");
}

TEST(ContourPlot, TheSmallestGridTakesEveryValueAsALimitAndASmallerOneIsRefused) {
  RegressHarness h;
  // 25 cells holding 1..25 in a scrambled order.
  std::vector<double> grid(25);
  // 7 and 25 share no factor, so k * 7 modulo 25 meets each remainder once: k = 0, 1, 4 give 1, 8,
  // 4.
  for (std::size_t k = 0; k < 25; ++k) grid[k] = static_cast<double>((k * 7) % 25 + 1);
  PlotRequestBlockRecord texts;
  // Called directly because the command already refuses ;Pts=10, so a 5 by 5 grid cannot be
  // reached through CPLOT.
  PlotFunctionContour(0.0, 1.0, 10.0, 0.5, 5, grid, "A", "B", texts);
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ASSERT_EQ(h.bridge_.plots.size(), 1u);
  std::vector<double> sorted(grid);
  std::sort(sorted.begin(), sorted.end());
  // The limits are taken from the values in ascending order, so a sorted copy is passed and grid
  // keeps its cell order for the comparison of codes below.
  const auto L = ContourClassLimits(sorted);
  EXPECT_DOUBLE_EQ(L[0], 0.95);
  for (std::size_t k = 1; k <= 24; ++k) EXPECT_EQ(L[k], static_cast<double>(k)) << k;
  EXPECT_DOUBLE_EQ(L[25], 26.25);
  // v lies in classes v and v + 1 (their shared limit): the last counts, 25 - v; 24 and 25
  // share the top class.
  const std::vector<float> codes = Column(h.bridge_.plots[0], 2);
  for (std::size_t k = 0; k < 25; ++k) {
    const int v = static_cast<int>(grid[k]);
    // Codes count down from the top, 26 minus the class. The value 1 ends class 1 and begins class
    // 2, so it gets 26 - 2 = 24, and code 25 does not occur.
    EXPECT_EQ(codes[k], static_cast<float>(v >= 24 ? 1 : 25 - v)) << v;
  }
  h.bridge_.Clear();
  PlotFunctionContour(0.0, 1.0, 0.0, 1.0, 4, grid, "A", "B", texts);
  EXPECT_EQ(FirstError(h), "Error   1123: Contour plot needs a grid of at least 5 by 5 points.");
  EXPECT_TRUE(h.bridge_.plots.empty());
}

TEST(ContourPlot, CommandErrorsAreNumbered) {
  const std::string head = "CPLOT;Labels=a,b;Start=0,0;Fcn=a*b;";
  struct Case {
    std::string rest, error;
  };
  // Each case departs in one point from a command that is accepted. 301 and 10 lie just outside
  // the accepted 11 to 300 points, and the range 1,2 for b leaves out its start value 0.
  const std::vector<Case> cases = {
      {"Plot(a);Limits=-1,1,-1,1;Pts=11$",
       "Error    576: CPLOT needs 2 labels in Plot(label1,label2) spec."},
      {"Plot(a,c);Limits=-1,1,-1,1;Pts=11$",
       "Error    576: The variable in Plot(label) does not appear among ;Labels."},
      {"Plot(a,b);Limits=-1,1,-1,1;Pts=301$",
       "Error   1124: CPLOT: ;PTS = number of points may not exceed 300."},
      {"Plot(a,b);Limits=-1,1,-1,1;Pts=10$",
       "Error    364: FPLOT: Command must include ;PTS = number of points to plot"},
      {"Plot(a,b);Limits=-1,1;Pts=11$",
       "Error    365: FPLOT: Command must include ;LIMITS=lower,upper for range."},
      {"Plot(a,b);Limits=-1,1,1,2;Pts=11$",
       "Error    366: FPLOT: ;LIMITS=L,U. L and U must bracket the start value."},
      {"Plot(a,b);Limits=-1,1,-1,1;Pts=11;Keep=f$",
       "Error    890: CPLOT;Keep is not available in this version."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rest);
    // A new harness for each case, since FirstError reads the oldest message and one from an
    // earlier case would hide the new one.
    RegressHarness h;
    h.Run(head + c.rest);
    EXPECT_EQ(FirstError(h), c.error) << h.Dump();
    EXPECT_TRUE(h.bridge_.plots.empty());
  }
  // The largest grid is drawn.
  RegressHarness h;
  h.Run(head + "Plot(a,b);Limits=-1,1,-1,1;Pts=300$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ASSERT_EQ(h.bridge_.plots.size(), 1u);
  // 300 points on each axis give 300 * 300 = 90000 cells.
  EXPECT_EQ(h.bridge_.plots[0].points, 90000);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

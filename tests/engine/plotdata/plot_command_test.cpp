// PLOT, MPLOT, ROSTER and PENS end to end: command text through the reader, the pre-scan and
// the routine to the plot request the runner receives. The fitted line of mtcars is checked
// against R's lm (tests/oracle/plot/make_plot_oracle.R).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fsrc/estimation/results/plot_texts.h"
#include "fsrc/transform/dates_command.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ExpectClose;
using testing::RegressHarness;
using testing::Relative;

class PlotCommand : public ::testing::Test {
 protected:
  void SetUp() override { h_.Run("PENS;RESET$"); }

  // x = 1..n, y = 2x + 1, z = x^2, w = 10 - x, g the stratum codes, c constant.
  void LoadLine(int n = 6) {
    std::vector<double> x, y, z, w, g, c;
    for (int i = 1; i <= n; ++i) {
      x.push_back(i);
      y.push_back(2.0 * i + 1.0);
      z.push_back(static_cast<double>(i) * i);
      w.push_back(10.0 - i);
      g.push_back(i % 3 + 1);
      c.push_back(4.0);
    }
    g.back() = 7;
    testing::LoadColumns({"X", "Y", "Z", "W", "G", "C"}, {x, y, z, w, g, c});
  }
  const std::vector<CPlotRequest>& Plots() const { return h_.bridge_.plots; }
  bool HasError(int code, const std::string& text) const {
    char head[32];
    std::snprintf(head, sizeof head, "%5d: ", code);
    for (const auto& e : h_.Errors())
      if (e.find(std::string(head) + text) != std::string::npos) return true;
    return false;
  }

  RegressHarness h_;
};

TEST_F(PlotCommand, FittedLineOfMtcarsMatchesLm) {
  const auto ref = testing::ReadReference("tests/oracle/plot/plot_reference.txt");
  h_.Run("READ;FILE=" + RegressHarness::Fixture("plot/mtcars.csv") + "$\r\n" +
         "PLOT;Lhs=wt;Rhs=mpg;Regress$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ASSERT_EQ(Plots().size(), 1u);
  const CPlotRequest& r = Plots()[0];
  EXPECT_EQ(r.pairing, 1);
  EXPECT_EQ(r.points, 34);
  ASSERT_EQ(r.legend.size(), 5u);
  EXPECT_EQ(r.legend[0], "MPG");
  const auto& legend = ref.at("mtcars.legend");
  for (int k = 0; k < 3; ++k) {
    char want[16];
    std::snprintf(want, sizeof want, "%.4f", legend[static_cast<std::size_t>(k)]);
    EXPECT_EQ(r.legend[static_cast<std::size_t>(k) + 1], want);
  }
  EXPECT_EQ(r.legend[4], "PLUSMINS");
  // The two added points at the ends of the X range, on R's line.
  for (int k = 0; k < 2; ++k) {
    const std::size_t at = 32 + static_cast<std::size_t>(k);
    ExpectClose(r.values[at], ref.at("mtcars.xends")[static_cast<std::size_t>(k)], Relative(1e-5),
                "line X end");
    ExpectClose(r.values[34 + at], ref.at("mtcars.yends")[static_cast<std::size_t>(k)],
                Relative(1e-5), "line Y end");
  }
}

TEST_F(PlotCommand, ExactLineGivesUnitFitAndPlusTags) {
  LoadLine(5);
  h_.Run("PLOT;Lhs=x;Rhs=y;Regress$");
  ASSERT_EQ(Plots().size(), 1u) << h_.Dump();
  const CPlotRequest& r = Plots()[0];
  EXPECT_EQ(r.legend, (std::vector<std::string>{"Y", "1.0000", "2.0000", "1.0000", "PLUSPLUS"}));
  ASSERT_EQ(r.values.size(), 14u);  // X then Y, each 5 points and the line's 2
  EXPECT_FLOAT_EQ(r.values[5], 1.0F);
  EXPECT_FLOAT_EQ(r.values[6], 5.0F);
  EXPECT_FLOAT_EQ(r.values[12], 3.0F);
  EXPECT_FLOAT_EQ(r.values[13], 11.0F);
}

TEST_F(PlotCommand, ErrorsEndTheCommandWithoutARequest) {
  LoadLine();
  struct Case {
    std::string command;
    int code;
    std::string text;
  } cases[] = {
      {"PLOT;Lhs=c;Rhs=y$", 517, "Cannot plot. No variation in C"},
      {"PLOT;Lhs=x;Rhs=y,c$", 517, "Cannot plot. No variation in C"},
      {"PLOT;Lhs=x,z;Rhs=y,w;Centipede$", 517, "Cannot produce centipede plot with > 1 LHS"},
      {"PLOT;Lhs=x,z;Rhs=y,w;Limits=0,30$", 517,
       "Limits and Endpoints must be determined internally."},
      {"PLOT;Lhs=x,z;Rhs=y,w;Nosort$", 517, "data must be sorted (internally) for multiple"},
      {"PLOT;Lhs=x,z;Rhs=y,w;Regress$", 517, ";Regression is not available with multiple"},
      {"PLOT;Lhs=x,z;Rhs=y,w;Str=g$", 517, "Cannot stratify data with multiple plots."},
      {"PLOT;Lhs=x,z,y,w,g,c;Rhs=x,z,y,w,g,c$", 517,
       "Multiple plots is limited to 5 LHS and RHS variables."},
      // Several faults: the last check's message stands.
      {"PLOT;Lhs=x,z;Rhs=y,w,g;Regress$", 517,
       "Multiple plot needs same number of RHS and LHS vars."},
      {"PLOT;Lhs=x,z;Rhs=y,w;Area=3,5$", 890, "PLOT;Area with several Lhs variables"},
      // A second X variable is never dropped quietly.
      {"PLOT;Lhs=x,z;Rhs=y$", 517, "Multiple plot needs same number of RHS and LHS vars."},
      {"PLOT;Lhs=x;Rhs=y,w;Str=g$", 518,
       "Stratified plot must use PLOT for 1 RHS & 1 LHS variable."},
      {"PLOT;Rhs=y;Str=g$", 518, "Stratified plot must use PLOT for 1 RHS & 1 LHS variable."},
      {"MATRIX;XM=[1,2/3,4];VM=[1/2/3]$\r\nMPLOT;Lhs=XM;Rhs=VM$", 178,
       "MATRIX:MPRD(B1,B2,...) or MPLOT, matrices not conformable."},
      {"PLOT;Lhs=x;Rhs=y;Pen(y)=(RED,5,SOLID)$", 591, "Width must be 1,2,3,4"},
      {"PLOT;Lhs=x;Rhs=y;Pen(y)=(RED,5,SOLID)$", 591, "Error in PEN setup. See earlier error"},
      {"PLOT;Lhs=x;Rhs=y;Pen(w)=(RED,1,SOLID)$", 591,
       "Variable in PEN(name) is not one of the RHS variables"},
      {"PLOT;Lhs=x;Rhs=y;Pen(nosuch)=(RED,1,SOLID)$", 591,
       "Variable in PEN(name) is not in names table for data"},
      {"PLOT;Lhs=x;Rhs=y;Title$", 701, "Expected text in command was not found"},
      {"PLOT;Lhs=x;Rhs=y;Maxit=5$", 890, "PLOT;Maxit is not available"},
      {"ROSTER;VALU$", 791, "Syntax error in ROSTER command"},
      {"ROSTER;VALU;List=Low = 1\\High\\Mid = 5$", 791, "Syntax error in ROSTER command"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    h_.bridge_.Clear();
    h_.Run(c.command);
    EXPECT_TRUE(HasError(c.code, c.text)) << h_.Dump();
    EXPECT_TRUE(Plots().empty());
  }
  // The pen that failed is back as it was.
  EXPECT_EQ(PenTable.pen[1].width, 1);
  EXPECT_EQ(PenTable.pen[1].colour, 0);
  // ;Title without its text: the two guidance lines.
  h_.bridge_.Clear();
  h_.Run("PLOT;Lhs=x;Rhs=y;Title$");
  EXPECT_TRUE(h_.Has("Title    in command must provide =text string.")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Use Title   =.; or =.$ if a blank line is desired.")) << h_.Dump();
}

TEST_F(PlotCommand, BubblePlotsHoldAtMost200Points) {
  LoadLine(201);
  h_.Run("PLOT;Lhs=x;Rhs=y;Bubble$");
  EXPECT_TRUE(HasError(517, "Bubble plot limit is 200 points.")) << h_.Dump();
  EXPECT_TRUE(Plots().empty());
  h_.bridge_.Clear();
  h_.Run("SAMPLE;1-4$\r\nPLOT;Lhs=x;Rhs=y;Bubble;Wts=z$");
  ASSERT_EQ(Plots().size(), 1u) << h_.Dump();
  const PlotSettingsCopy& s = Plots()[0].settings;
  EXPECT_EQ(s.bubbles, 4);
  // Sizes by the weights 1, 4, 9, 16: 3 trunc(10 (v - 1) / 15) + 5.
  EXPECT_EQ(s.bubble_size[0], 5);
  EXPECT_EQ(s.bubble_size[1], 11);
  EXPECT_EQ(s.bubble_size[3], 35);
  EXPECT_EQ(s.bubble_label[1], "  2");
  // MPLOT draws no bubbles: the command ends quietly without a plot.
  h_.bridge_.Clear();
  h_.Run("MATRIX;XM=[1,2/3,4];YM=[2,4/6,9]$\r\nMPLOT;Lhs=XM;Rhs=YM;Bubble$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_TRUE(Plots().empty());
}

TEST_F(PlotCommand, StrataSplitTheSeriesByCode) {
  LoadLine();  // codes 2, 3, 1, 2, 3, 7
  h_.Run("PLOT;Lhs=x;Rhs=y;Str=g$");
  ASSERT_EQ(Plots().size(), 1u) << h_.Dump();
  const CPlotRequest& r = Plots()[0];
  EXPECT_EQ(r.series, 3);
  EXPECT_EQ(r.legend, (std::vector<std::string>{"G=1", "G=2", "G=3"}));
  const float missing = -999.0F;
  // Series 1 (after the X column) keeps codes 1 and 7; rows 3 and 6.
  const std::vector<float> one(r.values.begin() + 6, r.values.begin() + 12);
  EXPECT_EQ(one, (std::vector<float>{missing, missing, 7, missing, missing, 13}));
  const std::vector<float> two(r.values.begin() + 12, r.values.begin() + 18);
  EXPECT_EQ(two, (std::vector<float>{3, missing, missing, 9, missing, missing}));
}

TEST_F(PlotCommand, ListPlotDrawsTheRosterValues) {
  LoadLine();
  h_.Run("ROSTER;VALU;List=Low = 1\\High = 9\\Mid = 5$\r\nPLOT;List$");
  ASSERT_EQ(Plots().size(), 1u) << h_.Dump();
  const CPlotRequest& r = Plots()[0];
  EXPECT_EQ(r.settings.roster_texts, (std::vector<std::string>{"High", "Mid", "Low"}));
  EXPECT_EQ(r.settings.row_labels, 1);
  EXPECT_EQ(r.values, (std::vector<float>{9, 5, 1, 1, 2, 3}));
  EXPECT_EQ(r.x_name, "SomeThng");
  EXPECT_FLOAT_EQ(r.y_min, 1.0F);
  EXPECT_FLOAT_EQ(r.y_max, 3.0F);

  // A list of texts only; a 51st item is ignored.
  std::string items;
  for (int i = 1; i <= 51; ++i)
    items += (i > 1 ? "\\" : "") + std::string("Item") + std::to_string(i);
  h_.bridge_.Clear();
  h_.Run("ROSTER;List=" + items + "$\r\nPLOT;Lhs=x;Rhs=y$");
  ASSERT_EQ(Plots().size(), 1u) << h_.Dump();
  const auto& texts = Plots()[0].settings.roster_texts;
  ASSERT_EQ(texts.size(), 50u);
  EXPECT_EQ(texts.back(), "Item50");
}

TEST_F(PlotCommand, EachSuccessfulPlotSendsOneRequestWithThePensOfPens) {
  LoadLine();
  h_.Run(
      "PENS;PEN3=(GREEN,2,DOT)$\r\nPLOT;Lhs=x;Rhs=y$\r\nPLOT;Lhs=c;Rhs=y$\r\n"
      "PLOT;Rhs=y,w;Title=Both$");
  ASSERT_EQ(Plots().size(), 2u) << h_.Dump();
  const PlotPen& pen = Plots()[0].settings.pens[2];
  EXPECT_EQ(pen.colour, 4);
  EXPECT_EQ(pen.width, 2);
  EXPECT_EQ(pen.style, 3);
  // Without an X variable: the observations on the axis, drawn as lines.
  const CPlotRequest& r = Plots()[1];
  EXPECT_EQ(r.layout, 1);
  EXPECT_EQ(r.x_name, "Observ.#");
  EXPECT_EQ(r.title, "Both");
  EXPECT_EQ(r.keyword, "Variable");
}

// The title, footer note and Y axis name of a command go with its own plot: the next command,
// which gives none, draws with the defaults.
TEST_F(PlotCommand, TextsOfACommandStayWithItsPlot) {
  LoadLine();
  h_.Run("PLOT;Lhs=x;Rhs=y;Title=First;Footer=Noted;Yaxis=Level$\r\nPLOT;Lhs=x;Rhs=w$");
  ASSERT_EQ(Plots().size(), 2u) << h_.Dump();
  const CPlotRequest& first = Plots()[0];
  EXPECT_EQ(first.title_flag, 1);
  EXPECT_EQ(first.title, "First");
  EXPECT_EQ(first.settings.note_flag, 1);
  EXPECT_EQ(first.settings.note, "Noted");
  EXPECT_EQ(first.keyword, "Level");
  const CPlotRequest& second = Plots()[1];
  EXPECT_EQ(second.title_flag, 0);
  EXPECT_EQ(second.title, "");
  EXPECT_EQ(second.settings.note_flag, 0);
  EXPECT_EQ(second.settings.note, "");
  EXPECT_EQ(second.keyword, "W");
}

TEST_F(PlotCommand, MplotTakesTheElementsOfConformableMatrices) {
  LoadLine();
  h_.Run("MATRIX;XM=[1,2/3,4];YM=[2,4/6,9];ZM=[5,3/1,8]$\r\nMPLOT;Lhs=XM;Rhs=YM$");
  ASSERT_EQ(Plots().size(), 1u) << h_.Dump();
  const CPlotRequest& r = Plots()[0];
  EXPECT_EQ(r.points, 4);
  EXPECT_EQ(r.series, 1);
  EXPECT_EQ(r.layout, 0);
  EXPECT_EQ(r.values, (std::vector<float>{1, 2, 3, 4, 2, 4, 6, 9}));
  EXPECT_EQ(r.x_name, "XM");
  EXPECT_EQ(r.keyword, "YM");
  EXPECT_EQ(r.legend, (std::vector<std::string>{"YM"}));
  // X 1 to 4 in six steps of 0.5 (labels one decimal more); Y 2 to 9 in steps of 1.
  EXPECT_FLOAT_EQ(r.x_min, 1.0F);
  EXPECT_FLOAT_EQ(r.x_max, 4.0F);
  EXPECT_EQ(r.x_labels,
            (std::vector<std::string>{"1.00", "1.50", "2.00", "2.50", "3.00", "3.50", "4.00"}));
  EXPECT_FLOAT_EQ(r.y_min, 2.0F);
  EXPECT_FLOAT_EQ(r.y_max, 9.0F);
  EXPECT_EQ(r.y_labels, (std::vector<std::string>{"2", "3", "4", "5", "6", "7", "8", "9"}));

  // Two series: the Y axis holds their joint range widened by 5 percent (0.95 to 9.45) in
  // rounded steps.
  h_.bridge_.Clear();
  h_.Run("MPLOT;Lhs=XM;Rhs=YM,ZM$");
  ASSERT_EQ(Plots().size(), 1u) << h_.Dump();
  const CPlotRequest& two = Plots()[0];
  EXPECT_EQ(two.series, 2);
  EXPECT_EQ(two.legend, (std::vector<std::string>{"YM", "ZM"}));
  EXPECT_EQ(two.keyword, "Variable");
  EXPECT_EQ(std::vector<float>(two.values.begin() + 8, two.values.end()),
            (std::vector<float>{5, 3, 1, 8}));
  EXPECT_FLOAT_EQ(two.y_min, 0.0F);
  EXPECT_FLOAT_EQ(two.y_max, 10.0F);
  EXPECT_EQ(two.y_labels, (std::vector<std::string>{"0", "2", "4", "6", "8", "10"}));
}

TEST_F(PlotCommand, CentipedePairsTheTwoSeriesAtEachX) {
  LoadLine(4);  // y = 3, 5, 7, 9; w = 9, 8, 7, 6
  h_.Run("PLOT;Lhs=x;Rhs=y,w;Centipede$");
  ASSERT_EQ(Plots().size(), 1u) << h_.Dump();
  const CPlotRequest& r = Plots()[0];
  EXPECT_EQ(r.layout, 4);
  EXPECT_EQ(r.points, 8);
  EXPECT_EQ(r.series, 1);
  EXPECT_EQ(r.values, (std::vector<float>{1, 1, 2, 2, 3, 3, 4, 4, 3, 9, 5, 8, 7, 7, 9, 6}));
  EXPECT_EQ(r.settings.centipede, 1);
  EXPECT_EQ(r.legend, (std::vector<std::string>{"Y"}));
  // The Y axis holds both series: 3 to 9 in six steps of 1.
  EXPECT_FLOAT_EQ(r.y_min, 3.0F);
  EXPECT_FLOAT_EQ(r.y_max, 9.0F);

  // Without an X variable the rows are the X values; the axis runs from one before the first
  // to one after the last.
  LoadLine(6);
  h_.bridge_.Clear();
  h_.Run("PLOT;Rhs=y,w;Centipede$");
  ASSERT_EQ(Plots().size(), 1u) << h_.Dump();
  const CPlotRequest& rows = Plots()[0];
  EXPECT_EQ(rows.layout, 4);
  EXPECT_EQ(std::vector<float>(rows.values.begin(), rows.values.begin() + 4),
            (std::vector<float>{1, 1, 2, 2}));
  EXPECT_FLOAT_EQ(rows.x_min, 0.0F);
  EXPECT_FLOAT_EQ(rows.x_max, 7.0F);
  EXPECT_EQ(rows.x_labels.front(), "1");

  // Strata need one series; a centipede's two series are two.
  h_.bridge_.Clear();
  h_.Run("PLOT;Lhs=x;Rhs=y,w;Centipede;Str=g$");
  EXPECT_TRUE(HasError(518, "Stratified plot must use PLOT for 1 RHS & 1 LHS variable."))
      << h_.Dump();
  EXPECT_TRUE(Plots().empty());
}

TEST_F(PlotCommand, LayoutsAndTheOrderOfTheRows) {
  LoadLine(4);  // w = 9, 8, 7, 6 descending; y = 3, 5, 7, 9; z = 1, 4, 9, 16
  struct Case {
    std::string options;
    int layout, series, extra_count;
    std::vector<float> values;
  } cases[] = {
      // ;Fill sorts the rows by X; SYM marks the points (first count + 10).
      {"Rhs=y;Fill;Symbols", 1, 1, 10, {6, 7, 8, 9, 9, 7, 5, 3}},
      {"Rhs=y;Fill;Nosort", 1, 1, 0, {9, 8, 7, 6, 3, 5, 7, 9}},
      // The needle switch (;Posts, not ;Position).
      {"Rhs=y;Posts;Symbols", -1, 1, 10, {9, 8, 7, 6, 3, 5, 7, 9}},
      {"Rhs=y;Position=UL", 0, 1, 0, {9, 8, 7, 6, 3, 5, 7, 9}},
      // ;Rh2 series are drawn as lines from the series after the ;Rhs series; rows sorted.
      {"Rhs=y;Rh2=z", 12, 2, 0, {6, 7, 8, 9, 9, 7, 5, 3, 16, 9, 4, 1}},
      {"Rhs=y,x;Rh2=z", 13, 3, 0, {6, 7, 8, 9, 9, 7, 5, 3, 4, 3, 2, 1, 16, 9, 4, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    h_.bridge_.Clear();
    h_.Run("PLOT;Lhs=w;" + c.options + "$");
    ASSERT_EQ(Plots().size(), 1u) << h_.Dump();
    const CPlotRequest& r = Plots()[0];
    EXPECT_EQ(r.layout, c.layout);
    EXPECT_EQ(r.series, c.series);
    EXPECT_EQ(r.extra_count, c.extra_count);
    EXPECT_EQ(r.values, c.values);
  }
}

TEST_F(PlotCommand, FilledPlotsOfMtcarsAreSortedAsRSortsThem) {
  const auto ref = testing::ReadReference("tests/oracle/plot/mtcars_sorted.txt");
  const auto line = testing::ReadReference("tests/oracle/plot/plot_reference.txt");
  h_.Run("READ;FILE=" + RegressHarness::Fixture("plot/mtcars.csv") + "$\r\n" +
         "PLOT;Lhs=wt;Rhs=mpg;Fill;Regress$\r\nPLOT;Lhs=wt;Rhs=mpg;Str=carb;Fill$");
  ASSERT_EQ(Plots().size(), 2u) << h_.Dump();
  auto column = [](const CPlotRequest& r, std::size_t k, std::size_t n) {
    return std::vector<double>(r.values.begin() + static_cast<std::ptrdiff_t>(k * n),
                               r.values.begin() + static_cast<std::ptrdiff_t>((k + 1) * n));
  };
  auto expect_column = [](const std::vector<double>& got, const std::vector<double>& want,
                          const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i)
      ExpectClose(got[i], want[i], Relative(1e-6), what + " row " + std::to_string(i + 1));
  };
  // The cars in ascending order of weight, and the fitted line's two points still last.
  const CPlotRequest& fill = Plots()[0];
  ASSERT_EQ(fill.points, 34);
  std::vector<double> x = ref.at("fill.x"), y = ref.at("fill.y");
  for (std::size_t k = 0; k < 2; ++k) {
    x.push_back(line.at("mtcars.xends")[k]);
    y.push_back(line.at("mtcars.yends")[k]);
  }
  expect_column(column(fill, 0, 34), x, "X");
  expect_column(column(fill, 1, 34), y, "Y");
  // Strata by carb: codes 2, 3 and 4 have their own series, 1, 6 and 8 stay in the first;
  // each car keeps its code when the rows are sorted.
  const CPlotRequest& strata = Plots()[1];
  ASSERT_EQ(strata.points, 32);
  ASSERT_EQ(strata.series, 4);
  expect_column(column(strata, 0, 32), ref.at("fill.x"), "X");
  for (std::size_t k = 1; k <= 4; ++k) {
    const std::string key = "strata.s" + std::to_string(k);
    expect_column(column(strata, k, 32), ref.at(key), key);
  }
}

TEST_F(PlotCommand, ReferenceLinesInsideTheAxesOnly) {
  LoadLine();  // X axis 1 to 6, Y axis 2 to 14
  struct Case {
    std::string options;
    int first_count;
    std::vector<float> first;
    int second_count;
    std::vector<float> second;
  } cases[] = {
      // The values on the axis ends are not drawn.
      {";Bars=2,5,13,14;Spikes=1,3,4,6", 2, {5, 13}, 2, {3, 4}},
      {";Spikes=7", 0, {}, 0, {}},
      // A band from 4 to 8.
      {";Area=4,8", -2, {4, 8}, 0, {}},
      {";Bars=5;Fill;Symbols", 11, {5}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    h_.bridge_.Clear();
    h_.Run("PLOT;Lhs=x;Rhs=y" + c.options + "$");
    ASSERT_EQ(Plots().size(), 1u) << h_.Dump();
    const CPlotRequest& r = Plots()[0];
    EXPECT_FLOAT_EQ(r.x_min, 1.0F);
    EXPECT_FLOAT_EQ(r.x_max, 6.0F);
    EXPECT_FLOAT_EQ(r.y_min, 2.0F);
    EXPECT_FLOAT_EQ(r.y_max, 14.0F);
    EXPECT_EQ(r.extra_count, c.first_count);
    EXPECT_EQ(std::vector<float>(r.extra.begin(), r.extra.begin() + c.first.size()), c.first);
    EXPECT_EQ(r.extra_count_b, c.second_count);
    EXPECT_EQ(std::vector<float>(r.extra_b.begin(), r.extra_b.begin() + c.second.size()), c.second);
    EXPECT_EQ(r.values.size(), 12u);  // the reference values travel in their own lists
  }
}

TEST_F(PlotCommand, BubbleLabelsAndTheDiagonalSwitch) {
  LoadLine(4);
  h_.Run("PLOT;Lhs=x;Rhs=y;Bubble;Labels=North,South,East,West$");
  ASSERT_EQ(Plots().size(), 1u) << h_.Dump();
  const PlotSettingsCopy& s = Plots()[0].settings;
  EXPECT_EQ(s.bubbles, 4);
  EXPECT_EQ(std::vector<std::string>(s.bubble_label.begin(), s.bubble_label.begin() + 4),
            (std::vector<std::string>{"NORTH", "SOUTH", "EAST", "WEST"}));
  EXPECT_EQ(s.bubble_size[0], 15);
  EXPECT_FALSE(h_.Has("warning about labels"));
  // Fewer labels than points: the warning, and the rest keep their numbers.
  h_.bridge_.Clear();
  h_.Run("PLOT;Lhs=x;Rhs=y;Bubble;Labels=North,South$");
  ASSERT_EQ(Plots().size(), 1u) << h_.Dump();
  EXPECT_TRUE(h_.Has("warning about labels")) << h_.Dump();
  EXPECT_EQ(Plots()[0].settings.bubble_label[1], "SOUTH");
  EXPECT_EQ(Plots()[0].settings.bubble_label[2], "  3");

  // The 45-degree line goes with an X variable only.
  h_.bridge_.Clear();
  h_.Run("PLOT;Lhs=x;Rhs=y;45Degree$\r\nPLOT;Rhs=y;45Degree$");
  ASSERT_EQ(Plots().size(), 2u) << h_.Dump();
  EXPECT_EQ(Plots()[0].settings.style_words[6], 1);
  EXPECT_EQ(Plots()[0].settings.plot_series, 0);  // the series count less the diagonal
  EXPECT_EQ(Plots()[1].settings.style_words[6], 0);
}

TEST_F(PlotCommand, PlotsOverTheObservationsLabelTheTimeAxis) {
  struct Case {
    std::string dates;
    int rows;
    float x_min, x_max;
    int minor;
    std::string name;
    std::vector<std::string> labels;
  } cases[] = {
      // Undated, n = 6: 7 = 7 x 1, seven intervals of one observation.
      {"", 6, 0, 7, 0, "Observ.#", {"0", "1", "2", "3", "4", "5", "6", "7"}},
      // 1990 Q1 to 1991 Q4: the axis starts a year early, at -3.
      {"DATES;1990.1$\r\n", 8, -3, 8, 3, "Quarter", {"1989", "1990", "1991", "1992"}},
      // Yearly 1970 to 1981: a span of 13 becomes 14, seven intervals of two years.
      {"DATES;1970$\r\n",
       12,
       0,
       14,
       3,
       "Year",
       {"1969", "1971", "1973", "1975", "1977", "1979", "1981", "1983"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dates + std::to_string(c.rows));
    LoadLine(c.rows);
    h_.bridge_.Clear();
    h_.Run(c.dates + "PLOT;Rhs=y$");
    ASSERT_EQ(Plots().size(), 1u) << h_.Dump();
    const CPlotRequest& r = Plots()[0];
    EXPECT_EQ(r.layout, 1);
    EXPECT_FLOAT_EQ(r.x_min, c.x_min);
    EXPECT_FLOAT_EQ(r.x_max, c.x_max);
    EXPECT_EQ(r.x_minor_ticks, c.minor);
    EXPECT_EQ(r.x_name, c.name);
    EXPECT_EQ(r.x_labels, c.labels);
    EXPECT_FLOAT_EQ(r.values[0], 1.0F);  // the i-th observation at i
    EXPECT_FLOAT_EQ(r.values[static_cast<std::size_t>(c.rows) - 1], static_cast<float>(c.rows));
  }
  ResetDateScheme();
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

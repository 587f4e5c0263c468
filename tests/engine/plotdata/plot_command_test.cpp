// PLOT, MPLOT, ROSTER and PENS end to end: command text through the reader, the pre-scan and
// the routine to the plot request the runner receives. The fitted line of mtcars is checked
// against R's lm (tests/oracle/plot/make_plot_oracle.R).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fsrc/estimation/plot_texts.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk {
namespace {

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
      {"PLOT;Lhs=x,z;Rhs=y,w$", 890, "PLOT with several Lhs and Rhs variables"},
      {"PLOT;Lhs=x;Rhs=y,w;Str=g$", 518,
       "Stratified plot must use PLOT for 1 RHS & 1 LHS variable."},
      {"PLOT;Rhs=y;Str=g$", 518, "Stratified plot must use PLOT for 1 RHS & 1 LHS variable."},
      {"MATRIX;A=[1,2/3,4];B=[1/2/3]$\r\nMPLOT;Lhs=A;Rhs=B$", 178,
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
}

TEST_F(PlotCommand, StrataSplitTheSeriesByCode) {
  LoadLine();  // codes 2, 3, 1, 2, 3, 7
  h_.Run("PLOT;Lhs=x;Rhs=y;Str=g$");
  ASSERT_EQ(Plots().size(), 1u) << h_.Dump();
  const CPlotRequest& r = Plots()[0];
  EXPECT_EQ(r.series, 3);
  EXPECT_EQ(r.legend, (std::vector<std::string>{"G     =1", "G     =2", "G     =3"}));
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

}  // namespace
}  // namespace tbk

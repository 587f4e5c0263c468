// The engine's plot settings and the senders: pen definitions with their messages, the line
// and legend options, the legend key, and the copy rules by which a sender fills a request.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/estimation/results/plot_senders.h"
#include "fsrc/estimation/results/plot_texts.h"
#include "tests/support/recording_bridge.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::RecordingBridge;

// Keeps the recorded lines that begin with "Error" and cuts their trailing blanks, so a test can
// compare whole messages. A kept line has at least that word, so find_last_not_of finds a
// character and the substr length stays valid.
std::vector<std::string> Errors(const RecordingBridge& b) {
  std::vector<std::string> e;
  for (const auto& l : b.output)
    if (l.text.starts_with("Error"))
      e.push_back(l.text.substr(0, l.text.find_last_not_of(' ') + 1));
  return e;
}

// The pen table, line options and roster lists the tests work on are globals, so the window
// records are reset on both sides of a test. What a command would own, texts_, is a fresh member
// for each test.
class PlotSettings : public ::testing::Test {
 protected:
  void SetUp() override { ResetPlotWindowRecords(); }
  void TearDown() override { ResetPlotWindowRecords(); }
  RecordingBridge bridge_;
  PlotRequestBlockRecord texts_;  // the sending command's texts
};

TEST_F(PlotSettings, PenDefinitionsSetThePenOrRestoreIt) {
  struct Case {
    const char* text;
    // The pen to inspect afterwards, not always the one named in the text: PEN7 is refused, so
    // that case looks at pen 1 and expects it unchanged.
    int pen;
    PlotPen want;  // width, style, colour, defined
    // An empty string means the definition must be accepted. Otherwise this is the message without
    // its "Error    591: " prefix.
    const char* error;
  } cases[] = {
      {"PEN3=(GREEN,2,DOT)$", 3, {2, 3, 4, 1, {}}, ""},
      {"PEN2=(BLUE,3,DASH)$", 2, {3, 2, 2, 1, {}}, ""},
      {"pen6=(mint,4,solid)$", 6, {4, 1, 7, 1, {}}, ""},
      {"PEN4=([10,200,30],1,S)$", 4, {1, 1, 99, 1, {10, 200, 30}}, ""},
      {"PEN7=(RED,1,SOLID)$", 1, {1, 1, 0, 0, {}}, "Pen number must be one of 1,2,3,4,5,6"},
      {"PEN1=(RED,5,SOLID)$", 1, {1, 1, 0, 0, {}}, "Width must be 1,2,3,4"},
      {"PEN1=(RED,2,BOLD)$", 1, {1, 1, 0, 0, {}}, "Style must be Solid, dash or dot"},
      {"PEN1=(PINK,2,DOT)$",
       1,
       {1, 1, 0, 0, {}},
       "Color must be black,red,blue,brown,green,purple,turq,mint"},
      {"PEN5=([10,300,30],1,S)$",
       5,
       {1, 1, 4, 0, {}},
       "Color must be black,red,blue,brown,green,purple,turq,mint"},
      {"PEN5=([10,30],1,S)$",
       5,
       {1, 1, 4, 0, {}},
       "Color must be black,red,blue,brown,green,purple,turq,mint"},
      {"PEN1=(RED,2,DOT$", 1, {1, 1, 0, 0, {}}, "Did not find closing paren in pen definition"},
      {"PN1=(RED,2,DOT)$", 1, {1, 1, 0, 0, {}}, "Did not find PEN#(...) in command"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Without the reset, a pen set by an earlier case would still stand when a refused definition
    // is checked against the default values. Clearing the bridge likewise drops the earlier case's
    // error line.
    ResetPlotWindowRecords();
    bridge_.Clear();
    // Starts at a value the parser is not expected to return, so both 0 and 1 prove that err was
    // written.
    int err = -1;
    ParsePenDefinitions(c.text, err);
    const PlotPen& p = PenTable.pen[static_cast<std::size_t>(c.pen)];
    EXPECT_EQ(p.width, c.want.width);
    EXPECT_EQ(p.style, c.want.style);
    EXPECT_EQ(p.colour, c.want.colour);
    EXPECT_EQ(p.defined, c.want.defined);
    // 99 marks a colour given as a bracketed triple, as in [10,200,30]. For the named colours the
    // triple is not compared.
    if (c.want.colour == 99) {
      EXPECT_EQ(p.rgb, c.want.rgb);
    }
    if (std::string(c.error).empty()) {
      EXPECT_EQ(err, 0);
      EXPECT_TRUE(Errors(bridge_).empty());
    } else {
      EXPECT_EQ(err, 1);
      // Comparing the whole list also proves that one bad definition reports one error and not
      // several.
      EXPECT_EQ(Errors(bridge_), std::vector<std::string>{"Error    591: " + std::string(c.error)});
    }
  }
}

TEST_F(PlotSettings, PensOfPensStandUntilReset) {
  int err = 0;
  ParsePenDefinitions("PEN3=(GREEN,2,DOT)$", err);
  // From here pen 3 belongs to the standing set. The order matters: pen 1 is defined after this
  // call, so the next ResetPenDefinitions drops pen 1 and brings pen 3 back.
  KeepPensAsStanding();
  ParsePenDefinitions("PEN1=(RED,4,DASH)$", err);  // one command's own pen
  ResetPenDefinitions();                           // the next model command
  EXPECT_EQ(PenTable.pen[3].colour, 4);
  EXPECT_EQ(PenTable.pen[1].colour, 0);
  EXPECT_EQ(PenTable.pen[1].width, 1);
  // The word RESET clears the standing set too: pen 3 goes from the kept colour 4 back to its
  // default 2 and counts as undefined.
  ParsePenDefinitions("RESET$", err);
  EXPECT_EQ(PenTable.pen[3].colour, 2);
  EXPECT_EQ(PenTable.pen[3].defined, 0);
}

TEST_F(PlotSettings, LineOptionsReadPositionBorderLegendAndTextLines) {
  CommandBuffer.Assign(
      "LEGEND;POSITION=UR;BORDER=70;DOTS;TEXT=First line\\Second line\\3\\4\\5\\6\\seventh$");
  ParsePlotLineOptions();
  const PlotLineOptionsRecord& o = PlotLineOptions;
  EXPECT_EQ(o.legend_position, 12);
  // A width out of range is replaced by 25, not pulled to the nearer limit of 60.
  EXPECT_EQ(o.border_width, 25);  // 70 is outside 10..60
  EXPECT_EQ(o.dots_switch, 1);
  EXPECT_EQ(o.line_switch, 0);
  EXPECT_EQ(o.legend_switch, 1);
  EXPECT_EQ(o.text_lines_flag, 1);
  EXPECT_EQ(o.text_line_count, 6);  // the seventh piece is ignored
  // Text pieces are stored from line[2] on, since line[1] holds the legend text, so six pieces
  // fill line[2] to line[7]. The compared length takes in one blank after the text, which shows
  // the padding.
  EXPECT_EQ(o.line[2].substr(0, 11), "First line ");
  EXPECT_EQ(o.line[3].substr(0, 12), "Second line ");
  EXPECT_EQ(o.line[7].substr(0, 2), "6 ");

  // The second command has no TEXT, and the count must fall from 6 to 0, so a parse may not
  // inherit the text lines of the one before. The width 40.4 also shows that a fraction is
  // accepted and becomes 40.
  CommandBuffer.Assign("LEGEND=  ;BORDER=40.4;POSITION=LL$");
  ParsePlotLineOptions();
  EXPECT_EQ(o.line[1].substr(0, 2), ". ");  // an all-blank legend text
  EXPECT_EQ(o.border_width, 40);
  EXPECT_EQ(o.legend_position, 21);
  EXPECT_EQ(o.text_line_count, 0);
}

TEST_F(PlotSettings, LegendKeyTakesColouredItems) {
  CommandBuffer.Assign("RHS=X;LEGEND=R[Low]/G[High]$");
  const LegendKeyEntriesRecord two = ParseLegendColour();
  EXPECT_EQ(two.count, 2);
  EXPECT_EQ(two.colour[1], 1);
  EXPECT_EQ(two.colour[2], 2);
  // Key texts are padded to 20 characters, 3 + 17 here and 4 + 16 for the next. The arrays are
  // read from index 1.
  EXPECT_EQ(two.text[1], "Low" + std::string(17, ' '));
  EXPECT_EQ(two.text[2], "High" + std::string(16, ' '));

  CommandBuffer.Assign("LEGEND=R[Only]$");
  const LegendKeyEntriesRecord one = ParseLegendColour();
  // A single item does not make a key: the count stays 0 and its colour is reported through
  // first_colour instead.
  EXPECT_EQ(one.count, 0);
  EXPECT_EQ(one.first_colour, 1);

  CommandBuffer.Assign("LEGEND=X[Bad]$");
  ParseLegendColour();
  EXPECT_EQ(Errors(bridge_),
            std::vector<std::string>{"Error    791: Syntax error or unknown color in ;Legend"});
}

// ---------------------------------------------------------------- senders

std::string Items(const std::vector<std::string>& names) {
  std::string s;
  for (std::string n : names) {
    // Pads a short name with blanks and cuts a long one at 8, so names sit in fixed 8-character
    // fields that can be split without separators. "MINSPLUS" fills its field exactly.
    n.resize(8, ' ');
    s += n;
  }
  return s;
}

TEST_F(PlotSettings, XyRequestsCopyTheValuesAndListsTheLayoutAsks) {
  const std::array<float, 4> range = {0, 10, -1, 1};
  // Three series each with its own X column: 3 x 2 x npts values, 6 legend items.
  std::vector<int> control = {2, 2, 4, 4, 3, 0, 0, -1, 0, 0, 1, 2, 3, 4, 5, 6};
  // 24 is 3 series x 2 columns x 4 points. Layout 7 below is sent the same 24 values.
  std::vector<float> values(24);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i);
  SendPlotRequest(texts_, 4, values, range, control, "X", "", Items({"0", "5", "10"}), "Y", "",
                  Items({"-1", "0", "1"}), 0, "", 0, "", Items({"A", "B", "C", "XA", "XB", "XC"}),
                  "", 0);
  // Stops the test here if nothing was sent, because the next line indexes the list.
  ASSERT_EQ(bridge_.plots.size(), 1u);
  const CPlotRequest& r = bridge_.plots[0];
  EXPECT_EQ(r.kind, kXyPlotKind);
  EXPECT_EQ(r.values.size(), 24u);
  EXPECT_EQ(r.legend, (std::vector<std::string>{"A", "B", "C", "XA", "XB", "XC"}));
  EXPECT_EQ(r.x_labels, (std::vector<std::string>{"0", "5", "10"}));

  // Layout 7: npts x 2 values, one legend item and nser + 1 series codes.
  control = {2, 2, 4, 4, 3, 7, 0, 0, 0, 0, 9, 8, 7, 6};
  SendPlotRequest(texts_, 4, values, range, control, "X", "", Items({"0", "5", "10"}), "Y", "",
                  Items({"-1", "0", "1"}), 0, "", 0, "", Items({"ONE", "TWO"}), "", 0);
  const CPlotRequest& seven = bridge_.plots[1];
  // 4 points x 2 columns, so the other 16 values passed in are left behind, as is the second
  // legend item.
  EXPECT_EQ(seven.values.size(), 8u);
  EXPECT_EQ(seven.legend, std::vector<std::string>{"ONE"});
  // The codes follow the ten leading control entries: 9, 8, 7, 6 for 3 + 1 series, so index 3 is
  // the last.
  EXPECT_EQ(seven.series_codes[3], 6);

  // A fitted line: five legend items, the last holding the sign tags; a first count of 12
  // carries two reference values after the value array, the second list after them.
  control = {2, 2, 4, 4, 1, 0, 0, 1, 12, 1};
  // One series at 3 points takes (1 + 1) x 3 = 6 values. The reference values 0.5 and 0.7
  // therefore start at index 6, and 2.5 at index 8 is the second list.
  std::vector<float> with_refs = {1, 2, 3, 4, 5, 6, 0.5F, 0.7F, 2.5F};
  SendPlotRequest(texts_, 3, with_refs, range, control, "X", "", Items({"0", "5", "10"}), "Y", "",
                  Items({"-1", "0", "1"}), 1, "  Fit   ", 0, "",
                  Items({"Y", "1.0000", "2.0000", "1.0000", "MINSPLUS", "junk"}), "", 0);
  const CPlotRequest& fit = bridge_.plots[2];
  // Six items are sent and the sixth, "junk", must not be copied.
  EXPECT_EQ(fit.legend.size(), 5u);
  EXPECT_EQ(fit.legend[4], "MINSPLUS");
  EXPECT_EQ(fit.extra_count, 12);
  EXPECT_FLOAT_EQ(fit.extra[0], 0.5F);
  EXPECT_FLOAT_EQ(fit.extra[1], 0.7F);
  EXPECT_FLOAT_EQ(fit.extra_b[0], 2.5F);
  EXPECT_EQ(fit.title, "Fit");

  // A band: count -2 copies the two floats after the (nser + 1) x npts values.
  control = {2, 2, 4, 4, 1, 0, 0, 0, -2, 0};
  SendPlotRequest(texts_, 3, with_refs, range, control, "X", "", Items({"0", "5", "10"}), "Y", "",
                  Items({"-1", "0", "1"}), 0, "", 0, "", Items({"Y"}), "", 0);
  EXPECT_FLOAT_EQ(bridge_.plots[3].extra[0], 0.5F);
  EXPECT_FLOAT_EQ(bridge_.plots[3].extra[1], 0.7F);
}

TEST_F(PlotSettings, RequestsCarryTheSettingsAsTheyWereWhenSent) {
  int err = 0;
  ParsePenDefinitions("PEN2=(RED,3,DASH)$", err);
  // The roster is a global filled by hand here, with its first text at index 1 and blanks up to 80
  // characters. The request gives it back trimmed.
  RosterLists.text_count = 1;
  RosterLists.text[1] = "Only" + std::string(76, ' ');
  const std::array<float, 4> range = {0, 1, 0, 1};
  const std::vector<int> control = {1, 1, 4, 4, 1, 0, 0, 0, 0, 0};
  // The note line is the sending command's footer copy.
  texts_.footer_copy = PlotField("  Source: survey", kPlotTextLength);
  texts_.footer_copy_present = 1;
  SendPlotRequest(texts_, 2, std::vector<float>{0, 1, 0, 1}, range, control, "X", "",
                  Items({"0", "1"}), "Y", "", Items({"0", "1"}), 0, "", 0, "", Items({"Y"}), "", 0);
  // Later changes of the engine's settings and of the texts do not reach the request.
  ParsePenDefinitions("RESET$", err);
  // Has to come after the send, since the point is that the request holds copies. It also leaves
  // the global roster empty for whatever test runs next.
  RosterLists = RosterListsRecord{};
  texts_ = PlotRequestBlockRecord{};
  const CPlotRequest& r = bridge_.plots.at(0);
  // The request numbers pens from 0 while PenTable numbers them from 1, so PEN2 is pens[1].
  EXPECT_EQ(r.settings.pens[1].colour, 1);
  EXPECT_EQ(r.settings.pens[1].style, 2);
  EXPECT_EQ(r.settings.roster_texts, std::vector<std::string>{"Only"});
  EXPECT_EQ(r.settings.note_flag, 1);
  // The note keeps its leading blanks, unlike the title "Fit" in the test above.
  EXPECT_EQ(r.settings.note, "  Source: survey");
}

// A command's window words, bubbles and histogram words go with the plot they were sent with
// and with no later one; histograms are numbered from RESET.
TEST_F(PlotSettings, WindowWordsGoWithTheirPlotAlone) {
  const std::array<float, 4> range = {0, 1, 0, 1};
  const std::vector<int> control = {1, 1, 4, 4, 1, 0, 0, 0, 0, 0};
  auto send_xy = [&](const PlotWindowRequest& request) {
    SendPlotRequest(texts_, 2, std::vector<float>{0, 1, 0, 1}, range, control, "X", "",
                    Items({"0", "1"}), "Y", "", Items({"0", "1"}), 0, "", 0, "", Items({"Y"}), "",
                    0, {}, request);
  };
  auto send_histogram = [&](const HistogramPlotWordsRecord& words) {
    SendHistogramPlotRequest(texts_, 1, 1, 2, std::vector<int>{1, 2}, "X", 0, "", "", 0, "", 0, 0,
                             {}, {}, 1, 1, {}, words);
  };
  PlotWindowRequest kernel;
  kernel.window.kernel = 1;
  // Bubbles are filled from index 1 and arrive in the request from index 0. The label loses its
  // trailing blanks but keeps the leading ones.
  kernel.bubbles.count = 2;
  kernel.bubbles.size[1] = 20;
  kernel.bubbles.label[1] = "  1     ";
  send_xy(kernel);
  // Sent with default words straight after the kernel plot, so anything left over from that plot
  // would show up in p[1].
  send_xy({});
  HistogramPlotWordsRecord boxed;
  boxed.box = 1;
  boxed.group_variable = "GROUP   ";
  send_histogram(boxed);
  send_histogram({});
  send_xy({});
  // Restarts the histogram count, so the sixth plot is number 1 again instead of 3.
  ResetPlotWindowRecords();
  send_histogram({});
  const auto& p = bridge_.plots;
  ASSERT_EQ(p.size(), 6u);
  EXPECT_EQ(p[0].settings.kernel, 1);
  EXPECT_EQ(p[0].settings.bubbles, 2);
  EXPECT_EQ(p[0].settings.bubble_size[0], 20);
  EXPECT_EQ(p[0].settings.bubble_label[0], "  1");
  EXPECT_EQ(p[1].settings.kernel, 0);
  EXPECT_EQ(p[1].settings.bubbles, 0);
  EXPECT_EQ(p[2].settings.histogram.flag, 1);
  EXPECT_EQ(p[2].settings.histogram.box, 1);
  EXPECT_EQ(p[2].settings.histogram.group_variable, "GROUP");
  EXPECT_EQ(p[2].settings.histogram.number, 1);
  EXPECT_EQ(p[3].settings.histogram.box, 0);
  EXPECT_EQ(p[3].settings.histogram.group_variable, "");
  EXPECT_EQ(p[3].settings.histogram.number, 2);
  EXPECT_EQ(p[4].settings.histogram.flag, 0);
  // A plot that is no histogram has flag 0 but still carries the running count, which it does not
  // advance: 2 after two histograms.
  EXPECT_EQ(p[4].settings.histogram.number, 2);
  EXPECT_EQ(p[5].settings.histogram.number, 1);
}

TEST_F(PlotSettings, MatrixAndHistogramRequestsFollowTheirTables) {
  const std::vector<float> values = {1, 2, 3, 4, 5, 6};
  SendSeriesPlotRequest(
      texts_, 3, values, 2, std::vector<float>{1, 4}, std::vector<float>{3, 6},
      Items({"A", "B", "", "", "", "", ""}), "Matrix", 1,
      "mean A" + std::string(16, ' ') + "mean B" + std::string(16, ' '), std::string(44, ' '),
      "lowA        midA        highA       lowB        midB        highB", "second", 1);
  const CPlotRequest& m = bridge_.plots.at(0);
  EXPECT_EQ(m.kind, kMatrixPlotKind);
  EXPECT_EQ(m.subtitle_flag, 1);  // the title flag goes here
  EXPECT_EQ(m.legend.size(), 7u);
  EXPECT_EQ(m.text_a, (std::vector<std::string>{"mean A", "mean B"}));
  // The axis labels come as 12-character fields in the order low, mid, high for one series and
  // then the next, so the mids are fields 2 and 5 and the highs 3 and 6. The last field may be
  // shorter than 12.
  EXPECT_EQ(m.axis_mid, (std::vector<std::string>{"midA", "midB"}));
  EXPECT_EQ(m.axis_high, (std::vector<std::string>{"highA", "highB"}));
  EXPECT_FLOAT_EQ(m.extra_b[1], 6.0F);

  const std::vector<int> counts = {3, 5, 2, 1};
  std::string labels;
  // Builds 8-character fields: three blanks, "bin", one digit and a blank. The digit is i % 10
  // because a two-digit number would shift the fields that follow.
  for (int i = 0; i < 18; ++i) labels += "   bin" + std::to_string(i % 10) + " ";
  SendHistogramPlotRequest(texts_, 1, 1, 4, counts, "  Income", 0, labels, "Histogram", 1,
                           "ignored", 0, 0, {}, {}, 1, 1, {}, {});
  const CPlotRequest& h = bridge_.plots.at(1);
  EXPECT_EQ(h.kind, kHistogramPlotKind);
  EXPECT_EQ(h.values, (std::vector<float>{3, 5, 2, 1}));
  EXPECT_EQ(h.caption, " ");  // caption flag 0
  EXPECT_EQ(h.title, "Histogram");
  // 20 is the variable name, a blank second item and the 18 bin labels, although just 4 counts are
  // sent. The labels therefore start at index 2.
  EXPECT_EQ(h.legend.size(), 20u);
  EXPECT_EQ(h.legend[0], "  Income");  // leading blanks kept
  EXPECT_EQ(h.legend[1], " ");
  EXPECT_EQ(h.legend[2], "   bin0");
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

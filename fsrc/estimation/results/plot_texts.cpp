// The engine's plot settings (see plot_texts.h): reset before each model command, read from
// its text, line and legend options (its texts into the command's own record), and the pen
// definitions of PENS and the plot commands.
#include "fsrc/estimation/results/plot_texts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_text_loan.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/estimation/keys/model_switches.h"

namespace tbk {

// Holds two sets of pens. Plots use pen, which PEN definitions change; standing is what
// ResetPenDefinitions returns to. KeepPensAsStanding copies the first set to the second, and
// RestoreStandardPens rebuilds the second and then copies it back.
PenTableRecord PenTable;
// Filled by ParsePlotLineOptions and copied into each request by the plot senders.
// ResetTitleStrings clears it along with the command's texts, so the reset has to come before the
// options are read.
PlotLineOptionsRecord PlotLineOptions;

namespace {

constexpr int kPenError = 591;
constexpr int kLegendKeyError = 791;

struct PlotTextKey {
  std::string_view key;   // first four letters
  std::string_view name;  // as the guidance lines name it
};
// The order in which the keys are checked.
constexpr PlotTextKey kCheckedKeys[] = {
    {"TITL", "Title"},  {"YAXI", "Yaxis"},  {"VAXI", "Vaxis"}, {"SUBT", "Subtitle"},
    {"LEGE", "Legend"}, {"SOUR", "Source"}, {"TEXT", "Text"},  {"FOOT", "Footer"},
};

struct StoredTextKey {
  std::string_view key;
  int slot;
};
constexpr StoredTextKey kStoredKeys[] = {
    {"TITL", kPlotTitle},  {"SUBT", kPlotSubtitle},     {"SOUR", kPlotSource},
    {"FOOT", kPlotFooter}, {"VAXI", kPlotVerticalAxis},
};

// Positions outside the buffer read as blank, so the parsers can look a few characters past a
// keyword without checking the bounds.
char Ch(int p) {
  return p >= 1 && p <= kCommandBufferLength ? CommandBuffer[p] : ' ';
}

// The first position after the '=' of the sub-command at pos, 0 when it has none.
int ValueStart(int pos, int end) {
  // The search stops before end, so an '=' in a later sub-command is not taken. For "TITLE=;" the
  // result equals end, which callers treat as an empty value.
  for (int p = pos; p < end; ++p)
    if (CommandBuffer[p] == '=') return p + 1;
  return 0;
}

// The position of the first character of sub-command key4 and the ';' or '$' ending it; 0
// when absent.
int Find(std::string_view key4, int& end) {
  int pos = 0;
  end = 0;
  // Both results are zeroed beforehand, so a keyword that is not found leaves position 0.
  FindSubcommand(key4, pos, end);
  return pos;
}

// Text from..to of the command (at most 80 characters), blank-padded to 80.
std::string TextLine(int from, int to) {
  std::string line;
  // Both ends are included. When to lies before from, the line is all blank.
  for (int p = from; p <= to && static_cast<int>(line.size()) < kPlotTextLength; ++p)
    line.push_back(Ch(p));
  line.resize(kPlotTextLength, ' ');
  return line;
}

// The colour code of a three-letter colour name, -1 when it is none.
int NamedColour(std::string_view three) {
  constexpr std::string_view kNames[] = {"BLA", "RED", "BLU", "BRO", "GRE", "PUR", "TUR", "MIN"};
  // The place in the list is the colour code, from 0 for BLA to 7 for MIN, so the order must not
  // change.
  for (int k = 0; k < 8; ++k)
    if (three == kNames[k]) return k;
  return -1;
}

// The three colour components of "[r,g,b]" (inner text between the brackets); false unless
// exactly three values, each 0..255 after truncation.
bool ReadColourComponents(const std::string& inner, std::array<int, 3>& rgb) {
  const CommandTextLoan loan(inner);
  DynamicTable<double> values(4, 0.0);
  int count = 0;
  int status = -7;
  // The call gets a position and no text, so the loan above must stay in place until it returns.
  // Values come back counted from 1.
  ParseValueSpec(1, values, count, status);
  if (status != 0 || count != 3) return false;
  for (int k = 0; k < 3; ++k) {
    const double v = values[static_cast<std::size_t>(k + 1)];
    // The range is tested before the cast, because converting a double that does not fit an int is
    // undefined. Written as a negation, the test also turns away NaN. -0.5 passes and becomes 0;
    // 255.9 becomes 255.
    if (!(v > -1.0 && v < 256.0)) return false;
    rgb[static_cast<std::size_t>(k)] = static_cast<int>(v);
    if (rgb[static_cast<std::size_t>(k)] < 0) return false;
  }
  return true;
}

// One pen definition in upper case; the message of its first fault, empty when it is sound.
// pen receives the definition as far as it was read.
std::string ReadPen(const std::string& t, PlotPen& pen) {
  // Positions count from 1, and reading past the text gives a blank. In "PEN2=(RED,2,SOLID)" the
  // colour starts at 7, the comma is at 10, the width at 11 and the style at 13.
  auto c = [&](int p) { return p >= 1 && p <= static_cast<int>(t.size()) ? t[p - 1] : ' '; };
  int e = 41;
  for (int p = 1; p <= 40; ++p)
    if (c(p) == ';' || c(p) == '$') {
      e = p;
      break;
    }
  int colour_end = 0;  // the last position of the colour
  // The caller has already seen '(' at position 6, so the text has at least six characters and
  // this substr cannot throw.
  const int named = NamedColour(t.substr(6, 3));
  if (t.size() >= 9 && named >= 0) {
    pen.colour = named;
    colour_end = 9;
  } else if (c(7) == '[') {
    int close = 0;
    for (int p = 8; p <= 22; ++p)
      if (c(p) == ']') {
        close = p;
        break;
      }
    std::array<int, 3> rgb{};
    // The text between the brackets starts at position 8 and has close - 8 characters: for
    // "[255,128,0]" the bracket closes at 17, which leaves nine.
    if (close == 0 || !ReadColourComponents(t.substr(7, static_cast<std::size_t>(close - 8)), rgb))
      return "Color must be black,red,blue,brown,green,purple,turq,mint";
    pen.rgb = rgb;
    // Code 99 lies outside the named codes 0 to 7 and goes with the components in rgb.
    pen.colour = 99;
    colour_end = close;
  } else {
    return "Color must be black,red,blue,brown,green,purple,turq,mint";
  }
  int comma = 0;
  // Starting after the colour skips the commas inside the brackets. The rest of a longer name is
  // passed over as well: BLACK counts as BLA, with its comma at 12.
  for (int p = colour_end + 1; p < e - 1; ++p)
    if (c(p) == ',') {
      comma = p;
      break;
    }
  const char w = c(comma + 1);
  if (comma == 0 || w < '1' || w > '4') return "Width must be 1,2,3,4";
  pen.width = w - '0';
  // Counted from the comma, the width digit is at 1 and the style at 3, so blanks between them are
  // not allowed for. S is enough for solid, but D needs its second letter to tell dash from dot.
  const char s1 = c(comma + 3);
  const char s2 = c(comma + 4);
  if (s1 == 'S') {
    pen.style = 1;
  } else if (s1 == 'D' && s2 == 'A') {
    pen.style = 2;
  } else if (s1 == 'D' && s2 == 'O') {
    pen.style = 3;
  } else {
    return "Style must be Solid, dash or dot";
  }
  pen.defined = 1;
  return {};
}

}  // namespace

void ResetTitleStrings(PlotRequestBlockRecord& texts) {
  texts = PlotRequestBlockRecord{};
  ResetPlotLineOptions();
}

void ResetPlotLineOptions() {
  PlotLineOptions = PlotLineOptionsRecord{};
  // The default record does not give the lines their width, so they are filled with 80 blanks.
  PlotLineOptions.line.fill(std::string(kPlotTextLength, ' '));
}

void ResetPenDefinitions() {
  for (int p = 1; p <= kPlotPens; ++p) {
    PlotPen& pen = PenTable.pen[static_cast<std::size_t>(p)];
    const PlotPen& standing = PenTable.standing[static_cast<std::size_t>(p)];
    pen.width = standing.width;
    pen.style = standing.style;
    pen.colour = standing.colour;
    pen.defined = standing.defined;
    // For a standing pen that is not defined, rgb is left as it was; the colour code copied above
    // is then one of the plain ones set by RestoreStandardPens.
    if (standing.defined == 1) pen.rgb = standing.rgb;
  }
}

void KeepPensAsStanding() {
  PenTable.standing = PenTable.pen;
}

void RestoreStandardPens() {
  for (int p = 1; p <= kPlotPens; ++p) {
    PlotPen& standing = PenTable.standing[static_cast<std::size_t>(p)];
    standing.width = 1;
    standing.style = 1;
    // The pens take the named colours in code order: pen 1 gets 0, black, and pen 2 gets 1, red.
    standing.colour = p - 1;
    standing.defined = 0;
  }
  ResetPenDefinitions();
}

// Works in two passes. The first checks that every text keyword present has its '='; the first one
// without it prints guidance, sets error and returns before any text is stored. The second stores
// the texts, and the Y axis label comes last in a shorter field of its own.
void ParsePlotTextOption(PlotRequestBlockRecord& texts, int& error) {
  error = 0;
  for (const PlotTextKey& k : kCheckedKeys) {
    int end = 0;
    const int p = Find(k.key, end);
    if (p == 0) continue;
    // The offsets allow for the four-letter key and the longer spellings: "TITL=" has the sign at
    // 4, "TITLE=" at 5, "LEGEND=" at 6 and "SUBTITLE=" at 8.
    if (Ch(p + 4) == '=' || Ch(p + 5) == '=' || Ch(p + 6) == '=' || Ch(p + 8) == '=') continue;
    std::string name(k.name);
    name.resize(8, ' ');
    WriteOutputFormat("(A8,' in command must provide =text string.')", {name});
    WriteOutputFormat("('Use ',A8,'=.; or =.$ if a blank line is desired.')", {name});
    error = 1;
    return;
  }
  for (const StoredTextKey& k : kStoredKeys) {
    int end = 0;
    const int pos = Find(k.key, end);
    if (pos == 0) continue;
    const int from = ValueStart(pos, end);
    // An empty value is not an error; the slot keeps what the last reset gave it.
    if (from == 0 || from >= end) continue;
    std::string title;
    int set = 0;
    ProcessTitleString(title, from, end - 1, set);
    if (set != 1) continue;
    const auto slot = static_cast<std::size_t>(k.slot);
    title.resize(kPlotTextLength, ' ');
    texts.text[slot] = title;
    texts.present[slot] = 1;
    texts.length[slot] = TrimmedLength(title);
    if (k.slot == kPlotTitle) texts.output_title = title;
    if (k.slot == kPlotFooter) {
      // This copy is what the plot senders put into the window's note.
      texts.footer_copy = title;
      texts.footer_copy_present = 1;
    }
  }
  int end = 0;
  const int pos = Find("YAXI", end);
  if (pos != 0) {
    const int from = ValueStart(pos, end);
    if (from == 0 || from >= end) return;
    // The label takes at most eight characters and stops before the terminator at end.
    std::string label(CommandBuffer.View(from, std::min(end - 1, from + 7)));
    label.resize(8, ' ');
    texts.y_axis_label = label;
    texts.y_axis_present = 1;
  }
}

void ParsePenDefinitions(std::string_view text, int& err) {
  err = 0;
  std::string t(text);
  for (char& ch : t) ch = UpperChar(ch);
  auto c = [&](int p) { return p >= 1 && p <= static_cast<int>(t.size()) ? t[p - 1] : ' '; };
  // Any text beginning with RES restores the standard pens, both standing and working, and nothing
  // after those letters is read.
  if (t.starts_with("RES")) {
    RestoreStandardPens();
    return;
  }
  int e = 41;
  for (int p = 1; p <= 40; ++p)
    if (c(p) == ';' || c(p) == '$') {
      e = p;
      break;
    }
  std::string message;
  // The definition has to close right before its ';' or '$'. If neither occurs in the first 40
  // characters, e stays 41 and the parenthesis must be at position 40.
  if (c(e - 1) != ')') {
    message = "Did not find closing paren in pen definition";
  } else if (!t.starts_with("PEN") || c(5) != '=' || c(6) != '(') {
    message = "Did not find PEN#(...) in command";
  } else if (c(4) < '1' || c(4) > '6') {
    message = "Pen number must be one of 1,2,3,4,5,6";
  }
  if (message.empty()) {
    PlotPen& pen = PenTable.pen[static_cast<std::size_t>(c(4) - '0')];
    // ReadPen writes into the pen as it goes, so a fault in the width or style would leave a new
    // colour behind. Putting the saved pen back makes a definition take effect whole or not at
    // all.
    const PlotPen saved = pen;
    message = ReadPen(t, pen);
    if (!message.empty()) pen = saved;
  }
  if (!message.empty()) ReportErrorText(kPenError, message, err);
}

void ParsePlotLineOptions() {
  PlotLineOptionsRecord& o = PlotLineOptions;
  int end = 0;
  // Each default is set before its keyword is looked for, so an absent or unreadable option does
  // not keep the previous command's value.
  o.legend_position = 1;
  if (const int p = Find("POSI", end); p != 0) {
    // The offsets fit the full spelling: in "POSITION=UL" the two letters are at 9 and 10. Unknown
    // letters leave the position at 1.
    const std::string two{Ch(p + 9), Ch(p + 10)};
    constexpr std::pair<std::string_view, int> kCodes[] = {{"UL", 11}, {"UR", 12}, {"LL", 21},
                                                           {"LR", 22}, {"BL", 1},  {"BR", 2}};
    for (const auto& [letters, code] : kCodes)
      if (two == letters) o.legend_position = code;
  }
  o.line_switch = Find("LINE", end) != 0 ? 1 : 0;
  o.dots_switch = Find("DOTS", end) != 0 ? 1 : 0;
  o.border_width = 25;
  if (const int p = Find("BORD", end); p != 0) {
    double v = 0.0;
    int iv = 0;
    int err = 0;
    ParseNumericValue(p + 7, v, iv, 0, err);
    if (err == 0) {
      // Rounding comes before the range test: 9.6 becomes 10 and is accepted, while 60.5 becomes
      // 61 and leaves the width at 25.
      const double whole = std::round(v);
      if (whole >= 10.0 && whole <= 60.0) o.border_width = static_cast<int>(whole);
    }
  }
  o.legend_switch = 1;
  o.line[1] = std::string(kPlotTextLength, ' ');
  if (const int p = Find("LEGE", end); p != 0 && Ch(p + 6) == '=') {
    o.line[1] = TextLine(p + 7, end - 1);
    // A legend given as blank is stored as a single dot, which keeps it distinct from the
    // all-blank line of a command without one.
    if (o.line[1].find_first_not_of(' ') == std::string::npos)
      o.line[1] = "." + std::string(kPlotTextLength - 1, ' ');
  }
  o.text_line_count = 0;
  for (int k = 2; k <= kPlotTextLines; ++k)
    o.line[static_cast<std::size_t>(k)] = std::string(kPlotTextLength, ' ');
  if (const int p = Find("TEXT", end); p != 0 && Ch(p + 4) == '=') {
    int from = p + 5;
    while (o.text_line_count < kPlotTextLines - 1) {
      int to = from;
      while (to < end && Ch(to) != '\\') ++to;
      ++o.text_line_count;
      o.line[static_cast<std::size_t>(o.text_line_count + 1)] = TextLine(from, to - 1);
      if (to >= end) break;
      from = to + 1;
    }
    o.text_lines_flag = 1;
  }
}

// Reads entries of the form R[Low]/B[High], a colour letter with a text in brackets. A fault
// reports an error and returns the entries read before it. Without the sub-command the record is
// empty and no error is raised.
LegendKeyEntriesRecord ParseLegendColour() {
  LegendKeyEntriesRecord k;
  k.text.fill(std::string(20, ' '));
  int end = 0;
  const int p = Find("LEGE", end);
  if (p == 0) return k;
  int err = 0;
  int eq = 0;
  for (int q = p; q < end; ++q)
    if (Ch(q) == '=') {
      eq = q;
      break;
    }
  if (eq == 0) {
    ReportErrorText(kLegendKeyError, "Syntax error or unknown color in ;Legend", err);
    return k;
  }
  int start = eq + 1;
  while (start < end && k.count < kPlotLegendKeySlots) {
    int stop = start;
    while (stop < end && Ch(stop) != '/') ++stop;
    const char letter = Ch(start);
    constexpr std::pair<char, int> kLetters[] = {{'R', 1}, {'O', 5}, {'Y', 4}, {'G', 2},
                                                 {'B', 3}, {'D', 7}, {'P', 6}};
    int colour = 0;
    for (const auto& [l, code] : kLetters)
      if (UpperChar(letter) == l) colour = code;
    // The brackets must touch the letter and the separator, so a blank on either side is a fault.
    // Colour 0 means that the letter matched none in the list.
    if (Ch(start + 1) != '[' || Ch(stop - 1) != ']' || colour == 0) {
      ReportErrorText(kLegendKeyError, "Syntax error or unknown color in ;Legend", err);
      return k;
    }
    ++k.count;
    k.colour[static_cast<std::size_t>(k.count)] = colour;
    if (k.count == 1) k.first_colour = colour;
    // With R at position 10, "R[Low]" has stop at 16 and the text runs from 12 to 14.
    std::string text(CommandBuffer.View(start + 2, std::min(stop - 2, start + 20)));
    text.resize(20, ' ');
    k.text[static_cast<std::size_t>(k.count)] = text;
    if (stop >= end) break;
    start = stop + 1;
  }
  // A single entry is not counted as a key; its colour remains available in first_colour.
  if (k.count == 1) k.count = 0;
  return k;
}

// Returns the bar values as reference values and, in the same call, checks the plot limits held in
// the shared switches. A bar count outside 1 to 5 gives an empty list.
PlotReferenceValuesRecord ResetPlotRange() {
  ModelCommandSwitchesRecord& s = ModelCommandSwitches;
  PlotReferenceValuesRecord references;
  const int bars = s.Word(kBarCount);
  if (bars >= 1 && bars <= 5) {
    for (int i = 1; i <= bars; ++i)
      references.value[static_cast<std::size_t>(i)] =
          static_cast<float>(s.bar_list[static_cast<std::size_t>(i)]);
    references.count = bars;
  }
  // Limits stand only when both were entered, the second is above the first, and the two
  // limit_variable words multiply to 1, as 1 and 1 do.
  const bool pair = s.limits_entries == 2 && s.limit_value[2] > s.limit_value[1] &&
                    s.limit_variable[1] * s.limit_variable[2] == 1;
  if (!pair) {
    s.limits_entries = 0;
    // The replacement limits are deliberately the wrong way round, low above high, so they cannot
    // pass for a real range and would fail the test above as well.
    s.limit_value[1] = 1.0e19;
    s.limit_value[2] = -1.0e19;
  }
  return references;
}

}  // namespace tbk

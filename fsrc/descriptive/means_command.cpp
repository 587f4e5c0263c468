// MEANS (see means_command.h). Two passes over the current sample: the codes of the
// stratifying and grouping variables are collected and checked, then the counts and sums of
// y are accumulated per cell; the table is written line by line.
#include "fsrc/descriptive/means_command.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/workspace.h"
#include "fsrc/descriptive/descriptive_options.h"
#include "fsrc/descriptive/descriptive_support.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/numerics/sorting.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Tabulates the count and mean of one variable by the integer codes of one or two others.
// RunMeansCommand passes one MeansState through the stages: the variables are resolved, a first
// walk over the sample gathers the distinct codes, the labels are checked against their number,
// and a second walk fills a flat array of cells. The codes have to be sorted before that second
// walk, because a code's position in its list is also its cell index and its label index. A stage
// that returns false ends the command before the table is written.
constexpr int kMeansError = 781;
constexpr int kMaxCodes = 100;
// A value this close to a whole number counts as that number, both when codes are read and when a
// mean is printed: 2.00005 is code 2.
constexpr double kIntegerTolerance = 0.0001;
constexpr const char* kTwoWayRule =
    "--------------------------+---------------+--------------------";
constexpr const char* kOneWayRule = "--------------------------+--------------------";
constexpr const char* kNone = "     (none)";

// Rounds x and accepts it as a code if it lies within the tolerance and in 0 to 99: 7.00004 gives
// 7, while 7.3, -1 and 100 are refused. On refusal code is left as it was, so callers initialize
// it.
bool CodeOf(double x, int& code) {
  const double r = std::round(x);
  if (std::fabs(x - r) > kIntegerTolerance || r < 0.0 || r > 99.0) return false;
  code = static_cast<int>(r);
  return true;
}

// The position of code in list (0-based), -1 when absent.
int PositionOf(const std::vector<int>& list, int code) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i] == code) return static_cast<int>(i);
  return -1;
}

// Keeps the list free of duplicates, in order of first appearance. The linear search stays cheap
// because CodeOf admits at most 100 different codes.
void AddCode(std::vector<int>& list, int code) {
  if (PositionOf(list, code) < 0) list.push_back(code);
}

void SortCodes(std::vector<int>& list) {
  if (list.size() < 2) return;
  // The sort works on elements 1 to n, so the codes are shifted up by one and element 0 is unused.
  // The companion array is there because the routine takes one; its contents are dropped.
  std::vector<int> keys(list.size() + 1), companion(list.size() + 1, 0);
  for (std::size_t i = 0; i < list.size(); ++i) keys[i + 1] = list[i];
  HeapSortIntegersWithIntegers(keys.data(), companion.data(), static_cast<int>(list.size()));
  for (std::size_t i = 0; i < list.size(); ++i) list[i] = keys[i + 1];
}

std::string Fixed(std::string_view format, double value) {
  return recio::FormatLine(format, {value});
}

// Places text into line at 1-based column col.
void Place(std::string& line, int col, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Characters that would land past the end are dropped, so the line keeps its length. col must
    // be at least 1.
    const std::size_t at = static_cast<std::size_t>(col - 1) + i;
    if (at < line.size()) line[at] = text[i];
  }
}

// Cuts or fills with blanks to exactly width characters, so a long label cannot push the later
// columns out of place.
std::string Padded(std::string_view text, std::size_t width) {
  std::string s(text.substr(0, std::min(text.size(), width)));
  s.resize(width, ' ');
  return s;
}

// The 63-character row template "(26X,'|',15X,'|',20X)".
std::string Template() {
  // The bars stand in columns 27 and 43, which leaves columns 1 to 26, 28 to 42 and 44 to 63 for
  // Place to fill. The resize holds the length at 63 even if the formatted line comes back without
  // its trailing blanks.
  std::string line = recio::FormatLine("(26X,'|',15X,'|',20X)");
  line.resize(63, ' ');
  return line;
}

}  // namespace

std::string FormatMeanCell(double value) {
  // The whole-number test comes first, so 250000.0 prints as 250000 and not in exponent form.
  if (std::fabs(value - std::round(value)) <= kIntegerTolerance)
    return recio::FormatLine("(I11)", {static_cast<long long>(std::round(value))});
  const double a = std::fabs(value);
  if (a < 1e-20) return Fixed("(F11.3)", value);
  // From here each tenfold growth in magnitude gives up one decimal to keep the text 11 wide:
  // 3.14159 keeps five decimals, 31.41593 prints as 31.4159 and 31415.93 as 31415.9. A non-integer
  // from 100000 up takes the exponent form.
  if (a >= 0.00009999 && a < 10.0) return Fixed("(F11.5)", value);
  if (a >= 10.0 && a < 100.0) return Fixed("(F11.4)", value);
  if (a >= 100.0 && a < 1000.0) return Fixed("(F11.3)", value);
  if (a >= 1000.0 && a < 1e4) return Fixed("(F11.2)", value);
  if (a >= 1e4 && a < 1e5) return Fixed("(F11.1)", value);
  return Fixed("(D11.5)", value);
}

namespace {

// What MEANS carries from one stage to the next: the variables, the codes found, the labels and
// the cells' counts and sums.
struct MeansState {
  int y = 0;
  // Variable number 1 is ONE, used here to mean that no variable was chosen.
  int strat = 1;
  int group = 1;
  bool two_way = false;
  std::vector<int> scodes, gcodes;
  DynamicTable<EngineName> labels{2 * kMaxCodes + 2, EngineName()};
  bool labelled = false;
  std::size_t ns = 0, ng = 1;
  std::vector<int> count;
  std::vector<double> sum;
};

// The variables: y from ;Rhs=, the stratifying variable and ;Group= (exactly one variable other
// than ONE). False after an error.
bool ReadMeansVariables(MeansState& m) {
  ModelVariableListRecord& L = ModelVariableList;
  // MEANS keeps its lists where the pre-scan read them: the first ;Rhs= entry is y.
  m.y = std::abs(L.Entry(kRhsStagingFirst));
  m.strat = std::max(L.group_word, 1);
  m.group = 1;
  if (RefuseUnbuiltSubcommand("MEANS;", {"RHS", "STR", "GRO", "LAB", "TIT"})) return false;

  // ;Group=: exactly one variable other than ONE.
  std::string_view value;
  int value_pos = 0;
  if (FindSubcommandValue("GROU", value, &value_pos)) {
    int end = 0, status = 1;
    EngineName name;
    if (value_pos > 0) ReadNameFromCommand(value_pos, name, end, status);
    const int v = status == 0 ? FindVariable(name) : 0;
    const char after = status == 0 ? CommandBuffer[end] : ' ';
    // The character after the name must end the subcommand or the command, so a list such as
    // ;Group=A,B is refused. A name that is not found and ONE itself both fail through v <= 1.
    if (v <= 1 || (after != ';' && after != '$')) {
      ReportErrorText(kMeansError, "Unable to identify variable in ;Group=variable");
      return false;
    }
    m.group = v;
  }
  // With a ;Group= variable but no stratifying one, the grouping variable takes the stratifying
  // place and the table becomes one-way. Later stages therefore need not handle groups without
  // strata.
  if (m.strat == 1 && m.group > 1) std::swap(m.strat, m.group);
  m.two_way = m.group > 1;
  return true;
}

// The code scan: every code of the stratifying and grouping variables must be an integer from
// 0 to 99. False after an error.
bool ScanCodes(MeansState& m) {
  bool bad_s = false, bad_g = false;
  // Codes are gathered without looking at y, so a code that occurs only beside missing y still
  // gets its row, with a count of 0 and the text (none). An observation whose stratifying value is
  // missing adds neither code.
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    const double s = CurrentObservation[At(m.strat)];
    if (!IsMissingValue(s)) {
      int cs = 0;
      if (!CodeOf(s, cs)) {
        bad_s = true;
        return false;
      }
      AddCode(m.scodes, cs);
      // A missing group value does not undo the stratifying code just added; the observation is
      // merely left out of the cells later.
      const double g = CurrentObservation[At(m.group)];
      if (!IsMissingValue(g)) {
        int cg = 0;
        if (!CodeOf(g, cg)) {
          bad_g = true;
          return false;
        }
        AddCode(m.gcodes, cg);
      }
    }
    return true;
  });
  if (bad_s) {
    ReportErrorText(kMeansError, ";Str variable is not an integer from 0-99");
    return false;
  }
  if (bad_g) {
    ReportErrorText(kMeansError, ";Group variable provided is not an integer from 0-99");
    return false;
  }
  return true;
}

// ;Labels=: one label for each code found. False after an error.
bool ReadLabels(MeansState& m, const FamilyOptionSlot& options) {
  const int labels_pos = DescriptiveOptionsOf(options).label_position;
  int label_count = 0;
  m.labelled = labels_pos > 0;
  if (m.labelled) {
    label_count = -(2 * kMaxCodes);
    ReadNameList(labels_pos, m.labels, label_count);
    // The labels of the two lists follow one another: 3 stratifying and 2 grouping codes need 5
    // labels, the grouping ones being the fourth and fifth. Only the list sizes matter here, so
    // this can run before the codes are sorted.
    const std::size_t needed = m.scodes.size() + (m.two_way ? m.gcodes.size() : 0);
    if (label_count < static_cast<int>(needed)) {
      ReportErrorText(kMeansError, "Expected labels list for ;Str and ;Group not found");
      return false;
    }
  }
  return true;
}

// The counts and sums of y per cell. False when no observation is valid.
bool AccumulateCells(MeansState& m) {
  m.ns = m.scodes.size();
  // At least one column is kept, so a one-way table can use the same cell layout as a two-way one.
  m.ng = std::max<std::size_t>(m.gcodes.size(), 1);
  const std::size_t ns = m.ns, ng = m.ng;
  m.count.assign(ns * ng, 0);
  m.sum.assign(ns * ng, 0.0);
  int valid = 0;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    const double s = CurrentObservation[At(m.strat)], g = CurrentObservation[At(m.group)];
    const double x = CurrentObservation[At(m.y)];
    if (IsMissingValue(s) || IsMissingValue(g) || IsMissingValue(x)) return;
    int cs = 0, cg = 0;
    // The results can be ignored: ScanCodes walked the same sample, and a value it refused would
    // have ended the command.
    CodeOf(s, cs);
    CodeOf(g, cg);
    const int i = PositionOf(m.scodes, cs), j = m.two_way ? PositionOf(m.gcodes, cg) : 0;
    if (i < 0 || j < 0) return;
    // Cells lie row by row: with 3 grouping codes, the third stratifying code and the second
    // grouping code give 2 * 3 + 1 = 7.
    const std::size_t c = static_cast<std::size_t>(i) * ng + static_cast<std::size_t>(j);
    ++m.count[c];
    m.sum[c] += x;
    ++valid;
  });
  if (valid == 0) {
    ReportErrorText(kMeansError, "No valid data found for RHS variable");
    return false;
  }
  return true;
}

// The test on n keeps an empty cell from dividing by zero. Its placeholder is 11 characters wide,
// like a formatted mean, so the column stays aligned.
std::string MeanText(int n, double total) {
  return n > 0 ? FormatMeanCell(total / n) : std::string(kNone);
}

std::string CountText(int n) {
  return recio::FormatLine("(I6)", {n});
}

// The names the table shows.
struct MeansNames {
  EngineName yname, sname, gname;
};

// The title and the column heading between rules.
void WriteMeansHeading(const MeansState& m, const MeansNames& names, const std::string& rule) {
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  const EngineName &yname = names.yname, &sname = names.sname, &gname = names.gname;
  WriteOutputLine("");
  const int title_from = S.Word(kTitleStart), title_to = S.Word(kTitleEnd);
  std::string title;
  // While this stays 0 the default title is built, which covers both a command without a title and
  // a title text that ProcessTitleString did not accept.
  int title_set = 0;
  if (title_from > 0 && title_to >= title_from)
    ProcessTitleString(title, title_from, title_to, title_set);
  if (title_set != 0) {
    WriteOutputLine(title);
  } else if (m.two_way) {
    WriteOutputFormat("('Means of ',A8,' by ',A8,A5,A8)",
                      {yname.padded(), sname.padded(), " and ", gname.padded()});
  } else {
    WriteOutputFormat("('Means of ',A8,' by ',A8,A5,A8)",
                      {yname.padded(), sname.padded(), "     ", "        "});
  }
  WriteOutputLine(rule);
  if (m.two_way) {
    std::string head = Template();
    Place(head, 1, yname.padded());
    Place(head, 11, sname.padded());
    Place(head, 28, gname.padded());
    Place(head, 44, "   Obs");
    Place(head, 53, "       Mean");
    WriteOutputLine(head);
  } else {
    WriteOutputFormat("(A8,2X,A8,8X,'|   Obs',10X,'Mean')", {yname.padded(), sname.padded()});
  }
  WriteOutputLine(rule);
}

// The table: the heading, a row per cell (with subtotals when two-way) and the total.
void WriteMeansTable(const MeansState& m) {
  MeansNames names;
  GetVariableName(m.y, names.yname);
  GetVariableName(m.strat, names.sname);
  GetVariableName(m.group, names.gname);
  const EngineName &yname = names.yname, &sname = names.sname, &gname = names.gname;
  const std::size_t ns = m.ns, ng = m.ng;
  const bool two_way = m.two_way;
  const std::string rule = two_way ? kTwoWayRule : kOneWayRule;
  WriteMeansHeading(m, names, rule);
  // Both label forms are 15 wide; the coded one adds up as 1 + 2 + 2 + 8 + 2. Labels count from 1,
  // hence i + 1.
  auto s_label = [&](std::size_t i) {
    if (m.labelled) return Padded(m.labels[At(static_cast<int>(i) + 1)].padded(), 15);
    return recio::FormatLine("('[',I2.2,'] ',A8,2X)", {m.scodes[i], sname.padded()});
  };
  // Grouping labels follow the ns stratifying ones: with ns = 3 the first is label 4. Starting in
  // column 28, a width of 13 ends in column 40, short of the bar in column 43.
  auto g_label = [&](std::size_t j) {
    if (m.labelled) return Padded(m.labels[At(static_cast<int>(ns + j) + 1)].padded(), 13);
    return recio::FormatLine("('(',I2.2,') ',A8)", {m.gcodes[j], gname.padded()});
  };
  auto one_way_row = [&](std::string_view label, int n, double total) {
    WriteOutputFormat("(10X,A15,1X,'|',A6,3X,A11)",
                      {Padded(label, 15), CountText(n), MeanText(n, total)});
  };
  int grand_n = 0;
  double grand_sum = 0.0;
  for (std::size_t i = 0; i < ns; ++i) {
    int sub_n = 0;
    double sub_sum = 0.0;
    for (std::size_t j = 0; j < ng; ++j) {
      const std::size_t c = i * ng + j;
      // Subtotals add counts and sums, not means, so groups weigh by their size: 2 observations
      // averaging 1 and 8 averaging 6 give 50 / 10 = 5.
      sub_n += m.count[c];
      sub_sum += m.sum[c];
      if (!two_way) {
        one_way_row(s_label(i), m.count[c], m.sum[c]);
        continue;
      }
      std::string row = Template();
      // The stratum's label goes on its first line alone; the lines below it leave the column
      // blank.
      if (j == 0) Place(row, 11, s_label(i));
      Place(row, 28, g_label(j));
      Place(row, 44, CountText(m.count[c]));
      Place(row, 53, MeanText(m.count[c], m.sum[c]));
      WriteOutputLine(row);
    }
    grand_n += sub_n;
    grand_sum += sub_sum;
    if (two_way) {
      std::string row = Template();
      Place(row, 28, "Subtotal");
      Place(row, 44, CountText(sub_n));
      Place(row, 53, MeanText(sub_n, sub_sum));
      WriteOutputLine(row);
      WriteOutputLine(rule);
    }
  }
  if (two_way) {
    std::string row = Template();
    Place(row, 11, yname.padded());
    Place(row, 44, CountText(grand_n));
    Place(row, 53, MeanText(grand_n, grand_sum));
    WriteOutputLine(row);
  } else {
    WriteOutputLine(rule);
    one_way_row(yname.padded(), grand_n, grand_sum);
  }
  WriteOutputLine(rule);
}

}  // namespace

void RunMeansCommand(ModelCommandRecord& command) {
  MeansState m;
  // The stages run left to right and stop at the first false: ScanCodes needs the variable
  // numbers, and ReadLabels needs the number of codes found.
  if (!ReadMeansVariables(m) || !ScanCodes(m) || !ReadLabels(m, command.family_options)) return;
  // Ascending order ties labels to codes: the first label belongs to the lowest code, whatever
  // order the data came in.
  SortCodes(m.scodes);
  SortCodes(m.gcodes);
  if (!AccumulateCells(m)) return;
  WriteMeansTable(m);
}

}  // namespace tbk

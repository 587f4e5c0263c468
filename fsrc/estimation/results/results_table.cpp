// The model-results store's writer and MAKE (see results_table.h). The flow of MAKE:
//   DELETE names -> the named models leave the store; otherwise
//   options (;TITLE, ;CSV/;RTF, ;VERT, ;STAN, ;SIGNFOOT, ;FOOT) -> the listed models ->
//   rows (one per distinct parameter name and marker, then the statistics) -> the ruled box
//   of the first three models -> the comma-separated lines of all of them (at most 10).
#include "fsrc/estimation/results/results_table.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/number_formats.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/model_results_store.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/datafiles/engine_files.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"
#include "platform/recio/units.h"

namespace tbk {

namespace {

constexpr int kTableSyntaxError = 738;
constexpr std::string_view kTableSyntaxText = "Error in ;TABLE = MODELNAME.  Check syntax.";
constexpr int kNameNotFoundError = 71;
// Once the table has this many rows, new parameter names are left out, but later models still fill
// the rows that exist.
constexpr int kParameterRowLimit = 450;
constexpr int kStatisticRowLimit = 9;
// The box shows the first three models of the list and the export lines the first ten. Rows are
// built from all listed models, so a row can be blank in every column of the box.
constexpr int kBoxedModelLimit = 3;
constexpr int kExportedModelLimit = 10;
constexpr int kFootnoteLimit = 5;
constexpr std::size_t kFootnoteWidth = 80;
constexpr std::size_t kTitleLimit = 40;
// MAKE reads its model list from at most this many characters at the start of the command; DELETE
// is not held to it.
constexpr int kListWindow = 100;
// A standard error at or below this marks the parameter as fixed, and no t ratio is computed,
// which avoids dividing by zero.
constexpr float kFixedBelow = 1e-7f;

// ---------------------------------------------------------------- storing

// The name after "TABLE=" (up to "$", ";" or ")", at most 8 characters); empty when the
// sub-command has no "=" or no name.
std::string TableName(int pos) {
  std::string name;
  // pos is the position of the T in TABLE, so the "=" has to stand directly after the five
  // letters. "TABLE=PROBIT1;" gives PROBIT1, and a ninth character is dropped without a message.
  if (CommandBuffer[pos + 5] != '=') return name;
  for (int p = pos + 6; p <= kCommandBufferLength && name.size() < 8; ++p) {
    const char c = CommandBuffer[p];
    if (c == '$' || c == ';' || c == ')') break;
    name += c;
  }
  return name;
}

// Every parameter gets marker '0'; a name that repeats an earlier one takes the character
// after the marker of the nearest earlier parameter of that name.
void SetMarkers(StoredModel& m) {
  // Names X1, X2, X1, X1 get the markers 0, 0, 1, 2. The inner loop runs backwards and stops at
  // the first match, so the count continues from the latest repeat. BuildRows matches on name and
  // marker together, which gives repeated names within one model their own rows.
  for (int i = 1; i <= m.parameter_count; ++i) m.marker[At(i)] = '0';
  for (int i = 2; i <= m.parameter_count; ++i)
    for (int j = i - 1; j >= 1; --j)
      if (m.parameter_name[At(j)] == m.parameter_name[At(i)]) {
        m.marker[At(i)] = static_cast<char>(m.marker[At(j)] + 1);
        break;
      }
}

// ---------------------------------------------------------------- MAKE

struct MakeOptions {
  std::string title;  // at most 40 characters, trailing blanks removed
  bool vertical = false;
  bool standard_errors = false;
  // The significance marks and the footnotes appear in the export lines; WriteBox prints neither.
  bool marks = false;
  std::vector<std::string> footnotes;
};

// One cell group of a parameter row for one model; blank when the model lacks the row.
struct ParameterCells {
  // The widths of these blanks equal the A11, A9 and A3 fields they go into, so a model without
  // the parameter still keeps its columns in line.
  std::string estimate = std::string(11, ' ');
  std::string second = std::string(9, ' ');
  std::string marks = std::string(3, ' ');
};

// The vectors for one kind of row are parallel: name, marker and cells grow together, as do
// statistic and statistic_cells. Each row has one cell for every listed model from the moment it
// is added.
struct ResultsRows {
  std::vector<EngineName> name;
  std::vector<char> marker;
  std::vector<std::vector<ParameterCells>> cells;  // [row][model]
  std::vector<EngineName> statistic;
  std::vector<std::vector<std::string>> statistic_cells;
};

// The value of sub-command key after its "=" (up to ";" or "$"); empty when absent.
std::string OptionValue(std::string_view key, bool& present) {
  // present tells an absent sub-command from one without a value, since both return an empty
  // string. The search for "=" stops at the end of the sub-command, so an "=" in a later one is
  // not picked up.
  int pos = 0, end = 0;
  FindSubcommandAfter(1, key, pos, end);
  present = pos != 0;
  if (pos == 0) return {};
  int eq = pos;
  while (eq < end && CommandBuffer[eq] != '=') ++eq;
  return eq < end ? std::string(CommandBuffer.View(eq + 1, end - 1)) : std::string();
}

bool HasOption(std::string_view key) {
  bool present = false;
  // The value is ignored: naming the sub-command is enough to turn the option on.
  OptionValue(key, present);
  return present;
}

// ;CSV or ;RTF anywhere before the "$": the last one found sets the switch.
void SetExportFormatSwitch() {
  // The switch is reset for every table, so a format asked for by an earlier command does not
  // carry over.
  ExportFormatSwitch = kExportNothing;
  const int end = CommandBuffer.EndPosition();
  // The bound keeps the three letters before the end of the command, and an end of 0 skips the
  // scan. The letters must follow the ";" directly.
  for (int p = 1; end > 0 && p + 3 < end; ++p) {
    if (CommandBuffer[p] != ';') continue;
    const std::string_view key = CommandBuffer.View(p + 1, p + 3);
    if (key == "CSV") ExportFormatSwitch = kExportCommaSeparated;
    if (key == "RTF") ExportFormatSwitch = kExportRichText;
  }
}

MakeOptions ReadOptions() {
  MakeOptions o;
  bool present = false;
  o.title = OptionValue("TITL", present);
  // The title is cut before it is trimmed, so blanks exposed by the cut are removed too.
  if (o.title.size() > kTitleLimit) o.title.resize(kTitleLimit);
  o.title = RightTrimmedText(o.title);
  SetExportFormatSwitch();
  o.vertical = HasOption("VERT");
  o.standard_errors = HasOption("STAN");
  o.marks = HasOption("SIGN");
  const std::string foot = OptionValue("FOOT", present);
  if (present && !foot.empty()) {
    std::size_t start = 0;
    // The text is split at backslashes, so "first\second" gives two notes. Text after the fifth
    // note is dropped. Two backslashes in a row, or one at the end, give an empty note.
    while (static_cast<int>(o.footnotes.size()) < kFootnoteLimit) {
      const std::size_t cut = foot.find('\\', start);
      std::string piece = foot.substr(start, cut == std::string::npos ? cut : cut - start);
      if (piece.size() > kFootnoteWidth) piece.resize(kFootnoteWidth);
      o.footnotes.push_back(piece);
      if (cut == std::string::npos) break;
      start = cut + 1;
    }
  }
  return o;
}

// The stored models named in the n characters of CommandBuffer from pos, as store slots;
// false (after the list parser's report) when a name is not stored or the list cannot be read.
bool ReadModelList(int pos, int n, std::vector<int>& slots) {
  const ModelResultsStoreRecord& s = ModelResultsStore;
  Table<EngineName, kStoredModelLimit> names;
  // The stored names are handed to the variable-list parser as if they were variable names, so the
  // numbers it returns are positions in the store.
  for (int i = 1; i <= s.count; ++i) names[At(i)] = s.model[At(i)].name;
  // Stored model names make no product terms.
  const RestoreOnExit terms(VariableListSwitches.TermTableSwitch, 0);
  DynamicTable<int> list(kStoredModelLimit, 0);
  int count = 0;
  int err = 0;
  ParseVariableList(pos, n, names.base(), s.count, count, list, err);
  if (err != 0) return false;
  slots.clear();
  for (int i = 1; i <= count; ++i) {
    const int slot = list[At(i)];
    // The range is checked before the number is used as an index into the store. On failure the
    // slots collected so far may remain in the vector, so callers must go by the return value.
    if (slot < 1 || slot > s.count) {
      ReportError(kNameNotFoundError, err);
      return false;
    }
    slots.push_back(slot);
  }
  return true;
}

// The end of the first sub-command: the position of its ";" or "$" (from position from).
int EndOfFirstItem(int from) {
  int p = from;
  while (p <= kCommandBufferLength && CommandBuffer[p] != ';' && CommandBuffer[p] != '$') ++p;
  // Without a ";" or "$" the result is one past the buffer's length, so the callers' subtraction
  // still gives the number of characters up to the end.
  return p;
}

void DeleteModels() {
  // The list starts at position 7, right after the six letters of DELETE.
  const int end = EndOfFirstItem(7);
  std::vector<int> slots;
  // The whole list is read before anything is removed, so one unknown name leaves the store as it
  // was.
  if (!ReadModelList(7, end - 7, slots)) return;
  RemoveStoredModels(slots);
}

std::string Fixed(float x, std::string_view format) {
  return recio::FormatLine(format, {static_cast<double>(x)});
}

// The cells of one parameter for one model; existed: the row came from an earlier model.
ParameterCells CellsOf(const StoredModel& m, int i, const MakeOptions& o, bool existed) {
  ParameterCells c;
  const float b = m.estimate[At(i)];
  const float se = m.standard_error[At(i)];
  c.estimate = FormatTableNumber(b);
  // With b = 0.5 and se = 0.25, t = 2.0 and the marks are "** ", since 2.0 passes 1.959 but not
  // 2.576. The limits are the two-sided normal critical values for 10, 5 and 1 per cent.
  if (se > kFixedBelow) {
    const float t = b / se;
    c.second = o.standard_errors ? Fixed(se, "(F9.5)") : Fixed(t, "(F9.3)");
    if (o.marks) {
      const float a = std::fabs(t);
      if (a > 2.576f)
        c.marks = "***";
      else if (a > 1.959f)
        c.marks = "** ";
      else if (a > 1.645f)
        c.marks = "*  ";
    }
  } else if (existed) {
    // The two fixed texts differ just in where the blanks fall: the position depends on whether an
    // earlier entry had already created the row.
    c.second = o.standard_errors ? "  0.000  " : " .fixed. ";
  } else {
    c.second = o.standard_errors ? " 0.000   " : ".fixed.  ";
  }
  return c;
}

ResultsRows BuildRows(const std::vector<int>& slots, const MakeOptions& o) {
  ResultsRows r;
  const std::size_t n = slots.size();
  for (std::size_t j = 0; j < n; ++j) {
    const StoredModel& m = ModelResultsStore.model[At(slots[j])];
    // Rows stand in the order in which names are first met. If the first model has Constant and X1
    // and the second has Constant and X2, the rows are Constant, X1, X2, with X1 blank for the
    // second model.
    for (int i = 1; i <= m.parameter_count; ++i) {
      const EngineName& name = m.parameter_name[At(i)];
      const char marker = m.marker[At(i)];
      std::size_t row = 0;
      while (row < r.name.size() && !(r.name[row] == name && r.marker[row] == marker)) ++row;
      // This must be taken before the row is added, because CellsOf needs to know whether the row
      // was there already.
      const bool existed = row < r.name.size();
      if (!existed) {
        // The loop goes on instead of stopping, as later parameters of this model may belong to
        // rows that are already in the table.
        if (static_cast<int>(r.name.size()) == kParameterRowLimit) continue;
        r.name.push_back(name);
        r.marker.push_back(marker);
        r.cells.emplace_back(n);
      }
      r.cells[row][j] = CellsOf(m, i, o, existed);
    }
    for (int s = 1; s <= m.statistic_count; ++s) {
      const EngineName& name = m.statistic_name[At(s)];
      // StoreModelInTable can leave unnamed gaps among the statistics; these would otherwise be
      // gathered into a blank row.
      if (name.blank()) continue;
      std::size_t row = 0;
      while (row < r.statistic.size() && !(r.statistic[row] == name)) ++row;
      if (row == r.statistic.size()) {
        if (static_cast<int>(r.statistic.size()) == kStatisticRowLimit) continue;
        r.statistic.push_back(name);
        r.statistic_cells.emplace_back(n, std::string(11, ' '));
      }
      r.statistic_cells[row][j] = FormatTableNumber(m.statistic_value[At(s)]);
    }
  }
  return r;
}

// ---- the ruled box

// The stored model shown in column j (0-based) of the table.
const StoredModel& ModelAt(const std::vector<int>& slots, int j) {
  return ModelResultsStore.model[At(slots[static_cast<std::size_t>(j)])];
}

// The length is 12 + 22m: 34, 56 or 78 characters for one, two or three models. A column is 21
// characters and its corner.
std::string Rule(int m, char dash, char corner) {
  std::string line(1, corner);
  line += std::string(10, dash);
  for (int j = 0; j < m; ++j) line += corner + std::string(21, dash);
  return line + corner;
}

// The model name centred in 19 characters.
std::string CentredName(const EngineName& name) {
  const std::string field = recio::FormatLine("(3X,A8,8X)", {name.padded()});
  // The length includes the three leading blanks of the field. PROBIT gives l = 9, so five blanks
  // are put in front; with the three already there the name has 8 blanks before it and 5 after, 19
  // characters in all.
  const int l = TrimmedLength(field);
  std::string centred(At((19 - l) / 2), ' ');
  centred += field.substr(0, At(l));
  centred.resize(19, ' ');
  return centred;
}

// The first w + 1 characters of line, then "|".
std::string Closed(const std::string& line, int w) {
  // The row formats supply no closing bar, so it is added here. Cutting or padding to w + 1 first
  // puts it under the last corner of the rule.
  std::string out = line.substr(0, At(w + 1));
  out.resize(At(w + 1), ' ');
  return out + "|";
}

void WriteBox(const ResultsRows& r, const std::vector<int>& slots, int m, const MakeOptions& o,
              std::string_view title) {
  // w is the width between the outer borders. Integer division gives 22 * 0 + 32 = 32 for one
  // model, 22 * 1 + 32 = 54 for two and 22 * 2 + 32 = 76 for three, which is the length of Rule
  // less 2.
  const int w = 22 * (m / 3 + m / 2) + 32;
  const std::string rule = Rule(m, '-', '+');
  const std::string second_label = o.standard_errors ? "Std.err" : "t ratio";
  if (!title.empty()) {
    const int l = static_cast<int>(title.size());
    WriteOutputLine("+" + std::string(At(w), '-') + "+");
    // An odd blank goes to the right: with w = 32 and a title of 25 characters there are 3 before
    // and 4 after. The title must not be longer than w, which the caller's cut to 30 or 40
    // ensures.
    const int left = (w - l) / 2;
    WriteOutputLine("|" + std::string(At(left), ' ') + std::string(title) +
                    std::string(At(w - l - left), ' ') + "|");
  }
  WriteOutputLine(rule);
  std::vector<std::string> centred;
  for (int j = 0; j < m; ++j) centred.push_back(CentredName(ModelAt(slots, j).name));
  std::vector<recio::FormatItem> names(centred.begin(), centred.end());
  static constexpr std::string_view kNameFormats[] = {"('|',10X,'|',A19,2X,'|')",
                                                      "('|',10X,2('|',1X,A19,1X),'|')",
                                                      "('|',10X,3('|',1X,A19,1X),'|')"};
  // m selects the format, so it has to be 1, 2 or 3.
  WriteOutputFormat(kNameFormats[static_cast<std::size_t>(m - 1)], names);
  std::string under;
  for (int j = 0; j < m; ++j) under += "+" + std::string(21, '-');
  WriteOutputLine("| Variable " + under + "+");
  std::vector<recio::FormatItem> heads;
  for (int j = 0; j < m; ++j) {
    heads.emplace_back("   Estimate   ");
    heads.emplace_back(second_label);
    heads.emplace_back("|");
  }
  // The line is cut to the box width of w + 2, so the three-column format serves one and two
  // models as well.
  WriteOutputLine(recio::FormatLine("('|          |',3(A14,A7,A1))", heads).substr(0, At(w + 2)));
  WriteOutputLine(rule);
  for (std::size_t row = 0; row < r.name.size(); ++row) {
    // A column takes 1 + 11 + 1 + 9 = 22 characters, the step of the rule. The statistic rows
    // reach the same 22 with 1 + 5 + 11 + 1 + 4.
    std::vector<recio::FormatItem> items{r.name[row].padded()};
    for (int j = 0; j < m; ++j) {
      const ParameterCells& c = r.cells[row][static_cast<std::size_t>(j)];
      items.emplace_back("|");
      items.emplace_back(c.estimate);
      items.emplace_back(" ");
      items.emplace_back(c.second);
    }
    WriteOutputLine(Closed(recio::FormatLine("('| ',A8,1X,3(A1,A11,A1,A9))", items), w));
  }
  // Statistics are set off by a dotted rule, which is left out together with the rows when no
  // model has any.
  if (!r.statistic.empty()) {
    WriteOutputLine(Rule(m, '.', '|'));
    for (std::size_t row = 0; row < r.statistic.size(); ++row) {
      std::vector<recio::FormatItem> items{r.statistic[row].padded()};
      for (int j = 0; j < m; ++j) {
        items.emplace_back("|");
        items.emplace_back(r.statistic_cells[row][static_cast<std::size_t>(j)]);
        items.emplace_back(" ");
        items.emplace_back("    ");
      }
      WriteOutputLine(Closed(recio::FormatLine("('| ',A8,1X,3(A1,5X,A11,A1,A4))", items), w));
    }
  }
  WriteOutputLine(rule);
}

// ---- the comma-separated lines

// The second cell in brackets without its sign, right-justified in 11 characters.
std::string BracketCell(const std::string& second) {
  // A blank cell stays blank instead of becoming empty brackets. Otherwise nine characters and two
  // brackets fill the 11: "   -2.134" becomes "    [2.134]".
  if (TrimmedLength(second) == 0) return std::string(11, ' ');
  std::string cell = "[" + second + "]";
  std::replace(cell.begin(), cell.end(), '-', ' ');
  SqueezeBlanksRight(cell);
  return cell;
}

void WriteExportLines(const ResultsRows& r, const std::vector<int>& slots, const MakeOptions& o,
                      std::string_view title) {
  // Vertical form gives each model one column, with the bracketed value on a line below the
  // estimate. The other form gives it two columns, estimate and second value side by side. The
  // title, name, heading and statistic formats all follow that choice, so a change to the column
  // count must be made in each.
  const int n = std::min(static_cast<int>(slots.size()), kExportedModelLimit);
  const std::string second_label = o.standard_errors ? "Std.err" : "t ratio";
  std::vector<std::string> lines;
  auto add = [&](std::string_view format, const std::vector<recio::FormatItem>& items) {
    lines.push_back(recio::FormatLine(format, items));
  };
  if (!title.empty())
    lines.push_back(o.vertical ? " ," + std::string(title)
                               : " " + std::string(At(n), ',') + std::string(title));
  std::vector<recio::FormatItem> names;
  for (int j = 0; j < n; ++j) names.emplace_back(ModelAt(slots, j).name.padded());
  add(o.vertical ? "(',',10(A8,','))" : "(',',10(A8,', ,'))", names);
  std::vector<recio::FormatItem> heads;
  for (int j = 0; j < n; ++j) {
    if (o.vertical) {
      heads.emplace_back("Estimates");
    } else {
      // This text brings its own comma, which separates the two headings of a model, since the
      // format puts nothing between A9 and A7.
      heads.emplace_back("Estimate,");
      heads.emplace_back(second_label);
    }
  }
  add(o.vertical ? "('Variable,',10(A9,','))" : "('Variable,',10(A9,A7,', '))", heads);
  for (std::size_t row = 0; row < r.name.size(); ++row) {
    std::vector<recio::FormatItem> items{r.name[row].padded()};
    std::vector<std::string> brackets;
    for (int j = 0; j < n; ++j)
      brackets.push_back(BracketCell(r.cells[row][static_cast<std::size_t>(j)].second));
    std::vector<recio::FormatItem> second_line{" "};
    for (int j = 0; j < n; ++j) {
      const ParameterCells& c = r.cells[row][static_cast<std::size_t>(j)];
      items.emplace_back(c.estimate);
      items.emplace_back(c.marks);
      if (!o.vertical) items.emplace_back(c.second);
      second_line.emplace_back(brackets[static_cast<std::size_t>(j)]);
    }
    if (o.vertical) {
      add("(A8,10(',',A11,A3))", items);
      add("(A1,',',10(A11,','))", second_line);
    } else {
      add("(A8,10(',',A11,A3,',',A9))", items);
    }
  }
  for (std::size_t row = 0; row < r.statistic.size(); ++row) {
    std::vector<recio::FormatItem> items{r.statistic[row].padded()};
    for (int j = 0; j < n; ++j)
      items.emplace_back(r.statistic_cells[row][static_cast<std::size_t>(j)]);
    add(o.vertical ? "(A8,10(',',A11))" : "(A8,10(',',A11,', '))", items);
  }
  if (!o.footnotes.empty()) {
    lines.emplace_back(" ");
    for (std::string note : o.footnotes) {
      // A comma would split the note over several fields of the comma-separated file, so commas
      // become blanks.
      std::replace(note.begin(), note.end(), ',', ' ');
      lines.push_back(note);
    }
  }
  for (const std::string& line : lines) recio::WriteLine(ExportUnit, RightTrimmedText(line));
}

}  // namespace

void StoreModelInTable(std::string_view label, std::span<const ModelTableStatistic> statistics,
                       int k, const double* b, const double* v_or_s, const EngineName* labels,
                       const int* codes) {
  const int pos = ModelCommandSwitches.Word(kTablePosition);
  // No position means the command did not ask for the model to be stored, so this returns without
  // a message. A position without a usable name is reported as an error.
  if (pos <= 0) return;
  const std::string name = TableName(pos);
  if (name.empty()) {
    int err = 0;
    ReportErrorText(kTableSyntaxError, kTableSyntaxText, err);
    return;
  }
  StoredModel m;
  m.name = EngineName(name);
  m.label = EngineName(label);
  // A statistic keeps its position in the caller's list. If the second of three has no name, the
  // third is still stored third, and the count becomes 3: it is the last named position, not the
  // number of names.
  for (int j = 1; j <= kStoredModelStatistics && j <= static_cast<int>(statistics.size()); ++j) {
    const ModelTableStatistic& s = statistics[At(j - 1)];
    if (EngineName(s.name).blank()) continue;
    m.statistic_name[At(j)] = EngineName(s.name);
    m.statistic_value[At(j)] = static_cast<float>(s.value);
    m.statistic_count = j;
  }
  // The sign of k tells what v_or_s holds: a covariance matrix of order k when positive, a list of
  // standard errors when negative. The magnitude is the number of parameters.
  const int kk = std::abs(k);
  const int count = std::min(kk, kStoredModelParameterLimit);
  m.parameter_count = count;
  m.parameter_name.assign(At(count), EngineName());
  m.estimate.assign(At(count), 0.0f);
  m.standard_error.assign(At(count), 0.0f);
  m.marker.assign(At(count), '0');
  // The matrix is viewed with its full order kk, even when fewer parameters are stored; using
  // count here would misplace the diagonal.
  const Mat1<const double> V(v_or_s, kk, kk);
  for (int i = 1; i <= count; ++i) {
    // b, codes and a list of standard errors are read from element 1, not 0.
    m.estimate[At(i)] = static_cast<float>(b[i]);
    // A negative variance is raised to 0 before the root. The parameter then falls below
    // kFixedBelow and is shown as fixed.
    const double se = k > 0 ? std::sqrt(std::max(V(i, i), 0.0)) : std::fabs(v_or_s[i]);
    m.standard_error[At(i)] = static_cast<float>(se);
    int code = std::abs(codes[i]);
    // A code above 1000 is reduced to its last three digits, so 2005 selects label 5. The code
    // 1000 itself is left as it is.
    if (code > 1000) code %= 1000;
    EngineName pname = labels[code];
    if (pname == EngineName("ONE")) pname = EngineName("Constant");
    m.parameter_name[At(i)] = pname;
  }
  // Markers are set after ONE has been renamed, because they depend on the final names. The model
  // goes into the store last, when it is complete.
  SetMarkers(m);
  PutStoredModel(m);
}

void BuildResultsTable() {
  // With an empty store the command does nothing, and this holds for DELETE too.
  if (ModelResultsStore.count == 0) return;
  if (CommandBuffer.View(1, 6) == "DELETE") {
    DeleteModels();
    return;
  }
  const MakeOptions o = ReadOptions();
  // The end is held to position 101, so that end - 1, the number of characters read, is at most
  // kListWindow.
  const int end = std::min(EndOfFirstItem(1), kListWindow + 1);
  std::vector<int> slots;
  // The list is checked before the header is written, so a bad or empty list leaves no partial
  // table in the output. It also ensures m is at least 1 for WriteBox.
  if (!ReadModelList(1, end - 1, slots) || slots.empty()) return;
  const int m = std::min(static_cast<int>(slots.size()), kBoxedModelLimit);
  WriteResultsHeader(0);
  const ResultsRows rows = BuildRows(slots, o);
  // One model gives a box 32 characters wide inside, so the title is cut to 30; wider boxes take
  // the full 40. It is trimmed again because the cut may leave a blank at the end.
  const std::string title = RightTrimmedText(o.title.substr(0, m == 1 ? 30 : 40));
  WriteBox(rows, slots, m, o, title);
  // The box is written in every case. The export lines follow when ;CSV was the last format named
  // and an export unit is open, and they take all listed models up to ten, not just those in the
  // box.
  if (ExportFormatSwitch == kExportCommaSeparated && ExportUnit != 0)
    WriteExportLines(rows, slots, o, title);
}

}  // namespace tbk

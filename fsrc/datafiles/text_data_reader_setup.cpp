// READ and IMPORT, set-up stage: the variable names (from ;NAMES or the head of the file),
// the formats, the checks made before the records are read, the tags and recodes.
#include "fsrc/datafiles/text_data_reader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/name_packing.h"
#include "fsrc/core/output.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "fsrc/datafiles/append_merge.h"
#include "fsrc/datafiles/observation_labels.h"
#include "fsrc/datafiles/parallel_text_reader.h"
#include "fsrc/datafiles/read_command.h"
#include "fsrc/datafiles/text_data_reader_internal.h"
#include "fsrc/datafiles/text_reader_internals.h"
#include "fsrc/transform/reject_include.h"
#include "platform/recio/format.h"
#include "platform/recio/units.h"

namespace tbk {

namespace {

using namespace text_reader_detail;
using text_data_reader_internal::ReadDataLine;

constexpr int kMissingNamesError = 12;
constexpr int kTooManyVariablesError = 8;
// Stands apart from the positive error codes: the message and its detail are already out, so the
// caller has no code left to report.
constexpr int kAlreadyReported = -1;

// Moves the data unit back one line (the line is read again).
void UnreadDataLine(const ReadRequestRecord& rq) {
  // The two sources back up by different means, so a line must be put back on the source it was
  // read from.
  if (rq.from_command_stream)
    UnreadCommandStreamLine(rq.data_unit);
  else
    recio::BackspaceUnit(rq.data_unit);
}

// ---------------------------------------------------------------- names

// Names from the command: ;NAMES=list or ;NAMES(Xj=name,...).
int NamesFromCommand(ReadRequestRecord& rq, std::string_view value, int paren_pos) {
  // The two spellings differ in effect: the bracketed form renames the variables it mentions and
  // leaves the others as they were, while the plain list must supply a name for each variable.
  if (paren_pos > 0) {
    // (Xj=name, ...): each item renames default variable j.
    int p = paren_pos + 1;
    // The scan ends at "$", ";" or the end of the buffer. Commas and ")" are merely stepped over,
    // so the closing bracket does not end the loop.
    while (p <= kCommandBufferLength && CommandBuffer[p] != '$' && CommandBuffer[p] != ';') {
      if (CommandBuffer[p] == ',' || CommandBuffer[p] == ')') {
        ++p;
        continue;
      }
      if (CommandBuffer[p] != 'X') return 22;
      int j = 0;
      int digits = 0;
      ++p;
      // At most three digits are taken, so j cannot overflow. A fourth digit then stands where "="
      // is expected and gives error 22.
      while (IsDigitChar(CommandBuffer[p]) && digits < 3) {
        j = j * 10 + (CommandBuffer[p] - '0');
        ++p;
        ++digits;
      }
      // The range test on j must stay ahead of the store below, which uses j - 1 as an index into
      // rq.names.
      if (digits == 0 || CommandBuffer[p] != '=' || j < 1 || j > rq.file_variable_count) return 22;
      ++p;
      std::string name;
      while (p <= kCommandBufferLength &&
             std::string_view(",;$)").find(CommandBuffer[p]) == std::string_view::npos) {
        name.push_back(CommandBuffer[p]);
        ++p;
      }
      // The engine name gets the first 8 characters; the untruncated name is passed on separately
      // through NoteNameAsRead.
      rq.names[static_cast<std::size_t>(j - 1)] = EngineName(name.substr(0, 8));
      NoteNameAsRead(rq, j, name);
    }
    return 0;
  }
  std::vector<std::string> items;
  std::size_t start = 0;
  const std::size_t stop = std::min(value.find(')'), value.size());
  // With "<=" the item after the last comma is also taken, even when it is empty: "A,B" gives two
  // items, "A,B," gives three, and an empty value gives one empty item.
  while (start <= stop) {
    std::size_t comma = value.find(',', start);
    if (comma == std::string_view::npos || comma > stop) comma = stop;
    items.emplace_back(value.substr(start, comma - start));
    start = comma + 1;
  }
  // The label column takes a name from the list too, so 3 variables and a label column need 4
  // names. Surplus names are ignored.
  const int needed = rq.file_variable_count + (rq.label_column > 0 ? 1 : 0);
  if (static_cast<int>(items.size()) < needed) return kMissingNamesError;
  int i = 0;
  // k walks the list and i the variables, and they part at the label column. With label column 2
  // and the list A,ID,B: A becomes variable 1, ID names the labels and B becomes variable 2.
  for (int k = 1; k <= needed; ++k) {
    const std::string& item = items[static_cast<std::size_t>(k - 1)];
    if (k == rq.label_column) {
      ObservationLabelTable.variable_name = EngineName(item.substr(0, 8));
      continue;
    }
    rq.names[static_cast<std::size_t>(i++)] = EngineName(item.substr(0, 8));
    NoteNameAsRead(rq, i, item);
  }
  return 0;
}

// Writes the name list into VariableNameTable in read mode.
void PublishNames(ReadRequestRecord& rq) {
  if (!rq.read_mode) return;
  for (int i = 1; i <= rq.file_variable_count; ++i) {
    // The slot lies one past the variable's number: with variable_base 0, variable 1 goes to slot
    // 2. SetUpTagsAndRecode uses the same sum when it renames a variable.
    const int slot = rq.variable_base + i + 1;
    if (slot > kVariableNameSlots) break;
    SetVariableName(slot, rq.names[static_cast<std::size_t>(i - 1)]);
  }
}

// The number of fields of a normalised line (commas + 1).
int CountFields(const std::string& normalized) {
  return static_cast<int>(std::count(normalized.begin(), normalized.end(), ',')) + 1;
}

}  // namespace

// ---------------------------------------------------------------- formats

namespace {

// Each item of a group (items separated by commas) through add_item, in order: the first
// nonzero code it returns, or 0.
template <typename AddItem>
int AddGroupItems(std::string_view group, AddItem& add_item) {
  // An empty group still yields one empty item, and so does a trailing comma; what such an item
  // means is left to add_item.
  std::size_t g = 0;
  while (g <= group.size()) {
    std::size_t comma = group.find(',', g);
    if (comma == std::string_view::npos) comma = group.size();
    if (const int code = add_item(group.substr(g, comma - g)); code != 0) return code;
    g = comma + 1;
  }
  return 0;
}

}  // namespace

// item-list -> item {"," item | "/" item}; item -> [r]Fw.d | nX | N(item-list)
int ParseBlanksFormat(TextReaderStateRecord& st, std::string_view format) {
  // Turns the format into a flat list of fields, each with its line, starting column, width and
  // decimals, with repeats and groups written out. For example, (3X,2F5.1) gives two fields of
  // width 5 with 1 decimal, at columns 4 and 9. The result is 0 or an error code.
  st.blanks_map.clear();
  if (format.empty() || format.front() != '(') return 6;
  const std::size_t close = format.rfind(')');
  if (close == std::string_view::npos || close == 0) return 6;
  std::string_view body = format.substr(1, close - 1);
  // Slashes at either end are counted apart and removed, so the main loop meets only those that
  // separate the lines within a record.
  while (!body.empty() && body.front() == '/') {
    ++st.skip_before;
    body.remove_prefix(1);
  }
  while (!body.empty() && body.back() == '/') {
    ++st.skip_after;
    body.remove_suffix(1);
  }
  // Both are 1-based and shared with add_item, so the position carries on from one item to the
  // next and through the repeats of a group.
  int line = 1;
  int column = 1;
  // One plain item (no group): adds its fields r times.
  auto add_item = [&](std::string_view item) -> int {
    if (item.empty()) return 0;
    const char last = UpperChar(item.back());
    // nX moves the column and adds no field. The count is required: a bare X leaves from_chars
    // without digits and gives error 6.
    if (last == 'X') {
      int n = 0;
      const auto r = std::from_chars(item.data(), item.data() + item.size() - 1, n);
      if (r.ec != std::errc() || r.ptr != item.data() + item.size() - 1 || n <= 0) return 6;
      column += n;
      return column - 1 > kBlanksMaxColumn ? 18 : 0;
    }
    // Whatever stands before the F must be the repeat count in full; with nothing there, the count
    // stays 1.
    std::size_t f = 0;
    while (f < item.size() && UpperChar(item[f]) != 'F') ++f;
    if (f == item.size()) return 6;
    int repeat = 1;
    if (f > 0) {
      const auto r = std::from_chars(item.data(), item.data() + f, repeat);
      if (r.ec != std::errc() || r.ptr != item.data() + f || repeat <= 0) {
        SetMessage("FORMAT in READ;BLANKS. Repetition N(...). Error reading N.");
        return 330;
      }
    }
    const std::string_view wd = item.substr(f + 1);
    double w_d = 0.0;
    if (!ParseDataLiteral(wd, w_d) || w_d <= 0.9) return 6;
    // Tested while still a double, so that a huge width is refused before the cast to int.
    if (w_d > kBlanksMaxColumn + 1.0) return 18;  // wider than a line may be
    const int width = static_cast<int>(w_d);
    const std::size_t point = wd.find('.');
    // The decimals come from the text, not from w_d, because a fraction such as that of 8.2 is not
    // exact in a double. One digit after the point is used: 8.2 gives width 8 and decimals 2, and
    // a plain 8 gives decimals 0.
    const int decimals =
        point != std::string_view::npos && point + 1 < wd.size() && IsDigitChar(wd[point + 1])
            ? wd[point + 1] - '0'
            : 0;
    for (int k = 0; k < repeat; ++k) {
      if (static_cast<int>(st.blanks_map.size()) >= kBlanksMaxEntries) return 6;
      st.blanks_map.push_back({line, column, width, decimals});
      column += width;
      // column already points past the field, so column - 1 is the last column the field covers.
      if (column - 1 > kBlanksMaxColumn) return 18;
    }
    return 0;
  };
  // p scans the body, item_start marks where the current item began, and previous remembers
  // whether a group has just closed.
  std::size_t p = 0;
  std::size_t item_start = 0;
  char previous = ',';
  while (p <= body.size()) {
    // A comma is supplied past the end, so that the last item is flushed by the same branch as the
    // others.
    const char c = p < body.size() ? body[p] : ',';
    if (c == '(') {
      // N(group): N before the "(", the group up to its ")".
      int n = 0;
      const auto r = std::from_chars(body.data() + item_start, body.data() + p, n);
      if (r.ec != std::errc() || r.ptr != body.data() + p || n <= 0) {
        SetMessage("FORMAT in READ;BLANKS. Repetition N(...). Error reading N.");
        return 330;
      }
      // The first ")" ends the group, so a nested group shows up as a "(" inside it and is refused
      // just below.
      const std::size_t end = body.find(')', p + 1);
      if (end == std::string_view::npos) return 6;
      const std::string_view group = body.substr(p + 1, end - p - 1);
      if (group.find('(') != std::string_view::npos) {
        SetMessage("FORMAT in READ;BLANKS.Parens may not be nested to 3 levels.");
        return 329;
      }
      if (group.find('/') != std::string_view::npos) {
        SetMessage("FORMAT in READ;BLANKS.Slash format may not be inside parens");
        return 328;
      }
      // The group is expanded in place, with the column running on: 2(F5.0,1X) from column 1 gives
      // fields at columns 1 and 7 and leaves the column at 13.
      for (int k = 0; k < n; ++k)
        if (const int code = AddGroupItems(group, add_item); code != 0) return code;
      p = end + 1;
      item_start = p;
      // Tells the separator branch that the text before the next comma or slash was a group,
      // already added, so there is no plain item to flush.
      previous = ')';
      continue;
    }
    if (c == ',' || c == '/') {
      if (previous != ')') {
        if (const int code = add_item(body.substr(item_start, p - item_start)); code != 0)
          return code;
      }
      // The item before the slash has been added by now, so it still belongs to the old line; the
      // next one starts at column 1 of the new line.
      if (c == '/') {
        ++line;
        column = 1;
        if (line > kBlanksMaxLines) return 6;
      }
      previous = c;
      ++p;
      item_start = p;
      continue;
    }
    previous = c;
    ++p;
  }
  // A format made of nX items alone describes no field and is refused.
  if (st.blanks_map.empty()) return 6;
  st.blanks_lines = line;
  return 0;
}

// Leaves its choice in format_switch: 1 for a format given in the command, -k when the format
// stands in the first k lines of the file, and 0 when none was given. It has to run before
// ReadVariableNames, which reads those k lines, and ProbeFormat, which looks for a format only
// while the switch is 0.
int SetUpFormat(TextReaderStateRecord& st, std::string_view value, bool has_format, bool has_equals,
                bool blanks) {
  const ReadRequestRecord& rq = *st.request;
  if (blanks) {
    if (!has_format || value.empty()) return 11;
    st.blanks = 1;
    if (const int code = ParseBlanksFormat(st, value); code != 0) return code;
    // This text is just a label; the layout itself is in st.blanks_map.
    st.format_text = "(BLANKS CONVERTED)";
    st.format_switch = 1;
    return 0;
  }
  if (!has_format || rq.kind != DataFileKind::kText) return 0;
  if (!has_equals) return 6;
  if (!value.empty() && value.front() == '(' && value.back() == ')') {
    st.format_text = WithoutBlanks(value);
    st.format_switch = 1;
    return 0;
  }
  // A single digit counts format lines: FORMAT=3 sets the switch to -3.
  if (value.size() == 1 && value.back() >= '1' && value.back() <= '5') {
    st.format_switch = -(value.back() - '0');
    return 0;
  }
  return 6;
}

// item -> a | a-b, separated by ","
int SetUpBinaryColumns(TextReaderStateRecord& st) {
  const ReadRequestRecord& rq = *st.request;
  std::string_view size_text;
  // SIZE is the number of values in a binary record and COLS picks the ones to keep. Without SIZE
  // nothing is changed here and COLS is not looked at.
  if (!FindSubcommandValue("SIZE", size_text)) return 0;
  double size = 0.0;
  if (!ParseDataLiteral(size_text, size) || size < 1 || size > kRowBufferValues) return 526;
  st.binary_size = static_cast<int>(std::lround(size));
  std::string_view list;
  const bool cols_found = FindSubcommandValue("COLS", list);
  std::vector<int> columns;
  // One flag carries the outcome through the whole parse, and the loops stop once it turns false.
  // A missing COLS starts it as false.
  bool valid = cols_found;
  std::size_t p = 0;
  while (valid && p <= list.size()) {
    std::size_t comma = list.find(',', p);
    if (comma == std::string_view::npos) comma = list.size();
    const std::string_view item = list.substr(p, comma - p);
    const std::size_t dash = item.find('-');
    int a = 0;
    int b = 0;
    // Without a dash, min() turns npos into the item's length, so one call parses both "7" and the
    // first number of "3-5". The number must fill its whole part of the item.
    const auto ra = std::from_chars(item.data(), item.data() + std::min(dash, item.size()), a);
    valid = ra.ec == std::errc() && ra.ptr == item.data() + std::min(dash, item.size());
    b = a;
    if (valid && dash != std::string_view::npos) {
      const auto rb = std::from_chars(item.data() + dash + 1, item.data() + item.size(), b);
      valid = rb.ec == std::errc() && rb.ptr == item.data() + item.size() && a < b;
    }
    for (int c = a; valid && c <= b; ++c) {
      // Columns must rise strictly and stay within the record, which also rules out duplicates.
      // "1,3-5" gives 1, 3, 4, 5 and fits a SIZE of at least 5. The loop ends at the first bad
      // column, so a huge upper bound cannot grow the list.
      valid = c >= 1 && c <= st.binary_size && (columns.empty() || c > columns.back());
      columns.push_back(c);
    }
    p = comma + 1;
  }
  valid = valid && static_cast<int>(columns.size()) == rq.file_variable_count;
  if (valid) {
    st.binary_columns = std::move(columns);
    return 0;
  }
  // An absent or invalid COLS is an error only when the record holds more values than there are
  // variables; otherwise st.binary_columns is left as it was.
  if (st.binary_size > rq.file_variable_count) {
    SetMessage("Extract from binary file. You must give COLS=...");
    return 526;
  }
  return 0;
}

// Settles the names from the first source that applies: a list in ;NAMES, the number of names
// lines given there, the default names when the variable count was given or the file is binary, or
// else one line of the file. Lines read here stay consumed, so the data unit is left at the line
// after them. CheckImportLines relies on the name_lines and first_heading_empty set here.
int ReadVariableNames(TextReaderStateRecord& st) {
  ReadRequestRecord& rq = *st.request;
  std::string line;
  // A format in the first k lines of the file comes before the names.
  if (st.format_switch < 0) {
    std::string format;
    for (int k = 0; k < -st.format_switch; ++k) {
      const int status = ReadDataLine(st, line);
      if (status == recio::kLineTooLong) return LineTooLong();
      if (status != recio::kOk) return 10;
      format += line.substr(0, kFormatLineLength);
    }
    st.format_text = WithoutBlanks(format);
  }
  std::string_view value;
  int value_pos = 0;
  const bool found = FindSubcommandValue("NAME", value, &value_pos);
  const bool has_equals = value_pos > 0;
  int paren_pos = 0;
  if (found) {
    // NAMES(Xj=name,...): the "(" directly after the key's word.
    int pos = 0;
    int end = 0;
    FindSubcommand("NAME", pos, end);
    // Steps over the four letters of NAME and an optional S, so that both NAME( and NAMES( are
    // recognised.
    int p = pos + 4;
    if (CommandBuffer[p] == 'S') ++p;
    if (CommandBuffer[p] == '(') paren_pos = p;
    if (paren_pos == 0 && !has_equals) return kMissingNamesError;
  }
  int name_lines = 0;
  // A value that starts with a digit is a count of names lines, not a list of names.
  if (found && paren_pos == 0 && !value.empty() && IsDigitChar(value.front())) {
    double n = 0.0;
    if (!ParseDataLiteral(value, n)) return 22;
    // The bound is tested twice: on the double, so that lround gets a small number, and again
    // after rounding, since a fraction such as .7 above the maximum rounds up past it.
    if (n >= kMaxNameLines + 1) return 326;
    name_lines = static_cast<int>(std::lround(n));
    if (name_lines >= kMaxNameLines + 1) return 326;
    if (name_lines == 0) return 0;
  } else if (found) {
    if (const int code = NamesFromCommand(rq, value, paren_pos); code != 0) return code;
    PublishNames(rq);
    return 0;
  } else if (rq.nvar_given || rq.kind == DataFileKind::kBinary) {
    return 0;  // the default names stay
  } else {
    name_lines = 1;
  }
  if (rq.kind == DataFileKind::kBinary) return 0;
  rq.name_lines = name_lines;
  std::string text;
  for (int k = 0; k < name_lines; ++k) {
    const int status = ReadDataLine(st, line);
    if (status == recio::kLineTooLong) return LineTooLong();
    if (status != recio::kOk) return 10;
    // The comma keeps the last name of one line apart from the first name of the next.
    if (k > 0) text.push_back(',');
    text += line;
  }
  int first_empty = 0;
  std::vector<std::string> whole;
  std::vector<std::string> names =
      SplitNamesText(text, rq.csv, rq.semicolon_mode, first_empty, &whole);
  rq.first_heading_empty = first_empty;
  if (!names.empty())
    ObservationLabelTable.variable_name = first_empty ? EngineName() : EngineName(names.front());
  if (rq.label_column > 0 && rq.label_column <= static_cast<int>(names.size()) && !first_empty) {
    // names and whole run in parallel and are later read with the same index, so both lose the
    // label's entry.
    names.erase(names.begin() + (rq.label_column - 1));
    whole.erase(whole.begin() + (rq.label_column - 1));
  }
  const int count = static_cast<int>(names.size());
  // With one names line and no given variable count, the line itself decides how many variables
  // there are. Otherwise the count stands, too few names is an error and surplus names are
  // ignored.
  if (name_lines == 1 && !rq.nvar_given) {
    if (count == 0) return kMissingNamesError;
    if (count > kMaxFileVariables) {  // never cut in silence
      int err = 0;
      ReportError(kTooManyVariablesError, err);
      ReportErrorDetail(
          recio::FormatLine("('The file has',I6,' variables; the data area holds at most',I4,'.')",
                            {count, kMaxFileVariables}));
      return kAlreadyReported;
    }
    rq.file_variable_count = count;
    // Sizes the list to the new count before the loop below stores into it by index.
    rq.names.assign(static_cast<std::size_t>(rq.file_variable_count), EngineName());
  } else if (count < rq.file_variable_count) {
    return kMissingNamesError;
  }
  for (int i = 1; i <= rq.file_variable_count; ++i) {
    rq.names[static_cast<std::size_t>(i - 1)] = EngineName(names[static_cast<std::size_t>(i - 1)]);
    NoteNameAsRead(rq, i, whole[static_cast<std::size_t>(i - 1)]);
  }
  PublishNames(rq);
  return 0;
}

// Looks at the names and the first data line to decide whether the names line was really data and
// whether column 1 holds labels. It needs the results of ReadVariableNames, and it puts back the
// lines it looks at, so that the record loop starts at the first data line.
int CheckImportLines(TextReaderStateRecord& ts) {
  ReadRequestRecord& rq = *ts.request;
  if (rq.kind != DataFileKind::kText) return 0;
  const bool import = rq.import_switch != 0;
  // READ takes only the unmistakable label column: an empty first heading over rows with one
  // field more than there are names (a comma-separated file written with row names). Read as
  // values, the row names would fill the first variable, every name would sit one column off
  // and the last column would be dropped.
  if (!import &&
      (rq.name_lines != 1 || !rq.first_heading_empty || rq.label_column > 0 || rq.nvar_given))
    return 0;
  std::string line;
  int lines_read = 0;
  // A names line that held data: its second name (the first when it is the only one) starts
  // with ".", "+", "-" or a digit.
  if (import && rq.name_lines == 1 && !rq.names.empty()) {
    // The second name is the better witness because the first may be a row label: a first line
    // AL,3.5,2 shows itself as data through "3.5".
    const EngineName& probe = rq.names[rq.names.size() > 1 ? 1 : 0];
    const char c = probe[0];
    if (c == '.' || c == '+' || c == '-' || IsDigitChar(c)) {
      for (int i = 1; i <= rq.file_variable_count; ++i)
        rq.names[static_cast<std::size_t>(i - 1)] =
            EngineName("X" + std::to_string(rq.variable_base + i));
      rq.names_as_read.clear();
      ObservationLabelTable.variable_name = EngineName();
      rq.first_heading_empty = 0;
      // The line goes back to be read as a record, and name_lines becomes 0 so that the label test
      // below no longer counts on a names line.
      UnreadDataLine(rq);
      rq.name_lines = 0;
      PublishNames(rq);
    }
  }
  if (rq.label_column > 0) return 0;
  // The first data line: a label column when it starts with a letter (A to Z, a to f) or "_".
  const int status = ReadDataLine(ts, line);
  if (status == recio::kLineTooLong) return LineTooLong();
  if (status != recio::kOk) return 0;
  ++lines_read;
  int blank = 0;
  int spaces = 0;
  NormalizeDataLine(line, rq.csv, blank, spaces);
  ConvertSemicolonLine(line, rq.semicolon_mode);
  // The line was only looked at; working on the copy in `line` does not disturb the file.
  for (int k = 0; k < lines_read; ++k) UnreadDataLine(rq);
  // This has to come before line.front(), which needs a line with at least one character.
  if (blank) return 0;
  const char c = line.front();
  const bool text_first = import && (c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'f'));
  const int fields = CountFields(line);
  const int names = rq.file_variable_count;
  const bool from_names_line = rq.name_lines > 0;
  // The names name the values only when the row has one more field than there are names, or
  // when the names line's first heading was empty (the label column's own heading).
  const bool extra_field = from_names_line && fields == names + 1;
  const bool label_heading_empty = from_names_line && rq.first_heading_empty;
  if (!(text_first && names > 1) && !(label_heading_empty && extra_field)) return 0;
  rq.label_column = 1;
  rq.labels_declared = 1;
  PrepareLabelColumn(1);
  // Names ID,A,B over a row AL,1,2 have no extra field, so ID heads the labels and A and B move to
  // places 1 and 2. Names A,B over the same row have one field more than names, so they already
  // fit and stay. The blank name added at the end keeps the list's length.
  if (from_names_line && !extra_field && !label_heading_empty) {
    // The first name heads the label column: the names move one place to the left.
    rq.names.erase(rq.names.begin());
    rq.names.push_back(EngineName());
    if (!rq.names_as_read.empty()) rq.names_as_read.erase(rq.names_as_read.begin());
  }
  // One of the counted columns turned out to be the label, so a count of 3 becomes 2. It stays as
  // it is when the row's extra field was the label, since the names never counted it.
  if (!from_names_line || !extra_field) rq.file_variable_count = std::max(names - 1, 0);
  if (label_heading_empty) ObservationLabelTable.variable_name = EngineName();
  // Default names are built afresh for the reduced count, numbered on from variable_base: with
  // base 3 the first is X4.
  if (!from_names_line) {
    for (int i = 1; i <= rq.file_variable_count; ++i)
      rq.names[static_cast<std::size_t>(i - 1)] =
          EngineName("X" + std::to_string(rq.variable_base + i));
    rq.names_as_read.clear();
  }
  PublishNames(rq);
  return 0;
}

// Runs for text files still without a format, and takes the next line as one if it holds a "(". A
// format line stays consumed; a line without "(" is put back as data.
int ProbeFormat(TextReaderStateRecord& st) {
  ReadRequestRecord& rq = *st.request;
  if (rq.kind != DataFileKind::kText || st.blanks || st.format_switch != 0) return 0;
  // Comma- and tab-separated files hold no format.
  if (rq.csv || rq.tsv) return 0;
  std::string line;
  const int status = ReadDataLine(st, line);
  if (status != recio::kOk) {
    if (status == recio::kEndOfFile) return 0;  // the record loop reports the empty file
    return status == recio::kLineTooLong ? LineTooLong() : 10;
  }
  std::string text = line.substr(0, kFormatLineLength);
  if (text.find('(') == std::string::npos) {
    UnreadDataLine(rq);
    return 0;
  }
  auto balance = [](const std::string& t) {
    return std::count(t.begin(), t.end(), '(') - std::count(t.begin(), t.end(), ')');
  };
  // A format may go on over further lines until its brackets match: "(5F8.2," leaves one open and
  // "3X,F4.0)" closes it. Six lines is the most; if they still do not match, the result is 333.
  for (int k = 1; balance(text) != 0; ++k) {
    if (k >= 6) return 333;
    const int more = ReadDataLine(st, line);
    if (more != recio::kOk) return 10;
    text += line.substr(0, kFormatLineLength);
  }
  st.format_text = WithoutBlanks(text);
  st.format_switch = 1;
  return 0;
}

// Handles TAGS first and RECODE second. Both look names up in rq.names, so the names must be final
// by now. The tag variable is renamed before the recodes are read, and they are matched against
// the new name.
int SetUpTagsAndRecode(TextReaderStateRecord& st) {
  ReadRequestRecord& rq = *st.request;
  // Gives the 1-based position of the first match, or 0 when the name is not there.
  auto find_position = [&](const EngineName& name) {
    for (int i = 1; i <= rq.file_variable_count; ++i)
      if (rq.names[static_cast<std::size_t>(i - 1)] == name) return i;
    return 0;
  };
  std::string_view tag;
  if (FindSubcommandValue("TAGS", tag)) {
    const std::string full(tag);
    const int position = find_position(EngineName(full.substr(0, 8)));
    if (position == 0) {
      SetMessage("Did not find tags name among variables in READ.");
      return 529;
    }
    st.tag_position = position;
    // Six characters and two brackets fill the 8 places of a name: COUNTRY becomes [COUNTR] and,
    // having more than six characters, is reported below as truncated.
    const std::string bracketed = "[" + full.substr(0, std::min<std::size_t>(full.size(), 6)) + "]";
    const EngineName tag_name(bracketed);
    rq.names[static_cast<std::size_t>(position - 1)] = tag_name;
    if (rq.read_mode) SetVariableName(rq.variable_base + position + 1, tag_name);
    ObservationTagTable.set[1].name = tag_name;
    ObservationTagTable.count = 0;
    if (full.size() > 6) {
      int err = 0;
      // This is a notice: its err is not returned, and the set-up goes on with the shortened name.
      ReportContinuingText(529,
                           recio::FormatLine("('Tags name was too long. Truncated to ',A8)",
                                             {std::string(tag_name.padded())}),
                           err);
    }
  }
  int pos = 0;
  int end = 0;
  FindSubcommand("RECO", pos, end);
  if (pos == 0) return 0;
  int p = pos;
  while (p < end && CommandBuffer[p] != '(') ++p;
  ++p;  // the first variable's name starts here
  // Each pass takes one NAME(text=value,...) and a "/" leads to the next. Reading stops at
  // kRecodeVariables variables, and what follows is not looked at.
  while (st.recodes.size() < kRecodeVariables && p < end) {
    int open = p;
    while (open < end && open - p <= 8 && CommandBuffer[open] != '(') ++open;
    if (CommandBuffer[open] != '(' || open == p) {
      SetMessage("RECODE must begin with NAME(...=...,...))");
      return 529;
    }
    RecodeVariable r;
    r.position = find_position(EngineName(CommandBuffer.View(p, open - 1)));
    if (r.position == 0) {
      SetMessage("Variable specified for recode is not in NAMES=...");
      return 714;
    }
    // The closing bracket is found before the pairs are split, so the pair loop has a fixed end.
    int close = open + 1;
    while (close < end && CommandBuffer[close] != ')') ++close;
    if (CommandBuffer[close] != ')') {
      SetMessage("Closing parenthesis not found where expected.");
      return 531;
    }
    int q = open + 1;
    int pair = 0;
    while (q < close) {
      int comma = q;
      while (comma < close && CommandBuffer[comma] != ',') ++comma;
      const std::string_view item = CommandBuffer.View(q, comma - 1);
      const std::size_t eq = item.find('=');
      ++pair;
      if (eq == std::string_view::npos) {
        SetMessage("Expected to find STRING=value in recode. No =");
        // The code depends on how far the list got: 531 when the very first pair lacks its "=",
        // 530 for a later one.
        return pair == 1 ? 531 : 530;
      }
      double v = 0.0;
      int iv = 0;
      int err = 0;
      // The value is parsed from its place in CommandBuffer, not from the item: with q at 40 and
      // the item M=1, eq is 1 and the number starts at 42.
      ParseNumericValue(q + static_cast<int>(eq) + 1, v, iv, 0, err);
      if (err != 0) {
        SetMessage("Invalid number given for recode. Unable to recode");
        return 530;
      }
      // Pairs beyond kRecodePairs are still checked for errors but not kept. text and value grow
      // together, so the same index gives a text of at most 16 characters and its number.
      if (static_cast<int>(r.text.size()) < kRecodePairs) {
        r.text.emplace_back(item.substr(0, std::min<std::size_t>(eq, 16)));
        r.value.push_back(v);
      }
      q = comma + 1;
    }
    st.recodes.push_back(std::move(r));
    p = close + 1;
    if (CommandBuffer[p] == '/') {
      ++p;
      continue;
    }
    break;
  }
  return 0;
}

}  // namespace tbk

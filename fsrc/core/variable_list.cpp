// The variable-list parser (see variable_list.h). A list is a sequence of items separated
// by ","; each item is tried against the forms below in a fixed order, the first that
// matches decides. Constructed terms go into the observation loop's term tables; their
// labels go into the variable name table at the elements that hold them.
//
//   list -> item { "," item }
//   item -> wildcard | namelist["."] | namelist "~" (name | ":" k) | "#"... | EXPAND(...)
//         | stem ":" a "-" b | name "[" [+-] k "]" | GMN(names) | product | name
#include "fsrc/core/variable_list.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/constructed_names.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "platform/recio/format.h"

namespace tbk {

VariableListSwitchesRecord VariableListSwitches;

namespace {

constexpr int kNoRoomError = 52;
constexpr int kNameNotFoundError = 71;
constexpr int kTerminatorError = 73;
constexpr int kListFormError = 539;
constexpr int kListSizeError = 540;
constexpr int kListSizeNote = 541;
constexpr int kWildcardStemLimit = 7;
constexpr int kLagLimit = 97;  // d = 98 and 99 are the log and group-mean codes
constexpr int kGroupMeanCode = 99;
constexpr int kLogCode = 98;
constexpr int kRatioCode = 100;

// The work of one call: the caller's table and list, and the error to report when an item
// fails (code 0: none pending).
struct ListParse {
  EngineName* table = nullptr;
  int size = 0;
  int mode = 0;
  DynamicTable<int>* list = nullptr;
  int count = 0;
  int pending_code = 0;
  std::string pending_text;
  bool reported_size = false;

  bool Quiet() const { return mode == kListModeQuiet; }
  bool LongListsAllowed() const { return mode == kListModeLong || mode == kListModeLog; }
  bool IsVariableTable() const { return table == VariableNameTable.base(); }

  void Fail(int code, std::string text = {}) {
    pending_code = code;
    pending_text = std::move(text);
  }

  // Appends an entry; false (with the size errors reported) past 150 entries in a model list.
  bool Append(int entry) {
    if (!LongListsAllowed() && count >= kVariableListLimit) {
      if (!Quiet() && !reported_size) {
        int err = 0;
        ReportErrorText(kListSizeError, "Var list in command is > 150. Too large for models.", err);
        ReportRegisteredError(kListSizeNote, err);
      }
      reported_size = true;
      return false;
    }
    if (static_cast<int>(list->size()) < count + 1)
      list->resize(std::max<std::size_t>(2 * list->size(), kVariableListLimit + 1));
    (*list)[static_cast<std::size_t>(++count)] = entry;
    return true;
  }

  // The slot of a name token among the caller's table (scanner forms included); 0 when absent.
  int Find(std::string_view token) const {
    int index = 0;
    int err = 1;
    if (token.empty()) return 0;
    FindNameInTable(token, table, size, index, err);
    return err == 0 ? index : 0;
  }
};

// The namelist named token (a trailing "." cut first when dot is given); 0 when none.
int FindNamelistToken(std::string_view token, bool* dot) {
  if (dot != nullptr) *dot = false;
  if (NamelistTable.count == 0 || token.empty()) return 0;
  if (dot != nullptr && token.back() == '.') {
    *dot = true;
    token.remove_suffix(1);
  }
  if (token.size() > 8) return 0;
  return FindNamelist(EngineName(token));
}

int NamelistSize(int slot) {
  return NamelistTable.size[static_cast<std::size_t>(slot)];
}
int NamelistMember(int slot, int i) {
  return NamelistTable.member[static_cast<std::size_t>(slot)][static_cast<std::size_t>(i)];
}

// Form 1: abc* or *abc.
bool ReadWildcard(ListParse& p, std::string_view item) {
  const bool leading = item.front() == '*';
  const bool trailing = item.back() == '*';
  if (!leading && !trailing) return false;
  std::string stem = UpperCased(leading ? item.substr(1) : item.substr(0, item.size() - 1));
  if (stem.size() > static_cast<std::size_t>(kWildcardStemLimit)) stem.resize(kWildcardStemLimit);
  for (int k = 1; k <= p.size; ++k) {
    const std::string name = UpperCased(p.table[k].trimmed());
    if (name.empty()) continue;
    const bool match = leading ? name.ends_with(stem) : name.starts_with(stem);
    if (match && !p.Append(k)) return true;
  }
  return true;
}

// Form 2: a namelist, its last member left out after ".".
bool ReadNamelist(ListParse& p, std::string_view item) {
  bool dot = false;
  const int slot = FindNamelistToken(item, &dot);
  if (slot == 0) return false;
  const int n = NamelistSize(slot) - (dot ? 1 : 0);
  for (int i = 1; i <= n; ++i)
    if (!p.Append(NamelistMember(slot, i))) break;
  return true;
}

// Form 3: L~v or L~:k. Returns false when the item is not of this form; a matched item that
// cannot be read sets the pending error and ok := false.
bool ReadExclusion(ListParse& p, std::string_view item, bool& ok) {
  const std::size_t tilde = item.find('~');
  if (tilde == std::string_view::npos) return false;
  const int slot = FindNamelistToken(item.substr(0, tilde), nullptr);
  if (slot == 0) return false;
  ok = false;
  const std::string_view rest = item.substr(tilde + 1);
  const int n = NamelistSize(slot);
  int drop_position = 0;
  int drop_variable = 0;
  if (!rest.empty() && rest.front() == ':') {
    const std::string k(rest.substr(1));
    double value = 0.0;
    bool read = false;
    if (!k.empty() && std::all_of(k.begin(), k.end(), IsDigitChar)) {
      // Digits only: a whole number; one too long for any position is out of range.
      long long whole = 0;
      const auto [end, ec] = std::from_chars(k.data(), k.data() + k.size(), whole);
      value = ec == std::errc() ? static_cast<double>(whole) : 1e300;
      read = true;
    } else if (k.size() <= 8) {
      int notfound = 1;
      GetScalarByName(EngineName(k), value, notfound);
      read = notfound == 0;
    }
    // Rounded to a position only when it names one of the n members (a scalar may hold any
    // value, not a number included).
    drop_position = 0;
    if (read && value + 0.5 >= 1.0 && value + 0.5 < n + 1.0)
      drop_position = static_cast<int>(value + 0.5);
    if (drop_position < 1 || drop_position > n) {
      const std::string list(NamelistTable.name[static_cast<std::size_t>(slot)].trimmed());
      p.Fail(kListFormError,
             list + "~:" + k + ". " + k + " is < 0 or > number of variables in list " + list);
      return true;
    }
  } else {
    drop_variable = p.Find(rest);
    if (drop_variable == 0) {
      p.Fail(kNameNotFoundError);
      return true;
    }
  }
  for (int i = 1; i <= n; ++i) {
    const int member = NamelistMember(slot, i);
    if (i == drop_position || member == drop_variable) continue;
    if (!p.Append(member)) break;
  }
  ok = true;
  return true;
}

// The value of a string of at most 9 digits (the callers check them).
int DigitsValue(std::string_view digits) {
  int value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return value;
}

// Form 5: stem:a-b in the long-list modes.
bool ReadNameRange(ListParse& p, std::string_view item, bool& ok) {
  if (!p.LongListsAllowed()) return false;
  const std::size_t colon = item.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const std::string_view numbers = item.substr(colon + 1);
  const std::size_t dash = numbers.find('-');
  if (dash == std::string_view::npos) return false;
  const std::string_view a = numbers.substr(0, dash);
  const std::string_view b = numbers.substr(dash + 1);
  auto digits = [](std::string_view s) {
    return !s.empty() && s.size() <= 3 && std::all_of(s.begin(), s.end(), IsDigitChar);
  };
  if (!digits(a) || !digits(b)) return false;
  const int low = DigitsValue(a);
  const int high = DigitsValue(b);
  ok = false;
  if (low > high) {
    p.Fail(kListFormError, "Name range given, values are not low-high");
    return true;
  }
  const std::string stem(item.substr(0, colon));
  for (int k = low; k <= high; ++k) {
    const std::string name = stem + std::to_string(k);
    if (name.size() > 8) continue;
    const int slot = FindNameInSlots(EngineName(name), p.table, p.size);
    if (slot != 0 && !p.Append(slot)) break;
  }
  ok = true;
  return true;
}

// Room for one more lag, log or group-mean term; sets error 52 pending when there is none.
bool RoomForLagTerm(ListParse& p) {
  const int used = LagTermCodes.count + 1;
  if (used > kLagTermSlots ||
      used + DataAreaShape.VariableCount > DataAreaShape.ColumnsPerRow - 6) {
    p.Fail(kNoRoomError);
    return false;
  }
  return true;
}

// Adds lag-table term code; the list receives X(VariableCount + 5 + i) and, for the variable
// table, label is written at that element.
bool AddLagTerm(ListParse& p, int code, const std::string& label) {
  if (!RoomForLagTerm(p)) return false;
  const int i = ++LagTermCodes.count;
  LagTermCodes.code[static_cast<std::size_t>(i)] = code;
  const int element = DataAreaShape.VariableCount + 5 + i;
  if (p.IsVariableTable() && !label.empty() && element <= kVariableNameSlots)
    p.table[element] = EngineName(label);
  p.Append(element);
  return true;
}

// Form 6: name[-k], name[+k], name[k].
bool ReadLag(ListParse& p, std::string_view item, bool& ok) {
  if (item.back() != ']') return false;
  const std::size_t open = item.find('[');
  if (open == std::string_view::npos || open == 0) return false;
  ok = false;
  std::string_view inside = item.substr(open + 1, item.size() - open - 2);
  int sign = 1;
  if (!inside.empty() && (inside.front() == '-' || inside.front() == '+')) {
    sign = inside.front() == '-' ? -1 : 1;
    inside.remove_prefix(1);
  }
  if (inside.empty() || inside.size() > 2 ||
      !std::all_of(inside.begin(), inside.end(), IsDigitChar))
    return true;  // unreadable: fails as an unidentifiable item
  const int k = DigitsValue(inside);
  if (k > kLagLimit) return true;
  const int v = p.Find(item.substr(0, open));
  if (v == 0) {
    p.Fail(kNameNotFoundError);
    return true;
  }
  // Labelled as written, name[-k] or name[+k], the name cut to keep the label in 8 characters.
  const std::string shift = (sign < 0 ? "[-" : "[+") + std::to_string(k) + "]";
  const std::string name(
      p.table[v].trimmed().substr(0, static_cast<std::size_t>(EngineName::kLength) - shift.size()));
  ok = AddLagTerm(p, sign * (v * 100 + k), name + shift);
  return true;
}

// Form 7: GMN(name), GMN(a,b,...) or GMN(L).
bool ReadGroupMeans(ListParse& p, std::string_view item, bool& ok) {
  if (!item.starts_with("GMN(") || item.back() != ')') return false;
  ok = false;
  if (VariableListSwitches.TermTableSwitch == 2) {
    p.Fail(kListFormError, "Cannot store panel group means in namelists. Use CREATE.");
    return true;
  }
  if (VariableListSwitches.panel_defined == 0 && p.mode != kListModeLog) {
    p.Fail(kListFormError, "Found GMN(variable). You must SETPANEL first to use this.");
    return true;
  }
  const std::string_view inside = item.substr(4, item.size() - 5);
  std::vector<int> variables;
  if (const int slot = FindNamelistToken(inside, nullptr); slot != 0) {
    for (int i = 1; i <= NamelistSize(slot); ++i) variables.push_back(NamelistMember(slot, i));
  } else {
    std::size_t start = 0;
    while (start <= inside.size()) {
      const std::size_t comma = std::min(inside.find(',', start), inside.size());
      const int v =
          FindNameInSlots(EngineName(inside.substr(start, comma - start)), p.table, p.size);
      if (comma - start > 8 || v == 0) {
        p.Fail(kNameNotFoundError);
        return true;
      }
      variables.push_back(v);
      start = comma + 1;
    }
  }
  const bool log = p.mode == kListModeLog;
  for (int v : variables) {
    const std::string name(p.table[v].trimmed().substr(0, 5));
    if (!AddLagTerm(p, v * 100 + (log ? kLogCode : kGroupMeanCode), (log ? "log" : "gmn") + name))
      return true;
  }
  ok = true;
  return true;
}

// The product-term table chosen by TermTableSwitch, seen through one small interface.
struct TermTableView {
  int* base;
  int* operand;
  int* code;
  EngineName* base_name;
  EngineName* operand_name;
  EngineName* term_name;
  int slots;
  int first_element;  // X(first_element + i - 1) holds term i
  const char* label_format;
};

TermTableView CurrentTermTable() {
  if (VariableListSwitches.TermTableSwitch == 2) {
    auto& t = NamelistTermTable;
    return {t.base.base(),      t.operand.base(),       t.code.base(),
            t.base_name.base(), t.operand_name.base(),  t.term_name.base(),
            kNamelistTermSlots, kNamelistTermFirstSlot, "('_ntrct',I2.2)"};
  }
  auto& t = CommandTermTable;
  return {t.base.base(),      t.operand.base(),      t.code.base(),
          t.base_name.base(), t.operand_name.base(), t.term_name.base(),
          kCommandTermSlots,  kCommandTermFirstSlot, "('Intrct',I2.2)"};
}

// Finds or makes the entry (base, operand, code); 0 (with error 539 pending) when full.
int PlaceTerm(ListParse& p, int base, int operand, int code) {
  TermTableView t = CurrentTermTable();
  for (int i = 1; i <= t.slots; ++i)
    if (t.base[i] == base && t.operand[i] == operand && t.code[i] == code && base != 1) return i;
  int i = 1;
  while (i <= t.slots && t.base[i] != 1) ++i;
  if (i > t.slots) {
    p.Fail(kListFormError, VariableListSwitches.TermTableSwitch == 2
                               ? "> 50 interactions in namelist table. Table overflow. Use DELETE"
                               : "> 20 interactions in command - too complex. Table overflow.");
    return 0;
  }
  t.base[i] = base;
  t.operand[i] = operand;
  t.code[i] = code;
  t.base_name[i] = p.table[base];
  t.operand_name[i] = p.table[operand];
  t.term_name[i] = EngineName();
  if (p.IsVariableTable()) {
    const int element = t.first_element + i - 1;
    if (operand == 1 && code == 0)
      p.table[element] = EngineName(
          recio::FormatLine("(3hlog,a5)", {std::string(p.table[base].padded().substr(0, 5))}));
    else
      p.table[element] = EngineName(recio::FormatLine(t.label_format, {i}));
    int last = t.slots;
    while (last > 0 && t.base[last] == 1) --last;
    MakeUniqueConstructedName(p.table + t.first_element - 1, last, 0);
    t.term_name[i] = p.table[element];
  }
  return i;
}

// Reads the power part after "^" at text; -1 when it cannot be read (or is 0).
int ReadPowerPart(std::string_view text) {
  if (text.empty()) return -1;
  int d;
  const char c = text[0];
  if (c >= '1' && c <= '9')
    d = c - '0';
  else if (c == '0' || c == '.')
    d = 0;
  else
    return -1;
  int e = 0;
  std::size_t next = 1;
  if (c != '.' && text.size() > 1 && text[1] == '.') next = 2;
  if (c == '.' || next == 2) {
    if (text.size() <= next || !IsDigitChar(text[next])) return -1;
    e = text[next] - '0';
  }
  const int part = 10 * d + e;
  return part == 0 ? -1 : part;
}

// Form 8: products, ratios, powers and LOG(x). Returns false when the item is no product term.
bool ReadProductTerm(ListParse& p, std::string_view item, bool& ok) {
  const std::size_t n = item.size();
  std::size_t op = 0, power = 0, open = 0, close = 0;
  for (std::size_t k = 1; k < n; ++k) {
    const char c = item[k];
    if (c == '*' || c == '/') op = k;
    if (c == '^') power = k;
    if (c == '(') open = k;
    if (c == ')') close = k;
  }
  if (op == 0 && power == 0 && open == 0) return false;
  if (op != 0 && op + 1 < n && item[op + 1] == '0') return false;
  ok = false;
  if (open != 0 && (op != 0 || power != 0)) return true;
  if (VariableListSwitches.TermTableSwitch == 0) {
    p.Fail(kListFormError, "Interaction Effects not allowed in this context");
    return true;
  }
  std::string_view base_text;
  if (open != 0) {
    if (close <= open) return true;
    base_text = item.substr(open + 1, close - open - 1);
  } else {
    base_text = item.substr(0, op != 0 ? op : power);
  }
  int operand = 1;
  if (op != 0) {
    const std::size_t end = power > op ? power : n;
    operand = p.Find(item.substr(op + 1, end - op - 1));
    if (operand == 0) {
      p.Fail(kNameNotFoundError);
      return true;
    }
  }
  int part = 0;
  if (power != 0) {
    part = ReadPowerPart(item.substr(power + 1));
    if (part < 0) return true;
  }
  const int code = part + (op != 0 && item[op] == '/' ? kRatioCode : 0);

  std::vector<int> bases;
  bool dot = false;
  if (const int slot = FindNamelistToken(base_text, &dot); slot != 0) {
    for (int i = 1; i <= NamelistSize(slot) - (dot ? 1 : 0); ++i)
      bases.push_back(NamelistMember(slot, i));
  } else {
    const int b = p.Find(base_text);
    if (b == 0) {
      p.Fail(kNameNotFoundError);
      return true;
    }
    bases.push_back(b);
  }
  const int first = CurrentTermTable().first_element;
  for (int b : bases) {
    const int i = PlaceTerm(p, b, operand, code);
    if (i == 0) return true;
    if (!p.Append(first + i - 1)) break;
  }
  ok = true;
  return true;
}

// One item; false after the item failed (pending error set or an unidentifiable item).
bool ReadItem(ListParse& p, std::string_view item) {
  bool ok = true;
  if (item.empty()) {  // nothing between two separators (";;")
    p.Fail(kNameNotFoundError);
    return false;
  }
  if (ReadWildcard(p, item)) return true;
  if (ReadNamelist(p, item)) return true;
  if (ReadExclusion(p, item, ok)) return ok;
  if (item.front() == '#' || item.starts_with("EXPAND(")) {
    const VariableListSwitchesRecord& sw = VariableListSwitches;
    if (sw.expansion_allowed == 0 || sw.expand_item == nullptr) {
      p.Fail(kListSizeError, "EXPAND(name) is not a valid form in this context.");
      return false;
    }
    std::vector<int> entries;
    if (!sw.expand_item(item, entries)) {
      p.Fail(kNameNotFoundError);
      return false;
    }
    for (int e : entries)
      if (!p.Append(e)) break;
    return true;
  }
  if (ReadNameRange(p, item, ok)) return ok;
  if (ReadLag(p, item, ok)) return ok;
  if (ReadGroupMeans(p, item, ok)) return ok;
  if (ReadProductTerm(p, item, ok)) return ok;
  const int slot = p.Find(item);
  if (slot == 0) {
    p.Fail(kNameNotFoundError);
    return false;
  }
  p.Append(slot);
  return true;
}

void ReportFailure(const ListParse& p, std::string_view item) {
  if (p.Quiet()) return;
  int err = 0;
  if (p.pending_code != 0) {
    if (p.pending_code <= kErrorMessageCount)
      ReportError(p.pending_code, err);
    else
      ReportErrorText(p.pending_code, p.pending_text, err);
  }
  if (p.pending_code == kListFormError || p.pending_code == kListSizeError) return;
  std::vector<recio::FormatItem> items;
  recio::AppendChars(items, item.substr(0, 13));
  ReportErrorText(kListFormError,
                  recio::FormatLine("('Variable list: The unidentifiable string is ',13A1)", items),
                  err);
}

// The end of the item that starts at k: the next ",", ";" or "$"; for GMN( the ")" that is
// followed by one of them. text.size() when none follows.
std::size_t ItemEnd(std::string_view text, std::size_t k) {
  if (text.substr(k).starts_with("GMN(")) {
    for (std::size_t j = k + 4; j + 1 < text.size(); ++j)
      if (text[j] == ')' && (text[j + 1] == ',' || text[j + 1] == ';' || text[j + 1] == '$'))
        return j + 1;
    return text.size();
  }
  const std::size_t end = text.find_first_of(",;$", k);
  return end == std::string_view::npos ? text.size() : end;
}

}  // namespace

void ParseVariableList(int pos, int n, EngineName* table, int size, int& count,
                       DynamicTable<int>& list, int& err) {
  const std::string text(CommandBuffer.View(pos, pos + std::max(n, 0)));
  ParseVariableList(text, table, size, count, list, err);
}

void ParseVariableList(std::string_view text, EngineName* table, int size, int& count,
                       DynamicTable<int>& list, int& err) {
  const int n = static_cast<int>(text.size()) - 1;
  // In the variable table only ONE and the data variables are entries: the slots above hold
  // constructed labels and leftovers, which no list may name.
  if (table == VariableNameTable.base()) size = std::min(size, DataAreaShape.VariableCount + 1);
  ListParse p;
  p.table = table;
  p.size = size;
  p.mode = err;
  p.list = &list;
  count = 0;
  err = 1;
  if (size <= 0) {
    if (!p.Quiet()) {
      int e = 0;
      ReportErrorText(kListSizeError, "No variables exist yet; unable to find variables in list.",
                      e);
    }
    return;
  }
  std::size_t k = 0;
  const std::size_t length = static_cast<std::size_t>(std::max(n, 0));
  while (k < length) {
    while (k < length && text[k] == ',') ++k;
    if (k >= length) break;
    const std::size_t end = ItemEnd(text, k);
    const std::string_view item = text.substr(k, end - k);
    if (end >= text.size()) {
      p.Fail(kTerminatorError);
      ReportFailure(p, item);
      return;
    }
    if (!ReadItem(p, item)) {
      ReportFailure(p, item);
      return;
    }
    if (p.reported_size) return;
    k = end + 1;
  }
  // The engine's own sample indicator never enters a list (unless it is all the list).
  int kept = 0;
  for (int i = 1; i <= p.count; ++i) {
    const int entry = list[static_cast<std::size_t>(i)];
    const bool sample =
        entry >= 1 && entry <= size && table[entry] == EngineName(kSkipIndicatorName);
    if (!sample) list[static_cast<std::size_t>(++kept)] = entry;
  }
  if (kept == 0 && p.count > 0 && UpperCased(text).starts_with("SAMPLE")) kept = 1;
  count = kept;
  err = 0;
}

void ResetVariableListRecords() {
  // The installed lookup outlasts the reset; the switches go back to their defaults.
  const auto lookup = VariableListSwitches.expand_item;
  VariableListSwitches = VariableListSwitchesRecord{};
  VariableListSwitches.expand_item = lookup;
}

}  // namespace tbk

// Name scanners: ReadNameFromCommand and ReadNameList read names out of the command text;
// FindNameInTable resolves a name token (with its scalar, namelist-member and suffix forms)
// in a table of names; CheckNameSyntax and CheckNameValidity vet a name about to be created.
#include <string>

#include "fsrc/core/errors.h"
#include "fsrc/core/records/label_lists.h"
#include "fsrc/core/records/procedure_run_state.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/scanners_internal.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"

namespace tbk {

int KeepBlanksSwitch = 0;

namespace {

using scan::TextView;

constexpr std::string_view kNameDelimiters = "+-*/^&=%#<>[]{},.;$!@() ";
constexpr int kNameWindow = 17;
constexpr int kNameListLimit = 1000;

bool IsNameDelimiter(char c) {
  return c == '\0' || kNameDelimiters.find(c) != std::string_view::npos;
}

// stem followed by the digits of k when they fit in 8 characters.
bool AppendNumber(std::string& stem, int k) {
  const std::string digits = std::to_string(k);
  if (stem.size() + digits.size() > static_cast<std::size_t>(EngineName::kLength)) return false;
  stem += digits;
  return true;
}

// True when table(1..size) holds the variable names from slot first_slot on.
bool IsVariableTable(const EngineName* table, int size, int first_slot) {
  if (table == nullptr || size != DataAreaShape.VariableCount + 2 - first_slot) return false;
  for (int i = 1; i <= size; ++i)
    if (!(table[i] == VariableNameTable[static_cast<std::size_t>(i + first_slot - 1)]))
      return false;
  return true;
}

// The value of a scalar named by text, when text names one.
bool ScalarValue(std::string_view text, double& value) {
  EngineName name;
  if (!scan::TokenName(text, name)) return false;
  const int slot = FindScalar(name);
  if (slot == 0) return false;
  value = ScalarTable.value[static_cast<std::size_t>(slot)];
  return true;
}

// The variable number of member i of namelist list, as a slot of a table that begins with
// ONE (first_is_one) or with the first data column.
int MemberSlot(int list, int i, bool first_is_one) {
  const auto l = static_cast<std::size_t>(list);
  return NamelistTable.member[l][static_cast<std::size_t>(i)] - (first_is_one ? 0 : 1);
}

enum class MemberForm { kNotThisForm, kFound, kBadIndex };

// L:i with L a namelist and i digits (at most 3) or a scalar, in the variable table.
MemberForm ResolveListMember(std::string_view token, bool first_is_one, int& index) {
  const std::size_t w = token.find(':', 1);
  if (w == std::string_view::npos || token.front() == ':') return MemberForm::kNotThisForm;
  EngineName list_name;
  if (!scan::TokenName(token.substr(0, w), list_name)) return MemberForm::kNotThisForm;
  const int list = FindNamelist(list_name);
  if (list == 0) return MemberForm::kNotThisForm;
  const std::string_view suffix = token.substr(w + 1);
  const int size = NamelistTable.size[static_cast<std::size_t>(list)];
  int i = 0;
  bool digits = !suffix.empty() && suffix.size() <= 3;
  for (char c : suffix) digits = digits && IsDigitChar(c);
  double v = 0.0;
  if (digits) {
    i = std::stoi(std::string(suffix));
  } else if (ScalarValue(suffix, v)) {
    if (!scan::RoundToInt(v, i)) i = 0;
  } else {
    return MemberForm::kNotThisForm;
  }
  if (i < 1 || i > size || i > kNamelistMembers) return MemberForm::kBadIndex;
  index = MemberSlot(list, i, first_is_one);
  return MemberForm::kFound;
}

// :name inside a running procedure, name the procedure's namelist (the 25th, filled by
// EXECUTE;:name=list): the member of the list for this run, counted from the runs left.
bool ResolveProcedureMember(std::string_view token, bool first_is_one, int& index) {
  if (token.size() < 2 || token.front() != ':' || ProcedureRunState.started == 0) return false;
  EngineName name;
  if (!scan::TokenName(token.substr(1), name)) return false;
  if (name.blank() || !(name == NamelistTable.name[At(kNamelistSlots)])) return false;
  const int size = NamelistTable.size[At(kNamelistSlots)];
  const int i = size + 1 - ProcedureRunState.remaining_repetitions;
  if (i < 1 || i > size || i > kNamelistMembers) return false;
  index = MemberSlot(kNamelistSlots, i, first_is_one);
  return true;
}

// stem:k with k digits or a scalar of value 0 to 99, or the plain name.
void ResolveSuffixForm(std::string_view token, const EngineName* table, int size, int& index,
                       int& err) {
  const std::size_t w = token.find(':');
  if (w == std::string_view::npos) {
    EngineName name;
    if (!scan::TokenName(token, name)) return;
    index = FindNameInSlots(name, table, size);
  } else {
    if (token.size() > 16 || w > 7 || w == 0) return;
    std::string name(token.substr(0, w));
    const std::string_view suffix = token.substr(w + 1);
    double v = 0.0;
    if (ScalarValue(suffix, v)) {
      int k = 0;
      if (!scan::RoundToInt(v, k) || k < 0 || k > 99) return;
      if (!AppendNumber(name, k)) name += std::to_string(k).substr(0, 1);
    } else {
      // The one or two characters after ":" (one only after a stem of 7).
      name += suffix.substr(0, name.size() == 7 ? 1 : 2);
    }
    index = FindNameInSlots(EngineName(name), table, size);
  }
  if (index > 0) err = 0;
}

// Passes the variables of namelist `list` to add, in order, while add answers that there is
// room for more; whether there still is.
template <typename Add>
bool AddNamelistMembers(int list, Add& add) {
  bool more = true;
  const auto l = static_cast<std::size_t>(list);
  for (int i = 1; i <= NamelistTable.size[l] && i <= kNamelistMembers && more; ++i) {
    const int v = NamelistTable.member[l][static_cast<std::size_t>(i)];
    if (v >= 1 && v <= kVariableNameSlots)
      more = add(VariableNameTable[static_cast<std::size_t>(v)]);
  }
  return more;
}

}  // namespace

// name -> stem [(:||) k]
void ReadNameFromCommand(int pos, EngineName& name, int& end, int& status) {
  const TextView t = scan::CommandText();
  status = 1;
  int mark = 0;  // the last ":" or "|"
  int p = pos;
  while (p < pos + kNameWindow && !IsNameDelimiter(t(p))) {
    if (t(p) == ':' || t(p) == '|') mark = p;
    ++p;
  }
  end = p;
  const int stem_last = (mark != 0 ? mark : p) - 1;
  if (p <= pos || stem_last < pos) return;
  std::string stem(t.Span(pos, std::min(stem_last, pos + EngineName::kLength - 1)));
  if (mark != 0) {
    double v = 0.0;
    int err = 1, k = 0;
    scan::ParseValueIn(t.Through(p - 1), mark + 1, false, v, err);
    if (err == 0 && scan::RoundToInt(v, k) && k >= 0 && k < 100) AppendNumber(stem, k);
  }
  name = EngineName(stem);
  status = 0;
}

// namelist -> item {, item}     item -> k_stem | labellist | namelist | name
void ReadNameList(int pos, DynamicTable<EngineName>& names, int& count) {
  const TextView t = scan::CommandText();
  const int limit = count < 0 ? std::min(-count, kNameListLimit) : kNameListLimit;
  count = 0;
  if (names.size() < static_cast<std::size_t>(limit) + 1)
    names.resize(static_cast<std::size_t>(limit) + 1);
  auto add = [&](const EngineName& n) {
    if (count < limit) names[static_cast<std::size_t>(++count)] = n;
    return count < limit;
  };
  const char first = t(pos);
  if (first == ',' || first == ';' || first == '$' || first == '\0') return;
  int p = pos;
  while (count < limit) {
    const int end = scan::FindFirstOf(t, p, ",;])");
    const std::string_view item = t.Span(p, end - 1);
    const std::size_t under = item.rfind('_');
    bool more = true;
    double k = 0.0;
    int err = 1, copies = 0;
    if (under != std::string_view::npos && under > 0)
      scan::ParseValueIn(t.Through(p + static_cast<int>(under) - 1), p, false, k, err);
    if (err == 0 && scan::RoundToInt(k, copies) && copies >= 1 && copies <= 99 &&
        std::abs(k - copies) < 1e-9) {
      // k_stem: stem1 .. stemk, the stem cut to 6 characters.
      const std::string stem(item.substr(under + 1, 6));
      for (int i = 1; i <= copies && more; ++i) more = add(EngineName(stem + std::to_string(i)));
    } else if (!item.empty()) {
      const EngineName name(item.substr(0, EngineName::kLength));
      const int labels = FindLabelList(name);
      const int list = FindNamelist(name);
      if (labels > 0) {
        // A label list's name stands for its entries (label lists come before namelists).
        const LabelList& l = LabelListTable.list[At(labels)];
        for (int i = 1; i <= l.size && i <= kLabelListEntries && more; ++i)
          more = add(l.entry[At(i)]);
      } else if (list > 0) {
        more = AddNamelistMembers(list, add);
      } else {
        more = add(name);
      }
    }
    if (!more || t(end) != ',') return;
    p = end + 1;
  }
}

void FindNameInTable(std::string_view token, const EngineName* table, int size, int& index,
                     int& err) {
  err = 1;
  index = 0;
  if (table == nullptr || size <= 0 || token.empty()) return;
  int expanded = 0, e = 1;
  ExpandScalarInName(token, table, size, expanded, e);
  if (e == 0 && expanded > 0) {
    index = expanded;
    err = 0;
    return;
  }
  const bool from_one = IsVariableTable(table, size, 1);
  if (from_one || IsVariableTable(table, size, 2)) {
    switch (ResolveListMember(token, from_one, index)) {
      case MemberForm::kFound:
        err = 0;
        return;
      case MemberForm::kBadIndex: {
        index = 0;
        int reported = 0;
        ReportError(450, reported);
        return;
      }
      case MemberForm::kNotThisForm:
        break;
    }
    if (ResolveProcedureMember(token, from_one, index)) {
      err = 0;
      return;
    }
    index = 0;
  }
  ResolveSuffixForm(token, table, size, index, err);
}

void FindNameInTable(int pos, int n, const EngineName* table, int size, int& index, int& err) {
  const TextView t = scan::CommandText();
  FindNameInTable(t.Span(pos, pos + n - 1), table, size, index, err);
}

int FindVariableToken(std::string_view token) {
  int index = 0, err = 0;
  FindNameInTable(token, VariableNameTable.base(), DataAreaShape.VariableCount + 1, index, err);
  return err == 0 ? index : 0;
}

bool MatchNameListToNamelist(const EngineName* table, int size) {
  if (table == nullptr || size != NamelistTable.count) return false;
  for (int i = 1; i <= size; ++i)
    if (!(table[i] == NamelistTable.name[static_cast<std::size_t>(i)])) return false;
  return true;
}

// token -> prefix \ (scalar | digits) \        (the whole token ends at the second "\")
void ExpandScalarInName(std::string_view token, const EngineName* table, int count, int& index,
                        int& error) {
  index = 0;
  error = 1;
  const std::size_t p1 = token.find('\\');
  if (p1 == std::string_view::npos || table == nullptr) return;
  const std::size_t p2 = token.rfind('\\');
  if (p2 == p1 || p2 != token.size() - 1) return;
  const std::string_view reference = token.substr(p1 + 1, p2 - p1 - 1);
  if (reference.empty() || reference.size() > static_cast<std::size_t>(EngineName::kLength)) return;
  double v = 0.0;
  if (!ScalarValue(reference, v)) {
    v = 0.0;
    for (char c : reference) {
      if (!IsDigitChar(c)) return;
      v = v * 10.0 + (c - '0');
    }
  }
  // Only a value within 1e-4 of a nonnegative integer names a slot.
  if (!(v > -0.1 && v < 1e8)) return;
  const auto k = static_cast<long long>(v + 0.1);
  if (std::abs(v - static_cast<double>(k)) > 1e-4) return;
  const std::string name = std::string(token.substr(0, p1)) + std::to_string(k);
  if (name.size() > static_cast<std::size_t>(EngineName::kLength)) return;
  const int slot = FindNameInSlots(EngineName(name), table, count);
  if (slot == 0) return;
  index = slot;
  error = 0;
}

void CheckNameSyntax(const EngineName& name, int& err) {
  const bool quiet = err == -99;
  const std::string_view text = name.padded();
  bool bad = name.blank() || IsDigitChar(text[0]);
  for (char c : name.trimmed())
    bad = bad || std::string_view("()+-*/@;,=.").find(c) != std::string_view::npos;
  err = 0;
  if (!bad) return;
  if (quiet)
    err = 1;
  else
    ReportError(22, err);
}

namespace {

constexpr std::string_view kForbiddenNameCharacters = "()<>[]{}!@#$%\\,?;:|&~=*-+/@^\"'";
constexpr std::string_view kReservedNames[] = {"PI", "N", "ONE"};
constexpr std::string_view kReservedMatrixNames[] = {"LASTOUTP", "LASTDSTA", "LASTB",
                                                     "LASTVARB", "COV.[B^]", "LASTQNTL"};
// The word of each kind in the conflict message, by kind 1 to 6.
constexpr std::string_view kKindWords[] = {"",         "VARIABLE", "MATRIX",  "SCALAR",
                                           "NAMELIST", "LABELS",   "Function"};

std::string A8(std::string_view s) {
  std::string out(s.substr(0, 8));
  out.resize(8, ' ');
  return out;
}

// The kind (1 to 4) that already uses name, skipping the new name's own kind; 0 when none.
int ExistingKind(const EngineName& name, int kind) {
  if (kind != kVariableKind && FindVariable(name) > 0) return kVariableKind;
  if (kind != kMatrixKind && FindMatrix(name) > 0) return kMatrixKind;
  if (kind != kScalarKind && FindScalar(name) > 0) return kScalarKind;
  if (kind != kNamelistKind && FindNamelist(name) > 0) return kNamelistKind;
  return 0;
}

}  // namespace

void CheckNameValidity(const EngineName& name, int kind, int& conflict, int& err) {
  conflict = 0;
  err = 0;
  const std::string_view text = name.padded();
  for (char c : text)
    if (kForbiddenNameCharacters.find(c) != std::string_view::npos) {
      ReportErrorText(487, A8(text) + " is an invalid name. Names may not contain " + c, err);
      return;
    }
  if (IsDigitChar(text[0])) {
    ReportErrorText(488, A8(text) + " is an invalid name. Names may not begin with " + text[0],
                    err);
    return;
  }
  const EngineName upper = name.upper();
  for (auto reserved : kReservedNames)
    if (upper == EngineName(reserved)) {
      ReportRegisteredError(489, err);  // "Names N, PI and ONE are reserved ..."
      return;
    }
  for (auto reserved : kReservedMatrixNames)
    if (upper == EngineName(reserved)) {
      ReportErrorText(489, "LASTOUTP,LASTDSTA,COV.[B^] reserved for matrix display.", err);
      return;
    }
  if (kind <= kAnyNameKind || kind > kFunctionKind) return;
  conflict = ExistingKind(name, kind);
  if (conflict == 0) return;
  ReportErrorText(489,
                  "CONFLICT: " + A8(kKindWords[kind]) + " name " + A8(text) +
                      " already used as a " + A8(kKindWords[conflict]),
                  err);
}

}  // namespace tbk

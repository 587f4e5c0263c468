// EXPAND and #-terms in model lists (see expand_terms.h). One call of ExpandCategoryTerms
// reads a list's items, and for each EXPAND/# item and each of its multipliers counts the
// categories over the current sample, records a list, names the new columns and fills them.
// The new columns lie after the data variables; the number of data variables rises only when
// the whole call succeeds.
#include "fsrc/estimation/keys/expand_terms.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/transform/delete_command.h"
#include "platform/recio/format.h"

namespace tbk {

// Turns categorical items of a model list into dummy columns, lets the list parser find them
// again, and removes them later. ExpandCategoryTerms splits the list and hands each variable and
// multiplier pair to MakeList, which counts, records, names and fills; ExpandCall then commits the
// whole call or takes it back. ExpandListTable is the state that ties the rest together:
// ExpandedItemEntries only looks lists up in it, so the dummies must have been made first.
// RecomputeExpandProducts and ExpandProductsFollower use the same lists to keep multiplied dummies
// in step within one observation. WriteNamesIntoCommand finds the columns by their recorded names,
// deletes them and empties the table.
ExpandListTableRecord ExpandListTable;

namespace {

constexpr int kYearBase = 1921;
constexpr int kYearLast = 2020;
// Bounds both the multipliers taken from one namelist and the multiplied lists recorded per
// categorical variable. The second use indexes kMarks, so a higher limit needs as many more marks
// there.
constexpr int kMultiplierLimit = 9;
constexpr char kMarks[] = "|-.%~!@^&";
constexpr double kIntegerTolerance = 0.000001;
// A multiplier at or below this size counts as 0, because a dummy cannot be divided by it to get
// its share.
constexpr double kZeroMultiplier = 1e-10;

// Positions count from 1, and one outside the buffer reads as a blank, so a scan that steps past
// the end still gets a character.
char C(int p) {
  return p >= 1 && p <= kCommandBufferLength ? CommandBuffer[p] : ' ';
}

ExpandList& ListAt(int c) {
  return ExpandListTable.list[static_cast<std::size_t>(c)];
}

// An item's parts: the categorical variable's name and the multiplier text (empty: none).
struct ItemParts {
  std::string name;
  std::string multiplier;
  // Kept apart from the text so that "#A*" differs from "#A": the first has an empty multiplier
  // that must still be looked up, the second has none.
  bool has_multiplier = false;
};

bool IsExpandItem(std::string_view item) {
  return !item.empty() && (item.front() == '#' || item.starts_with("EXPAND("));
}

// Cuts at the last "*", so "EXPAND(A)*X" gives the name A and the multiplier X. A head without its
// closing parenthesis keeps everything after "EXPAND(" as the name.
ItemParts SplitItem(std::string_view item) {
  ItemParts parts;
  const std::size_t star = item.rfind('*');
  std::string_view head = item;
  if (star != std::string_view::npos) {
    parts.has_multiplier = true;
    parts.multiplier = std::string(item.substr(star + 1));
    head = item.substr(0, star);
  }
  if (head.starts_with("EXPAND(")) {
    head.remove_prefix(7);
    const std::size_t close = head.find(')');
    if (close != std::string_view::npos) head = head.substr(0, close);
  } else if (!head.empty() && head.front() == '#') {
    head.remove_prefix(1);
  }
  parts.name = std::string(head);
  return parts;
}

// The multipliers of an item: {1} without one; the variable; or the members of a namelist
// (its last one left out after a final "."). code 0 on success, else the error and its text.
std::vector<int> Multipliers(const ItemParts& parts, int& code, std::string& text) {
  code = 0;
  if (!parts.has_multiplier) return {1};
  // A variable is tried with the full text first, so it wins over a namelist of the same name.
  if (const int v = VariableNamed(parts.multiplier); v > 0) return {v};
  std::string_view name = parts.multiplier;
  const bool dot = !name.empty() && name.back() == '.';
  if (dot) name.remove_suffix(1);
  const int slot = name.empty() || name.size() > 8 ? 0 : FindNamelist(EngineName(name));
  if (slot == 0) {
    code = 513;
    text = "Unidentified interaction variable in list";
    return {};
  }
  // The limit applies after the final "." has dropped a member: a namelist of 10 passes as "NAME."
  // but is refused as "NAME".
  const int n = NamelistTable.size[static_cast<std::size_t>(slot)] - (dot ? 1 : 0);
  if (n > kMultiplierLimit) {
    code = 513;
    text = "Interaction with too many variables. Max is 9";
    return {};
  }
  std::vector<int> members;
  for (int i = 1; i <= n; ++i)
    members.push_back(
        NamelistTable.member[static_cast<std::size_t>(slot)][static_cast<std::size_t>(i)]);
  return members;
}

// Comparing as EngineName matters because callers pass both the bare text of an item and a padded
// name from the name table.
bool IsYear(const std::string& name) {
  return EngineName(name) == EngineName("YEAR");
}

// The list of (variable, multiplier) among lists first..last; 0 when none.
int FindList(int variable, int multiplier, int first, int last) {
  for (int c = first; c <= last; ++c)
    if (ListAt(c).variable == variable && ListAt(c).multiplier == multiplier) return c;
  return 0;
}

// The work of one call, undone when the call fails.
struct ExpandCall {
  // Separates the lists of earlier calls, which may be shared, from those of this call, where a
  // repeated pair is an error and which Undo removes.
  int first_list = 0;  // lists recorded before the call
  int old_count = 0;   // VariableCount at the start
  int created = 0;     // columns made so far
  // The labels of the lag, log and group-mean terms, which sit after the data variables.
  std::vector<EngineName> lag_labels;

  // The label of lag term i sits at count + 5 + i. Since new columns are named from count + 2 on,
  // a fifth new column already lands on the first label, which is why the labels are saved
  // beforehand.
  int LagElement(int count, int i) const { return count + 5 + i; }

  void SaveLagLabels() {
    for (int i = 1; i <= LagTermCodes.count; ++i) {
      const int e = LagElement(old_count, i);
      // A label beyond the table is saved as a blank, so that entry i - 1 still belongs to term i
      // when the labels are put back.
      lag_labels.push_back(e <= kVariableNameSlots ? VariableNameTable[static_cast<std::size_t>(e)]
                                                   : EngineName());
    }
  }
  void PutLagLabels(int count) {
    for (int i = 1; i <= static_cast<int>(lag_labels.size()); ++i) {
      const int e = LagElement(count, i);
      if (e <= kVariableNameSlots)
        VariableNameTable[static_cast<std::size_t>(e)] =
            lag_labels[static_cast<std::size_t>(i - 1)];
    }
  }

  // The blanking has to come before the labels go back, as both can cover the same elements.
  // VariableCount needs no repair because only Commit changes it.
  void Undo() {
    for (int v = old_count + 2; v <= old_count + created + 1 && v <= kVariableNameSlots; ++v)
      VariableNameTable[static_cast<std::size_t>(v)] = EngineName();
    PutLagLabels(old_count);
    for (int c = first_list + 1; c <= ExpandListTable.count; ++c) ListAt(c) = ExpandList{};
    ExpandListTable.count = first_list;
  }

  // The lag terms of lists read earlier in this command follow the data variables: their
  // elements move up by the columns made.
  void Commit() {
    const int n = LagTermCodes.count;
    if (n > 0 && created > 0) {
      for (int k = 1; k <= kModelListSlots; ++k) {
        // With 20 variables, 2 lag terms and 3 new columns, entries 26 and 27 become 29 and 30.
        // Entries outside that range are left alone.
        int& e = ModelVariableList.Entry(k);
        if (e > old_count + 5 && e <= old_count + 5 + n) e += created;
      }
    }
    DataAreaShape.VariableCount = old_count + created;
    PutLagLabels(DataAreaShape.VariableCount);
  }
};

// Counts the categories of variable over the current sample into counts(0..149). code 0 on
// success.
void CountCategories(int variable, bool year, std::array<int, kExpandCategories>& counts, int& code,
                     std::string& text) {
  counts.fill(0);
  code = 0;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    const double v = CurrentObservation[static_cast<std::size_t>(variable)];
    if (IsMissingValue(v)) return true;
    // Adding 0.1 before truncating absorbs storage error: 2.9999999 becomes 3 and passes the
    // tolerance, while 2.95 also becomes 3 but is off by 0.05 and is refused.
    const double n = std::trunc(v + 0.1);
    if (std::fabs(v - n) > kIntegerTolerance) {
      code = 711;
      text = "Variable in EXPAND(name) must be coded as integers.";
      return false;
    }
    if (year) {
      if (n < kYearBase || n > kYearLast) {
        code = 711;
        text = "Variable YEAR in EXPAND is not 1921 to 2020";
        return false;
      }
      // Years are counted from the base, so 1921 goes to element 0 and 2020 to element 99.
      ++counts[static_cast<std::size_t>(n - kYearBase)];
    } else {
      if (v < 0.0 || v > kExpandCategories - 1) {
        code = 711;
        text = "Variable in EXPAND is not an integer from 0 to 99.";
        return false;
      }
      ++counts[static_cast<std::size_t>(n)];
    }
    return true;
  });
}

// The name of dummy j (value index t) of a list.
std::string DummyName(const EngineName& name, bool year, int t, bool multiplied, char mark) {
  std::string text;
  if (year)
    text = recio::FormatLine("('Year',I4)", {t + kYearBase});
  else if (!multiplied)
    text = FormatValueLabel(name, t);
  else
    text = recio::FormatLine("(A5,I2.2,A1)", {name.padded().substr(0, 5), t, std::string(1, mark)});
  for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return text;
}

// Fills the dummies of list c over the current sample.
void FillDummies(const ExpandList& l, bool year) {
  // With values 1, 2 and 5, the dummies stand for 2, 5 and then 1. A row with x = 5 and a
  // multiplier of 2.5 gets 0, 2.5, 0.
  const int n = l.model_dummies;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    const int row = DataAreaShape.CurrentRow;
    const double x = CurrentObservation[static_cast<std::size_t>(l.variable)];
    const double m =
        l.multiplier == 1 ? 1.0 : CurrentObservation[static_cast<std::size_t>(l.multiplier)];
    if (IsMissingValue(x) || IsMissingValue(m)) {
      // The base dummy is set missing too, so all columns of the list agree on which rows are
      // unusable. Variable numbers are one above column numbers, hence the - 1 in each store.
      for (int j = 1; j <= n + 1; ++j)
        SetDataCellMissing(row, l.dummy[static_cast<std::size_t>(j)] - 1);
      return;
    }
    for (int j = 1; j <= n + 1; ++j)
      StoreDataCell(row, l.dummy[static_cast<std::size_t>(j)] - 1, 0.0);
    const int t = static_cast<int>(std::trunc(x + 0.1)) - (year ? kYearBase : 0);
    // A value that matches no model dummy falls to the base category, whose dummy is the last one.
    int target = n + 1;
    for (int j = 1; j <= n; ++j)
      if (l.value[static_cast<std::size_t>(j)] == t) target = j;
    StoreDataCell(row, l.dummy[static_cast<std::size_t>(target)] - 1, m);
  });
}

// Records and makes the list of (variable, multiplier); code 0 on success.
void MakeList(ExpandCall& call, const std::string& name, int variable, int multiplier, int& code,
              std::string& text) {
  code = 0;
  ExpandListTableRecord& t = ExpandListTable;
  // An earlier list of this command serves again.
  if (FindList(variable, multiplier, 1, call.first_list) != 0) return;
  const bool year = IsYear(name);
  std::array<int, kExpandCategories> counts{};
  CountCategories(variable, year, counts, code, text);
  if (code != 0) return;
  std::vector<int> values;
  // Walking the counts upward puts the distinct values in ascending order, so values[0] is the
  // base category.
  for (int k = 0; k < kExpandCategories; ++k)
    if (counts[static_cast<std::size_t>(k)] > 0) values.push_back(k);
  const int nd = static_cast<int>(values.size());
  const EngineName vname(name);
  if (nd == 0) {
    code = 711;
    text = "Variable in EXPAND(name) has no values in the sample.";
    return;
  }
  // Columns made earlier in this call are subtracted as well, because VariableCount does not
  // include them yet. At least one column must stay free: with 10 free, 9 categories fit and 10
  // are refused.
  const int free = DataAreaShape.ColumnsPerRow - call.old_count - call.created;
  if (nd >= free) {
    code = 712;
    text = recio::FormatLine("('EXPAND for ',A8,' needs',I3,' variables. Only',I3,' available.')",
                             {vname.padded(), nd - 1, free});
    return;
  }
  char mark = ' ';
  if (multiplier == 1) {
    if (FindList(variable, 1, call.first_list + 1, t.count) != 0) {
      code = 712;
      text = "This #variable spec. appears more than once in command.";
      return;
    }
  } else {
    if (FindList(variable, multiplier, call.first_list + 1, t.count) != 0) {
      code = 712;
      text = "This #var*var pair is already in the command.";
      return;
    }
    int pairs = 0;
    // Counts lists from earlier calls too, so that each multiplied list of this variable gets its
    // own mark: the first takes "|", the second "-".
    for (int c = 1; c <= t.count; ++c)
      if (ListAt(c).variable == variable && ListAt(c).multiplier != 1) ++pairs;
    if (pairs >= kMultiplierLimit) {
      code = 712;
      text = "Limit of 9 pairs of #var * xvariable exceeded.";
      return;
    }
    mark = kMarks[pairs];
  }
  if (t.count >= kExpandLists) {
    code = 713;
    text = "You already have 10 EXPAND lists defined. Cannot EXPAND.";
    return;
  }
  const int c = ++t.count;
  ExpandList& l = ListAt(c);
  l = ExpandList{};
  l.variable = variable;
  l.multiplier = multiplier;
  std::string stem = multiplier == 1
                         ? recio::FormatLine("(A5,'=xx')", {vname.padded().substr(0, 5)})
                         : recio::FormatLine("(A5,'<',A1,'>')",
                                             {vname.padded().substr(0, 5), std::string(1, mark)});
  for (char& ch : stem) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  l.stem = EngineName(stem);
  // A variable with a single distinct value gives n = 0: the base column is still made and
  // recorded, but the model receives no dummy from it.
  const int n = nd - 1;
  l.model_dummies = n;
  l.value[0] = values[0];
  for (int j = 1; j <= n; ++j)
    l.value[static_cast<std::size_t>(j)] = values[static_cast<std::size_t>(j)];
  l.value[static_cast<std::size_t>(n + 1)] = values[0];
  // The new columns: the model dummies in ascending order, the base category last.
  for (int j = 1; j <= n + 1; ++j) {
    // Variable 1 is ONE, so data column k is variable k + 1. With 20 variables and nothing created
    // yet, the first dummy is variable 22 in column 21.
    const int v = call.old_count + call.created + j + 1;
    l.dummy[static_cast<std::size_t>(j)] = v;
    const EngineName dname(
        DummyName(vname, year, l.value[static_cast<std::size_t>(j)], multiplier != 1, mark));
    l.name[static_cast<std::size_t>(j)] = dname;
    SetVariableName(v, dname);
  }
  // Raised by all nd columns, base included, so that the next list of this call starts after them
  // and Undo and Commit cover them.
  call.created += nd;
  FillDummies(l, year);
}

}  // namespace

// Works through the items until the first error, and one bad item cancels the lists of the whole
// call. Items that are not EXPAND or # terms are passed over for the list parser to handle.
void ExpandCategoryTerms(int pos, int& err) {
  err = 0;
  int end = pos;
  while (end <= kCommandBufferLength && C(end) != ';' && C(end) != '$') ++end;
  ExpandCall call;
  call.first_list = ExpandListTable.count;
  call.old_count = DataAreaShape.VariableCount;
  // Must run before the first MakeList, whose column names can overwrite these labels.
  call.SaveLagLabels();
  int code = 0;
  std::string text;
  for (int p = pos; p < end && code == 0;) {
    int q = p;
    while (q < end && C(q) != ',') ++q;
    const std::string item(CommandBuffer.View(p, q - 1));
    p = q + 1;
    if (!IsExpandItem(item)) continue;
    const ItemParts parts = SplitItem(item);
    std::vector<int> multipliers = Multipliers(parts, code, text);
    if (code != 0) break;
    const int variable = VariableNamed(parts.name);
    if (variable == 0) {
      code = 513;
      std::string first8 = parts.name.substr(0, 8);
      first8.resize(8, ' ');
      text = recio::FormatLine("('Unidentified variable name in Expand(name) is ',A8)", {first8});
      break;
    }
    for (int m : multipliers) {
      MakeList(call, parts.name, variable, m, code, text);
      if (code != 0) break;
    }
  }
  if (code != 0) {
    call.Undo();
    ReportErrorText(code, text, err);
    // Set after the report, so the caller sees 1 whatever the reporting call left in err.
    err = 1;
    return;
  }
  call.Commit();
}

// Repeats the splitting and multiplier lookup of ExpandCategoryTerms, so both must read an item
// the same way. It reports nothing itself: false covers an ordinary item as well as one without a
// recorded list. Entries of multipliers already handled stay in the vector when a later one is not
// found.
bool ExpandedItemEntries(std::string_view item, std::vector<int>& entries) {
  if (!IsExpandItem(item)) return false;
  const ItemParts parts = SplitItem(item);
  int code = 0;
  std::string text;
  const std::vector<int> multipliers = Multipliers(parts, code, text);
  const int variable = VariableNamed(parts.name);
  if (code != 0 || variable == 0) return false;
  for (int m : multipliers) {
    const int c = FindList(variable, m, 1, ExpandListTable.count);
    if (c == 0) return false;
    const ExpandList& l = ListAt(c);
    for (int j = 1; j <= l.model_dummies; ++j)
      entries.push_back(l.dummy[static_cast<std::size_t>(j)]);
  }
  return true;
}

// The name gives up characters as the number grows, which keeps the label at 8: REGION=3,
// REGIO=12, REGI=123. A short name keeps its padding, as in "AGE   =3".
std::string FormatValueLabel(const EngineName& name, int k) {
  const std::string_view n = name.padded();
  if (k >= 0 && k <= 9) return recio::FormatLine("(A6,'=',I1)", {n.substr(0, 6), k});
  if (k >= 10 && k <= 99) return recio::FormatLine("(A5,'=',I2)", {n.substr(0, 5), k});
  return recio::FormatLine("(A4,'=',I3)", {n.substr(0, 4), k});
}

// Reads from the dummy's present value whether the observation belongs to the category, then
// replaces that value by the current multiplier. The multiplier in v must therefore be up to date
// before the call.
void RecomputeExpandProducts(double* v) {
  for (int c = 1; c <= ExpandListTable.count; ++c) {
    const ExpandList& l = ListAt(c);
    if (l.multiplier == 1) continue;
    for (int j = 1; j <= l.model_dummies; ++j) {
      double& d = v[l.dummy[static_cast<std::size_t>(j)]];
      d = std::fabs(d) > 0.00001 ? v[l.multiplier] : 0.0;
    }
  }
}

ExpandProductsFollower::ExpandProductsFollower(double* v, int m) : v_(v), m_(m) {
  if (m <= 1 || ExpandListTable.count == 0 || IsMissingValue(v[m])) return;
  const double m0 = v[m];
  for (int c = 1; c <= ExpandListTable.count; ++c) {
    const ExpandList& l = ListAt(c);
    if (l.multiplier != m) continue;
    // The base dummy is held along with the model dummies here, unlike in RecomputeExpandProducts.
    const int n = l.model_dummies;
    // The observation's own category, for a multiplier of 0.
    int own = n + 1;
    // A multiplier of 0 makes every product 0, so the dummies no longer show the category and it
    // has to be worked out from the categorical variable, with the same rounding and year offset
    // as in FillDummies.
    const double x = v[l.variable];
    if (!IsMissingValue(x)) {
      EngineName name;
      GetVariableName(l.variable, name);
      const int t = static_cast<int>(std::trunc(x + 0.1)) -
                    (IsYear(std::string(name.padded())) ? kYearBase : 0);
      for (int j = 1; j <= n; ++j)
        if (l.value[static_cast<std::size_t>(j)] == t) own = j;
    }
    for (int j = 1; j <= n + 1; ++j) {
      const int d = l.dummy[static_cast<std::size_t>(j)];
      const double value = v[d];
      // With a multiplier of 4, a dummy holding 4 gets the share 1 and one holding 0 gets 0.
      // Moving the multiplier to 5 then gives 5 and 0.
      const double share = std::fabs(m0) > kZeroMultiplier ? value / m0 : (j == own ? 1.0 : 0.0);
      held_.push_back({d, value, share});
    }
  }
}

// Reads v[m] at the time of the call, so the caller changes it first. It works from the stored
// shares, not from the present dummies, and can be repeated for a series of values.
void ExpandProductsFollower::Follow() const {
  for (const Held& h : held_) v_[h.dummy] = h.share * v_[m_];
}

// Puts back the dummies only; v[m] itself is the caller's to reset.
void ExpandProductsFollower::Restore() const {
  for (const Held& h : held_) v_[h.dummy] = h.value;
}

void WriteNamesIntoCommand() {
  ExpandListTableRecord& t = ExpandListTable;
  if (t.count == 0) return;
  const RestoreOnExit procedure(ProcedureBuffer.current_command, 0);
  // The buffer is overwritten with DELETE lists below, while the caller still needs its own
  // command text afterwards.
  const RestoreOnExit command(CommandBuffer);
  // The dummies are found by the names they were given (a DELETE since may have renumbered
  // them) and renamed to names no user can type, so that every one is deleted by name.
  std::vector<std::string> names;
  for (int c = 1; c <= t.count; ++c) {
    const ExpandList& l = ListAt(c);
    for (int j = 1; j <= l.model_dummies + 1; ++j) {
      const int v = FindVariable(l.name[static_cast<std::size_t>(j)]);
      // A dummy that is no longer found, for example because the user deleted it, is skipped.
      if (v <= 1) continue;
      const std::string internal =
          recio::FormatLine("('xpnd',I4.4)", {static_cast<int>(names.size()) + 1});
      // All renaming is finished before the first deletion, and the deletions go by name, so
      // renumbering by one batch does not upset the next.
      SetVariableName(v, EngineName(internal));
      names.push_back(internal);
    }
  }
  for (std::size_t first = 0; first < names.size(); first += kExpandDeleteBatch) {
    std::string text;
    const std::size_t last = std::min(names.size(), first + kExpandDeleteBatch);
    // Names are joined by commas and the last one of a batch ends the command with "$". With 200
    // dummies, the first list holds 150 names and the second 50.
    for (std::size_t k = first; k < last; ++k) text += names[k] + (k + 1 < last ? "," : "$");
    CommandBuffer.Assign(text);
    DeleteCommand();
  }
  for (int c = 1; c <= t.count; ++c) ListAt(c) = ExpandList{};
  t.count = 0;
}

void ResetExpandListTable() {
  ExpandListTable = ExpandListTableRecord{};
}

}  // namespace tbk

// The choice list, the tree tables and their printers (see choice_tables.h).
#include "fsrc/discrete/choice_tables.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/records/label_lists.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// The text of the last error posted without a fixed text.
std::string MessageSlot = "template for specific message";

// The position in this list is the error number: entry n-1 holds the text of number n, so 3 is the
// repeated choice label. Inserting or reordering entries changes what every later number reports,
// and the codes passed to Fail would no longer match.
constexpr std::string_view kMessages[kChoiceMessageCount] = {
    "Syntax problem in tree spec or expected ; or $ not found.",
    "Model defines too many alternatives (more than 500).",
    "A choice label appears more than once in the tree spec.",
    "Number of observations not a multiple of # of alternatives.",
    "Problem reading labels, or weights for choice based sample.",
    "Number of c.b.wts does not match number of alternatives.",
    "A weight given is not between zero and one.",
    "The weights given do not sum to one.",
    "Expected [ in limb specification was not found.",
    "Expected ( in branch specification was not found.",
    "A branch label appears more than once in the tree.",
    "A choice label in a branch spec. is not in ;CHOICES list",
    "Branch specifications are not separated by commas.",
    "One or more ;CHOICE labels does not appear in the tree.",
    "One or more ;CHOICE labels appears more than once in tree.",
    "The model must have either 1 or 3 LHS variables. Check spec",
    "Nested logit model must include ;MODEL:... or ;RHS spec.",
    "There is an unidentified variable name in the equation.",
    "Model spec. exceeds an internal limit. See documentation.",
};

// Reads outside the buffer come back as "$", the end-of-command mark, so the scanning loops can
// run past the last character without a bounds check of their own.
char Cmd(int p) {
  return p >= 1 && p <= kCommandBufferLength ? CommandBuffer[p] : '$';
}

// The last position of the value that starts at `from`: the character before the first ";"
// or "$" (or the buffer's end).
int ValueEnd(int from) {
  int p = from;
  while (p <= kCommandBufferLength && Cmd(p) != ';' && Cmd(p) != '$') ++p;
  // When `from` already stands on a ";" or "$" the result is from - 1, which callers see as an
  // empty range.
  return p - 1;
}

// The slot changes only when a text is given. Codes with a fixed text leave it alone, because
// ReportChoiceModelError takes their text from the table.
bool Fail(int& err, int code, std::string_view slot_text = {}) {
  if (!slot_text.empty()) SetChoiceModelMessage(slot_text);
  err = code;
  return false;
}

// Appends one alternative; false (with err) when there are too many or the name repeats.
bool AddAlternative(ChoiceSetTablesRecord& t, const EngineName& name, bool parenthesised, int limit,
                    int& err) {
  // Both refusals come before any change to t, so a rejected name leaves the count and the lists
  // as they were. The limit is tested first: a repeated name in a full list reports 2, not 3.
  if (t.nalt + 1 > limit) return Fail(err, 2);
  for (int a = 1; a <= t.nalt; ++a)
    if (t.name[At(a)] == name) return Fail(err, 3);
  ++t.nalt;
  t.name[At(t.nalt)] = name;
  // The list keeps the alternative's number, not its name, so it can index the weights directly.
  if (parenthesised) t.iia_list[At(++t.iia_count)] = t.nalt;
  return true;
}

// The shorthand count_stem (4_Bus): count names stem1 .. stemcount.
bool AddShorthand(ChoiceSetTablesRecord& t, const std::string& item, std::size_t underscore,
                  int limit, int& err) {
  constexpr std::string_view kText = "In ;CHOICES=number_name. Expected a number before _";
  const std::string head = item.substr(0, underscore);
  int count = 0;
  double value = 0.0;
  int absent = 1;
  // The part before the underscore is tried as a named scalar first, and its digits count only
  // when no such scalar exists. N_Bus with a scalar N of 4 therefore works like 4_Bus.
  if (!head.empty()) GetScalarByName(EngineName(UpperCased(head.substr(0, 8))), value, absent);
  if (absent == 0) {
    count = static_cast<int>(std::trunc(value));
  } else {
    // At most three digits are accepted, which also keeps std::stoi below within range.
    if (head.empty() || head.size() > 3) return Fail(err, 28, kText);
    for (char c : head)
      if (!std::isdigit(static_cast<unsigned char>(c))) return Fail(err, 28, kText);
    count = std::stoi(head);
  }
  // The whole group is checked against the limit before the first name is added, so a group that
  // is too large fails with 28 and adds nothing.
  if (count < 1 || t.nalt + count > limit) return Fail(err, 28, kText);
  // The stem is cut or blank-padded to exactly five characters, so the number starts in the sixth
  // column: 4_Bus builds the texts "BUS  1" to "BUS  4". With a limit of 500 the number has at
  // most three digits, and the text stays within eight characters.
  std::string stem = item.substr(underscore + 1, 5);
  stem.resize(5, ' ');
  for (int i = 1; i <= count; ++i) {
    const EngineName name(UpperCased(stem + std::to_string(i)));
    if (!AddAlternative(t, name, false, limit, err)) return false;
  }
  return true;
}

// The names of the list from `from` to the first of "/", ";", "$" or "[" outside the items.
// The entries of a label list but its last as alternatives; false when one is refused.
bool AddLabelListHead(ChoiceSetTablesRecord& t, const LabelList& l, int limit, int& err) {
  // The last entry is left to ReadNames, which adds it with the parenthesis mark of the item.
  // Parentheses around a list name thus mark just its last member.
  for (int i = 1; i < l.size; ++i)
    if (!AddAlternative(t, l.entry[At(i)].upper(), false, limit, err)) return false;
  return true;
}

// Works through the items one comma at a time and adds each as a shorthand group, a label list or
// a single name. Parentheses are dropped from the text and remembered as a mark. Names added
// before a failure stay in t, so its contents are usable only after a true result.
bool ReadNames(ChoiceSetTablesRecord& t, int from, int last, int limit, int& err) {
  int p = from;
  for (;;) {
    std::string item;
    bool paren = false;
    while (p <= last) {
      const char c = Cmd(p);
      if (c == '/' || c == ';' || c == '$' || c == ',' || c == '[') break;
      if (c == '(' || c == ')')
        paren = true;
      else
        item += c;
      ++p;
    }
    const char terminator = p <= last ? Cmd(p) : '$';
    // Preset for the empty or all-blank item, which is refused on the next line; "A,B," fails this
    // way because nothing follows the last comma. A true return leaves the 5 standing, so the
    // caller has to clear it.
    err = 5;
    if (item.empty() || item.find_first_not_of(' ') == std::string::npos) return false;
    // An underscore anywhere makes the item a count_stem shorthand, split at the last one. An
    // ordinary name cannot contain one: AIR_X fails with 28 unless AIR is a scalar. The
    // parenthesis mark is not passed on for such a group.
    const std::size_t underscore = item.rfind('_');
    if (underscore != std::string::npos) {
      if (!AddShorthand(t, item, underscore, limit, err)) return false;
    } else {
      std::string last_member = item;
      const int list = FindLabelList(EngineName(UpperCased(item.substr(0, 8))));
      if (list > 0) {
        const LabelList& l = LabelListTable.list[At(list)];
        if (!AddLabelListHead(t, l, limit, err)) return false;
        // A label list without entries falls back on the item's own text, so its name becomes the
        // alternative.
        last_member = l.size > 0 ? l.entry[At(l.size)].str() : item;
      }
      if (!AddAlternative(t, EngineName(last_member.substr(0, 8)).upper(), paren, limit, err))
        return false;
    }
    if (terminator != ',') break;
    ++p;
  }
  return true;
}

// Reads the values at from (up to a ";" or "$") with "$" written at `stop` for the read when
// stop > 0. Returns false when they do not read.
bool ReadValues(int from, int stop, DynamicTable<double>& values, int& count) {
  const char kept = stop > 0 ? CommandBuffer[stop] : ' ';
  // The "$" makes the value end at the closing bracket. The original character is put back whether
  // or not the values read, since later readers use the same buffer.
  if (stop > 0) CommandBuffer[stop] = '$';
  int status = -7;
  count = 0;
  ParseValueSpec(from, values, count, status);
  if (stop > 0) CommandBuffer[stop] = kept;
  return status == 0;
}

// Nothing is written to the caller's weights until every check has passed, so a refused list
// leaves them at the 1.0 set by ParseChoicesList. The names must be read first, because the count
// is compared with t.nalt.
bool ReadWeights(ChoiceSetTablesRecord& t, int slash, double* weights, int& err) {
  DynamicTable<double> values(kMaxAlternatives + 2, 0.0);
  int count = 0;
  if (!ReadValues(slash + 1, 0, values, count)) return Fail(err, 5);
  if (count != t.nalt) return Fail(err, 6);
  double sum = 0.0;
  for (int a = 1; a <= count; ++a) {
    const double w = values[At(a)];
    if (w <= 0.0 || w > 1.0) return Fail(err, 7);
    if (w <= 0.9999) sum += w;
  }
  if (std::fabs(sum - 1.0) > 0.001) return Fail(err, 8);
  for (int a = 1; a <= count; ++a) weights[a] = values[At(a)];
  t.choice_based_flag = 1;
  if (t.iia_count > 0) {
    // Alternatives in parentheses get weight zero and the others are rescaled to sum to one. With
    // 0.2, 0.3 and 0.5 and the third in parentheses, the kept sum is 0.5 and the weights become
    // 0.4, 0.6 and 0. If all are in parentheses the sum is zero, and the division is skipped.
    for (int i = 1; i <= t.iia_count; ++i) weights[t.iia_list[At(i)]] = 0.0;
    double kept = 0.0;
    for (int a = 1; a <= count; ++a) kept += weights[a];
    if (kept > 0.0)
      for (int a = 1; a <= count; ++a) weights[a] /= kept;
  }
  return true;
}

bool ReadCodes(ChoiceSetTablesRecord& t, int bracket, int& err) {
  t.code_switch = 1;
  int close = 0;
  for (int p = bracket + 1; p <= kCommandBufferLength; ++p) {
    const char c = Cmd(p);
    if (c == ']') {
      close = p;
      break;
    }
    // The bracket has to close within the same value; reaching a ";", "$" or "/" first leaves
    // `close` at 0 and gives error 29.
    if (c == ';' || c == '$' || c == '/') break;
  }
  if (close == 0) return Fail(err, 29, "Did not find closing ] in labels[list].");
  DynamicTable<double> values(kMaxAlternatives + 2, 0.0);
  int count = 0;
  if (!ReadValues(bracket + 1, close, values, count))
    return Fail(err, 30, "Error in specification of list in ;Choices=...labels[list]");
  if (count != 1 && count != t.nalt)
    return Fail(err, 31, "list in ;Choices=...labels[list] must be 1 or NALT values.");
  // A single value is the first code and the rest count up from it: [0] with three alternatives
  // gives 0, 1, 2. Otherwise each alternative takes its own value, with fractions cut off, so 2.7
  // becomes 2.
  for (int a = 1; a <= t.nalt; ++a)
    t.code[At(a)] = count == 1 ? static_cast<int>(std::trunc(values[1])) + a - 1
                               : static_cast<int>(std::trunc(values[At(a)]));
  return true;
}

// Without ;CHOICES: the largest count in the sample gives the number of alternatives.
void NamesFromCounts(ChoiceSetTablesRecord& t, int& nalt, int lhs_count, int count_variable,
                     int& err) {
  constexpr std::string_view kText = ";CHOICES=list - DISCRETE CHOICE requires this spec.";
  if (lhs_count < 2) {
    Fail(err, 27, kText);
    return;
  }
  // Missing values are skipped, and fractions are cut before the comparison. Starting at 0 means a
  // sample with no usable count fails the range test below.
  int largest = 0;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    const double v = CurrentObservation[At(count_variable)];
    if (IsNotMissingValue(v)) largest = std::max(largest, static_cast<int>(std::trunc(v)));
  });
  if (largest < 2 || largest > kMaxAlternatives) {
    // A largest count outside 2..500 leaves no usable list of alternatives.
    Fail(err, 27, kText);
    return;
  }
  t.nalt = largest;
  for (int a = 1; a <= largest; ++a)
    t.name[At(a)] = EngineName(recio::FormatLine("('ALT.',I4)", {a}));
  t.iia_count = 0;
  nalt = largest;
  err = 0;
}

}  // namespace

std::string_view ChoiceModelMessageText(int n) {
  if (n < 1 || n > kChoiceMessageCount) return {};
  return kMessages[n - 1];
}

void SetChoiceModelMessage(std::string_view text) {
  // The slot always has the full buffer length, so a short text carries no remains of a longer one
  // before it.
  std::string s(text.substr(0, kMessageBufferLength));
  s.resize(kMessageBufferLength, ' ');
  MessageSlot = s;
}

bool FailChoiceSetUp(int& err, int code, std::string_view text) {
  SetChoiceModelMessage(text);
  err = code;
  return false;
}

const std::string& ChoiceModelMessage() {
  return MessageSlot;
}

void ReportChoiceModelError(int n) {
  std::string text = MessageSlot;
  // Numbers with a fixed text ignore the slot, which may still hold an earlier message. Others
  // show whatever was stored last, so their text must be set before this call.
  if (n >= 1 && n <= kChoiceMessageCount) text = std::string(kMessages[n - 1]);
  int err = 0;
  ReportErrorText(kChoiceErrorBase + n, text, err);
}

// Resets the list fields of t, then reads names first, because weights and codes are checked
// against the number of alternatives. `weights` is indexed from 1 and filled up to
// kMaxAlternatives, not just to nalt, so the caller must provide that much room.
void ParseChoicesList(ChoiceSetTablesRecord& t, int& nalt, double* weights, int lhs_count,
                      int count_variable, int& err, int position) {
  for (int a = 1; a <= kMaxAlternatives; ++a) weights[a] = 1.0;
  t.choice_based_flag = 0;
  t.nalt = 0;
  t.iia_count = 0;
  t.code_switch = 0;
  nalt = 0;
  if (position == 0) {
    NamesFromCounts(t, nalt, lhs_count, count_variable, err);
    return;
  }
  const bool names_only = position < 0;
  const int from = std::abs(position);
  const int last = ValueEnd(from);
  int slash = 0, bracket = 0;
  for (int p = from; p <= last; ++p) {
    if (Cmd(p) == '/' && slash == 0) slash = p;
    if (Cmd(p) == '[' && bracket == 0) bracket = p;
  }
  // A "/" as the very first character has no names before it and is not taken as the start of
  // weights; ReadNames then meets an empty item and gives 5.
  if (slash == from) slash = 0;
  int names_end = last;
  if (slash > 0) names_end = slash - 1;
  if (bracket > 0) names_end = bracket - 1;
  if (names_only) {
    t.names_only_result = (slash > 0 || bracket > 0) ? 1 : 0;
    // Names-only mode stops here before reading any name: nalt stays 0 and err keeps the value it
    // came with, so names_only_result has to be looked at first.
    if (t.names_only_result == 1) return;
  }
  const int limit = names_only ? kNamesOnlyAlternatives : kMaxAlternatives;
  err = 5;
  if (!ReadNames(t, from, names_end, limit, err)) return;
  nalt = t.nalt;
  if (names_only) {
    // The names are still read and counted in this case; the 2 only tells the caller that
    // parentheses were present.
    if (t.iia_count > 0) t.names_only_result = 2;
    err = 0;
    return;
  }
  // A choice needs two alternatives at least.
  if (t.nalt < 2) {
    err = 5;
    return;
  }
  for (int a = 1; a <= t.nalt; ++a) t.simulation_flag[At(a)] = 1;
  if (slash > 0 && !ReadWeights(t, slash, weights, err)) return;
  if (bracket > 0 && !ReadCodes(t, bracket, err)) return;
  err = 0;
}

void PrintChoiceTree(const ChoiceSetTablesRecord& t, const double* proportions, int situations,
                     const int* iia_marked, bool gnl) {
  if (IsImputationRunActive()) return;
  WriteResultsHeader(0);
  const bool one_branch = t.branch_total == 1;
  // One line of the table; a tree with one branch shows only the choice and count cells.
  auto put = [&](std::string line) {
    // The trunk, limb and branch cells are 17 characters each, 51 together. Cutting 50 keeps the
    // last separator, which becomes the left border of the shortened table. Changing a cell width
    // means changing this number too.
    if (one_branch) line = line.size() > 50 ? line.substr(50) : std::string();
    WriteOutputLine(line);
  };
  if (!one_branch) WriteOutputLine("Tree Structure Specified for the Nested Logit Model");
  WriteOutputLine(gnl ? "In GNL model, choices are equally allocated to branches"
                      : "Sample proportions are marginal, not conditional.");
  WriteOutputLine("Choices marked with * are excluded for the IIA test.");
  std::string dashes;
  for (int i = 0; i < 4; ++i) dashes += std::string(16, '-') + "+";
  dashes += std::string(6, '-') + "+";
  put(dashes);
  std::string heads;
  for (const char* h : {"Trunk", "Limb", "Branch", "Choice"})
    heads += recio::FormatLine("(A6,3X,'(prop.)|')", {std::string(h)});
  put(heads + " Count|");
  put(dashes);
  const std::string empty_cell = std::string(16, ' ') + "|";
  const int nalt = t.nalt, B = t.branch_total, L = t.limb_total;
  int position = 0, running_limb = 0, running_branch = 0;
  for (int tr = 1; tr <= t.trunk_count; ++tr) {
    // The shares lie in one array: alternatives, then branches, limbs and trunks. With 4
    // alternatives, 2 branches and 1 limb, the branches are at 5 and 6, the limb at 7 and the
    // first trunk at 8.
    const double trunk_share = proportions[nalt + B + L + tr];
    for (int l = 1; l <= t.limbs_per_trunk[At(tr)]; ++l) {
      // Limbs and branches are numbered through the whole tree, not restarted within each trunk or
      // limb, so the running counters index both the shares and the names.
      const double limb_share = proportions[nalt + B + ++running_limb];
      for (int b = 1; b <= t.branches_per_limb[At(tr)][At(l)]; ++b) {
        const double branch_share = proportions[nalt + ++running_branch];
        for (int j = 1; j <= t.alternatives_per_branch[At(tr)][At(l)][At(b)]; ++j) {
          ++position;
          // Shares follow the tree position, while names and IIA marks follow the alternative's
          // own number. The two differ whenever the tree lists the choices in another order than
          // ;CHOICES.
          const int a = t.tree_order[At(position)];
          const bool first_of_branch = j == 1;
          const double p = proportions[position];
          std::string line;
          // A trunk, limb or branch name appears only on the first line of its group; the lines
          // below it get blank cells of the same width.
          line += first_of_branch && b == 1 && l == 1
                      ? recio::FormatLine("(A8,1X,F7.5,'|')",
                                          {std::string(t.trunk_name[At(tr)].padded()), trunk_share})
                      : empty_cell;
          line += first_of_branch && b == 1
                      ? recio::FormatLine(
                            "(A8,1X,F7.5,'|')",
                            {std::string(t.limb_name[At(running_limb)].padded()), limb_share})
                      : empty_cell;
          line += first_of_branch
                      ? recio::FormatLine(
                            "(A8,1X,F7.5,'|')",
                            {std::string(t.branch_name[At(running_branch)].padded()), branch_share})
                      : empty_cell;
          const std::string mark = iia_marked != nullptr && iia_marked[a] != 0 ? "*" : " ";
          // The count is rebuilt from the share, rounded to the nearest whole number: 0.25 of 210
          // situations is 52.5 and prints as 53.
          line += recio::FormatLine("(A8,A1,F7.5,'|',I6,'|')",
                                    {std::string(t.name[At(a)].padded()), mark, p,
                                     static_cast<int>(std::lround(p * situations))});
          put(line);
        }
      }
    }
  }
  put(dashes);
}

void PrintModelSpecificationTable(const ChoiceSetTablesRecord& t, int k, const EngineName* labels,
                                  const std::function<int(int, int)>& usage,
                                  const EngineName* names) {
  if (IsImputationRunActive()) return;
  const std::string top = "+" + std::string(63, '-') + "+";
  const std::string rule = "+--------+------+" + std::string(47, '-') + "+";
  WriteOutputLine(top);
  WriteOutputLine("| Model Specification:  Table entry is the attribute that       |");
  WriteOutputLine("| multiplies the indicated parameter.                           |");
  WriteOutputLine(rule);
  WriteOutputLine("| Choice |******| Parameter                                     |");
  // Five parameters go on a row, rounded up: 7 parameters need 2 rows, and none gives no rows.
  const int rows = (k + 4) / 5;
  // Each entry is cut or padded to 8 characters plus a blank, so five fill exactly the 45 columns
  // of the A45 field. Places beyond k stay blank, which keeps the right border aligned.
  auto five = [&](int r, auto&& entry) {
    std::string s;
    for (int j = 5 * (r - 1) + 1; j <= 5 * r; ++j) {
      std::string e = j <= k ? entry(j) : std::string();
      e.resize(8, ' ');
      s += e + " ";
    }
    return s;
  };
  for (int r = 1; r <= rows; ++r)
    WriteOutputLine(recio::FormatLine("('|        |Row',I3,'| ',A45,' |')",
                                      {r, five(r, [&](int j) { return labels[j].str(); })}));
  WriteOutputLine(rule);
  // The range of the term code selects both the variable and its prefix: 3 shows names[3], 1003
  // shows it after "Bcx", and -3 after "Log". Prefixed names keep five characters to fit the
  // 8-character cell. Zero and codes outside these ranges show " --".
  auto attribute = [&](int a, int j) -> std::string {
    const int code = usage(a, j);
    std::string name;
    if (code >= 1 && code <= 900) {
      name = names[code].str();
      if (code == 1 && names[1] == EngineName("ONE")) name = "Constant";
      // A variable named ONE, whatever its code in this range, ends up as "1.0" in the table.
      if (name == "ONE" || name == "Constant") name = "1.0";
    } else if (code >= 1001 && code <= 1900) {
      name = "Bcx" + names[code - 1000].str().substr(0, 5);
    } else if (code >= -900 && code <= -1) {
      name = "Log" + names[-code].str().substr(0, 5);
    } else {
      name = " --";
    }
    return name;
  };
  for (int p = 1; p <= t.nalt; ++p) {
    // Rows follow the tree order, so this table lists the alternatives in the same sequence as
    // PrintChoiceTree.
    const int a = t.tree_order[At(p)];
    if (p > 1) WriteOutputLine(rule);
    for (int r = 1; r <= rows; ++r)
      WriteOutputLine(
          recio::FormatLine("('|',A8,'|   ',I3,'| ',A45,' |')",
                            {r == 1 ? std::string(t.name[At(a)].padded()) : std::string(8, ' '), r,
                             five(r, [&](int j) { return attribute(a, j); })}));
  }
  WriteOutputLine(top);
  WriteOutputLine("");
}

}  // namespace tbk

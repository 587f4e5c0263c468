// The nonlinear-utility mixed logit's specification check (see mixed_logit_nonlinear.h).
#include "fsrc/discrete/mixed_logit_nonlinear.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/output.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "fsrc/discrete/choice_layout.h"
#include "fsrc/discrete/choice_tables.h"
#include "fsrc/discrete/voskar_words.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// What the current command's check read.
NonlinearUtilitySpecRecord NonlinearUtilitySpec;

constexpr int kFunctionLimit = 50;
// A list with a 26th pair is refused, and the text of code 94 spells out this 25, so the two
// change together.
constexpr int kAbsentPairLimit = 25;
constexpr int kWtpLimit = 5;

// The messages of codes 71..94 (empty: the slot keeps its text).
constexpr std::array<std::string_view, 24> kSpecMessages = {
    "Too many parameters in list (over 150)",
    "num_symbol, num negative or greater than 150",
    "No. of start values must equal no. of labels.",
    "NLRPLogit requires ;Start=starting values.",
    "Error reading starting values for NLRPLogit",
    "Error in ;FIX=list of labels for NLRPLogit.",
    "",
    "Fn. name conflicts with var. or other name.",
    "Unbalanced parentheses in function defn.",
    "Table overflow. Function is too complex.",
    "Error in function. See earlier error msg.",
    "Expected to find ;Model:U(...) = name / ...",
    "Utility spec uses a function not in the table",
    "Expected ;Fnj=function name=function defnn.",
    "Alternative function name may not use a label",
    "Expected ending ] in name[...] was not found",
    "Unknown name appears in list in name[list]",
    "WTP spec must be tvar/cvar or alt[tvar/cvar].",
    "Alt name in WTP spec is unknown",
    "T variable name in  Tvar/Cvar is not in model",
    "C variable name in  Tvar/Cvar is not in model",
    "Expected ;888:(xname,blabel) colon not found",
    "Expected (xname,bname) found incorrect specs.",
    "Table full,25 specs for 888:(xname,bname)/...",
};

// Reports code (71..94) as error 1000 + code + 50 with its message; false.
bool Refuse(int code) {
  // The code is used as an index without a check, so it must lie in 71..94: 71 takes entry 0 and
  // 94 entry 23. A new message has to keep the entries in code order.
  const std::string_view text = kSpecMessages[static_cast<std::size_t>(code - 71)];
  // An empty entry leaves the message placed beforehand, which is how code 77 prints the text its
  // caller set.
  if (!text.empty()) SetChoiceModelMessage(text);
  WriteOutputLine("");
  WriteOutputLine(ChoiceModelMessage());
  // Code 73 goes out here as 123.
  ReportChoiceModelError(code + 50);
  return false;
}

// The text of CommandBuffer from p up to (not including) the ";" or "$" that ends it.
std::string ValueText(int p) {
  std::string s;
  // A position of 0 or less, as for a subcommand not given, yields an empty string.
  while (p > 0 && p < kCommandBufferLength && CommandBuffer[p] != ';' && CommandBuffer[p] != '$')
    s += CommandBuffer[p++];
  return UpperCased(s);
}

// Blanks are dropped even inside an item, and empty items are kept: "A,,B" gives A, "" and B. An
// empty string gives one empty item, so the result has at least one entry and callers see a
// missing value as an item that fails their test.
std::vector<std::string> Split(const std::string& s, char by) {
  std::vector<std::string> parts;
  std::string item;
  for (char c : s) {
    if (c == by) {
      parts.push_back(item);
      item.clear();
    } else if (c != ' ') {
      item += c;
    }
  }
  parts.push_back(item);
  return parts;
}

// Numbers count from 1 so that 0 can mean not found. The name sought is cut to 8 characters before
// the comparison, and the first match wins.
int IndexOf(const std::vector<std::string>& names, const std::string& name) {
  const std::string want = name.substr(0, 8);
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == want) return static_cast<int>(i) + 1;
  return 0;
}

bool ReadLabelsAndStarts(ChoiceModelParameterLayoutRecord& L, NonlinearUtilitySpecRecord& s) {
  const int labels = SubcommandValuePosition("LAB");
  if (labels <= 0) {
    // The text has to be placed before the call, because the entry of code 77 is empty.
    SetChoiceModelMessage("NLRPLogit requires ;Labels=list of parameter names.");
    return Refuse(77);
  }
  int count = 0, err = 0;
  ReadParameterLabelList(L, labels, count, err);
  if (err != 0) return Refuse(err);
  for (int j = 1; j <= count; ++j) s.labels.push_back(std::string(L.label[At(j)].str()));
  const int start = SubcommandValuePosition("STA");
  if (start <= 0) return Refuse(74);
  for (const std::string& item : Split(ValueText(start), ',')) {
    char* end = nullptr;
    const double v = std::strtod(item.c_str(), &end);
    // The whole item must be a number: "1.5X" stops at the X and is refused, and so is the empty
    // item that a trailing comma leaves.
    if (item.empty() || end == nullptr || *end != '\0') return Refuse(75);
    s.start.push_back(v);
  }
  // Later steps index starts and fixed marks by label number, so the lists must be equally long.
  if (s.start.size() != s.labels.size()) {
    WriteOutputLine(recio::FormatLine("(I4,' labels were given;',I4,' starting values.')",
                                      {count, static_cast<int>(s.start.size())}));
    return Refuse(73);
  }
  s.fixed.assign(s.labels.size(), 0);
  const int fix = SubcommandValuePosition("FIX");
  if (fix > 0)
    for (const std::string& item : Split(ValueText(fix), ',')) {
      const int j = IndexOf(s.labels, item);
      if (j == 0) return Refuse(76);
      // Label numbers start at 1 while this vector starts at 0.
      s.fixed[static_cast<std::size_t>(j - 1)] = 1;
    }
  return true;
}

// ;Fn1=name=definition, ...: the names pass the new-name test and are no labels; the
// definitions' parentheses balance.
bool ReadFunctions(NonlinearUtilitySpecRecord& s) {
  ModelCommandSwitchesRecord& w = ModelCommandSwitches;
  // A model needs at least one function, so a count of 0 is refused below.
  const int n = std::min(w.Word(kFunctionCount), kFunctionLimit);
  if (n == 0) return Refuse(84);
  for (int j = 1; j <= n; ++j) {
    const int first = w.function_position[static_cast<std::size_t>(j)];
    if (first <= 0) return Refuse(84);
    const std::string text = ValueText(first);
    const std::size_t eq = text.find('=');
    // The name must have 1 to 8 characters. "V1=B1*X" has its first "=" at 2, giving the name V1
    // and the definition B1*X; a later "=" would stay in the definition.
    if (eq == std::string::npos || eq == 0 || eq > 8) return Refuse(84);
    const std::string name = text.substr(0, eq);
    int conflict = 0, err = 0;
    CheckNameValidity(EngineName(name), kFunctionKind, conflict, err);
    if (err != 0 || conflict != 0) return Refuse(78);
    // This needs the labels already read: a definition refers to labels and functions by name, so
    // one name may not stand for both.
    if (IndexOf(s.labels, name) != 0) return Refuse(85);
    const std::string body = text.substr(eq + 1);
    int depth = 0;
    for (char c : body) {
      depth += c == '(' ? 1 : c == ')' ? -1 : 0;
      // Stopping at the first negative depth leaves it at -1, so ")(" is refused although its
      // parentheses would sum to 0.
      if (depth < 0) break;
    }
    if (depth != 0) return Refuse(79);
    s.functions.push_back(name);
    s.definitions.push_back(body);
  }
  return true;
}

// The alternatives' names of ;Choices (before any "/" part, without codes in parentheses).
std::vector<std::string> ChoiceNames() {
  std::vector<std::string> names;
  std::string text = ValueText(SubcommandValuePosition("CHO"));
  text = text.substr(0, text.find('/'));
  // Without a "(" the search returns npos and substr keeps the whole item, so "CAR(2)" and "CAR"
  // both give CAR.
  for (std::string item : Split(text, ',')) names.push_back(item.substr(0, item.find('(')));
  return names;
}

// Model:U(alts)=name[list]/...
bool ReadModel(NonlinearUtilitySpecRecord& s) {
  int pos = 0, end = 0;
  FindSubcommand("MOD", pos, end);
  if (pos == 0) return Refuse(82);
  std::string text = ValueText(pos);
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) return Refuse(82);
  const std::vector<std::string> alts = ChoiceNames();
  const std::size_t F = s.functions.size();
  // Entry 0 is unused, as alternatives count from 1. An alternative that no group names keeps
  // function 0, and its utility is then 0 in the fit.
  s.alternative_function.assign(alts.size() + 1, 0);
  s.included.assign(alts.size() + 1, std::vector<char>(F + 1, 0));
  for (const std::string& group : Split(text.substr(colon + 1), '/')) {
    const std::size_t open = group.find('('), close = group.find(')'), eq = group.find('=');
    // In "U(A,B)=V1[V2]" the "(" is at 1, the ")" at 5 and the "=" at 6; anything between ")" and
    // "=" is refused.
    if (group.empty() || group[0] != 'U' || open != 1 || close == std::string::npos ||
        eq != close + 1)
      return Refuse(82);
    std::string name = group.substr(eq + 1);
    std::string list;
    const std::size_t bracket = name.find('[');
    if (bracket != std::string::npos) {
      if (name.back() != ']') return Refuse(86);
      // For "V1[V2]" the bracket is at 2 and the size 6, so the list is the 2 characters from
      // position 3, V2.
      list = name.substr(bracket + 1, name.size() - bracket - 2);
      name = name.substr(0, bracket);
    }
    const int f = IndexOf(s.functions, name);
    if (f == 0) return Refuse(83);
    // Without brackets every function is included; with them, just those listed and the group's
    // own. The set-up refuses a row that leaves out a function the alternative's function uses,
    // directly or through another.
    std::vector<char> row(F + 1, bracket == std::string::npos ? 1 : 0);
    row[0] = 0;
    row[static_cast<std::size_t>(f)] = 1;
    // Both "[]" and "[.]" add nothing, leaving the group's own function alone in the row.
    if (!list.empty() && list != ".")
      for (const std::string& item : Split(list, ',')) {
        const int g = IndexOf(s.functions, item);
        if (g == 0) return Refuse(87);
        row[static_cast<std::size_t>(g)] = 1;
      }
    for (const std::string& alt : Split(group.substr(open + 1, close - open - 1), ',')) {
      const int a = IndexOf(alts, alt);
      if (a == 0) return Refuse(82);
      // An alternative named in two groups takes the function and row of the later one.
      s.alternative_function[static_cast<std::size_t>(a)] = f;
      s.included[static_cast<std::size_t>(a)] = row;
    }
  }
  return true;
}

// ;888:(variable,label)/...
bool ReadAbsentPairs(NonlinearUtilitySpecRecord& s) {
  int pos = 0, end = 0;
  FindSubcommand("888", pos, end);
  // The subcommand is optional, so its absence passes the check.
  if (pos == 0) return true;
  const std::string text = ValueText(pos);
  if (text.size() < 4 || text[3] != ':') return Refuse(92);
  for (const std::string& group : Split(text.substr(4), '/')) {
    // Tested before the group is read, so the 25th pair is still accepted.
    if (static_cast<int>(s.absent.size()) == kAbsentPairLimit) return Refuse(94);
    const std::size_t comma = group.find(',');
    // The shortest form, "(X,B)", has 5 characters; its comma at 2 gives the variable X and the
    // label B.
    if (group.size() < 5 || group.size() > 20 || group.front() != '(' || group.back() != ')' ||
        comma == std::string::npos)
      return Refuse(93);
    const std::string variable = group.substr(1, comma - 1);
    const int label = IndexOf(s.labels, group.substr(comma + 1, group.size() - comma - 2));
    if (FindVariable(EngineName(variable)) <= 0 || label == 0) return Refuse(93);
    // The variable is kept by name and the label by number; the set-up looks up the variable's
    // slot.
    s.absent.emplace_back(variable, label);
  }
  return true;
}

// Whether variable name appears as a word in a definition.
bool InModel(const NonlinearUtilitySpecRecord& s, const std::string& name) {
  if (name.empty() || FindVariable(EngineName(name)) <= 0) return false;
  // The cast is needed because isalnum is undefined for negative char values. Counting "_" as part
  // of a word keeps X from matching inside X_1 or X1.
  auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
  for (const std::string& d : s.definitions)
    for (std::size_t p = d.find(name); p != std::string::npos; p = d.find(name, p + 1))
      if ((p == 0 || !word(d[p - 1])) && (p + name.size() == d.size() || !word(d[p + name.size()])))
        return true;
  return false;
}

// ;WTP=[-][alt[]attribute/cost,...
bool ReadWtpItems(NonlinearUtilitySpecRecord& s) {
  const int pos = SubcommandValuePosition("WTP");
  if (pos <= 0) return true;
  const std::vector<std::string> alts = ChoiceNames();
  for (std::string spec : Split(ValueText(pos), ',')) {
    if (s.wtp_count == kWtpLimit) return Refuse(88);
    double sign = 1.0;
    int alternative = 0;
    if (!spec.empty() && spec[0] == '-') {
      spec.erase(0, 1);
      sign = -1.0;
    }
    const std::size_t open = spec.find('[');
    if (open != std::string::npos) {
      // In "CAR[TIME/COST]" the bracket is at 3, so CAR is looked up among the alternatives and
      // TIME/COST remains as the ratio.
      if (spec.back() != ']') return Refuse(88);
      alternative = IndexOf(alts, spec.substr(0, open));
      if (alternative == 0) return Refuse(89);
      spec = spec.substr(open + 1, spec.size() - open - 2);
    }
    const std::size_t slash = spec.find('/');
    // Both sides of the "/" must be non-empty.
    if (slash == std::string::npos || slash == 0 || slash + 1 == spec.size()) return Refuse(88);
    if (!InModel(s, spec.substr(0, slash))) return Refuse(90);
    if (!InModel(s, spec.substr(slash + 1))) return Refuse(91);
    // The count moves together with the push below, so it equals the size of the list.
    ++s.wtp_count;
    NonlinearWtpItem item;
    item.sign = sign;
    item.alternative = alternative;
    item.alternative_name =
        alternative == 0 ? "Chosen" : alts[static_cast<std::size_t>(alternative - 1)];
    item.attribute = spec.substr(0, slash);
    item.cost = spec.substr(slash + 1);
    s.wtp.push_back(item);
  }
  return true;
}

}  // namespace

// The reference is to one record that the next check overwrites, so a caller that needs the values
// longer must copy them.
const NonlinearUtilitySpecRecord& NonlinearUtilitySpecification() {
  return NonlinearUtilitySpec;
}

// The readers build on each other: functions are tested against the labels, the model against the
// functions, the absent pairs against the labels and the WTP items against the definitions. The
// first refusal stops the chain, so one error is reported and the record keeps what was read up to
// then.
bool CheckNonlinearUtilitySpecification(ChoiceModelParameterLayoutRecord& layout) {
  NonlinearUtilitySpecRecord& s = NonlinearUtilitySpec;
  // The readers append to the lists, so without this reset the previous command's entries would
  // remain.
  s = NonlinearUtilitySpecRecord();
  return ReadLabelsAndStarts(layout, s) && ReadFunctions(s) && ReadModel(s) && ReadAbsentPairs(s) &&
         ReadWtpItems(s);
}

}  // namespace tbk

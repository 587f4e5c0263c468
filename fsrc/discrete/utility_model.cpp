// The Model: form of the utility functions at the four levels of a tree, the IV parameters of
// a nested tree and their ;IVSET groups (see choice_layout.h).
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "fsrc/discrete/choice_layout.h"
#include "fsrc/discrete/choice_tables.h"
#include "fsrc/estimation/records/prescan_records.h"

namespace tbk {

namespace {

// Turns the text of the Model: and ;IVSET sub-commands into the parameter layout. Each group of
// Model: is split into nodes and terms, and each term into a coefficient and a variable code; the
// coefficients gather in a separate list per tree level, while the codes go straight into the
// level's usage cells. ReadModelForm then lays the lists end to end in one parameter vector.
// AddIvParameters appends the IV parameters to that vector, so it must run once L.k is final.
// Readers report failure through err and a stored message, and the first failure ends the reading.
constexpr int kLocalCodeBase = 83;

// The text of the sub-command whose key starts at pos, blanks removed, up to its ";" or "$".
std::string SubcommandText(int pos) {
  std::string s;
  for (int p = pos; p <= kCommandBufferLength; ++p) {
    const char c = CommandBuffer[p];
    if (c == ';' || c == '$') break;
    // Dropping blanks lets the parsers test neighbouring characters directly: "MODEL : U(a) = b1"
    // arrives as "MODEL:U(a)=b1". Letter case is kept, so each reader upper-cases what it
    // compares.
    if (c != ' ') s += c;
  }
  return s;
}

// The texts of the local codes of the Model: and ;IVSET readers.
std::string LocalText(int code) {
  switch (code) {
    case 1:
      return "Expected equation specs. of form U(...) after MODEL:";
    case 3:
      return "U(list) must define only choices,branches, or limbs.";
    case 4:
      return "An equals sign was not found where expected in defn.";
    case 5:
      return "Mismatched [ or ( in parameter value specification.";
    case 6:
      return "Could not interpret string; expected to find number.";
    case 7:
      return "Expected to find ;IVSET:=defn. at this point. ??";
    case 8:
      return "Expected to find a list of names in parens in IVSET";
    case 9:
      return "IVSET:( list ) ... Unidentified name appears in (list)";
    case 10:
      return "You have given a spec for an IV parm that is fixed at 1.";
    case 11:
      return "You have specified an IV parameter more than once.";
    case 18:
      return "# of parms in < list > greater than # choices in U(list)";
    default:
      return {};
  }
}

// Stores the message, sets err and returns false, so a reader can fail with "return Local(...)".
// Code 5, for example, gives err 88. Code 2 has no fixed text: it quotes up to 30 characters of
// where.
bool Local(int& err, int code, const std::string& where = {}) {
  if (code == 2)
    SetChoiceModelMessage("Unidentified name found in " + where.substr(0, 30));
  else
    SetChoiceModelMessage(LocalText(code));
  err = code + kLocalCodeBase;
  return false;
}

// Splits s at the separator where no bracket of "([<" is open.
std::vector<std::string> SplitTop(const std::string& s, char sep) {
  std::vector<std::string> parts;
  int depth = 0;
  std::string cur;
  for (char c : s) {
    // The three bracket kinds share one depth count, so a "<b1,b2>" list or a "b1(0.5)" value
    // stays whole when the text is split at "," or "+".
    if (c == '(' || c == '[' || c == '<') ++depth;
    if (c == ')' || c == ']' || c == '>') --depth;
    if (c == sep && depth == 0) {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // The last part is stored even when empty, so the result has at least one part and a trailing
  // separator yields an empty one. "a++b" gives "a", "" and "b"; the callers refuse the empty
  // parts.
  parts.push_back(cur);
  return parts;
}

bool ReadNumber(const std::string& s, double& v) {
  // Without this test an empty string would pass as 0, because strtod leaves end on the
  // terminating null.
  if (s.empty()) return false;
  char* end = nullptr;
  v = std::strtod(s.c_str(), &end);
  // The whole text must be the number: "1.5x" stops at the x and is refused. v may already be
  // overwritten when this returns false.
  return end != nullptr && *end == '\0';
}

// One level's coefficients while the Model: groups are read.
struct LevelCoefficients {
  // label, start and fixed run in parallel; entry i belongs to the level's coefficient number i +
  // 1.
  std::vector<EngineName> label;
  std::vector<double> start;
  std::vector<int> fixed;
  int limit = 0;
  // Only a view: the text assigned must outlive the record, as the string literals set in
  // ReadModelForm do.
  std::string_view overflow;
};

// Adds one term code to a usage cell. The cell holds 0 for no term, the code itself for one term,
// or kTermSetBase plus an index into L.term_sets for several. Codes 5 and then -7 in an empty cell
// leave first 5, then kTermSetBase + 0 with the set {5, -7} when no set existed before. This works
// only while every single code stays below kTermSetBase.
void AddUtilityTerm(ChoiceModelParameterLayoutRecord& L, int& cell, int code) {
  if (cell == 0) {
    cell = code;
  } else if (cell < kTermSetBase) {
    L.term_sets.push_back({cell, code});
    cell = kTermSetBase + static_cast<int>(L.term_sets.size()) - 1;
  } else {
    L.term_sets[static_cast<std::size_t>(cell - kTermSetBase)].push_back(code);
  }
}

// A coefficient written as label, label(value), label[value] or label(); false (err) when its
// brackets or value do not read.
struct Coefficient {
  std::string label;
  double start = 0.0;
  int fixed = 0;
};
bool ReadCoefficient(const std::string& text, Coefficient& c, int& err) {
  const std::size_t open = text.find_first_of("([");
  c.label = UpperCased(text.substr(0, open));
  c.start = 0.0;
  c.fixed = 0;
  if (open == std::string::npos) {
    if (text.find_first_of(")]") != std::string::npos) return Local(err, 5);
    return true;
  }
  const char close = text[open] == '(' ? ')' : ']';
  if (text.back() != close) return Local(err, 5);
  // Takes what lies between the opening bracket and the last character: in "b1(0.5)" open is 2 and
  // the size 7, so three characters from position 3 give "0.5".
  const std::string inner = text.substr(open + 1, text.size() - open - 2);
  // "()": the start value is left missing (the previous model's estimate fills it).
  if (inner.empty()) {
    if (close == ')') c.start = MissingValueCode;
    return true;
  }
  if (!ReadNumber(inner, c.start)) return Local(err, 6);
  c.fixed = close == ']' ? 1 : 0;
  return true;
}

// The term code of a variable part: a name, LOG(name); false (err, and unbuilt for a form not
// built yet) otherwise.
bool ReadVariablePart(const std::string& text, int& code, int& err, std::string& unbuilt) {
  if (text.empty()) {
    // A coefficient with no variable after it gets code 1, which makes it a constant in the
    // utility.
    code = 1;
    return true;
  }
  const std::string u = UpperCased(text);
  if (u.rfind("BCX(", 0) == 0 && u.back() == ')') {
    const std::string name = u.substr(4, u.size() - 5);
    const int v = name.size() <= 8 ? FindVariable(EngineName(name)) : 0;
    // The bound is 1 and not 0, so BCX() of variable 1 is refused along with unknown names.
    if (v <= 1) return Local(err, 2, text);
    code = v + kBoxCoxTermBase;
    return true;
  }
  // SplitTerm has already cut at the first "*", so one found here is a second product: "b1*x*z"
  // arrives as "x*z".
  if (u.find('*') != std::string::npos || u.find('|') != std::string::npos)
    return RefuseUnbuiltForm(err, unbuilt, "Model: products");
  bool log = false;
  std::string name = u;
  if (u.rfind("LOG(", 0) == 0 && u.back() == ')') {
    log = true;
    name = u.substr(4, u.size() - 5);
  }
  const int v = name.size() <= 8 ? FindVariable(EngineName(name)) : 0;
  if (v <= 0) return Local(err, 2, text);
  // The sign carries the logarithm: LOG() of variable 12 is stored as -12. Variable numbers are
  // positive here, so the two cases cannot collide.
  code = log ? -v : v;
  return true;
}

// The index of label in the level (appended when new); 0 with err past the level's limit.
int LevelIndex(LevelCoefficients& lv, const Coefficient& c, int& err) {
  const EngineName name(c.label);
  // A repeated label shares one coefficient, and its first mention settles the start value and
  // fixed flag. Searching before the limit test lets a full level still reuse its labels.
  for (std::size_t i = 0; i < lv.label.size(); ++i)
    if (lv.label[i] == name) return static_cast<int>(i) + 1;
  if (static_cast<int>(lv.label.size()) >= lv.limit) {
    FailChoiceSetUp(err, 60, lv.overflow);
    // Indices start at 1, so 0 is free to signal the failure.
    return 0;
  }
  lv.label.push_back(name);
  lv.start.push_back(c.start);
  lv.fixed.push_back(c.fixed);
  return static_cast<int>(lv.label.size());
}

// Returns a reference so that AddUtilityTerm can change the cell in place. k counts within the
// level; it is not the position in the joined parameter vector.
int& Cell(ChoiceModelParameterLayoutRecord& L, int level, int node, int k) {
  switch (level) {
    case 1:
      return L.Usage(node, k);
    case 2:
      return L.BranchUsage(node, k);
    case 3:
      return L.LimbUsage(node, k);
    default:
      return L.TrunkUsage(node, k);
  }
}

// The node named: level 1 alternatives, 2 branches, 3 limbs, 4 trunks; false when none.
bool FindNode(const ChoiceSetTablesRecord& t, const EngineName& name, int& level, int& node) {
  // The levels are searched from the alternatives upward, so a name used at two levels means the
  // lower one. The name must come in upper case.
  for (int a = 1; a <= t.nalt; ++a)
    if (t.name[At(a)].upper() == name) {
      level = 1;
      node = a;
      return true;
    }
  for (int b = 1; b <= t.branch_total; ++b)
    if (t.branch_name[At(b)].upper() == name) {
      level = 2;
      node = b;
      return true;
    }
  for (int l = 1; l <= t.limb_total; ++l)
    if (t.limb_name[At(l)].upper() == name) {
      level = 3;
      node = l;
      return true;
    }
  for (int r = 1; r <= t.trunk_count; ++r)
    if (t.trunk_name[At(r)].upper() == name) {
      level = 4;
      node = r;
      return true;
    }
  return false;
}

// The coefficient, then the variable part after the first "*" outside brackets.
void SplitTerm(const std::string& term, std::string& coef, std::string& variable) {
  coef = term;
  variable.clear();
  // Tracking depth keeps a "*" inside brackets from splitting the term. A term without an outer
  // "*" leaves variable empty, which ReadVariablePart takes as a constant.
  int depth = 0;
  for (std::size_t i = 0; i < term.size(); ++i) {
    const char c = term[i];
    if (c == '(' || c == '[' || c == '<') ++depth;
    if (c == ')' || c == ']' || c == '>') --depth;
    if (c == '*' && depth == 0) {
      coef = term.substr(0, i);
      variable = term.substr(i + 1);
      return;
    }
  }
}

// The coefficient of every node of the U list: one for all, or the items of <...> in order
// (n_label standing for n copies).
bool CoefficientItems(const std::string& coef, std::size_t nodes, int nalt,
                      std::vector<std::string>& items, int& err) {
  items.clear();
  if (coef.empty() || coef[0] != '<') {
    // A single coefficient is copied to each node, which makes it generic: the nodes then share
    // one parameter through its label.
    items.assign(nodes, coef);
    return true;
  }
  if (coef.back() != '>') return Local(err, 5);
  for (const std::string& item : SplitTop(coef.substr(1, coef.size() - 2), ',')) {
    // A count is one or two digits before the first underscore: "3_b1" stands for b1,b1,b1, while
    // "b_cost" stays an ordinary label. The two-digit bound also keeps stoi within range.
    const std::size_t us = item.find('_');
    const bool counted =
        us != std::string::npos && us > 0 && us <= 2 &&
        std::all_of(item.begin(), item.begin() + static_cast<std::ptrdiff_t>(us),
                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
    if (!counted) {
      items.push_back(item);
      continue;
    }
    const int n = std::stoi(item.substr(0, us));
    if (n < 1 || n > nalt)
      return FailChoiceSetUp(err, 66, "Bad syntax in < ... number _ symbol,... >");
    items.insert(items.end(), static_cast<std::size_t>(n), item.substr(us + 1));
  }
  // ReadGroup pairs items[i] with nodes[i], so a longer list would run past the nodes. A shorter
  // one is accepted, and the remaining nodes get no term.
  if (items.size() > nodes) return Local(err, 18);
  return true;
}

// Reads one U(names)=term+term+... group into the cells of the level its names belong to. On
// failure, terms already added stay in L, so the layout is not usable after an error.
bool ReadGroup(ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& t,
               const std::string& group, bool rhs_given, LevelCoefficients* levels, int& err,
               std::string& unbuilt) {
  // The upper-case copy serves the matching; positions found in it are applied to group, which
  // keeps the user's spelling for the messages.
  const std::string u = UpperCased(group);
  if (u.rfind("U(", 0) != 0) return Local(err, 1);
  const std::size_t close = u.find(')');
  if (close == std::string::npos) return Local(err, 1);
  std::vector<int> nodes;
  int level = 0;
  const std::string list = u.substr(2, close - 2);
  if (list == "*") {
    level = 1;
    for (int a = 1; a <= t.nalt; ++a) nodes.push_back(a);
  } else {
    for (const std::string& item : SplitTop(list, ',')) {
      int lv = 0, node = 0;
      if (item.empty() || item.size() > 8 || !FindNode(t, EngineName(item), lv, node))
        return Local(err, 2, group.substr(2));
      // All names of one list must lie at the same level, because one coefficient list and one
      // usage table serve the whole group.
      if (level != 0 && lv != level) return Local(err, 3);
      level = lv;
      nodes.push_back(node);
    }
  }
  // ;RHS has already filled the alternatives' coefficients. Groups for branches, limbs or trunks
  // may still accompany it.
  if (level == 1 && rhs_given)
    return FailChoiceSetUp(err, 66, "Command has both ;RHS and Model: U(alts). Inconsistent.");
  if (close + 1 >= u.size() || u[close + 1] != '=') return Local(err, 4);
  std::string rhs = group.substr(close + 2);
  // A leading plus would otherwise split off an empty first term, which the loop refuses.
  if (!rhs.empty() && rhs[0] == '+') rhs.erase(0, 1);
  LevelCoefficients& lv = levels[level];
  for (const std::string& term : SplitTop(rhs, '+')) {
    if (term.empty()) return Local(err, 1);
    std::string coef, variable;
    SplitTerm(term, coef, variable);
    int code = 0;
    if (!ReadVariablePart(variable, code, err, unbuilt)) return false;
    std::vector<std::string> items;
    if (!CoefficientItems(coef, nodes.size(), t.nalt, items, err)) return false;
    for (std::size_t i = 0; i < items.size(); ++i) {
      Coefficient c;
      if (!ReadCoefficient(items[i], c, err)) return false;
      // A "0" holds a place in a <...> list without creating a parameter: U(a,b,c)=<b1,0,b2>*x
      // leaves b without this term.
      if (c.label == "0") continue;
      if (c.label.empty() || c.label.size() > 8) return Local(err, 2, items[i]);
      const int k = LevelIndex(lv, c, err);
      if (k == 0) return false;
      AddUtilityTerm(L, Cell(L, level, nodes[i], k), code);
    }
  }
  return true;
}

// ;IVSET:(names)=value/(names)=[value]/...: the members of each group take one label for
// the free map, the group's start value and its fixed flag. kept: the labels as they were.
bool TieIvSetGroup(ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& t,
                   const std::string& g, int group, const std::vector<EngineName>& kept,
                   std::vector<int>& named, bool alternatives, int& err) {
  if (g.empty() || g[0] != '(') return Local(err, 8);
  const std::size_t close = g.find(')');
  if (close == std::string::npos) return Local(err, 8);
  if (close + 1 >= g.size() || g[close + 1] != '=') return Local(err, 4);
  std::string value = g.substr(close + 2);
  int fixed = 0;
  // Square brackets fix the whole group at the value; a plain number only starts it there.
  if (!value.empty() && value[0] == '[') {
    if (value.back() != ']') return Local(err, 6);
    value = value.substr(1, value.size() - 2);
    fixed = 1;
  }
  double v = 0.0;
  if (!ReadNumber(value, v)) return Local(err, 6);
  const EngineName tie("#IVSET" + std::to_string(group));
  for (const std::string& item : SplitTop(g.substr(1, close - 1), ',')) {
    const EngineName name(UpperCased(item));
    int k = 0;
    if (alternatives) {
      // The HEV scales are named by their alternatives.
      for (int a = 1; a <= t.nalt && item.size() <= 8; ++a)
        if (t.name[At(a)].upper() == name) k = L.iv_first + a;
    } else {
      // The search uses kept rather than L.label, because earlier groups have already overwritten
      // their members' labels with a tie label.
      for (int j = L.iv_first + 1; j <= L.k && item.size() <= 8; ++j)
        if (kept[static_cast<std::size_t>(j)] == name) k = j;
    }
    if (k == 0) return Local(err, 9);
    // Only a parameter fixed before ;IVSET was read is refused here. One fixed by an earlier group
    // has a nonzero named entry and falls through to the repeat test below.
    if (!alternatives && L.fixed[At(k)] == 1 && named[static_cast<std::size_t>(k)] == 0)
      return Local(err, 10);
    if (named[static_cast<std::size_t>(k)] != 0) return Local(err, 11);
    named[static_cast<std::size_t>(k)] = group;
    L.label[At(k)] = tie;
    L.start[At(k)] = v;
    L.fixed[At(k)] = fixed;
  }
  return true;
}

bool ReadIvSet(ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& t,
               const std::vector<EngineName>& kept, int& err, bool alternatives = false) {
  int pos = 0, end = 0;
  FindSubcommand("IVS", pos, end);
  if (pos == 0) return true;
  const std::string text = SubcommandText(pos);
  const std::size_t colon = text.find(':');
  // The colon may stand at position 5 at the latest, which fits "IVSET:" and also the shorter
  // "IVS:".
  if (colon == std::string::npos || colon > 5) return Local(err, 7);
  // Holds, per parameter, the number of the group that named it. Groups count from 1, so 0 means
  // not named yet; the one vector serves all groups, so repeats across groups are caught too.
  std::vector<int> named(static_cast<std::size_t>(L.k) + 1, 0);
  int group = 0;
  for (const std::string& g : SplitTop(text.substr(colon + 1), '/'))
    if (!TieIvSetGroup(L, t, g, ++group, kept, named, alternatives, err)) return false;
  return true;
}

// BCX() terms switch the Box-Cox form on. They are transformed in the alternatives' utilities,
// one term to a cell.
void CheckBoxCoxTerms(ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& t, int& err,
                      std::string& unbuilt) {
  // A cell belongs to one node and one coefficient, so only terms sharing a coefficient count as a
  // sum: b1*BCX(x)+b1*z is refused, while b1*BCX(x)+b2*z fills two cells and passes.
  bool any = false, summed = false, upper = false;
  for (int a = 1; a <= t.nalt; ++a)
    for (int k = 1; k <= L.nb; ++k) {
      const int cell = L.Usage(a, k);
      any = any || IsBoxCoxTerm(cell);
      if (cell >= kTermSetBase)
        for (int code : L.term_sets[static_cast<std::size_t>(cell - kTermSetBase)])
          summed = summed || IsBoxCoxTerm(code);
    }
  // Above the alternatives a BCX() term stands alone in its cell, as among them.
  auto level = [&](int nodes, int count, auto usage) {
    for (int n = 1; n <= nodes; ++n)
      for (int k = 1; k <= count; ++k) {
        const int cell = usage(n, k);
        upper = upper || IsBoxCoxTerm(cell);
        if (cell < kTermSetBase) continue;
        for (int code : L.term_sets[static_cast<std::size_t>(cell - kTermSetBase)])
          summed = summed || IsBoxCoxTerm(code);
      }
  };
  level(t.branch_total, L.na, [&](int n, int k) { return L.BranchUsage(n, k); });
  level(t.limb_total, L.ng, [&](int n, int k) { return L.LimbUsage(n, k); });
  level(t.trunk_count, L.nt, [&](int n, int k) { return L.TrunkUsage(n, k); });
  if (summed) {
    RefuseUnbuiltForm(err, unbuilt, "BCX() in a sum of terms");
    return;
  }
  // Taking the maximum keeps a higher Box-Cox setting that the command has already chosen.
  if (any || upper) L.form.box_cox = std::max(L.form.box_cox, 1);
}

}  // namespace

void ReadModelForm(ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& t, int& err,
                   std::string& unbuilt) {
  err = 0;
  L.na = L.ng = L.nt = 0;
  int pos = 0, end = 0;
  FindSubcommand("MOD", pos, end);
  // Without Model: the betas already in the layout are the whole parameter list.
  if (pos == 0) {
    L.k = L.nb;
    return;
  }
  const std::string text = SubcommandText(pos);
  // The size test comes first because text[5] is read next. The colon must be the sixth character,
  // so a shortened key such as "MOD:" is refused.
  if (text.size() < 6 || std::toupper(static_cast<unsigned char>(text[0])) != 'M' ||
      text[5] != ':') {
    FailChoiceSetUp(err, 83, "MODEL followed by a colon was expected, not found.");
    return;
  }
  // Indexed by tree level, 1 for alternatives to 4 for trunks; entry 0 is unused.
  LevelCoefficients levels[5];
  levels[1].limit = kMaxChoiceParameters;
  levels[1].overflow = "Model is too large: Number of betas up to 300.";
  levels[2].limit = kMaxAlphas;
  levels[2].overflow = "Model is too large: Number of alphas up to 30. ";
  levels[3].limit = kMaxGammas;
  levels[3].overflow = "Model is too large: Number of gammas up to 15. ";
  levels[4].limit = kMaxThetas;
  levels[4].overflow = "Model is too large: Number of thetas up to 10. ";
  const bool rhs_given = L.nb > 0;
  // Betas from ;RHS are loaded first, so they keep their numbers when the lists are joined below.
  for (int j = 1; j <= L.nb; ++j) {
    levels[1].label.push_back(L.label[At(j)]);
    levels[1].start.push_back(L.start[At(j)]);
    levels[1].fixed.push_back(L.fixed[At(j)]);
  }
  for (const std::string& group : SplitTop(text.substr(6), '/'))
    if (!ReadGroup(L, t, group, rhs_given, levels, err, unbuilt)) return;
  // The betas in place, then the branch, limb and trunk coefficients after them.
  const int total = static_cast<int>(levels[1].label.size() + levels[2].label.size() +
                                     levels[3].label.size() + levels[4].label.size());
  // Each list can respect its own limit and the sum still be too large: by the limits in the
  // messages, 300 + 30 + 15 + 10 = 355. The test comes before the copy into L.
  if (total > kMaxChoiceParameters) {
    FailChoiceSetUp(err, 60, "Model is too large: Number of parameters up to 300.");
    return;
  }
  // The levels follow one another in the vector: with 3 betas and 2 branch coefficients, the
  // latter become parameters 4 and 5. The usage cells keep their numbering within the level.
  int k = 0;
  for (int level = 1; level <= 4; ++level)
    for (std::size_t i = 0; i < levels[level].label.size(); ++i) {
      ++k;
      L.label[At(k)] = levels[level].label[i];
      L.start[At(k)] = levels[level].start[i];
      L.fixed[At(k)] = levels[level].fixed[i];
      if (L.fixed[At(k)] == 1 && L.start[At(k)] != 0.0) L.fixed_nonzero = 1;
    }
  L.nb = static_cast<int>(levels[1].label.size());
  L.na = static_cast<int>(levels[2].label.size());
  L.ng = static_cast<int>(levels[3].label.size());
  L.nt = static_cast<int>(levels[4].label.size());
  L.k = k;
  if (L.nb == 0) {
    FailChoiceSetUp(err, 20, "Found neither Model: nor Rhs/Rh2. Model is incomplete");
    return;
  }
  // Comes last because it walks the cells by the counts nb, na, ng and nt set just above.
  CheckBoxCoxTerms(L, t, err, unbuilt);
}

void AddIvParameters(ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& t,
                     ParameterFreeMapRecord& free_map, int& err) {
  err = 0;
  const int NB = t.branch_total, NL = t.limb_total, NT = t.trunk_count;
  // Tested before anything is appended, since each branch, limb and trunk adds one parameter.
  if (L.k + NB + NL + NT > kMaxChoiceParameters) {
    FailChoiceSetUp(err, 60, "Model is too large: Number of parameters up to 300.");
    return;
  }
  L.nested = 1;
  // Marks the last utility coefficient, so the IV parameters begin at iv_first + 1. The ;IVSET
  // look-ups depend on this offset.
  L.iv_first = L.k;
  const int form = t.random_utility_form;
  auto add = [&](const EngineName& name, bool fixed) {
    ++L.k;
    L.label[At(L.k)] = name.upper();
    L.start[At(L.k)] = 1.0;
    L.fixed[At(L.k)] = fixed ? 1 : 0;
  };
  // An IV parameter is fixed at 1 where its level has a single node and so has every level above
  // it. One trunk with two limbs fixes the trunk's parameter and leaves the limbs' free.
  const bool one_trunk = NT == 1, one_limb = one_trunk && NL == 1, one_branch = one_limb && NB == 1;
  {
    // b runs on across limbs and trunks because branch_name is numbered through the whole tree,
    // whereas the size tables are indexed per trunk and limb.
    int b = 0;
    for (int tr = 1; tr <= NT; ++tr)
      for (int l = 1; l <= t.limbs_per_trunk[At(tr)]; ++l)
        for (int j = 1; j <= t.branches_per_limb[At(tr)][At(l)]; ++j) {
          ++b;
          const bool single = t.alternatives_per_branch[At(tr)][At(l)][At(j)] == 1;
          add(t.branch_name[At(b)], one_branch || ((form == 2 || form == 3) && single));
        }
  }
  for (int l = 1; l <= NL; ++l) add(t.limb_name[At(l)], one_limb);
  for (int tr = 1; tr <= NT; ++tr) add(t.trunk_name[At(tr)], one_trunk);
  AddFormParameters(L, t, err);
  if (err == 0) ReadUsetStartValues(L, err);
  if (err != 0) return;

  // ;IVSET:(names)=value/(names)=[value]/...
  std::vector<EngineName> kept(static_cast<std::size_t>(L.k) + 1);
  // Copied only after the form parameters are in, so that it covers the final L.k.
  for (int k = 1; k <= L.k; ++k) kept[static_cast<std::size_t>(k)] = L.label[At(k)];
  if (!ReadIvSet(L, t, kept, err)) return;
  BuildParameterFreeMap(L, free_map, err);
  // The shared "#IVSET" labels have served their purpose once the free map is built. The real
  // names return before err is tested, so they are back even when the map fails.
  for (int k = 1; k <= L.k; ++k) L.label[At(k)] = kept[static_cast<std::size_t>(k)];
  if (err != 0) return;
  CheckStartValueCount(L, free_map, err);
}

// The variant that finds parameter iv_first + a through the name of alternative a. Tie labels stay
// in L.label afterwards, so the caller has to put the names in kept back itself.
bool ReadIvSetOverAlternatives(ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& t,
                               const std::vector<EngineName>& kept, int& err) {
  return ReadIvSet(L, t, kept, err, true);
}

}  // namespace tbk

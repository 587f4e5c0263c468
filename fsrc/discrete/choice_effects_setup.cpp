// Choice-model effects, set-up stage: reading ;EFFECTS and checking its specifications and
// their entries.
#include "fsrc/discrete/choice_effects.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/discrete/choice_data.h"
#include "fsrc/discrete/choice_effects_evaluator.h"
#include "fsrc/discrete/choice_effects_internal.h"
#include "fsrc/discrete/choice_forms.h"
#include "fsrc/discrete/choice_layout.h"
#include "fsrc/discrete/choice_scenario.h"
#include "fsrc/discrete/choice_tables.h"
#include "fsrc/discrete/discrete_options.h"
#include "fsrc/discrete/mixed_logit.h"
#include "fsrc/discrete/mixed_logit_nonlinear.h"
#include "fsrc/discrete/mixed_logit_regret.h"
#include "fsrc/discrete/mnl.h"
#include "fsrc/discrete/multinomial_probit.h"
#include "fsrc/discrete/nested_logit.h"
#include "fsrc/discrete/voskar_words.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/family_handovers.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/records/user_function_records.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/random.h"
#include "fsrc/transform/group_sums.h"
#include "platform/recio/format.h"

namespace tbk {

namespace choice_effects_internal {

// ---------------------------------------------------------------- reading ;EFFECTS

// The words the pre-scan left: ;Full, the ;K&R= value's position and the export form (;Export=T
// 1, =M 2, any other value 3; plain ;Export the shared export switch) in the command's choice
// keys (options), and the first result word (1 ;Means, 2 ;Pwt or its synonym ;Dif).
void ReadRequestWords(ChoiceEffectsRequestRecord& r, const DiscreteOptionsRecord& o) {
  r = {};
  int pos = 0, end = 0;
  FindSubcommand("EFF", pos, end);
  r.position = pos;
  r.averaging_mode = EffectsAveragingMode();
  r.full = o.full != 0 ? 1 : 0;
  if (r.full != 0 && o.kr_position > 0) {
    const std::string v = TrimmedText(CommandTextFrom(o.kr_position, ";$"));
    char* stop = nullptr;
    const double n = v.empty() ? 0.0 : std::strtod(v.c_str(), &stop);
    const bool number = !v.empty() && stop != nullptr && *stop == '\0';
    r.draws = number && n > 10.0 && n < 251.0 ? static_cast<int>(n) : kDefaultDraws;
  }
  const int form = o.export_form;
  r.export_request = form >= 1 && form <= 3                        ? form
                     : ModelCommandSwitches.Word(kExprSwitch) != 0 ? 3
                                                                   : 0;
}

namespace {

int Fail(int n, const std::string& text) {
  SetChoiceModelMessage(text);
  return n;
}

// The variable named by text: exactly, else the first name that differs only in case.
int FindAttributeVariable(const std::string& text) {
  if (text.empty() || text.size() > 8) return 0;
  if (const int v = FindVariable(EngineName(text)); v > 0) return v;
  const std::string up = UpperCased(text);
  for (int v = 1; v <= DataAreaShape.VariableCount + 1; ++v)
    if (UpperCased(VariableNameTable[At(v)].str()) == up) return v;
  return 0;
}

int FindChoiceName(const ChoiceSetTablesRecord& t, const std::string& text) {
  const std::string up = UpperCased(TrimmedText(text));
  for (int a = 1; a <= t.nalt; ++a)
    if (UpperCased(t.name[At(a)].str()) == up) return a;
  return 0;
}

// The save variable of "=name": an existing variable or a new one. 0 when refused.
int ReadSaveVariable(const std::string& name, int alternatives) {
  if (alternatives > 1) {
    WriteOutputLine("Can only save one column of elasticities in a variable.");
    return 0;
  }
  if (const int v = FindAttributeVariable(name); v > 1) return v;
  // New variables are named in capitals, as READ names them.
  const EngineName upper(UpperCased(name));
  int conflict = 0, err = 0;
  CheckNameValidity(upper, 1, conflict, err);
  if (err != 0 || name.size() > 8) return 0;
  int status = 0;
  CheckRoomForVariable(1, "Create new variable containing elasticities", status);
  if (status != 0) return 0;
  int slot = 0;
  CreateVariableWithValue(upper, slot);
  return slot;
}

// One effect request; n := the choice-model error number.
int ReadEffectRequest(const ChoiceSetTablesRecord& t, const std::string& text,
                      ChoiceEffectSpec& spec) {
  const auto close = text.find_first_of(")]");
  if (close == std::string::npos)
    return Fail(45, "Did not find matching ( or [ in " + text.substr(0, 27));
  spec.kind = text[close] == ')' ? 1 : 2;
  const auto open = text.rfind(spec.kind == 1 ? '(' : '[', close);
  if (open == std::string::npos)
    return Fail(45, "Did not find matching ( or [ in " + text.substr(0, 27));
  const std::string attribute = TrimmedText(text.substr(0, open));
  spec.variable = FindAttributeVariable(attribute);
  if (spec.variable <= 1) {
    std::string name = attribute.substr(0, 8);
    name.resize(8, ' ');
    return Fail(46, "Cannot recognize the name " + name + " in " +
                        text.substr(0, std::min(open, std::size_t{21})));
  }
  const std::string inside = text.substr(open + 1, close - open - 1);
  spec.alts.clear();
  if (TrimmedText(inside) == "*") {
    for (int a = 1; a <= t.nalt; ++a) spec.alts.push_back(a);
  } else {
    std::size_t from = 0;
    while (from <= inside.size()) {
      const auto comma = std::min(inside.find(',', from), inside.size());
      const std::string item = inside.substr(from, comma - from);
      const int a = FindChoiceName(t, item);
      if (a == 0) {
        std::string name = TrimmedText(item).substr(0, 8);
        name.resize(8, ' ');
        return Fail(47, "Cannot recognize the name " + name + " in " + text.substr(open + 1, 21));
      }
      spec.alts.push_back(a);
      from = comma + 1;
    }
  }
  spec.save_variable = 0;
  const auto eq = text.find('=', close);
  if (eq != std::string::npos)
    spec.save_variable =
        ReadSaveVariable(TrimmedText(text.substr(eq + 1)), static_cast<int>(spec.alts.size()));
  return 0;
}

// Whether text names the identifier name (upper case) as a whole word.
bool NamesIdentifier(const std::string& text, const std::string& name) {
  auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
  for (std::size_t i = 0; i < text.size();) {
    if (!word(text[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && word(text[j])) ++j;
    if (UpperCased(text.substr(i, j - i)) == name) return true;
    i = j;
  }
  return false;
}

// Whether the utility function of alternative J, or a function it uses, names variable v.
bool NonlinearFunctionUses(int J, int v) {
  const NonlinearUtilitySpecRecord& s = NonlinearUtilitySpecification();
  const int f = Z(J) < s.alternative_function.size() ? s.alternative_function[Z(J)] : 0;
  const int F = static_cast<int>(s.definitions.size());
  if (f <= 0 || f > F) return false;
  std::vector<char> used(Z(F) + 1, 0);
  used[Z(f)] = 1;
  for (int g = f; g >= 1 && FamilyHandovers.utility_functions.uses_function != nullptr; --g)
    for (int k = 1; k < g && used[Z(g)] != 0; ++k)
      if (FamilyHandovers.utility_functions.uses_function(g, k)) used[Z(k)] = 1;
  const std::string name = UpperCased(TrimmedText(VariableNameTable[At(v)].str()));
  for (int g = 1; g <= F; ++g)
    if (used[Z(g)] != 0 && NamesIdentifier(s.definitions[Z(g - 1)], name)) return true;
  return false;
}

// The forms whose evaluators read the data rows of the situations and their branches'
// heterogeneity variables.
bool TermSetEffectsForm(const ChoiceModelSwitchesRecord& form) {
  return !ProbitFormInForce(form) && !LatentClassEffectsForm(form) && form.nlrp == 0;
}

bool HeterogeneityEffectsForm(const ChoiceModelParameterLayoutRecord& L) {
  return TermSetEffectsForm(L.form) && !MixedLogitEffects(L.form) && L.nested != 0;
}

// The term of a sum-of-terms cell that is variable v: v, -v (LOG(v)), or 0 when none is.
int TermSetMember(const ChoiceModelParameterLayoutRecord& L, int cell, int v) {
  static std::vector<int> terms;
  L.Terms(cell, terms);
  for (int code : terms)
    if (std::abs(code) == v) return code;
  return 0;
}

// The entries of a specification: each listed alternative's coefficients whose cell holds the
// attribute (plainly, as its log or under a Box-Cox transform, or as a term of a sum); under
// the nonlinear utilities each listed alternative whose function uses the attribute, coded by
// the variable.
void AddEntries(const ChoiceModelParameterLayoutRecord& L, int index, ChoiceEffectSpec& spec,
                std::vector<ChoiceEffectEntry>& entries) {
  spec.first_entry = static_cast<int>(entries.size());
  if (L.form.nlrp != 0) {
    for (int J : spec.alts)
      if (static_cast<int>(entries.size()) < kMaxEntries && NonlinearFunctionUses(J, spec.variable))
        entries.push_back({spec.variable, J, spec.kind, index, 0});
    spec.entry_count = static_cast<int>(entries.size()) - spec.first_entry;
    return;
  }
  for (int J : spec.alts)
    for (int b = 1; b <= L.nb && static_cast<int>(entries.size()) < kMaxEntries; ++b) {
      const int cell = L.Usage(J, b), v = spec.variable;
      if (cell >= kTermSetBase && TermSetEffectsForm(L.form)) {
        const int code = TermSetMember(L, cell, v);
        if (code != 0) entries.push_back({b, J, spec.kind, index, code < 0 ? 1 : 0, v});
        continue;
      }
      if (cell != v && cell != -v && cell != v + kBoxCoxTermBase) continue;
      entries.push_back({b, J, spec.kind, index, cell == -v ? 1 : 0});
    }
  spec.entry_count = static_cast<int>(entries.size()) - spec.first_entry;
}

// Whether a listed alternative's sum of terms holds the attribute in a form these effects do
// not differentiate: any term under a form without data rows, else a BCX() term.
bool UnbuiltTermSet(const ChoiceModelParameterLayoutRecord& L, const ChoiceEffectSpec& spec) {
  const bool rows = TermSetEffectsForm(L.form);
  std::vector<int> terms;
  for (int J : spec.alts)
    for (int b = 1; b <= L.nb; ++b) {
      const int cell = L.Usage(J, b);
      if (cell < kTermSetBase) continue;
      L.Terms(cell, terms);
      for (int code : terms)
        if ((!rows && std::abs(code) == spec.variable) || code == spec.variable + kBoxCoxTermBase)
          return true;
    }
  return false;
}

// A sum of terms cannot be evaluated at the means of its members.
int TermSetAtMeans(const ChoiceSetTablesRecord& t, const ChoiceEffectEntry& e) {
  WriteOutputLine("Elasticity cannot be computed at means when utility");
  WriteOutputLine("functions contain equality constrained coefficients.");
  WriteOutputFormat(
      "('Problem construction is attribute ',A8,' in alt.',A8)",
      {std::string(VariableNameTable[At(e.member)].padded()), ChoiceAlternativeName(t, e.alt)});
  return Fail(20, "Could not compute elasticities. See earlier message.");
}

// Checks the entries of one ;Effects request as read (the terms of sums) and, for an
// attribute that no cell holds, adds those of a covariance heterogeneity variable (one per
// listed alternative). Returns an error number or one of the unbuilt codes.
int CheckIndirectEntries(const ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& t,
                         int index, ChoiceEffectSpec& spec, ChoiceEffectsRecord& r) {
  if (L.form.nlrp == 0 && UnbuiltTermSet(L, spec)) return kUnbuiltTermSetEntry;
  for (int e = spec.first_entry; e < spec.first_entry + spec.entry_count; ++e)
    if (r.entries[Z(e)].member != 0 && r.request.averaging_mode == 1)
      return TermSetAtMeans(t, r.entries[Z(e)]);
  // The model's own heterogeneity variables.
  const std::vector<int>& cov = L.cov_variable;
  const auto end = cov.begin() + std::clamp(L.nh, 0, static_cast<int>(cov.size()));
  const auto h = std::find(cov.begin(), end, spec.variable);
  if (spec.entry_count > 0 || h == end) return 0;
  if (!HeterogeneityEffectsForm(L)) return kUnbuiltHeterogeneityEntry;
  for (int J : spec.alts)
    if (static_cast<int>(r.entries.size()) < kMaxEntries)
      r.entries.push_back({0, J, spec.kind, index, 0, 0, static_cast<int>(h - cov.begin()) + 1});
  spec.entry_count = static_cast<int>(r.entries.size()) - spec.first_entry;
  return 0;
}

// The entries are the alternative-specific coefficients of one characteristic: NALT - 1 of
// them for the alternatives 1..NALT - 1 in order, coefficients stepping evenly, each in one
// alternative's utility only (a model of one branch and more than two alternatives).
bool IsCharacteristicSummary(const ChoiceModelParameterLayoutRecord& L,
                             const ChoiceSetTablesRecord& t, const ChoiceEffectSpec& spec,
                             const std::vector<ChoiceEffectEntry>& entries) {
  if (t.nalt <= 2 || t.branch_total > 1 || spec.entry_count != t.nalt - 1 || L.form.nlrp != 0)
    return false;
  int step = 0;
  for (int i = 0; i < spec.entry_count; ++i) {
    const ChoiceEffectEntry& e = entries[Z(spec.first_entry + i)];
    if (e.alt != i + 1) return false;
    int users = 0;
    for (int a = 1; a <= t.nalt; ++a) users += L.Usage(a, e.code) != 0 ? 1 : 0;
    if (users != 1) return false;
    if (i > 0) {
      const int d = e.code - entries[Z(spec.first_entry + i - 1)].code;
      if (i > 1 && d != step) return false;
      step = d;
    }
  }
  return true;
}

}  // namespace

int ReadEffectsSpecifications(const ChoiceModelParameterLayoutRecord& L,
                              const ChoiceSetTablesRecord& t, ChoiceEffectsRecord& r) {
  const int p = r.request.position;
  int q = p;
  while (q <= kCommandBufferLength && std::isalpha(static_cast<unsigned char>(CommandBuffer[q])))
    ++q;
  if (CommandBuffer[q] != ':')
    return Fail(44, "Expected to find ; LIST : name_x ( choices ). Not found.");
  const std::string all = CommandTextFrom(q + 1, ";$");
  std::size_t from = 0;
  while (from < all.size() && static_cast<int>(r.entries.size()) < kMaxEntries) {
    const auto slash = std::min(all.find('/', from), all.size());
    const std::string text = TrimmedText(all.substr(from, slash - from));
    from = slash + 1;
    if (text.empty()) continue;
    ChoiceEffectSpec spec;
    if (const int n = ReadEffectRequest(t, text, spec); n != 0) return n;
    const int index = static_cast<int>(r.specs.size());
    AddEntries(L, index, spec, r.entries);
    if (const int n = CheckIndirectEntries(L, t, index, spec, r); n != 0) return n;
    if (spec.entry_count == 0)
      return Fail(48, "The requested attribute does not appear in the selected utility");
    spec.summary = IsCharacteristicSummary(L, t, spec, r.entries) ? 1 : 0;
    r.specs.push_back(spec);
  }
  if (r.entries.empty()) return Fail(48, "None of the attributes requested appear in the model.");
  return 0;
}

}  // namespace choice_effects_internal

}  // namespace tbk

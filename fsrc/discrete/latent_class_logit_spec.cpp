// The latent class logit's specification (see latent_class_logit.h): the class blocks, the
// class model, the scales, ;FIX, the endogenous attribute patterns and the free map.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/constructed_names.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/workspace.h"
#include "fsrc/discrete/choice_effects.h"
#include "fsrc/discrete/choice_layout.h"
#include "fsrc/discrete/choice_post_estimation.h"
#include "fsrc/discrete/choice_predictions.h"
#include "fsrc/discrete/choice_tables.h"
#include "fsrc/discrete/discrete_options.h"
#include "fsrc/discrete/latent_class_logit.h"
#include "fsrc/discrete/voskar_words.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/numerics/views.h"

namespace tbk {

namespace {

// The class blocks of the current command.
LatentClassLogitSetupRecord LatentClassLogitSetup;

}  // namespace

const LatentClassLogitSetupRecord& LatentClassSetup() {
  return LatentClassLogitSetup;
}

namespace {

// The text of ;key= up to its ";" or "$", blanks removed and upper-cased (empty when the
// sub-command has no "=").
std::string ValueText(std::string_view key) {
  std::string text;
  for (const char c : SubcommandValueText(key))
    if (c != ' ') text += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> items;
  std::string item;
  for (char c : text) {
    if (c == ',') {
      items.push_back(item);
      item.clear();
    } else {
      item += c;
    }
  }
  if (!item.empty()) items.push_back(item);
  return items;
}

// The endogenous attribute patterns: v characters per class, "1" the common coefficient, "0"
// held at 0.
const char* EndogenousPattern(int v) {
  switch (v) {
    case 4:
      return "1111111011011011011111001010011010010101001110000100001000010000";
    case 3:
      return "111110101011100010001000";
    default:
      return "11100100";
  }
}

// What becomes of full parameter k: tied to an earlier parameter (tie > 0), held at a value
// (held), or free.
struct ParameterFate {
  int tie = 0;
  bool held = false;
  double value = 0.0;
};

// ;FIX=n or ;FIX=labels over the class blocks; membership ties for ;FIX=n. false with err set.
bool ReadClassTies(const ChoiceModelParameterLayoutRecord& L, std::vector<ParameterFate>& fate,
                   const std::vector<EngineName>& base, int& shared_classes, int& err) {
  const LatentClassLogitSetupRecord& s = LatentClassLogitSetup;
  const int C = s.C, K0 = s.K0;
  // The classes' blocks of K0 coefficients open the list.
  const Mat1<ParameterFate> class_fate(fate, C, K0);
  shared_classes = 0;
  const std::string text = ValueText("FIX");
  if (text.empty() || SubcommandValuePosition("RST") > 0) return true;
  char* end = nullptr;
  const long n = std::strtol(text.c_str(), &end, 10);
  if (end != nullptr && *end == '\0') {
    if (n < 1 || n > C - 1)
      return FailChoiceSetUp(err, 76, "FIX=# must specify 1 up to C-1 fixed classes.");
    for (int c = 2; c <= n + 1; ++c)
      for (int k = 1; k <= K0; ++k) class_fate(c, k).tie = k;
    shared_classes = static_cast<int>(n) + 1;
    return true;
  }
  for (const std::string& item : SplitCommas(text)) {
    int found = 0;
    const EngineName name = EngineName(item).upper();
    for (int k = 1; k <= K0 && found == 0; ++k) {
      const EngineName own = L.label[At(k)].upper();
      if (own == name || base[static_cast<std::size_t>(k)].upper() == name) found = k;
    }
    if (found == 0)
      return FailChoiceSetUp(err, 76, "LCModel: Your ;FIX=list contains an unknown name.");
    for (int c = 2; c <= C; ++c) class_fate(c, found).tie = found;
  }
  return true;
}

// The endogenous attribute form: every class's coefficients tied to class 1's, the first v
// the common one or 0 by the pattern.
void ApplyEndogenousPatterns(std::vector<ParameterFate>& fate) {
  const LatentClassLogitSetupRecord& s = LatentClassLogitSetup;
  const int v = s.endogenous;
  const char* pattern = EndogenousPattern(v);
  const Mat1<ParameterFate> class_fate(fate, s.C, s.K0);
  for (int c = 1; c <= s.C; ++c)
    for (int k = 1; k <= s.K0; ++k) {
      ParameterFate& f = class_fate(c, k);
      if (c > 1) f.tie = k;
      if (k <= v && pattern[(c - 1) * v + (k - 1)] == '0') {
        f.tie = 0;
        f.held = true;
        f.value = 0.0;
      }
    }
  // Class 1's pattern is all ones; a coefficient held in every other class still has class 1.
}

// The class model: the last class held at 0; ;FIX=n shares one parameter per variable over
// classes 1..n+1 (all held at 0 when n = C - 1); the classes after them take their own.
void SetMembershipFates(std::vector<ParameterFate>& fate, int shared_classes) {
  const LatentClassLogitSetupRecord& s = LatentClassLogitSetup;
  const int C = s.C;
  for (int c = 1; c <= C; ++c)
    for (int j = 1; j <= s.nz; ++j) {
      ParameterFate& f = fate[static_cast<std::size_t>(s.membership_first + (c - 1) * s.nz + j)];
      if (c == C || shared_classes == C) {
        f.held = true;
        f.value = 0.0;
      } else if (shared_classes > 1 && c > 1 && c <= shared_classes) {
        f.tie = s.membership_first + j;
      }
    }
}

// The free map of the fates: held parameters in the zero slot (or a slot of their value),
// tied ones the free index of their target.
void BuildLatentClassFreeMap(const ChoiceModelParameterLayoutRecord& L,
                             const std::vector<ParameterFate>& fate, ParameterFreeMapRecord& F) {
  F.nf = 0;
  F.fixed_count = 0;
  F.fixed_value[At(kZeroFixedSlot)] = 0.0;
  for (int k = 1; k <= L.k; ++k) {
    const ParameterFate& f = fate[static_cast<std::size_t>(k)];
    if (f.held) {
      if (f.value == 0.0) {
        F.map[At(k)] = -kZeroFixedSlot;
      } else {
        ++F.fixed_count;
        F.map[At(k)] = -F.fixed_count;
        F.fixed_value[At(F.fixed_count)] = f.value;
      }
    } else if (f.tie > 0) {
      F.map[At(k)] = F.map[At(f.tie)];
    } else {
      ++F.nf;
      F.map[At(k)] = F.nf;
      F.free_start[At(F.nf)] = L.start[At(k)];
    }
  }
  F.active = 1;
}

void AddLabel(ChoiceModelParameterLayoutRecord& L, const EngineName& label, double start) {
  ++L.k;
  L.label[At(L.k)] = label;
  L.start[At(L.k)] = start;
  L.fixed[At(L.k)] = 0;
}

std::string First(const EngineName& name, std::size_t n) {
  return name.str().substr(0, n);
}

// The class blocks' labels: each coefficient's first six characters, unique within the class.
std::vector<EngineName> ClassLabelStems(const ChoiceModelParameterLayoutRecord& L, int K0) {
  std::vector<EngineName> stems(static_cast<std::size_t>(K0) + 1);
  for (int k = 1; k <= K0; ++k)
    stems[static_cast<std::size_t>(k)] = EngineName(First(L.label[At(k)], 6));
  if (K0 > 1) MakeUniqueConstructedName(stems.data(), K0, 1);  // 1-based, stems[1] first
  return stems;
}

// ;CLASSP=list: C names (the posteriors), C + 1 (and the most likely class) or 1 (the most
// likely class only); another count or ONE in the list is reported and the list dropped.
void ReadClassProbabilityList() {
  LatentClassLogitSetupRecord& s = LatentClassLogitSetup;
  const int count = ModelCommandSwitches.Word(kClassProbabilityCount);
  if (count <= 0) return;
  std::vector<int> list;
  for (int i = 1; i <= count; ++i)
    list.push_back(ModelCommandSwitches.class_probability_list[static_cast<std::size_t>(i)]);
  int e = 0;
  if (count != s.C && count != s.C + 1 && count != 1) {
    ReportErrorText(1103, "Wrong number of variables given in ;CLASSP=list.", e);
    return;
  }
  bool one = false;
  for (int v : list)
    if (v == 1) {
      ReportErrorText(1103, ";CLASSP=list contains ONE. Cannot save P(j|i) in ONE.", e);
      one = true;
    }
  if (!one) s.classp_variable = list;
}

// LCRP: the mixed logit's layout becomes one class block; block[k] keeps what its free map (built
// in F) made of parameter k (held, or tied to an earlier one of the block). false with err set
// (and unbuilt, for a form not built yet).
bool AddClassRandomParameters(ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& t,
                              MixedLogitSetupRecord& m, ParameterFreeMapRecord& F,
                              const DiscreteOptionsRecord& options,
                              std::vector<ParameterFate>& block, int& err, std::string& unbuilt) {
  // ;START gives every free parameter of the classes: it is read over the whole layout.
  std::vector<double> start_list;
  std::swap(start_list, L.start_list);
  AddMixedLogitParameters(L, t, m, F, options, err, unbuilt);
  std::swap(start_list, L.start_list);
  if (err != 0) return false;
  const char* refused = m.ne > 0        ? "ECM with LCRP"
                        : m.ar1 != 0    ? "AR1 with LCRP"
                        : m.scaled != 0 ? "SMN with LCRP"
                                        : nullptr;
  if (refused != nullptr) {
    return RefuseUnbuiltForm(err, unbuilt, refused);
  }
  block.assign(static_cast<std::size_t>(L.k) + 1, ParameterFate());
  for (int k = 1; k <= L.k; ++k) {
    ParameterFate& f = block[static_cast<std::size_t>(k)];
    const int map = F.map[At(k)];
    if (map <= 0) {
      f.held = true;
      f.value = map == -kZeroFixedSlot ? 0.0 : F.fixed_value[At(-map)];
      continue;
    }
    for (int k2 = 1; k2 < k && f.tie == 0; ++k2)
      if (F.map[At(k2)] == map) f.tie = k2;
  }
  return true;
}

// ;RST=list over the whole layout (class blocks, class model, scales): a value holds the
// parameter, equal names are one parameter. It takes the place of the class ties. false with
// err 20 when the list does not read.
bool ApplyClassRestrictions(const ChoiceModelParameterLayoutRecord& L,
                            std::vector<ParameterFate>& fate, int& err) {
  const int position = SubcommandValuePosition("RST");
  if (position <= 0) return true;
  ModelCommandSwitchesRecord& sw = ModelCommandSwitches;
  const RestoreOnExit rst(sw.Word(kRstPosition), position);
  const RestoreOnExit cml(sw.Word(kCmlPosition), 0);
  const RestoreOnExit start(sw.start_position(), 0);
  std::vector<double> b(static_cast<std::size_t>(L.k) + 2, 0.0), bfree(b.size(), 0.0);
  for (int k = 1; k <= L.k; ++k) b[static_cast<std::size_t>(k)] = L.start[At(k)];
  int nfree = 0, status = 0;
  ParameterRestrictionTable t;
  ParseRestrictionList(t, b.data(), L.k, bfree.data(), nfree, status);
  if (status != 0) return FailChoiceSetUp(err, 20, "Problem found in ;RST=list specification.");
  for (int k = 1; k <= L.k; ++k) {
    ParameterFate& f = fate[static_cast<std::size_t>(k)];
    f = ParameterFate();
    const int m = t.map[static_cast<std::size_t>(k)];
    if (m <= 0) {
      f.held = true;
      f.value = t.fixed_value[static_cast<std::size_t>(-m)];
      continue;
    }
    for (int k2 = 1; k2 < k && f.tie == 0; ++k2)
      if (t.map[static_cast<std::size_t>(k2)] == m) f.tie = k2;
  }
  return true;
}

// ;PAR=namelist(labels): the namelist (read by the pre-scan) paired in order with the class
// coefficients named in parentheses, or with the first coefficients. false with err 52.
bool ReadParameterNamelist(int& err) {
  LatentClassLogitSetupRecord& s = LatentClassLogitSetup;
  ModelCommandSwitchesRecord& sw = ModelCommandSwitches;
  const int count = sw.Word(kLatentClassParameterCount);
  if (count <= 0) return true;
  for (int j = 1; j <= count; ++j)
    s.par_variable.push_back(sw.latent_class_parameter[static_cast<std::size_t>(j)] + 1);
  const std::string text = ValueText("PAR");
  const std::size_t open = text.find('(');
  if (open == std::string::npos) {
    for (int j = 1; j <= std::min({count, s.K0, 25}); ++j) s.par_coefficient.push_back(j);
    s.par_variable.resize(s.par_coefficient.size());
    return true;
  }
  const std::size_t close = text.find(')', open);
  if (close == std::string::npos || close - open > 300)
    return FailChoiceSetUp(err, 52, ";PAR=namelist(lclist). Error in lclist.");
  for (std::string name : SplitCommas(text.substr(open + 1, close - open - 1))) {
    for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    int found = 0;
    for (int k = 1; k <= s.K0 && found == 0; ++k)
      if (s.base_label[static_cast<std::size_t>(k)] == EngineName(name)) found = k;
    if (found == 0)
      return FailChoiceSetUp(err, 52, ";PAR=namelist(lclist). Unknown name in lclist");
    s.par_coefficient.push_back(found);
  }
  if (static_cast<int>(s.par_coefficient.size()) != count)
    return FailChoiceSetUp(err, 52, ";PAR=namelist(lclist).Lists must be same length.");
  return true;
}

}  // namespace

bool LatentClassLogitInForce(const ChoiceModelSwitchesRecord& c) {
  // Latent classes clear the probit (MakeChoiceFormsConsistent); the GNL keeps its own form.
  if (c.gnl != 0) return false;
  return c.latent_class != 0 || c.latent_class_count != 0;
}

std::string UnbuiltLatentClassForm(const ChoiceModelSwitchesRecord& form) {
  const ChoiceModelSwitchesRecord& c = form;
  if (c.latent_class_rp != 0) {
    if (c.scaled_latent_class != 0 || c.regret != 0) return "LCRP with SLC or RRM";
    if (FindShortSubcommand("FIX")) return "FIX with LCRP";
  }
  if (c.scaled_latent_class != 0 && c.regret != 0) return "SLCL with regret";
  // ;ECM is taken and dropped: latent classes clear the error components
  // (MakeChoiceFormsConsistent).
  std::string unbuilt =
      c.latent_class_rp != 0
          ? FindUnbuiltOptimizerSubcommand(
                {"LHS", "RHS", "RH2", "CHO", "SHO", "WTS", "TIT", "CHE", "TRE", "NAM", "LCM", "LCR",
                 "PTS", "PDS", "PAR", "CLA", "REG", "STA", "FCN", "RPL", "COR", "HAL", "DRA", "HFN",
                 "RST", "ROB", "CLU", "STR", "FPC", "WTP", "CAL", "PRO", "KEE", "IVB", "RES", "IND",
                 "IVL", "IVT", "PRB", "UTI", "CPR", "HAT", "LIS", "SIM", "PRL", "UMA", "SCE", "CRO",
                 "DES", "EFF", "MEA", "PWT", "FUL", "K&R", "EXP", "ECM"})
          : FindUnbuiltOptimizerSubcommand(
                {"LHS", "RHS", "RH2", "CHO", "SHO", "FIX", "WTS", "TIT", "CHE", "TRE", "NAM",
                 "LCM", "SLC", "PTS", "PDS", "PAR", "CLA", "RRM", "REG", "STA", "RST", "ROB",
                 "CLU", "STR", "FPC", "WTP", "CAL", "PRO", "KEE", "IVB", "RES", "IND", "IVL",
                 "IVT", "PRB", "UTI", "CPR", "HAT", "LIS", "SIM", "PRL", "UMA", "SCE", "CRO",
                 "DES", "EFF", "MEA", "PWT", "FUL", "K&R", "EXP", "ECM"});
  if (!unbuilt.empty()) return unbuilt;
  if (NonlinearModelType > 0) return "Simulation";
  if (ChoicePostEstimationRequested()) return UnbuiltPredictionForm(form);
  return UnbuiltChoiceEffectsForm(form);
}

void NameChoiceStartCoefficients(const ChoiceModelParameterLayoutRecord& L) {
  for (int k = 1; k <= L.k; ++k) VariableNameTable[At(k)] = L.label[At(k)];
  if (!LatentClassLogitInForce(L.form)) return;
  const LatentClassLogitSetupRecord& s = LatentClassLogitSetup;
  for (int k = 1; k <= s.K0 && k < static_cast<int>(s.base_label.size()); ++k)
    VariableNameTable[At(k)] = s.base_label[static_cast<std::size_t>(k)];
}

void AddLatentClassParameters(ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& t,
                              MixedLogitSetupRecord& m, ParameterFreeMapRecord& F,
                              const DiscreteOptionsRecord& options, int& err,
                              std::string& unbuilt) {
  ChoiceModelSwitchesRecord& c = L.form;
  LatentClassLogitSetupRecord& s = LatentClassLogitSetup;
  err = 0;
  s = LatentClassLogitSetupRecord();
  if (t.limb_total > 1 || t.trunk_count > 1) {
    FailChoiceSetUp(err, 53, "Latent class VOSKAR allows only two levels.");
    return;
  }
  if (L.k != L.nb || t.branch_total > 1) {
    return (void)RefuseUnbuiltForm(err, unbuilt, "LCM with a tree");
  }
  s.C = c.latent_class_count;
  if (s.C < 2) {
    FailChoiceSetUp(err, 53, "Ranks data may not be used with with HEV/MNP/GNL/LCM/NLRP model");
    return;
  }
  // LCRP: the class blocks are mixed logit layouts.
  std::vector<ParameterFate> block;
  if (c.latent_class_rp != 0 && !AddClassRandomParameters(L, t, m, F, options, block, err, unbuilt))
    return;
  s.random_parameters = c.latent_class_rp != 0 ? 1 : 0;
  const int request = options.random_parameters.latent_class_count;
  if (request >= 102 && request <= 104) s.endogenous = request - 100;
  s.K0 = s.random_parameters != 0 ? L.k : L.nb;
  s.scaled = c.scaled_latent_class != 0 ? 1 : 0;
  s.regret = c.regret != 0 ? 1 : 0;
  s.regret_count = s.regret != 0 ? std::min(L.regret_count, L.nb) : 0;
  // The class model: ONE, then the ;LCM variables.
  // (A family verb has the latent class switch on before ;LCM=list is read: the list is read
  // here then.)
  std::vector<int> listed;
  for (int i = 1; i <= options.random_parameters.class_variable_count; ++i)
    listed.push_back(options.random_parameters.class_variable[static_cast<std::size_t>(i)]);
  if (listed.empty() && !ReadSubcommandVariableList("LCM", listed)) {
    err = kChoiceSetUpReported;
    return;
  }
  s.z_variable = {1};
  for (int v : listed)
    if (v != 1) s.z_variable.push_back(v);
  s.nz = static_cast<int>(s.z_variable.size());
  for (int v : s.z_variable) {
    EngineName name;
    GetVariableName(v, name);
    s.z_name.push_back(name);
  }
  if (s.endogenous > 0 && s.endogenous > s.K0) {
    FailChoiceSetUp(err, 76, "Endogenous attribute classes need more coefficients.");
    return;
  }
  const int K = s.C * (s.K0 + s.nz) + (s.scaled != 0 ? s.C : 0);
  if (K >= 301) {
    FailChoiceSetUp(err, 76,
                    s.random_parameters != 0
                        ? "Latent class RP model has too many paramaters."
                        : "Latent class model has too many paramaters (#C*K).");
    return;
  }
  // The class blocks from class 1's labels and starts.
  const std::vector<EngineName> stems = ClassLabelStems(L, s.K0);
  std::vector<EngineName> base(static_cast<std::size_t>(s.K0) + 1);
  std::vector<double> start(static_cast<std::size_t>(s.K0) + 1);
  for (int k = 1; k <= s.K0; ++k) {
    base[static_cast<std::size_t>(k)] = L.label[At(k)];
    start[static_cast<std::size_t>(k)] = L.start[At(k)];
  }
  s.base_label = base;
  if (!ReadParameterNamelist(err)) return;
  L.k = 0;
  for (int cl = 1; cl <= s.C; ++cl)
    for (int k = 1; k <= s.K0; ++k)
      AddLabel(
          L,
          EngineName(stems[static_cast<std::size_t>(k)].str() + "|" + kLatentClassLetters[cl - 1]),
          start[static_cast<std::size_t>(k)]);
  s.membership_first = L.k;
  for (int cl = 1; cl <= s.C; ++cl)
    for (int j = 1; j <= s.nz; ++j) {
      const EngineName& v = s.z_name[static_cast<std::size_t>(j - 1)];
      AddLabel(L, EngineName(First(v, 6) + "_" + kLatentClassLetters[cl - 1]), 0.0);
    }
  s.scale_first = L.k;
  if (s.scaled != 0)
    for (int cl = 1; cl <= s.C; ++cl)
      AddLabel(L, EngineName(std::string("Cls") + kLatentClassLetters[cl - 1] + "_Scl"), 0.0);
  L.iv_first = s.random_parameters != 0 ? L.nb : s.K0;
  std::vector<ParameterFate> fate(static_cast<std::size_t>(L.k) + 1);
  int shared_classes = 0;
  if (s.random_parameters != 0) {
    for (int cl = 0; cl < s.C; ++cl)
      for (int k = 1; k <= s.K0; ++k) {
        ParameterFate f = block[static_cast<std::size_t>(k)];
        if (f.tie > 0) f.tie += cl * s.K0;
        fate[static_cast<std::size_t>(cl * s.K0 + k)] = f;
      }
  } else if (s.endogenous > 0) {
    ApplyEndogenousPatterns(fate);
  } else if (!ReadClassTies(L, fate, base, shared_classes, err)) {
    return;
  }
  SetMembershipFates(fate, shared_classes);
  if (!ApplyClassRestrictions(L, fate, err)) return;
  // The class map carries the list: the start fit and the search do not read it again.
  ModelCommandSwitches.Word(kRstPosition) = 0;
  // ;Cml: restricts the free parameters of the classes: the fit reads it, not the start fit.
  s.cml_position = std::exchange(ModelCommandSwitches.Word(kCmlPosition), 0);
  // The last class's scale is the unit of the others.
  if (s.scaled != 0) fate[static_cast<std::size_t>(s.scale_first + s.C)].held = true;
  for (int k = 1; k <= L.k; ++k) L.fixed[At(k)] = fate[static_cast<std::size_t>(k)].held ? 1 : 0;
  BuildLatentClassFreeMap(L, fate, F);
  // ;START: a value for every free parameter.
  if (!L.start_list.empty()) {
    if (static_cast<int>(L.start_list.size()) != F.nf) {
      FailChoiceSetUp(err, 65, "Wrong number of starting values given");
      return;
    }
    L.start_given = 2;
  }
  // The persons are the mixed logit's: the attributes of the betas, the class variables.
  if (s.random_parameters != 0) {
    // The class model's values follow the ;RPL variables in the persons' z.
    s.z_offset = m.t;
    m.rpl_variable.resize(static_cast<std::size_t>(m.t));
    m.rpl_variable.insert(m.rpl_variable.end(), s.z_variable.begin(), s.z_variable.end());
    s.panel = m.panel;
    s.group_size_name = m.group_size_name;
    s.individual_results = options.parameters != 0 ? 1 : 0;
    ReadClassProbabilityList();
    return;
  }
  m = MixedLogitSetupRecord();
  m.nb = s.K0;
  m.rpl_variable = s.z_variable;
  m.t = s.nz;
  m.draws = 1;
  m.panel = PanelSetup.period_word;
  if (m.panel < 0) GetVariableName(-m.panel, m.group_size_name);
  s.panel = m.panel;
  s.group_size_name = m.group_size_name;
  s.individual_results = options.parameters != 0 ? 1 : 0;
  c.random_parameter_count = 0;
  ReadClassProbabilityList();
}

}  // namespace tbk

// The literal keys of model commands (see TryLiteralKeys in model_switches.h). The chain is a
// constant table, tried row by row in its order: a row names its key (three letters; two for
// the ;EQn, ;FNn and ;HCn keys), the models it applies to, an optional further condition and
// its effect -- a switch word set to a value, a synonym (the key becomes another and the
// chain goes on from the next row), a table slot to hand the segment to, or a routine for
// the effects that need more than one word. Positions "+k" count from the key's first letter.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/expand_terms.h"
#include "fsrc/estimation/keys/model_kinds.h"
#include "fsrc/estimation/keys/model_options.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/partials_model_setup.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/records/simulation_draw_settings.h"

namespace tbk {
namespace {

constexpr int kSimulationCodeOffset = 10000;
constexpr int kMaxClassVariables = 30;
constexpr int kFunctionLimit = 20;

ModelCommandSwitchesRecord& S() {
  return ModelCommandSwitches;
}
ModelVariableListRecord& L() {
  return ModelVariableList;
}
char C(int p) {
  return p >= 1 && p <= kCommandBufferLength ? CommandBuffer[p] : ' ';
}

// The segment being tried, with the key as the chain has made it so far.
struct Ctx {
  SubcommandSegment& seg;
  std::string key;
  int& code;
  int& err;
  std::string rewrite;

  int m() const { return CurrentModelCode; }
  int Pos(int k) const { return seg.start + k; }        // the position "+k"
  char c(int n) const { return C(seg.start + n - 1); }  // the n-th character of the segment
  // The position after the segment's first "=", 0 when it has none.
  int AfterEquals() const {
    for (int p = seg.start; p < seg.end; ++p)
      if (C(p) == '=') return p + 1;
    return 0;
  }
  bool Fail(int c, std::string_view text = {}) {
    code = c;
    if (!text.empty()) SetMessage(text);
    err = 1;
    return false;
  }
};

// The models a row applies to.
struct Models {
  enum Kind { kAll, kOnly } kind = kAll;
  std::vector<int> list;
  bool Has(int m) const {
    switch (kind) {
      case kAll:
        return true;
      case kOnly:
        return std::find(list.begin(), list.end(), m) != list.end();
    }
    return false;
  }
};
Models All() {
  return {};
}
Models Only(std::initializer_list<int> l) {
  return {Models::kOnly, l};
}

enum class Act { kSet, kAccept, kCode, kSynonym, kSlot };
using Guard = bool (*)(const Ctx&);
using Action = bool (*)(Ctx&);  // false after a failure (code and err set)

struct Row {
  std::string_view key;
  Models models;
  Guard guard = nullptr;
  Act act = Act::kAccept;
  int word = 0;  // kSet: the switch word and its value
  int value = 0;
  Action action = nullptr;  // kCode's effect; before a synonym or a slot, their extra effect
  std::string_view becomes;
  int shift = 0;  // the segment start moves this far (synonyms and slots)
  int slot = 0;
};

// A row of the key for the models, under the guard, with its act; the callers add the rest.
Row Base(std::string_view key, Models models, Guard guard, Act act) {
  Row r;
  r.key = key;
  r.models = std::move(models);
  r.guard = guard;
  r.act = act;
  return r;
}
Row Set(std::string_view key, Models models, int word, int value, Guard guard = nullptr) {
  Row r = Base(key, std::move(models), guard, Act::kSet);
  r.word = word;
  r.value = value;
  return r;
}
Row Code(std::string_view key, Models models, Action action, Guard guard = nullptr) {
  Row r = Base(key, std::move(models), guard, Act::kCode);
  r.action = action;
  return r;
}
Row Accept(std::string_view key, Models models, Guard guard = nullptr) {
  return Base(key, std::move(models), guard, Act::kAccept);
}
Row Synonym(std::string_view key, Models models, std::string_view becomes, int shift = 0,
            Action before = nullptr, Guard guard = nullptr) {
  Row r = Base(key, std::move(models), guard, Act::kSynonym);
  r.becomes = becomes;
  r.shift = shift;
  r.action = before;
  return r;
}
Row Slot(std::string_view key, Models models, int slot, int shift = 0, Action before = nullptr,
         Guard guard = nullptr) {
  Row r = Base(key, std::move(models), guard, Act::kSlot);
  r.slot = slot;
  r.shift = shift;
  r.action = before;
  return r;
}

// ---------------------------------------------------------------- helpers of the effects

bool ReadValue(int pos, double& value) {
  int ivalue = 0;
  int e = 0;
  ParseNumericValue(pos, value, ivalue, 0, e);
  return e == 0;
}

// A variable list from pos to the segment end, read quietly; false when unreadable.
bool ReadQuietList(const Ctx& x, int pos, std::vector<int>& out, int mode = kListModeQuiet) {
  out.clear();
  if (pos <= 0 || pos >= x.seg.end) return false;
  DynamicTable<int> list(kVariableNameSlots + 1, 0);
  int count = 0;
  int e = mode;
  ParseVariableList(pos, x.seg.end - pos, VariableNameTable.base(), kVariableNameSlots, count, list,
                    e);
  if (e != 0) return false;
  for (int i = 1; i <= count; ++i) out.push_back(list[static_cast<std::size_t>(i)]);
  return true;
}

// ---------------------------------------------------------------- guards

bool ImputationSetUp(const Ctx&) {
  return IsImputationRunOn();
}
bool FifthIsR(const Ctx& x) {
  return x.c(5) == 'R';
}
bool FourthIsA(const Ctx& x) {
  return x.c(4) == 'A';
}
bool SkipOn(const Ctx&) {
  return CommandReaderState.skip_switch == 1;
}
bool HcDigit(const Ctx& x) {
  return x.c(3) >= '1' && x.c(3) <= '3';
}
bool Partial(const Ctx& x) {
  return x.c(4) == 'T' && x.c(5) == 'I' && x.c(6) == 'A';
}

// ---------------------------------------------------------------- effects

bool AverageTreatment(Ctx& x) {
  S().Word(x.c(4) == 'T' ? kAtetSwitch : kAteSwitch) = 1;
  return true;
}

bool RandomParameters(Ctx& x) {
  RandomParametersSetupRecord& rp = *x.seg.random_parameters;
  rp.rp_switch = 1;
  if (ModelCommandSwitchesRecord::two_level_count() == 0)
    ModelCommandSwitchesRecord::two_level_count() = 2;
  ModelCommandSwitchesRecord::rp_on() = 1;
  return true;
}

bool TfpPosition(Ctx& x) {
  S().Word(kTfpWord) = x.Pos(4);
  return true;
}
bool RemPosition(Ctx& x) {
  S().Word(kRemWord) = x.Pos(4);
  return true;
}
bool LatentClassRp(Ctx& x) {
  x.seg.choice->latent_class_rp = 1;
  return true;
}
bool ScaledLatentClass(Ctx& x) {
  x.seg.choice->scaled_latent_class = 1;
  return true;
}

// ;LCM[=list], ;GNL[=list], ;DCEVM=list: the latent-class, nested-logit and DCE forms with
// random parameters; a list names the class variables.
bool ClassVariables(Ctx& x) {
  RandomParametersSetupRecord& rp = *x.seg.random_parameters;
  const bool lcm = x.key == "LCM";
  const bool gnl = x.key == "GNL";
  const bool dce = x.key == "DCE";
  const bool latent_before = x.seg.choice->latent_class != 0;
  if (lcm) x.seg.choice->latent_class = x.seg.choice->latent_class_count = 1;
  if (gnl) x.seg.choice->gnl = 1;
  if (dce) S().Word(kDceSwitch) = 1;
  rp.class_flags[1] = gnl ? 0 : 1;
  int pos = 0;
  if ((lcm || gnl) && x.c(4) == '=') pos = x.Pos(4);
  if (dce && x.c(6) == '=') pos = x.Pos(6);
  if (lcm && latent_before) pos = 0;
  if (pos != 0) {
    std::vector<int> list;
    if (!ReadQuietList(x, pos, list))
      return x.Fail(803, "Error encountered translating ;LCM/DCEVM=list.");
    if (static_cast<int>(list.size()) > kMaxClassVariables)
      return x.Fail(1103, "Maximum of 30 variables allowed in ;LCM/DCEVM=list.");
    rp.class_variable.fill(0);
    for (std::size_t i = 0; i < list.size(); ++i) rp.class_variable[i + 1] = list[i];
    rp.class_variable_count = static_cast<int>(list.size());
  }
  rp.rp_switch = 1;
  ModelCommandSwitchesRecord::rp_on() = 1;
  if (!dce && x.seg.choice->latent_class_rp == 0) ModelCommandSwitchesRecord::two_level_count() = 2;
  return true;
}

bool Summary(Ctx&) {
  S().Word(kSumSwitch) = 1;
  return true;
}
bool NoWarnings(Ctx&) {
  WarningMuteSwitch = 1;
  return true;
}

bool EpaOrDfe(Ctx& x) {
  const int pos = x.AfterEquals();
  const int v = pos == 0 ? 0 : VariableNamedAt(pos);
  if (v == 0) return x.Fail(451, "Did not find variable in ;EPA or ;DFE=variable");
  if (x.key == "EPA") S().Word(kEpaVariable) = v;
  return true;
}

bool Mat(Ctx& x) {
  if (x.c(4) == 'C' && x.c(5) == 'H')
    S().Word(kMatchPosition) = x.Pos(6);
  else
    S().Word(kMatSwitch) = 1;
  return true;
}

bool FixedEffects(Ctx&) {
  NonlinearModelType = -1;
  return true;
}

bool Common(Ctx& x) {
  ++S().Word(kCommonCounter);
  if (x.key == "COM" && x.c(4) == '=') {
    const int v = VariableNamedAt(x.Pos(4));
    if (v == 0) return x.Fail(451, "Did not find variable in ;COMMON=variable");
    S().Word(kCommonVariable) = v - 1;
  }
  return true;
}

bool NoIterationLimit(Ctx&) {
  OptimizerSettings.iteration_limit_override = 0;
  return true;
}
bool QuadratureRule(Ctx& x) {
  S().Word(kQuadratureCode) = x.key == "HRQ" ? -x.Pos(4) : x.Pos(4);
  return true;
}
bool SimulationCode(Ctx& x) {
  S().Word(kQuadratureCode) = x.Pos(4) + kSimulationCodeOffset;
  return true;
}
bool CovarianceHeterogeneityOne(Ctx& x) {
  x.seg.choice->covariance_heterogeneity = 1;
  return true;
}

bool TwoStep(Ctx& x) {
  if (S().Word(kInstrumentalOrderedSwitch1) != 0) {
    S().Word(kTwoStepSwitch) = 1;
    S().Word(kInstrumentalOrderedSwitch1) = 0;
  } else {
    S().Word(kTwoStepRequest) = -x.Pos(6);
  }
  return true;
}

bool DrawType(Ctx& x) {
  SimulationDrawSettings.drawType = x.key == "HAL" ? 1 : x.key == "SHU" ? 2 : 3;
  return true;
}
bool FormWord4Center(Ctx&) {
  S().form(4) = 1;
  return true;
}

bool Code315(Ctx& x) {
  int code = 0;
  switch (x.c(8)) {
    case 'E':
      code = 1;
      break;
    case '0':
    case 'Z':
      code = 2;
      break;
    case 'S':
      code = 3;
      break;
    case 'N':
      code = 4;
      break;
    default:
      break;
  }
  S().Word(kCode315) = code;
  return true;
}

bool Ar1(Ctx&) {
  S().Word(kAr1Switch) = 1;
  return true;
}

// ;Cluster=, ;Stratum=, ;FPC=: a fixed size or the variable that holds the groups (handled
// with the numeric handler of ;Pds=, as slot 18).
bool SampleDesign(Ctx& x) {
  const bool cluster = x.key == "CLU";
  const int eq = x.AfterEquals();
  if (eq == 0) {
    if (cluster) {
      S().Word(kClusterSwitch) = 1;
      return true;
    }
    return x.Fail(743, "Cannot id. spec given for cluster,strata or fpc weights.");
  }
  double v = 0.0;
  const bool number = ReadValue(eq, v);
  // The models that keep their cluster otherwise (BLPL, the choice models) read it by their rows.
  const int word = cluster ? kClusterSpec : x.key == "STR" ? kStratumSpec : kFpcSpec;
  if (number) {
    if (!(v > 0.0)) {
      const char* text = cluster ? "Fixed cluster size (CLUSTER=#) must be positive!"
                         : word == kStratumSpec
                             ? "Fixed stratum size (STRATUM=#) must be positive!"
                             : "Fixed number of clusters in strata (FPC) must be > 0!";
      return x.Fail(743, text);
    }
    S().Word(word) = static_cast<int>(std::lround(v));
    return true;
  }
  const int var = VariableNamedAt(eq);
  if (var == 0) return x.Fail(743, "Cannot id. spec given for cluster,strata or fpc weights.");
  S().Word(word) = -var;
  return true;
}

bool Robust(Ctx&) {
  L().extra_count = 1;
  S().Word(kRobustSwitch) = 1;
  return true;
}
bool CmlText(Ctx& x) {
  S().Word(kCmlPosition) = x.Pos(4);
  S().Word(kCmlEnd) = x.seg.end;
  return true;
}
bool Legend(Ctx& x) {
  S().Word(kLegendPosition) = x.seg.start;
  S().Word(kLegendEnd) = x.seg.end;
  return true;
}

// ;Skip=list under SKIP: more variables for the listwise deletion.
bool ExtraDeletion(Ctx& x) {
  std::vector<int> list;
  const int pos = x.AfterEquals();
  if (!ReadQuietList(x, pos, list, 0) || static_cast<int>(list.size()) > kRhsStagingSlotsForSkip)
    return x.Fail(84);
  for (std::size_t i = 0; i < list.size(); ++i) S().extra_deletion[i + 1] = list[i];
  S().Word(kExtraDeletionCount) = static_cast<int>(list.size());
  return true;
}

}  // namespace

int ReadEquationNumber(int& p) {
  int n = 0;
  int digits = 0;
  while (std::isdigit(static_cast<unsigned char>(C(p))) && digits < 3) {
    n = 10 * n + (C(p) - '0');
    ++digits;
    ++p;
  }
  const bool valid = (digits == 1 && n >= 1) || (digits == 2 && n >= 10 && n <= 50);
  return valid ? n : 0;
}

namespace {

// ;EQn=list and ;FNn=list: equation n's variables (1 to 20) (MIMIC reads its rows by its own).
bool Equations(Ctx& x) {
  int p = x.Pos(2);
  const int n = ReadEquationNumber(p);
  if (n == 0 || n > kFunctionLimit)
    return x.Fail(212, "SURE or 3SLS:EQn=list. n is invalid, nonpositive or > 20.");
  const int value = C(p) == '=' || C(p) == ':' ? p + 1 : p;
  const auto k = static_cast<std::size_t>(n);
  std::vector<int> list;
  if (!ReadQuietList(x, value, list))
    return x.Fail(211, "SURE or 3SLS;.. EQn variable list has an unknown variable.");
  const int first = std::max(L().extra_count, 1);
  const int count = static_cast<int>(list.size());
  if (first + count - 1 > kModelListSlots) return x.Fail(215);
  for (int i = 0; i < count; ++i) L().Entry(first + i) = list[static_cast<std::size_t>(i)];
  S().equation_start[k] = first;
  S().equation_rhs_start[k] = first + 1;
  S().equation_count[k] = count;
  L().extra_count = first + count;
  S().Word(kEquationCount) = std::max(S().Word(kEquationCount), n);
  return true;
}

bool HcWord(Ctx& x) {
  S().Word(kHcWord) = x.c(3) - '0';
  return true;
}

bool ClassProbabilities(Ctx& x) {
  std::vector<int> list;
  if (!ReadQuietList(x, x.AfterEquals(), list) || static_cast<int>(list.size()) > kLongListSize)
    return x.Fail(803, "Unable to identify name in ;CLASSP=namelist");
  for (std::size_t i = 0; i < list.size(); ++i) S().class_probability_list[i + 1] = list[i];
  S().Word(kClassProbabilityCount) = static_cast<int>(list.size());
  return true;
}

// ;Imputation=name inside a procedure run by EXECUTE with imputation.
bool Imputation(Ctx& x) {
  ImputationRunStateRecord& run = ImputationRunState;
  if (!IsImputationRunOn())
    return x.Fail(851, "IMPUTATION must appear in a PROC being run by EXECUTE");
  const int m = x.m();
  // The models that keep no observation's log-likelihood run on an imputed data set only where
  // their families list them.
  if (KeepsNoLoglObs(m) && !ModelTableLists(m, &ModelOptionTable::imputation_models))
    return x.Fail(851, ";IMPUTATION=label is not supported for this model command");
  const int pos = x.AfterEquals();
  const std::string_view name =
      pos == 0 ? std::string_view{} : CommandBuffer.View(pos, x.seg.end - 1);
  // ;Imputation without a name takes part under the first label.
  int index = name.empty() ? 1 : 0;
  for (int i = 1; i <= kImputationLabels && index == 0 && name.size() <= 8; ++i)
    if (!run.labels[static_cast<std::size_t>(i)].blank() &&
        run.labels[static_cast<std::size_t>(i)] == EngineName(name))
      index = i;
  if (index == 0)
    return x.Fail(851, "Name in ;IMPUTATION=name on command not found inlist w/ EXEC");
  run.label_index = index;
  run.current_data_set = index;
  return true;
}

// ---------------------------------------------------------------- the chain

// The rows of the frontier's keys, the plots and histograms, random parameters and latent
// classes, the partial-effects statistics, fixed effects and hurdles.
void AddFrontierPlotAndPanelKeys(std::vector<Row>& r) {
  r.push_back(Accept("TYP", All(), ImputationSetUp));
  r.push_back(Synonym("RLS", All(), "CLS"));
  r.push_back(Synonym("GRP", All(), "STR"));
  r.push_back(Set("NEW", All(), kNewSwitch, 1));
  r.push_back(Code("ATE", All(), AverageTreatment));
  r.push_back(Set("DEF", All(), kDefSwitch, 1));
  r.push_back(Code("RPM", All(), RandomParameters));
  r.push_back(Set("F41", All(), kTfpWord, 1));
  r.push_back(Set("WHE", All(), kWheSwitch, 1));
  r.push_back(Code("CKR", All(), TfpPosition));
  r.push_back(Code("KDE", All(), TfpPosition));
  r.push_back(Code("REM", All(), RemPosition));
  r.push_back(Synonym("LCR", All(), "LCM", 0, LatentClassRp));
  r.push_back(Synonym("SLC", All(), "LCM", 0, ScaledLatentClass));
  for (const char* k : {"LCM", "GNL", "DCE"}) r.push_back(Code(k, All(), ClassVariables));
  r.push_back(Code("SUM", All(), Summary));
  r.push_back(Code("NOW", All(), NoWarnings));
  r.push_back(Code("EPA", All(), EpaOrDfe));
  r.push_back(Code("DFE", All(), EpaOrDfe));
  r.push_back(Set("EXP", All(), kExprSwitch, 1, FifthIsR));
  r.push_back(Code("MAT", All(), Mat));
  r.push_back(Set("CLE", All(), kCleSwitch, 1));
  r.push_back(Code("FEM", All(), FixedEffects));
  r.push_back(Code("COM", All(), Common));
  r.push_back(Code("MGT", All(), Common));
  r.push_back(Synonym("ZIP", All(), "ZAP"));
  r.push_back(Set("TPM", All(), kTwoPartSwitch, 1));
  r.push_back(Set("TNB", All(), kTwoPartSwitch, 1));
  r.push_back(Code("LMT", All(), NoIterationLimit));
}

// The rows of the descriptive statistics' keys, quadrature and simulation, the instrumental
// variable forms, the envelopment and efficiency keys of the frontier, AR1 and scenarios.
void AddStatisticsSimulationAndEfficiencyKeys(std::vector<Row>& r) {
  r.push_back(Synonym("TLN", All(), "TLB"));
  r.push_back(Code("HRQ", All(), QuadratureRule));
  r.push_back(Code("GLQ", All(), QuadratureRule));
  r.push_back(Code("SIM", All(), SimulationCode));
  // REGRESS and 2SLS read ;BPTest by the linear family's row; model 0 is no model's.
  r.push_back(Synonym("BPT", Only({0}), "HF1", 0, CovarianceHeterogeneityOne));
  r.push_back(Slot("HFR", All(), 110));
  r.push_back(Code("2ST", All(), TwoStep));
  r.push_back(Accept("NOR", All()));
  r.push_back(Set("OLS", All(), kOlsSwitch, 1));
  r.push_back(Slot("LAG", All(), 127));
  r.push_back(Slot("ARE", All(), 98));
  for (const char* k : {"HAL", "SHU", "MLH"}) r.push_back(Code(k, All(), DrawType));
  r.push_back(Code("CEN", All(), FormWord4Center));
  r.push_back(Set("ANT", All(), kAntSwitch, -1));
  r.push_back(Set("SFM", All(), kSfmSwitch, 1));
  r.push_back(Code("315", All(), Code315));
  r.push_back(Set("QUI", All(), kQuietSwitch, 1));
  r.push_back(Code("AR1", All(), Ar1));
}

// The rows of the sample design, the robust forms, the display texts, the equations and the
// keys read by the panel, ordered, count and partial-effects commands.
void AddSampleDesignDisplayAndEquationKeys(std::vector<Row>& r) {
  r.push_back(Code("CLU", All(), SampleDesign));
  r.push_back(Code("FPC", All(), SampleDesign));
  r.push_back(Code("STR", All(), SampleDesign, FourthIsA));
  r.push_back(Set("HUB", All(), kHuberSwitch, 1));
  r.push_back(Code("ROB", All(), Robust));
  r.push_back(Code("CML", All(), CmlText));
  for (const char* k : {"DOT", "BOR", "TEX", "POS"}) r.push_back(Accept(k, All()));
  r.push_back(Code("LEG", All(), Legend));
  for (const char* k : {"VAX", "TIT", "SOU", "SUB", "FOO", "YAX"}) r.push_back(Accept(k, All()));
  r.push_back(Set("45D", All(), kDiagonalLineSwitch, 1));
  r.push_back(Code("SKI", All(), ExtraDeletion, SkipOn));
  r.push_back(Code("EQ", All(), Equations));
  r.push_back(Code("FN", All(), Equations));
  r.push_back(Code("HC", Only({0}), HcWord, HcDigit));
  r.push_back(Code("CLA", All(), ClassProbabilities));
  r.push_back(Synonym("BAN", All(), "SMO", 3));
  r.push_back(Synonym("PAR", All(), "MAR", 1, nullptr, Partial));
  r.push_back(Code("IMP", All(), Imputation));
}

const std::vector<Row>& Chain() {
  static const std::vector<Row> chain = [] {
    std::vector<Row> r;
    AddFrontierPlotAndPanelKeys(r);
    AddStatisticsSimulationAndEfficiencyKeys(r);
    AddSampleDesignDisplayAndEquationKeys(r);
    return r;
  }();
  return chain;
}

bool KeyMatches(std::string_view row_key, const std::string& key) {
  return key.compare(0, row_key.size(), row_key) == 0;
}

}  // namespace

// ;GME=H[,M][,priors]: H and M from 2 to 9; H priors, positive and summing to 1. A row's value
// of 2 or more is the H of ;GME alone (LOGIT's row gives 3); elsewhere ;GME alone is refused.
OptionOutcome ReadGmeOption(ModelOptionContext& x, const ModelOptionRow& row) {
  DynamicTable<double> values(kGmeClassLimit + 4, 0.0);
  int count = 0;
  int status = -7;
  const int pos = x.AfterEquals();
  if (pos != 0) ParseValueSpec(pos, values, count, status);
  auto whole = [](double v) { return v == std::floor(v) ? static_cast<int>(v) : 0; };
  const int h = pos == 0 && row.value >= 2  ? row.value
                : status == 0 && count >= 1 ? whole(values[1])
                                            : 0;
  if (h < 2 || h > kGmeClassLimit) return x.Fail(542, ";GME=H must give H = 2,3,4,5,6,7,8, or 9.");
  int mcount = 0;
  if (count >= 2) {
    mcount = whole(values[2]);
    if (mcount < 2 || mcount > kGmeClassLimit)
      return x.Fail(542, "GME=H,M must give M=2,...,8 or 9");
  }
  S().Word(kGmeClasses) = h;
  S().Word(kGmeMoments) = mcount;
  for (int i = 1; i <= h; ++i) S().gme_prior[static_cast<std::size_t>(i)] = 1.0;
  if (count <= 2) return OptionOutcome::kDone;
  if (count != 2 + h) return x.Fail(542, "Error in priors for w0(h) in GME or wrong number");
  double sum = 0.0;
  for (int i = 1; i <= h; ++i) {
    const double w = values[static_cast<std::size_t>(2 + i)];
    if (!(w > 0.0)) return x.Fail(542, "Priors for w0(h) must be > 0 and sum to 1.");
    sum += w;
  }
  if (std::fabs(sum - 1.0) > 1e-6) return x.Fail(542, "Priors for w0(h) must be > 0 and sum to 1.");
  for (int i = 1; i <= h; ++i)
    S().gme_prior[static_cast<std::size_t>(i)] = values[static_cast<std::size_t>(2 + i)];
  return OptionOutcome::kDone;
}

OptionOutcome ReadFunctionTextOption(ModelOptionContext& x, const ModelOptionRow& row) {
  int p = x.Pos(2);
  const int n = ReadEquationNumber(p);
  if (n == 0 || n > row.value)
    return x.Fail(212, "SURE or 3SLS:EQn=list. n is invalid, nonpositive or > 20.");
  const int value = C(p) == '=' || C(p) == ':' ? p + 1 : p;
  const auto k = static_cast<std::size_t>(n);
  S().function_position[k] = value;
  S().function_end[k] = x.seg.end;
  S().Word(kFunctionCount) = std::max(S().Word(kFunctionCount), n);
  return OptionOutcome::kDone;
}

void TryLiteralKeys(SubcommandSegment& seg, LiteralKeyResult& result, int& code, int& err) {
  code = 0;
  err = 0;
  result = LiteralKeyResult{};
  std::string key(CommandBuffer.View(seg.start, std::min(seg.start + 2, seg.end - 1)));
  key.resize(3, ' ');
  // The current model's family reads its own literal keys before the shared chain.
  // A row that leaves the segment to the shared keys may hand them another key and new text.
  int family_slot = 0;
  LiteralHandOn hand_on;
  if (ReadFamilyOption(OptionStage::kLiteral, key, 0, seg, code, err, &family_slot, &hand_on)) {
    result.taken = true;
    result.slot = err == 0 ? family_slot : 0;
    return;
  }
  if (!hand_on.key.empty()) key = hand_on.key;
  Ctx x{seg, key, code, err, std::move(hand_on.rewrite)};
  for (const Row& r : Chain()) {
    if (!KeyMatches(r.key, x.key) || !r.models.Has(CurrentModelCode)) continue;
    if (r.guard != nullptr && !r.guard(x)) continue;
    if (r.action != nullptr && !r.action(x)) {
      result.taken = true;
      return;
    }
    if (r.act == Act::kSynonym) {
      x.key = std::string(r.becomes);
      seg.start += r.shift;
      continue;
    }
    result.taken = true;
    if (r.act == Act::kSet) S().Word(r.word) = r.value;
    if (r.act == Act::kSlot) {
      seg.start += r.shift;
      result.slot = r.slot;
    }
    result.rewrite = x.rewrite;
    return;
  }
  result.key = x.key;
  result.rewrite = x.rewrite;
  result.taken = !x.rewrite.empty();
}

bool SharedLiteralKeyApplies(std::string_view key, int model) {
  // Two keys meet when one begins the other.
  auto meet = [&](std::string_view a) {
    return a.substr(0, key.size()) == key || key.substr(0, a.size()) == a;
  };
  for (const Row& r : Chain()) {
    if (!r.models.Has(model)) continue;
    if (meet(r.key)) return true;
    if (r.act == Act::kSynonym && meet(r.becomes)) return true;
  }
  return false;
}

}  // namespace tbk

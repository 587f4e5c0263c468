// The model command pre-scan (see prescan.h). The steps run in a fixed order: ROSTER, the
// estimation defaults, the product table, the _SAMPLE_ and LOGL_OBS columns, the plot texts,
// IMPUTE and ANOVA, the ;IF[...] model sample, the aliases and resets, the cleaning of the
// text, the segment scan through the key table (model_switches.h), and the closing sequence:
// packing the lists, the required lists, panel recoding, listwise deletion, weights, the panel
// check and the SETPANEL test. Every failure leaves through one exit: its report and
// CurrentModelCode := 0.
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/results/first_step_scores.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/family_options.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/records/model_results_store.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/imputation/imputation.h"
#include "fsrc/estimation/keys/expand_terms.h"
#include "fsrc/estimation/keys/model_options.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/optimizer_settings.h"
#include "fsrc/estimation/prescan/column_moments.h"
#include "fsrc/estimation/prescan/defaults_command.h"
#include "fsrc/estimation/prescan/group_mean_column.h"
#include "fsrc/estimation/prescan/namelist_sort.h"
#include "fsrc/estimation/prescan/product_terms.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/plot_texts.h"
#include "fsrc/estimation/results/posting.h"
#include "fsrc/numerics/kernel_estimation.h"
#include "fsrc/numerics/panel_group_check.h"
#include "fsrc/transform/conditions.h"
#include "fsrc/transform/panel_setup.h"
#include "fsrc/transform/reject_include.h"
#include "platform/recio/format.h"

namespace tbk {

PrescanHooksRecord PrescanHooks;

namespace {

// The pre-scan's own words that last beyond the scan (the model sample until
// AfterModelCommand gives it up once the model has run).
struct PrescanStateRecord {
  std::string command_head;     // the first 20 characters of the command text
  int model_sample_active = 0;  // 1 while a ;IF[...] model sample is in force
  int current_key_slot = 0;
  int lhs_name_start = 0;  // the LHS text span of an imputation equation
  int lhs_name_end = 0;
  int product_term_count = 0;
  // The count block handed to SetEstimationControls.
  Table<int, 6> control_integers{};
  Table<double, 2> control_doubles{};
  double weight_sum = 0.0;
};
PrescanStateRecord PrescanState;

constexpr int kCommandHeadLength = 20;
constexpr int kIfSearchLimit = 9990;
constexpr int kConditionCheckSlot = 1;  // the slot INCLUDE compiles into as well
constexpr int kMissingCodeInDataWarning = 1211;
constexpr int kEmptySampleError = 421;

// The failure exit of the pre-scan: the report and model 0.
struct Failure {
  int code = 0;
};

char C(int p) {
  return p >= 1 && p <= kCommandBufferLength ? CommandBuffer[p] : ' ';
}
ModelVariableListRecord& L() {
  return ModelVariableList;
}
ModelCommandSwitchesRecord& S() {
  return ModelCommandSwitches;
}

void FailWith(int code) {
  int err = 0;
  ReportError(code, err);
  CurrentModelCode = 0;
}
void FailWithText(int code, std::string_view text) {
  SetMessage(text);
  FailWith(code);
}

// The rows that hold data.
int UsedRows() {
  const DataAreaShapeRecord& s = DataAreaShape;
  return s.DataRowMark > 1 ? s.DataRowMark - 1 : 0;
}

// The variable named name (the last match), created as the next data variable when absent
// and a column is free; 0 when it cannot be created.
int FindOrCreateVariable(std::string_view text) {
  const EngineName name(text);
  int v = FindVariable(name);
  DataAreaShapeRecord& s = DataAreaShape;
  if (v == 0 && s.VariableCount + 2 < s.ColumnsPerRow) {
    ++s.VariableCount;
    v = s.VariableCount + 1;
    SetVariableName(v, name);
  }
  return v;
}

// Calls visit(row) for every observation of the current sample (its SampleCount
// observations: past the last one a walk would go on into rows that hold no data).
template <typename Visit>
void ForEachSampleRow(Visit visit) {
  WalkSample(DataAreaShape.SampleCount, [&](int) { visit(DataAreaShape.CurrentRow); });
}

// From this many rows on, a walk down one column of the data area runs on the lanes: its
// cells lie a row apart, so each is a load from memory, and the lanes wait on theirs at the
// same time.
constexpr int kLaneColumnRows = 16384;

// The _SAMPLE_ and LOGL_OBS columns.
void PrepareSampleColumns(int model) {
  const int sample = FindOrCreateVariable("_SAMPLE_");
  const int used = UsedRows();
  // Every row lies wholly inside the area when the last one does; asking for that row's
  // cells fills the area to it, so that the lanes only write.
  if (sample > 1 && used >= kLaneColumnRows && sample - 1 <= DataAreaShape.ColumnsPerRow &&
      DataRowCellsToWrite(used) != nullptr) {
    // The ranges write only their own rows; the area holds them all (no lane fills it).
    RunOnWorkerLanes(used, CriterionLaneCount(), [&](int from, int to) {
      for (int r = from + 1; r <= to; ++r) DataRowCellsToWrite(r)[sample - 1] = 0.0;
    });
  } else if (sample > 1) {
    const int rows = used;
    for (int r = 1; r <= rows; ++r) {
      double* cells = DataRowCellsToWrite(r);
      if (cells != nullptr && sample - 1 <= DataAreaShape.ColumnsPerRow)
        cells[sample - 1] = 0.0;
      else
        StoreDataCell(r, sample - 1, 0.0);
    }
  }
  if (KeepsNoLoglObs(model)) return;
  const int logl = FindOrCreateVariable("LOGL_OBS");
  if (logl > 1)
    WalkSampleRowBlocks(DataAreaShape.SampleCount, [&](const int* rows, int n) {
      for (int i = 0; i < n; ++i) SetDataCellMissing(rows[i], logl - 1);
    });
}

// The ;IF[condition] model sample. Returns false when the command ends here.
bool SetUpModelSample(int model, bool& bare_simulate) {
  bare_simulate = false;
  int at = 0;
  for (int p = 1; p <= kIfSearchLimit; ++p) {
    if (C(p) == '$' && at == 0) break;
    if (C(p) == 'I' && C(p + 1) == 'F' && C(p + 2) == '[') {
      at = p;
      break;
    }
  }
  if (at == 0) return true;
  const int open = at + 2;
  int close = 0;
  for (int p = open + 1; p <= kCommandBufferLength; ++p)
    if (C(p) == ']') {
      close = p;
      break;
    }
  if (close == 0) {
    FailWithText(701, "Did not find closing ] for MODEL;IF[sample setting]...");
    return false;
  }
  bool replacement = false;
  if (C(close + 1) == '=') {
    replacement = true;
    for (int p = close + 2; p <= kCommandBufferLength; ++p)
      if (C(p) == ']') {
        close = p;
        break;
      }
  }
  // Read before the aliases: the model number as typed names the bare form.
  if (ModelTableLists(model, &ModelOptionTable::bare_sample_models) && C(close + 1) == '$')
    bare_simulate = true;
  const std::string condition(CommandBuffer.View(open + 1, close - 1));
  const int dollar = CommandBuffer.EndPosition();
  std::string rest(CommandBuffer.View(1, at - 1));
  rest += CommandBuffer.View(close + 1, dollar > close ? dollar : close + 1);
  if (rest.empty() || rest.back() != '$') rest += '$';

  // The marker: missing everywhere, 1 in the current sample.
  const int marker = FindOrCreateVariable("MDLSMPL_");
  if (marker <= 1) {
    FailWithText(701, "No room for the model sample marker MDLSMPL_.");
    return false;
  }
  for (int r = 1; r <= UsedRows(); ++r) SetDataCellMissing(r, marker - 1);
  WalkSampleRows(DataAreaShape.SampleCount,
                 [&](int, int row) { StoreDataCell(row, marker - 1, 1.0); });

  const std::string include = replacement ? condition + "$" : "NEW;" + condition + "&MDLSMPL_=1$";
  CommandBuffer.Assign(include);
  bool ok = true;
  {
    const RestoreOnExit command_number(CurrentCommandNumber);
    if (!replacement) {
      // The condition is compiled once here so that a bad condition is reported once and an
      // empty model sample is known before the sample changes.
      int status = 0;
      CompileCondition(kConditionCheckSlot, 5, static_cast<int>(include.size()) - 1, status);
      if (status != 0) ok = false;
      int kept = 0;
      if (ok)
        ForEachSampleRow([&](int) {
          int flag = 0;
          EvaluateCondition(kConditionCheckSlot, flag);
          kept += flag;
        });
      if (ok) {
        CurrentCommandNumber = kVerbInclude;
        RunRejectOrIncludeCommand();  // reports error 29 itself when nothing is left
        if (kept == 0) ok = false;
      }
    } else {
      CurrentCommandNumber = 0;
      RunRejectOrIncludeCommand();
    }
  }
  CommandBuffer.Assign(rest);
  if (!ok) {
    CurrentModelCode = 0;
    return false;
  }
  PrescanState.model_sample_active = 1;
  return true;
}

// ---------------------------------------------------------------- aliases

// An alias of a family's model (its option table): the model it becomes, and what it sets
// after the resets of that model (form word 3, or the family's own words).
struct ModelAlias {
  int model;
  int becomes;
  int form3;
  void (*set)(ModelCommandRecord& command);
};

std::optional<ModelAlias> FindAlias(int model) {
  if (const ModelFormAlias* f = FindModelFormAlias(model))
    return ModelAlias{f->model, f->becomes, f->form3, f->set};
  return std::nullopt;
}

// Returns the model of the GLIM command, 0 after a reported error.
int ResolveGlim() {
  int pos = 0;
  int end = 0;
  FindSubcommand("MODE", pos, end);
  if (pos == 0) {
    FailWithText(802, "GLIM\tcommand must contain ;MODEL=type.");
    return 0;
  }
  const int value = pos + 6;
  std::string type;
  for (int p = value; p < end && type.size() < 4; ++p) type += C(p);
  type.resize(4, ' ');
  int match = 0;
  for (int k = 1; k <= kDistributionNameCount && match == 0; ++k)
    if (C(pos + 5) == '=' && DistributionNameEntry(k) == type) match = k;
  if (match == 0) {
    FailWithText(802, "Unrecognized model type in GLIM;Model=type.");
    return 0;
  }
  if (match <= 7) {
    // Cut the ;MODEL= sub-command out: the text after it moves left over it.
    const int dollar = CommandBuffer.EndPosition();
    const int from = C(end) == '$' ? (pos > 1 ? pos - 1 : pos) : pos;
    const int after = C(end) == '$' ? end : end + 1;
    std::string text(CommandBuffer.View(1, from - 1));
    text += CommandBuffer.View(after, dollar);
    CommandBuffer.Assign(text);
  }
  // The model a family's option table names for the distribution.
  return FindGlimDistributionModel(type);
}

void ApplyAliasAction(const ModelAlias& a, ModelCommandRecord& command) {
  if (a.set != nullptr)
    a.set(command);
  else
    S().form(3) = a.form3;
}

// ---------------------------------------------------------------- resets

void ResetForModel(int m, ModelCommandRecord& command) {
  ResetModelCommandSwitches();
  // The words an estimator sets for its predictions and (but for PARTIALS) the outcome form
  // of the stored set-up start afresh.
  ResetPredictionRecords();
  // The partial-effects set-up of the last model: only PARTIALS reads its outcome form.
  if (!ModelTableLists(m, &ModelOptionTable::partials_form_models))
    PartialsModelSetup.outcome_form = 0;
  OptimizerSettings.method = kMethodBfgs;
  if (ModelTableLists(m, &ModelOptionTable::newton_models))
    OptimizerSettings.method = kMethodNewton;
  if (ModelTableLists(m, &ModelOptionTable::fresh_type_models)) NonlinearModelType = 0;
  const bool no_replications = ModelTableLists(m, &ModelOptionTable::no_replication_models);
  ResetPrescanRecords();
  command.random_parameters = RandomParametersSetupRecord::Fresh(
      no_replications ? 0 : OptimizerSettings.simulation_replications);
  command.choice_switches = ChoiceModelSwitchesRecord{};
  if (const auto start = FindModelPrescanHook(m, &ModelOptionTable::start)) start(m);
  ModelVariableListRecord& l = L();
  l.entry.fill(0);
  l.weight_variable = 1;
  l.weight_scale = 1.0;
  l.variant_word = 0;
  l.first_variable = 0;
  l.lhs_count = l.rhs_count = l.instrument_count = 0;
  l.group_word = ModelTableLists(m, &ModelOptionTable::no_group_models) ? 0 : 1;
  l.periods_word = 0;
  l.extra_count = ModelTableLists(m, &ModelOptionTable::no_extra_count_models) ? 0 : 1;
  l.derived_count = 0;
  PanelSetup.period_word = 0;
}

// The text without a leading ';', ";;" or ";$".
void CleanCommandText() {
  for (;;) {
    const int dollar = CommandBuffer.EndPosition();
    if (dollar == 0) return;
    int cut = 0;
    if (C(1) == ';') {
      cut = 1;
    } else {
      for (int p = 1; p < dollar; ++p)
        if (C(p) == ';' && (C(p + 1) == ';' || C(p + 1) == '$')) {
          cut = p;
          break;
        }
    }
    if (cut == 0) return;
    std::string text(CommandBuffer.View(1, cut - 1));
    text += CommandBuffer.View(cut + 1, dollar);
    CommandBuffer.Assign(text);
  }
}

// A segment ( scalar relation value ). Returns false after a reported error.
bool ConditionalModelCommand(int start, int end) {
  int rel = 0;
  for (int p = start + 1; p < end - 1 && rel == 0; ++p)
    if (C(p) == '=' || C(p) == '#' || C(p) == '>' || C(p) == '<') rel = p;
  if (rel == 0) {
    FailWithText(804, "Setup for conditional model command has an error.");
    return false;
  }
  const EngineName name(CommandBuffer.View(start + 1, rel - 1));
  const int slot = FindScalar(name.upper());
  if (slot == 0) {
    FailWithText(804, "Model ; (scalar reln value) ... $. Scalar unknown");
    return false;
  }
  const double scalar = ScalarTable.value[static_cast<std::size_t>(slot)];
  // The value ends at the ')': read it from a copy that stops there.
  const char saved = CommandBuffer[end - 1];
  CommandBuffer[end - 1] = '$';
  double value = 0.0;
  int ivalue = 0;
  int err = 0;
  ParseNumericValue(rel + 1, value, ivalue, 0, err);
  CommandBuffer[end - 1] = saved;
  if (err != 0) {
    FailWithText(804, "Model ; (scalar reln value) ... $ Bad value given.");
    return false;
  }
  const char r = C(rel);
  bool holds = false;
  if (r == '=') holds = std::fabs(scalar - value) < 1e-6;
  if (r == '#') holds = std::fabs(scalar - value) > 1e-6;
  if (r == '>') holds = scalar > value;
  if (r == '<') holds = scalar < value;
  if (holds) return true;
  FailWithText(804, recio::FormatLine("(A8,' is not ',A1,F12.5,'. Model is not estimated.')",
                                      {std::string(name.padded()), std::string(1, r), value}));
  return false;
}

// A keep name left empty (;Res=, ;Keep=, ;Prob=) on a model whose family says so: the segment
// goes to its key, so that the predictions report the missing name rather than pass it over.
bool EmptyKeepName(int start, int end) {
  if (!ModelTableLists(CurrentModelCode, &ModelOptionTable::empty_keep_name_models)) return false;
  const std::string_view segment = CommandBuffer.View(start, end - 1);
  return segment == "RES=" || segment == "KEEP=" || segment == "PROB=";
}

// The key of the segment, when the literal keys did not take it whole: found in the table of
// keys and handled, or, without one, a conditional model command in parentheses (DEC passes
// in the decomposition). The segment runs from start to end as the scan found it; seg, code and
// err are as the literal keys left them. Returns false when the command ended in error.
bool ReadSegmentKey(const LiteralKeyResult& literal, int start, int end, SubcommandSegment& seg,
                    int& code, int& err) {
  const std::string key = literal.taken ? std::string(3, ' ') : literal.key;
  int slot = literal.slot;
  if (slot == 0) slot = FindSubcommandKey(key);
  PrescanState.current_key_slot = slot;
  if (slot == 0) {
    if (C(start) == '(' && C(end - 1) == ')') {
      if (!ConditionalModelCommand(start, end)) return false;
    } else {
      FailWithText(
          999, recio::FormatLine("('The specification ;',A3,' is not recognized.',18X)", {key}));
      return false;
    }
  } else {
    HandleSubcommandKey(slot, seg, code, err);
    if (err != 0) {
      if (code != 0)
        FailWith(code);
      else
        CurrentModelCode = 0;  // the handler's service has reported
      return false;
    }
  }
  return true;
}

// The segment scan. Returns false when the command ended in error.
bool ScanSegments(ModelCommandRecord& command) {
  int start = 1;
  bool first = true;
  for (;;) {
    int end = 0;
    for (int p = start; p <= kCommandBufferLength; ++p)
      if (C(p) == ';' || C(p) == '$') {
        end = p;
        break;
      }
    if (end == 0) return true;
    if (first) {
      // The family's rewrite of the verb as typed, before any key is read.
      if (const auto rewrite =
              FindModelPrescanHook(CurrentModelCode, &ModelOptionTable::rewrite_model))
        rewrite(command);
      first = false;
    }
    const bool last = C(end) == '$';
    CommandBuffer[end] = '$';
    SubcommandSegment seg{start, end, &command.family_options, &command.random_parameters,
                          &command.choice_switches};
    if (end > start && (C(end - 1) != '=' || EmptyKeepName(start, end))) {
      int code = 0;
      int err = 0;
      LiteralKeyResult literal;
      TryLiteralKeys(seg, literal, code, err);
      if (err != 0) {
        FailWith(code);
        return false;
      }
      if (!literal.rewrite.empty()) {
        // The segment becomes new text, which the scan reads from its start.
        CommandBuffer[end] = last ? '$' : ';';
        const int dollar = CommandBuffer.EndPosition();
        std::string text(CommandBuffer.View(1, start - 1));
        text += literal.rewrite;
        text += CommandBuffer.View(end, dollar);
        CommandBuffer.Assign(text);
        continue;
      }
      if ((!literal.taken || literal.slot != 0) &&
          !ReadSegmentKey(literal, start, end, seg, code, err))
        return false;
    }
    if (last) return true;
    CommandBuffer[end] = ';';
    start = end + 1;
  }
}

// ---------------------------------------------------------------- closing sequence

// Closing adjustments of switches.
void ClosingAdjustments(ModelCommandRecord& command) {
  int& m = CurrentModelCode;
  ModelCommandSwitchesRecord& s = S();
  if (ModelCommandSwitchesRecord::rp_on() != 0 && s.Word(kCorrelationRequested) != 0) s.form(2) = 1;
  if (s.limits_count() < 0) s.form(3) = 0;
  const bool own_restriction_end =
      ModelTableLists(m, &ModelOptionTable::list_restriction_models) && L().rhs_count > 0;
  if (!own_restriction_end && s.Word(kRestrictionPosition) > 0)
    s.Word(kRestrictionEnd) = ModelCommandSwitchesRecord::auxiliary_option();
  // The adjustments of the model's rules (which may recode it), then those of its table.
  const ModelOptionTable* rules = FindModelPrescanRules(m);
  if (rules != nullptr && rules->close != nullptr) rules->close(m, command);
  const ModelOptionTable* table = FindModelOptionTable(m);
  if (table != nullptr && table->close != nullptr) table->close(m, command);
}

// The command lists its data (;List on a model that says so).
bool ListsItsData(int m) {
  return ModelTableLists(m, &ModelOptionTable::listing_models) && S().Word(kListSwitch) != 0;
}

// The required lists. Returns the code left, 0 when none. The model lists are the pre-scan's
// closing step for every model, as are those of the packing, the deletion and the weights.
int RequiredListCode() {
  const int m = CurrentModelCode;
  if (ModelTableLists(m, &ModelOptionTable::no_required_lists_models) || ListsItsData(m)) return 0;
  // SORT, the pre-scan's own command, needs neither list.
  const bool sort = m == kModelSort;
  int code = 0;
  if (L().rhs_count == 0 && !sort && !ModelTableLists(m, &ModelOptionTable::no_rhs_models))
    code = 94;
  if (L().lhs_count == 0 && !sort && !ModelTableLists(m, &ModelOptionTable::no_lhs_models))
    code = 97;
  if (L().instrument_count == 0 && ModelTableLists(m, &ModelOptionTable::instrument_models))
    code = 98;
  return code;
}

// Packs the staged lists into the model list: LHS, then RHS, then instruments. (A two-step
// estimator's first-step scores would be accumulated over the RHS here; no estimator of this
// version keeps them.)
void PackLists() {
  const int m = CurrentModelCode;
  ModelVariableListRecord& l = L();
  if (!ModelTableLists(m, &ModelOptionTable::last_list_models)) {
    l.last_rhs_count = std::min(l.rhs_count, kRhsStagingSlots);
    for (int i = 1; i <= l.last_rhs_count; ++i)
      l.last_rhs[static_cast<std::size_t>(i)] = l.Entry(kRhsStagingFirst + i - 1);
    l.last_instrument_count = std::min(l.instrument_count, kInstStagingSlots);
    for (int i = 1; i <= l.last_instrument_count; ++i)
      l.last_instruments[static_cast<std::size_t>(i)] = l.Entry(kInstStagingFirst + i - 1);
  }
  std::vector<int> packed;
  for (int i = 0; i < l.lhs_count; ++i) packed.push_back(l.Entry(kLhsStagingFirst + i));
  for (int i = 0; i < l.rhs_count; ++i) packed.push_back(l.Entry(kRhsStagingFirst + i));
  for (int i = 0; i < l.instrument_count; ++i) packed.push_back(l.Entry(kInstStagingFirst + i));
  l.entry.fill(0);
  for (std::size_t i = 0; i < packed.size() && i < kModelListSlots; ++i) l.entry[i + 1] = packed[i];
  l.first_variable = l.Entry(1);
}

// The model's panel form (its family's recode), when a panel is given.
void RecodePanelModels(ModelCommandRecord& command) {
  int& m = CurrentModelCode;
  FamilyOptionSlot& options = command.family_options;
  const bool panel = S().panel_switch() != 0 && NonlinearModelType != -1 &&
                     command.choice_switches.latent_class == 0 &&
                     ModelCommandSwitchesRecord::rp_on() == 0 &&
                     (L().group_word > 1 || L().periods_word != 0);
  if (!panel) return;
  if (const auto recode = FindModelPrescanHook(m, &ModelOptionTable::recode_panel)) recode(options);
}

// A model given as ;Eq1=...;Eq2=...: the lists stay where the scan put them, and the family
// names the equations' variables (add_side_variables).
bool HasEquationLists() {
  return ModelTableLists(CurrentModelCode, &ModelOptionTable::equation_list_models) &&
         L().rhs_count == 0 && S().Word(kEquationCount) > 0;
}

// The variables the estimators read from lists outside the model list: the equations, the
// ;Hfn= variance function where the estimator uses one, and the lists of a family's own keys
// (its table's add_side_variables).
template <typename Add>
void AddSideListVariables(const ModelCommandRecord& command, Add add) {
  const int m = CurrentModelCode;
  const ModelOptionTable* table = FindModelOptionTable(m);
  if (table != nullptr && table->add_side_variables != nullptr) {
    std::vector<int> side;
    table->add_side_variables(m, command, side);
    for (int v : side) add(v);
  }
}

// The variables an observation needs for the model: the entries of the lists, the weights,
// the group word (unless it names no variable), the extra deletion list, the lists the estimators
// read besides and, with design, the cluster, stratum and finite-population variables.
std::vector<int> ModelDataVariables(const ModelCommandRecord& command, bool design) {
  std::vector<int> vars;
  auto add = [&](int v) {
    v = std::abs(v);
    if (v > 1 && std::find(vars.begin(), vars.end(), v) == vars.end()) vars.push_back(v);
  };
  if (!HasEquationLists())
    for (int i = 1; i <= L().Total() && i <= kModelListSlots; ++i) add(L().Entry(i));
  AddSideListVariables(command, add);
  add(L().weight_variable);
  if (!ModelTableLists(CurrentModelCode, &ModelOptionTable::no_group_variable_models))
    add(L().group_word);
  if (design) {
    add(S().Word(kClusterSpec) < 0 ? S().Word(kClusterSpec) : 0);
    add(S().Word(kStratumSpec) < 0 ? S().Word(kStratumSpec) : 0);
    add(S().Word(kFpcSpec) < 0 ? S().Word(kFpcSpec) : 0);
  }
  for (int i = 1; i <= S().Word(kExtraDeletionCount); ++i)
    add(S().extra_deletion[static_cast<std::size_t>(i)]);
  return vars;
}

// Listwise deletion under SKIP. Returns false when the command ends.
bool ApplyListwiseDeletion(ModelCommandRecord& command) {
  const int m = CurrentModelCode;
  command.listwise_deleted_rows.clear();
  if (CommandReaderState.skip_switch != 1 ||
      ModelTableLists(m, &ModelOptionTable::no_deletion_models))
    return true;
  std::vector<int> vars = ModelDataVariables(command, true);
  const int before = DataAreaShape.SampleCount;
  int err = 0;
  command.listwise_deleted_rows =
      DeleteMissingObservations(vars.data(), static_cast<int>(vars.size()), err);
  if (err != 0) {
    // Nothing is left to estimate on: after the table of the variables the command fails
    // as one on an empty sample does.
    FailWith(kEmptySampleError);
    return false;
  }
  const int after = DataAreaShape.SampleCount;
  if (after < before && !IsImputationRunOn() && ImputationRunState.replication_mode == 0) {
    const std::string rule(63, '-');
    WriteOutputLine("");
    WriteOutputLine(rule);
    WriteOutputFormat("('Deleted',I7,' observations with missing data. N is now',I7)",
                      {before - after, after});
    WriteOutputLine(rule);
  }
  return true;
}

// The commands that meet missing values themselves and never take the missing code as a
// value: the families list theirs (the panel regression and the descriptive tables leave them
// out or count them apart, the choice models leave them out, the user-function commands
// refuse them, MTMD's lists name matrices) and may name forms of a model that do.
bool TreatsMissingValuesItself(int m, const FamilyOptionSlot& options) {
  if (ModelTableLists(m, &ModelOptionTable::missing_values_models)) return true;
  const auto meets = FindModelPrescanHook(m, &ModelOptionTable::meets_missing_values);
  return meets != nullptr && meets(m, options);
}

// Without SKIP a model takes the missing code as a value like any other. It says so once, with
// the number of such observations, unless the command leaves them out itself or a replication
// (a bootstrap sample, an imputation pass) runs the model again. The cluster, stratum and
// finite-population variables are not counted: a missing value there is refused (743).
void WarnOfMissingCodeInData(const ModelCommandRecord& command) {
  const int m = CurrentModelCode;
  if (CommandReaderState.skip_switch == 1 || ModelOutputHold == 1 || IsImputationRunOn() ||
      TreatsMissingValuesItself(m, command.family_options))
    return;
  if (m < 1 || m > kModelVerbSlots ||
      CommandDispatchTable.model[static_cast<std::size_t>(m)] == nullptr)
    return;
  std::vector<int> vars = ModelDataVariables(command, false);
  std::erase_if(vars, [](int v) { return v > kObservationSlots; });
  int count = 0;
  if (PlainColumns(vars)) {
    // The cells read in place, the sample's rows a block at a time (ONE is never missing).
    std::vector<int> cells;
    bool within = true;  // every cell lies within a row, so that the row's cells serve
    for (const int v : vars)
      if (v > 1) {
        cells.push_back(v - 1);
        within = within && v - 1 <= DataAreaShape.ColumnsPerRow;
      }
    const auto missing_in = [&](int row) {
      const double* p = within ? DataRowCells(row) : nullptr;
      for (const int c : cells)
        if (IsMissingValue(p != nullptr ? p[c] : FetchDataCell(row, c))) return true;
      return false;
    };
    thread_local std::vector<int> rows_storage;
    std::vector<int>& rows = rows_storage;
    rows.clear();
    WalkSampleRowBlocks(DataAreaShape.SampleCount, [&](const int* block, int n) {
      rows.insert(rows.end(), block, block + n);
    });
    const int n = static_cast<int>(rows.size());
    // The lanes read rows in place, the area filled to the last of them first (asking for
    // its cells fills it), so that no lane fills it.
    if (n >= kLaneColumnRows && within &&
        DataRowCells(*std::max_element(rows.begin(), rows.end())) != nullptr) {
      // A sum of whole numbers: the same whatever the lanes' order.
      std::atomic<int> total{0};
      RunOnWorkerLanes(n, CriterionLaneCount(), [&](int from, int to) {
        int here = 0;
        for (int i = from; i < to; ++i)
          here += missing_in(rows[static_cast<std::size_t>(i)]) ? 1 : 0;
        total.fetch_add(here);
      });
      count += total.load();
    } else {
      for (const int row : rows) count += missing_in(row) ? 1 : 0;
    }
  } else {
    WalkSampleValues(vars, DataAreaShape.SampleCount, [&](int, int, const double* x) {
      for (std::size_t i = 0; i < vars.size(); ++i)
        if (IsMissingValue(x[i])) {
          ++count;
          return;
        }
    });
  }
  if (count == 0) return;
  int warned = 0;
  ReportErrorText(
      kMissingCodeInDataWarning,
      "Missing code in " + std::to_string(count) + " observations; SKIP$ leaves them out", warned);
}

// The weights. Returns false after a reported error.
bool CheckWeights() {
  const int m = CurrentModelCode;
  ModelVariableListRecord& l = L();
  if (l.weight_variable <= 1) return true;
  const bool panel_binary =
      ModelTableLists(m, &ModelOptionTable::panel_weight_models) && S().panel_switch() != 0;
  if (!panel_binary && l.weight_scale != 1.0) {
    const int column = l.weight_variable - 1;
    bool negative = false;
    double sum = 0.0;
    int count = 0;
    WalkSampleRows(DataAreaShape.SampleCount, [&](int, int row) {
      const double w = FetchDataCell(row, column);
      if (w < 0.0) negative = true;
      sum += w;
      ++count;
    });
    if (negative && !ModelTableLists(m, &ModelOptionTable::negative_weight_models)) {
      FailWith(85);
      return false;
    }
    if (sum < 1e-6 || count < 3) {
      FailWith(kEmptySampleError);
      return false;
    }
    l.weight_scale = count / sum;
    PrescanState.weight_sum = sum;
  }
  S().Real(kWeightScaleSaved) = l.weight_scale;
  EngineName name;
  GetVariableName(l.weight_variable, name);
  for (int i = 0; i < EngineName::kLength; ++i)
    S().weight_label[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
  double total = 0.0;
  const auto moments = std::make_unique<ColumnMomentsRecord>();
  ComputeWeightedColumnMoments(l.weight_variable, l.weight_scale, *moments, total);
  return true;
}

// ;Cluster=, ;Stratum=, ;FPC=: the design checked and numbered against the sample. A model
// whose estimator does not feed the cluster sums answers 890 (a model without a routine
// answers it at dispatch). Returns false when the command ends.
bool CheckSampleDesign() {
  const int m = CurrentModelCode;
  const bool design = ClusterSampleSpecRecord::cluster() != 0 ||
                      ClusterSampleSpecRecord::stratum() != 0 ||
                      ClusterSampleSpecRecord::fpc() != 0;
  ClusterSampleSpec.middle_order = 0;
  if (!design) return true;
  const bool has_routine = m >= 1 && m <= kModelVerbSlots &&
                           CommandDispatchTable.model[static_cast<std::size_t>(m)] != nullptr;
  if (!has_routine) return true;  // the dispatch answers 890 for the whole command
  if (!ModelFeedsClusterScores(m)) {
    std::string verb = CommandReaderState.typed_word;
    if (verb.empty()) verb = std::string(ModelVerbEntry(m));
    while (!verb.empty() && verb.back() == ' ') verb.pop_back();
    const char* key = ClusterSampleSpecRecord::cluster() != 0   ? ";Cluster"
                      : ClusterSampleSpecRecord::stratum() != 0 ? ";Stratum"
                                                                : ";FPC";
    FailWithText(kNotAvailableError, verb + key + " is not available in this version.");
    return false;
  }
  // A family whose models count the clusters in units of their own (the choice models' choice
  // situations) checks the design in its driver.
  if (ModelTableLists(m, &ModelOptionTable::own_cluster_design_models)) return true;
  int err = 0;
  DescribeStratifiedSample(err);
  if (err != 0) {
    CurrentModelCode = 0;
    return false;
  }
  return true;
}

// A command whose family says so takes its group sizes from the SETPANEL set-up.
void ApplyGroupSizes(ModelCommandRecord& command) {
  const auto takes = FindModelPrescanHook(CurrentModelCode, &ModelOptionTable::takes_panel_sizes);
  if (takes == nullptr || !takes(command.family_options)) return;
  if (PanelDefinition.defined == 0 || PanelDefinition.size_variable <= 1) return;
  L().periods_word = -PanelDefinition.size_variable;
  PanelSetup.period_word = L().periods_word;
  S().panel_switch() = 1;
  RecodePanelModels(command);
}

// The columns of the GMN(v) terms of the model's lists, filled with the group means of the
// SETPANEL set-up. Returns false after a reported error.
bool FillGroupMeanColumns() {
  for (int i = 1; i <= LagTermCodes.count && i <= kLagTermSlots; ++i) {
    const int c = LagTermCodes.code[static_cast<std::size_t>(i)];
    if (c <= 0 || c % 100 != 99) continue;
    if (DataAreaShape.VariableCount + 4 + i > DataAreaShape.ColumnsPerRow) {
      FailWith(52);
      return false;
    }
    const int size = PanelDefinition.size_variable;
    if (PanelDefinition.defined == 0 || size <= 1) {
      FailWithText(539, "Found GMN(variable). You must SETPANEL first to use this.");
      return false;
    }
    FillGroupMeanColumn(c / 100, i, size);
  }
  return true;
}

bool ClosingSequence(ModelCommandRecord& command) {
  int& m = CurrentModelCode;
  ModelVariableListRecord& l = L();
  SetEstimationControls(l.weight_variable, l.variant_word, 1, l.lhs_count, l.rhs_count,
                        l.instrument_count, l.weight_scale, 0.0, PrescanState.control_integers,
                        PrescanState.control_doubles);
  if (ModelTableLists(m, &ModelOptionTable::controls_only_models)) return true;
  PlotRequestBlockRecord& texts = command.plot_texts;
  if (texts.present[kPlotSubtitle] != 0 && texts.present[kPlotTitle] == 0) {
    int ignored = 0;
    ReportErrorText(451, ";Subtitle=string without ;Title=string is ignored.", ignored);
    texts.present[kPlotSubtitle] = 0;
    texts.text[kPlotSubtitle] = std::string(kPlotTextLength, ' ');
    texts.length[kPlotSubtitle] = 0;
  }
  l.derived_count = l.extra_count - 1 - l.lhs_count;
  if (OptimizerSettings.iteration_limit_override >= 0)
    OptimizerSettings.iteration_limit = OptimizerSettings.iteration_limit_override;
  ClosingAdjustments(command);
  if (!(ModelTableLists(m, &ModelOptionTable::equation_list_models) && l.rhs_count == 0)) {
    const int code = RequiredListCode();
    if (code != 0) {
      FailWith(code);
      return false;
    }
    // A model whose form word 5 is its own word has no panel switch (its panels go by ;Pds).
    const bool panel = (S().panel_switch() != 0 &&
                        !ModelTableLists(m, &ModelOptionTable::own_panel_form_models)) ||
                       PanelSetup.period_word != 0;
    const bool cluster = S().Word(kClusterSwitch) != 0 || S().Word(kClusterSpec) != 0;
    // ;FEM clusters by the panel's groups itself.
    if (panel && cluster && !ModelTableLists(m, &ModelOptionTable::panel_cluster_models) &&
        !FindShortSubcommand("FEM")) {
      FailWithText(745, "Panel estimators (;PDS=...) do not support ;CLUSTER=....");
      return false;
    }
    if (ListsItsData(m)) return true;
    if (!ModelTableLists(m, &ModelOptionTable::unpacked_list_models)) PackLists();
    // ;2Step=NAME: NAME must be one of the regressors, generated from the held equation.
    // (NLSURE's ;2Step is its own: one iteration over the disturbance covariance.)
    if (S().Word(kTwoStepRequest) < 0 && m != kModelNonlinearSure &&
        !SetUpFirstStepScores(-S().Word(kTwoStepRequest), l.entry.base() + l.lhs_count,
                              l.rhs_count)) {
      m = 0;
      return false;
    }
  }
  RecodePanelModels(command);
  if (m == kModelSort) {
    SortDataByVariable();
    return false;
  }
  if (!ApplyListwiseDeletion(command)) return false;
  if (!CheckWeights()) return false;
  if (!CheckSampleDesign()) return false;
  ApplyGroupSizes(command);
  // A command that checks its own panel groups, or reads ;Pds= as a lag count, has no shared
  // group check.
  const auto lags = FindModelPrescanHook(m, &ModelOptionTable::reads_lag_count);
  const bool lag_count = lags != nullptr && lags(m);
  const bool regroups = !command.listwise_deleted_rows.empty() &&
                        ModelTableLists(m, &ModelOptionTable::regroups_after_deletion_models);
  if (S().Word(kNewSwitch) == 0 && !ModelTableLists(m, &ModelOptionTable::own_group_check_models) &&
      !lag_count && !regroups) {
    int flag = m;  // in: the model number; out: the check's error flag
    int warned = 0;
    int min_periods = 0;
    int max_periods = 0;
    CheckPanelGroupCounts(flag, warned, min_periods, max_periods);
    if (flag != 0) {
      m = 0;
      return false;
    }
  }
  if (!FillGroupMeanColumns()) return false;
  // An imputation equation: its slot in the table and its lists.
  if (l.lhs_count >= 1 &&
      !SetUpImputationEquation(l.Entry(1), l.entry.base() + l.lhs_count, l.rhs_count)) {
    m = 0;
    return false;
  }
  if (ModelTableLists(m, &ModelOptionTable::setpanel_models) && S().panel_switch() != 0 &&
      l.group_word <= 1 && l.periods_word == 0 && PanelDefinition.defined == 0) {
    FailWithText(451, "Use SETPANEL before using ;Panel in commands.");
    return false;
  }
  WarnOfMissingCodeInData(command);
  return true;
}

}  // namespace

void RestoreRowsSkippedByPrescan() {
  if (CommandReaderState.skip_switch != 1 || FindVariable(EngineName(kSkipIndicatorName)) == 0)
    return;
  const RestoreOnExit command(CommandBuffer);
  const RestoreOnExit number(CurrentCommandNumber, kVerbInclude);
  CommandBuffer.Assign("NEW;sample=1$");
  CallGeneralRoutine(kVerbInclude);
}

// ---------------------------------------------------------------- the entry points

namespace {

void ReadModelCommand(ModelCommandRecord& command) {
  int& m = CurrentModelCode;
  command.listwise_deleted_rows.clear();
  if (m == kModelRoster) {  // ROSTER is served by its own routine
    if (PrescanHooks.parse_roster != nullptr)
      PrescanHooks.parse_roster();
    else
      ReportCommandNotAvailable();
    return;
  }
  PrescanState.command_head = std::string(CommandBuffer.View(1, kCommandHeadLength));
  // Every model command starts with no user-function evaluation errors counted.
  if (PrescanHooks.reset_user_function_errors != nullptr) PrescanHooks.reset_user_function_errors();
  PrescanState.model_sample_active = 0;
  ClearFirstStepScores();
  PrescanState.current_key_slot = 0;
  ExportFormatSwitch = kExportNothing;
  // While bootstrap replications run, a model's results are held back.
  ModelOutputHold =
      BootstrapAccumulator.number_of_runs > 0 && BootstrapAccumulator.replication_index > 0 ? 1 : 0;
  DefaultsCommand(0);
  ResetPenDefinitions();
  ResetTitleStrings(command.plot_texts);
  // Names an estimator gave result slots 12 and 13 and matrix 3 last until the next model.
  PreviousResultNames.scalar12 = ScalarTable.name[At(12)];
  PreviousResultNames.matrix3 = MatrixTable.name[At(3)];
  ScalarTable.name[At(12)] = EngineName("LMDA");
  ScalarTable.name[At(13)] = EngineName("THETA");
  MatrixTable.name[At(3)] = EngineName("SIGMA");
  // The product terms: the commands that work on the last model keep its terms (bound to
  // their variables by name again); every other command starts without. The kept terms are
  // checked on every model command, so that none is read through a variable that went.
  // NAMELIST and SORT are the pre-scan's own.
  const bool keeps_command_terms =
      m == kModelNamelist || m == kModelSort ||
      ModelTableLists(m, &ModelOptionTable::keeps_product_terms_models);
  if (!keeps_command_terms) CommandTermTable.Clear();
  ResolveInteractionTermNames(CommandTermTable.Count() > 0);
  PrescanState.product_term_count = CommandTermTable.Count();
  PrepareSampleColumns(m);
  int plot_error = 0;
  ParsePlotTextOption(command.plot_texts, plot_error);
  if (plot_error != 0) {
    FailWithText(701, "Expected text in command was not found");
    return;
  }
  if (FindShortSubcommand("LEG")) ParsePlotLineOptions();
  if (m == kModelImpute) {  // IMPUTE: its own front end; an equation is estimated as a model
    m = ParseImputeCommand();
    if (m == 0) return;
  }
  ImputationRunState.current_data_set = 0;
  // A verb that runs as another model (ANOVA) rewrites the command.
  if (const auto rewrite = FindModelPrescanHook(m, &ModelOptionTable::rewrite_command)) rewrite();
  bool bare_simulate = false;
  if (!SetUpModelSample(m, bare_simulate)) return;

  // The model number after GLIM and the aliases, and the family's rewrite of a form of it;
  // then the resets for that model; then what the aliases and the family set.
  if (m == kModelGlim) {
    m = ResolveGlim();
    if (m == 0) return;
  }
  const std::optional<ModelAlias> alias = FindAlias(m);
  if (alias.has_value()) m = alias->becomes;
  const int aliased_model = m;
  const auto after_resets = FindModelPrescanHook(m, &ModelOptionTable::after_resets);
  if (const auto form = FindModelPrescanHook(m, &ModelOptionTable::after_aliases))
    form(alias.has_value());
  ResetForModel(m, command);
  command.family_options.Clear();  // the family keys start from the model's defaults
  if (alias.has_value()) ApplyAliasAction(*alias, command);
  if (after_resets != nullptr) after_resets(aliased_model);
  if (bare_simulate) CommandBuffer.Assign("$");

  CleanCommandText();
  if (m == kModelNamelist) {
    RunNamelistCommand();
    return;
  }
  if (!ScanSegments(command)) {
    if (m != 0) m = 0;
    return;
  }
  if (!ClosingSequence(command)) return;
  if (OutputSwitches.DebugMode == 1) ListPrescanResult();
}

}  // namespace

void PrescanModelCommand(ModelCommandRecord& command) {
  ReadModelCommand(command);
}

bool ModelSampleInForce() {
  return PrescanState.model_sample_active != 0;
}

void AfterModelCommand(ModelCommandRecord&) {
  FinishImputeCommand();
  if (PrescanState.model_sample_active == 0) return;
  PrescanState.model_sample_active = 0;
  const RestoreOnExit command_text(CommandBuffer);
  const RestoreOnExit command_number(CurrentCommandNumber, kVerbInclude);
  CommandBuffer.Assign("NEW;MDLSMPL_=1$");
  RunRejectOrIncludeCommand();
}

std::vector<int> DeleteMissingObservations(const int* list, int n, int& err) {
  err = 0;
  DataAreaShapeRecord& shape = DataAreaShape;
  const int start_count = shape.SampleCount;
  std::vector<int> valid(static_cast<std::size_t>(std::max(n, 0)), start_count);
  std::vector<int> drop;
  ForEachSampleRow([&](int row) {
    bool any = false;
    for (int i = 0; i < n; ++i) {
      const int v = std::abs(list[i]);
      if (v <= 1 || v > kObservationSlots) continue;
      if (IsMissingValue(CurrentObservation[static_cast<std::size_t>(v)])) {
        --valid[static_cast<std::size_t>(i)];
        any = true;
      }
    }
    if (any) drop.push_back(row);
  });
  if (drop.empty()) return drop;
  for (int row : drop) SetSampleFlag(row, false);
  shape.SampleCount -= static_cast<int>(drop.size());
  shape.FullSampleSwitch = 0;
  if (shape.SampleCount > 0) return drop;
  WriteOutputLine(std::string(60, '*'));
  WriteOutputLine("Missing values have reduced the sample to zero observations!");
  WriteOutputLine("Listwise deletions have collecively eliminated all observs. ");
  WriteOutputLine("The active sample will be restored to its previous setting. ");
  WriteOutputLine("Variable   Missing Obs.  Valid Obs.");
  for (int i = 0; i < n; ++i) {
    const int kept = valid[static_cast<std::size_t>(i)];
    if (kept >= start_count) continue;
    EngineName name;
    GetVariableName(std::abs(list[i]), name);
    WriteOutputFormat("(A8,I11,I13)", {std::string(name.padded()), start_count - kept, kept});
  }
  WriteOutputLine(std::string(60, '*'));
  // The sample in force before the deletion comes back.
  for (int row : drop) SetSampleFlag(row, true);
  shape.SampleCount = start_count;
  err = 1;
  return drop;
}

void ResetPrescanWorkspace() {
  ResetExpandListTable();
  ModelVariableList = ModelVariableListRecord{};
  PrescanState = PrescanStateRecord{};
  ResetModelCommandSwitches();
  ResetPrescanRecords();
  NonlinearModelType = 0;
}

void ListPrescanResult() {
  const ModelVariableListRecord& l = ModelVariableList;
  WriteOutputFormat("('Model',I4,'  LHS',I4,'  RHS',I4,'  Inst',I4)",
                    {CurrentModelCode, l.lhs_count, l.rhs_count, l.instrument_count});
  std::string line = "List:";
  for (int i = 1; i <= l.Total() && i <= kModelListSlots; ++i) {
    EngineName name;
    GetVariableName(l.entry[static_cast<std::size_t>(i)], name);
    const std::string item = " " + name.str();
    if (line.size() + item.size() > kOutputLineLength) {
      WriteOutputLine(line);
      line = "     ";
    }
    line += item;
  }
  WriteOutputLine(line);
  WriteOutputFormat(
      "('Weight',I4,'  Group',I6,'  Periods',I6,'  Extra',I4,'  Derived',I4)",
      {l.weight_variable, l.group_word, l.periods_word, l.extra_count, l.derived_count});
}

bool NormaliseWeightsToCount(std::vector<double>& w, double count, int& err) {
  double sum = 0.0;
  for (const double v : w) sum += v;
  if (!(sum > 1e-6)) {
    ReportError(421, err);
    return false;
  }
  for (double& v : w) v *= count / sum;
  return true;
}

}  // namespace tbk

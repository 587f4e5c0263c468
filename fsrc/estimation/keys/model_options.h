// The option tables of the model families. The pre-scan reads the keys every model shares
// itself (model_switches.h, the literal keys and the key table); the keys of a family's own
// models are rows of a table the family declares and dispatch registers with the model numbers
// it serves (RegisterModelOptionTable), as it registers criteria. A row names its key, the
// field of the family's options record it fills, its reader and its validator, and where the
// scan consults it:
//
//   - kLiteral: on the segment's first letters, before the shared literal keys are tried. A
//     family's literal key is one no shared literal key reads on that model, so the row sees
//     every segment that chain would have handed it.
//   - kKey: on the key-table slot the segment was found in, before the table's remaps and the
//     shared result names (;Keep=, ;Res=, ;Prob=, ;Group=, ;CProb=): the row reads the key
//     itself, or (with `slot`) hands the segment to that slot's reading, skipping those steps.
//   - kTable: on the key-table slot the segment was found in (after the table's remaps), in
//     place of the slot's shared handler, or before it when the row leaves it the rest.
//
// The readers fill the family's record in the option slot of the command being read (the
// segment's `options`, ModelCommandRecord::family_options), which starts empty for every model
// command; the model routine reads its record there, and no family keeps one between commands.
// The pre-scan's hooks that read or fill the family's record are handed the slot.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fsrc/core/records/model_command.h"
#include "fsrc/estimation/keys/subcommand_segment.h"

namespace tbk {

enum class OptionStage { kLiteral, kKey, kTable };

// What a reader made of the segment.
enum class OptionOutcome {
  kDone,    // the segment is read
  kShared,  // the row's part is read; the shared reading of the key goes on
  kFailed,  // code and err are set (for codes above 450 MessageBuffer holds the text)
};

// kLiteral: what a row that leaves the segment to the shared literal keys (kShared) hands them:
// the key they go on with (a synonym; empty: the key as typed) and the segment's new text, which
// the scan reads again (empty: none).
struct LiteralHandOn {
  std::string key;
  std::string rewrite;
};

// The segment a row reads, with the model and the slot it was found in (0 on the literal
// stage).
struct ModelOptionContext {
  SubcommandSegment& seg;
  int model = 0;
  int slot = 0;
  int& code;
  int& err;
  LiteralHandOn hand_on{};  // kLiteral: what a kShared reader hands the shared literal keys

  // The option record of the command being read, which the family's readers fill: a fresh
  // record of type R (its defaults) on the family's first key.
  template <typename R>
  R& Fill() const {
    return seg.options->Fill<R>();
  }
  // The command's random-parameter set-up.
  RandomParametersSetupRecord& RandomParameters() const { return *seg.random_parameters; }
  // The command's model-form switches.
  ChoiceModelSwitchesRecord& ChoiceSwitches() const { return *seg.choice; }
  // The record of type R the command's keys filled so far, nullptr when none.
  template <typename R>
  const R* Filled() const {
    return seg.options->Find<R>();
  }
  // The character at seg.start + offset (blank outside the buffer).
  char At(int offset) const;
  int Pos(int offset) const { return seg.start + offset; }
  // The position after the segment's first '=', 0 when it has none.
  int AfterEquals() const;
  OptionOutcome Fail(int failure_code, std::string_view text = {});
  // The number at pos (ParseNumericValue); false when unreadable.
  bool ReadNumber(int pos, double& value, int& ivalue, bool integer = false) const;
};

// The field of the family's options record that a row fills, or the model-form switch of the
// command (nothing when the reader fills shared words only).
using OptionField = std::variant<std::monostate, int*, double*, int ChoiceModelSwitchesRecord::*>;

struct ModelOptionRow;
using OptionReader = OptionOutcome (*)(ModelOptionContext&, const ModelOptionRow&);
// Checks the value a reader read; false after x.Fail.
using OptionValidator = bool (*)(ModelOptionContext&, double value);
using OptionCondition = bool (*)(const ModelOptionContext&);

struct ModelOptionRow {
  std::string_view key;  // the key's first letters (three; as the reader upper-cased them)
  OptionStage stage = OptionStage::kTable;
  std::vector<int> models{};  // the models of the table it applies to; empty: all of them
  OptionField field{};
  OptionReader read = nullptr;
  OptionValidator check = nullptr;
  OptionCondition applies = nullptr;  // a further condition on the segment or the switches
  int value = 1;                      // the value the plain readers write
  int slot = 0;  // kLiteral, kKey: the key-table slot the segment then goes to (0: none)
  // kLiteral: a shared literal key of the same letters also applies to the model; the row adds
  // its part and hands the segment on to it (kShared), or reads the segment in its place.
  bool shares_key = false;
  // kLiteral: the key the shared literal keys go on with when the row leaves them the segment
  // (a synonym of this model's; a row without a reader then only renames the key).
  std::string_view becomes{};

  bool Serves(int model) const;
};

// A model number that names a form of one of the family's models: the command runs as model
// `becomes` with form word 3 := form3, or, when the alias has `set`, with what set sets (after
// the resets of the model).
struct ModelFormAlias {
  int model = 0;
  int becomes = 0;
  int form3 = 0;
  void (*set)(ModelCommandRecord& command) = nullptr;
};

// A distribution GLIM;Model= names (its four letters, blank-padded) and the model it runs.
struct GlimDistribution {
  std::string_view name;
  int model = 0;
};

// A family's options: its rows, and what the pre-scan asks of the family's models beyond their
// keys.
struct ModelOptionTable {
  std::vector<ModelOptionRow> rows;
  std::vector<int> newton_models{};          // a command starts with Newton's method
  std::vector<int> fresh_type_models{};      // a command starts with NonlinearModelType 0
  std::vector<int> panel_weight_models{};    // with ;Panel the weights are taken as given
  std::vector<int> no_replication_models{};  // a command sets up no simulation replications
  std::vector<int> no_group_models{};        // the group word starts at 0, not ONE
  std::vector<int> no_extra_count_models{};  // the extra count word starts at 0, not 1
  // Without SKIP the command meets missing values itself: no note of them, no missing code
  // taken as a value.
  std::vector<int> missing_values_models{};
  // The variables of the lists the family's estimators read beside the model list (for the
  // listwise deletion), in the order the deletion is to name them.
  void (*add_side_variables)(int model, const ModelCommandRecord& command,
                             std::vector<int>& out) = nullptr;
  // The family's last adjustments of the switches, at the end of the scan's closing ones.
  void (*close)(int model, ModelCommandRecord& command) = nullptr;
  std::vector<ModelFormAlias> aliases{};               // the model numbers of the family's forms
  std::vector<GlimDistribution> glim_distributions{};  // GLIM's names of the family's models
  // How the shared list keys read the lists of the family's models (variables, when a model is
  // in none of these lists):
  std::vector<int> matrix_lhs_models{};        // ;Lhs= names matrices only
  std::vector<int> matrix_first_lhs_models{};  // ;Lhs= names matrices, or else variables
  // ;Lhs= leaves the extra count word as it was (the other models keep room after the list)
  std::vector<int> lhs_without_extra_count_models{};
  // ;Rhs=, ;Rh1= may name matrices (unless the list starts with '*'; "[n]" gives their count);
  // else the variables are read
  std::vector<int> matrix_first_rhs_models{};
  std::vector<int> matrix_rhs_models{};     // ;Rhs=, ;Rh1= name matrices only
  std::vector<int> attribute_rhs_models{};  // ;Rhs= lists choice attributes (no EXPAND items)
  std::vector<int> long_rhs_models{};       // ;Rhs= is a long list; ;Rh1= takes no EXPAND items
  // The model keeps no observation's log-likelihood but may run on an imputed data set.
  std::vector<int> imputation_models{};

  // What the pre-scan's steps ask of the family's models besides, in the order of the steps.
  // A model that may be given without ;IF[...]'s sub-commands: "MODEL;IF[...]$" alone runs the
  // command on no sub-commands (read before the aliases, on the model number as typed).
  std::vector<int> bare_sample_models{};
  // After the shared resets: the optimiser settings the family's model starts from.
  void (*start)(int model) = nullptr;
  std::vector<int> partials_form_models{};  // the stored set-up's outcome form is not reset
  // On the first segment, before any key is read: the family's rewrite of the model number as
  // typed (CurrentModelCode) into the model its keys are read as, with the words it sets.
  void (*rewrite_model)(ModelCommandRecord& command) = nullptr;
  // An empty ;Res=, ;Keep= or ;Prob= goes to its key (which reports the missing name).
  std::vector<int> empty_keep_name_models{};
  // With a ;Rhs= list the restriction end stays as the model's keys left it.
  std::vector<int> list_restriction_models{};
  // The required lists: none checked; no ;Rhs= needed (error 94); no ;Lhs= needed (97);
  // instruments needed (98).
  std::vector<int> no_required_lists_models{};
  std::vector<int> no_rhs_models{};
  std::vector<int> no_lhs_models{};
  std::vector<int> instrument_models{};
  // With ;List the command lists its data: no required lists, and the closing sequence ends
  // before the packing.
  std::vector<int> listing_models{};
  // Without a ;Rhs= list the model's lists are its ;Eqn= equations (the family's
  // add_side_variables names them): no required lists and no packing, and the deletion reads
  // the equations in place of the model list.
  std::vector<int> equation_list_models{};
  std::vector<int> no_group_variable_models{};  // the group word names no variable to delete on
  std::vector<int> own_panel_form_models{};     // form word 5 is the model's own, no panel switch
  std::vector<int> panel_cluster_models{};      // a panel takes ;Cluster= (no error 745)
  std::vector<int> unpacked_list_models{};      // the lists stay where the scan staged them
  std::vector<int> last_list_models{};          // the last model's lists stay for the command
  // With a panel (;Panel and groups or periods, no random parameters): the model's panel form.
  void (*recode_panel)(FamilyOptionSlot& options) = nullptr;
  // The command checks its ;Cluster= design itself, once it knows its rows (no description of
  // the stratified sample at the pre-scan).
  std::vector<int> own_cluster_design_models{};
  std::vector<int> no_deletion_models{};  // no listwise deletion under SKIP
  // Beyond missing_values_models: a form of the model that meets missing values itself.
  bool (*meets_missing_values)(int model, const FamilyOptionSlot& options) = nullptr;
  std::vector<int> negative_weight_models{};  // negative weights are taken (no error 85)
  // True when the command takes its group sizes from the SETPANEL set-up (the periods word,
  // the panel switch and the panel recode follow).
  bool (*takes_panel_sizes)(const FamilyOptionSlot& options) = nullptr;
  // True when ;Pds= is read as a lag count, not as a panel: no panel group check.
  bool (*reads_lag_count)(int model) = nullptr;
  std::vector<int> own_group_check_models{};  // the command checks its own panel groups
  // After the listwise deletion of SKIP the command counts its panel groups on the sample
  // before the deletion (so the shared check of the reduced sample does not apply).
  std::vector<int> regroups_after_deletion_models{};
  // ;Panel without ;Str=, ;Pds= or SETPANEL is refused (error 451).
  std::vector<int> setpanel_models{};
  std::vector<int> controls_only_models{};  // the closing sequence ends after the controls
  // Commands that work on the last model keep its product terms (as typed, before the
  // aliases); every other model command starts without.
  std::vector<int> keeps_product_terms_models{};
  // Before the model sample: a verb that runs as another model rewrites the command text and
  // the model number (CurrentModelCode).
  void (*rewrite_command)() = nullptr;
  // After the aliases, before the resets: the family's rewrite of a form of the model (the
  // text and CurrentModelCode); aliased: an alias named the model.
  void (*after_aliases)(bool aliased) = nullptr;
  // After the resets and what the alias set: the words of the model the aliases gave (looked
  // up, and called with that model, before after_aliases may rewrite it).
  void (*after_resets)(int model) = nullptr;
  // The shared panel forms the pre-scan's panel recode reads: ;Lhs= keeps no room after the
  // list, ;Panel asks for the recode, and ;Pds=, ;Dsp= and ;Tas= keep the panel's periods word.
  std::vector<int> shared_panel_models{};
  // ;Cls: keeps its own restriction kind (1), apart from ;Test: (2); elsewhere both are 2.
  std::vector<int> restriction_kind_models{};
};

// The model of a GLIM distribution name among the registered tables' (0 when none).
int FindGlimDistributionModel(std::string_view name);

// The alias of model among the registered tables' aliases (nullptr when none).
const ModelFormAlias* FindModelFormAlias(int model);

// True when model's table or its pre-scan rules list it in `models` (one of the lists above).
bool ModelTableLists(int model, std::vector<int> ModelOptionTable::*models);

// Binds `table` (which outlives the run) to each of `models`; a later registration of a model
// replaces the earlier one.
void RegisterModelOptionTable(std::initializer_list<int> models, const ModelOptionTable& table);
void ClearModelOptionTables();

// The table registered for model, nullptr when none.
const ModelOptionTable* FindModelOptionTable(int model);

// The row of the current model's table for key on stage (nullptr when none).
const ModelOptionRow* FindModelOptionRow(int model, OptionStage stage, std::string_view key);

// Reads the segment by the current model's row for key on stage, when it has one whose
// condition holds: true when the row read the segment to its end (outcome kDone or kFailed,
// err set on failure), false when the shared reading goes on (no row, or kShared; a literal
// row's hand-on then goes to hand_on).
bool ReadFamilyOption(OptionStage stage, std::string_view key, int slot, SubcommandSegment& seg,
                      int& code, int& err, int* next_slot = nullptr,
                      LiteralHandOn* hand_on = nullptr);

// The plain readers.
// The int field := row.value; the segment is read.
OptionOutcome SetOptionField(ModelOptionContext& x, const ModelOptionRow& row);
// The int field := row.value; the shared reading goes on.
OptionOutcome SetOptionFieldAndShare(ModelOptionContext& x, const ModelOptionRow& row);

// The shared readings a family row may hand a key of its models (model_switches.cpp).
// The value of a numeric key at pos: an integer, or else a real rounded into n; false when
// unreadable.
bool ReadNumericKeyValue(int pos, double& x, int& n);
// ;Pds=T or ;Pds=variable: the group sizes of a panel (errors 99, 742).
OptionOutcome ReadPanelPeriodsOption(ModelOptionContext& x, const ModelOptionRow& row);
// ;Fcn=...: the position and end of the function text.
OptionOutcome ReadFunctionSpanOption(ModelOptionContext& x, const ModelOptionRow& row);
// The key's list read as the second instrument list (;Rh2=; error 111).
OptionOutcome ReadSecondInstrumentsOption(ModelOptionContext& x, const ModelOptionRow& row);
// LIM, PER (and LAM, THE): the limits list; a number in it goes to the row's double field,
// when it has one, and ends the list.
OptionOutcome ReadLimitsOption(ModelOptionContext& x, const ModelOptionRow& row);
// LIM, PER: the limits list read as cut points too (the cut-point list of up to 100 entries).
OptionOutcome ReadCutPointsOption(ModelOptionContext& x, const ModelOptionRow& row);
// HFN, HF1, HF2: the heterogeneity list of the variance function (errors 41, 55).
OptionOutcome ReadHeterogeneityOption(ModelOptionContext& x, const ModelOptionRow& row);
// ;Treatment[=variable] (error 757).
OptionOutcome ReadTreatmentOption(ModelOptionContext& x, const ModelOptionRow& row);
// ;Lhs=list: the left-hand list (error 82).
OptionOutcome ReadLhsOption(ModelOptionContext& x, const ModelOptionRow& row);
// ;Prob[=name]: the probability result name.
OptionOutcome ReadProbabilityNameOption(ModelOptionContext& x, const ModelOptionRow& row);
// ;Model=...: the model form words as the letters give them.
OptionOutcome ReadModelFormOption(ModelOptionContext& x, const ModelOptionRow& row);
// MAX, MXI, ITE, GAM, TAU, where an unreadable value means 50 iterations.
OptionOutcome ReadIterationsOrDefaultOption(ModelOptionContext& x, const ModelOptionRow& row);
// The ;Hold(IMR=name) variable (error 100, 757).
OptionOutcome ReadHeldImrNameOption(ModelOptionContext& x, const ModelOptionRow& row);
// The shared reading of the numeric keys (PDS, RHO, INT, PTS, DSP, DRA, NCL, TAS).
OptionOutcome ReadNumericKeyOption(ModelOptionContext& x, const ModelOptionRow& row);
// The ;Sel=0/0 flags of the limits list.
void ReadSelectionLimitFlags(const SubcommandSegment& segment);
// LIM, PER, TIM (and LAM, THE) on a user function's model: a matrix in the list is one entry
// (its number), and ;Per= takes no variable (error 99).
OptionOutcome ReadFunctionLimitsOption(ModelOptionContext& x, const ModelOptionRow& row);
// PDS, PTS, DRA and TAS (as PDS, two letters on) on the models that draw random parameters or
// latent classes: the draws or points (error 756) and the panel's group sizes (error 742).
OptionOutcome ReadChoiceDrawsOption(ModelOptionContext& x, const ModelOptionRow& row);
// The key's number kept in the periods word (error 99 when unreadable).
OptionOutcome ReadPeriodsValueOption(ModelOptionContext& x, const ModelOptionRow& row);
// TIE, NBT, END, QNT: the value the model takes as a number (errors 754, 309).
OptionOutcome ReadTiesOption(ModelOptionContext& x, const ModelOptionRow& row);
// ;Smooth=f[,f2,f3] (a bare ;Smooth reads from its seventh character): the first smoothing
// value; with three, the second and third too and the quadrature code 2 (error 308 when no
// value is readable).
OptionOutcome ReadSmoothingValuesOption(ModelOptionContext& x, const ModelOptionRow& row);
// SEP, STR: the variable that holds the groups (error 251).
OptionOutcome ReadGroupVariableOption(ModelOptionContext& x, const ModelOptionRow& row);
// ;Par=namelist: the variables that keep the latent class parameters (error 803).
OptionOutcome ReadParameterNamesOption(ModelOptionContext& x, const ModelOptionRow& row);
// REG, SPI, NES, BAR: the plot's regression line, spikes and bars (error 757).
OptionOutcome ReadPlotFormsOption(ModelOptionContext& x, const ModelOptionRow& row);
// ;Endpoints=lo,hi: the pair of axis limits (the shared count word 2, or 0 without a pair).
bool ReadAxisLimitPair(const SubcommandSegment& seg, double& low, double& high);
// ;GME=H[,M][,priors]: the classes and moments of the entropy estimator, H priors positive
// and summing to 1 (error 542; literal_keys.cpp).
OptionOutcome ReadGmeOption(ModelOptionContext& x, const ModelOptionRow& row);
// ;EQn=... and ;FNn=... on the models that read functions: where function n's text starts and
// ends, n from 1 to row.value (error 212; literal_keys.cpp).
OptionOutcome ReadFunctionTextOption(ModelOptionContext& x, const ModelOptionRow& row);
// A key the model takes with no effect here (its driver reads it, or it means nothing there).
OptionOutcome AcceptOption(ModelOptionContext& x, const ModelOptionRow& row);
// OUT, HET, SMO, HAZ on the kernel estimators: a kernel letter (E, N, L, U, B, C, T, P) eight
// characters in names the kernel (the kernel code); else, on SMO with a double field, the
// smoothing value goes there (ReadSmoothingOption); else the shared reading goes on. HAZ first
// sets form word 5 to -1, as the shared reading does.
OptionOutcome ReadKernelCodeOption(ModelOptionContext& x, const ModelOptionRow& row);
// ;Smooth=value (and ;Band=, which arrives as SMO): the value into the row's double field, when
// it has one (error 308 when unreadable).
OptionOutcome ReadSmoothingOption(ModelOptionContext& x, const ModelOptionRow& row);
// The smoothing value after the segment's "=" (eight characters in without one); false after
// error 308.
bool ReadSmoothingValue(ModelOptionContext& x, double& value);
// ;Alg=...: method (when >= 0) becomes the optimiser's method, then the shared reading of the
// rest (;Alg=GRID(...) and the method-given flag).
OptionOutcome ReadAlgorithmOption(ModelOptionContext& x, int method);
// RES, IND, IVB: the name after the key's five letters and its "=" (1 when none).
OptionOutcome ReadLongResultNameOption(ModelOptionContext& x, const ModelOptionRow& row);
// ;Fix=... and ;Lab=...: the position of the fixed parameters' text (form word 3), and the
// labels' text with its end (form words 1 and 2).
OptionOutcome ReadFormSpanOption(ModelOptionContext& x, const ModelOptionRow& row);
// ;Inst=list (and ;Rh2=): the instrument list (errors 84, 111); its count into the row's int
// field in place of the model list's instrument count.
OptionOutcome ReadInstrumentsOption(ModelOptionContext& x, const ModelOptionRow& row);
// A key's keep name (;Keep=, ;Res=, ;Prob=, ;Group=, ;CProb=), where its name starts, on the
// kKey stage: row.value 1 also takes the key alone (the default names), 2 takes it with or
// without a name; then on to the key's slot (row.slot).
OptionOutcome ReadKeepNameOption(ModelOptionContext& x, const ModelOptionRow& row);
// ;Tie, ;Nbt, ;End, ;Qnt as ReadTiesOption, ;Qnt=q1,q2,... keeping the list of quantiles too.
OptionOutcome ReadQuantilesOption(ModelOptionContext& x, const ModelOptionRow& row);
// The variable named at pos (up to a delimiter), 0 when none.
int VariableNamedAt(int pos);
// The n of ;EQn and ;FNn at p (one digit from 1, or two from 10 to 50), p moved past it; 0 when
// there is none.
int ReadEquationNumber(int& p);

// The pre-scan's rules of the models that read no keys of a family table (the model numbers a
// family's rewrite or alias turns into its models, and models whose family has no table yet):
// a rows-less table a family's <family>_prescan_rules.cpp declares, bound by model number
// beside the option tables (ClearModelOptionTables clears both). ModelTableLists reads the
// model's option table and its rules; FindModelPrescanHook the rules first.
void RegisterModelPrescanRules(std::initializer_list<int> models, const ModelOptionTable& rules);
const ModelOptionTable* FindModelPrescanRules(int model);

// The hook of model's rules, else of its option table (nullptr when neither has one).
template <typename Hook>
Hook FindModelPrescanHook(int model, Hook ModelOptionTable::*hook) {
  const ModelOptionTable* rules = FindModelPrescanRules(model);
  if (rules != nullptr && rules->*hook != nullptr) return rules->*hook;
  const ModelOptionTable* table = FindModelOptionTable(model);
  return table != nullptr ? table->*hook : nullptr;
}

}  // namespace tbk

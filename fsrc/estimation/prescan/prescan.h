// The model command pre-scan: PrescanModelCommand runs once for every model verb, after the
// command reader has left the sub-commands in CommandBuffer and the model number in
// CurrentModelCode, and before the command loop dispatches on the model number
// (reader -> pre-scan -> estimator -> output). It folds aliases and model forms into the model
// number, reads the variable lists into ModelVariableList, turns the sub-commands into the
// switches of ModelCommandSwitches (model_switches.h) and the other estimator records
// (prescan_records.h), sets up a ;IF[...] model sample, and applies listwise deletion and
// weights. A failing command is reported here and leaves CurrentModelCode at 0.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/records/model_command.h"
#include "fsrc/core/table.h"
#include "fsrc/estimation/keys/model_kinds.h"
#include "fsrc/estimation/records/model_variable_list.h"

namespace tbk {

// What the pre-scan reaches on the floors above it, installed by dispatch: the reading of a
// ROSTER command, which the pre-scan hands over whole (ParseRosterCommand, plotdata; without
// it ROSTER answers 890), and the user-function evaluator's count of failed evaluations, which
// starts again at every model command (ResetUserFunctionErrorCounts, userfunc).
struct PrescanHooksRecord {
  void (*parse_roster)() = nullptr;
  void (*reset_user_function_errors)() = nullptr;
};
extern PrescanHooksRecord PrescanHooks;

// The pre-scan of the current model command (no arguments; see the file comment).
void PrescanModelCommand(ModelCommandRecord& command);

// The loop's request after a model has run: a ;IF[...] model sample gives way to the sample
// in force before the command.
void AfterModelCommand(ModelCommandRecord& command);

// Whether a ;IF[...] model sample of the last model command is in force (until
// AfterModelCommand, or the pre-scan of the next model command, gives it up).
bool ModelSampleInForce();

// Removes from the current sample every observation with a missing value on one of list(1..n)
// (variable numbers; negative entries are taken by their magnitude) and returns their rows in
// row order. err := 1 when nothing was left: the table of missing counts is written and the
// sample before the call restored.
std::vector<int> DeleteMissingObservations(const int* list, int n, int& err);

// Under SKIP: gives back the rows the pre-scan's listwise deletion took out, restoring the
// sample the command began with (the engine's indicator "sample", which REJECT, INCLUDE and
// SAMPLE keep). For the models that meet missing values themselves in runs of rows (panels,
// record runs), which listwise deletion would cut wrongly. Nothing without SKIP.
void RestoreRowsSkippedByPrescan();

// The first sub-command of the current model command (CommandBuffer after the pre-scan) whose
// key is none of `handled` (each compared with the sub-command's first letters, as the reader
// upper-cased them: "LHS", "MAT"), named by its word as written with its first letter alone in
// upper case ("KEEP=YHAT" gives "Keep"); empty when every sub-command is handled. A
// conditional segment "(scalar relation value)" is the pre-scan's own and counts as handled.
// A model routine calls it before estimating and answers error 890 naming what it returns:
// no request is run without its sub-commands.
std::string FindUnbuiltSubcommand(std::initializer_list<std::string_view> handled);
// The refusal of what FindUnbuiltSubcommand finds: error 890 naming `form` followed by the
// sub-command's name ("MEANS;" gives "MEANS;Keep"). True after the refusal, false when every
// sub-command is handled.
bool RefuseUnbuiltSubcommand(std::string_view form,
                             std::initializer_list<std::string_view> handled);

// The sub-commands of the shared optimiser that every estimator run by it takes: its settings
// ;Maxit=, ;Alg=, ;Output= and the tolerances ;Tlg=, ;Tlf=, ;Tlb=, then the start values
// ;Start= and the restrictions ;Rst= and ;Cml: (keys as FindUnbuiltSubcommand compares them).
// A family that estimates by the optimiser carries each of them to it; one that cannot carry
// one names it in its own refusal before it asks for the unbuilt sub-commands.
inline constexpr std::string_view kOptimizerSettingKeys[] = {"MAX", "ALG", "OUT",
                                                             "TLG", "TLF", "TLB"};
inline constexpr std::string_view kOptimizerSubcommandKeys[] = {"MAX", "ALG", "OUT", "TLG", "TLF",
                                                                "TLB", "STA", "RST", "CML"};

// True when the current model command gives one of the optimiser's settings.
bool OptimizerSettingsGiven();

// FindUnbuiltSubcommand with the optimiser's keys above and the family's own keys.
std::string FindUnbuiltOptimizerSubcommand(std::initializer_list<std::string_view> own);
// RefuseUnbuiltSubcommand with the optimiser's keys and the family's own keys.
bool RefuseUnbuiltOptimizerSubcommand(std::string_view form,
                                      std::initializer_list<std::string_view> own);
std::string FindUnbuiltOptimizerSubcommand(std::span<const std::string_view> own);

// The optimiser's method for the current model command: the one ;Alg= chose, or `usual`, the
// estimator's own choice, when the command names none.
int ChosenOptimizerMethod(int usual);

// Every record of the pre-scan back to its start-up state (the workspace reset): the lists and
// the last model's lists, the switches, the records of the other families, the product-term
// count and the model-sample word.
void ResetPrescanWorkspace();

// With DEBUG on, lists what the pre-scan made of the command: the model number, the lists
// and the counts.
void ListPrescanResult();

// Scales the weights w so that they sum to count (the normalisation of ;Wts); false after
// error 421 when their sum is not positive.
bool NormaliseWeightsToCount(std::vector<double>& w, double count, int& err);

}  // namespace tbk

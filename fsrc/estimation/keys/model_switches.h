// The option switches of a model command and the sub-command key table that sets them. The
// model pre-scan (prescan.h) finds each sub-command's three-letter key in the key table
// and runs the handler of its slot, which writes switches, value positions (1-based positions
// in CommandBuffer where a value's text starts, for the estimator's own parser; 0 = absent),
// the five model form words, the result-name words and the optimiser's words.
//
// ModelCommandSwitches is one fixed record of storage words. Several keys of different model
// families share a word (;List's second switch is also NOC's no-constant switch, the QUA switch
// of PARTIALS, HIST's weight matrix and the ;Fcn end); each sharing name is an accessor of the
// same word, so a write under one name is seen under all of them. Words shared with the
// optimiser's and the random-parameter records are accessors onto those records.
//
// The keys read only by one family's models are that family's: its option table (registered by
// dispatch, model_options.h) is consulted where the scan reads each key, and its readers fill
// the family's own options record. This file and literal_keys.cpp keep the shared keys.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/table.h"
#include "fsrc/estimation/keys/subcommand_segment.h"

namespace tbk {

inline constexpr int kSubcommandKeySlots = 150;
inline constexpr int kSubcommandKeysUsed = 141;
inline constexpr int kLimitsListSize = 20;
inline constexpr int kCutPointListSize = 100;
inline constexpr int kValueListSize = 50;
inline constexpr int kSpikeListSize = 5;
inline constexpr int kLatentClassParameterSize = 150;
inline constexpr int kCategoryLabelSize = 300;
inline constexpr int kLongListSize = 150;            // ;ClassP=, ;Hurdle=
inline constexpr int kShortListSize = 30;            // ;WTP(...)
inline constexpr int kEquationSlots = 50;            // ;EQn= and ;FNn=
inline constexpr int kRhsStagingSlotsForSkip = 150;  // ;Skip= extra deletion list
inline constexpr int kGmeClassLimit = 9;

// The key of slot 1..150: four characters (three letters and a blank); 142..150 blank, and
// empty outside the slots. Slot 89 is the lower-case "mod", reached only by a remap.
std::string_view SubcommandKeyAt(int slot);

// The slot of key (its first three characters, upper-cased by the reader), first match, 0 when
// absent.
int FindSubcommandKey(std::string_view key);

// Integer storage words of ModelCommandSwitches.
enum SwitchWord : int {
  kFormWord1 = 1,  // .. kFormWord1 + 4: the five form words
  kResWord = 6,
  kKeepWord,
  kProbWord,
  kGroupWord,
  kCProbWord,
  kIvTypeWord,
  kKeepNamePosition1,  // .. + 4: ;Res, ;Keep, ;Prob, ;Group, ;CProb names
  kSavedGroupPosition = kKeepNamePosition1 + 5,
  kRosSwitch,
  kListSwitch,
  kSecondListSwitch,    // = QUA switch, ;Fcn end
  kLimitsCount,         // = IAS position, SURE instrument count, ;Qnt/;Alg=Grid/;Dfrncs counts
  kAxisLimitCountWord,  // END on the plots, ;Sel
  kStartPosition,       // = SELE rho word
  kUserModelPoints,
  kLsdvLagCount,
  kPrintSwitch,  // = ;Model position of the review tables
  kCrossSwitch,
  kFillSwitch,
  kFillSwitch2,
  kDstatSwitch,
  kNoScalingFlag,
  kGroupsizeRequest,
  kInformationCriteriaSwitch,
  kMlSwitch,
  kCorrelationPosition,
  kCorrelationRequested,
  kQuadratureCode,  // quadrature/TFP code word
  kHeldEquationCode,
  kShowSwitch,
  kRestrictionKind,
  kRestrictionPosition,
  kRestrictionEnd,
  kProbabilityTestSwitch,
  kTitleStart,
  kTitleEnd,
  kDescribeSwitch,
  kParPosition,
  kLatentClassParameterCount,
  kSequentialSwitch,
  kFcnPositionOwn,  // unused: the ;Fcn position lives in the two-level count
  kSaveSwitch,
  kRstPosition,
  kMeaSwitch,
  kFd2sSwitch,
  kRe2sSwitch,
  kFe2sSwitch,
  kTreatmentSwitch,
  kTreatmentVariable,
  kTablePosition,
  kMarketsPosition,
  kScalePosition,
  kSetSwitch,
  kAttPosition,
  kExposureVariable,
  kTimeSwitch,
  kTimeVariable,
  kClusterSwitch,
  kClusterSpec,
  kStratumSpec,
  kFpcSpec,
  kClusterDfSwitch,
  kBarCount,
  kBarsSwitch,
  kSpikeCount,
  kVarianceCount,
  kSimulationDrawCount,
  kQuadraturePoints,
  kIterationsWord,
  kCorrelationSwitchAlias,  // CORR alias switch
  kQuantileSwitch,
  kProbabilityPlotSwitch,
  kInstrumentalOrderedSwitch1,
  kInstrumentalOrderedSwitch2,
  kContourSwitch,
  kRefgSwitch,
  kBoxPlotSwitch,
  kArctangentSwitch,
  kPartialsOutcomeKind,
  // The words of the literal keys (each named by the key that sets it).
  kNewSwitch,  // ;New: the panel check of the closing sequence is skipped
  kAteSwitch,
  kAtetSwitch,
  kDefSwitch,
  kTfpWord,  // F41 (1); CKR, KDE keep a position here
  kWheSwitch,
  kRemWord,  // ;REM position (REM switch on DISC and VOSK)
  kDceSwitch,
  kSumSwitch,  // = the ;Summary( position on PARTIALS
  kEpaVariable,
  kExprSwitch,  // ;Export
  kMatchPosition,
  kMatSwitch,
  kCleSwitch,
  kAlternativeEstimatorSwitch,
  kCommonCounter,
  kCommonVariable,
  kHcWord,  // HC/hurdle word
  kSecondHcWord,
  kTwoPartSwitch,
  kScenarioPosition,
  kTwoStepSwitch,
  kTwoStepRequest,
  kOlsSwitch,
  kAntSwitch,
  kSfmSwitch,
  kCode315,
  kQuietSwitch,
  kAr1Switch,
  kFullSwitch1,
  kHuberSwitch,
  kRobustSwitch,
  kCmlPosition,
  kCmlEnd,
  kLineSwitch1,
  kLineSwitch2,
  kLegendPosition,
  kLegendEnd,
  kDiagonalLineSwitch,  // ;45D
  kExtraDeletionCount,
  kGmeClasses,  // ;GME=H
  kGmeMoments,  // ;GME=H,M
  kCategoryCount,
  kClassProbabilityCount,
  kFunctionCount,
  kFunctionSign,
  kFunctionValueCount,
  kStarFunctionPosition,  // WALD ;FN*=
  kStarFunctionEnd,
  kEquationCount,
  kCovSwitch,
  // The random-parameters switch of ;RPM and the aliases; also the points word of ;Pts on
  // POIS and KERN and the plain switch several families' keys set.
  kRandomParametersOn,
  // The two-level count; also the matrix count of ;Rhs=matrix[n] and the ;Fcn position.
  kTwoLevelCount,
  kSwitchWordCount
};

// Double storage words.
enum SwitchReal : int {
  kWeightScaleSaved = 1,
  kSortSign,
  kObjectiveSign,
  kCostSign,
  kSecondFrontierSmoothing,
  kSpectralWindow,
  kFirstSmoothing,
  kSecondSmoothing,
  kThirdSmoothing,
  kDispersionValue,
  kFirstQuantile,
  kNumericValue,  // the double value of the last numeric handler read
  kSwitchRealCount
};

struct ModelCommandSwitchesRecord {
  Table<int, kSwitchWordCount> word{};
  Table<double, kSwitchRealCount> real{};
  // The limits list: pairs (value, variable number), read as value times variable.
  int limits_entries = 0;
  Table<double, kLimitsListSize> limit_value{};
  Table<int, kLimitsListSize> limit_variable{};
  int cut_point_entries = 0;
  Table<double, kCutPointListSize> cut_value{};
  Table<int, kCutPointListSize> cut_variable{};
  // The values of ;Alg=Grid(...), ;Dfrncs=, ;Qnt=, ;Keep= on WALD (count in kLimitsCount).
  DynamicTable<double> values = DynamicTable<double>(kValueListSize, 0.0);
  Table<int, kValueListSize> variance_list{};
  Table<double, 3> variance_values{};
  Table<double, kSpikeListSize> spike_list{};
  Table<double, kSpikeListSize> bar_list{};
  Table<double, 2> axis_limits{};
  Table<int, kLatentClassParameterSize> latent_class_parameter{};
  // The lists and texts of the literal keys.
  DynamicTable<EngineName> category_label =
      DynamicTable<EngineName>(kCategoryLabelSize, EngineName());
  Table<int, kLongListSize> class_probability_list{};
  DynamicTable<int> extra_deletion = DynamicTable<int>(kRhsStagingSlotsForSkip, 0);
  // The variables of ;Hfn=list as the scan read them (the estimators read the list again from
  // the text); the listwise deletion tests them.
  std::vector<int> variance_function_variables;
  Table<double, kGmeClassLimit> gme_prior{};
  // ;EQn= and ;FNn=: the text position and end of function n; the start, RHS start and count
  // of equation n's list in ModelVariableList; MIMIC's equation rows.
  Table<int, kEquationSlots> function_position{};
  Table<int, kEquationSlots> function_end{};
  Table<int, kEquationSlots> equation_start{};
  Table<int, kEquationSlots> equation_rhs_start{};
  Table<int, kEquationSlots> equation_count{};
  char lhs_label[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  char weight_label[8] = {'O', 'N', 'E', ' ', ' ', ' ', ' ', ' '};
  char exposure_label[8] = {'O', 'N', 'E', ' ', ' ', ' ', ' ', ' '};
  char matrix_label[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

  int& Word(int w) { return word[static_cast<std::size_t>(w)]; }
  double& Real(int r) { return real[static_cast<std::size_t>(r)]; }

  // The five form words (form word 5 is also the panel switch of the regression family).
  int& form(int k) { return Word(kFormWord1 + k - 1); }
  int& panel_switch() { return form(5); }
  int& describe_code() { return form(4); }  // DES/CRO on DISC and VOSK
  int& keep_name_position(int k) { return Word(kKeepNamePosition1 + k - 1); }

  int& res() { return Word(kResWord); }
  int& keep() { return Word(kKeepWord); }
  int& prob() { return Word(kProbWord); }
  int& group() { return Word(kGroupWord); }
  int& cprob() { return Word(kCProbWord); }
  int& iv_type() { return Word(kIvTypeWord); }

  // Shared words: each line is one storage word.
  int& second_list_switch() { return Word(kSecondListSwitch); }
  int& qua_switch() { return Word(kSecondListSwitch); }
  int& fcn_end() { return Word(kSecondListSwitch); }

  int& limits_count() { return Word(kLimitsCount); }
  int& ias_position() { return Word(kLimitsCount); }
  int& sure_instrument_count() { return Word(kLimitsCount); }
  int& value_list_count() { return Word(kLimitsCount); }  // ;Qnt, ;Alg=Grid, ;Dfrncs

  int& axis_limit_count() { return Word(kAxisLimitCountWord); }

  int& start_position() { return Word(kStartPosition); }
  int& sele_rho_word() { return Word(kStartPosition); }

  int& user_model_points() { return Word(kUserModelPoints); }

  int& lsdv_lag_count() { return Word(kLsdvLagCount); }

  int& print_switch() { return Word(kPrintSwitch); }
  int& review_model_position() { return Word(kPrintSwitch); }

  int& cross_switch() { return Word(kCrossSwitch); }

  int& fill_switch() { return Word(kFillSwitch); }

  // Words of this record read under several names, and words that live in the optimiser's
  // record.
  static int& two_level_count();
  static int& matrix_count();  // ;Rhs=matrix[n]
  static int& fcn_position();
  static int& rp_on();
  static int& kernel_points();  // PTS on POIS and KERN
  static int& method_given();   // = IterationStateWord
  static int& output_level();   // = CROS output position = KERN/SEMI/NPRE kernel code
  static int& cros_output_position();
  static int& kernel_code();
  static int& auxiliary_option();
};
extern ModelCommandSwitchesRecord ModelCommandSwitches;

// Every switch to its default before a model command (the non-zero defaults included).
void ResetModelCommandSwitches();

// The optimiser method word of ;ALG=value (value = the text after "ALG="), by the letters
// every model shares (a family's row reads letters of its own). Returns -1 when no letter
// matched (the method stays).
int MethodFromAlgorithmText(std::string_view value);

// What the literal keys made of one segment.
struct LiteralKeyResult {
  bool taken = false;   // a literal key took the segment: it ends here, or goes to `slot`
  int slot = 0;         // the table slot the segment is to be handled as (0: none)
  std::string key;      // the key for the table when no literal key took it (a synonym may
                        // have rewritten it)
  std::string rewrite;  // when not empty: the segment's new text, which the scan reads again
};

// The literal keys, tried before the key table in their fixed order, each under its own model
// condition (literal_keys.cpp). A row either sets its switches and ends the segment, or
// rewrites the key into another (a synonym) and lets the chain and the table go on with the
// new key, or hands the segment to a table handler with a fixed slot. The first matching row
// wins, so an early row hides a later one of the same key. seg.start moves where a row says
// so. A failing key sets err := 1 and code (for codes above 450 MessageBuffer holds the text).
void TryLiteralKeys(SubcommandSegment& seg, LiteralKeyResult& result, int& code, int& err);

// True when a row of the shared literal chain reads key (its first letters) on model, or
// rewrites another key into it there, whatever its further condition. A family's own literal
// key is one for which this is false on every model the family reads it on.
bool SharedLiteralKeyApplies(std::string_view key, int model);

// Runs the handler of key slot `slot` (after the remaps) on the segment. err := 0 on success;
// on failure err := 1 with `code` the error to report (81 + slot unless the handler set its
// own; for codes above 450 MessageBuffer holds the text).
void HandleSubcommandKey(int slot, SubcommandSegment& segment, int& code, int& err);

// The variable list of the sub-command ;key=list (key its three letters): the variable numbers
// are appended to list, which stays empty when the sub-command is absent or has no "=";
// present (when given) tells whether the sub-command was there at all. false after error 41
// was reported for a list that does not parse.
bool ReadSubcommandVariableList(std::string_view key, std::vector<int>& list,
                                bool* present = nullptr);

// The ;Hfn= list of a variance or dispersion function.
bool ReadVarianceList(std::vector<int>& list);

// The value of TIE (slot 66), NBT (67), END (68) or QNT (69) on the models that take it as a
// number: ;Tie form word 2; ;Nbt the bootstrap count (error 754); ;End form word 3; ;Qnt the
// first quantile, form word 4 (error 309 when the value is unreadable). err as the handlers'.
// nbt_form: the form word ;Nbt= fills; quantile_list: ;Qnt= keeps the list of quantiles too.
void ReadTiesValue(int slot, SubcommandSegment& segment, int& code, int& err, int nbt_form = 1,
                   bool quantile_list = false);

}  // namespace tbk

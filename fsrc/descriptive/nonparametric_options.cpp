// The option table of NPREG, MSCORE, LOWESS and MATCH (see nonparametric_options.h).
#include "fsrc/descriptive/nonparametric_options.h"

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/prescan_records.h"

namespace tbk {

namespace {

NonparametricOptionsRecord& Fill(const ModelOptionContext& x) {
  return x.Fill<NonparametricOptionsRecord>();
}

// NPREG;Par...: the text five letters on, read as ;Start=.
OptionOutcome NpregParameters(ModelOptionContext& x, const ModelOptionRow&) {
  x.seg.start += 5;
  return OptionOutcome::kDone;
}

// ;Partial... is not NPREG's ;Par (the shared literal keys read it as ;Mar).
bool NotPartial(const ModelOptionContext& x) {
  return !(x.At(3) == 'T' && x.At(4) == 'I' && x.At(5) == 'A');
}

// NPREG;Smooth=value: a kernel letter names the kernel; else the value is the smoothing.
OptionOutcome NpregSmoothing(ModelOptionContext& x, const ModelOptionRow& row) {
  if (ReadKernelCodeOption(x, row) == OptionOutcome::kDone) return OptionOutcome::kDone;
  double value = 0.0;
  if (!ReadSmoothingValue(x, value)) return OptionOutcome::kFailed;
  Fill(x).smoothing = value;
  return OptionOutcome::kDone;
}

// NPREG;NoPlot: read by the command itself.
OptionOutcome NpregNoPlot(ModelOptionContext&, const ModelOptionRow&) {
  return OptionOutcome::kDone;
}

// NPREG;Mle, ;Upper (and ;Cost), ;Hold, ;Cor, ;Mse: the criterion's switch, then the shared
// reading.
OptionOutcome Criterion(ModelOptionContext& x, const ModelOptionRow&) {
  Fill(x).criterion = 1;
  return OptionOutcome::kShared;
}

// LOWESS;Alg=Loess, Quad or Cubic: the method 1, 2 or 3 (other letters leave it); nothing
// else of the shared reading.
OptionOutcome LowessAlgorithm(ModelOptionContext& x, const ModelOptionRow&) {
  const char c = x.At(4);
  if (c == 'L') OptimizerSettings.method = 1;
  if (c == 'Q') OptimizerSettings.method = 2;
  if (c == 'C') OptimizerSettings.method = 3;
  return OptionOutcome::kDone;
}

// MATCH;Normal: the random-parameters switch; the shared ;Normal goes on.
OptionOutcome MatchNormal(ModelOptionContext&, const ModelOptionRow&) {
  ModelCommandSwitchesRecord::rp_on() = 1;
  return OptionOutcome::kShared;
}

// MATCH;Kernel=...: where the kernel's name starts, kept in the error-components word.
OptionOutcome MatchKernel(ModelOptionContext& x, const ModelOptionRow&) {
  x.ChoiceSwitches().error_components = x.Pos(7);
  return OptionOutcome::kDone;
}

// MATCH;Range=...: one level of draws; the key is read as ;Limits=.
OptionOutcome MatchRange(ModelOptionContext&, const ModelOptionRow&) {
  ModelCommandSwitchesRecord::two_level_count() = 1;
  return OptionOutcome::kShared;
}

// MATCH;Logit: the logit form of the propensity score.
OptionOutcome MatchLogit(ModelOptionContext& x, const ModelOptionRow&) {
  Fill(x).logit = 1;
  return OptionOutcome::kDone;
}

}  // namespace

const ModelOptionTable& NonparametricOptionTable() {
  using enum OptionStage;
  static const ModelOptionTable table = [] {
    const std::vector<int> npreg = {kModelNonparametricRegression};
    const std::vector<int> mscore = {kModelMaximumScore};
    const std::vector<int> lowess = {kModelLowess};
    const std::vector<int> match = {kModelPropensityScoreMatching};
    const std::vector<int> named_results = {kModelNonparametricRegression, kModelMaximumScore};
    double* const first_smoothing = &ModelCommandSwitches.Real(kFirstSmoothing);
    ModelOptionTable t;
    t.rows = {
        // Literal keys, before the shared ones. NPREG's ;Kernel=... is read as ;Output=.
        {.key = "KER", .stage = kLiteral, .models = npreg, .becomes = "OUT"},
        {.key = "NOP", .stage = kLiteral, .models = npreg, .read = &NpregNoPlot},
        {.key = "PAR",
         .stage = kLiteral,
         .models = npreg,
         .read = &NpregParameters,
         .applies = &NotPartial,
         .slot = FindSubcommandKey("STA"),
         .shares_key = true},
        {.key = "NOR",
         .stage = kLiteral,
         .models = match,
         .read = &MatchNormal,
         .shares_key = true},
        {.key = "KER", .stage = kLiteral, .models = match, .read = &MatchKernel},
        {.key = "RAN", .stage = kLiteral, .models = match, .read = &MatchRange, .becomes = "LIM"},
        // Table keys: the kernel and smoothing of NPREG.
        {.key = "OUT", .models = npreg, .read = &ReadKernelCodeOption},
        {.key = "HET", .models = npreg, .read = &ReadKernelCodeOption},
        {.key = "HAZ", .models = npreg, .read = &ReadKernelCodeOption},
        {.key = "SMO", .models = npreg, .read = &NpregSmoothing},
        {.key = "MLE", .models = npreg, .read = &Criterion},
        {.key = "UPP", .models = npreg, .read = &Criterion},
        {.key = "HOL", .models = npreg, .read = &Criterion},
        {.key = "COR", .models = npreg, .read = &Criterion},
        {.key = "MSE", .models = npreg, .read = &Criterion},
        // The result names of NPREG and MSCORE (;Residuals=, ;Index=, ;IVB=).
        {.key = "RES", .models = named_results, .read = &ReadLongResultNameOption},
        {.key = "IND", .models = named_results, .read = &ReadLongResultNameOption},
        {.key = "IVB", .models = named_results, .read = &ReadLongResultNameOption},
        // MSCORE's numbers: ties, bootstraps, end points, quantile.
        {.key = "TIE", .models = mscore, .read = &ReadTiesOption},
        {.key = "NBT", .models = mscore, .read = &ReadTiesOption},
        {.key = "END", .models = mscore, .read = &ReadTiesOption},
        {.key = "QNT", .models = mscore, .read = &ReadTiesOption},
        {.key = "ALG", .models = lowess, .read = &LowessAlgorithm},
        {.key = "SMO", .models = lowess, .read = &ReadSmoothingValuesOption},
        {.key = "LOG", .models = match, .read = &MatchLogit},
        {.key = "SMO", .models = match, .field = first_smoothing, .read = &ReadSmoothingOption},
        {.key = "NBT", .models = match, .read = &ReadTiesOption},
    };
    return t;
  }();
  return table;
}

}  // namespace tbk

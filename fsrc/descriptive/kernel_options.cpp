// KERNEL's option table (see kernel_options.h).
#include "fsrc/descriptive/kernel_options.h"

#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/prescan_records.h"

namespace tbk {

namespace {
KernelOptionsRecord KernelOptions;
}  // namespace

void ResetKernelOptions() {
  KernelOptions = KernelOptionsRecord{};
}

namespace {

ModelCommandSwitchesRecord& S() {
  return ModelCommandSwitches;
}

// ;NoPlot: the alternative estimator's switch word.
OptionOutcome NoPlot(ModelOptionContext&, const ModelOptionRow&) {
  S().Word(kAlternativeEstimatorSwitch) = 1;
  return OptionOutcome::kDone;
}

// ;CDF: the group word.
OptionOutcome Cdf(ModelOptionContext&, const ModelOptionRow&) {
  ModelVariableList.group_word = 1;
  return OptionOutcome::kDone;
}

// ;Pts=n: the random-parameters switch word takes the points too; the shared reading of the
// points goes on (and refuses a value that is unreadable or below 1).
OptionOutcome Points(ModelOptionContext& x, const ModelOptionRow&) {
  double value = 0.0;
  int n = 0;
  if (ReadNumericKeyValue(x.Pos(4), value, n) && n >= 1) RandomParametersSetup.rp_on = n;
  return OptionOutcome::kShared;
}

// ;DSP=value: the bandwidth's dispersion value, positive (error 99 when unreadable, 756 when not
// positive); form word 5.
OptionOutcome Dispersion(ModelOptionContext& x, const ModelOptionRow&) {
  double value = 0.0;
  int n = 0;
  if (!ReadNumericKeyValue(x.Pos(4), value, n)) return x.Fail(99);
  S().form(5) = 1;
  if (value <= 0.0)
    return x.Fail(756, "DSP=value (Negbin) or ;THETA=value (Box-Cox). Not positive.");
  S().Real(kDispersionValue) = value;
  return OptionOutcome::kDone;
}

// ;Labels=...: where the names start (form word 5).
OptionOutcome Labels(ModelOptionContext& x, const ModelOptionRow&) {
  S().form(5) = x.Pos(7);
  return OptionOutcome::kDone;
}

// ;Plot[=...]: where the text after the key starts and where the segment ends.
OptionOutcome Plot(ModelOptionContext& x, const ModelOptionRow&) {
  S().form(2) = x.Pos(5);
  S().form(4) = x.seg.end - 1;
  return OptionOutcome::kDone;
}

// ;Normal: the normal kernel (extra count 1); the shared ;Normal goes on.
OptionOutcome NormalKernel(ModelOptionContext&, const ModelOptionRow&) {
  ModelVariableList.extra_count = 1;
  return OptionOutcome::kShared;
}

// ;Lines: both line switches of the plot.
OptionOutcome Lines(ModelOptionContext&, const ModelOptionRow&) {
  S().Word(kLineSwitch1) = 1;
  S().Word(kLineSwitch2) = 1;
  return OptionOutcome::kDone;
}

// ;Grid: form word 3.
OptionOutcome Grid(ModelOptionContext&, const ModelOptionRow&) {
  S().form(3) = 1;
  return OptionOutcome::kDone;
}

// ;Endpoints=lo,hi: the plot's axis limits.
OptionOutcome Endpoints(ModelOptionContext& x, const ModelOptionRow&) {
  ReadAxisLimitPair(x.seg, S().axis_limits[1], S().axis_limits[2]);
  return OptionOutcome::kDone;
}

}  // namespace

const ModelOptionTable& KernelOptionTable() {
  using enum OptionStage;
  static const ModelOptionTable table = [] {
    ModelOptionTable t;
    t.rows = {
        // Literal keys, before the shared ones.
        {.key = "PEN", .stage = kLiteral, .slot = FindSubcommandKey("PLO")},
        {.key = "NOP", .stage = kLiteral, .read = &NoPlot},
        {.key = "CDF", .stage = kLiteral, .read = &Cdf},
        {.key = "LIN", .stage = kLiteral, .read = &Lines},
        {.key = "NOR", .stage = kLiteral, .read = &NormalKernel, .shares_key = true},
        // ;Kernel=... names the kernel: read as ;Output=.
        {.key = "KER", .stage = kLiteral, .becomes = "OUT"},
        // Table keys.
        {.key = "PTS", .read = &Points},
        {.key = "DSP", .read = &Dispersion},
        {.key = "LAB", .read = &Labels},
        {.key = "PLO", .read = &Plot},
        {.key = "GRI", .read = &Grid},
        {.key = "RES", .read = &ReadLongResultNameOption},
        {.key = "IND", .read = &ReadLongResultNameOption},
        {.key = "IVB", .read = &ReadLongResultNameOption},
        {.key = "END", .read = &Endpoints},
        // The kernel's letters, and the bandwidth (;Smooth=, ;Band=).
        {.key = "OUT", .read = &ReadKernelCodeOption},
        {.key = "HET", .read = &ReadKernelCodeOption},
        {.key = "HAZ", .read = &ReadKernelCodeOption},
        {.key = "SMO",
         .field = &ModelCommandSwitches.Real(kFirstSmoothing),
         .read = &ReadKernelCodeOption},
    };
    t.reset = &ResetKernelOptions;
    t.no_group_models = {kModelKernelDensity};
    t.no_lhs_models = {kModelKernelDensity};
    // ;Rhs= may name matrices: their columns are the analysed values.
    t.matrix_first_rhs_models = {kModelKernelDensity};
    t.keeps_product_terms_models = {kModelKernelDensity};
    return t;
  }();
  return table;
}

}  // namespace tbk

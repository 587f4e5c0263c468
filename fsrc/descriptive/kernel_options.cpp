// KERNEL's option table (see kernel_options.h).
#include "fsrc/descriptive/kernel_options.h"

#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/family_option_readers.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/prescan_records.h"

namespace tbk {

namespace {

KernelOptionsRecord& Fill(const ModelOptionContext& x) {
  return x.Fill<KernelOptionsRecord>();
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
  if (ReadNumericKeyValue(x.Pos(4), value, n) && n >= 1) ModelCommandSwitchesRecord::rp_on() = n;
  return OptionOutcome::kShared;
}

// ;DSP=value: the bandwidth's dispersion value, positive (error 99 when unreadable, 756 when not
// positive); form word 5, the panel switch the pre-scan reads, goes on.
OptionOutcome Dispersion(ModelOptionContext& x, const ModelOptionRow&) {
  double value = 0.0;
  int n = 0;
  if (!ReadNumericKeyValue(x.Pos(4), value, n)) return x.Fail(99);
  ModelCommandSwitches.panel_switch() = 1;
  if (value <= 0.0)
    return x.Fail(756, "DSP=value (Negbin) or ;THETA=value (Box-Cox). Not positive.");
  Fill(x).dispersion = value;
  return OptionOutcome::kDone;
}

// ;Labels=...: where the names start, in form word 5 (the panel switch the pre-scan reads).
OptionOutcome Labels(ModelOptionContext& x, const ModelOptionRow&) {
  ModelCommandSwitches.panel_switch() = x.Pos(7);
  return OptionOutcome::kDone;
}

// ;Plot[=...]: where the text after the key starts and where the segment ends.
OptionOutcome Plot(ModelOptionContext& x, const ModelOptionRow&) {
  KernelOptionsRecord& o = Fill(x);
  o.plot_position = x.Pos(5);
  o.plot_end = x.seg.end - 1;
  return OptionOutcome::kDone;
}

// ;Normal: the normal kernel (extra count 1); the shared ;Normal goes on.
OptionOutcome NormalKernel(ModelOptionContext&, const ModelOptionRow&) {
  ModelVariableList.extra_count = 1;
  return OptionOutcome::kShared;
}

// ;Endpoints=lo,hi: the plot's axis limits.
OptionOutcome Endpoints(ModelOptionContext& x, const ModelOptionRow&) {
  KernelOptionsRecord& o = Fill(x);
  ReadAxisLimitPair(x.seg, o.end_low, o.end_high);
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
        {.key = "NOP", .stage = kLiteral, .read = &SetRecordField<&KernelOptionsRecord::no_plot>},
        {.key = "CDF", .stage = kLiteral, .read = &Cdf},
        {.key = "LIN", .stage = kLiteral, .read = &SetRecordField<&KernelOptionsRecord::lines>},
        {.key = "NOR", .stage = kLiteral, .read = &NormalKernel, .shares_key = true},
        // ;Kernel=... names the kernel: read as ;Output=.
        {.key = "KER", .stage = kLiteral, .becomes = "OUT"},
        // Table keys.
        {.key = "PTS", .read = &Points},
        {.key = "DSP", .read = &Dispersion},
        {.key = "LAB", .read = &Labels},
        {.key = "PLO", .read = &Plot},
        {.key = "GRI", .read = &SetRecordField<&KernelOptionsRecord::grid>},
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

// The option table of SEMIPARAMETRIC, MPROBIT and BINARY CHOICE (see
// extended_choice_options.h).
#include "fsrc/choice/extended_choice_options.h"

#include <algorithm>
#include <cstddef>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/estimation/keys/family_option_readers.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/prescan_records.h"

namespace tbk {
namespace {

ModelCommandSwitchesRecord& S() {
  return ModelCommandSwitches;
}

// SEMIPARAMETRIC;Kernel=N... or =L...: the extra count word 2 or 1.
OptionOutcome SemiparametricKernel(ModelOptionContext& x, const ModelOptionRow&) {
  const int pos = x.AfterEquals();
  if (pos != 0 && CommandBuffer[pos] == 'N') ModelVariableList.extra_count = 2;
  if (pos != 0 && CommandBuffer[pos] == 'L') ModelVariableList.extra_count = 1;
  return OptionOutcome::kDone;
}

// MPROBIT;Pts=n: the shared reading of the points, then the quadrature points too.
OptionOutcome MprobitPoints(ModelOptionContext& x, const ModelOptionRow& row) {
  const OptionOutcome read = ReadNumericKeyOption(x, row);
  if (read == OptionOutcome::kDone)
    S().Word(kQuadraturePoints) = x.RandomParameters().draws_or_points;
  return read;
}

constexpr int kMprobitEquations = 20;

// MPROBIT;EQn=list and ;EQ0n=list (n = 1 .. 20): where equation n's list starts and ends
// (the driver reads the list); error 212 for another n.
OptionOutcome MprobitEquation(ModelOptionContext& x, const ModelOptionRow&) {
  int p = x.Pos(2);
  int n = 0, digits = 0;
  while (digits < 3 && CommandBuffer[p] >= '0' && CommandBuffer[p] <= '9') {
    n = 10 * n + (CommandBuffer[p] - '0');
    ++digits;
    ++p;
  }
  if (digits == 0 || digits > 2 || n < 1 || n > kMprobitEquations)
    return x.Fail(212, "SURE or 3SLS:EQn=list. n is invalid, nonpositive or > 20.");
  const char c = CommandBuffer[p];
  const int value = c == '=' || c == ':' ? p + 1 : p;
  const auto k = static_cast<std::size_t>(n);
  S().function_position[k] = value;
  S().function_end[k] = x.seg.end;
  S().Word(kEquationCount) = std::max(S().Word(kEquationCount), n);
  return OptionOutcome::kDone;
}

// SEMIPARAMETRIC;Smooth=value (and ;Band=): the kernel letters, else the bandwidth.
OptionOutcome Smoothing(ModelOptionContext& x, const ModelOptionRow& row) {
  ModelOptionRow own = row;
  own.field = &x.Fill<ExtendedChoiceOptionsRecord>().bandwidth;
  return ReadKernelCodeOption(x, own);
}

// BINARY CHOICE;Threshold...: the text four letters on, read as ;Limits=.
OptionOutcome Threshold(ModelOptionContext& x, const ModelOptionRow&) {
  x.seg.start += 4;
  return OptionOutcome::kDone;
}

// BINARY CHOICE;Plot...: where the plot's text starts (form word 1) and ends (form word 4).
OptionOutcome ScenarioPlot(ModelOptionContext& x, const ModelOptionRow&) {
  S().form(1) = x.Pos(4);
  S().form(4) = x.seg.end - 1;
  return OptionOutcome::kDone;
}

}  // namespace

const ModelOptionTable& ExtendedChoiceOptionTable() {
  using enum OptionStage;
  static const ModelOptionTable table = [] {
    const std::vector<int> semi = {kModelSemiparametric};
    const std::vector<int> mprobit = {kModelMultivariateProbit};
    const std::vector<int> scenarios = {kModelBinaryChoiceAnalysis};
    ModelOptionTable t;
    t.rows = {
        // Literal keys, before the shared ones.
        {.key = "KER", .stage = kLiteral, .models = semi, .read = &SemiparametricKernel},
        // BINARY CHOICE;Scenario...: where the scenarios' text starts (eight characters on).
        {.key = "SCE",
         .stage = kLiteral,
         .models = scenarios,
         .read = &SetRecordPosition<&ExtendedChoiceOptionsRecord::scenario_position>,
         .value = 8},
        {.key = "THR",
         .stage = kLiteral,
         .models = scenarios,
         .read = &Threshold,
         .slot = FindSubcommandKey("LIM")},
        {.key = "EQ",
         .stage = kLiteral,
         .models = mprobit,
         .read = &MprobitEquation,
         .shares_key = true},
        // Table keys: the kernel and smoothing of SEMIPARAMETRIC.
        {.key = "OUT", .models = semi, .read = &ReadKernelCodeOption},
        {.key = "HET", .models = semi, .read = &ReadKernelCodeOption},
        {.key = "HAZ", .models = semi, .read = &ReadKernelCodeOption},
        {.key = "SMO", .models = semi, .read = &Smoothing},
        {.key = "PRO", .models = semi, .read = &ReadProbabilityNameOption},
        {.key = "PDS", .models = mprobit, .read = &ReadPanelPeriodsOption},
        {.key = "PTS", .models = mprobit, .read = &MprobitPoints},
        // ;Nbt= is MPROBIT's form word 2.
        {.key = "NBT", .models = mprobit, .read = &ReadTiesOption, .value = 2},
        {.key = "PLO", .models = scenarios, .read = &ScenarioPlot},
    };
    t.lhs_without_extra_count_models = semi;
    return t;
  }();
  return table;
}

}  // namespace tbk

// The limited family's option table (see limited_options.h).
#include "fsrc/limited/limited_options.h"

#include <cctype>
#include <vector>

#include "fsrc/core/scanners.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/prescan_records.h"

namespace tbk {

namespace {

LimitedOptionsRecord& Fill(const ModelOptionContext& x) {
  return x.Fill<LimitedOptionsRecord>();
}

constexpr int kCorrelationSlot = 33;

// MLE, UPP, HOL, COR, MSE: the likelihood form, and with ;Cor the correlation form; the
// shared reading (the correlation request, ;Hold(IMR=...)) goes on.
OptionOutcome LikelihoodForm(ModelOptionContext& x, const ModelOptionRow&) {
  LimitedOptionsRecord& o = Fill(x);
  o.likelihood_form = 1;
  if (x.slot == kCorrelationSlot) o.correlated = 1;
  return OptionOutcome::kShared;
}

// ;Theta=value: the start value of the tobit's theta (error 99 when unreadable).
OptionOutcome ThetaStart(ModelOptionContext& x, const ModelOptionRow&) {
  double value = 0.0;
  int n = 0;
  if (!ReadNumericKeyValue(x.Pos(6), value, n)) return x.Fail(99);
  LimitedOptionsRecord& o = Fill(x);
  o.theta_start = value;
  o.theta_given = 1;
  return OptionOutcome::kDone;
}

// ;Hurdle=list: the variables of the hurdle equation (error 803 when a name is unknown or the
// list too long).
OptionOutcome Hurdle(ModelOptionContext& x, const ModelOptionRow&) {
  LimitedOptionsRecord& o = Fill(x);
  o.hurdle = 1;
  const int pos = x.Pos(7);
  DynamicTable<int> list(kVariableNameSlots + 1, 0);
  int count = 0;
  int e = kListModeQuiet;
  if (pos < x.seg.end)
    ParseVariableList(pos, x.seg.end - pos, VariableNameTable.base(), kVariableNameSlots, count,
                      list, e);
  if (pos >= x.seg.end || e != 0 || count > kLongListSize)
    return x.Fail(803, "Unable to identify name in ;Hurdle=list");
  for (int i = 1; i <= count; ++i)
    o.hurdle_list[static_cast<std::size_t>(i)] = list[static_cast<std::size_t>(i)];
  o.hurdle_count = count;
  return OptionOutcome::kDone;
}

// ;Model=IHS on TOBIT: the inverse hyperbolic sine form. Other forms are left to the driver,
// which does not estimate them.
OptionOutcome IhsForm(ModelOptionContext& x, const ModelOptionRow&) {
  const int pos = x.AfterEquals();
  if (pos > 0) {
    const int off = pos - x.seg.start;
    const auto up = [&](int k) {
      return static_cast<char>(std::toupper(static_cast<unsigned char>(x.At(off + k))));
    };
    if (up(0) == 'I' && up(1) == 'H' && up(2) == 'S') Fill(x).ihs = 1;
  }
  return OptionOutcome::kDone;
}

// The hurdle form is read on the model forms up to 3.
bool HurdleForm(const ModelOptionContext&) {
  return ModelCommandSwitches.form(3) <= 3;
}

}  // namespace

const ModelOptionTable& LimitedOptionTable() {
  using enum OptionStage;
  static const ModelOptionTable table = [] {
    ModelOptionTable t;
    const std::vector<int> censored = {kModelTobit, kModelTruncation};
    const std::vector<int> tobit = {kModelTobit};
    const std::vector<int> grouped = {kModelGroupedDataRegression};
    const std::vector<int> all = {kModelTobit, kModelTruncation, kModelGroupedDataRegression};
    int* const form5 = &ModelCommandSwitches.form(5);
    t.rows = {
        // Literal keys, before the shared ones.
        {.key = "FIX",
         .stage = kLiteral,
         .field = &NonlinearModelType,
         .read = &SetOptionField,
         .value = -1},
        {.key = "HUR", .stage = kLiteral, .models = tobit, .read = &Hurdle, .applies = &HurdleForm},
        {.key = "MOD", .models = tobit, .read = &IhsForm},
        // Table keys.
        {.key = "HET", .field = form5, .read = &SetOptionFieldAndShare},
        {.key = "MLE", .models = censored, .read = &LikelihoodForm},
        {.key = "UPP", .models = censored, .read = &LikelihoodForm},
        {.key = "HOL", .models = censored, .read = &LikelihoodForm},
        {.key = "COR", .models = censored, .read = &LikelihoodForm},
        {.key = "MSE", .models = censored, .read = &LikelihoodForm},
        {.key = "PDS", .read = &ReadPanelPeriodsOption},
        {.key = "THE", .models = tobit, .read = &ThetaStart},
        {.key = "FCN", .read = &ReadFunctionSpanOption},
        {.key = "DSP", .models = censored, .read = &ReadPeriodsValueOption},
        {.key = "DRA", .models = censored, .read = &ReadPeriodsValueOption},
        // GROUPED reads its limits as the cut points of the grouped outcome.
        {.key = "LIM", .models = grouped, .read = &ReadCutPointsOption},
        {.key = "PER", .models = grouped, .read = &ReadCutPointsOption},
        {.key = "HFN", .models = censored, .read = &ReadSecondInstrumentsOption},
        {.key = "HF1", .models = censored, .read = &ReadSecondInstrumentsOption},
        {.key = "HF2", .models = censored, .read = &ReadSecondInstrumentsOption},
        // ;Prob=name is its own result name (the random-parameters forms keep the fitted
        // probability in it), not a second ;Keep= that would take over ;Keep's name.
        {.key = "PRO", .models = all, .read = &ReadProbabilityNameOption},
    };
    t.newton_models = all;
    t.fresh_type_models = all;
    t.glim_distributions = {{"LOGN", kModelLognormalRegression}};
    return t;
  }();
  return table;
}

}  // namespace tbk

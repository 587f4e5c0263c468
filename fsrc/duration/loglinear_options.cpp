// LOGLINEAR's option table (see loglinear_options.h).
#include "fsrc/duration/loglinear_options.h"

#include <algorithm>
#include <string_view>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/prescan_records.h"

namespace tbk {

namespace {

ModelCommandSwitchesRecord& S() {
  return ModelCommandSwitches;
}

// ;REM: form word 4, in place of the shared ;REM (the position of its text).
OptionOutcome RandomEffectsForm(ModelOptionContext&, const ModelOptionRow&) {
  S().form(4) = 1;
  return OptionOutcome::kDone;
}

// ;Cor: form word 2; the shared correlation request goes on.
OptionOutcome Correlation(ModelOptionContext&, const ModelOptionRow&) {
  S().form(2) = 1;
  return OptionOutcome::kShared;
}

// ;Random: form word 4; the shared reading of the form goes on.
OptionOutcome RandomEffects(ModelOptionContext&, const ModelOptionRow&) {
  S().form(4) = 1;
  return OptionOutcome::kShared;
}

// ;Hfn=list (and ;Zib=list): the variance function's list; ;Hfn alone asks for the covariance
// heterogeneity.
OptionOutcome VarianceFunction(ModelOptionContext& x, const ModelOptionRow& row) {
  if (x.At(3) != '=') {
    x.ChoiceSwitches().covariance_heterogeneity = 1;
    return OptionOutcome::kDone;
  }
  return ReadHeterogeneityOption(x, row);
}

// ;Model=...: the shared letters, then the model's own: N or L the log normal (13), GG the
// generalized gamma (18), GB2 the generalized beta of the second kind (19; GB2(S, D, B, L or F
// its restricted forms 191 to 195) and Z (17).
OptionOutcome ModelForm(ModelOptionContext& x, const ModelOptionRow& row) {
  const OptionOutcome read = ReadModelFormOption(x, row);
  if (read != OptionOutcome::kDone) return read;
  const int v = x.Pos(6);  // the first character after "MODEL="
  auto letter = [&](int i) { return v + i - 1 < x.seg.end ? x.At(6 + i - 1) : ' '; };
  const char l1 = letter(1);
  const char l2 = letter(2);
  int& f3 = S().form(3);
  if (l1 == 'N' || l1 == 'L') f3 = 13;
  if (l1 == 'G' && l2 == 'G') f3 = 18;
  if (CommandBuffer.View(v, std::min(v + 2, x.seg.end - 1)) == "GB2") {
    f3 = 19;
    if (letter(4) == '(') {
      constexpr std::string_view kForms = "SDBLF";
      const std::size_t k = kForms.find(letter(5));
      if (k != std::string_view::npos) f3 = 191 + static_cast<int>(k);
    }
  }
  if (l1 == 'Z') f3 = 17;
  return OptionOutcome::kDone;
}

}  // namespace

const ModelOptionTable& LoglinearOptionTable() {
  using enum OptionStage;
  static const ModelOptionTable table = [] {
    ModelOptionTable t;
    t.rows = {
        // Literal keys, before the shared ones.
        {.key = "ZIB", .stage = kLiteral, .slot = FindSubcommandKey("HFN")},
        {.key = "TRI", .stage = kLiteral, .slot = FindSubcommandKey("LIM")},
        {.key = "FIX",
         .stage = kLiteral,
         .field = &NonlinearModelType,
         .read = &SetOptionField,
         .value = -1},
        {.key = "REM", .stage = kLiteral, .read = &RandomEffectsForm, .shares_key = true},
        // Table keys.
        {.key = "COR", .read = &Correlation},
        {.key = "RAN", .read = &RandomEffects},
        {.key = "PDS", .read = &ReadPanelPeriodsOption},
        {.key = "FCN", .read = &ReadFunctionSpanOption},
        {.key = "HFN", .read = &VarianceFunction},
        {.key = "HF1", .read = &ReadHeterogeneityOption},
        {.key = "HF2", .read = &ReadHeterogeneityOption},
        {.key = "MOD", .read = &ModelForm},
    };
    t.fresh_type_models = {kModelLogLinear};
    t.glim_distributions = {{"GAMM", kModelLogLinear}, {"BETA", kModelLogLinear},
                            {"NORM", kModelLogLinear}, {"WEIB", kModelLogLinear},
                            {"RAYL", kModelLogLinear}, {"INVE", kModelLogLinear},
                            {"BINO", kModelLogLinear}, {"GEOM", kModelLogLinear},
                            {"POWE", kModelLogLinear}, {"EXPO", kModelLogLinear}};
    return t;
  }();
  return table;
}

}  // namespace tbk

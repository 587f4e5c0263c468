// The option table of IDENTIFY, SPECTRAL and ARMAX (see time_series_options.h).
#include "fsrc/descriptive/time_series_options.h"

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/prescan_records.h"

namespace tbk {

namespace {

TimeSeriesOptionsRecord& Fill(const ModelOptionContext& x) {
  return x.Fill<TimeSeriesOptionsRecord>();
}

// IDENTIFY;Alg=B...: the method 0 (the Box-Jenkins estimates); other letters as on every model.
OptionOutcome IdentifyAlgorithm(ModelOptionContext& x, const ModelOptionRow&) {
  const int pos = x.Pos(4);
  int method = MethodFromAlgorithmText(CommandBuffer.View(pos, x.seg.end - 1));
  if (x.At(4) == 'B') method = 0;
  return ReadAlgorithmOption(x, method);
}

// SPECTRAL;Window=...: the eighth character names the lag window (Bartlett 2, Tukey 3,
// Parzen 4; else it stays).
OptionOutcome SpectralWindow(ModelOptionContext& x, const ModelOptionRow&) {
  const char c = x.At(7);
  TimeSeriesOptionsRecord& o = Fill(x);
  if (c == 'B') o.spectral_window = 2.0;
  if (c == 'T') o.spectral_window = 3.0;
  if (c == 'P') o.spectral_window = 4.0;
  return OptionOutcome::kDone;
}

// SPECTRAL's ;Tru, ;Qua, ;Tob, ;Con, ;Seq: the truncated periodogram.
OptionOutcome SpectralQuadrature(ModelOptionContext& x, const ModelOptionRow&) {
  Fill(x).truncated = 1;
  return OptionOutcome::kDone;
}

// ARMAX;Plot: the forecasts plotted.
OptionOutcome ArmaxPlot(ModelOptionContext& x, const ModelOptionRow&) {
  Fill(x).plot = 1;
  return OptionOutcome::kDone;
}

// ARMAX;Model=...: where the model's text starts, kept in the nonlinear model type word.
OptionOutcome ArmaxModel(ModelOptionContext& x, const ModelOptionRow&) {
  NonlinearModelType = x.Pos(6);
  return OptionOutcome::kDone;
}

}  // namespace

const ModelOptionTable& TimeSeriesOptionTable() {
  using enum OptionStage;
  static const ModelOptionTable table = [] {
    const std::vector<int> identify = {kModelIdentify};
    const std::vector<int> spectral = {kModelSpectralAnalysis};
    const std::vector<int> armax = {kModelArmax};
    ModelOptionTable t;
    t.rows = {
        {.key = "WIN", .stage = kLiteral, .models = spectral, .read = &SpectralWindow},
        {.key = "ALG", .models = identify, .read = &IdentifyAlgorithm},
        {.key = "TRU", .models = spectral, .read = &SpectralQuadrature},
        {.key = "QUA", .models = spectral, .read = &SpectralQuadrature},
        {.key = "TOB", .models = spectral, .read = &SpectralQuadrature},
        {.key = "CON", .models = spectral, .read = &SpectralQuadrature},
        {.key = "SEQ", .models = spectral, .read = &SpectralQuadrature},
        {.key = "PLO", .models = armax, .read = &ArmaxPlot},
        {.key = "MOD", .models = armax, .read = &ArmaxModel},
    };
    t.long_rhs_models = identify;
    return t;
  }();
  return table;
}

}  // namespace tbk

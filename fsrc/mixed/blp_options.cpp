// BLPL's option table (see blp_options.h).
#include "fsrc/mixed/blp_options.h"

#include <cmath>

#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/estimation/keys/model_switches.h"

namespace tbk {
namespace {

// ;Markets=...: the markets are the panel's groups; the text four letters on is read as ;Pds=.
OptionOutcome Markets(ModelOptionContext& x, const ModelOptionRow&) {
  x.seg.start += 4;
  return OptionOutcome::kDone;
}

bool MarketsKey(const ModelOptionContext& x) {
  return x.At(3) == 'K';
}

bool HasEquals(const ModelOptionContext& x) {
  return x.AfterEquals() != 0;
}

// ;Cluster=n or ;Cluster=variable: the cluster is the panel's groups, a fixed size (at least 1,
// error 756) or the variable that holds them (error 742), which is the panel's too.
OptionOutcome MarketCluster(ModelOptionContext& x, const ModelOptionRow&) {
  ModelCommandSwitchesRecord& s = ModelCommandSwitches;
  const int eq = x.AfterEquals();
  double v = 0.0;
  int n = 0;
  if (!x.ReadNumber(eq, v, n)) {
    const int var = VariableNamedAt(eq);
    if (var == 0) return x.Fail(742, "Cannot identify specification given for ;PDS=....");
    PanelSetup.period_word = -var;
    s.Word(kClusterSpec) = -var;
    return OptionOutcome::kDone;
  }
  if (v < 1.0) return x.Fail(756, ";Pts, ;Draws or ;pds must specify a value greater than zero.");
  s.Word(kClusterSpec) = static_cast<int>(std::lround(v));
  return OptionOutcome::kDone;
}

// ;Pattern=...: taken with its "=", nothing kept.
bool PatternWithEquals(const ModelOptionContext& x) {
  return x.At(7) == '=';
}

}  // namespace

const ModelOptionTable& BlpOptionTable() {
  using enum OptionStage;
  static const ModelOptionTable table = [] {
    ModelOptionTable t;
    t.rows = {
        // Literal keys, before the shared ones.
        // ;Partial... arrives as the shared ;Mar... (never with a "K" fourth).
        {.key = "MAR",
         .stage = kLiteral,
         .read = &Markets,
         .applies = &MarketsKey,
         .slot = FindSubcommandKey("PDS"),
         .shares_key = true},
        {.key = "CLU",
         .stage = kLiteral,
         .read = &MarketCluster,
         .applies = &HasEquals,
         .shares_key = true},
        // Table keys: the draws and the panel's groups, the function's span, the pattern.
        {.key = "PDS", .read = &ReadChoiceDrawsOption},
        {.key = "PTS", .read = &ReadChoiceDrawsOption},
        {.key = "DRA", .read = &ReadChoiceDrawsOption},
        {.key = "FCN", .read = &ReadFunctionSpanOption},
        {.key = "PAT", .read = &AcceptOption, .applies = &PatternWithEquals},
    };
    // BLPL reports a missing value itself, naming its list, market and product.
    t.missing_values_models = {kModelBlpl};
    return t;
  }();
  return table;
}

}  // namespace tbk

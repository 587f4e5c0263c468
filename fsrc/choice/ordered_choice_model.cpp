// The ordered-choice model: data pass, criterion, estimation and output (see
// ordered_choice_model.h).
#include "fsrc/choice/ordered_choice_model.h"

#include "fsrc/choice/choice_options.h"
#include "fsrc/choice/ordered_choice_internal.h"
#include "fsrc/choice/ordered_selection_model.h"
#include "fsrc/choice/random_effects_ordered.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/results/cluster_covariance.h"

namespace tbk {

using namespace ordered_choice_internal;

namespace ordered_choice_internal {

// The translator from the command's link form; false for a form this routine has no link for.
bool TranslateLink(int form, OrderedLink& link) {
  switch (form) {
    case 0:
      link = OrderedLink::kNormal;
      return true;
    case 1:
      link = OrderedLink::kLogistic;
      return true;
    case 2:
      link = OrderedLink::kExtremeValue;
      return true;
    case 3:
      link = OrderedLink::kArctangent;
      return true;
    default:
      if (form >= 5) {
        link = OrderedLink::kGompertz;
        return true;
      }
      return false;
  }
}

void NotAvailable(const std::string& form) {
  ReportFormNotAvailable("ORDERED;" + form);
}

namespace {

// Grouped shares on a panel.
constexpr int kPanelGroupedError = 404;

// The pooled fit's iteration limit before the random-effects model of ;Pds=.
constexpr int kPooledIterationLimit = 50;

}  // namespace

// The link's code in the shared ordered predictions (their A word).
int PredictionLinkCode(OrderedLink link) {
  switch (link) {
    case OrderedLink::kLogistic:
      return 1;
    case OrderedLink::kExtremeValue:
      return 2;
    case OrderedLink::kArctangent:
      return 3;
    case OrderedLink::kGompertz:
      return 4;
    default:
      return 0;
  }
}

// The request of the command this version does not carry out, as the user wrote it. ;Match=
// belongs to the binary models and is read and dropped here.
std::string UnbuiltOrderedForm() {
  const int margin = ModelCommandSwitches.Word(kMarketsPosition);
  if (margin > 0 && CommandBuffer[margin] == '=') return "Margin=";
  return FindUnbuiltOptimizerSubcommand(
      {"LHS", "RHS", "WTS", "LOG", "MOD", "MAR",  "FUL", "HET", "HFN", "LIS",  "CRO", "ROB",
       "CLU", "OLS", "TAB", "HO1", "HO2", "STR=", "KEE", "RES", "PRO", "PRIN", "CKR", "REN",
       "BRA", "HAZ", "END", "PDS", "HPT", "SEL",  "ZIO", "DFE", "COR", "MAT",  "RH2"});
}

namespace {

// ;Pds= with the forms the random-effects model carries: none of grouped shares, censoring, a
// variance list, thresholds with covariates and strata. False
// after error 890 naming the form.
bool PanelFormAllowed(const OrderedCommand& cmd) {
  const char* with = nullptr;
  if (cmd.grouped) with = "Pds with grouped shares";
  if (cmd.censoring != 0) with = "Pds with censoring";
  if (cmd.kH > 0) with = "Pds with Het";
  if (cmd.hopit != 0) with = "Pds with HO1 or HO2";
  if (cmd.strat != 0) with = "Pds with Str";
  if (ModelCommandSwitches.Word(kRobustSwitch) != 0 || ClusterSampleSpecRecord::cluster() != 0)
    with = "Pds with Robust or Cluster";
  // The reports of the pooled model's thresholds and covariance would describe the wrong model.
  std::string_view ckr;
  if (cmd.keys.ren != 0 || cmd.keys.bra != 0 || FindShortSubcommand("HAZ") ||
      FindSubcommandValue("CKR", ckr))
    with = "Pds with Ren, Brant, Hazard or CKR";
  if (with == nullptr) return true;
  NotAvailable(with);
  return false;
}

}  // namespace

}  // namespace ordered_choice_internal

const char* OrderedLinkName(OrderedLink link) {
  switch (link) {
    case OrderedLink::kNormal:
      return "Normal  ";
    case OrderedLink::kLogistic:
      return "Logistic";
    case OrderedLink::kExtremeValue:
      return "ExtValue";
    case OrderedLink::kArctangent:
      return "ArcTngnt";
    case OrderedLink::kGompertz:
      return "Gompertz";
  }
  return "Normal  ";
}

FittedFunction OrderedFittedFunction(OrderedLink link) {
  if (link == OrderedLink::kLogistic) return FittedFunction::kOrderedLogit;
  if (link == OrderedLink::kExtremeValue) return FittedFunction::kOrderedComplementaryLogLog;
  if (link == OrderedLink::kArctangent) return FittedFunction::kOrderedArctangent;
  if (link == OrderedLink::kGompertz) return FittedFunction::kOrderedGompertz;
  return FittedFunction::kOrderedProbit;
}

void EstimateOrderedChoiceModel(const std::vector<int>& listwise_deleted_rows,
                                const ChoiceOptionsRecord& keys,
                                const RandomParametersSetupRecord& random_parameters) {
  SetExitCode(ExitCode::kSettingUp);
  OrderedCommand cmd;
  cmd.listwise_deleted_rows = listwise_deleted_rows;
  cmd.random_parameters = random_parameters;
  cmd.keys = keys;
  if (!ReadOrderedLists(cmd)) return;
  // ;Pds=: the random-effects model after the pooled one, which is fitted with at most 50
  // iterations and without the start values and restrictions of the random-effects model.
  const int panel = std::abs(PanelSetup.period_word) > 1 ? PanelSetup.period_word : 0;
  // The renormalised model belongs to the cross-section fit alone: with a panel or a selection
  // form (;Selection, ;ZIOP) the request is dropped.
  if (panel != 0 || ModelCommandSwitches.limits_count() == 2 ||
      (ModelCommandSwitches.limits_count() == 1 && FindShortSubcommand("SEL")))
    cmd.keys.ren = 0;
  cmd.panel = panel != 0;
  if (cmd.panel && cmd.censoring != 0) {
    int err = 0;
    ReportErrorText(kCensoringRefused, "Cannot censor data with R.E. Model.", err);
    return;
  }
  // The random-effects model has no variance function and one set of thresholds: the variance
  // list and the strata are dropped; grouped shares it cannot take (404).
  if (cmd.panel) {
    if (cmd.grouped) {
      int err = 0;
      ReportError(kPanelGroupedError, err);
      return;
    }
    cmd.hfn.clear();
    cmd.kH = 0;
    ModelVariableList.group_word = 1;
  }
  if (!ReadThresholdsAndStrata(cmd)) return;
  // ;Selection, ;ZIOP (and ;DFE=): the joint model with the held probit follows the plain fit,
  // which takes the thresholds' covariates of ;ZIOP on to it.
  OrderedJointStage joint;
  {
    OrderedJointChecks checks;
    checks.censoring = cmd.censoring;
    checks.grouped = cmd.grouped;
    checks.het = cmd.kH > 0;
    checks.strata = cmd.strat != 0;
    checks.panel = panel != 0;
    checks.normal_link = cmd.link == OrderedLink::kNormal;
    if (!ReadOrderedJointRequest(checks, cmd.keys, joint.request)) return;
  }
  if (joint.request.form == 1) cmd.selected_on = joint.request.held_dependent;
  if (joint.request.form != 0 && cmd.hopit != 0) {
    joint.request.hopit = cmd.hopit;
    joint.request.hz = cmd.hz;
    cmd.hopit = 0;
    cmd.hz.clear();
    cmd.kT = 0;
  }
  if (panel != 0 && !PanelFormAllowed(cmd)) return;
  PrepareOrderedSample(cmd);
  if (!PassOverOrderedSample(cmd) || !CountOrderedOutcomes(cmd)) return;
  {
    ModelCommandSwitchesRecord& S = ModelCommandSwitches;
    const bool p = panel != 0 || joint.request.form != 0;
    const RestoreOnExit start(S.start_position(), p ? 0 : S.start_position());
    const RestoreOnExit rst(S.Word(kRstPosition), p ? 0 : S.Word(kRstPosition));
    const RestoreOnExit cml(S.Word(kCmlPosition), p ? 0 : S.Word(kCmlPosition));
    const RestoreOnExit limit(OptimizerSettings.iteration_limit,
                              p ? kPooledIterationLimit : OptimizerSettings.iteration_limit);
    if (!StartOrderedParameters(cmd) || !FitOrderedModel(cmd)) return;
  }
  // ;Selection: the first fit holds the held probit's term, a constant here.
  // (Its observation terms would not line up with the rows of the sample.)
  if (joint.request.form == 1) cmd.logl += HeldProbitLogLikelihood(cmd.wv, cmd.scale);
  if (joint.request.form != 1) KeepOrderedObservationTerms(cmd);
  ReportOrderedModel(cmd);
  PublishOrderedResult(cmd);
  if (joint.request.form != 0) {
    joint.y = cmd.y;
    joint.K = cmd.K;
    joint.J = cmd.J;
    joint.reg = cmd.reg;
    joint.lhs = cmd.lhs;
    joint.weight_variable = cmd.wv;
    joint.weight_scale = cmd.scale;
    joint.rescale = cmd.rescale;
    joint.b.assign(cmd.b.begin(), cmd.b.begin() + cmd.n + 1);
    joint.logl0 = cmd.logl0;
    EstimateOrderedJointModel(joint);
    return;
  }
  // On a panel the effects and predictions belong to the random-effects model.
  KeepOrderedPredictions(cmd, panel == 0, panel == 0);
  if (panel != 0) {
    OrderedPanelStage stage;
    stage.listwise_deleted_rows = cmd.listwise_deleted_rows;
    stage.panel = panel;
    stage.K = cmd.K;
    stage.J = cmd.J;
    stage.link = cmd.link;
    stage.reg = cmd.reg;
    stage.lhs = cmd.lhs;
    stage.y = cmd.y;
    stage.sample = &cmd.s;
    stage.weight_variable = cmd.wv;
    stage.b.assign(cmd.b.begin(), cmd.b.begin() + cmd.n + 1);
    stage.logl = cmd.logl;
    stage.N = cmd.N;
    // ;Keep, ;Res, ;Prob and ;List with the scaled coefficients and thresholds.
    stage.predictions = [&cmd](const Vec& scaled_b, const Vec& scaled_V) {
      OrderedCommand scaled = cmd;
      if (scaled.b.size() < scaled_b.size()) scaled.b.resize(scaled_b.size(), 0.0);
      if (scaled.V.size() < scaled_V.size()) scaled.V.resize(scaled_V.size(), 0.0);
      std::copy(scaled_b.begin(), scaled_b.end(), scaled.b.begin());
      std::copy(scaled_V.begin(), scaled_V.end(), scaled.V.begin());
      KeepOrderedPredictions(scaled, false, true);
    };
    EstimateRandomEffectsOrdered(stage);
  }
}

}  // namespace tbk

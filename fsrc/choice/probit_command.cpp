// The binary probit-family driver and its criterion (see probit_command.h).
#include "fsrc/choice/probit_command.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/choice/bivariate_ordered_probit.h"
#include "fsrc/choice/bivariate_probit.h"
#include "fsrc/choice/choice_options.h"
#include "fsrc/choice/ivop_model.h"
#include "fsrc/choice/middle_inflated_ordered.h"
#include "fsrc/choice/misreporting_ordered.h"
#include "fsrc/choice/ordered_choice_model.h"
#include "fsrc/choice/probit_command_internal.h"
#include "fsrc/choice/probit_endogenous_rhs.h"
#include "fsrc/choice/random_thresholds_ordered.h"
#include "fsrc/choice/roc_curve.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/first_step_scores.h"

namespace tbk {

using namespace probit_command_internal;

namespace probit_command_internal {

namespace {

constexpr int kPooledIterationLimit = 50;

}  // namespace

void NotAvailable(const std::string& form) {
  ReportFormNotAvailable("PROBIT;" + form);
}

// The first request of the command this version does not carry out, as the user wrote it.
std::string UnbuiltForm() {
  if (CurrentModelCode != kModelProbit) return "Ordered";
  return FindUnbuiltOptimizerSubcommand({"LHS", "RHS", "WTS",  "ROB", "CHO", "CLU", "STRA", "FPC",
                                         "DES", "SUM", "LIM",  "HOS", "HET", "HFN", "HOL",  "RH2",
                                         "SEL", "LOA", "MAT",  "MAR", "OLS", "TAB", "KEE",  "RES",
                                         "PRO", "LIS", "PRIN", "PDS", "HPT", "ROC", "2ST",  "MOD"});
}

}  // namespace probit_command_internal

void EstimateProbitOrOrderedModel(ModelCommandRecord& command) {
  SetExitCode(ExitCode::kSettingUp);
  const ChoiceOptionsRecord keys = ChoiceKeysOf(command);
  // GLIM;Model=Probit, Gompertz and Cloglog arrive here as PROBIT with their link (the
  // pre-scan cut the ;Model= text out): they run as PROBIT, GOMP and COMP.
  // ORDERED (and OLOG, OPRO) runs the ordered stage; ;Inf= is the middle-inflated model.
  if (CurrentModelCode == kModelOrderedProbit && FindShortSubcommand("INF")) {
    RunMiopCommand(keys);
    return;
  }
  // IVOP (ORDERED with the IVOP flag): the ordered probit with an endogenous regressor.
  if (CurrentModelCode == kModelOrderedProbit &&
      ModelCommandSwitches.Word(kInstrumentalOrderedSwitch2) != 0) {
    RunIvopCommand(command.listwise_deleted_rows);
    return;
  }
  // ;RTM: the random-thresholds model, which fits the plain ordered model for its start.
  if (CurrentModelCode == kModelOrderedProbit && keys.rtm != 0) {
    RunRandomThresholdsOrdered(command.listwise_deleted_rows, keys, command.random_parameters);
    return;
  }
  // ;QMZ: the self-assessed-health model with misreporting.
  if (CurrentModelCode == kModelOrderedProbit && keys.qmz != 0) {
    RunMisreportingOrdered(command.listwise_deleted_rows, keys, command.random_parameters);
    return;
  }
  // PCOR, and ORDERED with two outcomes and ;Rh2=: the bivariate ordered probit.
  if (CurrentModelCode == kModelPolychoricCorrelation ||
      (CurrentModelCode == kModelOrderedProbit && ModelVariableList.lhs_count == 2 &&
       FindShortSubcommand("RH2"))) {
    EstimateBivariateOrderedProbit();
    return;
  }
  if (CurrentModelCode == kModelOrderedProbit) {
    EstimateOrderedChoiceModel(command.listwise_deleted_rows, keys, command.random_parameters);
    return;
  }
  // ;Treatment=d with ;Rh2=: the probit with an endogenous treatment.
  if (IsProbitTreatmentForm()) {
    EstimateBivariateProbit(command);
    return;
  }
  // Two LHS variables with regressors and a second list: the probit with an endogenous
  // regressor.
  const ModelVariableListRecord& lists = ModelVariableList;
  if (lists.lhs_count > 1 && lists.rhs_count > 0 && lists.instrument_count > 0) {
    FitProbitEndogenousRhs();
    return;
  }
  ProbitCommand cmd;
  cmd.listwise_deleted_rows = command.listwise_deleted_rows;
  cmd.random_parameters = command.random_parameters;
  cmd.keys = keys;
  if (!ReadProbitCommand(cmd)) return;
  if (FindShortSubcommand("LOA")) {
    LoadHeldProbit(cmd.y, cmd.reg, cmd.K, cmd.imr_variable);
    return;
  }
  if (!PassOverProbitSample(cmd)) return;
  if (FirstStepCorrectionOn() && (cmd.panel != 0 || cmd.k2 > 0 || cmd.grouped)) {
    NotAvailable("2Step with this form");
    return;
  }
  {
    // On a panel the pooled model is fitted first, with at most 50 iterations and without
    // the start values and restrictions, which belong to the random-effects model.
    ModelCommandSwitchesRecord& S = ModelCommandSwitches;
    const bool panel = cmd.panel != 0;
    const RestoreOnExit start(S.start_position(), panel ? 0 : S.start_position());
    const RestoreOnExit rst(S.Word(kRstPosition), panel ? 0 : S.Word(kRstPosition));
    const RestoreOnExit cml(S.Word(kCmlPosition), panel ? 0 : S.Word(kCmlPosition));
    const RestoreOnExit limit(OptimizerSettings.iteration_limit,
                              panel ? kPooledIterationLimit : OptimizerSettings.iteration_limit);
    if (!StartProbitParameters(cmd) || !FitProbitModel(cmd)) return;
  }
  if (cmd.panel != 0 && cmd.grouped) {
    int err = 0;
    ReportError(kPanelOptionsError, err);
    return;
  }
  const bool panel = cmd.panel != 0;
  if (!panel) KeepProbitObservationTerms(cmd);
  if (!panel) AccumulateProbitFirstStepScores(cmd);
  ReportProbitModel(cmd);
  if (panel) {
    // The LM test; with an iteration limit of 0 only the pooled model is reported.
    RandomEffectsLmTest(cmd);
    if (cmd.panel == 0) KeepProbitObservationTerms(cmd);
  }
  EstimationResult r;
  LabelProbitParameters(cmd, r);
  StoreProbitResults(cmd, r);
  if (cmd.panel != 0) {
    // The pooled model's table, then the random-effects model.
    r.door = TableDoor::kPlain;
    PublishTable(r);
    RandomEffectsProbit(cmd);
    return;
  }
  PublishEstimates(r, [&] {
    ReportProbitEffects(cmd, r);
    KeepProbitPredictions(cmd);
  });
  // ;ROC, last (not after the two equations kept by ;Hold).
  if (cmd.keys.roc != 0 && !cmd.held_two_equations) {
    std::vector<int> list(Z(cmd.K + cmd.kH + 1), 0);
    for (int k = 1; k <= cmd.K; ++k) list[Z(k)] = cmd.reg[Z(k)];
    for (int k = 1; k <= cmd.kH; ++k) list[Z(cmd.K + k)] = cmd.hfn[Z(k - 1)];
    const int link = cmd.link == kComplementaryLogLogLink ? kRocComplementaryLogLog
                     : cmd.link == kGompertzLink          ? kRocLogLog
                                                          : kRocProbit;
    ComputeRocCurve(cmd.b.data(), list.data(), cmd.K + 1000 * cmd.kH, cmd.y, link,
                    command.plot_texts);
  }
}

}  // namespace tbk

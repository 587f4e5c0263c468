// The count model command (see count_command.h): the driver that runs its stages in turn.
#include "fsrc/count/count_command.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/count/count_command_internal.h"
#include "fsrc/count/count_effects.h"
#include "fsrc/count/count_heterogeneity.h"
#include "fsrc/count/count_model_form.h"
#include "fsrc/count/count_options.h"
#include "fsrc/count/count_sample.h"
#include "fsrc/count/count_selection.h"
#include "fsrc/count/panel_count_model.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/first_step_scores.h"

namespace tbk {

using namespace count_command_internal;

namespace {

// The model without inflation starts the zero-inflated one: its table alone, then the fit.
void ZeroInflatedFromSecondModel(CountCommand& run, EstimationResult& r) {
  const int K = run.K;
  PublishTable(r);
  // Vectors here count from position 1, so the copy takes positions 0 to K + 1: with K = 3, five
  // elements, the last being the one RunPanelForm reads as theta.
  run.zi.startB = Vec(run.b.begin(), run.b.begin() + K + 2);
  // The start values come from run.b but the base model's from run.est, so the caller must have
  // run ReportedSecondEstimates before this stage.
  run.zi.baseB = Vec(run.est.begin(), run.est.begin() + K + 2);
  run.zi.baseLogL = run.LM;
  // ;Hold keeps the model without inflation: the negative binomial's slopes and alpha.
  if (RunZeroInflatedStage(run) && run.hold)
    HoldCountEquation(run.yv, run.negbin ? K + 1 : K, run.n, run.est, run.V, run.ncodes);
}

// The panel form after the pooled Poisson regression (and, for NEGBIN, the pooled negative
// binomial, whose theta starts the normal-effect model).
void RunPanelForm(CountCommand& run) {
  PanelCountInputs in;
  in.listwise_deleted_rows = run.listwise_deleted_rows;
  in.support_points = run.support_points;
  in.kind = run.panel;
  in.normal_mixing = run.keys.mixing_form == 1;
  in.negbin = run.form == kCountNegativeBinomial;
  in.y = run.yv;
  in.list = run.list;
  in.exposure = run.settings.exposureVariable;
  in.b.assign(run.pb.begin(), run.pb.begin() + run.K + 1);
  in.moments = run.moments;
  // A moment value worked from the Poisson coefficients; it stands unless the negative binomial
  // branch below replaces it with the fitted one.
  in.theta = MomentTheta(run.sample, run.K, run.pb);
  const ModelVariableListRecord& M = ModelVariableList;
  // Position 0 is a placeholder so that the list counts from 1. The second list follows the
  // dependent variables and the K regressors: with lhs_count = 1 and K = 3, m = 1 reads entry 5.
  // Without instruments only the placeholder remains.
  in.second.assign(1, 0);
  for (int m = 1; m <= M.instrument_count; ++m)
    in.second.push_back(M.entry[At(M.lhs_count + run.K + m)]);
  if (in.negbin) {
    StartSecondModel(run);
    FitNullNegbin(run);
    // A failed pooled fit ends the command here, before the panel model is tried.
    if (!FitSecondModel(run)) return;
    ReportedSecondEstimates(run);
    PrintSecondModelBox(run);
    EstimationResult r;
    SecondModelTable(run, r);
    PublishTable(r);
    // Position K + 1, just past the slopes, holds the fitted theta.
    in.theta = run.b[Z(run.K + 1)];
  }
  EstimatePanelCountModel(in);
}

// The hand-over to the models with sample selection, endogenous treatment or incidental
// truncation.
void RunCountSelectionModels(CountCommand& run) {
  const ModelVariableListRecord& M = ModelVariableList;
  CountSelectionInputs in;
  // The order decides when several switches are on: treatment wins over incidental truncation, and
  // plain selection is what remains when neither is set.
  in.form = ModelCommandSwitches.Word(kTreatmentSwitch) != 0 ? CountSelectionForm::kTreatment
            : run.keys.incidental_truncation != 0 ? CountSelectionForm::kIncidentalTruncation
                                                  : CountSelectionForm::kSelection;
  in.negbin = run.form == kCountNegativeBinomial;
  in.dependent = run.yv;
  in.countList = run.list;
  in.treatment = ModelCommandSwitches.Word(kTreatmentVariable);
  in.treatmentList.assign(1, 0);
  for (int m = 1; m <= M.instrument_count; ++m)
    in.treatmentList.push_back(M.entry[At(M.lhs_count + run.K + m)]);
  in.exposure = run.settings.exposureVariable;
  in.clustered = run.design.on();
  // The callback holds a reference to run, which is local to RunCountModelCommand, so it may be
  // called only while that command is still running.
  in.restoreDesign = [&run] { run.design.Restore(); };
  EstimateCountSelectionModels(in, run.settings);
}

}  // namespace

// Runs the stages in a fixed order, each filling run for the next. Selection, heterogeneity,
// panel, hurdle and zero-inflated requests each branch off and return as soon as the stages they
// depend on are done; a stage that returns false ends the command without a further message from
// here.
void RunCountModelCommand(ModelCommandRecord& command) {
  SetExitCode(ExitCode::kSettingUp);
  if (CurrentModelCode != kModelPoisson) {
    ReportCommandNotAvailable();
    return;
  }
  CountCommand run;
  run.listwise_deleted_rows = command.listwise_deleted_rows;
  run.keys = command.family_options.Read<CountOptionsRecord>();
  // This must follow the Read above, which assigns the whole keys record and would overwrite het.
  run.keys.het = command.choice_switches.hev;
  run.support_points = command.random_parameters.draws_or_points;
  if (!CheckCountRequest(run, command) || !ReadCountLists(run) || !CheckCountData(run)) return;
  // These models leave before the limits are read and the sample is loaded, so nothing from those
  // stages is available to them.
  if (run.selection_models) {
    RunCountSelectionModels(run);
    return;
  }
  if (!ReadCountLimits(run)) return;
  if (!LoadCountSample(run)) return;
  // The dummies are added after the sample is loaded and before FinishCountMeans.
  if (run.zip_link != 0 && ModelCommandSwitches.Word(kEpaVariable) > 0 && !AddCategoryDummies(run))
    return;
  if (!FinishCountMeans(run)) return;
  if (ModelCommandSwitches.Word(kOlsSwitch) != 0 && !PrintCountOlsBox(run)) return;
  // This branch waits for the loaded sample and the finished means because it passes on run.sample
  // and the sums in run.moments, but it returns before the Poisson fit.
  if (run.heterogeneity) {
    CountHeterogeneityInputs in;
    in.command = command;
    in.nbx = run.form == kCountNegbinX;
    in.logistic_inflation = run.keys.logistic_inflation;
    in.negbin = run.form == kCountNegativeBinomial;
    in.dependent = run.yv;
    in.countList = run.list;
    in.secondList = run.split_list;
    in.zero_inflation = run.zip_link != 0;
    in.hurdle = run.hurdle;
    in.exposure = run.settings.exposureVariable;
    in.sumw = run.moments.sw;
    in.sumy = run.moments.sy;
    in.sumyy = run.moments.syy;
    in.clustered = run.design.on();
    in.restoreDesign = [&run] { run.design.Restore(); };
    EstimateCountHeterogeneityModels(in, run.sample, run.settings);
    return;
  }

  // ;2Step= corrects the plain Poisson model and the negative binomial (NB2).
  const CountCriterionSettingsRecord& cs = run.settings;
  const bool plain_negbin =
      run.form == kCountNegativeBinomial && cs.nbForm == 0 && run.L == 0 && !run.nbp;
  // A plain Poisson model passes because hasDispersion is 0, and a negative binomial passes only
  // with nbForm 0, L 0 and nbp off; with nbForm 1 it is refused. The test comes before the Poisson
  // fit, so a refused request costs no estimation.
  if (FirstStepCorrectionOn() &&
      ((cs.hasDispersion != 0 && !plain_negbin) || run.zip_link != 0 || run.hurdle ||
       run.selection || cs.censoringSwitch != 0 || cs.truncationSwitch != 0)) {
    NotAvailable("2Step with this model");
    return;
  }
  // The Poisson regression: its fit, box and table.
  if (!FitCountPoisson(run)) return;
  PrintPoissonBox(run);
  if (!PublishPoisson(run)) return;
  // The panel models start from run.pb, so they branch off only once the pooled Poisson regression
  // is fitted and published.
  if (run.panel != PanelCountKind::kNone) {
    RunPanelForm(run);
    return;
  }
  // The models the Poisson fit starts: the zero-inflated and hurdle models.
  if (run.zip_link != 0) PrepareZeroInflated(run);
  if (run.hurdle) {
    RunCountHurdle(run);
    return;
  }
  // With no second model the Poisson coefficients serve as both start and base. When there is one,
  // control falls through and ZeroInflatedFromSecondModel supplies them instead.
  if (!run.second && run.zip_link != 0) {
    run.zi.startB = run.zi.poissonB;
    run.zi.baseB = run.zi.poissonB;
    run.zi.baseLogL = run.p.logL;
    // ;Hold keeps the Poisson model that started the zero-inflated model.
    if (RunZeroInflatedStage(run) && run.hold)
      HoldCountEquation(run.yv, run.K, run.K, run.pb, run.pV, run.list);
    return;
  }
  if (!run.second) {
    FinishPoissonModel(run);
    return;
  }

  // The second model: the negative binomial family (and the gamma and Box-Cox forms).
  StartSecondModel(run);
  FitNullNegbin(run);
  if (!FitSecondModel(run)) return;
  ReportedSecondEstimates(run);
  CorrectSecondTwoStep(run);
  AccumulateNegbinFirstStepScores(run);
  PrintSecondModelBox(run);
  EstimationResult r;
  SecondModelTable(run, r);
  StoreSecondModelTerms(run);
  // When another stage follows, the second model gets its table alone; publishing in full, effects
  // and predictions below are for a second model that ends the run.
  if (!run.last) {
    ZeroInflatedFromSecondModel(run, r);
    return;
  }
  if (!PublishSecondModel(run, r)) return;
  // With K = 3 the negative binomial passes 4, its slopes and alpha, and the other forms pass 3.
  if (run.hold)
    HoldCountEquation(run.yv, run.negbin ? run.K + 1 : run.K, run.n, run.est, run.V, run.ncodes);
  if (run.effects) ReportSecondModelEffects(run);
  KeepSecondModelPredictions(run);
}

}  // namespace tbk

// IVPO and IVNE: the Poisson and negative binomial counts with an endogenous regressor d whose
// linear equation in the instruments z shares a latent normal effect with the count, fitted by
// simulation on the criterion of model code 39 (kinds 128 and 129; see
// fsrc/choice/simulated_selection_criterion.h). ;Lhs=y,d;Rhs=X,d;Rh2=z, d the last regressor.
//
// Parameters: gamma (NZ, d's equation), tau (the latent effect in d's equation), 1/sigma_D,
// beta (K, the count equation), rho sigma (the latent effect in the count), and for IVNE the
// negative binomial shape.
#include "fsrc/count/endogenous_count_model.h"

#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/count/count_driver_support.h"
#include "fsrc/count/count_heterogeneity.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/start_value_model.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/records/simulated_selection_sample.h"
#include "fsrc/estimation/records/simulation_draw_settings.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/random.h"
#include "fsrc/numerics/transforms.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr int kTauSlot = 995;
constexpr int kSigmaSlot = 996;
constexpr int kRhoSigmaSlot = 997;
constexpr int kShapeSlot = 998;
constexpr int kDefaultDraws = 100;
constexpr double kLogTwoPiPlusOne = 2.8378770664093453;

struct EndogenousRun {
  bool negbin = false;
  int y = 0, d = 0, K = 0, NZ = 0, n = 0;
  std::vector<int> rhs, inst;  // [1..K], [1..NZ]
  Vec start;
  double logl_linear = 0.0, logl_count = 0.0;
  SimulatedSelectionSample s;
  ParameterRestrictionTable restrictions;  // the fit's own, which s carries to the criterion
  FittedCountParameters f;
  Vec est, V;
};

// The lists, checked: d the last regressor. false after a report.
bool ReadLists(EndogenousRun& run) {
  const ModelVariableListRecord& L = ModelVariableList;
  const std::string form = "IVmodel must have ;Lhs=y,d;Rhs=X,d;Rh2=z";
  run.K = L.rhs_count;
  run.NZ = L.instrument_count;
  if (L.lhs_count != 2 || run.K < 1 || run.NZ < 1) {
    ReportErrorText(541, form);
    return false;
  }
  run.y = L.entry[At(1)];
  run.d = L.entry[At(2)];
  run.rhs.assign(1, 0);
  run.inst.assign(1, 0);
  for (int k = 1; k <= run.K; ++k) run.rhs.push_back(L.entry[At(2 + k)]);
  for (int k = 1; k <= run.NZ; ++k) run.inst.push_back(L.entry[At(2 + run.K + k)]);
  if (run.rhs[Z(run.K)] != run.d) {
    ReportErrorText(541, form);
    return false;
  }
  run.n = run.NZ + run.K + (run.negbin ? 4 : 3);
  return true;
}

// The start values: least squares of d on z and the Poisson regression of y on the
// regressors, with their log-likelihoods. false after a report.
bool FitStartValues(EndogenousRun& run) {
  const int NZ = run.NZ, K = run.K;
  run.start.assign(Z(run.n + 1), 0.0);
  auto fit = [](int y, const std::vector<int>& list, int k, double* b, int type, double& logL) {
    Vec V(Z(k * k + 1), 0.0), g(Z(k + 1), 0.0), step(Z(k + 1), 0.0), xbar(Z(k + 1), 0.0);
    double ybar = 0.0, logL0 = 0.0;
    FitStartValueModel(y, list.data(), k, b, V.data(), g.data(), step.data(), xbar.data(), ybar,
                       logL, logL0, type);
    return type;
  };
  const double N = DataAreaShape.SampleCount;
  if (fit(run.d, run.inst, NZ, run.start.data(), kStartLinear, run.logl_linear) != 0 || N < 1.0) {
    ReportErrorText(541, "Unable to compute OLS starting values for D equation");
    return false;
  }
  // The residual variance SSR / N, from the normal log-likelihood of the fit.
  const double v = std::exp(-2.0 * run.logl_linear / N - kLogTwoPiPlusOne);
  if (!(v > 0.0) || !std::isfinite(v)) {
    ReportErrorText(541, "Unable to compute OLS starting values for D equation");
    return false;
  }
  run.start[Z(NZ + 1)] = 0.001;
  run.start[Z(NZ + 2)] = 1.0 / std::sqrt(v);
  if (fit(run.y, run.rhs, K, run.start.data() + NZ + 2, kStartPoisson, run.logl_count) != 0) {
    ReportErrorText(541, "Unable to compute Poisson model starting values");
    return false;
  }
  run.start[Z(NZ + K + 3)] = 0.00001;
  if (run.negbin) run.start[Z(run.n)] = 1.0;
  return true;
}

// The sample of the criterion: y, d, the regressors and the instruments of every observation,
// and the draws of the command.
void LoadSample(EndogenousRun& run, const RandomParametersSetupRecord& random_parameters) {
  SimulatedSelectionSample& s = run.s;
  s = SimulatedSelectionSample{};
  s.kind = run.negbin ? kNegbinEndogenousKind : kPoissonEndogenousKind;
  s.K = run.K;
  s.K2 = run.NZ;
  s.draws.R = random_parameters.DrawsOr(kDefaultDraws);
  s.draws.halton = SimulationDrawSettings.drawType != 0;
  s.draws.base_seed = RandomGeneratorState.seed;
  s.draws.generator = RandomGeneratorState;
  std::vector<int> slots{run.y, run.d};
  slots.insert(slots.end(), run.rhs.begin() + 1, run.rhs.end());
  slots.insert(slots.end(), run.inst.begin() + 1, run.inst.end());
  WalkSampleSlots(slots, DataAreaShape.SampleCount, [&](int, int, const double* X) {
    s.y.push_back(X[run.y]);
    s.d.push_back(X[run.d]);
    s.w.push_back(1.0);
    for (int k = 1; k <= run.K; ++k) s.x.push_back(X[run.rhs[Z(k)]]);
    for (int k = 1; k <= run.NZ; ++k) s.z.push_back(X[run.inst[Z(k)]]);
    return true;
  });
  s.N = static_cast<int>(s.y.size());
}

// The table: sigma_D reported as 1/(1/sigma_D) with its row of the covariance carried by the
// delta method; the Wald row of rho sigma in the box.
void Publish(EndogenousRun& run) {
  const int n = run.n, NZ = run.NZ, K = run.K;
  run.est = run.f.b;
  run.V = run.f.V;
  const Mat1<double> v(run.V, n, n);
  const double wald_var = v(NZ + K + 3, NZ + K + 3);
  const double rs = run.est[Z(NZ + K + 3)];
  const double inv = run.est[Z(NZ + 2)];
  const double sigma_d = 1.0 / inv;
  const double dj = -sigma_d * sigma_d;
  run.est[Z(NZ + 2)] = sigma_d;
  for (int c = 1; c <= n; ++c) {
    v(NZ + 2, c) *= dj;
    v(c, NZ + 2) *= dj;
  }
  ClearPageBuffer();
  OutputPageBuffer.line[At(1)] = OutputLine("Count Data Model with Endogenous RHS Var.");
  PrintModelResultsHeader(n, 2, run.logl_linear + run.logl_count, -run.f.F,
                          EngineName(PaddedVariableName(run.y)));
  AddCountBoxLines({recio::FormatLine("('Wald test of endogeneity: Chi2=',F8.2)",
                                      {wald_var > 0.0 ? rs * rs / wald_var : 0.0})});
  EstimationResult r;
  r.b = run.est;
  r.V = run.V;
  r.results_header = false;
  std::vector<int> codes(run.inst);
  codes.push_back(kTauSlot);
  codes.push_back(kSigmaSlot);
  codes.insert(codes.end(), run.rhs.begin() + 1, run.rhs.end());
  codes.push_back(kRhoSigmaSlot);
  r.label_slots = {{kTauSlot, "  Tau(D)"}, {kSigmaSlot, " Sigma_D"}, {kRhoSigmaSlot, "RhoSigma"}};
  r.blocks = {{1, 1, "Linear Regression Equation for Endogenous D"},
              {NZ + 1, 2, "Coefficient on Latent Common Effect Tau*v(i)"},
              {NZ + 2, 3, "Standard Deviation of Main Disturbance, Sigma_D"},
              {NZ + 3, 4, "Count Data Model for Main Outcome Y"},
              {NZ + K + 3, 5, "Coefficient on Latent Common Effect Rho*Sigma_D"}};
  if (run.negbin) {
    codes.push_back(kShapeSlot);
    r.label_slots.push_back({kShapeSlot, "Gamma_NB"});
    r.blocks.push_back({n, 6, "Overdispersion Parameter for Negative Binomial"});
  }
  r.codes = codes;
  r.clear_first = kScalarSsqrd;
  r.clear_last = kScalarTheta;
  r.scalars = {{kScalarKreg, static_cast<double>(n)},
               {kScalarLogl, -run.f.F},
               {kScalarNreg, static_cast<double>(run.s.N)}};
  // PARTIALS: the count equation's coefficients only.
  r.partials.type = 2;
  r.partials.b.assign(Z(n + 2), 0.0);  // the set-up also reads the slot after the last
  for (int k = 1; k <= K; ++k) r.partials.b[Z(NZ + 2 + k)] = run.est[Z(NZ + 2 + k)];
  r.partials.V = run.V;
  r.partials.list = codes;
  r.partials.m1 = n;
  r.partials.m2 = n;
  PublishEstimates(r);
  // ;Keep, ;Res and ;Prob: the count equation's predictions at beta, y the dependent variable.
  ModelVariableListRecord& L = ModelVariableList;
  Vec beta(Z(K + 2), 0.0);
  for (int k = 1; k <= K; ++k) beta[Z(k)] = run.est[Z(NZ + 2 + k)];
  const RestoreOnExit y_word(L.lhs_count, run.y);
  const RestoreOnExit kind_word(L.instrument_count, static_cast<int>(kPredictCount));
  const RestoreOnExit form_word(ModelCommandSwitches.form(3), 0);
  const RestoreOnExit splitting_word(L.group_word, 0);
  const RestoreOnExit splitting_list(L.variant_word, 0);
  PredictionModelWords.exposure_variable = 0;
  ComputePredictionsAndResiduals(run.rhs.data(), beta.data(), nullptr);
}

}  // namespace

void RunEndogenousCountModel(ModelCommandRecord& command) {
  SetExitCode(ExitCode::kSettingUp);
  EndogenousRun run;
  run.negbin = CurrentModelCode == kModelInstrumentalNegbin;
  if (RefuseUnbuiltOptimizerSubcommand(
          std::string(run.negbin ? "IVNE;" : "IVPO;"),
          {"LHS", "RHS", "RH2", "INS", "PTS", "HAL", "KEE", "RES", "PRO"}))
    return;
  if (!ReadLists(run)) return;
  int status = 0;
  CheckWorkspace(run.n, 150, status);
  if (status != 0 || !FitStartValues(run)) return;
  LoadSample(run, command.random_parameters);
  run.f.n = run.n;
  run.s.restrictions = &run.restrictions;
  const int fit = FitAllParameters(run.f, run.restrictions, run.start, CriterionData(run.s),
                                   kSimulatedSelectionCriterionCode, 0);
  if (fit != 0) {
    if (fit == 4) SetExitCode(ExitCode::kCriterionNotComputable);
    if (fit == 2) {
      int err = 0;
      ReportError(143, err);
      SetExitCode(ExitCode::kSingularMatrix);
    }
    if (fit != 5) {
      WriteOutputLine("Abnormal Exit. See earlier diagnostic.");
      ReportErrorText(541, "Unable to estimate count model with endogenous regressor.");
    }
    return;
  }
  Publish(run);
}

}  // namespace tbk

// The count model command (see count_command.h).
#include "fsrc/count/count_command.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/count/count_driver_support.h"
#include "fsrc/count/count_effects.h"
#include "fsrc/count/count_heterogeneity.h"
#include "fsrc/count/count_keep.h"
#include "fsrc/count/count_likelihood.h"
#include "fsrc/count/count_model_form.h"
#include "fsrc/count/count_options.h"
#include "fsrc/count/count_sample.h"
#include "fsrc/count/count_selection.h"
#include "fsrc/count/count_two_step.h"
#include "fsrc/count/hurdle.h"
#include "fsrc/count/panel_count_model.h"
#include "fsrc/count/poisson_fit.h"
#include "fsrc/count/poisson_inverse_gaussian.h"
#include "fsrc/count/polya_aeppli.h"
#include "fsrc/count/stratified_effects.h"
#include "fsrc/count/zero_inflation.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/optimizer/least_squares_start.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/count_limits.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/records/random_parameters_hooks.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/first_step_scores.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/estimation/results/results_boxes.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/transforms.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

using Vec = std::vector<double>;

constexpr int kParameterLimit = 150;
// The name slot of the label of the ancillary parameter.
constexpr int kAlphaLabelSlot = 901;
constexpr int kPowerLabelSlot = 902;
constexpr int kDispersionBlock = 1;
constexpr int kHeterogeneityBlock = 2;
// The name slots of the ;EPA= category dummies: 500 + k.
constexpr int kCategorySlotBase = 500;
constexpr int kPowerBlock = 3;
constexpr int kSplittingBlock = 4;

// Clears the held sample on every exit of the command.
struct HeldCountSample {
  HeldCountSample() = default;
  HeldCountSample(const HeldCountSample&) = delete;
  HeldCountSample& operator=(const HeldCountSample&) = delete;
  ~HeldCountSample() { CountSample = CountSampleRecord{}; }
};

std::string VerbName() {
  const int form = ModelCommandSwitches.form(3);
  if (form == kCountNegativeBinomial) return "NEGBIN";
  if (form == kCountGamma) return "GAMMA";
  return "POISSON";
}

void NotAvailable(const std::string& what) {
  ReportFormNotAvailable(VerbName() + ";" + what);
}

// The ;Model= form that this version does not estimate, as the user would name it.
std::string UnbuiltModelForm(int form) {
  (void)form;
  return {};
}

// True when the command gives start values or restrictions (;Start=, ;Rst=, ;Cml:).
bool RestrictionsGiven() {
  return FindShortSubcommand("STA") || FindShortSubcommand("RST") || FindShortSubcommand("CML");
}

// The request of the command this version does not carry out (empty: none).
// panel_dropped: a ;Pds= that the form has no panel model for (it fits the pooled sample).
std::string UnbuiltRequest(bool panel_dropped = false) {
  const std::string_view pds = panel_dropped ? "PDS" : "LHS";
  std::string unbuilt = FindUnbuiltOptimizerSubcommand(
      {"LHS", "RHS", "ROB", "EXP", "MOD", "TRU", "LIM", "UPP",  "OLS", "SCA", "HOL", "WTS",
       "ZAP", "ZIP", "HUR", "NOR", "CLO", "RH2", "EPA", "KEE",  "RES", "LIS", "PRO", "CLU",
       "STR", "FPC", "TAB", "MAR", "PAR", "HFN", "SEL", "PRIN", "2ST", "DSP", "COR", pds});
  if (!unbuilt.empty()) return unbuilt;
  // ;Cor correlates the zero-inflation equation with the normal heterogeneity of ;Het; the
  // zero-inflated model without ;Het has none, and passes the key over with a note.
  if (FindShortSubcommand("COR")) {
    if (CountOptions.zero_altered == 0) return "Cor without ZIP;Het";
    WriteOutputLine("Note: ;Cor applies with ;Het. The ZIP model is fitted without it.");
  }
  // ;Dsp=v holds the ancillary parameter of the single second model at v (alpha of the
  // negative binomial, the gamma and Box-Cox parameters, rho of the Polya-Aeppli form).
  if (FindShortSubcommand("DSP")) {
    const int form = ModelCommandSwitches.form(3);
    if (form != kCountNegativeBinomial && form != kCountGamma && form != kCountBoxCox &&
        form != kCountPolyaAeppli)
      return "Dsp with this ;Model=";
    if (CountOptions.zero_altered != 0 || CountOptions.hurdle != 0 || FindShortSubcommand("SEL") ||
        CountOptions.nb_form != 0 || FindShortSubcommand("HFN") || FindShortSubcommand("PDS") ||
        NonlinearModelType != 0)
      return "Dsp with this model";
  }
  // Start values and restrictions reach the Poisson model and the single second model; the
  // models that treat the zeros apart, the two-step selection form and NB-P (fitted twice, as
  // NB2 and then with P) take none in this version.
  if (RestrictionsGiven() && (CountOptions.zero_altered != 0 || CountOptions.hurdle != 0 ||
                              FindShortSubcommand("SEL") || CountOptions.nb_form == -1)) {
    for (const auto& [key, name] : {std::pair{"STA", "Start"}, {"RST", "Rst"}, {"CML", "Cml"}})
      if (FindShortSubcommand(key)) return std::string(name) + " with this model";
  }
  if (FindShortSubcommand("SEL")) {
    // The two-step selection form: the Poisson and NB2 regressions with the ratio regressor.
    ModelCommandSwitchesRecord& sw = ModelCommandSwitches;
    const int form = sw.form(3);
    if (form != kCountPoisson && form != kCountNegativeBinomial)
      return "Selection with this ;Model=";
    if (CountOptions.zero_altered != 0 || CountOptions.hurdle != 0)
      return "Selection with ZIP or Hurdle";
    if (CountOptions.truncation != 0 || sw.limits_entries > 0 || ModelVariableList.lhs_count != 1)
      return "Selection with limits";
    // A dispersion list: the negative binomial with heterogeneous dispersion alone.
    if (FindShortSubcommand("HFN") && form == kCountNegativeBinomial && CountOptions.nb_form != 0)
      return "Selection;Hfn with NB1 or NB-P";
    if (FindShortSubcommand("SCA")) return "Selection;Scale";
    const int at = sw.Word(kMarketsPosition);
    if (at >= 1 && at <= kCommandBufferLength && CommandBuffer[at] == '=')
      return "Selection;Margin=";
    if (sw.Word(kHeldEquationCode) == 88) return "Selection;Hold";
  }
  if (ModelVariableList.lhs_count > 2) return "Lhs=three variables";
  const bool zip = CountOptions.zero_altered != 0;
  const bool hurdle = CountOptions.hurdle != 0;
  {
    ModelCommandSwitchesRecord& sw = ModelCommandSwitches;
    const int form = sw.form(3);
    const bool limits =
        CountOptions.truncation != 0 || sw.limits_entries > 0 || ModelVariableList.lhs_count == 2;
    if (sw.Word(kMarketsPosition) != 0) {
      const int at = sw.Word(kMarketsPosition);
      // The category dummies are no data variables: no group means or points for them.
      if (zip && sw.Word(kEpaVariable) > 0 && at >= 1 && at <= kCommandBufferLength &&
          CommandBuffer[at] == '=')
        return "ZIP;EPA;Margin=";
      // Points share one limit: a limit variable, a censoring indicator or a dispersion list
      // would need values the point does not hold.
      if (limits && at >= 1 && at <= kCommandBufferLength && CommandBuffer[at] == '=' &&
          (ModelVariableList.lhs_count == 2 || sw.limit_variable[At(1)] > 1 ||
           FindShortSubcommand("HFN")))
        return "Margin= with a limit variable or ;Hfn";
      // The stratified model's effects are averaged over the sample; no evaluation points.
      if (form == kCountEndogenousStratification && at >= 1 && at <= kCommandBufferLength &&
          CommandBuffer[at] == '=')
        return "Model=NBE;Margin=";
    }
    const bool gp = form == kCountGeneralizedPoisson || form == kCountGeneralizedPoisson2 ||
                    form == kCountGeneralizedPoissonP || form == kCountGeneralizedPoissonP1 ||
                    form == kCountGeneralizedPoissonP2;
    if (gp) {
      if (sw.limits_entries > 0 && CountOptions.truncation == 0) return "Model=GP with censoring";
      if (ModelVariableList.lhs_count == 2) return "Model=GP with a censoring indicator";
    }
    if (form == kCountPolyaAeppli) {
      if (zip) return "ZIP with ;Model=P";
      if (hurdle) return "Hurdle with ;Model=P";
      if (limits) return "Model=P with limits";
    }
    if (form == kCountInverseGaussian && limits) return "Model=IG with limits";
    // These forms have no censored or truncated likelihood.
    if (limits && (form == kCountGamma || form == kCountBoxCox ||
                   form == kCountEndogenousStratification || CountOptions.nb_form == -1))
      return "Limits with this ;Model=";
    if (FindShortSubcommand("HFN") && !zip && !hurdle) {
      if ((form != kCountPoisson && form != kCountNegativeBinomial &&
           form != kCountEndogenousStratification && !gp) ||
          CountOptions.nb_form == -1)
        return "Hfn with this ;Model=";
    }
  }
  if (ModelVariableList.instrument_count != 0 && !zip && !hurdle) return "Rh2";
  if (ModelCommandSwitches.Word(kMixingForm) != 0 && !hurdle)
    return ModelCommandSwitches.Word(kMixingForm) == 2 ? "Cloglog" : "Normal";
  if (zip && hurdle) return "ZIP with Hurdle";
  if (ModelCommandSwitches.Word(kEpaVariable) > 0 && !zip) return "EPA";
  if (hurdle) {
    // The count models name their hurdle variables in the second list (;Rh2=); a list after
    // ;Hurdle= would otherwise be passed over.
    std::string_view hurdle_list;
    int hurdle_list_at = 0;
    if (FindSubcommandValue("HUR", hurdle_list, &hurdle_list_at) && hurdle_list_at != 0)
      return "Hurdle=list";
    const int form = ModelCommandSwitches.form(3);
    if (form != kCountPoisson && form != kCountNegativeBinomial) return "Hurdle with this ;Model=";
    if (CountOptions.nb_form != 0) return "Hurdle with NB1 or NB-P";
    if (CountOptions.truncation != 0 || ModelCommandSwitches.limits_entries > 0)
      return "Hurdle with limits";
    if (ModelVariableList.lhs_count != 1) return "Hurdle with a censoring indicator";
  }
  if (zip) {
    const int form = ModelCommandSwitches.form(3);
    const bool p_form = form == kCountGeneralizedPoissonP || form == kCountGeneralizedPoissonP1 ||
                        form == kCountGeneralizedPoissonP2;
    if (p_form) {
      // The P form's point mass at zero is logistic.
      if (CountOptions.zero_altered == 2) return "ZIP with normal splitting and GPP";
      if (ModelCommandSwitches.Word(kEpaVariable) > 0) return "ZIP;EPA with ;Model=GPP";
    } else if (form != kCountPoisson && form != kCountNegativeBinomial && form != kCountGamma) {
      return "ZIP with this ;Model=";
    }
    if (CountOptions.nb_form != 0) return "ZIP with NB1 or NB-P";
    if (CountOptions.truncation != 0 || ModelCommandSwitches.limits_entries > 0)
      return "ZIP with limits";
    if (ModelVariableList.lhs_count != 1) return "ZIP with a censoring indicator";
    if (ModelCommandSwitches.Word(kHeldEquationCode) == 88 &&
        ModelCommandSwitches.Word(kEpaVariable) > 0)
      return "ZIP;EPA;Hold";
  }
  if (NonlinearModelType != 0) return "Panel";
  return {};
}

// Whether the command goes to the heterogeneity models: NB-X, or for the Poisson and NB2 models
// outside the panel forms a normal heterogeneity request, the logit switch, a second list
// without zero inflation or a hurdle (the underreporting model), or a hurdle with
// heterogeneity.
bool CountHeterogeneityRequested(int form) {
  if (form == kCountNegbinX) return true;
  // The panel forms read the second list and the normal effect themselves.
  if (FindShortSubcommand("PDS") || FindShortSubcommand("PAN")) return false;
  if (form != kCountPoisson && form != kCountNegativeBinomial) return false;
  const bool zip = CountOptions.zero_altered != 0;
  const bool hurdle = CountOptions.hurdle != 0;
  if (ChoiceModelSwitches.hev != 0 || CountOptions.logistic_inflation != 0) return true;
  return ModelVariableList.instrument_count != 0 && !zip && !hurdle;
}

// The request the heterogeneity models do not carry out (empty: none).
std::string UnbuiltHeterogeneityRequest(int form) {
  const bool zip = CountOptions.zero_altered != 0;
  const bool hurdle = CountOptions.hurdle != 0;
  if (FindShortSubcommand("RPM") || FindShortSubcommand("REM") || FindShortSubcommand("LCM")) {
    if (form != kCountNegbinX) return "Het with random parameters";
    // NB-X goes on to the random-parameters driver: the keys it reads (an autocorrelation's
    // labels would take the slots of NB-X's own labels).
    return FindUnbuiltOptimizerSubcommand({"LHS", "RHS", "RH2", "MOD", "RPM", "FCN", "PTS", "HAL",
                                           "COR", "PDS", "STR", "WTS", "MAX", "ALG", "OUT", "TLG",
                                           "TLF", "TLB", "HFR", "SFM", "COM", "ROB", "REM", "LCM",
                                           "PAR", "MAR", "KEE", "RES", "PRO", "LIS"});
  }
  // NB1 and NB-P with ;Het are the negative binomial with normal heterogeneity, as NB2 is: the
  // heterogeneity model has one negative binomial form.
  if (CountOptions.truncation != 0 || ModelCommandSwitches.limits_entries > 0 ||
      ModelVariableList.lhs_count != 1)
    return "Het with limits";
  if (FindShortSubcommand("SEL") || CountOptions.selection != 0) return "Het with Selection";
  if (FindShortSubcommand("HFN")) return "Het with Hfn";
  if (ModelCommandSwitches.Word(kEpaVariable) > 0) return "EPA";
  if (zip && hurdle) return "ZIP with Hurdle";
  // The hurdle equation of these models is a probit.
  if (hurdle && ChoiceModelSwitches.hev != 0 && CountOptions.logistic_inflation != 0)
    return "Hurdle;Logit with Het";
  if (ModelCommandSwitches.Word(kMixingForm) == 2) return "Cloglog";
  if (ModelCommandSwitches.Word(kMixingForm) != 0 && !hurdle) return "Normal";
  if (NonlinearModelType != 0) return "Panel";
  if (ModelCommandSwitches.Word(kHeldEquationCode) == 88) return "Het with Hold";
  return FindUnbuiltOptimizerSubcommand(
      {"LHS", "RHS", "RH2", "EXP", "MOD", "ZIP", "ZAP", "HUR", "HET", "LOG", "NOC", "COR", "NOR",
       "WTS", "TAB", "MAR", "PAR", "KEE", "RES", "PRO", "LIS", "HPT", "CLU", "STR", "FPC"});
}

// The set-up errors: EXITCODE stays 5.0 (set on entry).
void SetUpError(int code, const std::string& text) {
  int err = 0;
  if (text.empty())
    ReportError(code, err);
  else
    ReportErrorText(code, text, err);
}

// ;Hold: the count model becomes the held equation (kind 88): the first k coefficients of b
// with their variables and covariance (V n x n by rows), and the count as the first word.
void HoldCountEquation(int y, int k, int n, const Vec& b, const Vec& V,
                       const std::vector<int>& vars) {
  HeldSelectionEquationRecord& h = HeldSelectionEquation;
  h = HeldSelectionEquationRecord{};
  h.kind = 88;
  h.first_word = y;
  h.count = k;
  h.coefficient.assign(b.begin() + 1, b.begin() + 1 + k);
  h.variable.assign(vars.begin() + 1, vars.begin() + 1 + k);
  for (int a = 1; a <= k; ++a)
    for (int q = 1; q <= a; ++q) h.covariance.push_back(V[Z((a - 1) * n + q)]);
}

// The sample design (;Cluster, ;Stratum, ;FPC) is put aside while the Poisson start and the
// models before the last one are posted, and put back for the last one.
struct SampleDesignWords {
  int cluster = ClusterSampleSpecRecord::cluster();
  int stratum = ClusterSampleSpecRecord::stratum();
  int fpc = ClusterSampleSpecRecord::fpc();
  bool on() const { return cluster != 0 || stratum != 0 || fpc != 0; }
  void Clear() const {
    ClusterSampleSpecRecord::cluster() = 0;
    ClusterSampleSpecRecord::stratum() = 0;
    ClusterSampleSpecRecord::fpc() = 0;
  }
  void Restore() const {
    ClusterSampleSpecRecord::cluster() = cluster;
    ClusterSampleSpecRecord::stratum() = stratum;
    ClusterSampleSpecRecord::fpc() = fpc;
  }
};

// ;Keep, ;Res, ;Prob and ;List: fitted values, residuals and the probability of the observed
// count (Poisson, or NB2 with alpha at b[K+1] when negbin is 1).
void KeepCountPredictions(int y, const std::vector<int>& list, const Vec& b, int negbin) {
  ModelVariableListRecord& L = ModelVariableList;
  const RestoreOnExit y_word(L.lhs_count, y);
  const RestoreOnExit kind_word(L.instrument_count, static_cast<int>(kPredictCount));
  const RestoreOnExit form_word(ModelCommandSwitches.form(3), negbin);
  const RestoreOnExit splitting_word(L.group_word, 0);
  const RestoreOnExit splitting_list(L.variant_word, 0);
  PredictionModelWords.exposure_variable = CountCriterionSettings.exposureVariable;
  ComputePredictionsAndResiduals(list.data(), b.data(), nullptr);
}

// ;OLS: the least-squares regression of the count on the regressors over the model's
// observations, its results box (titled by `title`) and, when table is set, its coefficients.
// false after a reported error (130 too few observations, 131 collinear regressors).
bool PrintCountLeastSquares(const CountSampleRecord& s, const std::vector<int>& list,
                            const Vec& means, const EngineName& lhs, const std::string& title,
                            bool table) {
  LeastSquaresStartData d;
  d.N = s.N;
  d.K = s.K;
  d.width = s.K;
  d.first = 0;
  d.x = s.x.data();
  d.w = s.w.data();
  d.y.assign(s.y.begin(), s.y.begin() + s.N);
  d.use.assign(Z(s.N), 1);
  d.heading = title;
  Vec b(Z(s.K + 1), 0.0);
  return FitLeastSquaresStart(d, list, lhs, means, table, b.data());
}

// The state of one count model command, shared by its stages: the request, the loaded sample,
// the Poisson model and the second model fitted from it.
struct CountCommand {
  // The request.
  int requested_form = 0;
  int form = 0;  // GP1 and GP2 read as the P form
  bool gp = false;
  int nb_form = 0;
  int K = 0;  // the count regressors
  int yv = 0;
  std::vector<int> list;
  bool has_one = false;
  int zip_link = 0;
  bool hurdle = false;
  std::vector<int> split_list;
  int Msplit = 0;
  std::vector<int> dispersion;
  int L = 0;
  int count = 0;
  bool selection = false;
  bool heterogeneity = false;     // handed to the heterogeneity models
  bool selection_models = false;  // handed to the selection, treatment and truncation models
  SampleDesignWords design;
  bool effects = false;
  // The loaded sample.
  CountCriterionData count_data{.sample = CountSample, .settings = CountCriterionSettings};
  Vec dispersion_means;
  Vec split_means;
  int Mheld = 0;
  Vec held_means;
  int zeros = 0;
  CountSampleMoments moments;
  Vec means;
  int epa_first = 0, epa_count = 0;  // the category dummies' first position and number
  // The Poisson model.
  bool second = false;
  bool hold = false;
  PoissonFitResult p;
  Vec pb, pV;
  TwoStepCorrectionInputs two_step;
  Vec two_step_u, two_step_w;
  bool poisson_corrected = false;
  EngineName lhs;
  std::vector<std::string> limit_lines;
  std::string exposure_line;
  bool truncated_low_above = false;
  ZeroInflatedInputs zi;
  // The second model.
  int n = 0;
  bool negbin = false;
  double start = 0.0;
  bool polya = false;
  bool pform = false;
  bool free_p = false;
  bool pig = false;
  int criterion = 0;
  double null_logl = 0.0;
  bool gpp_zip = false;
  int Mz = 0;
  Vec b, V, g;
  double F = 0.0;
  bool nbp = false;
  double LM = 0.0;
  Vec est;
  double pa_theta = 0.0;
  bool corrected = false;
  Vec nb_u, nb_w;
  bool nb_clusters = false;
  std::vector<int> ncodes;
  CountObservationTermsRecord terms;
  bool last = false;
  // The panel form that follows the pooled models.
  PanelCountKind panel = PanelCountKind::kNone;
};

// The model's form and the requests refused before anything is read. false after a report.
bool CheckCountRequest(CountCommand& run) {
  ModelCommandSwitchesRecord& sw = ModelCommandSwitches;
  run.requested_form = sw.form(3);
  const int requested_form = run.requested_form;
  // GP1 and GP2 are the P form with P fixed at 1 or 2.
  run.form =
      requested_form == kCountGeneralizedPoissonP1 || requested_form == kCountGeneralizedPoissonP2
          ? kCountGeneralizedPoissonP
          : requested_form;
  const int form = run.form;
  run.gp = form == kCountGeneralizedPoisson || form == kCountGeneralizedPoisson2 ||
           form == kCountGeneralizedPoissonP;
  run.nb_form = CountOptions.nb_form;
  if (ModelVariableList.lhs_count == 2 && form == kCountNegbinX) {
    SetUpError(721, "Censoring is not supported for NB-X model");
    return false;
  }
  // A hurdle model has no panel form: refused with a numbered error rather than ending
  // without a word (its random-parameters and latent-class forms take the panel).
  const bool mixed =
      FindShortSubcommand("RPM") || FindShortSubcommand("REM") || FindShortSubcommand("LCM");
  if (CountOptions.hurdle != 0 && !mixed &&
      (FindShortSubcommand("PDS") || FindShortSubcommand("PAN"))) {
    SetUpError(451, "Hurdle model is not available for panel data.");
    return false;
  }
  // A dispersion list has no place in the zero-inflated Poisson, NB and gamma models nor in
  // the hurdle models: refused rather than fitted without the inflation or without the list.
  // (The zero-inflated P form carries its own dispersion function.)
  if (FindShortSubcommand("HFN")) {
    if (CountOptions.hurdle != 0) {
      SetUpError(451, "Hurdle model is not available with ;Hfn=.");
      return false;
    }
    if (CountOptions.zero_altered != 0 && form != kCountGeneralizedPoissonP) {
      SetUpError(451, "ZIP model is not available with ;Hfn= for this count model.");
      return false;
    }
  }
  // ;Selection;MLE, ;Treatment and ;IncTrunc go to the models with a probit equation; the
  // command dialog asks for the incidental-truncation form as ;Sel;MLE;ALL.
  if (FindShortSubcommand("ALL") && FindShortSubcommand("SEL") && FindShortSubcommand("MLE"))
    CountOptions.incidental_truncation = 1;
  run.selection_models = CountSelectionRequested();
  if (run.selection_models) {
    const std::string unbuilt = UnbuiltCountSelectionRequest(form, run.nb_form);
    if (!unbuilt.empty()) {
      NotAvailable(unbuilt);
      return false;
    }
    return true;
  }
  run.heterogeneity = CountHeterogeneityRequested(form);
  if (run.heterogeneity) {
    const std::string unbuilt = UnbuiltHeterogeneityRequest(form);
    if (!unbuilt.empty()) {
      NotAvailable(unbuilt);
      return false;
    }
    return true;
  }
  // (The on-site negative binomial is the negative binomial base with its own density.)
  const bool negbin = form == kCountNegativeBinomial || form == kCountEndogenousStratification;
  if (HandOnToRandomParameters(negbin ? 10 : 2)) return false;
  // ;FEM: the Poisson (also censored or truncated), NB2, their zero-inflated forms with a
  // logistic splitting and the on-site negative binomial; the other forms keep the answer below.
  const bool limits = CountOptions.truncation != 0 || ModelCommandSwitches.limits_entries != 0;
  const bool nb2 = form == kCountNegativeBinomial && run.nb_form == 0;
  const bool zip = CountOptions.zero_altered == 1;
  const int fem_type = form == kCountEndogenousStratification && !zip && !limits ? 215
                       : form == kCountPoisson && !(zip && limits)               ? (zip ? 23 : 2)
                       : nb2 && !limits                                          ? (zip ? 24 : 10)
                                                                                 : -1;
  if (fem_type >= 0 && (CountOptions.zero_altered == 0 || zip) && CountOptions.hurdle == 0 &&
      ModelVariableList.lhs_count == 1 && HandOnToFixedEffects(fem_type))
    return false;
  // The panel forms: fixed effects, random effects and support points.
  run.panel = RequestedPanelCountKind();
  bool panel_dropped = false;
  // ;Pds= with neither ;Random nor support points is the fixed-effects form. The forms that
  // have no panel model (the generalized Poisson and its P forms, gamma, Box-Cox,
  // Polya-Aeppli, Poisson-inverse Gaussian and NB-P) drop the panel and fit the pooled
  // sample. (;FEM forms the fixed-effects estimator does not take keep their answer below.)
  if (run.panel == PanelCountKind::kNone && FindShortSubcommand("PDS") &&
      std::abs(PanelSetup.period_word) >= 2 && !FindShortSubcommand("RAN") &&
      !FindShortSubcommand("FEM") && NonlinearModelType != -1) {
    const bool pooled_only = form == kCountGeneralizedPoisson ||
                             form == kCountGeneralizedPoisson2 || form == kCountGamma ||
                             form == kCountBoxCox || form == kCountPolyaAeppli ||
                             form == kCountInverseGaussian || form == kCountGeneralizedPoissonP ||
                             (form == kCountNegativeBinomial && run.nb_form == -1);
    if (pooled_only) {
      PanelSetup.period_word = 0;
      panel_dropped = true;
    } else {
      run.panel = PanelCountKind::kFixed;
    }
  }
  if (run.panel != PanelCountKind::kNone) {
    const bool plain =
        form == kCountPoisson || (form == kCountNegativeBinomial && run.nb_form == 0);
    std::string unbuilt = plain
                              ? UnbuiltPanelCountRequest(run.panel, form == kCountNegativeBinomial)
                              : "Pds with this ;Model=";
    if (unbuilt.empty() &&
        ((FindShortSubcommand("ZIP") && run.panel != PanelCountKind::kPoints) ||
         FindShortSubcommand("ZAP") || FindShortSubcommand("RCM") || CountOptions.hurdle != 0))
      unbuilt = "Pds with ZIP";
    if (unbuilt.empty() &&
        (CountOptions.truncation != 0 || ModelCommandSwitches.limits_entries > 0 ||
         ModelVariableList.lhs_count != 1))
      unbuilt = "Pds with limits";
    if (!unbuilt.empty()) {
      NotAvailable(unbuilt);
      return false;
    }
    // ;Random asks for the random effects here, not for zero inflation.
    CountOptions.zero_altered = 0;
    return true;
  }
  std::string unbuilt = UnbuiltModelForm(form);
  if (unbuilt.empty()) unbuilt = UnbuiltRequest(panel_dropped);
  if (!unbuilt.empty()) {
    NotAvailable(unbuilt);
    return false;
  }
  return true;
}

// The variable lists (regressors, splitting or hurdle variables, dispersion list) and the
// settings of the count criteria. false after a report.
bool ReadCountLists(CountCommand& run) {
  ModelCommandSwitchesRecord& sw = ModelCommandSwitches;
  const int form = run.form;
  const ModelVariableListRecord& M = ModelVariableList;
  int& K = run.K;
  K = M.rhs_count;  // grows by the ;EPA= category dummies
  run.yv = M.entry[At(1)];
  const int yv = run.yv;
  if (K < 1) {
    SetUpError(130, "");
    return false;
  }
  std::vector<int>& list = run.list;
  list.assign(Z(K + 1), 0);
  for (int k = 1; k <= K; ++k) {
    list[Z(k)] = M.entry[At(M.lhs_count + k)];
    if (list[Z(k)] == 1) run.has_one = true;
  }
  // The splitting variables of a zero-inflated model (none: the tau form).
  // The hurdle variables of a hurdle model (none given: the count regressors).
  run.zip_link = CountOptions.zero_altered;
  run.hurdle = CountOptions.hurdle != 0;
  std::vector<int>& split_list = run.split_list;
  split_list.assign(1, 0);
  if (run.zip_link != 0 || run.hurdle || run.heterogeneity)
    for (int m = 1; m <= M.instrument_count; ++m)
      split_list.push_back(M.entry[At(M.lhs_count + K + m)]);
  if (run.hurdle && M.instrument_count == 0) split_list = list;
  // The zero-inflated P form without a splitting list splits on ONE.
  if (run.zip_link != 0 && form == kCountGeneralizedPoissonP && M.instrument_count == 0)
    split_list.push_back(1);
  run.Msplit = static_cast<int>(split_list.size()) - 1;

  // The settings of this command.
  CountCriterionSettingsRecord& c = CountCriterionSettings;
  c = CountCriterionSettingsRecord{};
  c.nbForm = run.nb_form == 1 ? 1 : 0;
  c.hasDispersion = std::min(1, form);
  // The dispersion list: the negative binomial with alpha(i) = alpha exp(delta'd(i)).
  std::vector<int>& dispersion = run.dispersion;
  if (!ReadVarianceList(dispersion)) return false;
  if (run.gp) {
    // The generalized Poisson dispersion begins with ONE.
    c.pFormPower = run.requested_form == kCountGeneralizedPoissonP1   ? 1.0
                   : run.requested_form == kCountGeneralizedPoissonP2 ? 2.0
                                                                      : 0.0;
    const auto one = std::find(dispersion.begin(), dispersion.end(), 1);
    if (one == dispersion.end())
      dispersion.insert(dispersion.begin(), 1);
    else
      std::iter_swap(dispersion.begin(), one);
    // Code 37 has no truncated form: a truncated fit would be reported as an untruncated one.
    if (CountOptions.truncation != 0) {
      SetUpError(451, "Generalized Poisson: truncation is not available.");
      return false;
    }
  }
  run.L = static_cast<int>(dispersion.size());
  const int L = run.L;
  if (L > 0) {
    c.hasDispersion = 1;
    c.dispersionVariableCount = L;
    for (int j = 1; j <= L && j <= kCountDispersionListSize; ++j)
      c.dispersionVariables[At(j)] = dispersion[Z(j - 1)];
  }
  c.exposureVariable = sw.Word(kExposureVariable) > 1 ? sw.Word(kExposureVariable) : 0;
  c.robustCovariance = sw.Word(kRobustSwitch) != 0 ? 1 : 0;
  c.dependentVariable = yv;
  if (form == kCountEndogenousStratification) {
    c.endogenousStratification = 1;
  }
  return true;
}

// The checks on the data (the count varies, the exposure is positive), the selection form's
// held probit, the sample design put aside and the room for the parameters. false after a
// report.
bool CheckCountData(CountCommand& run) {
  ModelCommandSwitchesRecord& sw = ModelCommandSwitches;
  CountCriterionSettingsRecord& c = CountCriterionSettings;
  const int form = run.form;
  const int yv = run.yv;
  int& K = run.K;
  // The range of the count over the sample.
  double ymin = 1e10, ymax = -1e10;
  run.count = DataAreaShape.SampleCount;
  const int count = run.count;
  WalkSampleValues({yv}, count, [&](int, int, const double* v) {
    ymin = std::min(ymin, v[0]);
    ymax = std::max(ymax, v[0]);
  });
  if (ymax - ymin < 1.0) {
    SetUpError(793, "There is no variation in the LHS variable.!");
    return false;
  }
  // The exposure must be positive everywhere.
  if (c.exposureVariable > 1) {
    bool bad = false;
    WalkSampleValues({c.exposureVariable}, count, [&](int k, int row, const double* v) {
      const double e = v[0];
      if (e > 0.0) return true;
      SetUpError(793, recio::FormatLine("('Exposure var:',A8,'=',F10.3,' at row,obs=',2I6)",
                                        {CountVariableName(c.exposureVariable), e, row, k}));
      bad = true;
      return false;
    });
    if (bad) return false;
  }
  if (form == kCountEndogenousStratification && ymin < 1.0) {
    SetUpError(793, "In truncation/endogenous model, y must be > 0.");
    return false;
  }
  // The two-step selection form needs the probit held by PROBIT;...;Hold (kind 1); its
  // inverse Mills ratio becomes the last regressor.
  run.selection = FindShortSubcommand("SEL") && !run.selection_models;
  const int Kdata = K;
  if (run.selection) {
    const HeldSelectionEquationRecord& held = HeldSelectionEquation;
    if (held.kind != 1 || held.coefficient.empty() || held.first_word <= 0) {
      SetUpError(217, "");
      return false;
    }
    VariableNameTable[At(kMillsRatioSlot)] = EngineName("MlsRatio");
    run.list.push_back(kMillsRatioSlot);
    K = Kdata + 1;
  }
  run.design = SampleDesignWords{};
  run.design.Clear();
  run.effects = sw.Word(kMarketsPosition) != 0;
  int status = 0;
  CheckWorkspace(K + c.hasDispersion + run.L, kParameterLimit, status);
  return status == 0;
}

// The limits of censored and truncated counts. false after a report.
bool ReadCountLimits(const CountCommand& run) {
  ModelCommandSwitchesRecord& sw = ModelCommandSwitches;
  CountCriterionSettingsRecord& c = CountCriterionSettings;
  const ModelVariableListRecord& M = ModelVariableList;
  int upper_pos = 0, upper_end = 0;
  FindSubcommand("UPP", upper_pos, upper_end);
  CountLimitKeys k;
  k.value = c.limitValue;
  k.variable = c.limitVariable;
  const bool read =
      ReadCountLimitKeys(CountOptions.truncation != 0, sw.limits_entries, sw.limit_value[At(1)],
                         sw.limit_variable[At(1)], upper_pos != 0, M.lhs_count, run.yv,
                         M.lhs_count == 2 ? M.entry[At(2)] : 0, k);
  c.truncationSwitch = k.truncated;
  c.limitGiven = k.given;
  c.limitValue = k.value;
  c.limitVariable = k.variable;
  c.limitDirection = k.direction;
  if (!read) {
    SetUpError(40, "");
    return false;
  }
  if (CountOptions.truncation == 0) c.integerLimit = 1;
  c.censoringSwitch = k.censored;
  if (k.indicatorVariable > 1) c.censoringIndicatorVariable = k.indicatorVariable;
  if (c.truncationSwitch == 0 && c.censoringSwitch == 0) c.limitValue = kNoCountLimit;
  return true;
}

// The observations, loaded once into the count sample with the sums of their regressors and
// the moments of the count. false after a report.
bool LoadCountSample(CountCommand& run) {
  CountCriterionSettingsRecord& c = CountCriterionSettings;
  const ModelVariableListRecord& M = ModelVariableList;
  const int K = run.K, L = run.L, Msplit = run.Msplit, yv = run.yv;
  const bool selection = run.selection;
  CountSampleRecord& s = CountSample;
  s = CountSampleRecord{};
  // What the count criteria read: the sample, the settings and the form of this command.
  run.count_data.form = run.form;
  s.K = K;
  s.L = L;
  run.dispersion_means.assign(Z(L + 1), 0.0);
  s.M = Msplit;
  run.split_means.assign(Z(Msplit + 1), 0.0);
  // The selection form keeps the held probit's variables beside the count's regressors.
  const HeldSelectionEquationRecord& held_probit = HeldSelectionEquation;
  run.Mheld = selection ? static_cast<int>(held_probit.variable.size()) : 0;
  const int Mheld = run.Mheld;
  if (selection) s.M = Mheld;
  run.held_means.assign(Z(Mheld + 1), 0.0);
  int bad = 0;
  const int base_direction = c.limitDirection;
  run.means.assign(Z(K + 4), 0.0);
  // The slots the pass reads; the selection form's regime and the limits read the loaded
  // observation.
  const int wv = M.weight_variable;
  std::vector<int> slots{yv};
  if (wv > 1) slots.push_back(wv);
  if (c.exposureVariable > 1) slots.push_back(c.exposureVariable);
  for (int k = 1; k <= K; ++k) slots.push_back(run.list[Z(k)]);
  for (int j = 1; j <= L; ++j) slots.push_back(run.dispersion[Z(j - 1)]);
  for (int m = 1; m <= Msplit; ++m) slots.push_back(run.split_list[Z(m)]);
  const bool load = selection || c.truncationSwitch != 0 || c.censoringSwitch != 0;
  const auto rows = Z(std::max(run.count, 0));
  for (std::vector<double>* v : {&s.y, &s.w, &s.logExposure, &s.limit}) v->reserve(rows);
  s.integerLimit.reserve(rows);
  s.direction.reserve(rows);
  s.row.reserve(rows);
  s.x.reserve(rows * Z(K));
  s.d.reserve(rows * Z(L));
  s.z.reserve(rows * Z(Msplit + Mheld));
  WalkSampleSlots(
      slots, run.count,
      [&](int, int row, const double* X) {
        const double y = X[yv];
        // The selection form keeps the selected observations, with their ratio.
        double ratio = 0.0;
        if (selection) {
          const int d = HeldSelectionRegime();
          if (d == 0) return true;
          ratio = HeldRegimeMillsRatio(HeldSelectionIndex(), d);
        }
        if (y < 0.0 || std::fabs(y - std::round(y)) > 0.001) {
          bad = 203;
          return false;
        }
        c.limitDirection = base_direction;
        c.ObservationLimit = c.limitValue;
        LoadObservationLimit();
        const double yr = std::round(y);
        if (c.censoringSwitch != 0 && c.ObservationLimit < 1.0 && c.limitVariable == 0) {
          bad = 39;
          return false;
        }
        if (c.truncationSwitch != 0) {
          const bool low_bad = c.limitDirection == 0 && c.ObservationLimit < 0.0;
          const bool high_bad = c.limitDirection == 1 && c.ObservationLimit < 1.0;
          if (low_bad || high_bad) {
            bad = 39;
            return false;
          }
          const bool inside =
              c.limitDirection == 0 ? yr > c.ObservationLimit : yr <= c.ObservationLimit;
          if (!inside) return true;
        }
        const double w = (wv > 1 ? X[wv] : 1.0) * M.weight_scale;
        s.y.push_back(yr);
        s.w.push_back(w);
        s.logExposure.push_back(c.exposureVariable > 1 ? std::log(X[c.exposureVariable]) : 0.0);
        s.limit.push_back(c.ObservationLimit);
        s.integerLimit.push_back(c.integerLimit);
        s.direction.push_back(c.limitDirection);
        s.row.push_back(row);
        for (int k = 1; k <= K; ++k) {
          const double v = selection && k == K ? ratio : X[run.list[Z(k)]];
          s.x.push_back(v);
          run.means[Z(k)] += v;
        }
        for (int j = 1; j <= L; ++j) {
          const double v = X[run.dispersion[Z(j - 1)]];
          s.d.push_back(v);
          run.dispersion_means[Z(j)] += v;
        }
        for (int m = 1; m <= Msplit; ++m) {
          const double v = X[run.split_list[Z(m)]];
          s.z.push_back(v);
          run.split_means[Z(m)] += v;
        }
        for (int m = 1; m <= Mheld; ++m) {
          const double v = X[held_probit.variable[Z(m - 1)]];
          s.z.push_back(v);
          run.held_means[Z(m)] += v;
        }
        if (yr < 0.5) ++run.zeros;
        run.moments.sw += w;
        run.moments.sy += w * yr;
        run.moments.syy += w * yr * yr;
        return true;
      },
      load);
  c.limitDirection = base_direction;
  if (bad == 203) {
    SetUpError(203, "");
    SetExitCode(ExitCode::kCriterionNotComputable);
    return false;
  }
  if (bad != 0) {
    SetUpError(bad, "");
    return false;
  }
  s.N = static_cast<int>(s.y.size());
  return true;
}

// ;EPA= category effects of a zero-inflated model: codes 1 .. C, every one present; categories
// 1 .. C-1 become dummy regressors of the count equation. false after a report.
bool AddCategoryDummies(CountCommand& run) {
  ModelCommandSwitchesRecord& sw = ModelCommandSwitches;
  CountCriterionSettingsRecord& c = CountCriterionSettings;
  CountSampleRecord& s = CountSample;
  int& K = run.K;
  if (run.Msplit == 0) {
    SetUpError(451, "This estimator is not available for zip(tau) form");
    return false;
  }
  const int ev = sw.Word(kEpaVariable);
  // The codes of the estimating observations, read at their rows: the sample walk skips rows
  // (missing values with SKIP) that the observations' list does not hold.
  std::vector<int> present(251, 0), codes_by_row;
  bool out_of_range = false;
  for (int i = 0; i < s.N; ++i) {
    const double v = FetchDataCell(s.row[Z(i)], ev - 1);  // (the data area has no ONE column)
    const int code = IsMissingValue(v) ? 0 : static_cast<int>(v + 0.1);
    if (IsMissingValue(v) || v + 0.1 < 1.0 || code > 250) {
      out_of_range = true;
      break;
    }
    present[Z(code)] = 1;
    codes_by_row.push_back(code);
  }
  if (out_of_range) {
    SetUpError(451, ";EPA=variable. Variable must be in (1,...,250)");
    return false;
  }
  int distinct = 0;
  for (int code = 1; code <= 250; ++code) distinct += present[Z(code)];
  for (int code = 1; code <= distinct; ++code)
    if (present[Z(code)] == 0) {
      SetUpError(451, ";EPA=variable. Variable has an empty cell");
      return false;
    }
  // Categories 1 .. C-1 become dummy regressors of the count equation (name slots 500 + k).
  const int C = distinct;
  const int Kx = K + C - 1;
  const std::string stem = CountVariableName(ev).substr(0, 5);
  for (int k = 1; k < C; ++k) {
    VariableNameTable[At(kCategorySlotBase + k)] =
        EngineName(recio::FormatLine("(A5,I3.3)", {stem, k}));
    run.list.push_back(kCategorySlotBase + k);
  }
  std::vector<double> x(Z(s.N) * Z(Kx), 0.0);
  run.means.resize(Z(Kx + 4), 0.0);
  for (int i = 0; i < s.N; ++i) {
    for (int k = 0; k < K; ++k) x[Z(i) * Z(Kx) + Z(k)] = s.x[Z(i) * Z(K) + Z(k)];
    const int code = codes_by_row[Z(i)];
    if (code < C) {
      x[Z(i) * Z(Kx) + Z(K + code - 1)] = 1.0;
      run.means[Z(K + code)] += 1.0;
    }
  }
  s.x = std::move(x);
  s.K = Kx;
  c.categoryVariable = ev;
  c.categoryBound = C;
  run.epa_first = K + 1;
  run.epa_count = C - 1;
  K = Kx;
  return true;
}

// The means of the regressors, the splitting, held and dispersion variables; the sample made
// active. false after a report (too few observations for a truncated model).
bool FinishCountMeans(CountCommand& run) {
  CountSampleRecord& s = CountSample;
  const int K = run.K;
  if (CountCriterionSettings.truncationSwitch != 0 && s.N <= K + 1) {
    SetUpError(130, "");
    return false;
  }
  for (int k = 1; k <= K; ++k) run.means[Z(k)] /= std::max(1, s.N);
  for (int m = 1; m <= run.Msplit; ++m) run.split_means[Z(m)] /= std::max(1, s.N);
  for (int m = 1; m <= run.Mheld; ++m) run.held_means[Z(m)] /= std::max(1, s.N);
  for (int j = 1; j <= run.L; ++j) run.dispersion_means[Z(j)] /= std::max(1, s.N);
  s.active = true;
  return true;
}

// The effects of the selection form (count model and the held probit through the ratio).
void ReportSelectionEffects(const CountCommand& run, const Vec& b, const Vec& V, int n) {
  const HeldSelectionEquationRecord& held_probit = HeldSelectionEquation;
  SelectionEffectsInputs e;
  e.K = run.K;
  e.M = run.Mheld;
  e.n = n;
  e.countList = run.list;
  e.heldList.assign(1, 0);
  e.heldList.insert(e.heldList.end(), held_probit.variable.begin(), held_probit.variable.end());
  e.countMeans.assign(run.means.begin(), run.means.begin() + run.K + 1);
  e.heldMeans = run.held_means;
  e.gamma.assign(1, 0.0);
  e.gamma.insert(e.gamma.end(), held_probit.coefficient.begin(), held_probit.coefficient.end());
  e.b = b;
  e.V = V;
  ReportSelectionCountEffects(e);
}

// The least-squares box (;OLS), and with it the gamma model's check on the variance of the
// count. false after a report.
bool PrintCountOlsBox(const CountCommand& run) {
  ModelCommandSwitchesRecord& sw = ModelCommandSwitches;
  const CountSampleMoments& moments = run.moments;
  const double ybar = moments.sy / std::max(moments.sw, 1.0);
  const double vy = (moments.syy - ybar * ybar * moments.sw) / std::max(moments.sw - 1.0, 1.0);
  if (run.form == kCountGamma && vy > 10.0 * ybar) {
    SetUpError(629, "GAMMA count model is unstable when Vy/Ey > 10");
    SetUpError(629, "Must terminate. You might try Neg.Bin model.");
    return false;
  }
  const std::string title =
      recio::FormatLine("(A18,' Model - OLS Results')", {"Poisson Regression"});
  if (!PrintCountLeastSquares(CountSample, run.list, run.means,
                              EngineName(CountVariableName(run.yv)), title,
                              sw.Word(kOlsSwitch) == 1)) {
    SetExitCode(ExitCode::kSingularMatrix);
    return false;
  }
  return true;
}

// The Poisson regression, its covariance scaled for overdispersion (;Scale) and corrected for
// the estimated probit of the two-step selection form. false after a report.
bool FitCountPoisson(CountCommand& run) {
  ModelCommandSwitchesRecord& sw = ModelCommandSwitches;
  CountCriterionSettingsRecord& c = CountCriterionSettings;
  const int K = run.K;
  const bool selection = run.selection;
  run.second = c.hasDispersion != 0;
  const bool second = run.second;
  run.hold = sw.Word(kHeldEquationCode) == 88;
  int limit = OptimizerSettings.iteration_limit_override >= 0
                  ? OptimizerSettings.iteration_limit_override
                  : OptimizerSettings.iteration_limit;
  if (second || run.panel != PanelCountKind::kNone) limit = 50;
  PoissonFitResult& p = run.p;
  // (The selection form forms its sandwich from the two-step scores below.)
  // The command's ;Start=, ;Rst= and ;Cml: belong to the Poisson model when it is the last.
  const bool poisson_last =
      !second && run.zip_link == 0 && !run.hurdle && run.panel == PanelCountKind::kNone;
  const int perr =
      FitPoissonRegression(CountSample, limit, selection ? 0 : c.robustCovariance, p, poisson_last);
  if (perr != 0) {
    int err = 0;
    if (perr > 0) ReportError(perr, err);
    SetExitCode(perr > 0 ? ExitCode::kSingularMatrix : ExitCode::kSettingUp);
    return false;
  }
  // ;Scale: the Poisson covariance times the overdispersion scale factor.
  int scale_pos = 0, scale_end = 0;
  FindSubcommand("SCA", scale_pos, scale_end);
  c.overdispersionScaling = scale_pos != 0 ? 1 : 0;
  run.pb = p.b;
  run.pV = p.V;
  if (c.overdispersionScaling != 0)
    for (double& v : run.pV) v *= p.scale;
  // The two-step selection form: the covariance corrected for the estimated probit.
  if (selection) {
    TwoStepCorrectionInputs& two_step = run.two_step;
    two_step.K = K;
    two_step.list = run.list;
    two_step.b = run.pb;
    two_step.dependent = run.yv;
    two_step.exposureVariable = c.exposureVariable;
    // (Before a second model the Poisson fit is posted without the design.)
    if (c.robustCovariance != 0 || (run.design.on() && !second)) {
      // The sandwich, or with a design the cluster sums at posting, of the scores corrected
      // for the estimated probit, about the inverse Hessian.
      run.poisson_corrected = TwoStepPoissonScores(two_step, run.two_step_u, run.two_step_w);
      if (run.poisson_corrected && !(run.design.on() && !second))
        TwoStepSandwich(K, run.two_step_u, run.two_step_w, run.pV);
    } else {
      run.poisson_corrected = CorrectTwoStepCovariance(two_step, run.pV);
    }
  }
  return true;
}

// The Poisson results box (the limits, the exposure, the fit and the overdispersion tests)
// and the results header.
void PrintPoissonBox(CountCommand& run) {
  const CountCriterionSettingsRecord& c = CountCriterionSettings;
  const PoissonFitResult& p = run.p;
  run.lhs = EngineName(CountVariableName(run.yv));
  std::vector<std::string> box;
  const std::string limit_name =
      c.limitVariable > 1 ? CountVariableName(c.limitVariable) : std::string();
  const std::string side = c.limitDirection == 0 ? "LEFT " : "RIGHT";
  if (c.censoringSwitch != 0) {
    box.push_back(c.limitVariable > 1 ? recio::FormatLine("(A5,1X,A14,': Threshold = ',A8)",
                                                          {side, "Censored  Data", limit_name})
                                      : recio::FormatLine("(A5,1X,A14,': Threshold =',F4.0)",
                                                          {side, "Censored  Data", c.limitValue}));
  } else if (c.truncationSwitch != 0) {
    box.push_back(
        c.limitVariable > 1
            ? recio::FormatLine("(A5,' Truncated data, at Y = ',A8)", {side, limit_name})
            : recio::FormatLine("(A5,' Truncated data, at Y =',F4.0)", {side, c.limitValue}));
  }
  run.limit_lines = box;
  run.exposure_line = c.exposureVariable > 1
                          ? recio::FormatLine("('Exposure variable for count data = ',A8)",
                                              {CountVariableName(c.exposureVariable)})
                          : std::string();
  if (!run.exposure_line.empty()) box.push_back(run.exposure_line);
  const double rp = p.pearson0 > 0.0 ? 1.0 - p.pearson / p.pearson0 : 0.0;
  const double rd = p.deviance0 > 0.0 ? 1.0 - p.deviance / p.deviance0 : 0.0;
  box.push_back(recio::FormatLine("(A4,' squared =',F12.5,'  Rsq',A1,'=',F6.4)",
                                  {"Chi-", p.pearson, "P", rp}));
  box.push_back(recio::FormatLine("(A4,' squared =',F12.5,'  Rsq',A1,'=',F6.4)",
                                  {"G  -", p.deviance, "D", rd}));
  box.push_back(recio::FormatLine("('Overdispersion tests: g=mu(i)',A2,':',F7.3)",
                                  {"  ", p.t1ok != 0 ? p.t1 : p.D1}));
  box.push_back(recio::FormatLine("('Overdispersion tests: g=mu(i)',A2,':',F7.3)",
                                  {"^2", p.t2ok != 0 ? p.t2 : p.D2}));
  if (c.overdispersionScaling != 0)
    box.push_back(recio::FormatLine("('Scale factor for overdispersion',F10.5)", {p.scale}));
  if (run.poisson_corrected) box.push_back("Cov. matrix corrected for 2 step estimation");
  if (c.robustCovariance != 0) box.push_back("Robust (sandwich) estimator used for VC");
  if (p.limitReached != 0) {
    int err = 0;
    ReportError(136, err);
    WriteTraceLine("Maximum iterations in search for Poisson parameters.", 52, 2);
    WriteTraceLine("Exit status = 1.  Current values are reported.", 46, 2);
  }
  ClearPageBuffer();
  OutputPageBuffer.line[At(1)] = OutputLine("Poisson Regression");
  PrintModelResultsHeader(run.K, run.K - 1, p.logL0, p.logL, run.lhs);
  AddCountBoxLines(box);
}

// ;2Step=NAME on the Poisson model: each observation's score (y - mu) x and the derivative
// (y - mu) b(NAME) of its log likelihood with respect to the generated regressor, at the
// estimates, into the two-step sums.
void AccumulatePoissonFirstStepScores(const CountCommand& run) {
  const CountSampleRecord& s = CountSample;
  const int K = run.K;
  const int pos = GeneratedRegressorPosition();
  const Vec& b = run.pb;
  Vec g(Z(K + 1), 0.0);
  int i = 0;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    if (!(i < s.N && s.row[Z(i)] == DataAreaShape.CurrentRow)) return;
    const double* x = s.X(i);
    double a = 0.0;
    for (int k = 1; k <= K; ++k) a += b[Z(k)] * x[k - 1];
    const double le = s.logExposure.empty() ? 0.0 : s.logExposure[Z(i)];
    const double r = s.y[Z(i)] - std::exp(a + le);
    for (int k = 1; k <= K; ++k) g[Z(k)] = r * x[k - 1];
    AccumulateFirstStepScores(g.data(), r * b[Z(pos)], s.w[Z(i)], K);
    ++i;
  });
}

// The Poisson table: alone when the model starts another one; as the last model, posted with
// each observation's ln L, the cluster sums of a design and the partial-effects set-up. false
// when posting failed.
bool PublishPoisson(CountCommand& run) {
  const CountCriterionSettingsRecord& c = CountCriterionSettings;
  const CountSampleRecord& s = CountSample;
  const PoissonFitResult& p = run.p;
  const int K = run.K;
  const bool selection = run.selection;
  const SampleDesignWords& design = run.design;
  const std::vector<int>& list = run.list;
  std::vector<int> codes(list);
  codes.resize(Z(K + 3), 0);
  // A truncation from above below 1 has its own set-up type.
  run.truncated_low_above =
      c.truncationSwitch != 0 && c.limitGiven != 0 && c.limitDirection == 1 && c.limitValue < 1.0;
  EstimationResult r;
  r.b.assign(run.pb.begin(), run.pb.begin() + K + 1);
  r.V = run.pV;
  r.codes = codes;
  r.aux = run.means;
  r.results_header = false;
  if (run.second || run.zip_link != 0 || run.hurdle || run.panel != PanelCountKind::kNone) {
    // The model that starts the next one: its table alone.
    r.door = TableDoor::kPlain;
    PublishTable(r);
    return true;
  }
  // The last model: each observation's ln L and, with a design, the cluster sums.
  design.Restore();
  const bool two_step_clusters = selection && run.poisson_corrected && design.on();
  const bool clustered = design.on() && !two_step_clusters;
  // The scores by parameter, for the cluster sums only.
  Vec score(clustered ? Z(s.N) * Z(K) : 0, 0.0);
  for (int i = 0; clustered && i < s.N; ++i)
    for (int k = 1; k <= K; ++k) score[Z(i) * Z(K) + Z(k - 1)] = p.obsScore[Z(i)] * s.X(i)[k - 1];
  StoreCountObservationTerms(p.obsLogL, score, K, clustered);
  if (FirstStepCorrectionOn()) AccumulatePoissonFirstStepScores(run);
  if (two_step_clusters) AccumulateTwoStepClusterSums(K, run.two_step_u, run.two_step_w);
  // The stored results hold the estimates as fitted, and the covariance the table used
  // when it formed the cluster correction.
  r.stored.b = run.pb;
  // (A two-step correction is made by the table: B and VARB then take its covariance.)
  const bool two_step = FirstStepCorrectionOn();
  if (!design.on() && !two_step) r.stored.V = run.pV;
  // The selection form's ratio regressor is no data variable: PARTIALS has nothing to
  // evaluate it from.
  if (!selection) {
    PartialsSetup& ps = r.partials;
    ps.type = run.truncated_low_above ? kPartialsPoissonTruncatedSetup : kPartialsPoissonSetup;
    ps.b = run.pb;
    ps.b.resize(Z(K + 2), 0.0);
    if (!design.on() && !two_step) ps.V = run.pV;
    ps.list = list;
    ps.m1 = K;
    ps.m2 = K;
  }
  r.labels.names.resize(Z(K + 1));
  for (int k = 1; k <= K; ++k) GetVariableName(list[Z(k)], r.labels.names[Z(k)]);
  r.labels.list = list;
  r.labels.prefix1 = "B";
  r.labels.mode = 1;
  r.table_entry.label = "Poisson ";
  r.table_entry.statistics = {{"Log-L   ", p.logL}, {"Log-L(0)", p.logL0}};
  r.table_entry.codes = list;
  r.exit_code = p.limitReached != 0 ? ExitCode::kOptimizerStopped : ExitCode::kFinished;
  // The sample's scalars come first among the stored results.
  if (!PublishEstimates(r, [&] {
        if (selection) ResetPartialsModelSetup();
        StoreCountScalars(run.moments, K, p.logL);
      }))
    return false;
  if (design.on() || two_step) run.pV = r.V;
  return true;
}

// The inputs of the zero-inflated model that the Poisson model gives.
void PrepareZeroInflated(CountCommand& run) {
  const int K = run.K;
  ZeroInflatedInputs& zi = run.zi;
  zi.dependent = run.yv;
  zi.countList = run.list;
  zi.splitList = run.split_list;
  zi.countMeans = Vec(run.means.begin(), run.means.begin() + K + 1);
  zi.splitMeans = run.split_means;
  zi.poissonB = Vec(run.pb.begin(), run.pb.begin() + K + 1);
  zi.poissonLogL = run.p.logL;
  zi.zeros = run.zeros;
  zi.categoryFirst = run.epa_first;
  zi.categoryCount = run.epa_count;
  zi.categoryVariable = CountCriterionSettings.categoryVariable;
  zi.clustered = run.design.on();
  zi.restoreDesign = [&design = run.design]() { design.Restore(); };
}

// The zero-inflated model from the start values in run.zi: true when it was fitted (and no
// imputation run is active).
bool RunZeroInflatedStage(CountCommand& run) {
  CountCriterionSettingsRecord& c = CountCriterionSettings;
  c.inflationVariableCount = run.Msplit;
  c.inflationLink = run.zip_link;
  const int r = RunZeroInflatedModel(
      run.zi, run.count_data, [&](int k, double logl) { StoreCountScalars(run.moments, k, logl); });
  c.inflationLink = 0;
  return r == 0 && !IsImputationRunActive();
}

// The moment estimate of theta of the negative binomial about the Poisson fit b (5 when the
// moments give none).
double MomentTheta(const CountSampleRecord& s, int K, const Vec& pb) {
  double S1 = 0.0, S2 = 0.0;
  for (int i = 0; i < s.N; ++i) {
    double xb = 0.0;
    const double* x = s.X(i);
    for (int k = 1; k <= K; ++k) xb += pb[Z(k)] * x[k - 1];
    const double lambda = std::exp(std::clamp(xb, -40.0, 40.0) + s.logExposure[Z(i)]);
    const double e = s.y[Z(i)] - lambda;
    S1 += lambda * (e * e / lambda - 1.0);
    S2 += lambda * lambda;
  }
  return S1 > 0.0 ? S2 / S1 : 5.0;
}

// The hurdle model started from the Poisson fit; ;Hold keeps that Poisson model.
void RunCountHurdle(CountCommand& run) {
  CountCriterionSettingsRecord& c = CountCriterionSettings;
  const int K = run.K, Msplit = run.Msplit, form = run.form;
  HurdleInputs hi;
  hi.dependent = run.yv;
  hi.countList = run.list;
  hi.hurdleList = run.split_list;
  hi.poissonLogL = run.p.logL;
  hi.poissonLogL0 = run.p.logL0;
  hi.exposureLine = run.exposure_line;
  hi.clustered = run.design.on();
  hi.restoreDesign = [&design = run.design]() { design.Restore(); };
  hi.startB.assign(Z(K + Msplit + 2), 0.0);
  for (int k = 1; k <= K; ++k) hi.startB[Z(k)] = run.pb[Z(k)];
  if (form == kCountNegativeBinomial) {
    // The moment estimate of theta.
    hi.startB[Z(K + Msplit + 1)] = MomentTheta(CountSample, K, run.pb);
  } else {
    hi.startB.resize(Z(K + Msplit + 1));
  }
  c.hurdleSwitch = 1;
  c.hurdleLink = std::clamp(ModelCommandSwitches.Word(kMixingForm), 0, 2);
  c.hurdleCountKind = form == kCountNegativeBinomial ? 1 : 0;
  const int r = RunHurdleModel(
      hi, run.count_data, [&](int k, double logl) { StoreCountScalars(run.moments, k, logl); });
  c.hurdleSwitch = 0;
  // ;Hold keeps the Poisson model that started the hurdle model.
  if (r == 0 && run.hold && !IsImputationRunActive())
    HoldCountEquation(run.yv, K, K, run.pb, run.pV, run.list);
}

// The Poisson model as the last one: ;Hold, the partial effects and the kept predictions.
void FinishPoissonModel(const CountCommand& run) {
  const CountCriterionSettingsRecord& c = CountCriterionSettings;
  const int K = run.K, yv = run.yv;
  const std::vector<int>& list = run.list;
  const Vec& pb = run.pb;
  const Vec& pV = run.pV;
  const bool selection = run.selection;
  if (run.hold) HoldCountEquation(yv, K, K, pb, pV, list);
  if (run.effects && selection) {
    ReportSelectionEffects(run, pb, pV, K);
  } else if (run.effects && (c.truncationSwitch != 0 || c.censoringSwitch != 0)) {
    LimitedEffectsInputs e;
    e.K = e.n = K;
    e.list = list;
    e.means.assign(run.means.begin(), run.means.begin() + K + 1);
    e.b = pb;
    e.V = pV;
    e.dependent = yv;
    ReportLimitedCountEffects(e);
  } else if (run.effects) {
    CountEffectsInputs e;
    e.K = e.n = K;
    e.list = list;
    e.means.assign(run.means.begin(), run.means.begin() + K + 1);
    e.b = pb;
    e.V = pV;
    e.dependent = yv;
    ReportCountPartialEffects(e);
  }
  if (c.truncationSwitch != 0 || c.censoringSwitch != 0 || selection) {
    // (The selection form's ratio regressor is no data variable: its values come from the
    // loaded sample; the observations not selected get none.)
    CountKeepInputs k;
    k.dependent = yv;
    k.list = list;
    k.b = pb;
    k.mean = selection ? CountMeanKind::kExponential : CountMeanKind::kPoissonLimited;
    k.logl = run.p.obsLogL;
    KeepCountModelPredictions(k);
  } else {
    KeepCountPredictions(yv, list, pb, 0);
  }
}

// The second model's form (the negative binomial family, the gamma and Box-Cox forms, the
// generalized Poisson, Polya-Aeppli and Poisson-inverse Gaussian models), its criterion and
// the start value of its ancillary parameter.
void StartSecondModel(CountCommand& run) {
  const CountSampleRecord& s = CountSample;
  const int form = run.form, K = run.K;
  run.n = K + 1;
  run.count_data.subform = form == kCountGamma    ? kCountSubformGamma
                           : form == kCountBoxCox ? kCountSubformBoxCox
                                                  : kCountSubformNegbin;
  run.negbin = form == kCountNegativeBinomial || form == kCountEndogenousStratification ||
               (form == kCountPoisson && run.L > 0);
  run.start = form == kCountGamma ? 1.0 : form == kCountBoxCox ? 0.05 : 5.0;
  // Polya-Aeppli: the logit of rho, from rho = 0.05.
  run.polya = form == kCountPolyaAeppli;
  run.pform = form == kCountGeneralizedPoissonP;
  run.free_p = run.pform && CountCriterionSettings.pFormPower <= 0.0;
  // The Poisson-inverse Gaussian model: tau after the slopes, its own criterion.
  run.pig = form == kCountInverseGaussian;
  run.criterion = run.polya || run.gp ? kCountPFormCriterionCode
                  : run.pig           ? kPoissonInvGaussCriterionCode
                                      : kCountCriterionCode;
  if (run.polya) run.start = -2.944439;
  if (form == kCountEndogenousStratification) run.start = 0.1;
  if ((run.negbin || run.pig) && form != kCountEndogenousStratification)
    run.start = MomentTheta(s, K, run.pb);
}

// The null negative binomial: the constant and theta alone. Its ln L is printed and kept for
// the tests of the restrictions; a failed fit drops that row and restarts theta at 0.25.
void FitNullNegbin(CountCommand& run) {
  const CountCriterionSettingsRecord& c = CountCriterionSettings;
  if (!(run.negbin && run.form != kCountEndogenousStratification && c.nbForm == 0 && run.has_one))
    return;
  CountSampleRecord z = CountSample;
  z.K = 1;
  z.L = 0;
  z.d.clear();
  z.x.assign(Z(z.N), 1.0);
  Vec b0 = {0.0, std::log(std::max(run.p.sumy / std::max(run.p.sumw, 1.0), 1e-10)), run.start};
  Vec V0, g0;
  double F0 = 0.0;
  int fit = 0;
  {
    const RestoreOnExit iterations(OptimizerSettings.iteration_limit, 5);
    const RestoreOnExit override_limit(OptimizerSettings.iteration_limit_override, -1);
    // Only a row of the tests below: a failed fit drops the row without a report.
    CountCriterionData null_data{
        .sample = z, .settings = c, .form = run.form, .subform = run.count_data.subform};
    fit = FitCountCriterion(2, b0, V0, F0, g0, null_data, kCountCriterionCode,
                            CountFitReports::kQuiet);
  }
  if (fit == 0) {
    run.null_logl = -F0;
    WriteOutputLine(recio::FormatLine("('For NB model, null logL=',F12.4)", {run.null_logl}));
  } else {
    run.start = 0.25;
  }
}

// The second model's fit from the Poisson slopes (with the command's start values and
// restrictions when given), NB-P fitted again with P. false after a report.
bool FitSecondModel(CountCommand& run) {
  CountCriterionSettingsRecord& c = CountCriterionSettings;
  const int K = run.K, L = run.L, form = run.form;
  int& n = run.n;
  n += L;  // the dispersion coefficients start at 0
  // The zero-inflated P form: the splitting coefficients between the slopes and the dispersion.
  run.gpp_zip = run.pform && run.zip_link != 0;
  run.Mz = run.gpp_zip ? run.Msplit : 0;
  if (run.gpp_zip) {
    c.inflationLink = 1;
    c.inflationVariableCount = run.Msplit;
  }
  if (run.gp) n = K + run.Mz + L + (run.free_p ? 1 : 0);
  Vec& b = run.b;
  b.assign(Z(n + 1), 0.0);
  for (int k = 1; k <= K; ++k) b[Z(k)] = run.pb[Z(k)];
  if (!run.gp) b[Z(K + 1)] = run.start;
  if (run.free_p) b[Z(n)] = 2.0;
  run.nbp = run.nb_form == -1;
  int fit = 0;
  // ;Dsp=v: the ancillary parameter held at v as reported (the Polya-Aeppli rho only within
  // 0 .. 1; otherwise the value is dropped).
  const double dsp = CountOptions.dispersion_start;
  const bool fixed_dispersion =
      dsp > 0.0 && FindShortSubcommand("DSP") && !run.gp && (!run.polya || dsp < 1.0);
  ParameterRestrictionTableRecord& rt = ParameterRestrictionTable;
  if (fixed_dispersion) {
    b[Z(K + 1)] = run.negbin ? 1.0 / dsp : run.polya ? std::log(dsp / (1.0 - dsp)) : dsp;
    rt.driver_fixed.assign(1, K + 1);
    rt.driver_values.assign(1, dsp);
  }
  // (A panel form that follows takes the command's restrictions.)
  if ((RestrictionsGiven() || fixed_dispersion) && run.panel == PanelCountKind::kNone) {
    // ;Start=, ;Rst= and ;Cml: state the parameters as reported: alpha = 1/theta and the
    // dispersion coefficients with reversed sign for the negative binomial, rho for the
    // Polya-Aeppli form.
    std::vector<ReportedForm> reported(Z(n + 1), ReportedForm::kSame);
    if (run.negbin && form != kCountEndogenousStratification) {
      reported[Z(K + 1)] = ReportedForm::kReciprocal;
      for (int r = K + 2; r <= K + 1 + L; ++r) reported[Z(r)] = ReportedForm::kNegated;
    }
    if (run.polya) reported[Z(K + 1)] = ReportedForm::kLogOdds;
    fit = FitRestrictedCountCriterion(n, b, run.V, run.F, run.g, run.count_data, run.criterion,
                                      reported);
    rt.driver_fixed.clear();
    rt.driver_values.clear();
  } else {
    fit = FitCountCriterion(n, b, run.V, run.F, run.g, run.count_data, run.criterion,
                            run.nbp ? CountFitReports::kNoWarnings : CountFitReports::kAll);
  }
  // NB-P: q = 2 - P appended to the NB2 estimates (P = 2 to start), and fitted again; the NB2
  // stage only gives the start values.
  if (fit == 0 && run.nbp) {
    c.nbForm = 2;
    b.resize(Z(n + 2));
    b[Z(n + 1)] = 0.0;
    n = n + 1;
    fit = FitCountCriterion(n, b, run.V, run.F, run.g, run.count_data);
  }
  if (fit != 0) {
    if (fit != 1 && fit != 5) {
      int err = 0;
      ReportError(fit == 4 ? 137 : 131, err);
    }
    WriteOutputLine("Abnormal Exit. See earlier diagnostic.");
    SetResultScalar(kScalarExitcode, fit == 1 ? 4.0 : static_cast<double>(fit));
    return false;
  }
  run.LM = -run.F;
  return true;
}

// The estimates as reported, with their covariance: theta as alpha = 1/theta, the logit of
// rho as rho, the dispersion coefficients with reversed sign and q as P = 2 - q.
void ReportedSecondEstimates(CountCommand& run) {
  const int K = run.K, L = run.L, n = run.n, form = run.form;
  const Vec& b = run.b;
  Vec& V = run.V;
  Vec& est = run.est;
  // theta is reported as alpha = 1/theta.
  est.assign(b.begin(), b.begin() + n + 1);
  est.resize(Z(n + 2), 0.0);
  if (run.negbin) {
    const double alpha = 1.0 / b[Z(K + 1)];
    est[Z(K + 1)] = alpha;
    if (form == kCountEndogenousStratification) est[Z(K + 1)] = b[Z(K + 1)];
    if (form != kCountEndogenousStratification) {
      const double a2 = alpha * alpha;
      for (int j = 1; j <= n; ++j) {
        if (j == K + 1) continue;
        V[Z((j - 1) * n + K + 1)] *= -a2;
        V[Z((K + 1 - 1) * n + j)] *= -a2;
      }
      V[Z(K * n + K + 1)] *= a2 * a2;
    }
  }
  // Polya-Aeppli: rho = e^a / (1 + e^a) reported as theta, its covariance by the delta method.
  run.pa_theta = run.polya ? 1.0 / (1.0 + std::exp(-b[Z(K + 1)])) : 0.0;
  if (run.polya) {
    const double d = run.pa_theta * (1.0 - run.pa_theta);
    est[Z(K + 1)] = run.pa_theta;
    for (int j = 1; j <= n; ++j) {
      V[Z((j - 1) * n + K + 1)] *= d;
      V[Z(K * n + j)] *= d;
    }
  }
  // The dispersion coefficients are reported with reversed sign: alpha(i) = alpha exp(delta'd).
  // (The stratified model's criterion holds alpha and its coefficients as they are reported.)
  const bool reversed = run.negbin && form != kCountEndogenousStratification;
  for (int r = K + 2; reversed && r <= K + 1 + L; ++r) {
    est[Z(r)] = -b[Z(r)];
    for (int j = 1; j <= n; ++j) {
      if (j == r) continue;
      V[Z((j - 1) * n + r)] = -V[Z((j - 1) * n + r)];
      V[Z((r - 1) * n + j)] = -V[Z((r - 1) * n + j)];
    }
  }
  if (run.nbp) {
    est[Z(n)] = 2.0 - b[Z(n)];
    for (int j = 1; j < n; ++j) {
      V[Z((j - 1) * n + n)] = -V[Z((j - 1) * n + n)];
      V[Z((n - 1) * n + j)] = -V[Z((n - 1) * n + j)];
    }
  }
}

// The observations' scores at the estimates, carried to alpha = 1/theta and P = 2 - q.
bool NegbinScores(CountCommand& run, Vec& out) {
  const CountSampleRecord& s = CountSample;
  const int K = run.K, n = run.n;
  CountObservationTermsRecord scores;
  const int e =
      EvaluateCountObservationTerms(kCountCriterionCode, n, run.b, run.count_data, scores);
  if (e != 0 || scores.score.size() != Z(s.N) * Z(n)) return false;
  const double th = run.b[Z(K + 1)];
  for (int i = 0; i < s.N; ++i) {
    double* row = scores.score.data() + Z(i) * Z(n);
    row[K] *= -th * th;
    if (run.nbp) row[n - 1] = -row[n - 1];
    for (int j = 1; j <= run.L; ++j) row[K + j] = -row[K + j];
  }
  out = std::move(scores.score);
  return true;
}

// The two-step selection form of the negative binomial: the covariance corrected for the
// estimated probit.
void CorrectSecondTwoStep(CountCommand& run) {
  const CountCriterionSettingsRecord& c = CountCriterionSettings;
  CountSampleRecord& s = CountSample;
  const int K = run.K, n = run.n;
  if (!(run.selection && run.negbin)) return;
  if (run.design.on() || c.robustCovariance != 0) {
    // ;Cluster=: the cluster sums at posting of the two-step scores, about the inverse outer
    // product of the scores; ;Robust: their sandwich about it. The scores' derivatives with
    // respect to the ratio by central differences.
    Vec scores, up, down, ratio(Z(s.N));
    const double h = 1e-5;
    for (int i = 0; i < s.N; ++i) ratio[Z(i)] = s.x[Z(i) * Z(s.K) + Z(K - 1)];
    auto shift = [&](double by) {
      for (int i = 0; i < s.N; ++i) s.x[Z(i) * Z(s.K) + Z(K - 1)] = ratio[Z(i)] + by;
    };
    shift(h);
    bool ok = NegbinScores(run, up);
    shift(-h);
    ok = NegbinScores(run, down) && ok;
    shift(0.0);
    ok = NegbinScores(run, scores) && ok;
    if (ok) {
      for (std::size_t j = 0; j < up.size(); ++j) up[j] = (up[j] - down[j]) / (2.0 * h);
      run.corrected = TwoStepModelScores(n, scores, up, run.nb_u, run.nb_w);
      run.nb_clusters = run.corrected && run.design.on();
      if (run.corrected && !run.design.on()) TwoStepSandwich(n, run.nb_u, run.nb_w, run.V);
    }
  } else if (c.nbForm == 0 && run.L == 0) {
    run.two_step.b = run.est;
    run.two_step.negbin = true;
    run.corrected = CorrectTwoStepCovariance(run.two_step, run.V);
  } else {
    // NB1, NB-P and a dispersion list: from the observations' scores.
    Vec scores;
    if (NegbinScores(run, scores))
      run.corrected = CorrectTwoStepCovarianceFromScores(K, n, run.est[Z(K)], scores, run.V);
  }
}

// ;2Step=NAME on the negative binomial (NB2): each observation's score in (b, alpha) and the
// derivative (y - mu)/(1 + alpha mu) b(NAME) of its log likelihood with respect to the
// generated regressor, at the estimates, into the two-step sums.
void AccumulateNegbinFirstStepScores(CountCommand& run) {
  if (!FirstStepCorrectionOn()) return;
  const CountSampleRecord& s = CountSample;
  const int K = run.K, n = run.n;
  Vec scores;
  if (!NegbinScores(run, scores)) return;
  const int pos = GeneratedRegressorPosition();
  const Vec& b = run.est;
  const double alpha = b[Z(K + 1)];
  Vec g(Z(n + 1), 0.0);
  int i = 0;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    if (!(i < s.N && s.row[Z(i)] == DataAreaShape.CurrentRow)) return;
    const double* x = s.X(i);
    double a = s.logExposure.empty() ? 0.0 : s.logExposure[Z(i)];
    for (int k = 1; k <= K; ++k) a += b[Z(k)] * x[k - 1];
    const double mu = std::exp(a);
    for (int j = 1; j <= n; ++j) g[Z(j)] = scores[Z(i) * Z(n) + Z(j - 1)];
    const double dz = (s.y[Z(i)] - mu) / (1.0 + alpha * mu) * b[Z(pos)];
    AccumulateFirstStepScores(g.data(), dz, s.w[Z(i)], n);
    ++i;
  });
}

// The Wald test that the dispersion coefficients are zero, as a box line (none when their
// covariance is singular).
void AddDispersionWaldLine(const CountCommand& run, std::vector<std::string>& box) {
  const int K = run.K, L = run.L, n = run.n;
  const Vec& V = run.V;
  Vec Vd(Z(PackedIndex(L, L) + 1), 0.0), work(Z(L + 1), 0.0);
  for (int a = 1; a <= L; ++a)
    for (int q = 1; q <= a; ++q) Vd[Z(PackedIndex(a, q))] = V[Z((K + a) * n + K + 1 + q)];
  double logdet = 0.0;
  int singular = 0;
  InvertPackedSymmetricMatrix(logdet, L, Vd.data(), work.data(), 0, 0, singular);
  if (singular != 0) return;
  double wald = 0.0;
  for (int a = 1; a <= L; ++a)
    for (int q = 1; q <= L; ++q)
      wald += run.est[Z(K + 1 + a)] * Vd[Z(PackedIndex(a, q))] * run.est[Z(K + 1 + q)];
  box.push_back(recio::FormatLine("('Wald test for dispersion',1X,F9.1,' [',I2,']')", {wald, L}));
}

// The second model's results box with the tests of the restrictions, and its header.
void PrintSecondModelBox(const CountCommand& run) {
  const CountCriterionSettingsRecord& c = CountCriterionSettings;
  const PoissonFitResult& p = run.p;
  const int K = run.K, L = run.L, n = run.n, form = run.form;
  const bool gp = run.gp, polya = run.polya, nbp = run.nbp;
  const double LM = run.LM;
  const char* title = run.pig                ? "Poisson-InverseGaussian model"
                      : polya                ? "Polya-Aeppli Model"
                      : run.pform            ? "Generalized Poisson (P) Model"
                      : gp                   ? "Generalized Poisson Model"
                      : form == kCountGamma  ? "Gamma Model for Counts"
                      : form == kCountBoxCox ? "Poisson/Box-Cox Model"
                      : form == kCountEndogenousStratification
                          ? "NegBin with Endogenous Stratification"
                      : nbp ? "Negative Binomial (P) Model"
                            : "Negative Binomial Regression";
  std::vector<std::string> box = run.limit_lines;
  if (!run.exposure_line.empty()) box.push_back(run.exposure_line);
  if (gp) box.push_back("Chi-squared tests for simple Poisson");
  if (run.corrected) box.push_back("Cov. matrix corrected for 2 step estimation");
  if (run.corrected && run.selection && c.robustCovariance != 0 && !run.design.on())
    box.push_back("Robust (sandwich) estimator used for VC");
  if (form != kCountEndogenousStratification && !nbp && !polya && !gp && !run.pig)
    box.push_back(c.nbForm == 1 ? "NegBin form 1;Psi(i) = theta*exp[bx(i)]"
                                : "NegBin form 2; Psi(i) = theta");
  if (polya)
    box.push_back(recio::FormatLine("('Overdispersion = Variance/Mean =',F7.4)",
                                    {(1.0 + run.pa_theta) / (1.0 - run.pa_theta)}));
  box.push_back(gp ? "Tests of Model Restrictions on Gen.Pois"
                   : "Tests of Model Restrictions on Neg.Bin.");
  box.push_back("Model               Logl ChiSquared[df]");
  box.push_back(CountRestrictionRow("Poisson(b=0) ", p.logL0, 1.0e10, 100));
  box.push_back(CountRestrictionRow("Poisson      ", p.logL, 2.0 * (p.logL - p.logL0), K - 1));
  // The generalized Poisson forms are the Poisson model at delta = 0: L restrictions.
  box.push_back(CountRestrictionRow("NB v. Poisson", LM, 2.0 * (LM - p.logL), gp ? n - K : 1 + L));
  if (std::fabs(run.null_logl) > 0.0)
    box.push_back(
        CountRestrictionRow("NB (b=0)     ", run.null_logl, 2.0 * (LM - run.null_logl), K - 1));
  if (run.gpp_zip) {
    box.push_back("Zero Inflated Generalized Poisson Model");
    box.push_back("Logit Zero Inflation Probability Model");
  }
  if (run.pform) {
    box.push_back(recio::FormatLine("('Zeros in Sample: ',A9,I13)",
                                    {"Actual   ", static_cast<int>(run.count_data.zeros.actual)}));
    box.push_back(
        recio::FormatLine("('Zeros in Sample: ',A9,I13)",
                          {"Predicted", static_cast<int>(run.count_data.zeros.predicted)}));
  }
  if (L > 0 && run.negbin) AddDispersionWaldLine(run, box);
  if (nbp) {
    const double v = run.V[Z(n * n)];
    if (v > 0.0) {
      const double P = run.est[Z(n)];
      const char* wald = "('NegBin',I2,' (Wald test vs.)  ',F8.1,' [',I2,']')";
      box.push_back(recio::FormatLine(wald, {2, (P - 2.0) * (P - 2.0) / v, 1}));
      box.push_back(recio::FormatLine(wald, {1, (P - 1.0) * (P - 1.0) / v, 1}));
    }
  }
  ClearPageBuffer();
  OutputPageBuffer.line[At(1)] = OutputLine(title);
  PrintModelResultsHeader(n, gp ? n - K : 1 + L, p.logL, LM, run.lhs);
  AddCountBoxLines(box);
}

// The second model's table: its rows' codes, the means, the label slots and the blocks' headings.
void SecondModelTable(CountCommand& run, EstimationResult& r) {
  const int K = run.K, L = run.L, n = run.n, Mz = run.Mz, form = run.form;
  const bool gp = run.gp, polya = run.polya;
  std::vector<int>& ncodes = run.ncodes;
  ncodes.assign(Z(n + 2), 0);
  for (int k = 1; k <= K; ++k) ncodes[Z(k)] = run.list[Z(k)];
  ncodes[Z(K + 1)] = kAlphaLabelSlot;
  for (int m = 1; m <= Mz; ++m) ncodes[Z(K + m)] = run.split_list[Z(m)];
  for (int j = 1; j <= L; ++j) ncodes[Z(K + (gp ? Mz : 1) + j)] = -run.dispersion[Z(j - 1)];
  if (run.free_p) ncodes[Z(n)] = kPowerLabelSlot;
  if (run.nbp) ncodes[Z(n)] = kPowerLabelSlot;
  r.b.assign(run.est.begin(), run.est.begin() + n + 1);
  r.V = run.V;
  r.codes = ncodes;
  r.aux.assign(Z(n + 2), 0.0);
  for (int k = 1; k <= K; ++k) r.aux[Z(k)] = run.means[Z(k)];
  for (int m = 1; m <= Mz; ++m) r.aux[Z(K + m)] = run.split_means[Z(m)];
  r.results_header = false;
  r.label_slots = {
      {kAlphaLabelSlot, form == kCountBoxCox || form == kCountGamma || polya ? "Theta" : "Alpha"}};
  if (run.free_p || run.nbp) r.label_slots.push_back({kPowerLabelSlot, "P"});
  // The dispersion heading: on alpha, on the first splitting coefficient of the zero-inflated
  // P form, and in the generalized Poisson models with the inflation only, where it heads
  // the dispersion function.
  const char* dispersion_heading = gp ? "Dispersion parameter in generalized Poisson model"
                                   : form == kCountBoxCox
                                       ? "Shape parameter for Box-Cox form of mean"
                                   : polya ? "Shape parameter for Polya-Aeppli distribution"
                                           : "Dispersion parameter for count data model";
  if (run.gpp_zip) {
    r.blocks.push_back({K + Mz + 1, kDispersionBlock, dispersion_heading});
    r.blocks.push_back({K + 1, kSplittingBlock, "Zero Inflation Logit Probability = Logit(c*z)"});
  } else if (!gp) {
    r.blocks.push_back({K + 1, kDispersionBlock, dispersion_heading});
  }
  if (run.free_p)
    r.blocks.push_back({n, kPowerBlock, "Nesting Parameter for P form of Generalized Poisson"});
  if (run.nbp) r.blocks.push_back({n, kPowerBlock, "Negative Binomial. General form, NegBin P"});
  if (L > 0 && run.negbin)
    r.blocks.push_back({K + 2, kHeterogeneityBlock, "Heterogeneity in dispersion parameter"});
}

// The observations' ln L at the estimates (the last model only): each observation's ln L and,
// with a design, the cluster sums, with the scores carried to the reported parameters
// (alpha = 1/theta, P = 2 - q).
void StoreSecondModelTerms(CountCommand& run) {
  const CountSampleRecord& s = CountSample;
  const int K = run.K, n = run.n;
  run.last = run.zip_link == 0 || run.gpp_zip;
  if (!run.last) return;
  run.design.Restore();
  CountObservationTermsRecord& terms = run.terms;
  // The scores serve the cluster sums alone.
  const bool clustered = run.design.on() && !run.nb_clusters;
  terms.scores = clustered;
  EvaluateCountObservationTerms(run.criterion, n, run.b, run.count_data, terms);
  if (terms.logl.size() != Z(s.N)) return;
  const double th = run.b[Z(K + 1)];
  for (int i = 0; clustered && i < s.N; ++i) {
    double* row = terms.score.data() + Z(i) * Z(n);
    if (run.negbin && run.form != kCountEndogenousStratification) row[K] *= -th * th;
    if (run.polya) row[K] /= run.pa_theta * (1.0 - run.pa_theta);
    if (run.nbp) row[n - 1] = -row[n - 1];
    for (int j = 1; run.negbin && j <= run.L; ++j) row[K + j] = -row[K + j];
  }
  StoreCountObservationTerms(terms.logl, terms.score, n, clustered);
  if (run.nb_clusters) AccumulateTwoStepClusterSums(n, run.nb_u, run.nb_w);
}

// The model without inflation starts the zero-inflated one: its table alone, then the fit.
void ZeroInflatedFromSecondModel(CountCommand& run, EstimationResult& r) {
  const int K = run.K;
  PublishTable(r);
  run.zi.startB = Vec(run.b.begin(), run.b.begin() + K + 2);
  run.zi.baseB = Vec(run.est.begin(), run.est.begin() + K + 2);
  run.zi.baseLogL = run.LM;
  // ;Hold keeps the model without inflation: the negative binomial's slopes and alpha.
  if (RunZeroInflatedStage(run) && run.hold)
    HoldCountEquation(run.yv, run.negbin ? K + 1 : K, run.n, run.est, run.V, run.ncodes);
}

// The second model posted as the last one: the stored estimates as reported, the partials
// set-up, ALPHA at the means of the dispersion variables and the labels. false when posting
// failed.
bool PublishSecondModel(CountCommand& run, EstimationResult& r) {
  const int K = run.K, L = run.L, n = run.n, Mz = run.Mz, form = run.form;
  const bool gp = run.gp, negbin = run.negbin;
  const Vec& est = run.est;
  // The stored results hold the estimates as reported, and the covariance the table used
  // when it formed the cluster correction.
  r.stored.b = est;
  // (A two-step correction is made by the table: B and VARB then take its covariance.)
  if (!run.design.on() && !FirstStepCorrectionOn()) r.stored.V = run.V;
  if (negbin && !run.selection) {
    PartialsSetup& ps = r.partials;
    ps.type = form == kCountEndogenousStratification ? kPartialsStratifiedSetup
              : run.truncated_low_above              ? kPartialsNegbinTruncatedSetup
                                                     : kPartialsNegbinSetup;
    ps.b = est;
    if (!run.design.on()) ps.V = run.V;
    ps.list = run.ncodes;
    ps.m1 = K;
    ps.m2 = n;
  }
  // With dispersion variables, ALPHA is alpha(i) at their means.
  double alpha_at_means = est[Z(K + 1)];
  for (int j = 1; negbin && j <= L; ++j)
    alpha_at_means *= std::exp(est[Z(K + 1 + j)] * run.dispersion_means[Z(j)]);
  r.scalars = {{kScalarLmda, alpha_at_means, "ALPHA"}};
  if (gp) r.scalars.push_back({kScalarLmda, 0.0, "LMDA"});
  if (L > 0) {
    const int first = K + (gp ? Mz : 1);
    r.stored.third.assign(est.begin() + first, est.begin() + first + L + 1);
    r.stored.third_name = gp ? "ALPHA" : "DELTANB";
  }
  std::vector<EngineName>& labels = r.labels.names;
  labels.resize(Z(n + 1));
  for (int k = 1; k <= K; ++k) GetVariableName(run.list[Z(k)], labels[Z(k)]);
  labels[Z(K + 1)] = EngineName("ALPHA");
  if (gp) labels[Z(K + 1)] = EngineName();
  for (int j = 1; j <= L; ++j)
    GetVariableName(run.dispersion[Z(j - 1)], labels[Z(K + (gp ? Mz : 1) + j)]);
  for (int m = 1; m <= Mz; ++m) GetVariableName(run.split_list[Z(m)], labels[Z(K + m)]);
  if (run.free_p) labels[Z(n)] = EngineName("P");
  if (run.nbp) labels[Z(n)] = EngineName("P");
  r.table_entry.label = "Neg.Bin.";
  r.table_entry.statistics = {{"Log-L   ", run.LM}, {"Log-L(0)", run.p.logL}};
  // The sample's scalars come first among the stored results.
  if (!PublishEstimates(r, [&] {
        if (run.selection) ResetPartialsModelSetup();
        StoreCountScalars(run.moments, K, run.LM);
      }))
    return false;
  if (run.design.on()) run.V = r.V;
  return true;
}

// The stratified model's averaged effects on the mean of the observed count.
void ReportStratifiedEffects(const CountCommand& run) {
  const CountSampleRecord& s = CountSample;
  StratifiedEffectsInputs in;
  in.b.assign(run.est.begin(), run.est.begin() + run.n + 1);
  in.V = run.V;
  in.meanList = run.list;
  in.meanList.resize(Z(run.K + 1));
  in.dispersionList.assign(1, 0);
  in.dispersionList.insert(in.dispersionList.end(), run.dispersion.begin(),
                           run.dispersion.begin() + run.L);
  in.N = s.N;
  in.x.assign(s.x.begin(), s.x.begin() + static_cast<std::ptrdiff_t>(s.N) * s.K);
  in.w.assign(s.d.begin(), s.d.begin() + static_cast<std::ptrdiff_t>(s.N) * s.L);
  in.offset = s.logExposure;
  ReportEndogenousStratificationEffects(in);
}

// The second model's partial effects (;Margin), by its form.
void ReportSecondModelEffects(const CountCommand& run) {
  const CountCriterionSettingsRecord& c = CountCriterionSettings;
  const int K = run.K, n = run.n;
  const Vec& est = run.est;
  const Vec& V = run.V;
  if (run.form == kCountEndogenousStratification) {
    ReportStratifiedEffects(run);
  } else if (run.selection) {
    ReportSelectionEffects(run, est, V, n);
  } else if (run.negbin && !run.nbp && (c.truncationSwitch != 0 || c.censoringSwitch != 0)) {
    LimitedEffectsInputs e;
    e.K = K;
    e.n = n;
    e.L = run.L;
    e.negbin = true;
    e.nb1 = c.nbForm == 1;
    e.list = run.list;
    e.means.assign(run.means.begin(), run.means.begin() + K + 1);
    e.b = est;
    e.V = V;
    e.dependent = run.yv;
    ReportLimitedCountEffects(e);
  } else if (run.gpp_zip) {
    // E[y] = (1 - F(gamma'z)) lambda: the zero-inflated effects.
    ZeroInflatedEffectsInputs e;
    e.K = K;
    e.M = run.Mz;
    e.n = n;
    e.link = 1;
    e.countList = run.list;
    e.splitList = run.split_list;
    e.countMeans.assign(run.means.begin(), run.means.begin() + K + 1);
    e.splitMeans = run.split_means;
    e.b = est;
    e.V = V;
    e.dependent = run.yv;
    ReportZeroInflatedEffects(e);
  } else {
    CountEffectsInputs e;
    e.K = K;
    e.n = n;
    e.list = run.list;
    e.means.assign(run.means.begin(), run.means.begin() + K + 1);
    e.b = est;
    e.V = V;
    e.boxCoxPosition = run.form == kCountBoxCox ? K + 1 : 0;
    e.polyaPosition = run.polya ? K + 1 : 0;
    e.atMeans = run.nbp || run.gp;
    e.dependent = run.yv;
    ReportCountPartialEffects(e);
  }
}

// ;Keep, ;Res, ;Prob and ;List of the second model.
void KeepSecondModelPredictions(const CountCommand& run) {
  const CountCriterionSettingsRecord& c = CountCriterionSettings;
  const int form = run.form;
  const bool limited = c.truncationSwitch != 0 || c.censoringSwitch != 0;
  if (form == kCountNegativeBinomial && !run.nbp && c.nbForm == 0 && run.L == 0 && !limited &&
      !run.selection) {
    KeepCountPredictions(run.yv, run.list, run.est, 1);
    return;
  }
  CountKeepInputs k;
  k.dependent = run.yv;
  k.list = run.list;
  k.b = Vec(run.b.begin(), run.b.begin() + run.n + 1);
  k.mean = form == kCountBoxCox                     ? CountMeanKind::kBoxCox
           : run.polya                              ? CountMeanKind::kPolyaAeppli
           : form == kCountGeneralizedPoisson2      ? CountMeanKind::kGeneralized5
           : form == kCountEndogenousStratification ? CountMeanKind::kStratified
           : run.gpp_zip                            ? CountMeanKind::kZeroInflatedP
           : run.negbin && !run.nbp                 ? CountMeanKind::kNegbinLimited
                                                    : CountMeanKind::kExponential;
  k.nb1 = c.nbForm == 1;
  if (run.terms.logl.size() == Z(CountSample.N)) k.logl = run.terms.logl;
  KeepCountModelPredictions(k);
}

// The panel form after the pooled Poisson regression (and, for NEGBIN, the pooled negative
// binomial, whose theta starts the normal-effect model).
void RunPanelForm(CountCommand& run) {
  PanelCountInputs in;
  in.kind = run.panel;
  in.negbin = run.form == kCountNegativeBinomial;
  in.y = run.yv;
  in.list = run.list;
  in.exposure = CountCriterionSettings.exposureVariable;
  in.b.assign(run.pb.begin(), run.pb.begin() + run.K + 1);
  in.moments = run.moments;
  in.theta = MomentTheta(CountSample, run.K, run.pb);
  const ModelVariableListRecord& M = ModelVariableList;
  in.second.assign(1, 0);
  for (int m = 1; m <= M.instrument_count; ++m)
    in.second.push_back(M.entry[At(M.lhs_count + run.K + m)]);
  if (in.negbin) {
    StartSecondModel(run);
    FitNullNegbin(run);
    if (!FitSecondModel(run)) return;
    ReportedSecondEstimates(run);
    PrintSecondModelBox(run);
    EstimationResult r;
    SecondModelTable(run, r);
    PublishTable(r);
    in.theta = run.b[Z(run.K + 1)];
  }
  EstimatePanelCountModel(in);
}

// The hand-over to the models with sample selection, endogenous treatment or incidental
// truncation.
void RunCountSelectionModels(CountCommand& run) {
  const ModelVariableListRecord& M = ModelVariableList;
  CountSelectionInputs in;
  in.form = ModelCommandSwitches.Word(kTreatmentSwitch) != 0 ? CountSelectionForm::kTreatment
            : CountOptions.incidental_truncation != 0 ? CountSelectionForm::kIncidentalTruncation
                                                      : CountSelectionForm::kSelection;
  in.negbin = run.form == kCountNegativeBinomial;
  in.dependent = run.yv;
  in.countList = run.list;
  in.treatment = ModelCommandSwitches.Word(kTreatmentVariable);
  in.treatmentList.assign(1, 0);
  for (int m = 1; m <= M.instrument_count; ++m)
    in.treatmentList.push_back(M.entry[At(M.lhs_count + run.K + m)]);
  in.exposure = CountCriterionSettings.exposureVariable;
  in.clustered = run.design.on();
  in.restoreDesign = [&run] { run.design.Restore(); };
  EstimateCountSelectionModels(in);
}

}  // namespace

void RunCountModelCommand() {
  SetExitCode(ExitCode::kSettingUp);
  if (CurrentModelCode != kModelPoisson) {
    ReportCommandNotAvailable();
    return;
  }
  CountCommand run;
  if (!CheckCountRequest(run) || !ReadCountLists(run) || !CheckCountData(run)) return;
  if (run.selection_models) {
    RunCountSelectionModels(run);
    return;
  }
  if (!ReadCountLimits(run)) return;
  HeldCountSample held;
  if (!LoadCountSample(run)) return;
  if (run.zip_link != 0 && ModelCommandSwitches.Word(kEpaVariable) > 0 && !AddCategoryDummies(run))
    return;
  if (!FinishCountMeans(run)) return;
  if (ModelCommandSwitches.Word(kOlsSwitch) != 0 && !PrintCountOlsBox(run)) return;
  if (run.heterogeneity) {
    CountHeterogeneityInputs in;
    in.nbx = run.form == kCountNegbinX;
    in.negbin = run.form == kCountNegativeBinomial;
    in.dependent = run.yv;
    in.countList = run.list;
    in.secondList = run.split_list;
    in.zero_inflation = run.zip_link != 0;
    in.hurdle = run.hurdle;
    in.exposure = CountCriterionSettings.exposureVariable;
    in.sumw = run.moments.sw;
    in.sumy = run.moments.sy;
    in.sumyy = run.moments.syy;
    in.clustered = run.design.on();
    in.restoreDesign = [&run] { run.design.Restore(); };
    EstimateCountHeterogeneityModels(in);
    return;
  }

  // ;2Step= corrects the plain Poisson model and the negative binomial (NB2).
  const CountCriterionSettingsRecord& cs = CountCriterionSettings;
  const bool plain_negbin =
      run.form == kCountNegativeBinomial && cs.nbForm == 0 && run.L == 0 && !run.nbp;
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
  if (!run.last) {
    ZeroInflatedFromSecondModel(run, r);
    return;
  }
  if (!PublishSecondModel(run, r)) return;
  if (run.hold)
    HoldCountEquation(run.yv, run.negbin ? run.K + 1 : run.K, run.n, run.est, run.V, run.ncodes);
  if (run.effects) ReportSecondModelEffects(run);
  KeepSecondModelPredictions(run);
}

}  // namespace tbk

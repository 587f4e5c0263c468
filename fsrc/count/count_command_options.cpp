// The count model command, options stage: the forms and words it does not build and the
// checks of the request.
#include "fsrc/count/count_command.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/scanners.h"
#include "fsrc/count/count_command_internal.h"
#include "fsrc/count/count_model_form.h"
#include "fsrc/count/count_options.h"
#include "fsrc/count/count_selection.h"
#include "fsrc/count/panel_count_model.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/records/random_parameters_hooks.h"

namespace tbk {

using namespace count_command_internal;

namespace {

std::string VerbName() {
  const int form = ModelCommandSwitches.form(3);
  if (form == kCountNegativeBinomial) return "NEGBIN";
  if (form == kCountGamma) return "GAMMA";
  return "POISSON";
}

}  // namespace

namespace count_command_internal {

void NotAvailable(const std::string& what) {
  ReportFormNotAvailable(VerbName() + ";" + what);
}

}  // namespace count_command_internal

namespace {

// The ;Model= form that this version does not estimate, as the user would name it.
std::string UnbuiltModelForm(int form) {
  (void)form;
  return {};
}

}  // namespace

namespace count_command_internal {

// True when the command gives start values or restrictions (;Start=, ;Rst=, ;Cml:).
bool RestrictionsGiven() {
  return FindShortSubcommand("STA") || FindShortSubcommand("RST") || FindShortSubcommand("CML");
}

}  // namespace count_command_internal

namespace {

// The request of the command this version does not carry out (empty: none).
// panel_dropped: a ;Pds= that the form has no panel model for (it fits the pooled sample).
std::string UnbuiltRequest(const CountOptionsRecord& o, bool panel_dropped = false) {
  const std::string_view pds = panel_dropped ? "PDS" : "LHS";
  std::string unbuilt = FindUnbuiltOptimizerSubcommand(
      {"LHS", "RHS", "ROB", "EXP", "MOD", "TRU", "LIM", "UPP",  "OLS", "SCA", "HOL", "WTS",
       "ZAP", "ZIP", "HUR", "NOR", "CLO", "RH2", "EPA", "KEE",  "RES", "LIS", "PRO", "CLU",
       "STR", "FPC", "TAB", "MAR", "PAR", "HFN", "SEL", "PRIN", "2ST", "DSP", "COR", pds});
  if (!unbuilt.empty()) return unbuilt;
  // ;Cor correlates the zero-inflation equation with the normal heterogeneity of ;Het; the
  // zero-inflated model without ;Het has none, and passes the key over with a note.
  if (FindShortSubcommand("COR")) {
    if (o.zero_altered == 0) return "Cor without ZIP;Het";
    WriteOutputLine("Note: ;Cor applies with ;Het. The ZIP model is fitted without it.");
  }
  // ;Dsp=v holds the ancillary parameter of the single second model at v (alpha of the
  // negative binomial, the gamma and Box-Cox parameters, rho of the Polya-Aeppli form).
  if (FindShortSubcommand("DSP")) {
    const int form = ModelCommandSwitches.form(3);
    if (form != kCountNegativeBinomial && form != kCountGamma && form != kCountBoxCox &&
        form != kCountPolyaAeppli)
      return "Dsp with this ;Model=";
    if (o.zero_altered != 0 || o.hurdle != 0 || FindShortSubcommand("SEL") || o.nb_form != 0 ||
        FindShortSubcommand("HFN") || FindShortSubcommand("PDS") || NonlinearModelType != 0)
      return "Dsp with this model";
  }
  // Start values and restrictions reach the Poisson model and the single second model; the
  // models that treat the zeros apart, the two-step selection form and NB-P (fitted twice, as
  // NB2 and then with P) take none in this version.
  if (RestrictionsGiven() &&
      (o.zero_altered != 0 || o.hurdle != 0 || FindShortSubcommand("SEL") || o.nb_form == -1)) {
    for (const auto& [key, name] : {std::pair{"STA", "Start"}, {"RST", "Rst"}, {"CML", "Cml"}})
      if (FindShortSubcommand(key)) return std::string(name) + " with this model";
  }
  if (FindShortSubcommand("SEL")) {
    // The two-step selection form: the Poisson and NB2 regressions with the ratio regressor.
    ModelCommandSwitchesRecord& sw = ModelCommandSwitches;
    const int form = sw.form(3);
    if (form != kCountPoisson && form != kCountNegativeBinomial)
      return "Selection with this ;Model=";
    if (o.zero_altered != 0 || o.hurdle != 0) return "Selection with ZIP or Hurdle";
    if (o.truncation != 0 || sw.limits_entries > 0 || ModelVariableList.lhs_count != 1)
      return "Selection with limits";
    // A dispersion list: the negative binomial with heterogeneous dispersion alone.
    if (FindShortSubcommand("HFN") && form == kCountNegativeBinomial && o.nb_form != 0)
      return "Selection;Hfn with NB1 or NB-P";
    if (FindShortSubcommand("SCA")) return "Selection;Scale";
    const int at = sw.Word(kMarketsPosition);
    if (at >= 1 && at <= kCommandBufferLength && CommandBuffer[at] == '=')
      return "Selection;Margin=";
    if (sw.Word(kHeldEquationCode) == 88) return "Selection;Hold";
  }
  if (ModelVariableList.lhs_count > 2) return "Lhs=three variables";
  const bool zip = o.zero_altered != 0;
  const bool hurdle = o.hurdle != 0;
  {
    ModelCommandSwitchesRecord& sw = ModelCommandSwitches;
    const int form = sw.form(3);
    const bool limits =
        o.truncation != 0 || sw.limits_entries > 0 || ModelVariableList.lhs_count == 2;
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
      if (sw.limits_entries > 0 && o.truncation == 0) return "Model=GP with censoring";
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
                   form == kCountEndogenousStratification || o.nb_form == -1))
      return "Limits with this ;Model=";
    if (FindShortSubcommand("HFN") && !zip && !hurdle) {
      if ((form != kCountPoisson && form != kCountNegativeBinomial &&
           form != kCountEndogenousStratification && !gp) ||
          o.nb_form == -1)
        return "Hfn with this ;Model=";
    }
  }
  if (ModelVariableList.instrument_count != 0 && !zip && !hurdle) return "Rh2";
  if (o.mixing_form != 0 && !hurdle) return o.mixing_form == 2 ? "Cloglog" : "Normal";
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
    if (o.nb_form != 0) return "Hurdle with NB1 or NB-P";
    if (o.truncation != 0 || ModelCommandSwitches.limits_entries > 0) return "Hurdle with limits";
    if (ModelVariableList.lhs_count != 1) return "Hurdle with a censoring indicator";
  }
  if (zip) {
    const int form = ModelCommandSwitches.form(3);
    const bool p_form = form == kCountGeneralizedPoissonP || form == kCountGeneralizedPoissonP1 ||
                        form == kCountGeneralizedPoissonP2;
    if (p_form) {
      // The P form's point mass at zero is logistic.
      if (o.zero_altered == 2) return "ZIP with normal splitting and GPP";
      if (ModelCommandSwitches.Word(kEpaVariable) > 0) return "ZIP;EPA with ;Model=GPP";
    } else if (form != kCountPoisson && form != kCountNegativeBinomial && form != kCountGamma) {
      return "ZIP with this ;Model=";
    }
    if (o.nb_form != 0) return "ZIP with NB1 or NB-P";
    if (o.truncation != 0 || ModelCommandSwitches.limits_entries > 0) return "ZIP with limits";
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
bool CountHeterogeneityRequested(int form, const CountOptionsRecord& o) {
  if (form == kCountNegbinX) return true;
  // The panel forms read the second list and the normal effect themselves.
  if (FindShortSubcommand("PDS") || FindShortSubcommand("PAN")) return false;
  if (form != kCountPoisson && form != kCountNegativeBinomial) return false;
  const bool zip = o.zero_altered != 0;
  const bool hurdle = o.hurdle != 0;
  if (o.het != 0 || o.logistic_inflation != 0) return true;
  return ModelVariableList.instrument_count != 0 && !zip && !hurdle;
}

// The request the heterogeneity models do not carry out (empty: none).
std::string UnbuiltHeterogeneityRequest(int form, const CountOptionsRecord& o) {
  const bool zip = o.zero_altered != 0;
  const bool hurdle = o.hurdle != 0;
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
  if (o.truncation != 0 || ModelCommandSwitches.limits_entries > 0 ||
      ModelVariableList.lhs_count != 1)
    return "Het with limits";
  if (FindShortSubcommand("SEL") || o.selection != 0) return "Het with Selection";
  if (FindShortSubcommand("HFN")) return "Het with Hfn";
  if (ModelCommandSwitches.Word(kEpaVariable) > 0) return "EPA";
  if (zip && hurdle) return "ZIP with Hurdle";
  // The hurdle equation of these models is a probit.
  if (hurdle && o.het != 0 && o.logistic_inflation != 0) return "Hurdle;Logit with Het";
  if (o.mixing_form == 2) return "Cloglog";
  if (o.mixing_form != 0 && !hurdle) return "Normal";
  if (NonlinearModelType != 0) return "Panel";
  if (ModelCommandSwitches.Word(kHeldEquationCode) == 88) return "Het with Hold";
  return FindUnbuiltOptimizerSubcommand(
      {"LHS", "RHS", "RH2", "EXP", "MOD", "ZIP", "ZAP", "HUR", "HET", "LOG", "NOC", "COR", "NOR",
       "WTS", "TAB", "MAR", "PAR", "KEE", "RES", "PRO", "LIS", "HPT", "CLU", "STR", "FPC"});
}

}  // namespace

namespace count_command_internal {

// The model's form and the requests refused before anything is read (command: the command's
// record, which the random-parameters driver takes over with ;RPM, ;REM or ;LCM). false after
// a report.
bool CheckCountRequest(CountCommand& run, const ModelCommandRecord& command) {
  const CountOptionsRecord o = run.keys;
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
  run.nb_form = o.nb_form;
  if (ModelVariableList.lhs_count == 2 && form == kCountNegbinX) {
    ReportErrorText(721, "Censoring is not supported for NB-X model");
    return false;
  }
  // A hurdle model has no panel form: refused with a numbered error rather than ending
  // without a word (its random-parameters and latent-class forms take the panel).
  const bool mixed =
      FindShortSubcommand("RPM") || FindShortSubcommand("REM") || FindShortSubcommand("LCM");
  if (o.hurdle != 0 && !mixed && (FindShortSubcommand("PDS") || FindShortSubcommand("PAN"))) {
    ReportErrorText(451, "Hurdle model is not available for panel data.");
    return false;
  }
  // A dispersion list has no place in the zero-inflated Poisson, NB and gamma models nor in
  // the hurdle models: refused rather than fitted without the inflation or without the list.
  // (The zero-inflated P form carries its own dispersion function.)
  if (FindShortSubcommand("HFN")) {
    if (o.hurdle != 0) {
      ReportErrorText(451, "Hurdle model is not available with ;Hfn=.");
      return false;
    }
    if (o.zero_altered != 0 && form != kCountGeneralizedPoissonP) {
      ReportErrorText(451, "ZIP model is not available with ;Hfn= for this count model.");
      return false;
    }
  }
  // ;Selection;MLE, ;Treatment and ;IncTrunc go to the models with a probit equation; the
  // command dialog asks for the incidental-truncation form as ;Sel;MLE;ALL.
  if (FindShortSubcommand("ALL") && FindShortSubcommand("SEL") && FindShortSubcommand("MLE"))
    run.keys.incidental_truncation = 1;
  run.selection_models = CountSelectionRequested(run.keys);
  if (run.selection_models) {
    const std::string unbuilt = UnbuiltCountSelectionRequest(form, run.nb_form, run.keys);
    if (!unbuilt.empty()) {
      NotAvailable(unbuilt);
      return false;
    }
    return true;
  }
  run.heterogeneity = CountHeterogeneityRequested(form, run.keys);
  if (run.heterogeneity) {
    const std::string unbuilt = UnbuiltHeterogeneityRequest(form, run.keys);
    if (!unbuilt.empty()) {
      NotAvailable(unbuilt);
      return false;
    }
    return true;
  }
  // (The on-site negative binomial is the negative binomial base with its own density.)
  const bool negbin = form == kCountNegativeBinomial || form == kCountEndogenousStratification;
  if (HandOnToRandomParameters(negbin ? 10 : 2, command)) return false;
  // ;FEM: the Poisson (also censored or truncated), NB2, their zero-inflated forms with a
  // logistic splitting and the on-site negative binomial; the other forms keep the answer below.
  const bool limits = o.truncation != 0 || ModelCommandSwitches.limits_entries != 0;
  const bool nb2 = form == kCountNegativeBinomial && run.nb_form == 0;
  const bool zip = o.zero_altered == 1;
  const int fem_type = form == kCountEndogenousStratification && !zip && !limits ? 215
                       : form == kCountPoisson && !(zip && limits)               ? (zip ? 23 : 2)
                       : nb2 && !limits                                          ? (zip ? 24 : 10)
                                                                                 : -1;
  if (fem_type >= 0 && (o.zero_altered == 0 || zip) && o.hurdle == 0 &&
      ModelVariableList.lhs_count == 1 && HandOnToFixedEffects(fem_type))
    return false;
  // The panel forms: fixed effects, random effects and support points.
  run.panel = RequestedPanelCountKind(command.random_parameters.draws_or_points);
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
                              ? UnbuiltPanelCountRequest(run.panel, form == kCountNegativeBinomial,
                                                         run.keys.mixing_form)
                              : "Pds with this ;Model=";
    if (unbuilt.empty() &&
        ((FindShortSubcommand("ZIP") && run.panel != PanelCountKind::kPoints) ||
         FindShortSubcommand("ZAP") || FindShortSubcommand("RCM") || o.hurdle != 0))
      unbuilt = "Pds with ZIP";
    if (unbuilt.empty() && (o.truncation != 0 || ModelCommandSwitches.limits_entries > 0 ||
                            ModelVariableList.lhs_count != 1))
      unbuilt = "Pds with limits";
    if (!unbuilt.empty()) {
      NotAvailable(unbuilt);
      return false;
    }
    // ;Random asks for the random effects here, not for zero inflation.
    run.keys.zero_altered = 0;
    return true;
  }
  std::string unbuilt = UnbuiltModelForm(form);
  if (unbuilt.empty()) unbuilt = UnbuiltRequest(run.keys, panel_dropped);
  if (!unbuilt.empty()) {
    NotAvailable(unbuilt);
    return false;
  }
  return true;
}

}  // namespace count_command_internal

}  // namespace tbk

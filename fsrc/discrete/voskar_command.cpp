// The choice-model command driver (see voskar_command.h).
#include "fsrc/discrete/voskar_command.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/discrete/choice_data.h"
#include "fsrc/discrete/choice_effects.h"
#include "fsrc/discrete/choice_forms.h"
#include "fsrc/discrete/choice_layout.h"
#include "fsrc/discrete/choice_post_estimation.h"
#include "fsrc/discrete/choice_predictions.h"
#include "fsrc/discrete/choice_scale_grid.h"
#include "fsrc/discrete/choice_scenario.h"
#include "fsrc/discrete/choice_tables.h"
#include "fsrc/discrete/cluster_scores.h"
#include "fsrc/discrete/discrete_options.h"
#include "fsrc/discrete/gme_choice.h"
#include "fsrc/discrete/gnl_model.h"
#include "fsrc/discrete/latent_class_logit.h"
#include "fsrc/discrete/mixed_logit.h"
#include "fsrc/discrete/mixed_logit_nonlinear.h"
#include "fsrc/discrete/mnl.h"
#include "fsrc/discrete/multinomial_probit.h"
#include "fsrc/discrete/nested_logit.h"
#include "fsrc/discrete/one_line_data.h"
#include "fsrc/discrete/voskar_words.h"
#include "fsrc/discrete/wtp_ratios.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/separation_check.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr int kSavedNameSlots = 900;
constexpr int kListedBadSituations = 10;

std::string VerbName() {
  return CurrentModelCode == kModelDiscreteChoice ? "DISCRETE CHOICE" : "VOSKAR";
}

void NotAvailable(const std::string& form) {
  ReportFormNotAvailable(VerbName() + ";" + form);
}

// The keys every form of the choice model reads.
constexpr std::string_view kChoiceModelKeys[] = {
    "LHS", "RHS", "RH2", "CHO", "SHO", "FIX", "WTS", "ROB", "TAB", "CHE", "TIT", "HOL",
    "TRE", "MOD", "IVS", "RU1", "RU2", "RU3", "ASC", "CAL", "HFN", "BCL", "SCA", "USE",
    "MCS", "888", "IIA", "RRM", "NAM", "CLU", "STR", "FPC", "DES", "HUB", "RAN", "BES",
    "SEQ", "WTP", "GME", "STE", "HET", "HF1", "LPT", "GNL", "SDV", "PRO", "KEE", "IVB",
    "RES", "IND", "IVL", "IVT", "PRB", "UTI", "CPR", "HAT", "LIS", "SIM", "PRL", "UMA",
    "SCE", "CRO", "PDS", "EFF", "MEA", "PWT", "FUL", "K&R", "EXP", "ARC", "MER"};

// The first key of the command that neither the choice model nor the form (form_keys) reads.
std::string UnbuiltChoiceKey(std::initializer_list<std::string_view> form_keys) {
  std::vector<std::string_view> keys(std::begin(kChoiceModelKeys), std::end(kChoiceModelKeys));
  keys.insert(keys.end(), form_keys);
  return FindUnbuiltOptimizerSubcommand(keys);
}

// The extended forms and requests of later versions, named as the user wrote them (options: the
// command's choice keys).
std::string UnbuiltForm(const ChoiceModelSwitchesRecord& c, const DiscreteOptionsRecord& options) {
  if (LatentClassLogitInForce(c)) return UnbuiltLatentClassForm(c);
  // The probit reads its value lists, ;EQC and its panel requests besides; HEV its scales'
  // list ;SDV= (refused below for the other forms).
  const bool probit = ProbitFormInForce(c);
  // The mixed logit reads its specification, correlations, panels and draws.
  const bool mixed = !probit && MixedLogitFormInForce(c);
  std::string unbuilt =
      mixed
          ? UnbuiltChoiceKey({"FCN", "RPL", "COR", "AR1", "ECM", "PTS", "DRA", "HAL", "SHU", "MLH",
                              "PAR", "HF2", "SDE", "SMN", "TAU", "GMX", "GAM", "CEN", "SCV", "RPA"})
      : probit ? UnbuiltChoiceKey({"COR", "REM", "AR1", "EQC", "PTS", "DRA", "MNP"})
               : UnbuiltChoiceKey({});
  // The generalized nested logit drops the random parameters and error components a command
  // asks for besides (MakeChoiceFormsConsistent): their keys are taken and go unused.
  if (c.gnl != 0) {
    for (const char* dropped : {"Rpl", "Fcn", "Ecm"})
      if (unbuilt == dropped) unbuilt = UnbuiltChoiceKey({"RPL", "FCN", "ECM"});
  }
  if (unbuilt.empty() && !probit && !mixed && c.hev == 0 && FindShortSubcommand("SDV"))
    unbuilt = "Sdv";
  if (unbuilt.empty() && ChoicePostEstimationRequested()) unbuilt = UnbuiltPredictionForm(c);
  if (!unbuilt.empty()) return unbuilt;
  if (std::string effects = UnbuiltChoiceEffectsForm(c); !effects.empty()) return effects;
  // ;USE (the previous model's estimates) apart from ;USET.
  {
    int uset = 0, end = 0;
    FindSubcommand("USET", uset, end);
    if (FindShortSubcommand("USE") && uset == 0 && !GmxlFormInForce(c)) return "Use";
  }
  // The simulated choices read the utilities one row per alternative.
  if (options.mcs != 0 && OneLineChoicesGiven()) return "MCS with one line data";
  if (probit) return UnbuiltProbitForm(c);
  if (mixed) return UnbuiltMixedLogitForm(c, options);
  // HEV reads ;HF1= (its scale heterogeneity); ;GNL=list names the allocation characteristic.
  if (c.hev == 0 && FindShortSubcommand("HF1")) return "HF1";
  if (c.gnl != 0 && FindShortSubcommand("IVS")) return "IVSET with GNL";
  // ;BCL=list is read as the list of ;RPL=list: under Box-Cox it names transformed attributes.
  if ((c.hev_heterogeneity != 0 && c.hev == 0) ||
      (c.rp_heterogeneity != 0 && !FindShortSubcommand("BCL")))
    return "Heterogeneity";
  // Ranks, best/worst data, the random effects logit and the generalized nested logit clear the
  // probit and the error components (MakeChoiceFormsConsistent).
  const bool cleared = c.ranked_data == 1 || c.re_mnl != 0 || c.gnl != 0;
  if (c.mnp != 0 && !cleared) return "MNP";
  if (c.error_components != 0 && !cleared) return "ECM";
  if (c.generalized_mixed != 0 || c.scale_word != 0 || c.second_scale_word != 0) return "Scale";
  if (c.latent_class_rp != 0 || c.scaled_latent_class != 0 || c.latent_class) return "LCM";
  // ;BCL=list alone turns the random-parameters word on as ;RPL would.
  const bool bcl_only = c.box_cox != 0 && !FindShortSubcommand("RPL");
  // GNLO and ;GNL set the random-parameters words as well (and clear those ;RPL sets); the GNL
  // itself is built.
  const bool gnl_words = c.gnl != 0;
  if ((options.random_parameters.rp_switch != 0 && !gnl_words) ||
      (ModelCommandSwitchesRecord::rp_on() != 0 && !bcl_only && !gnl_words) || c.nlrp != 0 ||
      c.re_mnl != 0 || c.hybrid != 0 || c.hybrid_choice != 0)
    return "RPL";
  // The regret form is built for the multinomial logit of ;Rhs/;Rh2 lists.
  if (c.regret != 0 && (FindShortSubcommand("MOD") || FindShortSubcommand("TRE") ||
                        c.box_cox != 0 || c.covariance_heterogeneity != 0))
    return "RRM with Model: or Tree";
  if (c.latent_class_count != 0 || c.random_parameter_count != 0 || c.scaled_mnl_switch != 0)
    return "Extended form";
  if (c.separator != 0) return "Sep";
  if (ChoicePostEstimationRequested()) return UnbuiltPredictionForm(c);
  return {};
}

// Puts the variable names back on every exit of the command.
class SavedNames {
 public:
  SavedNames() : names_(static_cast<std::size_t>(kSavedNameSlots) + 1) {
    for (int i = 1; i <= kSavedNameSlots; ++i)
      names_[static_cast<std::size_t>(i)] = VariableNameTable[At(i)];
  }
  ~SavedNames() { Restore(); }
  SavedNames(const SavedNames&) = delete;
  SavedNames& operator=(const SavedNames&) = delete;
  void Restore() {
    for (int i = 1; i <= kSavedNameSlots; ++i)
      VariableNameTable[At(i)] = names_[static_cast<std::size_t>(i)];
  }
  const EngineName* base() const { return names_.data(); }
  const EngineName& operator[](int i) const { return names_[static_cast<std::size_t>(i)]; }

 private:
  std::vector<EngineName> names_;
};

// ;CheckData lists the bad situations; without it a box reports how many there were.
void ListBadSituation(int reason, int situation, int row, int count) {
  if (count <= kListedBadSituations) {
    WriteOutputLine(recio::FormatLine("(I5,I7,2X,A63)",
                                      {row, situation, std::string(SituationReasonText(reason))}));
  } else if (count == kListedBadSituations + 1) {
    WriteOutputLine("more diagnostics ...");
  }
}

void BadSituationBox(int bad, int situations, bool check) {
  WriteOutputLine("");
  const std::string rule = "+------------------------------------------------------+";
  WriteOutputLine(rule);
  WriteOutputLine("|WARNING:   Bad observations were found in the sample. |");
  WriteOutputLine(recio::FormatLine("('|Found',I5,' bad observations among',I7,' individuals. |')",
                                    {bad, situations}));
  if (!check) WriteOutputLine("|You can use ;CheckData to get a list of these points. |");
  if (bad == situations) {
    WriteOutputLine("|!!!!! Error. All observations were flagged as bad. It |");
    WriteOutputLine("|is not possible to continue with estimation. There is |");
    WriteOutputLine("|a fatal error in this data setup. Repeat the model    |");
    WriteOutputLine("|command with ;CheckData to see what the problem is.   |");
  }
  WriteOutputLine(rule);
  WriteOutputLine("");
}

// T x L x B x J for alternative a: the trunks, the limbs of its trunk, the branches of its limb
// and the alternatives of its branch.
int TreeCombinations(const ChoiceSetTablesRecord& t, int a) {
  const int tr = t.trunk_of[At(a)];
  int first_limb = 0, first_branch = 0;
  for (int r = 1; r < tr; ++r) {
    for (int l = 1; l <= t.limbs_per_trunk[At(r)]; ++l)
      first_branch += t.branches_per_limb[At(r)][At(l)];
    first_limb += t.limbs_per_trunk[At(r)];
  }
  const int l = t.limb_of[At(a)] - first_limb;
  for (int ll = 1; ll < l; ++ll) first_branch += t.branches_per_limb[At(tr)][At(ll)];
  const int b = t.branch_of[At(a)] - first_branch;
  return t.trunk_count * t.limbs_per_trunk[At(tr)] * t.branches_per_limb[At(tr)][At(l)] *
         t.alternatives_per_branch[At(tr)][At(l)][At(b)];
}

// The one pass over the data: the used situations kept for the criterion, the counts, the
// shares and the log likelihoods without coefficients and with constants only. err := the
// choice-model error number.
// Per coefficient, the situations whose data hold its attribute coded -888.
std::vector<int> AbsentCounts;

// The box of the -888 counts.
void AbsentAttributeBox(const ChoiceModelParameterLayoutRecord& L) {
  bool any = false;
  for (int k = 1; k <= L.nb && k < static_cast<int>(AbsentCounts.size()); ++k)
    any = any || AbsentCounts[static_cast<std::size_t>(k)] > 0;
  if (!any || IsImputationRunActive()) return;
  const std::string rule = "+-----------------------------------------------------+";
  WriteOutputLine(rule);
  WriteOutputLine("| Data Contain Values -888 indicating attributes that |");
  WriteOutputLine("| were ignored by some individuals in making choices  |");
  WriteOutputLine("| Coefficients listed multiply these attributes:      |");
  WriteOutputLine("| Coefficient label.  Number of individuals found     |");
  for (int k = 1; k <= L.nb; ++k)
    if (AbsentCounts[static_cast<std::size_t>(k)] > 0)
      WriteOutputLine(recio::FormatLine(
          "('|     ',A8,13X,I7,20X,'|')",
          {std::string(L.label[At(k)].padded()), AbsentCounts[static_cast<std::size_t>(k)]}));
  if (L.absent_attributes != 0) {
    WriteOutputLine("| Note: DSTATS reported will be distorted by zeros    |");
    WriteOutputLine("| inserted in data used in place of -888 values.      |");
  }
  WriteOutputLine(rule);
}

// The situations of the last data pass in which each alternative (1..NALT) was available.
std::vector<double> AvailableCounts;

// Whether alternative a has a free utility coefficient of its own (its constant, or a
// characteristic's coefficient in it alone): one that diverges when nobody chooses it.
bool HasOwnCoefficient(const ChoiceModelParameterLayoutRecord& L, int nalt, int a) {
  for (int j = 1; j <= L.nb; ++j) {
    if (L.Usage(a, j) == 0 || L.fixed[At(j)] != 0) continue;
    bool own = true;
    for (int b = 1; b <= nalt && own; ++b)
      if (b != a && L.Usage(b, j) != 0) own = false;
    if (own) return true;
  }
  return false;
}

// The alternatives' names (1..NALT, entry 0 empty).
std::vector<std::string> AlternativeNames(const ChoiceSetTablesRecord& t) {
  std::vector<std::string> name(static_cast<std::size_t>(t.nalt) + 1);
  for (int a = 1; a <= t.nalt; ++a) name[static_cast<std::size_t>(a)] = t.name[At(a)].str();
  return name;
}

// Before the fit: the alternatives nobody chose (warning 1292). One never available (left out
// of every choice set, as the IIA test's restricted fit leaves one out) takes no part in the
// fit, and one without a coefficient of its own (generic attributes only) loses nothing by its
// zero share: neither is named.
void WarnOfUnchosenChoices(const ChoiceModelParameterLayoutRecord& L,
                           const ChoiceSetTablesRecord& t, const std::vector<double>& shares) {
  std::vector<double> chosen = shares;
  for (std::size_t a = 1; a < chosen.size(); ++a)
    if (AvailableCounts[a] == 0.0 || !HasOwnCoefficient(L, t.nalt, static_cast<int>(a)))
      chosen[a] = 1.0;
  WarnOfUnchosenAlternatives(chosen, AlternativeNames(t));
}

void DataPass(ChoiceFitRecord& fit, std::vector<double>& shares, int& err) {
  ChoiceModelParameterLayoutRecord& L = fit.layout;
  ChoiceSetTablesRecord& t = fit.tables;
  const ChoiceDataSetupRecord& d = ChoiceDataVariables();
  MnlFitSummaryRecord& s = fit.sample;
  const int nalt = t.nalt;
  int check = 0, check_end = 0;
  FindSubcommand("CHE", check, check_end);
  if (check != 0) {
    const std::string rule = "+----------------------------------------------------------+";
    WriteOutputLine(rule);
    WriteOutputLine("| Inspecting the data set before estimation.               |");
    WriteOutputLine("| These errors mark observations which will be skipped.    |");
    WriteOutputLine("| Row Individual = 1st row then group number of data block |");
    WriteOutputLine(rule);
  }
  AbsentCounts.assign(static_cast<std::size_t>(L.nb) + 1, 0);
  ClearMnlSituations(L.nb);
  ClearSituationDesign();
  const bool nested = L.nested != 0;
  if (nested) ClearNestedSituations(L, t);
  {
    // The stores take the sample in one allocation each: grown situation by situation they
    // would copy and first-touch their memory several times over.
    const long long most = std::min(static_cast<long long>(d.situations) * nalt,
                                    static_cast<long long>(DataAreaShape.SampleCount));
    const int alternatives = static_cast<int>(std::max(most, 0LL));
    ReserveMnlSituations(d.situations, alternatives);
    if (nested) ReserveNestedSituations(d.situations, alternatives);
  }
  const bool probit = L.form.mnp != 0;
  if (probit) ClearProbitSituations();
  // The latent class logit takes the mixed logit's persons.
  const bool latent = LatentClassLogitInForce(L.form);
  const bool mixed = (L.form.random_parameter_count > 0 || latent || L.form.nlrp != 0) && !probit;
  if (mixed) ClearMixedSituations(fit.mixed);
  if (latent) ClearLatentClassRows();
  fit.full.logl_none = 0.0;
  RewindChoiceSituations();
  ChoiceSituationDataRecord c;  // the situation just assembled
  shares.assign(static_cast<std::size_t>(nalt) + 1, 0.0);
  AvailableCounts.assign(shares.size(), 0.0);
  s.used = 0;
  s.skipped = 0;
  s.available = 0.0;
  s.logl_none = 0.0;
  double W = 0.0;
  std::vector<double> own(shares.size(), 0.0);
  for (int i = 1; i <= d.situations; ++i) {
    int skip = 0, reason = 0;
    AssembleChoiceSetData(L, t, c, skip, reason);
    if (skip != 0) {
      if (probit) NoteProbitSituation(i, false);
      if (mixed) NoteMixedSituation(L.form, fit.mixed.setup, t, c, i, false);
      ++s.skipped;
      if (check != 0) ListBadSituation(reason, i, c.first_row, s.skipped);
      continue;
    }
    ++s.used;
    for (int k = 1; k <= L.nb; ++k)
      if (c.absent[At(k)] != 0) ++AbsentCounts[static_cast<std::size_t>(k)];
    KeepAssembledSituation(L.form, t, c);
    if (nested) KeepNestedSituation(L, t, c);
    if (probit) NoteProbitSituation(i, true);
    if (mixed) NoteMixedSituation(L.form, fit.mixed.setup, t, c, i, true);
    if (latent) NoteLatentClassRows(c);
    KeepSituationDesign(c.first_row);
    std::fill(own.begin(), own.end(), 0.0);
    double total = 0.0;
    // No coefficients: every alternative present in the situation equally likely.
    int present = 0;
    for (int p = 1; p <= nalt; ++p) present += c.present[At(p)];
    const double log_j = std::log(static_cast<double>(std::max(present, 1)));
    for (int p = 1; p <= nalt; ++p) {
      const int a = t.tree_order[At(p)];
      s.available += c.present[At(p)];
      if (c.present[At(p)] == 0) continue;
      AvailableCounts[static_cast<std::size_t>(a)] += 1.0;
      double y = ChoiceResponseForm() == -1 ? c.choice_value[At(p)] : c.choice_flag[At(p)];
      // Ranks: a rank above 1 counts as 0; best/worst: every marked alternative counts 1.
      if (L.form.ranked_data == 1)
        y = L.form.best_worst != 0 ? (y > 0.0 ? 1.0 : 0.0) : (y == 1.0 ? 1.0 : 0.0);
      y *= c.weight;
      total += y;
      if (y != 0.0) {
        s.logl_none -= y * log_j;
        fit.full.logl_none -= y * std::log(static_cast<double>(TreeCombinations(t, a)));
      }
      own[static_cast<std::size_t>(a)] += y;
    }
    W += total;
    const double divisor = ChoiceResponseForm() == 1 ? 1.0 : std::max(total, 1.0);
    for (int a = 1; a <= nalt; ++a)
      shares[static_cast<std::size_t>(a)] += own[static_cast<std::size_t>(a)] / divisor;
  }
  if (check != 0 && s.skipped == 0) {
    WriteOutputLine("No bad observations were found in the sample ");
    WriteOutputLine("");
  }
  if (s.skipped > 0 && (check == 0 || s.skipped == d.situations))
    BadSituationBox(s.skipped, d.situations, check != 0);
  if (s.used == 0) {
    SetChoiceModelMessage("Unusable LHS or IND variable in choice model setup");
    err = 97;
    return;
  }
  if (s.used - fit.free_map.nf <= 1 && OptimizerSettings.iteration_limit > 0 &&
      ChoiceResponseForm() != 1 && NonlinearModelType >= 0) {
    SetChoiceModelMessage("Insufficient valid observations to fit a model");
    err = 22;
    if (L.bc_zero_seen != 0) {
      int e = 0;
      ReportErrorText(1021, "Using Box-Cox function on a variable that equals 0?", e);
    }
    return;
  }
  double sum = 0.0;
  for (int a = 1; a <= nalt; ++a) sum += shares[static_cast<std::size_t>(a)];
  if (sum > 0.0)
    for (int a = 1; a <= nalt; ++a) shares[static_cast<std::size_t>(a)] /= sum;
  s.logl_constants = 0.0;
  for (int a = 1; a <= nalt; ++a) {
    const double sh = shares[static_cast<std::size_t>(a)];
    if (sh > 0.0) s.logl_constants += sh * std::log(sh);
  }
  s.logl_constants *= W;
  if (t.choice_based_flag == 1) {
    double S = 0.0;
    for (int a = 1; a <= nalt; ++a)
      if (t.sampling_weight[At(a)] <= 0.9999) S += shares[static_cast<std::size_t>(a)];
    for (int a = 1; a <= nalt; ++a) {
      const double sh = shares[static_cast<std::size_t>(a)];
      if (t.sampling_weight[At(a)] <= 0.9999 && sh > 1e-6) t.sampling_weight[At(a)] /= sh / S;
    }
  }
  s.closed_form = (ChoiceResponseForm() == 0 && d.count_variable == 0 && d.weight_variable == 1 &&
                   t.choice_based_flag == 0 && L.form.ranked_data != 1)
                      ? 1
                      : 0;
  if (probit) BuildProbitUnits(err);
  if (mixed) BuildMixedLogitUnits(L.form, fit.mixed, err);
}

// The coefficient names of the stored model: a label equal to a variable's name becomes
// "B_" and its first six characters.
// With theta, the work after the fit follows at those estimates (its error reported here); true
// when a [PLOT] scenario showed its sweep.
bool KeepModelLabels(ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& tables,
                     const SavedNames& names, const std::vector<EngineName>& given,
                     const MixedLogitModelRecord& mixed, const std::vector<double>* theta,
                     const PlotRequestBlockRecord& texts) {
  StoredLabels stored;
  std::vector<EngineName>& labels = stored.names;
  const int count = static_cast<int>(given.size()) - 1;
  labels.resize(given.size());
  stored.list.assign(labels.size(), 1);
  for (int k = 1; k <= count; ++k) {
    EngineName label = given[static_cast<std::size_t>(k)];
    for (int v = 1; v <= kSavedNameSlots; ++v)
      if (!names[v].blank() && names[v] == label) {
        label = EngineName("B_" + label.str().substr(0, 6));
        break;
      }
    labels[static_cast<std::size_t>(k)] = label;
  }
  // The labels compare with the variable names, which the name slots hold again only after the
  // estimator has published: the command labels the published estimates itself.
  PublishParameterLabels(stored);
  if (theta == nullptr) return false;
  int err = 0;
  const bool plotted = RunChoicePostEstimation(L, tables, mixed, *theta, texts, err);
  if (err != 0) ReportChoiceModelError(err);
  return plotted;
}

// ;Simulation or ;PRL: the previous model's estimates on these data, no fit. False without
// either.
bool RanSimulationMode(ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& tables,
                       const MixedLogitModelRecord& mixed, const DiscreteOptionsRecord& options,
                       SavedNames& names, const PlotRequestBlockRecord& texts, int& err) {
  if (NonlinearModelType >= 0 && options.prl == 0) return false;
  names.Restore();
  RunChoiceSimulationMode(L, tables, mixed, texts, err);
  return true;
}

// The tree with the sample shares (alternatives marked when excluded) and the table of the
// utility specification.
void ShowTreeAndSpecification(const ChoiceModelParameterLayoutRecord& L,
                              const ChoiceSetTablesRecord& t, const std::vector<double>& shares,
                              int used, const SavedNames& names) {
  const auto usage = [&L](int a, int j) { return L.Usage(a, j); };
  const int nalt = t.nalt;
  const int B = t.branch_total, Ln = t.limb_total;
  std::vector<double> by_position(static_cast<std::size_t>(nalt + B + Ln + t.trunk_count) + 1, 0.0);
  std::vector<int> marks(static_cast<std::size_t>(nalt) + 1, 0);
  for (int i = 1; i <= t.iia_test_count; ++i)
    marks[static_cast<std::size_t>(t.iia_test_list[At(i)])] = 1;
  for (int i = 1; i <= t.iia_count; ++i) marks[static_cast<std::size_t>(t.iia_list[At(i)])] = 1;
  if (L.form.gnl == 1) {
    PrintGnlTree(t, shares, used, marks.data());
    PrintModelSpecificationTable(t, L.k, L.label.base(), usage, names.base());
    return;
  }
  for (int p = 1; p <= nalt; ++p) {
    const int a = t.tree_order[At(p)];
    const double sh = shares[static_cast<std::size_t>(a)];
    by_position[static_cast<std::size_t>(p)] = sh;
    by_position[static_cast<std::size_t>(nalt + t.branch_of[At(a)])] += sh;
    by_position[static_cast<std::size_t>(nalt + B + t.limb_of[At(a)])] += sh;
    by_position[static_cast<std::size_t>(nalt + B + Ln + t.trunk_of[At(a)])] += sh;
  }
  PrintChoiceTree(t, by_position.data(), used, marks.data(), false);
  PrintModelSpecificationTable(t, L.k, L.label.base(), usage, names.base());
}

// The requests refused before anything is read: the combinations the one-line layout cannot
// take (error 1054) and the forms not built yet (890).
bool RefusedBeforeAnyEstimate(ChoiceModelParameterLayoutRecord& L,
                              const DiscreteOptionsRecord& options) {
  if (OneLineChoicesGiven()) {
    int err = 0;
    CheckOneLineCombinations(L.form, err);
    if (err != 0) {
      ReportChoiceModelError(err);
      return true;
    }
  }
  // A best/worst order (;Seq=) means best/worst responses.
  if (L.form.first_order != 0 || L.form.second_order != 0)
    L.form.best_worst = L.form.ranked_data = 1;
  // The nonlinear-utility form's specification is checked before anything is read.
  if (L.form.nlrp != 0) {
    if (!CheckNonlinearUtilitySpecification(L)) return true;
    CreateChoiceResultVariables();
    return false;
  }
  const std::string form = UnbuiltForm(L.form, options);
  // The result variables exist before the variable names are saved.
  if (form.empty()) CreateChoiceResultVariables();
  if (form.empty()) {
    // The panel setting serves the forms whose likelihood joins a person's situations; the
    // others take every situation on its own.
    const ChoiceModelSwitchesRecord& c = L.form;
    if (FindShortSubcommand("PDS") && !LatentClassLogitInForce(c) && !ProbitFormInForce(c) &&
        !MixedLogitFormInForce(c))
      WriteOutputLine("Note: ;Pds is not used by this model. Choice situations are independent.");
    // The forms that MakeChoiceFormsConsistent clears, named as they go.
    const bool ranks = c.ranked_data == 1 || c.re_mnl != 0;
    if (c.gnl != 0 && (FindShortSubcommand("RPL") || FindShortSubcommand("FCN") ||
                       c.error_components != 0 || c.mnp != 0))
      WriteOutputLine("Note: GNL model. Random parameters, ECM and MNP are not used.");
    else if (LatentClassLogitInForce(c) && c.error_components != 0)
      WriteOutputLine("Note: Latent class model. ;ECM is not used.");
    else if (LatentClassLogitInForce(c) && c.mnp != 0)
      WriteOutputLine("Note: Latent class model. MNP is not used.");
    else if (ranks && c.mnp != 0)
      WriteOutputLine("Note: Ranks, best/worst or REML data. MNP is not used.");
    return false;
  }
  NotAvailable(form);
  return true;
}

// The ;CHOICES list, the cluster design (a fixed size counts situations of NALT rows) and the
// tree. Returns the ;TREE position; err := the choice-model error number. The random-utility
// form as given (the command's ;RU1..;RU3 in options) goes into full.
int ReadChoicesAndTree(const ChoiceModelSwitchesRecord& form, ChoiceSetTablesRecord& t,
                       NestedFitSummaryRecord& full, const DiscreteOptionsRecord& options,
                       int& err) {
  const ModelVariableListRecord& M = ModelVariableList;
  int nalt = 0;
  const int choices = std::max(0, SubcommandValuePosition("CHO"));
  const int count_variable = M.lhs_count >= 2 ? M.entry[2] : 0;
  ParseChoicesList(t, nalt, t.sampling_weight.base(), M.lhs_count, count_variable, err, choices);
  if (err != 0) return 0;
  // The quadrature of the HEV model and the probit's integrals take at most 30 alternatives.
  if ((form.hev != 0 ? 1 : 0) + (form.mnp != 0 ? 1 : 0) == 1 && nalt > 30) {
    SetChoiceModelMessage("Cannot fit HEV or MNP model with more than 30 choices.");
    err = 20;
    return 0;
  }
  SetUpChoiceClusters(nalt, err);
  if (err != 0) return 0;
  const int tree = SubcommandValuePosition("TRE");
  if (tree < 0)
    err = 1;
  else
    ParseChoiceTree(form, t, tree, options.random_utility_form, err);
  if (err != 0) return tree;
  full.form_as_given = t.random_utility_form;
  // Ranks and best/worst responses fit one level.
  if (form.ranked_data == 1 && t.branch_total > 1) {
    SetChoiceModelMessage("RANK data can only be used for 1 level (nonested) models");
    err = 102;
  }
  return tree;
}

}  // namespace

int SubcommandValuePosition(std::string_view key3) {
  int pos = 0, end = 0;
  FindSubcommand(key3, pos, end);
  if (pos == 0) return 0;
  const int last = std::min(end, kCommandBufferLength);
  for (int p = pos; p < last; ++p) {
    const char c = CommandBuffer[p];
    if (c == '$' || c == ';') break;
    if (c == '=') return p + 1;
  }
  return -1;
}

std::string SubcommandValueText(std::string_view key3) {
  const int pos = SubcommandValuePosition(key3);
  std::string text;
  if (pos <= 0) return text;
  for (int p = pos; p <= kCommandBufferLength; ++p) {
    const char c = CommandBuffer[p];
    if (c == ';' || c == '$' || c == '\0') break;
    text += c;
  }
  return text;
}

// The forms and requests that cannot go together (the message set for the error returned).
int CheckFormCombinations(const ChoiceModelSwitchesRecord& form, const ChoiceSetTablesRecord& t,
                          int tree) {
  ChoiceFormFacts facts;
  facts.scale_grid = ScaleGrid().requested;
  facts.tree_given = tree > 0 ? 1 : 0;
  facts.choice_based = t.choice_based_flag;
  std::string message;
  const int err = CheckChoiceFormCombinations(form, facts, message);
  if (err != 0) SetChoiceModelMessage(message);
  return err;
}

// After a full-information fit: the estimates kept by label, the constants-only log
// likelihood of a ;ASC fit for the next command, the labels stored and the work after the fit.
static void KeepFullFit(ChoiceFitRecord& fit, SavedNames& names, std::vector<double>& estimates,
                        bool& plotted) {
  const NestedFitSummaryRecord& full = fit.full;
  ChoiceModelParameterLayoutRecord& L = fit.layout;
  if (fit.options.calibration == 0) KeepPreviousChoiceModel(L, full.estimates);
  PreviousChoiceModel.constants.flag = L.constants_only == 1 ? 1 : 0;
  PreviousChoiceModel.constants.logl = full.logl;
  names.Restore();
  std::vector<EngineName> labels(full.row_labels.begin(),
                                 full.row_labels.begin() + full.stored_rows + 1);
  plotted =
      KeepModelLabels(L, fit.tables, names, labels, fit.mixed, &full.estimates, fit.plot_texts);
  estimates = full.estimates;
}

// The command up to its results; estimates := the full estimates of a completed fit that the
// post-estimation tools take, empty otherwise; plotted := a [PLOT] scenario ended the work after
// the fit.
static void FitVoskarModel(ChoiceFitRecord& fit, std::vector<double>& estimates, bool& plotted) {
  ChoiceModelParameterLayoutRecord& L = fit.layout;
  ChoiceSetTablesRecord& t = fit.tables;
  MnlSituationStore.gme.M = 0;
  SetExitCode(ExitCode::kSettingUp);
  const DiscreteOptionsRecord& options = fit.options;
  if (RefusedBeforeAnyEstimate(L, options)) return;
  {
    // The form switches made consistent (the optimiser turns to BFGS for nonlinear utilities).
    ChoiceFormExtras extras;
    extras.latent_class_request = options.random_parameters.latent_class_count;
    extras.draw_count = options.random_parameters.draw_count[1];
    MakeChoiceFormsConsistent(L.form, extras);
    if (extras.bfgs != 0) OptimizerSettings.method = kMethodBfgs;
  }
  SavedNames names;
  int err = 0;
  auto finish = [&]() {
    names.Restore();
    if (err != 0) {
      ReportChoiceModelError(err);
      if (L.form.asc != 0) WriteOutputLine("Could not fit constants only model.");
    }
  };

  // The alternatives, the cluster design and the tree.
  const int tree = ReadChoicesAndTree(L.form, t, fit.full, options, err);
  if (err != 0) return finish();

  // The utility specification and the data.
  const bool nonlinear = L.form.nlrp != 0;
  std::string unbuilt;  // the form a set-up refused as not built yet
  if (nonlinear)
    SetUpNonlinearUtilityModel(L, t, fit.mixed.setup, fit.free_map, options, err, unbuilt);
  else
    SetUpExtendedChoiceModel(L, t, fit.mixed.setup, fit.free_map, options, err, unbuilt);
  if (err < 0) {
    const bool reported = err == kChoiceSetUpReported;
    err = 0;
    names.Restore();
    if (!reported) NotAvailable(unbuilt);
    return;
  }
  if (err != 0) return finish();
  // The nonlinear-utility form's ;WTP items are its own.
  if (!nonlinear) ReadWtpRequests(L, t, options, fit.wtp, err);
  if (err != 0) return finish();
  if (!fit.wtp.empty() && L.nested != 0) {
    names.Restore();
    NotAvailable("WTP with a tree");
    return;
  }
  ReadScaleGrid(t, err);
  if (err != 0) return finish();
  err = CheckFormCombinations(L.form, t, tree);
  if (err != 0) return finish();
  PrepareChoiceData(L, t);
  // ;MCS: the LHS holds utilities; the choices are simulated from them.
  const bool simulated = options.mcs != 0;
  if (simulated && !SimulateChoices(t.nalt)) {
    SetChoiceModelMessage("No room in the data area for the simulated utilities.");
    err = 20;
    return finish();
  }
  InspectChoiceData(L.form, t, err);
  if (err != 0) return finish();
  if (L.form.mnp != 0 && ChoiceResponseForm() != 0) {
    names.Restore();
    NotAvailable("MNP with frequencies or proportions");
    return;
  }
  if (L.form.regret != 0 && (L.form.ranked_data == 1 || ChoiceResponseForm() == 1)) {
    SetChoiceModelMessage("Minimum Random Regret may not use ranks or frequency data");
    err = 52;
    return finish();
  }
  EngineName lhs;
  GetVariableName(ChoiceDataVariables().choice_variable, lhs);
  fit.sample.lhs_name = lhs;
  std::vector<double> shares;
  DataPass(fit, shares, err);
  if (err != 0) return finish();
  AbsentAttributeBox(L);
  // ;Show: the tree with the sample shares and the specification table.
  int show = 0, show_end = 0;
  FindSubcommand("SHO", show, show_end);
  if (show != 0) ShowTreeAndSpecification(L, t, shares, fit.sample.used, names);
  if (RanSimulationMode(L, t, fit.mixed, options, names, fit.plot_texts, err)) return finish();
  WarnOfUnchosenChoices(L, t, shares);
  // The constants-only log likelihood a previous command saved serves this command's tables.
  fit.full.saved_constants_flag = PreviousChoiceModel.constants.flag;
  fit.full.saved_constants = PreviousChoiceModel.constants.logl;
  // The nonlinear utilities start from ;Start: no logit first.
  if (nonlinear) {
    FitNonlinearUtilityModel(fit, err);
    if (err != 0) return finish();
    if (simulated) RestoreSimulatedUtilities();
    return KeepFullFit(fit, names, estimates, plotted);
  }

  // Pass 1: the multinomial logit over the utility coefficients (the start values of a nested
  // model, whose layout is cut to the betas meanwhile).
  // Either of the two steps of the sequential nested logit ends the command after this fit.
  const bool step_fit = L.form.stop_after_mnl != 0;
  // The probit starts, as a nested model does, from the logit's utility coefficients.
  const bool probit = L.form.mnp != 0;
  // So do the mixed logit and the latent class logit.
  const bool latent = LatentClassLogitInForce(L.form);
  const bool mixed = (L.form.random_parameter_count > 0 || latent) && !probit;
  const bool nested = L.nested != 0 || probit || mixed;
  const int full_k = L.k;
  const ParameterFreeMapRecord full_map = fit.free_map;
  const int iteration_limit = OptimizerSettings.iteration_limit;
  if (nested) {
    fit.layout.k = L.iv_first;
    BuildParameterFreeMap(fit.layout, fit.free_map, err);
    if (err != 0) return finish();
    // The start-value fit iterates (50 at most) also when the command asks for none.
    if (!step_fit) OptimizerSettings.iteration_limit = 50;
  }
  NameChoiceStartCoefficients(L);
  double F = 0.0;
  int failed = 0;
  const ChoiceClusterWords cluster_words = KeepChoiceClusterWords();
  // The grid of scaling factors serves the final fit: the multinomial logit of a tree of one
  // branch, else the nested model. Each point assembles the data again at its factor.
  const bool grid_here = ScaleGrid().requested != 0;
  if (grid_here && (!nested || step_fit)) {
    FitOverScaleGrid([&](double, bool, double& logl) {
      DataPass(fit, shares, err);
      if (err != 0) return false;
      FitMultinomialLogit(fit, F, failed);
      logl = -F;
      return failed == 0;
    });
    if (err != 0) return finish();
  } else {
    FitMultinomialLogit(fit, F, failed);
  }
  OptimizerSettings.iteration_limit = iteration_limit;
  if (nested) RestoreChoiceClusterWords(cluster_words);
  fit.layout.k = full_k;
  fit.free_map = full_map;
  if (failed != 0 && (L.form.ranked_data == -1 || MnlSituationStore.gme.M < 0)) {
    // Bad ranks or best/worst marks end the command after their own error.
    names.Restore();
    return;
  }
  if (failed != 0) {
    SetChoiceModelMessage("Failure estimating DISCRETE CHOICE model.");
    err = 24;
    return finish();
  }
  // The estimates by label serve a later model's missing start values (not after ;CAL).
  const bool calibrated = options.calibration != 0;
  if (!nested || step_fit) {
    if (!calibrated) KeepPreviousChoiceModel(fit.layout, fit.logit_estimates);
    StoreSituationWtp(fit.wtp, MnlSituationStore, fit.layout, fit.logit_estimates);
    if (simulated) RestoreSimulatedUtilities();
    names.Restore();
    const int kept = step_fit && nested ? L.iv_first : L.k;
    std::vector<EngineName> labels(static_cast<std::size_t>(kept) + 1);
    for (int k = 1; k <= kept; ++k) labels[static_cast<std::size_t>(k)] = L.label[At(k)];
    plotted = KeepModelLabels(L, t, names, labels, fit.mixed,
                              step_fit ? nullptr : &fit.logit_estimates, fit.plot_texts);
    if (!step_fit) estimates = fit.logit_estimates;
    return;
  }

  // Pass 2: the nested model by full information maximum likelihood, from the multinomial
  // logit's coefficients and the layout's start values of the other parameters.
  std::vector<double> start(static_cast<std::size_t>(L.k) + 2, 0.0);
  for (int k = 1; k <= L.k; ++k)
    start[static_cast<std::size_t>(k)] =
        k <= L.iv_first && static_cast<std::size_t>(k) < fit.logit_estimates.size()
            ? fit.logit_estimates[static_cast<std::size_t>(k)]
            : L.start[At(k)];
  // Every point of a grid starts from the whole start vector.
  if (probit) {
    FitMultinomialProbit(fit, start, err);
  } else if (mixed) {
    (latent ? FitLatentClassLogit : FitMixedLogit)(fit, start, err);
  } else if (grid_here) {
    FitOverScaleGrid([&](double, bool, double& logl) {
      DataPass(fit, shares, err);
      if (err != 0) return false;
      FitNestedLogit(fit, start, err);
      logl = fit.full.logl;
      return err == 0;
    });
  } else {
    FitNestedLogit(fit, start, err);
  }
  if (err != 0) return finish();
  if (simulated) RestoreSimulatedUtilities();
  KeepFullFit(fit, names, estimates, plotted);
}

ChoiceCommandObserversRecord ChoiceCommandObservers;

// The effects run once the variable names are back.
void RunVoskarCommand(ModelCommandRecord& command) {
  // What the set-up, the data pass, the fits and the work after them hand each other: every
  // command starts from an empty record, so that nothing of the last command's layout or tables
  // (its constants, its ;IIA list, its heterogeneity or Box-Cox blocks) reaches this one. What a
  // later command may take from the last fit is kept in PreviousChoiceModel.
  ChoiceFitRecord fit;
  fit.plot_texts = command.plot_texts;
  // The command's keys, read from its record once: the stages read this copy or are handed it,
  // never the pre-scan's slot; the layout carries ;888 to the data pass and the criteria.
  fit.options = DiscreteOptionsOf(command.family_options);
  fit.options.random_parameters = command.random_parameters;
  fit.layout.absent_attributes = fit.options.position_888 != 0 ? 1 : 0;
  fit.layout.form = command.choice_switches;
  std::vector<double> estimates;
  bool plotted = false;
  FitVoskarModel(fit, estimates, plotted);
  if (!estimates.empty())
    RunChoiceEffects(fit.layout, fit.tables, fit.mixed, fit.free_map, fit.options, estimates,
                     plotted);
  if (ChoiceCommandObservers.command_end) ChoiceCommandObservers.command_end(fit);
}

}  // namespace tbk

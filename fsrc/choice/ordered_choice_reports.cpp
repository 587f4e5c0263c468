// ORDERED, reports and keep stage: the cell frequencies, the model's tables and labels, the
// published result, the kept observation terms and the kept predictions.
#include "fsrc/choice/ordered_choice_model.h"

#include "fsrc/choice/choice_observation_terms.h"
#include "fsrc/choice/choice_options.h"
#include "fsrc/choice/ordered_choice_internal.h"
#include "fsrc/choice/ordered_predictions_list.h"
#include "fsrc/choice/ordered_reports.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/estimation/results/ordered_marginal_effects.h"
#include "platform/recio/format.h"

namespace tbk {

namespace ordered_choice_internal {

namespace {

// The cell-frequency table: one row per outcome with its count, percent and the two
// cumulative counts and percents.
void WriteCellFrequencyTable(const EngineName& lhs, const Vec& count, double N) {
  const std::string rule = recio::FormatLine("('+',68('-'),'+')");
  WriteOutputLine(rule);
  WriteOutputLine(recio::FormatLine("('|',16X,'CELL FREQUENCIES FOR ORDERED CHOICES',16X,'|')"));
  WriteOutputLine(rule);
  WriteOutputLine("|               Frequency        Cumulative  < =    Cumulative  > =  |");
  WriteOutputLine("|Outcome      Count    Percent   Count    Percent   Count    Percent |");
  WriteOutputLine("|----------- ------- ---------  ------- ---------  ------- --------- |");
  const int J = static_cast<int>(count.size());
  const std::string name = lhs.str();
  int below = 0;
  double below_percent = 0.0;
  int above = static_cast<int>(N);
  double above_percent = 100.0;
  int previous = 0;
  double previous_percent = 0.0;
  for (int j = 0; j < J; ++j) {
    const int c = static_cast<int>(count[Z(j)]);
    const double percent = N > 0.0 ? 100.0 * count[Z(j)] / N : 0.0;
    below += c;
    below_percent += percent;
    if (j == J - 1) below = static_cast<int>(N);
    if (j > 0) {
      above -= previous;
      above_percent -= previous_percent;
    }
    previous = c;
    previous_percent = percent;
    std::string label = recio::FormatLine("(A8,'=',I2.2)", {name, j});
    label.erase(std::remove(label.begin(), label.end(), ' '), label.end());
    WriteOutputLine(
        recio::FormatLine("('|',A11,1X,I7,1X,F9.4,2(2X,I7,1X,F9.4),' |')",
                          {label, c, percent, below, below_percent, above, above_percent}));
  }
  WriteOutputLine(rule);
}

}  // namespace

// LOGL_OBS and the cluster sums of the scores at the estimates.
void KeepOrderedObservationTerms(OrderedCommand& cmd) {
  // The thresholds of each stratum at the estimates; every observation's terms are kept.
  std::vector<Vec> mu;
  OrderedThresholds(cmd.s, cmd.b.data(), mu);
  KeepChoiceObservationTerms(cmd.s.N, cmd.s.w.data(), cmd.n, cmd.count, cmd.clustered, [&] {
    return [&, work = OrderedTermsWork(cmd.n)](int o, double& ell, Vec& G) mutable {
      OrderedObservationTerms(cmd.s, cmd.b.data(), mu, cmd.n, o, ell, G, nullptr, 0.0, work);
      return true;
    };
  });
}

// The cell-frequency table and the results box.
void ReportOrderedModel(const OrderedCommand& cmd) {
  // The cell-frequency table, the results box and the coefficient table.
  WriteCellFrequencyTable(cmd.lhs, cmd.cell, cmd.N);
  OutputPageBuffer.line[At(1)] = OutputLine("Ordered Probability Model");
  // ;Selection: the first fit counts the selected rows it used.
  const RestoreOnExit used_rows(DataAreaShape.SampleCount,
                                cmd.selected_on != 0 ? cmd.s.N : DataAreaShape.SampleCount);
  PrintModelResultsHeader(cmd.nfree,
                          std::max(cmd.nfree - cmd.s.Thresholds() - cmd.s.ThresholdTerms() - 1, 0),
                          cmd.logl0, cmd.logl, cmd.lhs);
  AddResultsBoxLine(
      recio::FormatLine("('Underlying probabilities based on ',A8)", {OrderedLinkName(cmd.link)}));
  if (cmd.hopit != 0) AddResultsBoxLine("HOPIT (covariates in thresholds) model");
  if (cmd.s.outer) AddResultsBoxLine("Robust VC=<H>G<H> used for estimates.");
  if (cmd.strat != 0) {
    // The strata and their observation counts, three (stratum, count) pairs a line.
    EngineName name;
    GetVariableName(cmd.strat, name);
    AddResultsBoxLine(recio::FormatLine("('   Stratification on ',A8)", {name.padded()}));
    for (int first = 1; first <= cmd.s.S; first += 3) {
      std::vector<recio::FormatItem> pairs;
      for (int st = first; st <= std::min(first + 2, cmd.s.S); ++st) {
        pairs.emplace_back(st);
        pairs.emplace_back(cmd.stratum_count[Z(st)]);
      }
      AddResultsBoxLine(
          recio::FormatLine("(3(I2,1X,I5,6X))", std::span<const recio::FormatItem>(pairs)));
    }
  }
  if (cmd.censoring != 0) {
    EngineName name;
    GetVariableName(cmd.censoring, name);
    AddResultsBoxLine(recio::FormatLine("('Censoring indicator is ',A8)", {name.padded()}));
    AddResultsBoxLine(recio::FormatLine("('Total observations = ',F8.1)", {cmd.N}));
    AddResultsBoxLine(recio::FormatLine("('Uncensored = ',F8.1,', censored = ',F8.1)",
                                        {cmd.uncensored, cmd.censored_total}));
  }
}

namespace {

// The estimates and covariance of the result, with the table's codes, blocks and row labels
// and the parameters' names.
void LabelOrderedParameters(OrderedCommand& cmd, EstimationResult& r,
                            std::vector<EngineName>& labels) {
  r.b.assign(cmd.b.begin(), cmd.b.begin() + cmd.n + 1);
  r.V = cmd.V;
  r.results_header = false;
  r.door = TableDoor::kPlain;
  r.stores_in_quiet_pass = true;
  std::vector<int>& codes = r.codes;
  codes.assign(Z(cmd.n + 2), 0);
  labels.resize(Z(cmd.n + 1));
  for (int k = 1; k <= cmd.K; ++k) codes[Z(k)] = cmd.reg[Z(k)];
  r.blocks.push_back({1, kIndexBlock, "Index function for probability"});
  for (int m = 1; m <= cmd.kH; ++m) codes[Z(cmd.K + m)] = cmd.hfn[Z(m - 1)];
  if (cmd.kH > 0) r.blocks.push_back({cmd.K + 1, kVarianceBlock, "Variance function"});
  cmd.T = cmd.K + cmd.kH;
  // The threshold rows: Mu(01), Mu(02), ...; with strata Mu(s,j) in the table and Mu(s,0j) as
  // the parameter's label; with covariates in the thresholds Theta(j).
  cmd.D = cmd.T + cmd.s.Thresholds();
  std::string threshold_heading = "Threshold parameters for index";
  std::string covariate_heading;
  if (cmd.hopit == 1) {
    threshold_heading = "Estimates of t(j) in mu(j)=exp[t(j)+d*z]";
    covariate_heading = "Threshold covariates mu(j)=exp[t(j)+d*z]";
  } else if (cmd.hopit == 2) {
    threshold_heading = "Estimates of t(j) in mu(j)=exp[t(j)+d(j)*z]";
    covariate_heading = recio::FormatLine(
        "('Threshold covariates mu(j)=exp[t(j)+d(j)*z]. d(j) in sets of',I3)", {cmd.kT});
  }
  for (int st = 1; st <= cmd.s.S; ++st)
    for (int j = 1; j <= cmd.J - 2; ++j) {
      const int p = (st - 1) * (cmd.J - 2) + j;
      const int slot = kThresholdLabelSlot + p - 1;
      std::string row = recio::FormatLine("('Mu(',I2.2,')',2X)", {j});
      std::string label = row;
      if (cmd.hopit != 0) row = label = recio::FormatLine("('Theta(',I1,')')", {j});
      if (cmd.strat != 0) {
        row = recio::FormatLine("('Mu(',I1,',',I2,')')", {st, j});
        label = recio::FormatLine("('Mu(',I1,',',I2.2,')')", {st, j});
      }
      r.label_slots.push_back({slot, row});
      codes[Z(cmd.T + p)] = slot;
      if (p == 1) r.blocks.push_back({cmd.T + p, kThresholdBlock, threshold_heading});
      label.erase(std::remove(label.begin(), label.end(), ' '), label.end());
      labels[Z(cmd.T + p)] = EngineName(label);
    }
  // Thresholds with covariates: the t(j) and the d rows, form 1 by the variables' names, form 2
  // as d<j>_<first five letters of the name>.
  if (cmd.hopit == 1) {
    for (int m = 1; m <= cmd.kT; ++m) codes[Z(cmd.D + m)] = cmd.hz[Z(m - 1)];
  } else if (cmd.hopit == 2) {
    for (int j = 1; j <= cmd.J - 2; ++j)
      for (int m = 1; m <= cmd.kT; ++m) {
        const int p = (j - 1) * cmd.kT + m;
        const int slot = kThresholdLabelSlot + cmd.J - 2 + p - 1;
        EngineName name;
        GetVariableName(cmd.hz[Z(m - 1)], name);
        const std::string label =
            recio::FormatLine("('d',I1,'_',A5)", {j, name.str().substr(0, 5)});
        r.label_slots.push_back({slot, label});
        codes[Z(cmd.D + p)] = slot;
        labels[Z(cmd.D + p)] = EngineName(label);
      }
  }
  if (cmd.hopit != 0) r.blocks.push_back({cmd.D + 1, kThresholdCovariateBlock, covariate_heading});
  r.aux.assign(Z(cmd.n + 4), 0.0);
  for (int k = 1; k <= cmd.K; ++k) r.aux[Z(k)] = cmd.means[Z(k)];
}

// ;Ren: r's table becomes that of the slopes and the cut points (the constant first among the
// regressors), its table entry too; the stored results and the set-up for PARTIALS keep the
// estimated parameters.
void RenormalizedTable(const OrderedCommand& cmd, EstimationResult& r) {
  r.stored.b = cmd.b;
  r.stored.b.resize(Z(cmd.n + 1));
  r.stored.V = cmd.V;
  r.partials.V = cmd.V;
  std::vector<double> c, Vc;
  RenormalizeOrderedParameters(cmd.K, cmd.J, r.stored.b, cmd.V, c, Vc);
  r.b = c;
  r.V = Vc;
  r.V.resize(std::max(r.V.size(), cmd.V.size()), 0.0);
  r.door = TableDoor::kReplication;
  r.codes.assign(Z(cmd.n + 2), 0);
  r.label_slots.clear();
  r.blocks.clear();
  for (int k = 1; k <= cmd.K - 1; ++k) r.codes[Z(k)] = cmd.reg[Z(k + 1)];
  for (int j = 1; j <= cmd.J - 1; ++j) {
    const int slot = kThresholdLabelSlot + j - 1;
    r.label_slots.push_back({slot, recio::FormatLine("('Cut(',I2,')')", {j})});
    r.codes[Z(cmd.K - 1 + j)] = slot;
  }
  r.blocks.push_back({1, kIndexBlock, "Index function for probability"});
  r.blocks.push_back({cmd.K, kThresholdBlock, "Threshold parameters for index model"});
  Vec aux(Z(cmd.n + 4), 0.0);
  for (int k = 1; k <= cmd.K - 1; ++k) aux[Z(k)] = cmd.means[Z(k + 1)];
  r.aux = std::move(aux);
  r.table_entry.b = c;
  r.table_entry.V = Vc;
  AddResultsBoxLine("Renormalized Ordered Probability Model");
}

}  // namespace

// The result published: the table entry, the set-up of PARTIALS and SIMULATE, the stored
// results and the coefficient table.
void PublishOrderedResult(OrderedCommand& cmd) {
  const OrderedLink link = cmd.link;
  const bool grouped = cmd.grouped;
  const int censoring = cmd.censoring;
  const int y = cmd.y;
  const int K = cmd.K;
  const int kH = cmd.kH;
  const int hopit = cmd.hopit;
  const int kT = cmd.kT;
  const int J = cmd.J;
  const double N = cmd.N;
  const int n = cmd.n;
  const double logl0 = cmd.logl0;
  const double logl = cmd.logl;
  EstimationResult r;
  std::vector<EngineName> labels;
  LabelOrderedParameters(cmd, r, labels);
  const int T = cmd.T;
  const int D = cmd.D;

  // ;Table=name: the model in the results store, with LogL and LogL(0).
  r.table_entry.label = "Ordered ";
  r.table_entry.statistics = {{"Log-L   ", logl}, {"Log-L(0)", logl0}};
  r.table_entry.after_table = true;
  r.stored.b = cmd.b;

  // The set-up for later PARTIALS and SIMULATE: the probability of one outcome, by link (40
  // normal, 42 logistic, 43 extreme value, 44 Gompertz, 45 arctangent), with the variance
  // function's count kH and the number of free thresholds J-2 behind the list. Only for one
  // stratum, without censoring and without covariates in the thresholds, whose probabilities
  // the stored function does not form.
  cmd.partials = censoring == 0 && hopit == 0 && cmd.s.S == 1;
  const bool partials = cmd.partials;
  if (partials) {
    PartialsSetup& p = r.partials;
    p.b = cmd.b;
    p.list.assign(Z(n + 4), 0);
    for (int k = 1; k <= K; ++k) p.list[Z(k)] = cmd.reg[Z(k)];
    for (int m = 1; m <= kH; ++m) p.list[Z(K + m)] = cmd.hfn[Z(m - 1)];
    p.list[Z(n + 1)] = kH;
    p.list[Z(n + 2)] = std::max(J - 2, 0);
    p.type = FittedFunctionCode(OrderedFittedFunction(link));
    p.m1 = K;
    p.m2 = n;
  }

  // The stored results: B, VARB, MU (the free thresholds) and the scalars.
  r.clear_first = kScalarSsqrd;
  r.clear_last = kScalarTheta;
  r.scalars = {{kScalarNreg, N}, {kScalarKreg, static_cast<double>(K)}, {kScalarLogl, logl}};
  if (cmd.s.Thresholds() > 0)
    r.stored.third.assign(cmd.b.begin() + T, cmd.b.begin() + T + cmd.s.Thresholds() + 1);
  if (J > 2) r.stored.third_name = "MU";
  std::vector<int>& label_list = r.labels.list;
  label_list.assign(Z(n + 1), 0);
  for (int k = 1; k <= K; ++k) label_list[Z(k)] = cmd.reg[Z(k)];
  for (int m = 1; m <= kH; ++m) label_list[Z(K + m)] = cmd.hfn[Z(m - 1)];
  r.labels.prefixed.push_back({1, K, "B", "", 1});
  if (kH > 0) r.labels.prefixed.push_back({K + 1, kH, "C", "", 1});
  if (hopit == 1) {
    for (int m = 1; m <= kT; ++m) label_list[Z(D + m)] = cmd.hz[Z(m - 1)];
    r.labels.prefixed.push_back({D + 1, kT, "D", "", 1});
  }
  r.labels.names = std::move(labels);
  // Thresholds with covariates: MU holds the thresholds at the covariates' means.
  if (hopit != 0) {
    ThresholdsAtTheMeans(cmd.s, cmd.b, cmd.V, cmd.mu_at_means, cmd.b_at_means, cmd.V_at_means);
    if (J > 2) r.stored.third = cmd.mu_at_means;
  }
  // ;Ren: the table shows the slopes and the J-1 cut points in place of the constant and the
  // thresholds; B, VARB and the set-up for PARTIALS keep the estimated parameters.
  const bool renormalized = cmd.keys.ren != 0;
  if (renormalized) RenormalizedTable(cmd, r);
  PublishEstimates(r, [&] {
    // ;Brant: the test of equal slopes across the splits y >= j.
    if (cmd.keys.bra != 0) RunBrantTest(cmd.s, y, cmd.reg, cmd.b);
    // ;Hazard: the hazards at the means take the thresholds' place in the third matrix.
    if (FindShortSubcommand("HAZ") && J >= 2) {
      const std::vector<double> ends = ReadHazardEndpoints(J);
      const double* mu = hopit != 0 ? cmd.mu_at_means.data() : cmd.b.data() + T;
      const std::vector<double> h =
          OrderedHazardsAtMeans(link, K, J, cmd.b.data(), mu, cmd.means.data(), ends);
      r.stored.third.assign(1, 0.0);
      r.stored.third.insert(r.stored.third.end(), h.begin(), h.end());
      r.stored.third_name = "HAZARD";
    }
    if (partials) {
      // Grouped shares have no outcome variable to list predictions against.
      PartialsModelSetup.y1 = grouped ? 0 : y;
      // Outcome 1 until PARTIALS asks for another: the outcome its plain title names.
      PartialsModelSetup.outcome = 1;
    } else {
      // No set-up of this model: the one an earlier model kept must not stand in for it.
      PartialsModelSetup.type = 0;
    }
  });
  // VARB as the table used it (after any cluster correction).
  if (!renormalized)
    std::copy(r.V.begin(), r.V.begin() + static_cast<std::ptrdiff_t>(cmd.V.size()), cmd.V.begin());
}

// ;Margin effects (when effects is set), ;Keep, ;Res, ;Prob and the listing of ;List (when
// predictions is set).
void KeepOrderedPredictions(OrderedCommand& cmd, bool effects_wanted, bool predictions) {
  ModelVariableListRecord& L = ModelVariableList;
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;

  // ;Marginal effects at the means: the table, and ORDE_ME with one row per regressor other
  // than ONE and one column per outcome.
  const bool effects = effects_wanted && S.Word(kMarketsPosition) != 0;
  if (effects && cmd.kH > 0) {
    // The heteroscedastic model: the effects through the index and through the scale.
    ReportHeteroscedasticOrderedEffects(cmd.s, cmd.reg, cmd.hfn, cmd.b, cmd.lhs, S.form(3));
  } else if (effects) {
    // Thresholds with covariates: at the covariates' means, with their covariance.
    const bool at_means = cmd.hopit != 0;
    const Vec& bm = at_means ? cmd.b_at_means : cmd.b;
    const Vec& Vm = at_means ? cmd.V_at_means : cmd.V;
    int mode = 0;
    PrintOrderedMarginalEffects(bm.data(), bm.data() + cmd.K, Vm.data(), cmd.reg.data(), cmd.K,
                                cmd.J - 1, S.form(3), mode);
    const OrderedEffectsStoreRecord& store = OrderedEffectsStore;
    if (mode == 0 && store.count > 0) {
      int e = 0;
      StoreNamedMatrix(store.effect, EngineName("ORDE_ME"), store.count, store.outcomes, e);
    }
  }

  // ;Keep (the most probable outcome), ;Res (its probability) and ;Prob (the probability of the
  // observed outcome) through the shared predictions of ordered choice; the listing of ;List
  // is the ordered list's below.
  if (!predictions) return;
  if (cmd.keep) {
    std::vector<int> list(Z(cmd.n + 1), 0);
    for (int k = 1; k <= cmd.K; ++k) list[Z(k)] = cmd.reg[Z(k)];
    for (int m = 1; m <= cmd.kH; ++m) list[Z(cmd.K + m)] = cmd.hfn[Z(m - 1)];
    PredictionModelWordsRecord& m = PredictionModelWords;
    const RestoreOnExit scaled(m.second_form_switch, cmd.kH > 0 ? 1 : 0);
    const RestoreOnExit variances(m.variance_count, cmd.kH);
    const RestoreOnExit selected(m.selection_switch, 0);
    const RestoreOnExit covariates(m.variant_switch, cmd.hopit);
    const RestoreOnExit extra(m.extra_list, cmd.hz);
    const RestoreOnExit delta(m.delta_position, cmd.T + cmd.s.Thresholds() + 1);
    const RestoreOnExit y_word(L.lhs_count, cmd.y);
    const RestoreOnExit k_word(L.rhs_count, cmd.K);
    const RestoreOnExit kind_word(L.instrument_count, static_cast<int>(kPredictOrderedChoice));
    const RestoreOnExit a_word(L.first_variable, PredictionLinkCode(cmd.link));
    const RestoreOnExit b_word(L.variant_word, cmd.J);
    const RestoreOnExit g_word(L.group_word, cmd.strat != 0 ? cmd.strat : 1);
    const RestoreOnExit no_listing(S.Word(kListSwitch), 0);
    ComputePredictionsAndResiduals(list.data(), cmd.b.data(), cmd.V.data());
  }

  // ;List and ;Crosstab (or ;Full): the predictions of every observation, with the list's own
  // link codes.
  if (cmd.kH == 0 && !cmd.grouped) {
    int code = kListNormal;
    if (cmd.link == OrderedLink::kLogistic) code = kListLogistic;
    if (cmd.link == OrderedLink::kExtremeValue) code = kListCompLogLog;
    if (cmd.link == OrderedLink::kGompertz) code = kListGompertz;
    if (cmd.link == OrderedLink::kArctangent) code = kListArctangent;
    OrderedThresholdCovariates tc;
    std::vector<int> tz_list(Z(cmd.kT + 1), 0);
    for (int m = 1; m <= cmd.kT; ++m) tz_list[Z(m)] = cmd.hz[Z(m - 1)];
    tc.form = cmd.hopit;
    tc.count = cmd.kT;
    tc.variables = tz_list.data();
    tc.d = cmd.b.data() + cmd.T + cmd.J - 2;
    ListOrderedPredictions(cmd.y, cmd.reg.data(), cmd.K, cmd.b.data(), cmd.b.data() + cmd.K, code,
                           cmd.J, &tc);
  }
}

}  // namespace ordered_choice_internal

}  // namespace tbk

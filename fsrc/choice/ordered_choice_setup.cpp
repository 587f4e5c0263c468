// ORDERED, set-up stage: the lists, the thresholds and strata, the pass over the sample and the
// outcomes counted.
#include "fsrc/choice/ordered_choice_model.h"

#include "fsrc/choice/choice_options.h"
#include "fsrc/choice/ordered_choice_internal.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/records/random_parameters_hooks.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "platform/recio/format.h"

namespace tbk {

namespace ordered_choice_internal {

namespace {

// The list of ;HO1=list (form 1) or ;HO2=list (form 2), ONE left out; form 0 when the command
// has neither. False after a reported error (41).
bool ReadThresholdCovariates(int& form, std::vector<int>& list) {
  form = 0;
  for (int f = 1; f <= 2; ++f) {
    bool present = false;
    std::vector<int> given;
    if (!ReadSubcommandVariableList(f == 1 ? "HO1" : "HO2", given, &present)) return false;
    if (!present) continue;
    form = f;
    for (int v : given)
      if (v != 1) list.push_back(v);
    return true;
  }
  return true;
}

// The largest stratum number of ;Str= (strata 1..9).
constexpr int kStrataLimit = 9;
constexpr int kBadStratum = 312;
constexpr int kEmptyStratum = 594;
// The threshold rows are labelled through the name slots 901..999.
constexpr int kThresholdLabelSlots = 99;

}  // namespace

// The command's lists: the link, the outcome (or its shares) and censoring, the regressors and
// the variance function. False after a reported error.
bool ReadOrderedLists(OrderedCommand& cmd) {
  if (HandOnToFixedEffects(16)) return false;
  if (HandOnToRandomParameters(
          16, RecordOfDeletedRows(cmd.listwise_deleted_rows, cmd.random_parameters)))
    return false;
  const std::string form = UnbuiltOrderedForm();
  if (!form.empty()) {
    NotAvailable(form);
    return false;
  }
  ModelVariableListRecord& L = ModelVariableList;
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  int err = 0;
  OrderedLink link = OrderedLink::kNormal;
  if (!TranslateLink(S.form(3), link)) {
    NotAvailable("Model= (this link)");
    return false;
  }
  // Two LHS variables: the outcome and its censoring indicator; more: the shares of the
  // outcomes (grouped data).
  const bool grouped = L.lhs_count > 2;
  const int censoring = L.lhs_count == 2 ? L.Entry(2) : 0;
  const int y = L.Entry(1);
  std::vector<int> reg;
  if (!ReadChoiceRegressors("ORDERED", L.lhs_count, reg)) return false;
  const int K = L.rhs_count;
  // ;Het;Hfn=list: sigma = exp(gamma'z).
  // A second RHS list is a variance list too: of the two the longer one is used (ONE, which
  // the thresholds already carry, is left out of ;Rh2).
  std::vector<int> hfn;
  if (cmd.keys.het != 0) {
    if (!ReadVarianceList(hfn)) return false;
    if (hfn.empty() && L.instrument_count == 0) {
      NotAvailable("Het without Hfn=list");
      return false;
    }
  }
  std::vector<int> rh2;
  for (int i = 1; i <= L.instrument_count; ++i)
    if (const int v = L.Entry(L.lhs_count + K + i); v != 1) rh2.push_back(v);
  if (rh2.size() > hfn.size()) hfn = std::move(rh2);
  if (!hfn.empty()) {
    if (censoring != 0) {
      ReportErrorText(kCensoringRefused,
                      "Cannot censor data in a model with a variance function (;Het).", err);
      return false;
    }
  }
  const int kH = static_cast<int>(hfn.size());
  const bool listing = S.Word(kListSwitch) != 0 || FindShortSubcommand("CRO");
  if (listing && (kH > 0 || grouped)) {
    NotAvailable(kH > 0 ? "List with Het" : "List with grouped shares");
    return false;
  }
  cmd.link = link;
  cmd.grouped = grouped;
  cmd.censoring = censoring;
  cmd.y = y;
  cmd.K = K;
  cmd.reg = std::move(reg);
  cmd.hfn = std::move(hfn);
  cmd.kH = kH;
  cmd.listing = listing;
  return true;
}

namespace {

// ;Ren, ;Brant and ;Hazard with the forms they are made for; false after a reported error.
bool OrderedReportsFit(const OrderedCommand& cmd, int hopit, int strat) {
  std::string with;
  if (cmd.kH > 0) with = "Het";
  if (hopit != 0) with = hopit == 1 ? "HO1" : "HO2";
  if (strat != 0) with = "Str";
  if (cmd.keys.ren != 0) {
    std::string ren = with;
    if (ren.empty() && ClusterSampleSpecRecord::cluster() != 0) ren = "Cluster";
    if (ren.empty() && cmd.reg[1] != 1) ren = "Rhs not starting with ONE";
    if (!ren.empty()) {
      NotAvailable("Ren with " + ren);
      return false;
    }
  }
  if (cmd.keys.bra != 0) {
    std::string brant = with;
    if (brant.empty() && cmd.censoring != 0) brant = "censoring";
    if (brant.empty() && cmd.grouped) brant = "grouped shares";
    if (!brant.empty()) {
      NotAvailable("Brant with " + brant);
      return false;
    }
  }
  std::string_view ends;
  if (FindSubcommandValue("ENDP", ends) && !FindShortSubcommand("HAZ")) {
    NotAvailable("Endpoints without Hazard");
    return false;
  }
  if (FindShortSubcommand("HAZ") && (cmd.kH > 0 || strat != 0)) {
    NotAvailable(cmd.kH > 0 ? "Hazard with Het" : "Hazard with Str");
    return false;
  }
  return true;
}

}  // namespace

// Thresholds with covariates, strata, the keeps and the weights, each checked against the
// forms read before. False after a reported error.
bool ReadThresholdsAndStrata(OrderedCommand& cmd) {
  ModelVariableListRecord& L = ModelVariableList;
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  int err = 0;
  const bool grouped = cmd.grouped;
  const int censoring = cmd.censoring;
  const int kH = cmd.kH;
  const bool listing = cmd.listing;
  // Thresholds with covariates (;HO1=list, ;HO2=list): not with censoring, and the list holds
  // at least one variable other than ONE.
  int hopit = 0;
  std::vector<int> hz;
  if (!ReadThresholdCovariates(hopit, hz)) return false;
  if (hopit != 0) {
    if (censoring != 0) {
      ReportErrorText(kCensoringRefused, "HIOP model does not allow censoring.", err);
      return false;
    }
    if (cmd.panel) {
      ReportErrorText(kCensoringRefused, "HIOP model does not allow panel data treatments", err);
      return false;
    }
    if (hz.empty()) {
      ReportErrorText(kCensoringRefused, "HIOP model requires HI1=list or HI2=list, not incl. ONE",
                      err);
      return false;
    }
    std::string with;
    if (kH > 0) with = "Het";
    if (grouped) with = "grouped shares";
    if (!with.empty()) {
      NotAvailable((hopit == 1 ? "HO1 with " : "HO2 with ") + with);
      return false;
    }
  }
  const int kT = static_cast<int>(hz.size());
  // ;Str=variable: a set of thresholds for each stratum 1..9 (the variable's value).
  // The pre-scan leaves the variable in the group word (ONE when the command has none).
  const int strat = L.group_word > 1 ? L.group_word : 0;
  if (strat != 0) {
    if (censoring != 0) {
      ReportErrorText(kCensoringRefused, "Cannot censor data in a model with strata (;Str=).", err);
      return false;
    }
    if (hopit != 0) {
      ReportErrorText(kCensoringRefused, "HIOP model does not allow panel data treatments", err);
      return false;
    }
    if (S.Word(kMarketsPosition) != 0) {
      NotAvailable("Str with Marginal effects");
      return false;
    }
    if (listing) {
      NotAvailable("Str with List");
      return false;
    }
  }
  // ;Keep, ;Res and ;Prob: the shared predictions of every link. Grouped shares have no one
  // observed outcome whose probability ;Prob could keep.
  const bool keep =
      FindShortSubcommand("KEE") || FindShortSubcommand("RES") || FindShortSubcommand("PRO");
  if (grouped && FindShortSubcommand("PRO")) {
    NotAvailable("Prob with grouped shares");
    return false;
  }
  if (!OrderedReportsFit(cmd, hopit, strat)) return false;
  const int wv = L.weight_variable;
  const bool rescale = L.WeightsToMeanOne();
  const double scale = L.WeightScale();
  cmd.hopit = hopit;
  cmd.hz = std::move(hz);
  cmd.kT = kT;
  cmd.strat = strat;
  cmd.keep = keep;
  cmd.wv = wv;
  cmd.rescale = rescale;
  cmd.scale = scale;
  return true;
}

// The sample record's forms and room, and the sums the data pass fills.
void PrepareOrderedSample(OrderedCommand& cmd) {
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;

  // The data pass: y >= 0, its integer part the outcome cell.
  cmd.s.K = cmd.K;
  cmd.s.kH = cmd.kH;
  cmd.s.link = cmd.link;
  cmd.s.grouped = cmd.grouped;
  cmd.s.hopit = cmd.hopit;
  cmd.s.kT = cmd.kT;
  // ;Robust: the sandwich with the outer products of the scores; ;Cluster=: the cluster sums of
  // the scores at the estimates, for the coefficient table.
  const bool robust = S.Word(kRobustSwitch) != 0;
  cmd.clustered = ClusterSampleSpecRecord::cluster() != 0;
  cmd.s.outer = robust && !cmd.clustered;
  cmd.count = DataAreaShape.SampleCount;
  cmd.s.y.reserve(Z(std::max(cmd.count, 0)));
  cmd.s.w.reserve(Z(std::max(cmd.count, 0)));
  cmd.s.x.reserve(Z(std::max(cmd.count, 0)) * Z(cmd.K));
  cmd.means.assign(Z(cmd.K + 4), 0.0);
}

// The data pass into the sample record, and the errors it finds. False after a reported error.
bool PassOverOrderedSample(OrderedCommand& cmd) {
  ModelVariableListRecord& L = ModelVariableList;
  int err = 0;
  bool bad = false;
  cmd.largest = cmd.grouped ? L.lhs_count - 1 : 0;
  // Censoring: the indicator's value c (0 censored, 1 not; a value beyond 1 in size is
  // refused), the uncensored total grows by c and the censored total by 1 - c.
  cmd.uncensored = 0.0;
  cmd.censored_total = 0.0;
  int bad_row = 0;
  double bad_value = 0.0;
  // Strata: the observations of each (stratum 1 first); a value outside 1..9 stops the pass.
  cmd.stratum_count.assign(Z(kStrataLimit + 1), 0);
  bool bad_stratum = false;
  // The slots the pass reads.
  std::vector<int> slots;
  if (cmd.strat != 0) slots.push_back(cmd.strat);
  if (cmd.grouped)
    for (int j = 1; j <= L.lhs_count; ++j) slots.push_back(L.Entry(j));
  else
    slots.push_back(cmd.y);
  if (cmd.censoring != 0) slots.push_back(cmd.censoring);
  if (cmd.wv > 1) slots.push_back(cmd.wv);
  if (cmd.selected_on != 0) slots.push_back(cmd.selected_on);
  for (int k = 1; k <= cmd.K; ++k) slots.push_back(cmd.reg[Z(k)]);
  slots.insert(slots.end(), cmd.hfn.begin(), cmd.hfn.end());
  slots.insert(slots.end(), cmd.hz.begin(), cmd.hz.end());
  WalkSampleSlots(slots, cmd.count, [&](int row, int, const double* X) {
    if (cmd.selected_on != 0 && !(X[cmd.selected_on] > 0.5)) return true;
    int c = 0;
    if (cmd.strat != 0) {
      const double v = X[cmd.strat] + 0.25;
      if (!(v >= 1.0 && v < kStrataLimit + 1.0)) {
        bad_stratum = true;
        return false;
      }
      const int st = static_cast<int>(v);
      cmd.s.S = std::max(cmd.s.S, st);
      ++cmd.stratum_count[Z(st)];
      cmd.s.stratum.push_back(st - 1);
    }
    if (cmd.grouped) {
      for (int j = 1; j <= L.lhs_count; ++j) {
        const double p = X[L.Entry(j)];
        if (!(p >= 0.0) || p > 1.0) {
          bad = true;
          return false;
        }
        cmd.s.share.push_back(p);
      }
    } else {
      const double v = X[cmd.y];
      if (!(v >= 0.0) || v > 1e6) {
        bad = true;
        return false;
      }
      c = static_cast<int>(v);
      cmd.largest = std::max(cmd.largest, c);
    }
    if (cmd.censoring != 0) {
      const double cv = X[cmd.censoring];
      if (std::fabs(cv) > 0.001 && std::fabs(cv) - 1.0 > 0.001) {
        bad_row = row;
        bad_value = cv;
        return false;
      }
      cmd.uncensored += cv;
      cmd.censored_total += 1.0 - cv;
      cmd.s.censored.push_back(cv < 0.5 ? 1 : 0);
    }
    cmd.s.y.push_back(c);
    cmd.s.w.push_back((cmd.wv > 1 ? X[cmd.wv] : 1.0) * cmd.scale);
    for (int k = 1; k <= cmd.K; ++k) {
      const double xv = X[cmd.reg[Z(k)]];
      cmd.s.x.push_back(xv);
      cmd.means[Z(k)] += xv;
    }
    for (int v : cmd.hfn) cmd.s.z.push_back(X[v]);
    for (int v : cmd.hz) cmd.s.tz.push_back(X[v]);
    return true;
  });
  if (bad) {
    ReportError(311, err);
    return false;
  }
  if (bad_stratum) {
    ReportError(kBadStratum, err);
    return false;
  }
  for (int st = 1; cmd.strat != 0 && st <= cmd.s.S; ++st)
    if (cmd.stratum_count[Z(st)] == 0) {
      ReportErrorText(kEmptyStratum,
                      recio::FormatLine("('Stratum',I3,1X,A29,19X)",
                                        {st, std::string("is empty. Unable to continue.")}),
                      err);
      return false;
    }
  if (bad_row != 0) {
    EngineName name;
    GetVariableName(cmd.censoring, name);
    ReportErrorText(kBadCensoringValue,
                    recio::FormatLine("('Censoring indicator ',A8,'=',F10.5,' at obs',I6)",
                                      {name.str(), bad_value, bad_row}),
                    err);
    return false;
  }
  if (cmd.censoring != 0 && cmd.uncensored < 0.05 * static_cast<double>(cmd.s.y.size())) {
    ReportRegisteredError(kTooFewUncensored, err);
    return false;
  }
  return true;
}

// The number of outcomes and parameters, the weights rescaled, the means, and the outcome
// cells with LogL(0). False after a reported error.
bool CountOrderedOutcomes(OrderedCommand& cmd) {
  int err = 0;
  const int J = cmd.largest + 1;
  if (J > 50) {
    ReportError(347, err);
    return false;
  }
  cmd.s.J = J;
  cmd.s.N = static_cast<int>(cmd.s.y.size());
  if (cmd.hopit != 0 && J < 3) {
    NotAvailable(cmd.hopit == 1 ? "HO1 with two outcomes" : "HO2 with two outcomes");
    return false;
  }
  const double N = cmd.s.N;
  if (cmd.s.N == 0 || J < 2) {
    ReportError(128, err);
    return false;
  }
  const int n = cmd.s.Parameters();
  if (n > 150) {
    NotAvailable("Rhs (more than 150 parameters)");
    return false;
  }
  if (cmd.s.Thresholds() > kThresholdLabelSlots) {
    NotAvailable("Str (more than 99 thresholds)");
    return false;
  }
  if (cmd.rescale && !NormaliseWeightsToCount(cmd.s.w, N, err)) return false;
  for (int k = 1; k <= cmd.K; ++k) cmd.means[Z(k)] /= N;

  // The outcome cells: weighted counts, shares and LogL(0).
  Vec cell(Z(J), 0.0);
  double total = 0.0;
  for (int o = 0; o < cmd.s.N; ++o) {
    if (cmd.grouped) {
      for (int j = 0; j < J; ++j) {
        cell[Z(j)] += cmd.s.w[Z(o)] * cmd.s.share[Z(o) * Z(J) + Z(j)];
        total += cmd.s.w[Z(o)] * cmd.s.share[Z(o) * Z(J) + Z(j)];
      }
    } else {
      cell[Z(cmd.s.y[Z(o)])] += cmd.s.w[Z(o)];
      total += cmd.s.w[Z(o)];
    }
  }
  EngineName lhs;
  GetVariableName(cmd.y, lhs);
  double logl0 = 0.0;
  for (int j = 0; j < J; ++j) {
    const double p = total > 0.0 ? cell[Z(j)] / total : 0.0;
    if (p < 0.001) {
      ReportError(44, err);
      ReportErrorText(
          715, recio::FormatLine("(12HEmpty cell: ,A8,18H never takes value,I3)", {lhs.str(), j}),
          err);
      return false;
    }
    logl0 += cell[Z(j)] * std::log(p);
  }
  cmd.J = J;
  cmd.N = N;
  cmd.n = n;
  cmd.cell = std::move(cell);
  cmd.total = total;
  cmd.lhs = lhs;
  cmd.logl0 = logl0;
  return true;
}

}  // namespace ordered_choice_internal

}  // namespace tbk

// LOGIT, set-up stage: the command read, the pass over the sample, the outcomes counted and
// named.
#include "fsrc/choice/logit_command.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "fsrc/choice/choice_options.h"
#include "fsrc/choice/gme_logit.h"
#include "fsrc/choice/logit_command_internal.h"
#include "fsrc/choice/panel_logit.h"
#include "fsrc/choice/sequential_logit.h"
#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/random_parameters_hooks.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "platform/recio/format.h"

namespace tbk {

namespace logit_command_internal {

// The command's forms and lists, each checked. False after a reported error.
bool ReadLogitCommand(LogitCommand& cmd) {
  ModelVariableListRecord& L = ModelVariableList;
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  int err = 0;
  if (L.lhs_count > kLogitLhsLimit) {
    ReportError(103, err);
    return false;
  }
  // ;GME[=M]: the entropy logit, with M support points; it turns off the panel, the Burr and
  // arctangent forms and the variance list.
  const int gme = S.Word(kGmeClasses);
  if (gme != 0 && (gme < 2 || gme > kGmeClassLimit)) {
    ReportErrorText(542, "Number of GME support points must be one of 2,...,9", err);
    return false;
  }
  const bool nested = FindShortSubcommand("TRE");
  const int kind = gme > 0 || nested ? static_cast<int>(kPlainLogit) : TypedForm();
  int pds_pos = 0, pds_end = 0;
  FindSubcommand("PDS", pds_pos, pds_end);
  const bool panel = pds_pos != 0 && gme == 0;
  if (kind == kScobitForm && panel) {
    ReportErrorText(kLogitFormError, "Burr model is not available for panel data", err);
    return false;
  }
  if (HandOnToFixedEffects(kind == kArctangentForm ? 37 : 1)) return false;
  if (HandOnToRandomParameters(
          1, RecordOfDeletedRows(cmd.listwise_deleted_rows, cmd.random_parameters)))
    return false;
  const std::string form = UnbuiltForm(kind);
  if (!form.empty()) {
    NotAvailable(form);
    return false;
  }
  if (ClusterSampleSpecRecord::cluster() != 0 && L.group_word == 1) {
    NotAvailable("Odds with Cluster");
    return false;
  }
  const int nlhs = std::max(L.lhs_count, 1);
  const int y = L.Entry(1);
  std::vector<int> reg;
  if (!ReadChoiceRegressors("LOGIT", nlhs, reg)) return false;
  const int K = L.rhs_count;
  const bool has_one = std::find(reg.begin() + 1, reg.end(), 1) != reg.end();
  const bool robust = S.Word(kRobustSwitch) != 0;
  int cho_pos = 0, cho_end = 0;
  FindSubcommand("CHO", cho_pos, cho_end);
  const bool choice_based = cho_pos != 0;
  const bool clustered = ClusterSampleSpecRecord::cluster() != 0;
  const int wv = L.weight_variable;
  const double scale = L.weight_scale == 0.0 ? 1.0 : L.weight_scale;
  // The nested form holds no equation, reports no partial effects and has no variance list
  // (DropNestedLogitRequests has said so).
  int hold_pos = 0, hold_end = 0;
  if (!nested) FindSubcommand("HOL", hold_pos, hold_end);
  int mar_pos = 0, mar_end = 0;
  if (!nested) FindSubcommand("MAR", mar_pos, mar_end);
  const bool marginal = mar_pos != 0;
  // ;Load holds the ;Start= values of the plain logit without estimating; the Scobit and
  // arctangent forms estimate from them.
  const bool load = FindShortSubcommand("LOA") && kind == kPlainLogit && !nested;
  // ;Het with a variance list (ONE left out of it); without one the plain logit.
  std::vector<int> vlist;
  int het_pos = 0, het_end = 0;
  if (!nested) FindSubcommand("HET", het_pos, het_end);
  if (het_pos != 0 && gme == 0 && !ReadVarianceList(vlist)) return false;
  if (gme > 0) het_pos = 0;
  std::erase(vlist, 1);
  const int Hn = het_pos != 0 ? static_cast<int>(vlist.size()) : 0;
  // The Hosmer-Lemeshow groups and the odds ratios belong to the plain logit: the Burr,
  // arctangent and heteroscedastic forms drop them (ReportLogitModel).
  // SEQL (or ;Model=S): the sequential logit, on unweighted individual data; the requests
  // that have no stage for it answer 890.
  const bool sequential = kind == kPlainLogit && S.form(2) == 2;
  if (sequential && !panel) {
    for (const char* key : {"HET", "HOL", "LOA", "ODD", "SUM", "KEE", "RES", "LIS", "HOS", "ROC",
                            "ROB", "CLU", "CHO", "CKR", "MAT"}) {
      int pos = 0, end = 0;
      FindSubcommand(key, pos, end);
      if (pos != 0) {
        NotAvailable(std::string(CommandBuffer.View(pos, end - 1)) + " (sequential form)");
        return false;
      }
    }
    if (wv > 1 || cmd.keys.roc != 0 || cmd.keys.hosmer_lemeshow != 0 ||
        ClusterSampleSpecRecord::cluster() != 0) {
      NotAvailable("Wts, ROC, Hosmer or Cluster (sequential form)");
      return false;
    }
  }
  cmd.nested = nested;
  cmd.sequential = sequential && !panel && gme == 0;
  cmd.gme = gme;
  cmd.kind = kind;
  cmd.panel = panel;
  cmd.nlhs = nlhs;
  cmd.y = y;
  cmd.K = K;
  cmd.reg = std::move(reg);
  cmd.has_one = has_one;
  cmd.robust = robust;
  cmd.choice_based = choice_based;
  cmd.clustered = clustered;
  cmd.wv = wv;
  cmd.scale = scale;
  cmd.hold_pos = hold_pos;
  cmd.marginal = marginal;
  cmd.load = load;
  cmd.vlist = std::move(vlist);
  cmd.Hn = Hn;
  return true;
}

// The data pass into the sample record and the outcome coding it finds. False after a reported
// error.
bool PassOverLogitSample(LogitCommand& cmd) {
  ModelVariableListRecord& L = ModelVariableList;
  int err = 0;

  // The outcome coding. One dependent variable: y in [0, 25]; a non-integer above 0.999 (not
  // within 0.001 of an integer) is refused as well, since its outcome would be ambiguous.
  // Several: the J shares of each observation, none negative or missing.
  cmd.s.K = cmd.K;
  cmd.s.shares = cmd.nlhs > 1;
  cmd.s.outer = (cmd.robust || cmd.choice_based) && !cmd.clustered;
  cmd.s.form = cmd.Hn > 0 ? static_cast<int>(kHetLogitForm) : cmd.kind;
  cmd.s.H = cmd.Hn;
  cmd.count = DataAreaShape.SampleCount;
  cmd.s.y.reserve(Z(std::max(cmd.count, 0)));
  cmd.s.w.reserve(Z(std::max(cmd.count, 0)));
  cmd.s.x.reserve(Z(std::max(cmd.count, 0)) * Z(cmd.K));
  if (cmd.s.shares) cmd.s.Y.reserve(Z(std::max(cmd.count, 0)) * Z(cmd.nlhs));
  cmd.means.assign(Z(cmd.K + cmd.Hn + 4), 0.0);
  bool bad = false;
  cmd.proportions = cmd.s.shares;
  double largest = 0.0, smallest = kLargestOutcome + 1.0;
  // One outcome of a single dependent variable: the coding checked, proportions noted and the
  // range of the integer parts kept.
  const auto take_outcome = [&](double v) {
    const bool off_integer = std::fabs(v - std::round(v)) > kProportionLow;
    if (!(v >= 0.0 && v <= kLargestOutcome) || (v > kProportionHigh && off_integer)) bad = true;
    if (v > kProportionLow && v < kProportionHigh) cmd.proportions = true;
    largest = std::max(largest, std::floor(v));
    smallest = std::min(smallest, std::floor(v));
  };
  // The values read: y, the shares, the weight, the regressors, the variance list.
  std::vector<int> list{cmd.y};
  const int at_shares = static_cast<int>(list.size());
  if (cmd.s.shares)
    for (int j = 1; j <= cmd.nlhs; ++j) list.push_back(L.Entry(j));
  const int at_weight = static_cast<int>(list.size());
  if (cmd.wv > 1) list.push_back(cmd.wv);
  const int at_reg = static_cast<int>(list.size());
  for (int k = 1; k <= cmd.K; ++k) list.push_back(cmd.reg[Z(k)]);
  const int at_var = static_cast<int>(list.size());
  for (int j = 1; j <= cmd.Hn; ++j) list.push_back(cmd.vlist[Z(j - 1)]);
  if (!cmd.s.shares && PlainColumns(list)) {
    // Plain columns of one outcome: the values copied in blocks on the pool, then checked and
    // their means summed in row order.
    const std::vector<int> rows = SampleRows(cmd.count);
    const auto N = rows.size();
    cmd.s.y.resize(N);
    cmd.s.w.resize(N);
    cmd.s.x.resize(N * Z(cmd.K));
    cmd.s.v.resize(N * Z(cmd.Hn));
    FillFromRowsInBlocks(rows, list, [&](int i, const double* X) {
      const auto o = Z(i);
      cmd.s.y[o] = X[0];
      cmd.s.w[o] = (cmd.wv > 1 ? X[at_weight] : 1.0) * cmd.scale;
      for (int k = 1; k <= cmd.K; ++k) cmd.s.x[o * Z(cmd.K) + Z(k - 1)] = X[at_reg + k - 1];
      for (int j = 1; j <= cmd.Hn; ++j) cmd.s.v[o * Z(cmd.Hn) + Z(j - 1)] = X[at_var + j - 1];
    });
    for (std::size_t o = 0; o < N && !bad; ++o) {
      const double v = cmd.s.y[o];
      take_outcome(v);
      for (int k = 1; k <= cmd.K; ++k) cmd.means[Z(k)] += cmd.s.x[o * Z(cmd.K) + Z(k - 1)];
      for (int j = 1; j <= cmd.Hn; ++j)
        cmd.means[Z(cmd.K + j)] += cmd.s.v[o * Z(cmd.Hn) + Z(j - 1)] * cmd.s.w[o];
    }
  } else {
    WalkSampleValues(list, cmd.count, [&](int, int, const double* X) {
      const double v = X[0];
      if (cmd.s.shares) {
        for (int j = 1; j <= cmd.nlhs; ++j) {
          const double share = X[at_shares + j - 1];
          if (!(share >= 0.0 && share <= 1.0)) bad = true;
          cmd.s.Y.push_back(share);
        }
      } else {
        take_outcome(v);
      }
      if (bad) return false;
      cmd.s.y.push_back(v);
      cmd.s.w.push_back((cmd.wv > 1 ? X[at_weight] : 1.0) * cmd.scale);
      for (int k = 1; k <= cmd.K; ++k) {
        const double x = X[at_reg + k - 1];
        cmd.s.x.push_back(x);
        cmd.means[Z(k)] += x;
      }
      for (int j = 1; j <= cmd.Hn; ++j) {
        const double x = X[at_var + j - 1];
        cmd.s.v.push_back(x);
        cmd.means[Z(cmd.K + j)] += x * cmd.s.w.back();
      }
      return true;
    });
  }
  // A proportion beside outcomes above 1 names no model.
  if (bad || (cmd.proportions && !cmd.s.shares && largest > 1.0)) {
    ReportError(88, err);
    return false;
  }
  const int J = cmd.s.shares ? cmd.nlhs : std::max(2, 1 + static_cast<int>(largest));
  if (!cmd.proportions && smallest > 0.0) {
    ReportErrorText(kLogitDataError, "Individual data for logit models must be coded 0,1,...", err);
    return false;
  }
  cmd.J = J;
  return true;
}

// The forms checked against the outcomes, the parameter count, the outcome shares with LogL(0)
// and the means. False after a reported error.
bool CountLogitOutcomes(LogitCommand& cmd) {
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  int err = 0;
  cmd.s.J = cmd.J;
  const int Lb = cmd.J - 1;
  // The single-index forms: binary outcomes on individual data (heteroscedastic), no panel.
  if (cmd.kind != kPlainLogit) {
    const char* why = cmd.nlhs > 1 || cmd.J != 2
                          ? "Burr & Arctan model are only for binary choices."
                      : cmd.Hn > 0 ? "Heterosced. is not available for Burr & Arctan models"
                                   : nullptr;
    if (why != nullptr) {
      ReportErrorText(kLogitFormError, why, err);
      return false;
    }
  } else if (cmd.Hn > 0) {
    const char* why = cmd.nlhs > 1 || cmd.J != 2
                          ? "Heteroscedasticity model is only for binary outcomes."
                      : cmd.panel       ? "Heteroscedasticity model may not use panel data."
                      : cmd.load        ? "Selection model may not be based on het. logit."
                      : cmd.proportions ? "Heteroscedasticity model is only for individual data."
                                        : nullptr;
    if (why != nullptr) {
      ReportErrorText(kLogitHetError, why, err);
      return false;
    }
  }
  if (cmd.panel) {
    NotAvailable("Pds");
    return false;
  }
  if (cmd.sequential && cmd.proportions) {
    NotAvailable("SEQL with proportions data");
    return false;
  }
  // ;Match= is served for binary outcomes on individual data; elsewhere it is dropped.
  if (cmd.J != 2 || cmd.proportions) S.Word(kMatchPosition) = 0;
  const int n = cmd.s.form == kScobitForm     ? cmd.K + 1
                : cmd.s.form == kHetLogitForm ? cmd.K + cmd.Hn
                                              : cmd.K * Lb;
  if (n > kLogitParameterLimit) {
    ReportErrorText(kLogitWorkspaceError,
                    recio::FormatLine("('LOGIT - model has',I5,' parameters; the limit is ',I3)",
                                      {n, kLogitParameterLimit}),
                    err);
    return false;
  }
  cmd.s.N = static_cast<int>(cmd.s.y.size());
  const double N = cmd.s.N;

  // The outcome frequencies as shares of the weighted sample: a cell without observations is
  // refused.
  Vec p(Z(cmd.J), 0.0);
  double sum_w = 0.0;
  {
    ObservationWork t(cmd.J);
    for (int o = 0; o < cmd.s.N; ++o) {
      const double w = cmd.s.w[Z(o)];
      sum_w += w;
      if (cmd.s.shares) {
        for (int j = 0; j < cmd.J; ++j) p[Z(j)] += w * cmd.s.Y[Z(o) * Z(cmd.J) + Z(j)];
      } else if (cmd.J == 2 && cmd.proportions) {
        p[1] += w * cmd.s.y[Z(o)];
        p[0] += w * (1.0 - cmd.s.y[Z(o)]);
      } else {
        p[Z(static_cast<int>(std::round(cmd.s.y[Z(o)])))] += w;
      }
    }
  }
  double total_share = 0.0;
  for (double& v : p) {
    v = sum_w > 0.0 ? v / sum_w : 0.0;
    total_share += v;
  }
  double logl0 = 0.0;
  for (double& v : p) {
    if (!(N * v > 0.0001)) {
      ReportError(101, err);
      return false;
    }
    v /= total_share;
    logl0 += N * v * std::log(v);
  }
  for (int k = 1; k <= cmd.K; ++k) cmd.means[Z(k)] /= N;
  for (int j = 1; j <= cmd.Hn; ++j) cmd.means[Z(cmd.K + j)] /= N;
  if (cmd.gme > 0)
    cmd.s.gme_support =
        GmeSupportValues(cmd.gme, cmd.keys.scale != 0 ? 1.0 / N : 1.0 / std::sqrt(N));
  cmd.s.active = true;
  cmd.Lb = Lb;
  cmd.n = n;
  cmd.N = N;
  cmd.p = std::move(p);
  cmd.logl0 = logl0;
  return true;
}

// The outcome names, ;Labels=list, and a new ;Hold's reset of the held equation.
void NameLogitOutcomes(LogitCommand& cmd) {
  ModelVariableListRecord& L = ModelVariableList;

  // The outcome names.
  EngineName lhs;
  GetVariableName(cmd.y, lhs);
  std::vector<std::string> outcome(Z(cmd.J));
  for (int j = 0; j < cmd.J; ++j) {
    if (cmd.s.shares) {
      EngineName v;
      GetVariableName(L.Entry(j + 1), v);
      outcome[Z(j)] = v.str();
    } else if (cmd.proportions) {
      outcome[Z(j)] = j == 0 ? WithoutBlanks("1-" + lhs.str().substr(0, 6)) : lhs.str();
    } else {
      outcome[Z(j)] =
          WithoutBlanks(recio::FormatLine("(A5,'=',I2.2)", {std::string(lhs.padded()), j}));
    }
  }

  // ;Labels=list names the first outcomes in its order.
  if (std::string_view text; FindSubcommandValue("LAB", text) && !text.empty()) {
    int pos = 0;
    FindSubcommandValue("LAB", text, &pos);
    DynamicTable<EngineName> names(Z(cmd.J + 1), EngineName());
    int listed = -cmd.J;
    ReadNameList(pos, names, listed);
    for (int j = 1; j <= std::min(listed, cmd.J); ++j) outcome[Z(j - 1)] = names[Z(j)].str();
  }

  // A new ;Hold replaces the held equation once the data are accepted.
  if (cmd.hold_pos != 0 && cmd.kind == kPlainLogit && !cmd.proportions)
    HeldSelectionEquation = HeldSelectionEquationRecord{};
  cmd.lhs = lhs;
  cmd.outcome = std::move(outcome);
}

}  // namespace logit_command_internal

}  // namespace tbk

// PROBIT, set-up stage: the command read and the pass over the sample.
#include "fsrc/choice/probit_command.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/choice/choice_options.h"
#include "fsrc/choice/probit_command_internal.h"
#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/records/random_parameters_hooks.h"
#include "fsrc/estimation/results/cluster_covariance.h"

namespace tbk {

namespace probit_command_internal {

// The command's lists, link, variance function, second equation, weights and ;Hold, each
// checked. False after a reported error.
bool ReadProbitCommand(ProbitCommand& cmd) {
  if (HandOnToFixedEffects(ModelCommandSwitches.form(3) == kComplementaryLogLogLink ? 4
                           : ModelCommandSwitches.form(3) == kGompertzLink          ? 8
                                                                                    : 0))
    return false;
  if (HandOnToRandomParameters(
          ModelCommandSwitches.form(3) == kComplementaryLogLogLink ? 4
          : ModelCommandSwitches.form(3) == kGompertzLink          ? 8
          : ModelVariableList.instrument_count > 0                 ? 26
                                                                   : 0,
          RecordOfDeletedRows(cmd.listwise_deleted_rows, cmd.random_parameters)))
    return false;
  const std::string form = UnbuiltForm();
  if (!form.empty()) {
    NotAvailable(form);
    return false;
  }
  ModelVariableListRecord& L = ModelVariableList;
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  int err = 0;
  if (L.lhs_count > 1) {
    ReportError(404, err);
    return false;
  }
  const int y = L.Entry(1);
  std::vector<int> reg;
  if (!ReadChoiceRegressors("PROBIT", L.lhs_count, reg)) return false;
  const int K = L.rhs_count;

  // The link, the variance function (probit only) and the covariance forms.
  const int word = S.form(3);
  const int link = word == kComplementaryLogLogLink || word == kGompertzLink ? word : kProbitLink;
  std::vector<int> hfn;
  if (link == kProbitLink && cmd.keys.het != 0 && !ReadVarianceList(hfn)) return false;
  const int kH = static_cast<int>(hfn.size());
  // ;Rh2=list: the partial-observability model (probit link, no variance function);
  // ;Sel makes the two equations independent.
  std::vector<int> rh2;
  if (link == kProbitLink && kH == 0)
    for (int i = 1; i <= L.instrument_count; ++i) rh2.push_back(L.Entry(L.lhs_count + K + i));
  const int k2 = static_cast<int>(rh2.size());
  const bool correlated = !(k2 > 0 && FindShortSubcommand("SEL"));
  const int n = K + kH + k2 + (k2 > 0 && correlated ? 1 : 0);
  const bool robust = S.Word(kRobustSwitch) != 0;
  const bool choice_based = S.form(5) == 1;
  const bool clustered = ClusterSampleSpecRecord::cluster() != 0;
  const int wv = L.weight_variable;
  // A weight scale of 0 (the pre-scan leaves it so when the command's form word 5 is set, as
  // ;Choice sets it) asks for the weights scaled to mean 1 here.
  const bool rescale = !robust && wv > 1 && L.weight_scale == 0.0;
  const double scale = robust || rescale ? 1.0 : L.weight_scale;
  // ;Hold: the equation held before is gone whether or not this one is kept; the
  // complementary log-log and Gompertz links never hold.
  int hold_pos = 0, hold_end = 0;
  FindSubcommand("HOL", hold_pos, hold_end);
  if (hold_pos != 0) HeldSelectionEquation = HeldSelectionEquationRecord{};
  const bool hold = hold_pos != 0 && link == kProbitLink;
  int open = hold_pos + 3;
  while (hold_pos != 0 && open < hold_end &&
         std::isalpha(static_cast<unsigned char>(CommandBuffer[open])) != 0)
    ++open;
  const int imr_variable = hold_pos != 0 && open < hold_end && CommandBuffer[open] == '('
                               ? ModelCommandSwitchesRecord::two_level_count() + 1
                               : 0;
  if (hold_pos != 0 && k2 > 0 && imr_variable != 0) {
    NotAvailable("Hold(IMR=) with Rh2");
    return false;
  }
  if (k2 > 0 && S.Word(kSumSwitch) != 0) {
    NotAvailable("Summary with Rh2");
    return false;
  }
  // ;Pds=: the random-effects model after the pooled one.
  const int panel = std::abs(PanelSetup.period_word) > 1 ? PanelSetup.period_word : 0;
  if (panel != 0 && k2 > 0) {
    ReportError(kPanelOptionsError, err);
    return false;
  }
  if (panel != 0 && kH > 0) {
    NotAvailable("Pds with Het");
    return false;
  }
  if (panel != 0 && (robust || choice_based || clustered)) {
    NotAvailable("Pds with Robust, Choice or Cluster");
    return false;
  }
  // No ROC curve is drawn for a panel model: the request is dropped.
  if (panel != 0) cmd.keys.roc = 0;
  cmd.panel = panel;
  cmd.y = y;
  cmd.K = K;
  cmd.reg = std::move(reg);
  cmd.link = link;
  cmd.hfn = std::move(hfn);
  cmd.kH = kH;
  cmd.rh2 = std::move(rh2);
  cmd.k2 = k2;
  cmd.correlated = correlated;
  cmd.n = n;
  cmd.robust = robust;
  cmd.choice_based = choice_based;
  cmd.clustered = clustered;
  cmd.wv = wv;
  cmd.rescale = rescale;
  cmd.scale = scale;
  cmd.hold = hold;
  cmd.imr_variable = imr_variable;
  return true;
}

// The data pass into the sample record, the weights rescaled, the means and LogL(0). False
// after a reported error.
bool PassOverProbitSample(ProbitCommand& cmd) {
  int err = 0;

  // The data pass: y in [0, 1]; a proportion marks grouped data.
  cmd.s.K = cmd.K;
  cmd.s.kH = cmd.kH;
  cmd.s.k2 = cmd.k2;
  cmd.s.correlated = cmd.correlated;
  cmd.s.link = cmd.link;
  cmd.s.outer = (cmd.robust || cmd.choice_based) && !cmd.clustered;
  cmd.count = DataAreaShape.SampleCount;
  cmd.s.y.reserve(Z(std::max(cmd.count, 0)));
  cmd.s.w.reserve(Z(std::max(cmd.count, 0)));
  cmd.s.x.reserve(Z(std::max(cmd.count, 0)) * Z(cmd.n));
  cmd.means.assign(Z(cmd.n + 4), 0.0);
  bool bad = false;
  cmd.grouped = false;
  double sum_y = 0.0;
  // The values read: y, the weight, the regressors, the variance list, the second list.
  std::vector<int> list{cmd.y};
  const int at_weight = static_cast<int>(list.size());
  if (cmd.wv > 1) list.push_back(cmd.wv);
  const int at_reg = static_cast<int>(list.size());
  for (int k = 1; k <= cmd.K; ++k) list.push_back(cmd.reg[Z(k)]);
  const int at_het = static_cast<int>(list.size());
  for (int k = 1; k <= cmd.kH; ++k) list.push_back(cmd.hfn[Z(k - 1)]);
  const int at_second = static_cast<int>(list.size());
  for (int k = 1; k <= cmd.k2; ++k) list.push_back(cmd.rh2[Z(k - 1)]);
  const int at_size = static_cast<int>(list.size());
  if (cmd.panel < 0) list.push_back(-cmd.panel);
  WalkSampleValues(list, cmd.count, [&](int, int, const double* X) {
    const double v = X[0];
    if (v < 0.0 || v > 1.0) {
      bad = true;
      return false;
    }
    if (v > 0.0001 && v < 0.999) cmd.grouped = true;
    if (cmd.panel < 0) cmd.sizes.push_back(X[at_size]);
    const double w = (cmd.wv > 1 ? X[at_weight] : 1.0) * cmd.scale;
    cmd.s.y.push_back(v);
    cmd.s.w.push_back(w);
    sum_y += v * w;
    for (int k = 1; k <= cmd.K; ++k) {
      const double x = X[at_reg + k - 1];
      cmd.s.x.push_back(x);
      cmd.means[Z(k)] += x;
    }
    for (int k = 1; k <= cmd.kH; ++k) {
      const double x = X[at_het + k - 1];
      cmd.s.x.push_back(x);
      cmd.means[Z(cmd.K + k)] += x;
    }
    for (int k = 1; k <= cmd.k2; ++k) {
      const double x = X[at_second + k - 1];
      cmd.s.x.push_back(x);
      cmd.means[Z(cmd.K + k)] += x;
    }
    return true;
  });
  if (bad) {
    ReportError(311, err);
    return false;
  }
  cmd.s.N = static_cast<int>(cmd.s.y.size());
  cmd.N = cmd.s.N;
  if (cmd.rescale) {
    double sum_w = 0.0;
    for (double w : cmd.s.w) sum_w += w;
    if (!(sum_w > 1e-6)) {
      ReportError(421, err);
      return false;
    }
    for (double& w : cmd.s.w) w *= cmd.N / sum_w;
    sum_y *= cmd.N / sum_w;
  }
  const double ybar = cmd.N > 0.0 ? sum_y / cmd.N : 0.0;
  if (!(ybar > 0.0001 && ybar <= 0.9999)) {
    ReportError(128, err);
    return false;
  }
  for (int k = 1; k <= cmd.n; ++k) cmd.means[Z(k)] /= cmd.N;
  cmd.logl0 = cmd.N * (ybar * std::log(ybar) + (1.0 - ybar) * std::log(1.0 - ybar));
  cmd.s.active = true;
  return true;
}

}  // namespace probit_command_internal

}  // namespace tbk

// FRONTIER on a cross section (see frontier_driver.h): the command's course through its
// stages, the shared helpers and the panel, LOWESS and pairwise-difference stages that follow.
#include "fsrc/limited/frontier_driver.h"
#include "fsrc/estimation/records/family_handovers.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/optimizer/free_parameter_search.h"
#include "fsrc/estimation/optimizer/least_squares_start.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/lowess_frontier_hook.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/records/random_parameters_hooks.h"
#include "fsrc/estimation/records/simulation_draw_settings.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/estimation/results/parameter_labels.h"
#include "fsrc/limited/dea_analysis.h"
#include "fsrc/limited/frontier_bc95.h"
#include "fsrc/limited/frontier_criterion.h"
#include "fsrc/limited/frontier_draws.h"
#include "fsrc/limited/frontier_efficiency.h"
#include "fsrc/limited/frontier_moments.h"
#include "fsrc/limited/frontier_options.h"
#include "fsrc/limited/frontier_pairwise.h"
#include "fsrc/limited/frontier_panel.h"
#include "fsrc/limited/frontier_polish.h"
#include "fsrc/limited/frontier_rayleigh.h"
#include "fsrc/limited/frontier_selection.h"
#include "fsrc/limited/frontier_skewness.h"
#include "fsrc/limited/frontier_start.h"
#include "fsrc/limited/frontier_variables.h"
#include "fsrc/numerics/kodde_palm.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/normal_ratio_term.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/transforms.h"
#include "platform/recio/format.h"

#include "fsrc/limited/frontier_driver_internal.h"

namespace tbk {

namespace frontier_driver_internal {

// The criterion code of the sample's form.
int FrontierCode(const FrontierSample& d) {
  return d.form == FrontierForm::kBc95       ? kBc95FrontierCriterionCode
         : d.form == FrontierForm::kRayleigh ? kRayleighFrontierCriterionCode
                                             : kFrontierCriterionCode;
}

void NotAvailable(const std::string& form) {
  ReportFormNotAvailable("FRONTIER;" + form);
}

namespace {

// ;LOWESS: the partially nonparametric frontier, from this fit's lambda, on the LOWESS fit of
// the same variables (;Lowess=h or h0,step,hmax: the span; 0.5 without one).
void ContinueWithLowess(const FrontierCommand& c) {
  LowessFrontierRequest q;
  q.y = c.y;
  q.regressors = c.reg;
  q.lambda = c.b[Z(c.d.K) + 1];
  q.S = c.S;
  std::string_view value;
  int pos = 0;
  if (FindSubcommandValue("LOW", value, &pos) && pos > 0) {
    DynamicTable<double> values(12, 0.0);
    int count = 0, status = 0;
    ParseValueSpec(pos, values, count, status);
    if (status == 0)
      for (int k = 1; k <= count; ++k) q.smooth.push_back(values[At(k)]);
  }
  q.inefficiency_variable = InefficiencyVariable(c);
  q.efficiency_variable = EfficiencyVariable(c);
  q.list = SubcommandGiven("LIS");
  FamilyHandovers.lowess_frontier.run(q);
}

// The random-effects or Battese-Coelli panel stage after the pooled fit.
void ContinueWithPanel(const FrontierCommand& c) {
  FrontierPooledFit f;
  f.listwise_deleted_rows = c.listwise_deleted_rows;
  f.keys = c.keys;
  f.form = c.d.form == FrontierForm::kRayleigh      ? kPanelRayleigh
           : c.panel_lists.bc92                     ? kPanelBatteseCoelli
           : c.d.form == FrontierForm::kExponential ? kPanelExponential
           : c.d.form == FrontierForm::kGamma       ? kPanelGamma
           : c.d.form == FrontierForm::kTruncated   ? kPanelTruncated
                                                    : kPanelHalfNormal;
  f.S = c.S;
  f.y = c.y;
  f.lhs = c.lhs;
  f.reg = c.reg;
  f.lists = c.panel_lists;
  if (c.d.form == FrontierForm::kRayleigh) {
    f.lists.hfu = c.hfu;
    f.lists.hfv = c.hfv;
  }
  f.b = c.b;
  f.pooled_mean_count = c.d.form == FrontierForm::kTruncated ? c.d.R : 0;
  f.lnL_ls = c.lnL_ls;
  f.sdy = c.sdy;
  f.ybar = c.ybar;
  f.m3_ols = c.m3_ols;
  f.s2ml = c.s2ml;
  f.N = c.d.N;
  f.means = c.means;
  if (c.d.form == FrontierForm::kGamma) {
    f.draws = c.d.draws;
    f.generator = c.d.generator.generator;
  }
  EstimateFrontierPanelStage(f);
}

// ;PDE: the cross-section fit's slopes (without the constant), sigma(u) and sigma(v) start the
// pairwise-difference estimator; with het lists their constants give the two sigmas and the
// other coefficients, halved, the heteroscedasticity.
void ContinueWithPairwiseDifference(const FrontierCommand& c, const FrontierAverages& a) {
  const FrontierSample& d = c.d;
  const int K = d.K;
  std::vector<double> slopes;
  std::vector<int> reg;
  for (int k = 0; k < K; ++k)
    if (c.reg[Z(k)] != 1) {
      reg.push_back(c.reg[Z(k)]);
      slopes.push_back(c.b[Z(k) + 1]);
    }
  double su = std::sqrt(a.su2), sv = std::sqrt(a.sv2);
  std::vector<int> hfu, hfv;
  std::vector<double> gu, gv;
  if (d.form == FrontierForm::kHetHalfNormal) {
    sv = std::sqrt(std::exp(c.b[Z(K) + 1]));
    su = std::sqrt(std::exp(c.b[Z(K + d.V) + 1]));
    for (int j = 2; j <= d.V; ++j) {
      hfv.push_back(c.hfv[Z(j - 1)]);
      gv.push_back(0.5 * c.b[Z(K + j)]);
    }
    for (int j = 2; j <= d.U; ++j) {
      hfu.push_back(c.hfu[Z(j - 1)]);
      gu.push_back(0.5 * c.b[Z(K + d.V + j)]);
    }
  }
  EstimateFrontierPairwiseDifference(c.keys, su, sv, slopes, reg, c.y, hfv, gv, hfu, gu, c.S);
}

}  // namespace

}  // namespace frontier_driver_internal

using namespace frontier_driver_internal;

void EstimateFrontierModel(const ModelCommandRecord& command) {
  SetExitCode(ExitCode::kSettingUp);
  FrontierCommand c;
  c.listwise_deleted_rows = command.listwise_deleted_rows;
  c.keys = command.family_options.Read<FrontierOptionsRecord>();
  if (!ReadFrontierCommand(c, command)) return;
  if (SubcommandGiven("SEL")) {
    // The held probit selects the sample; the form is the half normal, with no het lists,
    // mean list or strata.
    EstimateFrontierSelection(c.reg, c.y, c.lhs, c.S,
                              [&c](const std::vector<int>& rows, const std::vector<double>& u) {
                                StoreSelectionEfficiencies(c.keys, rows, u);
                              });
    return;
  }
  if (!SetUpFrontierForm(c) || !CheckFrontierStrata(c) || !LoadFrontierSample(c) ||
      !FitLeastSquaresMoments(c))
    return;
  if (c.form == kColsForm) {
    PublishCorrectedLeastSquares(c);
    return;
  }
  if (!CheckSkewness(c)) return;
  FrontierStartValues(c);
  if (c.form == kRayleighForm) {
    {
      const RestoreOnExit limit(OptimizerSettings.iteration_limit, 100);
      const RestoreOnExit override(OptimizerSettings.iteration_limit_override, -1);
      if (!FitFrontier(c)) return;
    }
    SwitchToRayleigh(c);
    WriteOutputLine("Normal-half normal values used as starting values for Rayleigh");
    if (c.panel) {
      ContinueWithPanel(c);
      return;
    }
  }
  {
    // The pooled stage of a panel model runs at most 50 iterations.
    const RestoreOnExit limit(OptimizerSettings.iteration_limit,
                              c.panel ? 50 : OptimizerSettings.iteration_limit);
    if (!FitFrontier(c)) {
      // The exponential cross section with residuals of the wrong skewness may have no
      // covariance; its panel model may still be estimable, from the start values.
      if (c.panel && c.wrong_skew && c.d.form == FrontierForm::kExponential) {
        WriteOutputLine("Basic SF model was inestimable. Trying panel model.");
        FrontierStartValues(c);
        ContinueWithPanel(c);
      }
      return;
    }
  }
  BackTransform(c);
  HoldFrontierEquation(c);
  const FrontierAverages a = AverageComponents(c);
  if (!c.panel) KeepFrontierObservationTerms(c);
  const int nfree = c.restricted ? c.search.nfree : c.n;
  if (c.d.tied) RepeatTiedCoefficients(c);
  ReportFrontierModel(c, a, nfree);
  PublishFrontier(c, a);
  if (SubcommandGiven("LOW")) ContinueWithLowess(c);
  if (c.panel) ContinueWithPanel(c);
  if (c.pde) ContinueWithPairwiseDifference(c, a);
}

}  // namespace tbk

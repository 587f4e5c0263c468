// The results of the random-parameters forms (see random_parameters_fit.h): the header box,
// the reported parameterisation, the labels and block headings, the implied covariance of the
// random parameters and the stored results.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/estimation/results/matrix_block_display.h"
#include "fsrc/estimation/results/parameter_labels.h"
#include "fsrc/mixed/random_parameters_bivariate.h"
#include "fsrc/mixed/random_parameters_count_regimes.h"
#include "fsrc/mixed/random_parameters_effects.h"
#include "fsrc/mixed/random_parameters_fit.h"
#include "fsrc/mixed/random_parameters_frontier.h"
#include "fsrc/mixed/random_parameters_frontier_csn.h"
#include "fsrc/mixed/random_parameters_frontier_management.h"
#include "fsrc/mixed/random_parameters_frontier_rayleigh.h"
#include "fsrc/mixed/random_parameters_frontier_time_varying.h"
#include "fsrc/mixed/random_parameters_frontier_truncated.h"
#include "fsrc/mixed/random_parameters_individuals.h"
#include "fsrc/mixed/random_parameters_loglinear.h"
#include "fsrc/mixed/random_parameters_misreporting.h"
#include "fsrc/mixed/random_parameters_multinomial.h"
#include "fsrc/mixed/random_parameters_selection.h"
#include "fsrc/mixed/random_parameters_two_part.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr int kAutocorrelationSlot = 800;
constexpr int kMeanShiftSlot = 850;
constexpr int kCholeskySlot = 900;
constexpr int kRandomEffectSlot = 950;
constexpr int kFixedManagementSlot = 980;
constexpr int kThresholdSlot = 990;
constexpr int kTailSlot = 999;
constexpr int kSurvivalSelectionTitle = 37;
constexpr int kLinearFrontierTitle = 51;  // 51 logistic, 52 Student t

std::string Cut(const std::string& s, std::size_t n) {
  return s.substr(0, std::min(n, s.size()));
}

// The random parameter k's variable.
int RandomVariable(const RandomParametersModelRecord& M, int k) {
  return M.regressors[Z(M.layout.Mean(k) - 1)];
}

// The label slots the model writes: (first, last) of each block that has labels.
struct SlotUse {
  int first = 0, last = 0, limit = 0;
};

// The two-equation forms label their coefficients and scales name_e in the slots from 801 (and
// their autocorrelations after them).
bool ComposedLabels(const RandomParametersModelRecord& M) {
  return M.sw.bivariate || M.sw.bivariate_selection || M.sw.partial_observability ||
         M.sw.two_part || M.sw.two_part_correlated;
}

std::vector<SlotUse> SlotsNeeded(const RandomParametersModelRecord& M) {
  const RandomParametersLayout& Y = M.layout;
  std::vector<SlotUse> use;
  if (Y.AR1 != 0 && Y.NRP > 0 && !ComposedLabels(M))
    use.push_back({kAutocorrelationSlot + 1, kAutocorrelationSlot + Y.NRP, kMeanShiftSlot - 1});
  if (M.sw.negbin_x)
    use.push_back({kAutocorrelationSlot + 1, kAutocorrelationSlot + Y.KX, kMeanShiftSlot - 1});
  if (Y.NZ > 0)
    use.push_back({kMeanShiftSlot + 1, kMeanShiftSlot + Y.NZ * Y.NRP, kCholeskySlot - 1});
  const int c = std::max(Y.Cholesky(), Y.NH * Y.NRP);
  if (c > 0)
    use.push_back(
        {kCholeskySlot + 1, kCholeskySlot + c, (Y.NRE > 0 ? kRandomEffectSlot : kTailSlot) - 1});
  if (Y.NRE > 0)
    use.push_back({kRandomEffectSlot + 1, kRandomEffectSlot + Y.NRE, kFixedManagementSlot - 1});
  // The misreporting model's labels of its cut points, correlations and random constants.
  if (M.sw.sah) use.push_back({kCholeskySlot + 1, kCholeskySlot + 14, kTailSlot - 1});
  if (M.sw.ordered && !M.sw.sah) {
    // The thresholds the previous ORDERED fit left (the fit checks them again).
    const int thresholds = static_cast<int>(RandomParametersPreviousThresholds(M.layout.KX).size());
    use.push_back({kThresholdSlot + 1, kThresholdSlot + thresholds, kTailSlot - 1});
  }
  if (ComposedLabels(M))
    use.push_back({kAutocorrelationSlot + 1, BivariateProbitLabelEnd(Y) + Y.AR1 * Y.NRP,
                   (Y.NZ > 0 ? kMeanShiftSlot : kCholeskySlot) - 1});
  if (CountRegimeHeterogeneityAsked(M))
    use.push_back({kThresholdSlot + 4, kThresholdSlot + 5, kTailSlot - 1});
  use.push_back({kTailSlot, kTailSlot, kTailSlot});
  return use;
}

}  // namespace

bool CheckRandomParametersLabels(const RandomParametersModelRecord& M) {
  const int variables = DataAreaShape.VariableCount;
  for (const SlotUse& u : SlotsNeeded(M)) {
    int err = 0;
    if (u.last > u.limit) {
      ReportErrorText(kLabelsCollide, "RP model: too many labelled parameters in one block.", err);
      return false;
    }
    if (variables >= u.first) {
      ReportErrorText(kLabelsCollide, "RP model: too many data variables to add its labels.", err);
      return false;
    }
  }
  return true;
}

// V := G V G' (both K x K by rows, 1-based).
void CarryCovariance(int K, const Vec& G, Vec& V) {
  Vec out(Z(K * K + 1), 0.0);
  CarryCovarianceByJacobian(K, G.data(), V.data(), out.data());
  V = out;
}

void ReportRegressionScale(const RandomParametersLayout& Y, double sign, Vec& b, Vec& V,
                           int theta_at) {
  // The censored and truncated regressions were estimated in (c beta/sigma, theta = 1/sigma),
  // c = -1 for a limit from above: every parameter in index units (coefficients, scales,
  // Cholesky elements, shifts of the means, grouped effects) becomes c sigma times its
  // estimate, theta becomes sigma, and V follows by the delta method with c throughout. The
  // shifts of the variances (exponents) and the autocorrelations are unit-free and stay.
  const int K = Y.K;
  const int p = theta_at > 0 ? theta_at : K;
  const double s = 1.0 / b[Z(p)];
  Vec G(Z(K * K + 1), 0.0);
  const Mat1<double> g(G, K, K);
  for (int i = 1; i <= K; ++i) g(i, i) = 1.0;
  for (int i = 1; i < p; ++i) {
    const bool variance_shift =
        Y.NH > 0 && i >= Y.VarianceShift(1, 1) && i <= Y.VarianceShift(Y.NRP, Y.NH);
    const bool autocorrelation = Y.AR1 != 0 && i > Y.GroupedEffect(Y.NRE) && i <= Y.Core();
    if (variance_shift || autocorrelation || i > Y.Core()) continue;
    g(i, i) = sign * s;
    g(i, p) = -sign * b[Z(i)] * s * s;
    b[Z(i)] *= sign * s;
  }
  g(p, p) = -s * s;
  b[Z(p)] = s;
  CarryCovariance(K, G, V);
}

namespace {

// Part of the reported parameterisation: the logit's coefficients and shifts of the means
// scaled by 1/sqrt(2); negative scales shown positive (the Cholesky column below them too).
void ReportedParameters(const RandomParametersModelRecord& M, double sign, Vec& b, Vec& V) {
  const RandomParametersLayout& Y = M.layout;
  const int K = Y.K;
  const bool survival_selection =
      RandomParametersLastRun.fit.sample.form.density == PeriodDensity::kSurvivalSelection;
  if (survival_selection)
    ReportSurvivalSelectionScale(Y, b, V);
  else if (M.sw.tobit || M.sw.truncation || M.sw.survival || M.sw.grouped)
    ReportRegressionScale(Y, sign, b, V);
  else if (IsFrontierHalfNormalOrExponential(M) || IsFrontierClosedSkewNormal(M) ||
           IsFrontierCommonEffect(M))
    ReportRegressionScale(Y, 1.0, b, V, Y.Core() + 1);
  else if (IsTruncatedFrontierForm(M))
    ReportTruncatedFrontierScale(M, b, V);
  else if (IsFrontierTimeVarying(M))
    ReportTimeVaryingScale(K, Y.Core() + static_cast<int>(M.tv_mean.size()), b, V);
  else if (IsFrontierFixedManagement(M))
    ReportRegressionScale(Y, 1.0, b, V, Y.Core() + 2);
  if (IsFrontierFixedManagement(M)) ReportFixedManagementScale(Y, b, V);
  if (IsFrontierClosedSkewNormal(M)) ReportClosedSkewNormalScale(Y, b, V);
  if (M.sw.bivariate || M.sw.bivariate_selection || M.sw.partial_observability)
    ReportBivariateProbitRho(K, b, V);
  if (M.sw.sah) ReportMisreportingCorrelations(Y, b, V);
  if (M.sw.selection) ReportSelectionScale(Y, b, V);
  if (M.sw.two_part || M.sw.two_part_correlated) ReportTwoPartParameters(M, b, V);
  if (M.sw.re_selection) ReportSelectionEffectsScale(M, b, V);
  if (M.sw.logit || M.sw.arctangent) {
    Vec f(Z(K + 1), 1.0);
    const double half = 1.0 / std::sqrt(2.0);
    for (int i = 1; i <= Y.KX; ++i) f[Z(i)] = half;
    for (int k = 1; k <= Y.NRP; ++k)
      for (int m = 1; m <= Y.NZ; ++m) f[Z(Y.MeanShift(k, m))] = half;
    for (int e = 1; e <= Y.NRE; ++e) f[Z(Y.GroupedEffect(e))] = half;
    const Mat1<double> v(V, K, K);
    for (int i = 1; i <= K; ++i) {
      b[Z(i)] *= f[Z(i)];
      for (int j = 1; j <= K; ++j) v(i, j) *= f[Z(i)] * f[Z(j)];
    }
  }
  for (int e = 1; e <= Y.NRE; ++e) b[Z(Y.GroupedEffect(e))] = std::fabs(b[Z(Y.GroupedEffect(e))]);
  ReportCountRegimeHeterogeneity(M, RandomParametersLastRun.fit.sample.form, b, V);
  // A negative scale turns the sign of its column of the Cholesky factor (the elements below
  // it): Gamma D Gamma' with D = diag(+-1) is the same covariance, the draws being symmetric.
  // (Turning its row would turn the signs of its covariances with the other parameters.)
  // (The scales of the frontiers' shared draw keep their signs: only their signs relative to
  // one another are identified.)
  // The dynamic multinomial logit: outcome j's effect has its scale and its loading on the
  // first period, signed relative to one another; a negative scale turns both (their rows and
  // columns of V too: the same model).
  if (M.sw.dynamic_logit) {
    const int J = Y.NRP / 2;
    const Mat1<double> v(V, K, K);
    for (int k = 1; k <= J; ++k) {
      if (!(b[Z(Y.Scale(k))] < 0.0)) continue;
      for (const int i : {Y.Scale(k), Y.Scale(J + k)}) {
        b[Z(i)] = -b[Z(i)];
        for (int j = 1; j <= K; ++j) {
          v(i, j) *= -1.0;
          v(j, i) *= -1.0;
        }
      }
    }
    return;
  }
  const bool shared = IsFrontierFixedManagement(M) || IsFrontierCommonEffect(M);
  for (int k = 1; k <= Y.NRP && !shared; ++k) {
    if (!(b[Z(Y.Scale(k))] < 0.0)) continue;
    b[Z(Y.Scale(k))] = -b[Z(Y.Scale(k))];
    for (int i = k + 1; Y.COR != 0 && i <= Y.NRP; ++i) b[Z(Y.CholeskyAt(i, k))] *= -1.0;
  }
}

// The header box: the title, the panel and the draws.
void Header(const RandomParametersModelRecord& M, const RandomParametersFit& fit) {
  const RandomParametersLayout& Y = M.layout;
  // The truncated frontier with a scale list of u shows the heteroscedastic frontier's name.
  constexpr int kHeteroscedasticFrontierName = 44;
  const int header_type =
      HasScaleListOfU(M) ? kHeteroscedasticFrontierName : HeaderModelType(M.type, M.sw);
  const std::string name(BaseModelTypeNames[Z(header_type)]);
  const char* prefix = M.linear_frontier == kLogisticFrontierForm  ? "Logistic-HalfNormal "
                       : M.linear_frontier == kStudentFrontierForm ? "Student t-HalfNormal"
                                                                   : "Random Coefficients";
  OutputPageBuffer.line[At(1)] =
      OutputLine(recio::FormatLine("(A20,1X,A8,' Model')", {prefix, name}));
  EngineName lhs;
  GetVariableName(M.dependent, lhs);
  PrintModelResultsHeader(fit.nfree, Y.K - fit.K0, fit.logL0, fit.logl, lhs);
  AddPanelSizeBoxLine(M.individuals);
  const char* kind = fit.sample.plan.draw_type == 0 ? "random" : "Halton";
  AddResultsBoxLine(
      recio::FormatLine("('Simulation  based on ',I5,1X,A6,' draws')", {fit.sample.plan.R, kind}));
  if (Y.AR1 != 0) AddResultsBoxLine("First order autocorrelation model");
  if (fit.robust) AddResultsBoxLine("Standard errors use robust VC matrix.");
  if (fit.sample.skipped > 0)
    AddResultsBoxLine(
        recio::FormatLine("('Missing data: Skipped',I9,' individuals.')", {fit.sample.skipped}));
  const int title =
      M.linear_frontier != 0 ? kLinearFrontierTitle + (M.linear_frontier - kLogisticFrontierForm)
      : ClosedSkewNormalTitle(M) > 0
          ? ClosedSkewNormalTitle(M)
          : FrontierTitleNumber(
                M, RandomParametersTitleNumber(M.type, M.sw, fit.sample.form.truncated));
  if (fit.sample.form.density == PeriodDensity::kSurvivalSelection)
    AddResultsBoxLine(std::string(RandomParametersTitles[Z(kSurvivalSelectionTitle)]));
  else if (fit.sample.form.density == PeriodDensity::kOrdered)
    AddResultsBoxLine(SetOrderedModelTitle(fit.sample.form.link == OrderedDensityLink::kGompertz
                                               ? 5
                                               : static_cast<int>(fit.sample.form.link)));
  else if (title > 0)
    AddResultsBoxLine(std::string(RandomParametersTitles[Z(title)]));
  if (!M.sw.logit && !M.sw.probit)
    AddResultsBoxLine(
        recio::FormatLine("('Simulation based on',I7,1X,A6,' draws')", {fit.sample.plan.R, kind}));
  for (int twice = 0; fit.sample.form.fractional && twice < 2; ++twice)
    AddResultsBoxLine("Model fit with fractional response data");
  if (Y.NRE > 0)
    AddResultsBoxLine(recio::FormatLine("('Model contained',I3,' random effects.')", {Y.NRE}));
  if (M.sw.selection && !fit.sample.cross_held.empty())
    AddResultsBoxLine("Standard errors corrected for 2 step est.");
  if (M.sw.selection) AddResultsBoxLine(SelectionHeaderRow());
  if (M.sw.multinomial)
    for (const std::string& row : RandomEffectsLogitHeaderRows()) AddResultsBoxLine(row);
}

}  // namespace

std::string SetOrderedModelTitle(int link) {
  switch (link) {
    case 1:
      return "Ordered LOGIT probability model";
    case 2:
      return "Ordered WEIBULL probability model";
    case 3:
      return "Ordered ArcTangent probability model";
    case 4:
    case 0:
      return "Ordered probit (normal) model";
    default:
      return "Ordered GOMPERTZ probability model";
  }
}

namespace {

std::string RandomEffectLabel(int e) {
  return recio::FormatLine("('R.E.(',I2.2,')')", {e});
}

// The box of the grouped random effects: each effect's first three variables and the
// variance of the effect.
void ShowRandomEffects(const RandomParametersModelRecord& M, const Vec& b) {
  const RandomParametersLayout& Y = M.layout;
  const RandomEffectGroups& g = M.groups;
  const std::string rule = "+-------------------------------------------+--------------+";
  WriteOutputLine(rule);
  WriteOutputLine("| Random effects in the model are based on  |Random Effect |");
  WriteOutputLine("| these expanded qualitative variables.     |     Variance |");
  for (int e = 1; e <= Y.NRE; ++e) {
    std::vector<std::string> names;
    for (std::size_t n = 0; n < g.names.size(); ++n)
      if (g.effect[n] == e) names.push_back(TrimmedVariableName(g.names[n]));
    const std::string more = names.size() > 3 ? "..." : "";
    names.resize(3);
    const std::string carried =
        recio::FormatLine("(2(A8,1X),A8,1X,A3,1X)", {names[0], names[1], names[2], more});
    const double sd = b[Z(Y.GroupedEffect(e))];
    WriteOutputLine(recio::FormatLine("('| ',A8,' = ',A31,'| ',F12.6,' |')",
                                      {RandomEffectLabel(e), carried, sd * sd}));
  }
  WriteOutputLine(rule);
}

// The codes, label slots and headings of the table.
void Labels(const RandomParametersModelRecord& M, EstimationResult& r) {
  const RandomParametersLayout& Y = M.layout;
  const int K = Y.K, KX = Y.KX, NRP = Y.NRP;
  r.codes.assign(Z(K + 1), 0);
  for (int i = 1; i <= KX; ++i) r.codes[Z(i)] = M.regressors[Z(i - 1)];
  for (int k = 1; k <= NRP; ++k) r.codes[Z(Y.Scale(k))] = RandomVariable(M, k);
  auto label = [&](int row, int slot, const std::string& text) {
    r.codes[Z(row)] = slot;
    r.label_slots.push_back({slot, text});
  };
  if (M.sw.sah) {
    MisreportingLabels(M, r);
    return;
  }
  if (M.sw.negbin_x) {
    // NB-X: name_X for the count list's coefficients, name_Z for the logarithmic list's; a
    // scale takes its mean's label.
    for (int i = 1; i <= KX; ++i)
      label(i, kAutocorrelationSlot + i,
            Cut(TrimmedVariableName(M.regressors[Z(i - 1)]), 6) +
                (M.equation[Z(i - 1)] == 2 ? "_Z" : "_X"));
    for (int k = 1; k <= NRP; ++k) r.codes[Z(Y.Scale(k))] = r.codes[Z(Y.Mean(k))];
  }
  int c = 0;
  for (int k = 2; Y.COR != 0 && k <= NRP; ++k)
    for (int j = 1; j < k; ++j) {
      ++c;
      label(Y.CholeskyAt(k, j), kCholeskySlot + c,
            "l" + Cut(TrimmedVariableName(RandomVariable(M, k)), 3) + "_" +
                Cut(TrimmedVariableName(RandomVariable(M, j)), 3));
    }
  c = 0;
  for (int k = 1; k <= NRP; ++k)
    for (int m = 1; m <= Y.NZ; ++m)
      label(Y.MeanShift(k, m), kMeanShiftSlot + ++c,
            "c" + Cut(TrimmedVariableName(RandomVariable(M, k)), 3) + "_" +
                Cut(TrimmedVariableName(M.means_list[Z(m - 1)]), 3));
  c = 0;
  for (int k = 1; k <= NRP; ++k)
    for (int m = 1; m <= Y.NH; ++m)
      label(Y.VarianceShift(k, m), kCholeskySlot + ++c,
            "h" + Cut(TrimmedVariableName(RandomVariable(M, k)), 3) + "_" +
                Cut(TrimmedVariableName(M.variance_list[Z(m - 1)]), 3));
  // The two-equation forms' composed labels fill the slots from 801: theirs follow them.
  const int ar1_slot = ComposedLabels(M) ? BivariateProbitLabelEnd(Y) : kAutocorrelationSlot;
  for (int k = 1; Y.AR1 != 0 && k <= NRP; ++k)
    label(Y.Autocorrelation(k), ar1_slot + k,
          "ar1" + Cut(TrimmedVariableName(RandomVariable(M, k)), 5));
  for (int e = 1; e <= Y.NRE; ++e)
    label(Y.GroupedEffect(e), kRandomEffectSlot + e, RandomEffectLabel(e));
  if (M.linear_frontier != 0) {
    LinearFrontierLabels(M, r);
    return;
  }
  if (M.sw.linear || M.sw.tobit || M.sw.truncation || M.sw.grouped) label(K, kTailSlot, "Std.Dev.");
  const int thresholds = M.sw.ordered ? RandomParametersLastRun.fit.sample.form.thresholds : 0;
  for (int j = 1; j <= thresholds; ++j)
    label(Y.Core() + j, kThresholdSlot + j, recio::FormatLine("('Mu(',I2.2,')  ')", {j}));
  const bool survival_selection =
      RandomParametersLastRun.fit.sample.form.density == PeriodDensity::kSurvivalSelection;
  // The survival scale opens the tail (the held probit may follow it); the negative
  // binomial's dispersion closes it (a regime equation may come before it).
  if (M.sw.survival) label(Y.Core() + 1, kTailSlot, "ScalParm");
  if (M.sw.negbin) label(K, kTailSlot, "ScalParm");
  if (Y.NFX > 0) r.blocks.push_back({1, 1, "Nonrandom parameters"});
  if (NRP > 0) {
    r.blocks.push_back({Y.NFX + 1, 2, "Means for random parameters"});
    r.blocks.push_back({KX + 1, 3,
                        Y.COR != 0 ? "Diagonal elements of Cholesky matrix"
                                   : "Scale parameters for dists. of random parameters"});
  }
  if (Y.COR != 0 && NRP > 1)
    r.blocks.push_back({KX + NRP + 1, 4, "Below diagonal elements of Cholesky matrix C in CDC'"});
  if (Y.NZ > 0 && NRP > 0)
    r.blocks.push_back({Y.MeanShift(1, 1), 5, "Heterogeneity in the means of random parameters"});
  if (Y.NH > 0 && NRP > 0)
    r.blocks.push_back(
        {Y.VarianceShift(1, 1), 6, "Heterogeneity in the variances of random parameters"});
  if (Y.AR1 != 0 && NRP > 0)
    r.blocks.push_back({Y.Autocorrelation(1), 7, "First order autocorrelation parameters"});
  if (Y.NRE > 0)
    r.blocks.push_back({Y.GroupedEffect(1), 9, "Standard Deviations of Random Effects"});
  if (M.sw.linear || M.sw.tobit || M.sw.truncation || M.sw.grouped)
    r.blocks.push_back({K, 8, "Variance parameter given is sigma"});
  if (M.sw.survival)
    r.blocks.push_back({Y.Core() + 1, 7, "Scale parameter for survival distribution"});
  if (survival_selection) SurvivalSelectionLabels(M, r);
  if (thresholds > 0)
    r.blocks.push_back({Y.Core() + 1, 8, "Threshold parameters for probabilities"});
  if (M.sw.zero_inflated || M.sw.hurdle)
    CountRegimeLabels(M, RandomParametersLastRun.fit.sample.form, r);
  if (M.sw.negbin) r.blocks.push_back({K, 8, "Dispersion parameter for NegBin distribution"});
  if (M.sw.bivariate || M.sw.bivariate_selection || M.sw.partial_observability)
    BivariateProbitLabels(M, r);
  if (M.sw.selection) SelectionLabels(M, r);
  if (M.sw.re_selection) SelectionEffectsLabels(M, r);
  if (M.sw.multinomial) LabelRandomEffectsLogitParameters(M, r);
  LoglinearLabels(M, r);
  if (M.sw.two_part || M.sw.two_part_correlated) TwoPartLabels(M, r);
  if (IsFrontierHalfNormalOrExponential(M) || IsFrontierCommonEffect(M))
    FrontierHalfNormalLabels(M, r);
  if (IsTruncatedFrontierForm(M)) TruncatedFrontierLabels(M, r);
  if (IsFrontierRayleigh(M)) RayleighFrontierLabels(M, r);
  if (IsFrontierClosedSkewNormal(M)) ClosedSkewNormalLabels(M, r);
  if (IsFrontierFixedManagement(M)) FixedManagementLabels(M, r);
  if (IsFrontierTimeVarying(M)) TimeVaryingFrontierLabels(M, r);
}

// Gamma (NRP x NRP, lower triangular) from the reported scales and Cholesky elements.
Vec CholeskyFactor(const RandomParametersModelRecord& M, const Vec& b) {
  const RandomParametersLayout& Y = M.layout;
  const int n = Y.NRP;
  Vec G(Z(n * n), 0.0);
  for (int i = 1; i <= n; ++i) {
    G[Z((i - 1) * n + i - 1)] = b[Z(Y.Scale(i))];
    for (int j = 1; Y.COR != 0 && j < i; ++j) G[Z((i - 1) * n + j - 1)] = b[Z(Y.CholeskyAt(i, j))];
  }
  return G;
}

// The implied covariance, standard deviations and correlations of the random parameters
// (Sigma = Gamma Gamma' with the uniform and triangular scalings).
void ImpliedCovariance(const RandomParametersModelRecord& M, const Vec& G, Vec& Sigma, Vec& sd,
                       Vec& Cor) {
  const int n = M.layout.NRP;
  Sigma.assign(Z(n * n), 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double s = 0.0;
      for (int k = 0; k < n; ++k) s += G[Z(i * n + k)] * G[Z(j * n + k)];
      Sigma[Z(i * n + j)] = s;
    }
  Vec f(Z(n), 1.0);
  for (int k = 1; k <= n; ++k) {
    const int code = M.spec[Z(k)].distribution;
    if (code == kDrawUniform) f[Z(k - 1)] = 1.0 / std::sqrt(3.0);
    if (code == kDrawTriangular) f[Z(k - 1)] = 1.0 / std::sqrt(6.0);
  }
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) Sigma[Z(i * n + j)] *= f[Z(i)] * f[Z(j)];
  sd.assign(Z(n), 0.0);
  for (int i = 0; i < n; ++i) sd[Z(i)] = std::sqrt(std::max(Sigma[Z(i * n + i)], 0.0));
  Cor.assign(Z(n * n), 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      if (sd[Z(i)] > 0.0 && sd[Z(j)] > 0.0)
        Cor[Z(i * n + j)] = Sigma[Z(i * n + j)] / (sd[Z(i)] * sd[Z(j)]);
}

void ShowImpliedMatrices(const RandomParametersModelRecord& M, const Vec& Sigma, const Vec& sd,
                         const Vec& Cor) {
  const int n = M.layout.NRP;
  std::vector<int> idx(Z(n), 0);
  for (int k = 1; k <= n; ++k) idx[Z(k - 1)] = RandomVariable(M, k);
  WriteOutputLine("");
  WriteOutputLine("Implied covariance matrix of random parameters");
  std::vector<int> a = idx;
  PrintCovarianceMatrix(Sigma, n, a, "Var_Beta");
  WriteOutputLine("");
  WriteOutputLine("Implied standard deviations of random parameters");
  WriteOutputLine(recio::FormatLine("(A8,'|',2X,A8)", {"S.D_Beta", "Variable"}));
  for (int k = 1; k <= n; ++k)
    WriteOutputLine(
        recio::FormatLine("(A8,'|',F12.6)", {TrimmedVariableName(idx[Z(k - 1)]), sd[Z(k - 1)]}));
  WriteOutputLine("Implied correlation matrix of random parameters");
  a = idx;
  PrintCovarianceMatrix(Cor, -n, a, "Cor_Beta");
}

// The fitted function of the base model for PARTIALS and SIMULATE (0: none).
int PartialsType(const RandomParametersModelRecord& M, const PeriodDensityForm& form) {
  switch (form.density) {
    case PeriodDensity::kProbit:
      return 3;
    case PeriodDensity::kLogit:
      return 5;
    case PeriodDensity::kCompLogLog:
      return 32;
    case PeriodDensity::kGompertz:
      return 33;
    case PeriodDensity::kArcTangent:
      return 9;
    case PeriodDensity::kPoisson:
      return form.truncated ? 0 : 2;
    case PeriodDensity::kNegativeBinomial:
      // (The on-site sample's mean is not the exponential mean: no set-up.)
      return form.stratified ? 0 : 2;
    case PeriodDensity::kLinear:
      return M.sw.linear ? 1 : 0;
    case PeriodDensity::kOrdered:
      // The ordered model's probability of one outcome, by link (40, 42, 43, 45, 44).
      switch (form.link) {
        case OrderedDensityLink::kNormal:
          return 40;
        case OrderedDensityLink::kLogistic:
          return 42;
        case OrderedDensityLink::kExtremeValue:
          return 43;
        case OrderedDensityLink::kArcTangent:
          return 45;
        case OrderedDensityLink::kGompertz:
          return 44;
      }
      return 0;
    case PeriodDensity::kTobit:
    case PeriodDensity::kTruncation:
    case PeriodDensity::kSurvival:
    case PeriodDensity::kGrouped:
    case PeriodDensity::kBivariateProbit:
    case PeriodDensity::kBivariateSelection:
    case PeriodDensity::kPartialObservability:
    case PeriodDensity::kSelection:
    case PeriodDensity::kSelectionEffects:
    case PeriodDensity::kMultinomialLogit:
    case PeriodDensity::kSurvivalSelection:
    case PeriodDensity::kZeroInflatedCount:  // their own set-up (CountRegimePartials)
    case PeriodDensity::kHurdleCount:
    case PeriodDensity::kNegbinX:
    case PeriodDensity::kLoglinear:  // their own set-ups (LoglinearPartials, TwoPartPartials)
    case PeriodDensity::kTwoPart:
    case PeriodDensity::kMisreporting:
    // The frontiers keep their own results (the efficiency pass), no PARTIALS set-up.
    case PeriodDensity::kFrontierHalfNormal:
    case PeriodDensity::kTruncatedFrontier:
    case PeriodDensity::kRayleighFrontier:
    case PeriodDensity::kLogisticFrontier:
    case PeriodDensity::kStudentFrontier:
      return 0;
  }
  return 0;
}

// The set-up of PARTIALS and SIMULATE: the KX coefficients of the estimation (the model's own
// index, before the logit's rescaling) and their covariance.
PartialsSetup ReducedPartials(const RandomParametersModelRecord& M,
                              const RandomParametersFit& fit) {
  const int KX = M.layout.KX, K = M.layout.K;
  if (IsCountRegimeDensity(fit.sample.form.density))
    return CountRegimePartials(M, fit.sample.form, fit.b, fit.V);
  if (fit.sample.form.density == PeriodDensity::kMultinomialLogit)
    return RandomEffectsLogitPartials(M, fit);
  if (fit.sample.form.density == PeriodDensity::kLoglinear) return LoglinearPartials(M, fit);
  if (IsTwoPartDensity(fit.sample.form.density)) return TwoPartPartials(M, fit);
  PartialsSetup p;
  p.type = PartialsType(M, fit.sample.form);
  p.b.assign(fit.b.begin(), fit.b.begin() + KX + 1);
  p.b.push_back(0.0);
  p.V.assign(Z(KX * KX + 1), 0.0);
  const Mat1<const double> fv(fit.V, K, K);
  {
    const Mat1<double> pv(p.V, KX, KX);
    for (int i = 1; i <= KX; ++i)
      for (int j = 1; j <= KX; ++j) pv(i, j) = fv(i, j);
  }
  p.list.assign(Z(KX + 1), 0);
  for (int k = 1; k <= KX; ++k) p.list[Z(k)] = M.regressors[Z(k - 1)];
  p.m1 = KX;
  p.m2 = KX;
  if (fit.sample.form.density == PeriodDensity::kOrdered) {
    // The coefficients then the thresholds; the list closes with the count of variance
    // variables (none) and of thresholds.
    const int M_ = fit.sample.form.thresholds, n = KX + M_;
    p.b.assign(fit.b.begin(), fit.b.begin() + KX + 1);
    for (int j = 1; j <= M_; ++j) p.b.push_back(fit.b[Z(M.layout.Core() + j)]);
    // Their covariance, of order n.
    std::vector<int> at(Z(n) + 1, 0);
    for (int k = 1; k <= KX; ++k) at[Z(k)] = k;
    for (int j = 1; j <= M_; ++j) at[Z(KX + j)] = M.layout.Core() + j;
    p.V.assign(Z(n * n + 1), 0.0);
    const Mat1<double> pv(p.V, n, n);
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) pv(i, j) = fv(at[Z(i)], at[Z(j)]);
    p.list.assign(Z(n + 4), 0);
    for (int k = 1; k <= KX; ++k) p.list[Z(k)] = M.regressors[Z(k - 1)];
    p.list[Z(n + 2)] = M_;
    p.m2 = n;
  }
  return p;
}

// ;Hold on a random-parameters probit: its KX coefficients become the held selection equation.
void HoldProbit(const RandomParametersModelRecord& M, const RandomParametersFit& fit) {
  const int KX = M.layout.KX, K = M.layout.K;
  HeldSelectionEquationRecord& h = HeldSelectionEquation;
  h = HeldSelectionEquationRecord{};
  h.first_word = M.dependent;
  h.count = KX;
  for (int i = 1; i <= KX; ++i) {
    h.coefficient.push_back(fit.b[Z(i)]);
    h.variable.push_back(M.regressors[Z(i - 1)]);
  }
  const Mat1<const double> fv(fit.V, K, K);
  for (int i = 1; i <= KX; ++i)
    for (int j = 1; j <= i; ++j) h.covariance.push_back(fv(i, j));
  for (int i = 1; i <= KX; ++i) h.means.push_back(M.means[Z(i - 1)]);
  h.kind = 1;
}

}  // namespace

// LOGL_OBS, when the data hold it: each kept period of individual i takes ln Lbar_i / T_i, so
// that the rows add up to LOGL; an individual whose simulated likelihood vanished (left out of
// LOGL) takes -23.0258 / T_i. The other rows keep their values.
void KeepObservationLogLikelihoods(const RandomParametersSample& S) {
  const int logl_obs = FindVariable(EngineName("LOGL_OBS"));
  if (logl_obs <= 1 || S.logl.size() != Z(S.N)) return;
  const int count = DataAreaShape.SampleCount;
  std::vector<double> value(Z(count + 1), 0.0);
  std::vector<char> kept(Z(count + 1), 0);
  constexpr double kVanished = -23.0258;
  for (int i = 1; i <= S.N; ++i) {
    const int T = S.Periods(i);
    if (T == 0) continue;
    const double lnL = S.logl[Z(i - 1)];
    const double share = (std::isnan(lnL) ? kVanished : lnL) / T;
    for (int t = S.first[Z(i - 1)]; t < S.first[Z(i)]; ++t) {
      const int k = S.ordinal[Z(t)];
      if (k < 1 || k > count) continue;
      value[Z(k)] = share;
      kept[Z(k)] = 1;
    }
  }
  StoreObservationTerms(count, logl_obs, false, 0, [&](int k, ObservationTermsOut& out) {
    if (k > count) return false;
    out.logl = value[Z(k)];
    out.store = kept[Z(k)] != 0;
    return true;
  });
}

void ReportRandomParametersResults(RandomParametersModelRecord& M, RandomParametersFit& fit) {
  const RandomParametersLayout& Y = M.layout;
  const int K = Y.K, KX = Y.KX, NRP = Y.NRP;
  Vec b = fit.b, V = fit.V;
  ReportedParameters(M, fit.sign, b, V);
  {
    Vec Vf(Z(fit.nfree * fit.nfree + 1), 0.0);
    for (int i = 1; i <= fit.nfree; ++i)
      for (int j = 1; j <= fit.nfree; ++j)
        Vf[Z((i - 1) * fit.nfree + j)] = fit.free_V[Z(PackedIndex(i, j))];
    Vec g = fit.gradient;
    g.resize(Z(fit.nfree + 2), 0.0);  // the statistic is left after the gradient
    StoreLmStatistic(g.data(), Vf.data(), fit.nfree);
  }
  Header(M, fit);
  if (M.linear_frontier != 0)
    for (const std::string& row : LinearFrontierHeaderRows(M.linear_frontier, b, V, K))
      AddResultsBoxLine(row);
  // The truncated frontier's efficiency distribution at the estimates.
  double su = 0.0, sv = 0.0;
  const bool truncated = IsTruncatedFrontierForm(M);
  if (truncated)
    for (const std::string& row : TruncatedFrontierHeaderRows(M, fit.sample, fit.b, su, sv))
      AddResultsBoxLine(row);
  for (const std::string& row :
       IsFrontierClosedSkewNormal(M) ? ClosedSkewNormalHeaderRows(M, fit.sample, b)
       : IsFrontierFixedManagement(M) || IsFrontierCommonEffect(M) ? FixedManagementHeaderRows(M, b)
       : IsFrontierTimeVarying(M) ? TimeVaryingFrontierHeaderRows(M, b)
                                  : FrontierHeaderRows(M, b))
    AddResultsBoxLine(row);
  EstimationResult r;
  r.b = b;
  r.V = V;
  r.form = CovarianceForm::kUnclustered;
  Labels(M, r);
  r.aux.assign(Z(K + 1), 0.0);
  for (int i = 1; i <= KX; ++i) r.aux[Z(i)] = M.means[Z(i - 1)];
  // The t frontier's degrees of freedom are shown in the header, not in the table.
  if (M.linear_frontier == kStudentFrontierForm) DropLastTableParameter(r);
  SetLikelihoodScalars(r, KX, DataAreaShape.SampleCount, fit.logl);
  if (M.sw.negbin) r.scalars.push_back({kScalarTheta, b[Z(K)], "THETA"});
  LoglinearScalars(M, b, r);
  AddFrontierScalars(M, b, r);
  if (IsFrontierClosedSkewNormal(M)) AddClosedSkewNormalScalars(M, b, r);
  if (IsFrontierFixedManagement(M) || IsFrontierCommonEffect(M)) AddFixedManagementScalars(M, b, r);
  if (truncated) AddTruncatedFrontierScalars(su, sv, r);
  if (IsFrontierTimeVarying(M)) {
    // S = sigma and LMDA = lambda, as the half-normal family keeps them.
    const int at = Y.Core() + static_cast<int>(M.tv_mean.size());
    r.scalars.push_back({kScalarS, b[Z(at + 2)]});
    r.scalars.push_back({kScalarLmda, b[Z(at + 1)], "LMDA"});
  }
  if (M.sw.two_part) r.scalars.push_back({kScalarS, b[Z(K)]});
  if (M.sw.two_part_correlated) {
    r.scalars.push_back({kScalarS, b[Z(K - 1)]});
    r.scalars.push_back({kScalarRho, b[Z(K)]});
  }
  if (IsBivariateProbitDensity(fit.sample.form.density) ||
      fit.sample.form.density == PeriodDensity::kSurvivalSelection)
    r.scalars.push_back({kScalarRho, b[Z(K)]});
  if (M.sw.selection || M.sw.re_selection) {
    r.scalars.push_back({kScalarS, b[Z(K - 1)]});
    r.scalars.push_back({kScalarRho, b[Z(K)]});
  }
  if (fit.sample.form.density == PeriodDensity::kOrdered) {
    // MU holds the thresholds.
    r.stored.third.assign(1, 0.0);
    for (int j = 1; j <= fit.sample.form.thresholds; ++j)
      r.stored.third.push_back(b[Z(Y.Core() + j)]);
    r.stored.third_name = "MU";
  }
  if (Y.NZ > 0 && NRP > 0) {
    r.stored.third.assign(1, 0.0);
    for (int k = 1; k <= NRP; ++k)
      for (int m = 1; m <= Y.NZ; ++m) r.stored.third.push_back(b[Z(Y.MeanShift(k, m))]);
    r.stored.third_name = "GAMMA";
  }
  r.partials = ReducedPartials(M, fit);
  r.exit_code = SearchExitCode();
  r.table_entry.label = std::string(BaseModelTypeNames[Z(HeaderModelType(M.type, M.sw))]);
  r.table_entry.statistics = {{"Log-L", fit.logl}, {"", 0.0}};
  const Vec G = CholeskyFactor(M, b);
  Vec Sigma, sd, Cor;
  if (NRP > 0) ImpliedCovariance(M, G, Sigma, sd, Cor);
  const bool published = PublishEstimates(r, [&] {
    if (Y.NRE > 0 && !IsImputationRunActive()) ShowRandomEffects(M, b);
    if (NRP > 0 && Y.COR != 0) ShowImpliedMatrices(M, Sigma, sd, Cor);
  });
  if (!published) return;
  KeepRandomParametersCoefficientOrder(RandomParametersNamedMatrix("B"), M.regressors);
  if (M.sw.sah) SaveMisreportingEstimates(M.misreporting, Y, fit.b);
  if (Y.NZ > 0 && NRP > 0) {
    // The stored third matrix is NRP x NZ.
    StoreNamedMatrix(std::span<const double>(r.stored.third.data() + 1, Z(NRP * Y.NZ)),
                     EngineName("GAMMA"), NRP, Y.NZ);
  }
  if (M.sw.survival) {
    // B_SRV_RP: the coefficients of the hazard scale (the log duration's, negated) and the
    // scale, as the survival model holds them.
    Vec srv(Z(KX + 1), 0.0);
    for (int i = 1; i <= KX; ++i) srv[Z(i - 1)] = -b[Z(i)];
    srv[Z(KX)] = b[Z(Y.Core() + 1)];
    StoreNamedMatrix(srv, EngineName("B_SRV_RP"), KX + 1, 1);
  }
  if (M.linear_frontier != 0) StoreLinearFrontierScalars(M, b);
  if (IsFrontierFixedManagement(M)) StoreFixedManagementResults(M, fit, b);
  const bool rayleigh = IsFrontierRayleigh(M);
  if (rayleigh) StoreRayleighFrontierScalars(M, b);
  if (NRP > 0 && !IsFrontierFixedManagement(M)) {
    Vec scales(Z(NRP), 0.0);
    for (int k = 1; k <= NRP; ++k) scales[Z(k - 1)] = b[Z(Y.Scale(k))];
    // The logistic and Student t frontiers' scale is sigma(u), kept as SIGMAU.
    // The Rayleigh frontier keeps SIGMAU and SIGMAV instead.
    if (M.linear_frontier == 0 && !rayleigh) StoreNamedMatrix(scales, EngineName("SDRPM"), NRP, 1);
    StoreNamedMatrix(G, EngineName("GAMMARPM"), NRP, NRP);
    if (Y.COR != 0) {
      StoreNamedMatrix(Sigma, EngineName("VAR_BETA"), NRP, NRP);
      StoreNamedMatrix(sd, EngineName("SD_BETA"), NRP, 1);
      StoreNamedMatrix(Cor, EngineName("COR_BETA"), NRP, NRP);
    }
  }
  if (fit.sample.form.density == PeriodDensity::kProbit && M.type == 0 &&
      FindShortSubcommand("HOL"))
    HoldProbit(M, fit);
  if (M.sw.re_selection) StoreSelectionEffectsStart(M, b);
  KeepObservationLogLikelihoods(fit.sample);
  StoreRandomParameterIndividuals(M, fit);
  ReportRandomParametersEffects(M, fit, b, V);
  RunIndividualPass(M, fit);
  // 1 when the optimiser stopped at its iteration limit.
  SetExitCode(SearchExitCode());
}

void AddPanelSizeBoxLine(int individuals) {
  const int periods = ModelVariableList.periods_word;
  if (periods <= 0)
    AddResultsBoxLine(
        recio::FormatLine("('Unbalanced panel has',I7,' individuals')", {individuals}));
  else
    AddResultsBoxLine(
        recio::FormatLine("('Sample is',I3,' pds and',I7,' individuals')", {periods, individuals}));
}

}  // namespace tbk

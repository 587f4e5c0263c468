// The random-parameters form of the misreporting model (see random_parameters_misreporting.h).
#include "fsrc/mixed/random_parameters_misreporting.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "fsrc/choice/misreporting_setup.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/mixed/random_parameters_bivariate.h"
#include "fsrc/mixed/random_parameters_fit.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/misreporting_terms.h"

namespace tbk {

namespace {

constexpr int kModelDataError = 789;
constexpr int kThresholdsNotOrdered = 43;
// The slots index S.values. A fixed parameter refers to its slot by a negative entry in S.map, so
// slot 0 could not be told apart by sign.
constexpr int kCholeskyZeroSlot = 1;  // value slot 1 holds 0.0
constexpr int kFirstCorrelationSlot = 2;
constexpr int kPlaces = 5;   // Mu(01..03), t1, t2
constexpr int kLabels = 14;  // the entries after the lists that the results label
constexpr int kFirstLabelSlot = 901;
constexpr double kIntegerTolerance = 0.0001;

}  // namespace

bool SetUpMisreportingRandomEffects(RandomParametersModelRecord& M) {
  RandomParametersLayout& Y = M.layout;
  const MisreportingSetupRecord& setup = M.misreporting;
  const int n = setup.Coefficients();
  // On entry the regressors are the three lists followed by the three constants. The insertion
  // below relies on that order, so another count is refused first.
  if (static_cast<int>(M.regressors.size()) != n + 3)
    return RefuseWithText(kModelDataError, "Did not find namelists XR and XM for QMZ model");
  Y.NZ = Y.NH = Y.AR1 = 0;
  M.common = M.sfm = 0;
  Y.NRP = 3;
  Y.COR = FindShortSubcommand("COR") ? 1 : 0;
  int periods = ModelVariableList.periods_word;
  if (periods == 0) periods = PanelSetup.period_word;
  M.spec.assign(1, RandomParameterSpec{});
  for (int k = 1; k <= 3; ++k) {
    RandomParameterSpec s;
    s.variable = 1;
    s.equation = k;
    // With one period per individual, or no period setting at all, the spec is marked 2, which
    // holds the scales at 0.
    s.fixing = periods == 1 || periods == 0 ? 2 : 0;
    M.spec.push_back(s);
  }
  // The lists, the five entries of the cut points and correlations, the three constants.
  M.regressors.insert(M.regressors.begin() + n, kPlaces, 1);
  M.equation.assign(Z(n), 1);
  const TwoIndexCounts& c = setup.counts;
  // Each fill overwrites the tail left by the one before, so their order matters. With N1 = 2, N2
  // = 1 and N3 = 1 the finished tags are 1 1 2 3, then 0 0 0 0 0, then 1 2 3.
  std::fill(M.equation.begin() + c.N1, M.equation.end(), 2);
  std::fill(M.equation.begin() + c.N1 + c.N2, M.equation.end(), 3);
  M.equation.insert(M.equation.end(), kPlaces, 0);
  for (int e = 1; e <= 3; ++e) M.equation.push_back(e);
  return true;
}

bool MisreportingDensityOf(const RandomParametersModelRecord& M, PeriodDensityForm& form) {
  // (Its latent-class form has no density.)
  if (!M.sw.sah || M.latent_class != 0) return false;
  form.density = PeriodDensity::kMisreporting;
  form.misreporting_independent = M.misreporting.independent;
  return true;
}

int PrepareMisreportingRow(const RandomParametersLayout& Y, const double* theta,
                           MisreportingRow& row) {
  const int at = MisreportingCutPoints(Y);
  const double* mu = theta + at;
  // The negated condition also turns away NaN cut points. Nothing has been written to row at that
  // point.
  if (!(mu[0] > 0.0 && mu[1] > mu[0] && mu[2] > mu[1])) return kThresholdsNotOrdered;
  for (int j = 0; j < 3; ++j) row.b[1 + j] = mu[j];
  row.b[4] = MisreportingCorrelation(theta[at + 3], row.slope1);
  row.b[5] = MisreportingCorrelation(theta[at + 4], row.slope2);
  return 0;
}

double MisreportingPeriod(const PeriodDensityForm& form, const MisreportingRow& row, double y,
                          const double* index, double* dindex, double* dplaces) {
  // The terms read the indices as the constants of a model without regressors.
  double b[9];
  std::copy(row.b, row.b + 6, b);
  // b(6..8) take the three indices, whereas term.dlnP begins with them: 1 to 3 are the indices, 4
  // to 6 the cut points, 7 and 8 the correlations. The two orders must not be mixed up.
  for (int e = 1; e <= 3; ++e) b[5 + e] = index[e];
  const int category = static_cast<int>(std::lround(y));
  const double* x = nullptr;
  TwoIndexTerm term;
  int status = 0;
  if (form.misreporting_independent)
    EvaluateTwoIndexNormalTerm(b, x, category, status, {}, 0, term);
  else
    EvaluateTwoIndexBivariateNormalTerm(b, x, category, status, {}, 0, term);
  dindex[0] = 0.0;
  // dindex is overwritten on each call but dplaces is added to, so the caller has to clear dplaces
  // before its first period.
  for (int e = 1; e <= 3; ++e) dindex[e] = term.dlnP[e];
  for (int j = 0; j < 3; ++j) dplaces[j] += term.dlnP[4 + j];
  // The term differentiates by r while the search moves t, hence the factor d r / d t that
  // PrepareMisreportingRow stored.
  dplaces[3] += term.dlnP[7] * row.slope1;
  dplaces[4] += term.dlnP[8] * row.slope2;
  return term.lnP;
}

bool CheckMisreportingOutcomes(std::vector<double>& y) {
  for (double& v : y) {
    const double r = std::round(v);
    // 2.00005 passes and becomes 2, while 2.01 is refused; a NaN fails the negated comparison.
    // After a refusal the entries before the bad one are already rounded.
    if (!(std::fabs(v - r) <= kIntegerTolerance) || r < 0.0 || r > 4.0)
      return RefuseWithText(kModelDataError, "Y must take values 0,1,2,3,4 for QMZ SAH model");
    v = r;
  }
  return true;
}

void PlaceMisreportingStartValues(const MisreportingSetupRecord& setup,
                                  const RandomParametersLayout& Y, std::vector<double>& b,
                                  int& K0) {
  // Position 0 of start is unused, hence the minus 1. The smaller of the two lengths is copied, so
  // a start saved with Cholesky elements also serves a run without them.
  const int saved = static_cast<int>(setup.start.size()) - 1;
  for (int i = 1; i <= std::min(saved, Y.K); ++i) b[Z(i)] = setup.start[Z(i)];
  const int at = MisreportingCutPoints(Y);
  if (setup.r1_given) b[Z(at + 3)] = setup.t1;
  if (setup.r2_given) b[Z(at + 4)] = setup.t2;
  K0 = Y.KX;
}

bool ReadMisreportingStart(const MisreportingSetupRecord& setup, const RandomParametersLayout& Y,
                           std::vector<double>& b) {
  if (!ReadGivenStartVector(Y.K, b)) return false;
  if (ModelCommandSwitches.start_position() <= 0) return true;
  // The correlations are given as reported (r); the fit works on t = ln((1 + r)/(1 - r)).
  const int at = MisreportingCutPoints(Y) + 3;
  for (int j = 0; j < 2; ++j) {
    const double r = b[Z(at + j)];
    // The range is tested before given correlations are put in place, so even a value about to be
    // replaced must lie inside (-1,1). As an example of the transform, r = 0.5 becomes t = ln 3,
    // about 1.0986.
    if (!(std::fabs(r) < 1.0))
      return RefuseWithText(kRhoStart, "Starting value for RHO must be in (-1,1).");
    b[Z(at + j)] = std::log((1.0 + r) / (1.0 - r));
  }
  if (setup.r1_given) b[Z(at)] = setup.t1;
  if (setup.r2_given) b[Z(at + 1)] = setup.t2;
  return true;
}

void SaveMisreportingEstimates(const MisreportingSetupRecord& setup,
                               const RandomParametersLayout& Y, const std::vector<double>& b) {
  DeleteNamedMatrix(EngineName("B0QMZ"));
  MisreportingEstimatesRecord& last = MisreportingEstimates;
  last.counts = setup.counts;
  // The 14 entries are the eight of block 1 after the lists, three scales and three Cholesky
  // elements; without the latter Y.K is the smaller bound. b must still hold t, so it cannot be
  // the vector that ReportMisreportingCorrelations has converted.
  const int kept = std::min(Y.K, setup.Coefficients() + 14);
  last.b.assign(b.begin(), b.begin() + kept + 1);
}

bool MisreportingStartHoldsScales(const MisreportingSetupRecord& setup,
                                  const RandomParametersLayout& Y) {
  // With n = 4 the start needs 15 values: KX = 12 and three scales.
  return static_cast<int>(setup.start.size()) - 1 >= Y.KX + Y.NRP;
}

void RestrictMisreportingParameters(const MisreportingSetupRecord& setup, RandomParametersSample& S,
                                    int& npar) {
  const RandomParametersLayout& Y = S.layout;
  const int at = MisreportingCutPoints(Y);
  // S.values must already reach slot 3 when both correlations are given, as nothing here enlarges
  // it.
  S.values[Z(kCholeskyZeroSlot)] = 0.0;
  if (Y.COR != 0) S.map[Z(Y.CholeskyAt(3, 2))] = -kCholeskyZeroSlot;
  const bool given[2] = {setup.r1_given, setup.r2_given};
  const double t[2] = {setup.t1, setup.t2};
  for (int j = 0; j < 2; ++j) {
    if (!given[j]) continue;
    S.values[Z(kFirstCorrelationSlot + j)] = t[j];
    S.map[Z(at + 3 + j)] = -(kFirstCorrelationSlot + j);
  }
  // The free parameters in vector order (the model ties none).
  npar = 0;
  // Fixing entries leaves gaps in the numbering, and this pass closes them: 1, 2, -2, 4 becomes 1,
  // 2, -2, 3 with npar = 3. It has to come after the restrictions above.
  for (int i = 1; i <= Y.K; ++i)
    if (S.map[Z(i)] > 0) S.map[Z(i)] = ++npar;
}

void ReportMisreportingCorrelations(const RandomParametersLayout& Y, std::vector<double>& b,
                                    std::vector<double>& V) {
  const int at = MisreportingCutPoints(Y);
  ReportBivariateProbitRho(Y.K, b, V, at + 3);
  ReportBivariateProbitRho(Y.K, b, V, at + 4);
}

void MisreportingLabels(const RandomParametersModelRecord& M, EstimationResult& r) {
  const RandomParametersLayout& Y = M.layout;
  static constexpr const char* kNames[kLabels] = {
      "Mu(01)",   "Mu(02)",   "Mu(03)",   "Rho(r,y)", "Rho(r,m)", "Alpha(y)", "Alpha(r)",
      "Alpha(m)", "Sigma(y)", "Sigma(r)", "Sigma(m)", "Gma(y,r)", "Gma(y,m)", "Gma(r,m)"};
  const int n = Y.KX - 8;
  // Without correlation the vector ends at n + 11, so the loop stops before the three Gma names.
  for (int j = 1; j <= kLabels && n + j <= Y.K; ++j) {
    r.codes[Z(n + j)] = kFirstLabelSlot + j - 1;
    r.label_slots.push_back({kFirstLabelSlot + j - 1, kNames[j - 1]});
  }
  const TwoIndexCounts& c = M.misreporting.counts;
  // An empty list gets no heading, but the later blocks keep their numbers.
  if (c.N1 > 0) r.blocks.push_back({1, 1, "Index function for ordered choice (y)"});
  if (c.N2 > 0) r.blocks.push_back({c.N1 + 1, 2, "Index function for misreporting   (r)"});
  if (c.N3 > 0) r.blocks.push_back({c.N1 + c.N2 + 1, 3, "Index function for inflation      (m)"});
  r.blocks.push_back({n + 1, 4, "Threshold parameters for ordered choice"});
  r.blocks.push_back({n + 4, 5, "Correlations of reporting with (y) and (m)"});
  r.blocks.push_back({n + 6, 6, "Means of random effects constant terms"});
  r.blocks.push_back({n + 9, 7,
                      Y.COR != 0 ? "Diagonal elements of Cholesky matrix"
                                 : "Standard deviations of random effects"});
  if (Y.COR != 0) r.blocks.push_back({n + 12, 8, "Below diagonal elements of Cholesky matrix"});
}

}  // namespace tbk

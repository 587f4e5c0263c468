// The Hausman and Wise attrition model (see selection_attrition.h).
#include "fsrc/limited/selection_attrition.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/limited/equation_least_squares.h"
#include "fsrc/limited/limited_text.h"
#include "fsrc/limited/observed_value.h"
#include "fsrc/limited/selection_hetero.h"
#include "fsrc/limited/selection_ml.h"
#include "fsrc/limited/selection_ml_criterion.h"
#include "fsrc/limited/selection_predictions.h"
#include "fsrc/numerics/index.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Fits a first-period regression jointly with a second-period one seen for part of the sample,
// given a probit estimated earlier and held. The driver reads the lists and the held probit into a
// run, loads a sample from it, and takes start values from least squares or the command. It then
// fits either in scaled parameters, correcting the covariance before converting it, or directly in
// the reported ones when clusters or restrictions are in force. Both routes end with p and V in
// reported form, which is what the publishing step and the predictions expect.
constexpr int kAttritionError = 645;

// Holds variable numbers, not data: the sample loader and the predictions read the values row by
// row. x1 and x2 have equal length, W pairs with alpha, and Va is a full square stored by rows
// from 0. A wv of 1 or less means unit weights.
struct AttritionRun {
  int y1 = 0, y2 = 0, z = 0, wv = 1;
  std::vector<int> x1, x2, W;
  Vec alpha, Va;
};

// Every observation with z, w, y1 and x1 present; those observed in period 2 (z = 1) also
// need y2 and x2. Weights scaled to sum to N.
SelectionLikelihoodSample LoadSample(const AttritionRun& run) {
  SelectionLikelihoodSample s;
  s.attrition = true;
  s.nW = static_cast<int>(run.W.size());
  s.K = static_cast<int>(run.x1.size());
  s.alpha = run.alpha;
  double sum = 0.0;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    const double z = ObservedValue(run.z);
    if (IsMissingValue(z) || IsMissingValue(ObservedValue(run.y1))) return;
    if (AnyValueMissing(run.W)) return;
    if (AnyValueMissing(run.x1)) return;
    // The indicator is rounded, so 0.9 counts as observed; any value that does not round to 1
    // counts as lost in period 2.
    const bool second = std::lround(z) == 1;
    if (second) {
      if (IsMissingValue(ObservedValue(run.y2))) return;
      if (AnyValueMissing(run.x2)) return;
    }
    const double w = run.wv > 1 ? ObservedValue(run.wv) : 1.0;
    if (IsMissingValue(w)) return;
    // The values are stored after every test has passed, so the arrays stay in step: observation i
    // has its w at i * nW and its x1 at i * K. Period-2 places of a lost observation are filled
    // with zeros to keep that layout.
    for (int v : run.W) s.W.push_back(ObservedValue(v));
    for (int v : run.x1) s.X.push_back(ObservedValue(v));
    for (int v : run.x2) s.X2.push_back(second ? ObservedValue(v) : 0.0);
    s.y.push_back(ObservedValue(run.y1));
    s.y2.push_back(second ? ObservedValue(run.y2) : 0.0);
    s.z.push_back(second ? 1.0 : 0.0);
    s.w.push_back(w);
    s.rows.push_back(DataAreaShape.CurrentRow);
    sum += w;
  });
  s.N = static_cast<int>(s.y.size());
  ScaleWeightsToCount(s.w, s.N, sum);
  return s;
}

// (beta*, theta, r12, r23) and V to (beta, sigma, rho12, rho23).
void ToReported(int K, const Vec& b, Vec& p, Vec& V) {
  const int n = K + 3;
  const double theta = b[Z(K + 1)];
  std::vector<Vec> J(Z(n), Vec(Z(n), 0.0));
  p.assign(Z(n) + 1, 0.0);
  for (int k = 0; k < K; ++k) {
    // beta = b / theta depends on two parameters, so its row of J has two entries. With b = 2 and
    // theta = 0.5, beta is 4, the derivative by b is 2 and that by theta is -2 / 0.25 = -8.
    p[Z(k + 1)] = b[Z(k + 1)] / theta;
    J[Z(k)][Z(k)] = 1.0 / theta;
    J[Z(k)][Z(K)] = -b[Z(k + 1)] / (theta * theta);
  }
  p[Z(K + 1)] = 1.0 / theta;
  J[Z(K)][Z(K)] = -1.0 / (theta * theta);
  for (int j = K + 2; j <= K + 3; ++j) {
    const double r = b[Z(j)];
    // This form keeps rho inside (-1, 1) for a finite r: r = 0.75 gives 0.75 / 1.25 = 0.6, with
    // derivative 1.5625^-1.5 = 0.512.
    p[Z(j)] = r / std::sqrt(1.0 + r * r);
    J[Z(j - 1)][Z(j - 1)] = std::pow(1.0 + r * r, -1.5);
  }
  Vec out(Z(n) * Z(n) + 1, 0.0);
  for (int a = 0; a < n; ++a)
    for (int c = 0; c < n; ++c) {
      double t = 0.0;
      // J V J' by the delta method. J counts from 0 while V keeps an unused element in front,
      // hence the + 1; the result goes to a separate array because V is read throughout.
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) t += J[Z(a)][Z(i)] * V[Z(i) * Z(n) + Z(j) + 1] * J[Z(c)][Z(j)];
      out[Z(a) * Z(n) + Z(c) + 1] = t;
    }
  V = out;
}

// ;Keep, ;Res and ;List: the first period's regression, fitted = x1'b and residual = y1 - fitted,
// at every observation of the current sample with x1 present (y1 is observed in every
// period-1 row, so no selection correction enters). They go to the prediction routine as
// supplied values.
void KeepAttritionPredictions(const AttritionRun& run, const Vec& p) {
  if (!PredictionsAsked()) return;
  const int N = DataAreaShape.SampleCount, K = static_cast<int>(run.x1.size());
  SuppliedPredictions kept(N);
  WalkSample(N, [&](int ordinal) {
    // The observed value is recorded before the regressors are checked, so a row with a missing x1
    // keeps its y1 and gets no fitted value.
    kept.Observed(ordinal, ObservedValue(run.y1));
    double fitted = 0.0;
    for (int k = 0; k < K; ++k) {
      const double x = ObservedValue(run.x1[Z(k)]);
      if (IsMissingValue(x)) return;
      fitted += p[Z(k + 1)] * x;
    }
    kept.Fitted(ordinal, fitted);
  });
  kept.Store(run.y1, run.x1);
}

// Expects p and V in the reported parameters, in the order beta, sigma, rho12, rho23. The title is
// written after the page buffer is cleared and before the header is printed, and the extra box
// lines are closed before the estimates are published.
void Publish(const AttritionRun& run, const SelectionLikelihoodSample& s, const Vec& p,
             const Vec& V, double logL) {
  const int K = s.K, n = s.Parameters();
  EngineName yname;
  GetVariableName(run.y1, yname);
  ClearPageBuffer();
  OutputPageBuffer.line[At(1)] = OutputLine("Hausman and Wise Attrition Model");
  PrintModelResultsHeader(n, 0, 0.0, logL, yname);
  const ResultsBoxLines box_lines;
  PutBoxLine(recio::FormatLine("(A6,' period dependent variable =',A8)",
                               {"First ", TrimmedVariableName(run.y1)}));
  PutBoxLine(recio::FormatLine("(A6,' period dependent variable =',A8)",
                               {"Second", TrimmedVariableName(run.y2)}));
  PutBoxLine(recio::FormatLine("('Attrition indicator is ',A8)", {TrimmedVariableName(run.z)}));
  PutBoxLine("Data means are for first period");
  box_lines.Close();
  EstimationResult r;
  r.b = p;
  r.V = V;
  r.codes.assign(Z(n) + 1, 0);
  for (int k = 0; k < K; ++k) r.codes[Z(k + 1)] = run.x1[Z(k)];
  // The negative codes pair with the label slots of the same number: these three rows have no
  // variable to take a name from.
  r.codes[Z(K + 1)] = -901;
  r.codes[Z(K + 2)] = -902;
  r.codes[Z(K + 3)] = -903;
  r.label_slots = {{901, "Sigma"}, {902, "Rho(1,2)"}, {903, "Rho(2,3)"}};
  r.aux.assign(Z(n) + 1, 0.0);
  r.clear_first = kScalarSsqrd;
  r.clear_last = kScalarTheta;
  r.scalars = {{kScalarLogl, logL},
               {kScalarS, p[Z(K + 1)]},
               {kScalarLmda, p[Z(K + 2)], "RHO12"},
               {kScalarTheta, p[Z(K + 3)], "RHO23"},
               {kScalarDegfrdm, static_cast<double>(s.N)}};
  r.labels.names.assign(Z(n) + 1, EngineName());
  for (int k = 1; k <= K; ++k) GetVariableName(r.codes[Z(k)], r.labels.names[Z(k)]);
  r.labels.names[Z(K + 1)] = EngineName("SIGMA");
  r.labels.names[Z(K + 2)] = EngineName("R12");
  r.labels.names[Z(K + 3)] = EngineName("R23");
  r.labels.prefixed = {{1, K, "B", "", 1}};
  PublishEstimates(r, [&] { KeepAttritionPredictions(run, p); });
}

}  // namespace

void FitAttritionModel() {
  SetExitCode(ExitCode::kSettingUp);
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  int err = 0;
  if (h.kind != 1) {
    ReportErrorText(kAttritionError, "Attrition model must be preceded by PROBIT;HOLD...", err);
    return;
  }
  ModelVariableListRecord& L = ModelVariableList;
  AttritionRun run;
  run.y1 = L.Entry(1);
  run.y2 = L.Entry(2);
  const int K = L.rhs_count;
  // The list holds y1, y2, then K first-period and K second-period regressors: with K = 3 they are
  // entries 3 to 5 and 6 to 8.
  for (int k = 1; k <= K; ++k) {
    run.x1.push_back(std::abs(L.Entry(2 + k)));
    run.x2.push_back(std::abs(L.Entry(2 + K + k)));
  }
  run.wv = std::abs(L.weight_variable);
  run.z = h.first_word;
  run.W = h.variable;
  run.alpha = h.coefficient;
  const int nW = static_cast<int>(h.coefficient.size());
  run.Va.assign(Z(nW) * Z(nW), 0.0);
  // The held covariance is a lower triangle by rows, (1,1), (2,1), (2,2) and so on, unpacked here
  // into both halves of the square that the correction multiplies by. Elements past the end of the
  // held list become zero.
  std::size_t q = 0;
  for (int i = 0; i < nW; ++i)
    for (int j = 0; j <= i; ++j, ++q) {
      const double v = q < h.covariance.size() ? h.covariance[q] : 0.0;
      run.Va[Z(i) * Z(nW) + Z(j)] = v;
      run.Va[Z(j) * Z(nW) + Z(i)] = v;
    }
  SelectionLikelihoodSample s = LoadSample(run);
  const int n = s.Parameters();
  if (n > kSelectionParameterLimit) {
    ReportError(215, err);
    return;
  }
  // Start: least squares of y1 on x1 over the sample; ;Start= gives (beta, sigma, rho12,
  // rho23) instead. The least-squares start values' table keeps a plain covariance.
  const PausedClusterDesign design;
  EquationLeastSquares ols;
  if (!FitEquationLeastSquares(s.X, K, s.y, s.w, {}, ols)) return;
  std::vector<int> codes(Z(K) + 1, 0);
  for (int k = 0; k < K; ++k) codes[Z(k + 1)] = run.x1[Z(k)];
  EngineName yname;
  GetVariableName(run.y1, yname);
  WriteEquationLeastSquares(ols, codes, yname, "OLS Start values for attrition model", "", true);
  // Clustering is resumed once the start table is written, so that it applies to the model's own
  // estimates.
  design.Resume();
  Vec p(Z(n) + 1, 0.0);
  for (int k = 1; k <= K; ++k) p[Z(k)] = ols.b[Z(k)];
  // Both correlations start at zero unless the command gives its own values.
  p[Z(K + 1)] = ols.s;
  ModelCommandSwitchesRecord& sw = ModelCommandSwitches;
  if (sw.start_position() > 0) {
    DynamicTable<double> values(At(n + 2));
    int count = 0, status = -7;
    ParseValueSpec(sw.start_position(), values, count, status);
    // Given start values replace the whole vector, so exactly n are required; a partial list is an
    // error.
    if (status != 0 || count != n) {
      ReportError(kSelectionStartCountError, err);
      return;
    }
    for (int j = 1; j <= n; ++j) p[Z(j)] = values[At(j)];
  }
  // Read here; the search below takes the values it is handed.
  const RestoreOnExit start(sw.start_position(), 0);
  if (!(p[Z(K + 1)] > 0.0)) {
    ReportErrorText(kAttritionError, "Starting value for SIGMA is not positive.", err);
    return;
  }
  // The bounds are strict because the scaled start divides by sqrt(1 - rho^2), which is zero at 1
  // or -1. The negated form also rejects a NaN.
  if (!(std::fabs(p[Z(K + 2)]) < 1.0 && std::fabs(p[Z(K + 3)]) < 1.0)) {
    ReportErrorText(kAttritionError, "Start values for r12 and r23 must both be in (-1,1).", err);
    return;
  }
  Vec V;
  double logL = 0.0, logL0 = 0.0;
  const bool clustered = ClusterSampleSpecRecord::cluster() != 0;
  // The scaled route serves the plain case. Restrictions are stated in beta, sigma and the
  // correlations, and cluster scores are formed at the reported estimates, so those cases search
  // over the reported parameters instead.
  if (!clustered && sw.Word(kRstPosition) == 0 && sw.Word(kCmlPosition) == 0) {
    Vec b(Z(n) + 1, 0.0);
    const double sigma = p[Z(K + 1)];
    for (int k = 1; k <= K; ++k) b[Z(k)] = p[Z(k)] / sigma;
    b[Z(K + 1)] = 1.0 / sigma;
    // The inverse of the later conversion: rho = 0.6 gives 0.6 / 0.8 = 0.75.
    for (int j = K + 2; j <= K + 3; ++j) b[Z(j)] = p[Z(j)] / std::sqrt(1.0 - p[Z(j)] * p[Z(j)]);
    if (!FitWithHeldProbit(s, b, V, logL, logL0)) return;
    StoreSelectionLoglObs(s);
    // The correction multiplies V by gradients taken at b, so both must still be in scaled form;
    // converting V first would mix two sets of parameters.
    CorrectForHeldProbit(s, b, run.Va, V);
    ToReported(K, b, p, V);
  } else {
    if (!FitHeldProbitCorrected(s, p, V, run.Va, clustered, logL, logL0)) return;
  }
  Publish(run, s, p, V, logL);
}

}  // namespace tbk

// The random-parameters sample selection model (see random_parameters_selection.h).
#include "fsrc/mixed/random_parameters_selection.h"

#include <cmath>
#include <string>

#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/workspace.h"
#include "fsrc/mixed/random_parameters_bivariate.h"
#include "fsrc/numerics/normal_logistic.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

using Vec = std::vector<double>;

std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

constexpr double kHalfLogTwoPi = 0.9189385332046727;
constexpr int kSigmaSlot = 998;
constexpr int kRhoSlot = 999;

}  // namespace

bool IsPairedDensity(PeriodDensity density) {
  return IsBivariateProbitDensity(density) || density == PeriodDensity::kSelection;
}

double SelectionPeriod(double y, double a, double g, const double* tail, double& dlda,
                       double* dtail) {
  const double theta = tail[0], t = tail[1];
  const double s = std::sqrt(1.0 + t * t);
  const double e = theta * y - a;
  double pdf = 0.0, l0 = 0.0, lambda = 0.0;
  const double P = NormalCdfPdfMills(g * s + t * e, pdf, l0, lambda);
  dlda = e - lambda * t;
  dtail[0] = 1.0 / theta - y * (e - lambda * t);
  dtail[1] = lambda * (e + g * t / s);
  return std::log(P) + std::log(theta) - 0.5 * e * e - kHalfLogTwoPi;
}

double PairedPeriodLogDensity(PeriodDensity density, double y, double y2, double a, double a2,
                              const double* tail, double& dlda, double& dlda2, double* dtail) {
  dlda2 = 0.0;
  if (density == PeriodDensity::kSelection) return SelectionPeriod(y, a, y2, tail, dlda, dtail);
  return BivariateProbitPeriod(density, y, y2, a, a2, tail[0], dlda, dlda2, dtail[0]);
}

std::vector<int> HeldSelectionVariables() {
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  std::vector<int> list = {h.first_word};
  for (int k = 0; k < h.count && Z(k) < h.variable.size(); ++k) list.push_back(h.variable[Z(k)]);
  return list;
}

double HeldSelectionIndex(const double* values) {
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  double g = 0.0;
  for (int k = 0; k < h.count && Z(k) < h.coefficient.size(); ++k)
    g += h.coefficient[Z(k)] * values[k + 1];
  return g;
}

void ReportSelectionScale(const RandomParametersLayout& Y, Vec& b, Vec& V) {
  const int K = Y.K, p = K - 1;
  const double sigma = 1.0 / b[Z(p)], t = b[Z(K)];
  Vec G(Z(K * K + 1), 0.0);
  for (int i = 1; i <= K; ++i) G[Z((i - 1) * K + i)] = 1.0;
  for (int i = 1; i < p; ++i) {
    const bool variance_shift =
        Y.NH > 0 && i >= Y.VarianceShift(1, 1) && i <= Y.VarianceShift(Y.NRP, Y.NH);
    const bool autocorrelation = Y.AR1 != 0 && i > Y.GroupedEffect(Y.NRE) && i <= Y.Core();
    if (variance_shift || autocorrelation) continue;
    G[Z((i - 1) * K + i)] = sigma;
    G[Z((i - 1) * K + p)] = -b[Z(i)] * sigma * sigma;
    b[Z(i)] *= sigma;
  }
  G[Z((p - 1) * K + p)] = -sigma * sigma;
  G[Z((K - 1) * K + K)] = 1.0 / std::pow(1.0 + t * t, 1.5);
  b[Z(p)] = sigma;
  b[Z(K)] = t / std::sqrt(1.0 + t * t);
  // V := G V G'.
  Vec GV(Z(K * K + 1), 0.0), out(Z(K * K + 1), 0.0);
  const auto at = [K](int i, int j) { return Z((i - 1) * K + j); };
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= K; ++j)
      for (int k = 1; k <= K; ++k) GV[at(i, j)] += G[at(i, k)] * V[at(k, j)];
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= K; ++j)
      for (int k = 1; k <= K; ++k) out[at(i, j)] += GV[at(i, k)] * G[at(j, k)];
  V = out;
}

void SelectionLabels(const RandomParametersModelRecord& M, EstimationResult& r) {
  const int K = M.layout.K;
  r.codes[Z(K - 1)] = kSigmaSlot;
  r.codes[Z(K)] = kRhoSlot;
  r.label_slots.push_back({kSigmaSlot, "Sigma"});
  r.label_slots.push_back({kRhoSlot, "Rho"});
  if (!r.blocks.empty() && r.blocks.front().first == 1)
    r.blocks.front().heading = "Selection corrected regression parameters";
  r.blocks.push_back({K - 1, 8, "Disturbance standard deviation"});
  r.blocks.push_back({K, 9, "Correlation between regression and probit"});
}

std::string SelectionHeaderRow() {
  EngineName name;
  GetVariableName(HeldSelectionEquation.first_word, name);
  std::string d = name.str();
  while (!d.empty() && d.back() == ' ') d.pop_back();
  return recio::FormatLine("(A9,' effects model based on ',A8)", {"Selection", d});
}

}  // namespace tbk

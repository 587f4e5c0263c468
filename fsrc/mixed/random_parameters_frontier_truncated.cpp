// The truncated-normal stochastic frontier of the random-parameters driver (see
// random_parameters_frontier_truncated.h).
#include "fsrc/mixed/random_parameters_frontier_truncated.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/mixed/random_parameters_criterion.h"
#include "fsrc/mixed/random_parameters_fit.h"
#include "fsrc/mixed/random_parameters_frontier.h"
#include "fsrc/mixed/random_parameters_model.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// The name slots of the mean list's ("mu" + name) and the scale list's ("su" + name) labels,
// and of sigma(v).
constexpr int kMeanLabelSlot = 700;
constexpr int kScaleLabelSlot = 750;
constexpr int kSigmaVSlot = 901;

// The equation (1, 2 or 3) of parameter i of the full vector: a coefficient's own, a random
// parameter's blocks that of its mean, the rest 0 (unit-free or the tail).
int EquationOf(const RandomParametersModelRecord& M, int i) {
  const RandomParametersLayout& Y = M.layout;
  const auto mean_equation = [&](int k) { return M.equation[Z(Y.Mean(k) - 1)]; };
  if (i <= Y.KX) return M.equation[Z(i - 1)];
  for (int k = 1; k <= Y.NRP; ++k) {
    if (i == Y.Scale(k)) return mean_equation(k);
    for (int j = 1; Y.COR != 0 && j < k; ++j)
      if (i == Y.CholeskyAt(k, j)) return mean_equation(k);
    for (int m = 1; m <= Y.NZ; ++m)
      if (i == Y.MeanShift(k, m)) return mean_equation(k);
  }
  for (int e = 1; e <= Y.NRE; ++e)
    if (i == Y.GroupedEffect(e)) return 1;
  return 0;
}

// The list of a key's variables that the model record kept: the mean list as the plain run
// has it (ONE last when not named).
std::vector<int> PlainMeanList(const RandomParametersModelRecord& M) {
  std::vector<int> list = M.u_means;
  if (std::find(list.begin(), list.end(), 1) == list.end()) list.push_back(1);
  return list;
}

}  // namespace

bool IsTruncatedFrontierForm(const RandomParametersModelRecord& M) {
  // (The exponential and time-varying forms' lists are not this model's.)
  return M.type == 22 && M.sw.truncated_frontier && M.frontier_form == 0 &&
         (!M.u_means.empty() || !M.u_scale.empty()) && !M.csn && M.common == 0 && !M.csn_hetero;
}

bool HasScaleListOfU(const RandomParametersModelRecord& M) {
  return IsTruncatedFrontierForm(M) &&
         std::any_of(M.u_scale.begin(), M.u_scale.end(), [](int v) { return v != 1; });
}

Vec FrontierMainListColumns(const RandomParametersSample& S, int& K1) {
  const int KX = K1;
  if (S.equation.empty()) return S.x;
  std::vector<int> main;
  for (int j = 0; j < KX && Z(j) < S.equation.size(); ++j)
    if (S.equation[Z(j)] == 1) main.push_back(j);
  K1 = static_cast<int>(main.size());
  Vec x;
  x.reserve(S.y.size() * main.size());
  for (std::size_t t = 0; t < S.y.size(); ++t)
    for (int j : main) x.push_back(S.x[t * Z(KX) + Z(j)]);
  return x;
}

int TruncatedFrontierTitle(const RandomParametersModelRecord& M, int title) {
  constexpr int kTrueRandomEffectsTitle = 21, kHeteroscedasticTitle = 44;
  if (!IsTruncatedFrontierForm(M)) return title;
  if (M.true_random_effects) return kTrueRandomEffectsTitle;
  return HasScaleListOfU(M) ? kHeteroscedasticTitle : title;
}

double TruncatedFrontierPeriod(double S, double y, double a, double m, double c, double theta,
                               double* d, double& dtheta, double* Eu, double* TE) {
  const double lambda = std::exp(c), l2 = lambda * lambda;
  const double s = std::sqrt(1.0 + l2), s3 = s * s * s;
  const double e = S * (theta * y - a);
  const double A = (e + m) / s;
  const double B = m / (s * lambda) - e * lambda / s;
  const double C = m / lambda;
  double mB = 0.0, mC = 0.0;
  const double lnB = LogNormalCdfTail(B, mB), lnC = LogNormalCdfTail(C, mC);
  const double dl_de = -A / s - mB * lambda / s;
  const double dB_dl = -m * (1.0 + 2.0 * l2) / (s3 * l2) - e / s3;
  const double dl_dlambda = -lambda / (s * s) + A * A * lambda / (s * s) + mB * dB_dl + mC * m / l2;
  d[0] = -S * dl_de;
  d[1] = -A / s + mB / (s * lambda) - mC / lambda;
  d[2] = lambda * dl_dlambda;
  dtheta = 1.0 / theta + S * y * dl_de;
  if (Eu != nullptr || TE != nullptr) {
    // u given e (sv units): N+(mu*, s*^2) with mu* = (m - e lambda^2)/s^2, s* = lambda/s.
    const double mu = (m - e * l2) / (s * s), sd = lambda / s, r = mu / sd;
    double mr = 0.0, mt = 0.0;
    const double lr = LogNormalCdfTail(r, mr);
    if (Eu != nullptr) *Eu = (mu + sd * mr) / theta;
    if (TE != nullptr) {
      const double u = mu / theta, su = sd / theta;
      *TE = std::exp(-u + 0.5 * su * su + LogNormalCdfTail(r - su, mt) - lr);
    }
  }
  return std::log(theta) - std::log(s) - kHalfLogTwoPi - 0.5 * A * A + lnB - lnC;
}

namespace {

// The scale list of u without ONE (the variables of equation 3 after its constant).
std::vector<int> ScaleVariables(const RandomParametersModelRecord& M) {
  std::vector<int> list;
  for (int i = 1; i <= M.layout.KX; ++i)
    if (M.equation[Z(i - 1)] == 3 && M.regressors[Z(i - 1)] != 1)
      list.push_back(M.regressors[Z(i - 1)]);
  return list;
}

// What the plain run's B gives the start: the coefficients of equations 1 and 2 on the data's
// scale (by position in the lists), the scale function of u as ln su(i) = g'h over ONE and the
// scale list, and the scale 1/theta the first two equations are divided by.
struct TruncatedFrontierStart {
  Vec mean_coefficients;   // the plain run's mean list (ONE last when not named)
  Vec scale_coefficients;  // ONE first, then the scale list
  double scale = 1.0;
  bool has_means = false;
};

// Without scale variables (ONE alone in equation 3): lambda and sigma (B's last two, or LMDA and
// S), sv the scale and ln lambda the constant of equation 3.
bool HomoscedasticStart(const Vec& B, int K1, int R, TruncatedFrontierStart& s) {
  int err = 0;
  s.has_means = static_cast<int>(B.size()) >= K1 + R + 2;
  const double lambda = s.has_means ? B[Z(K1 + R)] : ResultScalar(kScalarLmda);
  const double sigma = s.has_means ? B[Z(K1 + R + 1)] : ResultScalar(kScalarS);
  if (!(lambda > 0.0)) {
    ReportErrorText(kFrontierStartError, "Starting value for LAMBDA=su/sv is not positive.", err);
    return false;
  }
  if (!(sigma > 0.0)) {
    ReportErrorText(kFrontierStartError, "Starting value for SIGMA=sqr(s2u+s2v) is not positive.",
                    err);
    return false;
  }
  if (s.has_means) s.mean_coefficients.assign(B.begin() + K1, B.begin() + K1 + R);
  s.scale = sigma / std::sqrt(1.0 + lambda * lambda);
  s.scale_coefficients = {std::log(lambda)};
  return true;
}

// With scale variables: the plain heteroscedastic run. Without a mean list it is the
// heteroscedastic half normal (b, the variance list of v, then that of u with its constant:
// ln su(i)^2, halved); with one the heteroscedastic truncated normal (b, the mean list,
// ln su0, ln sv0, the scale list of u: ln su(i) as it stands). su0 = exp of the constant's
// coefficient is the scale (theta = 1/su0), and ln(1/su0) joins the constant of equation 3.
bool HeteroscedasticStart(const RandomParametersModelRecord& M, const Vec& B, int K1, int R,
                          TruncatedFrontierStart& s) {
  const int U = static_cast<int>(ScaleVariables(M).size());
  const int n = static_cast<int>(B.size());
  s.has_means = !M.u_means.empty();
  const int needed = s.has_means ? K1 + R + 2 + U : K1 + 2 + U;
  if (n < needed) {
    int err = 0;
    ReportErrorText(kFrontierStartError, "Expected to find B from previous FRON..;PAR command.",
                    err);
    return false;
  }
  if (s.has_means) {
    s.mean_coefficients.assign(B.begin() + K1, B.begin() + K1 + R);
    s.scale_coefficients = {B[Z(K1 + R)]};
    s.scale_coefficients.insert(s.scale_coefficients.end(), B.begin() + K1 + R + 2,
                                B.begin() + K1 + R + 2 + U);
  } else {
    for (int j = n - U - 1; j < n; ++j) s.scale_coefficients.push_back(0.5 * B[Z(j)]);
  }
  s.scale = std::exp(s.scale_coefficients[0]);
  s.scale_coefficients[0] += std::log(1.0 / s.scale);
  return true;
}

}  // namespace

bool PreviousTruncatedFrontierStartValues(const RandomParametersModelRecord& M, Vec& b, int& K0) {
  const RandomParametersLayout& Y = M.layout;
  const ModelVariableListRecord& L = ModelVariableList;
  const Vec B = RandomParametersNamedMatrix("B");
  const std::vector<int> means = PlainMeanList(M);
  const std::vector<int> scales = ScaleVariables(M);
  const int K1 = L.rhs_count, R = static_cast<int>(means.size());
  int err = 0;
  if (static_cast<int>(B.size()) < K1) {
    ReportErrorText(kFrontierStartError, "Expected to find B from previous FRON..;PAR command.",
                    err);
    return false;
  }
  TruncatedFrontierStart s;
  if (!(scales.empty() ? HomoscedasticStart(B, K1, R, s) : HeteroscedasticStart(M, B, K1, R, s)))
    return false;
  // B's coefficient of variable v in equation e (0 when B does not hold it).
  const auto coefficient = [&](int v, int e) {
    if (e == 1) {
      return PreviousCoefficient(B, v);
    } else if (e == 2 && s.has_means) {
      for (int j = 1; j <= R; ++j)
        if (means[Z(j - 1)] == v) return s.mean_coefficients[Z(j - 1)];
    } else if (e == 3) {
      if (v == 1) return s.scale_coefficients[0];
      for (std::size_t j = 0; j < scales.size(); ++j)
        if (scales[j] == v && j + 1 < s.scale_coefficients.size())
          return s.scale_coefficients[j + 1];
    }
    return 0.0;
  };
  for (int i = 1; i <= Y.KX; ++i) {
    const int e = M.equation[Z(i - 1)], v = M.regressors[Z(i - 1)];
    b[Z(i)] = e == 3 ? coefficient(v, e) : coefficient(v, e) / s.scale;
  }
  b[Z(Y.Core() + 1)] = 1.0 / s.scale;
  K0 = Y.KX + 1;
  return true;
}

void ReportTruncatedFrontierScale(const RandomParametersModelRecord& M, Vec& b, Vec& V) {
  const int K = M.layout.K;
  const double s = 1.0 / b[Z(K)];
  Vec G(Z(K * K + 1), 0.0);
  const Mat1<double> g(G, K, K);
  for (int i = 1; i <= K; ++i) g(i, i) = 1.0;
  for (int i = 1; i < K; ++i) {
    const int e = EquationOf(M, i);
    if (e != 1 && e != 2) continue;
    g(i, i) = s;
    g(i, K) = -b[Z(i)] * s * s;
    b[Z(i)] *= s;
  }
  g(K, K) = -s * s;
  b[Z(K)] = s;
  CarryCovariance(K, G, V);
}

std::vector<std::string> TruncatedFrontierHeaderRows(const RandomParametersModelRecord& M,
                                                     const RandomParametersSample& S,
                                                     const Vec& estimated, double& su, double& sv) {
  const RandomParametersLayout& Y = M.layout;
  const int KX = Y.KX, NRP = Y.NRP;
  const double theta = estimated[Z(Y.Core() + 1)];
  sv = 1.0 / theta;
  double sum_su = 0.0, sum_u = 0.0, sum_te = 0.0;
  int count = 0;
  Vec beta(Z(KX + 1), 0.0);
  for (int i = 1; i <= S.N; ++i) {
    for (int j = 1; j <= KX; ++j) beta[Z(j)] = estimated[Z(j)];
    const bool has_means = S.mean.size() >= Z(i) * Z(NRP);
    for (int k = 1; has_means && k <= NRP; ++k)
      beta[Z(Y.Mean(k))] = S.mean[Z(i - 1) * Z(NRP) + Z(k - 1)];
    for (int t = S.first[Z(i - 1)]; t < S.first[Z(i)]; ++t) {
      const double* x = S.x.data() + Z(t) * Z(KX);
      double index[4] = {0.0, 0.0, 0.0, 0.0};
      for (int j = 1; j <= KX; ++j) index[M.equation[Z(j - 1)]] += x[j - 1] * beta[Z(j)];
      double d[3] = {}, dtheta = 0.0, u = 0.0, te = 0.0;
      TruncatedFrontierPeriod(S.form.frontier_sign, S.y[Z(t)], index[1], index[2], index[3], theta,
                              d, dtheta, &u, &te);
      sum_su += std::exp(index[3]) / theta;
      sum_u += u;
      sum_te += te;
      ++count;
    }
  }
  const double n = std::max(count, 1);
  su = sum_su / n;
  const double lambda = su / sv;
  std::vector<std::string> rows;
  if (M.true_random_effects) {
    rows.push_back(std::string(39, '-'));
    rows.push_back("True random effects model specification");
  }
  rows.push_back("Estimated parameters of efficiency dstn");
  rows.push_back(recio::FormatLine("('s(u)     =',F9.5,2X,'s(v)=',F13.5)", {su, sv}));
  rows.push_back(
      recio::FormatLine("('avgE[u|e]=',F9.5,'  avgE[TE|e]=',F7.5)", {sum_u / n, sum_te / n}));
  rows.push_back(recio::FormatLine("('Lambda   = su/sv         = ',F12.5)", {lambda}));
  rows.push_back(recio::FormatLine("('Gamma    = su2/(su2+sv2) = ',F12.5)",
                                   {lambda * lambda / (1.0 + lambda * lambda)}));
  return rows;
}

void TruncatedFrontierLabels(const RandomParametersModelRecord& M, EstimationResult& r) {
  const RandomParametersLayout& Y = M.layout;
  const int K = Y.K;
  int means = 0, scales = 0;
  bool mean_heading = false, scale_heading = false;
  for (int i = 1; i <= Y.KX; ++i) {
    const int e = M.equation[Z(i - 1)];
    if (e == 1) continue;
    EngineName name;
    GetVariableName(M.regressors[Z(i - 1)], name);
    const std::string text = name.str().substr(0, 6);
    const int slot = e == 2 ? kMeanLabelSlot + ++means : kScaleLabelSlot + ++scales;
    r.codes[Z(i)] = slot;
    r.label_slots.push_back({slot, (e == 2 ? "mu" : "su") + text});
    if (e == 2 && !mean_heading) {
      r.blocks.push_back({i, 6, "Mean of underlying truncated normal"});
      mean_heading = true;
    }
    if (e == 3 && !scale_heading) {
      r.blocks.push_back({i, 7, "Log of standard deviation of half normal u(i,t)"});
      scale_heading = true;
    }
  }
  FrontierBlockHeadings(M, r);
  r.codes[Z(K)] = kSigmaVSlot;
  r.label_slots.push_back({kSigmaVSlot, "Sigma(v)"});
  r.blocks.push_back({K, 9, "Sigma(v) from symmetric disturbance v(i,t)."});
  std::stable_sort(
      r.blocks.begin(), r.blocks.end(),
      [](const ParameterBlock& a, const ParameterBlock& b) { return a.first < b.first; });
}

void AddTruncatedFrontierScalars(double su, double sv, EstimationResult& r) {
  r.scalars.push_back({kScalarS, std::sqrt(su * su + sv * sv)});
  r.scalars.push_back({kScalarLmda, su / sv, "LMDA"});
}

}  // namespace tbk

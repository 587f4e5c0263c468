// The zero-inflated and hurdle count rows of the random-parameters forms (see
// random_parameters_count_regimes.h).
#include "fsrc/mixed/random_parameters_count_regimes.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>

#include "fsrc/core/errors.h"
#include "fsrc/core/scanners.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/mixed/random_parameters_fit.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/special_functions.h"

namespace tbk {

namespace {

std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

// The regime index is bounded as the base models bound it (ln q and ln(1 - q) are formed by
// log1p, so nothing overflows inside the bound).
constexpr double kRegimeIndexBound = 700.0;
// The count index is taken within +-20, as the likelihood takes it.
constexpr double kCountIndexClip = 20.0;
constexpr int kScaleNotPositive = 141;
constexpr int kNoPreviousModel = 697;
constexpr int kZeroInflatedPartials = 221;
constexpr int kHurdlePartials = 222;
constexpr int kRegimeHeading = 7;

// The count probability: ln P_c(y) at a, its derivatives by a (h) and by theta (dtheta).
double CountLog(const PeriodDensityForm& form, const PeriodConstant& c, double y, double a,
                double lambda, double theta, double& h, double& dtheta) {
  if (!form.negbin) {
    h = y - lambda;
    dtheta = 0.0;
    return y * a + c.lnf - lambda;
  }
  const double tl = theta + lambda;
  const double ln_ratio = std::log(theta / tl);
  h = theta * (y - lambda) / tl;
  dtheta = c.dtail + ln_ratio + (lambda - y) / tl;
  return c.lnf + theta * ln_ratio + y * (a - std::log(tl));
}

double ZeroInflatedPeriod(const PeriodDensityForm& form, const PeriodConstant& c, double y,
                          double a, double s, double theta, double& dlda, double& ds,
                          double& dtheta) {
  const double lambda = std::exp(a);
  double h = 0.0, dlt = 0.0;
  const double lnPc = CountLog(form, c, y, a, lambda, theta, h, dlt);
  // q and dq/ds of the splitting equation; ln(1 - q) and d ln(1 - q)/ds.
  double q = 1.0 / (1.0 + std::exp(-s)), dq = q * (1.0 - q);
  double ln_other = -std::log1p(std::exp(s)), dln_other = -q;
  if (form.normal_split) {
    double pdf = 0.0, l0 = 0.0, mills = 0.0;
    const double other = NormalCdfPdfMills(-s, pdf, l0, mills);
    q = 1.0 - other;
    dq = pdf;
    ln_other = std::log(other);
    dln_other = -mills;
  }
  if (y > 0.5) {
    // ln(1 - q) + ln P_c.
    dlda = h;
    ds = dln_other;
    dtheta = dlt;
    return ln_other + lnPc;
  }
  const double Pc = std::exp(lnPc);
  const double P = q + (1.0 - q) * Pc;
  const double share = (1.0 - q) * Pc / P;
  dlda = share * h;
  ds = dq * (1.0 - Pc) / P;
  dtheta = share * dlt;
  return std::log(P);
}

double HurdlePeriod(const PeriodDensityForm& form, const PeriodConstant& c, double y, double a,
                    double s, double theta, double& dlda, double& ds, double& dtheta) {
  const double q = 1.0 / (1.0 + std::exp(-s));
  if (!(y > 0.5)) {
    dlda = dtheta = 0.0;
    ds = -q;
    return -std::log1p(std::exp(s));
  }
  const double lambda = std::exp(a);
  double h = 0.0, dlt = 0.0;
  const double lnPc = CountLog(form, c, y, a, lambda, theta, h, dlt);
  // ln(1 - P_c(0)) and P_c(0)/(1 - P_c(0)) from ln P_c(0).
  double lnP0 = -lambda, r = 0.0;
  if (form.negbin) {
    r = theta / (theta + lambda);
    lnP0 = theta * std::log(r);
  }
  const double ln_positive = std::log(-std::expm1(lnP0));
  const double odds = 1.0 / std::expm1(-lnP0);
  if (form.negbin) {
    dlda = h - theta * lambda / (theta + lambda) * odds;
    dtheta = dlt + (std::log(r) + 1.0 - r) * odds;
  } else {
    dlda = h - lambda * odds;
    dtheta = 0.0;
  }
  ds = 1.0 - q;
  return -std::log1p(std::exp(-s)) + lnPc - ln_positive;
}

// ;ZIP=N...: zero inflation with the normal splitting equation.
bool NormalSplitting(const BaseTypeSwitches& s) {
  std::string_view value;
  return s.zero_inflated && FindSubcommandValue("ZIP", value) && !value.empty() &&
         std::toupper(static_cast<unsigned char>(value[0])) == 'N';
}

}  // namespace

bool IsCountRegimeDensity(PeriodDensity density) {
  return density == PeriodDensity::kZeroInflatedCount || density == PeriodDensity::kHurdleCount;
}

bool CountRegimeDensityOf(const RandomParametersModelRecord& M, PeriodDensityForm& form) {
  const BaseTypeSwitches& s = M.sw;
  if (!s.zero_inflated && !s.hurdle) return false;
  form.density = s.hurdle ? PeriodDensity::kHurdleCount : PeriodDensity::kZeroInflatedCount;
  form.negbin = s.negbin;
  form.regime = static_cast<int>(M.regime_list.size());
  form.normal_split = NormalSplitting(s);
  return true;
}

std::string UnbuiltCountRegimeRequest() {
  std::string_view value;
  // ;ZIP=N… is the normal splitting equation.
  if (FindSubcommandValue("ZIP", value) && !value.empty() &&
      std::toupper(static_cast<unsigned char>(value[0])) != 'N')
    return "ZIP=" + std::string(value);
  if (FindSubcommandValue("HUR", value) && !value.empty()) return "Hurdle=list";
  return {};
}

std::vector<int> CountRegimeVariables(const RandomParametersModelRecord& M) {
  const ModelVariableListRecord& L = ModelVariableList;
  std::vector<int> list;
  for (int i = 1; i <= L.instrument_count; ++i)
    list.push_back(L.entry[Z(L.lhs_count + L.rhs_count + i)]);
  if (!list.empty()) return list;
  if (!M.sw.hurdle) return {1};
  for (int i = 1; i <= L.rhs_count; ++i) list.push_back(L.entry[Z(L.lhs_count + i)]);
  return list;
}

int CountRegimeTail(const PeriodDensityForm& form) {
  return form.regime + (form.negbin ? 1 : 0);
}

int CheckCountRegimeTail(const PeriodDensityForm& form, const double* tail) {
  return form.negbin && !(tail[form.regime] > 0.0) ? kScaleNotPositive : 0;
}

void CountRegimeConstant(const PeriodDensityForm& form, double y, const double* tail,
                         PeriodConstant& c) {
  if (!form.negbin) {
    c.lnf = -LogGamma(y + 1.0);
    return;
  }
  const double theta = tail[form.regime];
  c.lnf = LogGamma(theta + y) - LogGamma(theta) - LogGamma(y + 1.0);
  c.dtail = Digamma(theta + y) - Digamma(theta);
}

double CountRegimePeriod(const PeriodDensityForm& form, const PeriodConstant& c, double y, double a,
                         const double* tail, double& dlda, double* dtail) {
  const int K2 = form.regime;
  double s = 0.0;
  for (int m = 0; m < K2; ++m) s += tail[m] * c.regime[m];
  // Beyond its bound the regime index is constant: its coefficients' derivatives vanish there.
  const bool bounded = std::fabs(s) > kRegimeIndexBound;
  s = std::clamp(s, -kRegimeIndexBound, kRegimeIndexBound);
  const double theta = form.negbin ? tail[K2] : 0.0;
  double ds = 0.0, dtheta = 0.0;
  const double lnf = form.density == PeriodDensity::kHurdleCount
                         ? HurdlePeriod(form, c, y, a, s, theta, dlda, ds, dtheta)
                         : ZeroInflatedPeriod(form, c, y, a, s, theta, dlda, ds, dtheta);
  if (bounded) ds = 0.0;
  for (int m = 0; m < K2; ++m) dtail[m] = ds * c.regime[m];
  if (form.negbin) dtail[K2] = dtheta;
  return lnf;
}

double CountRegimeMean(const PeriodDensityForm& form, const PeriodConstant& c, double a,
                       const double* tail) {
  const int K2 = form.regime;
  double s = 0.0;
  for (int m = 0; m < K2; ++m) s += tail[m] * c.regime[m];
  s = std::clamp(s, -kRegimeIndexBound, kRegimeIndexBound);
  const double lambda = std::exp(std::clamp(a, -kCountIndexClip, kCountIndexClip));
  if (form.density == PeriodDensity::kHurdleCount) {
    const double q = 1.0 / (1.0 + std::exp(-s));
    const double lnP0 = form.negbin ? tail[K2] * std::log(tail[K2] / (tail[K2] + lambda)) : -lambda;
    return q * lambda / -std::expm1(lnP0);
  }
  const double q = form.normal_split ? NormalCdf(s) : 1.0 / (1.0 + std::exp(-s));
  return (1.0 - q) * lambda;
}

bool PreviousHurdleCoefficients(int KX, int K2, bool negbin, std::vector<double>& gamma) {
  const std::vector<double> B = RandomParametersNamedMatrix("B");
  if (static_cast<int>(B.size()) != KX + K2 + (negbin ? 1 : 0)) {
    int err = 0;
    ReportErrorText(kNoPreviousModel, "Did not find appropriate B from previous model.", err);
    return false;
  }
  gamma.assign(B.begin() + KX, B.begin() + KX + K2);
  return true;
}

bool CountRegimeStartValues(const RandomParametersModelRecord& M, const RandomParametersSample& S,
                            std::vector<double>& b, int& K0) {
  const RandomParametersLayout& Y = S.layout;
  const int KX = Y.KX, K2 = S.form.regime, at = Y.Core();
  for (int m = 1; m <= K2; ++m) b[Z(at + m)] = 0.0;
  if (M.sw.hurdle) {
    std::vector<double> gamma;
    if (!PreviousHurdleCoefficients(KX, K2, S.form.negbin, gamma)) return false;
    for (int m = 1; m <= K2; ++m) b[Z(at + m)] = gamma[Z(m - 1)];
  }
  if (S.form.negbin) b[Z(at + K2 + 1)] = 1.0;
  K0 = KX + CountRegimeTail(S.form);
  return true;
}

void CountRegimeLabels(const RandomParametersModelRecord& M, EstimationResult& r) {
  const int first = M.layout.Core() + 1;
  const int K2 = static_cast<int>(M.regime_list.size());
  for (int m = 1; m <= K2; ++m) r.codes[Z(first + m - 1)] = M.regime_list[Z(m - 1)];
  r.blocks.push_back({first, kRegimeHeading,
                      M.sw.hurdle ? "Variables in hurdle participation equation"
                                  : "Variables in ZERO regime logit probability"});
}

PartialsSetup CountRegimePartials(const RandomParametersModelRecord& M,
                                  const std::vector<double>& b, const std::vector<double>& V) {
  const RandomParametersLayout& Y = M.layout;
  const int K = Y.K, KX = Y.KX;
  // The kept rows: the coefficients and the tail.
  std::vector<int> at;
  for (int i = 1; i <= KX; ++i) at.push_back(i);
  for (int i = Y.Core() + 1; i <= K; ++i) at.push_back(i);
  const int n = static_cast<int>(at.size());
  PartialsSetup p;
  // The stored zero-inflation function's regime is logistic: none for the normal splitting.
  if (NormalSplitting(M.sw)) return p;
  p.type = M.sw.hurdle ? kHurdlePartials : kZeroInflatedPartials;
  p.b.assign(1, 0.0);
  for (int i : at) p.b.push_back(b[Z(i)]);
  double count_sd = 0.0;
  for (int k = 1; k <= Y.NRP; ++k)
    if (M.regressors[Z(Y.Mean(k) - 1)] == 1) count_sd = std::fabs(b[Z(Y.Scale(k))]);
  p.b.insert(p.b.end(), {count_sd, 0.0, 0.0});
  p.V.assign(Z(n * n + 1), 0.0);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j)
      p.V[Z((i - 1) * n + j)] = V[Z((at[Z(i - 1)] - 1) * K + at[Z(j - 1)])];
  p.list.assign(1, 0);
  for (int v : M.regressors) p.list.push_back(v);
  for (int v : M.regime_list) p.list.push_back(v);
  if (M.sw.negbin) p.list.push_back(0);
  p.m1 = KX;
  p.m2 = n;
  return p;
}

}  // namespace tbk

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
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/special_functions.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// The regime index is bounded as the base models bound it (ln q and ln(1 - q) are formed by
// log1p, so nothing overflows inside the bound).
constexpr double kRegimeIndexBound = 700.0;
// The count index is taken within +-20, as the likelihood takes it.
constexpr double kCountIndexClip = 20.0;
constexpr int kZeroInflatedPartials = 221;
constexpr int kHurdlePartials = 222;
constexpr int kRegimeHeading = 7;
constexpr int kNoCountHeterogeneity = 695;
// The start of the regime heterogeneity's standard deviation (the random parameters' scales
// start there too).
constexpr double kRegimeScaleStart = 0.1;
// The map's value slot that holds 0.0.
constexpr int kZeroValueSlot = 50;
// The label slots of the regime heterogeneity's pair.
constexpr int kRegimeScaleSlot = 995;
constexpr int kRegimeCovarianceSlot = 994;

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

// The position of theta in the tail: after the regime coefficients and the heterogeneity pair.
int DispersionAt(const PeriodDensityForm& form) {
  return form.regime + (form.regime_heterogeneity ? 2 : 0);
}

// The regime index z'g (+ S w' + C w under the regime heterogeneity), unbounded.
double RegimeIndex(const PeriodDensityForm& form, const PeriodConstant& c, const double* tail) {
  const int K2 = form.regime;
  double s = 0.0;
  for (int m = 0; m < K2; ++m) s += tail[m] * c.regime[m];
  if (form.regime_heterogeneity) s += tail[K2] * c.regime_own + tail[K2 + 1] * c.regime_shared;
  return s;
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
  form.regime_exogenous = FindShortSubcommand("EXO");
  form.regime_heterogeneity = CountRegimeHeterogeneityAsked(M);
  form.count_draw = CountHeterogeneityParameter(M);
  return true;
}

bool CountRegimeHeterogeneityAsked(const RandomParametersModelRecord& M) {
  return (M.sw.zero_inflated || M.sw.hurdle) &&
         (FindShortSubcommand("END") || FindShortSubcommand("EXO"));
}

int CountHeterogeneityParameter(const RandomParametersModelRecord& M) {
  const RandomParametersLayout& Y = M.layout;
  for (int k = 1; k <= Y.NRP; ++k)
    if (M.regressors[Z(Y.Mean(k) - 1)] == 1) return k;
  return 0;
}

std::string UnbuiltCountRegimeRequest() {
  std::string_view value;
  // ;ZIP=N… is the normal splitting equation.
  if (FindSubcommandValue("ZIP", value) && !value.empty() &&
      std::toupper(static_cast<unsigned char>(value[0])) != 'N')
    return "ZIP=" + std::string(value);
  if (FindSubcommandValue("HUR", value) && !value.empty()) return "Hurdle=list";
  // The regime heterogeneity takes one draw per replication: not the autocorrelated form's
  // draws per period.
  if (FindShortSubcommand("AR1") && (FindShortSubcommand("END") || FindShortSubcommand("EXO")))
    return FindShortSubcommand("EXO") ? "AR1 with ;EXO" : "AR1 with ;END";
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
  return DispersionAt(form) + (form.negbin ? 1 : 0);
}

int CheckCountRegimeTail(const PeriodDensityForm& form, const double* tail) {
  return form.negbin && !(tail[DispersionAt(form)] > 0.0) ? kScaleNotPositive : 0;
}

void CountRegimeConstant(const PeriodDensityForm& form, double y, const double* tail,
                         PeriodConstant& c) {
  if (!form.negbin) {
    c.lnf = -LogGamma(y + 1.0);
    return;
  }
  const double theta = tail[DispersionAt(form)];
  c.lnf = LogGamma(theta + y) - LogGamma(theta) - LogGamma(y + 1.0);
  c.dtail = Digamma(theta + y) - Digamma(theta);
}

double CountRegimePeriod(const PeriodDensityForm& form, const PeriodConstant& c, double y, double a,
                         const double* tail, double& dlda, double* dtail) {
  const int K2 = form.regime, nb = DispersionAt(form);
  double s = RegimeIndex(form, c, tail);
  // Beyond its bound the regime index is constant: its coefficients' derivatives vanish there.
  const bool bounded = std::fabs(s) > kRegimeIndexBound;
  s = std::clamp(s, -kRegimeIndexBound, kRegimeIndexBound);
  const double theta = form.negbin ? tail[nb] : 0.0;
  double ds = 0.0, dtheta = 0.0;
  const double lnf = form.density == PeriodDensity::kHurdleCount
                         ? HurdlePeriod(form, c, y, a, s, theta, dlda, ds, dtheta)
                         : ZeroInflatedPeriod(form, c, y, a, s, theta, dlda, ds, dtheta);
  if (bounded) ds = 0.0;
  for (int m = 0; m < K2; ++m) dtail[m] = ds * c.regime[m];
  if (form.regime_heterogeneity) {
    dtail[K2] = ds * c.regime_own;
    dtail[K2 + 1] = ds * c.regime_shared;
  }
  if (form.negbin) dtail[nb] = dtheta;
  return lnf;
}

double CountRegimeMean(const PeriodDensityForm& form, const PeriodConstant& c, double a,
                       const double* tail) {
  const int nb = DispersionAt(form);
  const double s = std::clamp(RegimeIndex(form, c, tail), -kRegimeIndexBound, kRegimeIndexBound);
  const double lambda = std::exp(std::clamp(a, -kCountIndexClip, kCountIndexClip));
  if (form.density == PeriodDensity::kHurdleCount) {
    const double q = 1.0 / (1.0 + std::exp(-s));
    const double lnP0 = form.negbin ? tail[nb] * std::log(tail[nb] / (tail[nb] + lambda)) : -lambda;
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
  const int pair = S.form.regime_heterogeneity ? 2 : 0;
  if (pair != 0) {
    // S off zero, where the likelihood is flat in it (its sign is not identified); C at zero.
    b[Z(at + K2 + 1)] = kRegimeScaleStart;
    b[Z(at + K2 + 2)] = 0.0;
  }
  if (S.form.negbin) b[Z(at + K2 + pair + 1)] = 1.0;
  // The base model's parameters; the covariance ;EXO holds is no restriction the likelihood
  // ratio test counts either.
  K0 = KX + K2 + (S.form.negbin ? 1 : 0) + (S.form.regime_exogenous ? 1 : 0);
  return true;
}

bool CountRegimeHeterogeneityHasItsDraw(const RandomParametersModelRecord& M) {
  // The count heterogeneity the covariance of ;END loads is the random constant's draw.
  if (!CountRegimeHeterogeneityAsked(M) || FindShortSubcommand("EXO") ||
      CountHeterogeneityParameter(M) > 0)
    return true;
  int err = 0;
  ReportErrorText(kNoCountHeterogeneity, "Regime heterogeneity (;END) needs ONE random in ;FCN=.",
                  err);
  return false;
}

bool IsRegimeHeterogeneityParameter(const PeriodDensityForm& form, const RandomParametersLayout& Y,
                                    int i) {
  const int first = Y.Core() + form.regime + 1;
  return IsCountRegimeDensity(form.density) && form.regime_heterogeneity && i >= first &&
         i <= first + 1;
}

void HoldExogenousRegimeCovariance(const PeriodDensityForm& form, const RandomParametersLayout& Y,
                                   std::vector<int>& map, int& npar) {
  if (!IsCountRegimeDensity(form.density) || !form.regime_exogenous) return;
  const int at = Y.Core() + form.regime + 2;
  const int m = map[Z(at)];
  if (m <= 0) return;
  map[Z(at)] = -kZeroValueSlot;
  // A free index that another parameter shares stays; else the later indices close up.
  if (std::count(map.begin() + 1, map.end(), m) > 0) return;
  for (std::size_t i = 1; i < map.size(); ++i)
    if (map[i] > m) --map[i];
  --npar;
}

void CountRegimeLabels(const RandomParametersModelRecord& M, const PeriodDensityForm& form,
                       EstimationResult& r) {
  const int first = M.layout.Core() + 1;
  const int K2 = static_cast<int>(M.regime_list.size());
  for (int m = 1; m <= K2; ++m) r.codes[Z(first + m - 1)] = M.regime_list[Z(m - 1)];
  r.blocks.push_back({first, kRegimeHeading,
                      M.sw.hurdle ? "Variables in hurdle participation equation"
                                  : "Variables in ZERO regime logit probability"});
  if (!form.regime_heterogeneity) return;
  // The count equation's blocks are named as such.
  for (ParameterBlock& block : r.blocks) {
    if (block.number == 1) block.heading = "Nonrandom parameters in count equation";
    if (block.number == 2) block.heading = "Means for random parameters in count equation";
    if (block.number == 3) block.heading = "Standard deviation of count equation heterogeneity";
  }
  const int p = first + K2;
  r.codes[Z(p)] = kRegimeScaleSlot;
  r.codes[Z(p + 1)] = kRegimeCovarianceSlot;
  r.label_slots.push_back({kRegimeScaleSlot, "Sgma(vh)"});
  r.label_slots.push_back({kRegimeCovarianceSlot, "C(vh,uc)"});
  r.blocks.push_back({p, 10, "Standard deviation of hurdle equation heterogeneity"});
  // The correlation of the regime's heterogeneity with the count's draw; a negative one takes
  // one more column than the positive form's F7.5 (which would print asterisks).
  const double S = r.b[Z(p)], C = r.b[Z(p + 1)];
  const double d = std::sqrt(C * C + S * S);
  const double rho = d > 0.0 ? C / d : 0.0;
  r.blocks.push_back({p + 1, 11,
                      recio::FormatLine(rho < 0.0 ? "('Covariance parameter for endogeneity. "
                                                    "(Correlation =',F8.5,')')"
                                                  : "('Covariance parameter for endogeneity. "
                                                    "(Correlation =',F7.5,')')",
                                        {rho})});
}

void ReportCountRegimeHeterogeneity(const RandomParametersModelRecord& M,
                                    const PeriodDensityForm& form, std::vector<double>& b,
                                    std::vector<double>& V) {
  if (!IsCountRegimeDensity(form.density) || !form.regime_heterogeneity) return;
  const RandomParametersLayout& Y = M.layout;
  const int K = Y.K, p = Y.Core() + form.regime + 1;
  b[Z(p)] = std::fabs(b[Z(p)]);
  // The count heterogeneity's scale is shown positive: its draw changes sign with it, and so
  // does the covariance that loads that draw (the row and column of V with it).
  const int k = form.count_draw;
  if (k == 0 || !(b[Z(Y.Scale(k))] < 0.0)) return;
  const int c = p + 1;
  b[Z(c)] = -b[Z(c)];
  const Mat1<double> v(V, K, K);
  for (int j = 1; j <= K; ++j) {
    if (j == c) continue;
    v(c, j) = -v(c, j);
    v(j, c) = -v(j, c);
  }
}

PartialsSetup CountRegimePartials(const RandomParametersModelRecord& M,
                                  const PeriodDensityForm& form, const std::vector<double>& b,
                                  const std::vector<double>& V) {
  const RandomParametersLayout& Y = M.layout;
  const int K = Y.K, KX = Y.KX;
  // The kept rows: the coefficients and the tail (the regime heterogeneity's pair goes with the
  // three values after them).
  std::vector<int> at;
  for (int i = 1; i <= KX; ++i) at.push_back(i);
  for (int i = Y.Core() + 1; i <= K; ++i)
    if (!IsRegimeHeterogeneityParameter(form, Y, i)) at.push_back(i);
  const int n = static_cast<int>(at.size());
  PartialsSetup p;
  // The stored zero-inflation function's regime is logistic: none for the normal splitting.
  if (NormalSplitting(M.sw)) return p;
  p.type = M.sw.hurdle ? kHurdlePartials : kZeroInflatedPartials;
  p.b.assign(1, 0.0);
  for (int i : at) p.b.push_back(b[Z(i)]);
  const int k = CountHeterogeneityParameter(M);
  const double count_scale = k > 0 ? b[Z(Y.Scale(k))] : 0.0;
  // The fitted function forms the regime index as z'g + c1 h + c2 h', h the count's draw (its
  // constant's scale the first value), h' the regime's own: c1 is the covariance, which loads
  // the count's draw, and c2 the regime's standard deviation, as the likelihood pairs them; the
  // covariance changes sign with a count scale shown positive.
  double own = 0.0, shared = 0.0;
  if (form.regime_heterogeneity) {
    const int at = Y.Core() + form.regime + 1;
    own = std::fabs(b[Z(at)]);
    shared = count_scale < 0.0 ? -b[Z(at + 1)] : b[Z(at + 1)];
  }
  p.b.insert(p.b.end(), {std::fabs(count_scale), shared, own});
  p.V.assign(Z(n * n + 1), 0.0);
  const Mat1<double> pv(p.V, n, n);
  const Mat1<const double> v(V, K, K);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) pv(i, j) = v(at[Z(i - 1)], at[Z(j - 1)]);
  p.list.assign(1, 0);
  for (int v : M.regressors) p.list.push_back(v);
  for (int v : M.regime_list) p.list.push_back(v);
  if (M.sw.negbin) p.list.push_back(0);
  p.m1 = KX;
  p.m2 = n;
  return p;
}

}  // namespace tbk

// Partial effects at the means of the random-parameters and latent-class forms (see
// random_parameters_effects.h).
#include "fsrc/mixed/random_parameters_effects.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/table.h"
#include "fsrc/count/count_effects_hooks.h"
#include "fsrc/count/count_limits.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/partials_model_setup.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/ordered_marginal_effects.h"
#include "fsrc/mixed/random_parameters_count_regimes.h"
#include "fsrc/mixed/random_parameters_loglinear.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/loglinear_terms.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/special_functions.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr int kOrderedOutcomeLimit = 9;

}  // namespace

int ExtractSubmatrix(const Vec& src, int p, int q, Vec& dst, int r, int s, int row0, int col0) {
  if (row0 < 1 || col0 < 1 || row0 + r - 1 > p || col0 + s - 1 > q) return 1;
  dst.assign(Z(r * s + 1), 0.0);
  const Mat1<const double> sv(src, p, q);
  const Mat1<double> d(dst, r, s);
  for (int i = 1; i <= r; ++i)
    for (int j = 1; j <= s; ++j) d(i, j) = sv(row0 + i - 1, col0 + j - 1);
  return 0;
}

void WritePartialEffectsBox(bool latent_class, double E, double g) {
  const std::string rule = "+-------------------------------------------+";
  WriteOutputLine(rule);
  WriteOutputLine("| Partial derivatives of expected val. with |");
  WriteOutputLine("| respect to the vector of characteristics. |");
  WriteOutputLine("| They are computed at the means of the Xs. |");
  WriteOutputLine(recio::FormatLine("('| ',A33,F8.4,' |')",
                                    {std::string("Conditional Mean at Sample Point "), E}));
  WriteOutputLine(recio::FormatLine("('| ',A33,F8.4,' |')",
                                    {std::string("Scale Factor for Marginal Effects"), g}));
  if (latent_class) WriteOutputLine("| B for latent class model is a wghted avrg.|");
  WriteOutputLine(rule);
}

MeanEffectsBase LoglinearEffectsBase(int form) {
  switch (form) {
    case kLoglinExponential:
      return MeanEffectsBase::kExponential;
    case kLoglinGamma:
      return MeanEffectsBase::kGamma;
    case kLoglinWeibull:
      return MeanEffectsBase::kWeibull;
    case kLoglinInverseGaussian:
      return MeanEffectsBase::kInverseGaussian;
    case kLoglinRayleigh:
      return MeanEffectsBase::kRayleigh;
    case kLoglinPower:
      return MeanEffectsBase::kPower;
    case kLoglinGeometric:
      return MeanEffectsBase::kGeometric;
    case kLoglinBinomial:
      return MeanEffectsBase::kBinomial;
    default:
      return MeanEffectsBase::kNone;
  }
}

MeanEffectsBase MeanEffectsBaseOf(const RandomParametersModelRecord& M,
                                  const PeriodDensityForm& form) {
  switch (form.density) {
    case PeriodDensity::kProbit:
      return form.fractional ? MeanEffectsBase::kNone : MeanEffectsBase::kProbit;
    case PeriodDensity::kLogit:
      return form.fractional ? MeanEffectsBase::kNone : MeanEffectsBase::kLogit;
    case PeriodDensity::kCompLogLog:
      return MeanEffectsBase::kCompLogLog;
    case PeriodDensity::kGompertz:
      return MeanEffectsBase::kGompertz;
    case PeriodDensity::kArcTangent:
      return MeanEffectsBase::kArcTangent;
    case PeriodDensity::kPoisson:
      if (form.censored) return MeanEffectsBase::kCensoredCount;
      return form.truncated ? MeanEffectsBase::kTruncatedCount : MeanEffectsBase::kCount;
    case PeriodDensity::kNegativeBinomial:
      return M.sw.stratification || form.truncated ? MeanEffectsBase::kNone
                                                   : MeanEffectsBase::kCount;
    case PeriodDensity::kTobit:
      return MeanEffectsBase::kTobit;
    case PeriodDensity::kTruncation:
      return MeanEffectsBase::kTruncation;
    case PeriodDensity::kOrdered:
      return MeanEffectsBase::kOrdered;
    case PeriodDensity::kZeroInflatedCount:
      return MeanEffectsBase::kZeroInflated;
    case PeriodDensity::kHurdleCount:
      return form.negbin ? MeanEffectsBase::kNegbinHurdle : MeanEffectsBase::kPoissonHurdle;
    case PeriodDensity::kLoglinear:
      return LoglinearEffectsBase(form.loglinear);
    default:
      return MeanEffectsBase::kNone;
  }
}

bool MeanEffectsAreBuilt(const RandomParametersModelRecord& M) {
  const BaseTypeSwitches& s = M.sw;
  // The multinomial logit with random effects: its set-up for PARTIALS (latent classes: none).
  if (s.multinomial) return M.latent_class == 0;
  // The zero-inflated and hurdle counts and the loglinear regressions, and the random-parameters
  // form of the endogenous stratification model (not its latent classes).
  if (s.zero_inflated || s.hurdle || IsLoglinearBaseType(M.type)) return true;
  if (s.stratification) return true;
  // NB-X at the means of its random parameters (shifted by any heterogeneity in their means).
  if (s.negbin_x) return M.latent_class == 0;
  if (s.negbin_x || s.stratification || s.zero_inflated || s.hurdle || s.frontier_like ||
      s.two_equations || s.selection || s.re_selection || s.grouped)
    return false;
  // The censored Poisson with its censoring indicator (the second LHS name): each count is its
  // own limit, so there is no mean limit.
  if (s.poisson && M.second_dependent > 0) return false;
  return s.binary_choice || s.poisson || s.negbin || s.tobit || s.truncation || s.ordered;
}

std::string UnbuiltEffectsRequest(const RandomParametersModelRecord& M) {
  const int at = ModelCommandSwitches.Word(kMarketsPosition);
  if (at == 0) return {};
  // The effects are at the means: no evaluation points.
  if (at >= 1 && at <= kCommandBufferLength && CommandBuffer[at] == '=') return "Margin=";
  return MeanEffectsAreBuilt(M) ? std::string() : std::string("Partial effects");
}

namespace {

// The count mean truncated at zero, h(v) = v / (1 - q(v)), q the zero probability (Poisson
// exp(-v), negative binomial (theta / (theta + v))^theta), with h' and h'' by v.
struct TruncatedMean {
  double h = 0.0, dh = 0.0, d2h = 0.0;
};

TruncatedMean TruncatedCountMean(bool negbin, double v, double theta) {
  double q = 0.0, dq = 0.0, d2q = 0.0, m = 0.0;
  if (negbin) {
    const double r = theta / (theta + v);
    q = std::pow(r, theta);
    m = -std::expm1(theta * std::log(r));
    dq = -q * r;
    d2q = q * theta * (theta + 1.0) / ((theta + v) * (theta + v));
  } else {
    q = std::exp(-v);
    m = -std::expm1(-v);
    dq = -q;
    d2q = q;
  }
  TruncatedMean t;
  t.h = v / m;
  t.dh = 1.0 / m + v * dq / (m * m);
  t.d2h = 2.0 * dq / (m * m) + v * d2q / (m * m) + 2.0 * v * dq * dq / (m * m * m);
  return t;
}

// The hurdle's E, g and g' at v = exp(eta): (1 - p0) h(v) and its derivatives by eta.
MeanEffectsScale HurdleScale(bool negbin, double v, double theta, double share) {
  const TruncatedMean t = TruncatedCountMean(negbin, v, theta);
  const double f = 1.0 - share;
  MeanEffectsScale s;
  s.E = f * t.h;
  s.g = f * v * t.dh;
  s.dg = f * (v * t.dh + v * v * t.d2h);
  return s;
}

// The censored Poisson's mean at v and its derivative by v: E[min(Y, L)] (c > 0) or
// E[max(Y, L)] (c < 0). A fractional L (the mean of the periods' limits) enters through the
// regularised incomplete gamma function, F(a) = P(Y <= a - 1) = 1 - P(a, v).
struct CensoredMean {
  double E = 0.0, dE = 0.0;
};

CensoredMean CensoredPoissonMean(double v, double L, double c) {
  const auto F = [&](double a) { return a <= 0.0 ? 0.0 : 1.0 - IncompleteGammaP(a, v); };
  const auto dF = [&](double a) {
    return a <= 0.0 ? 0.0 : -std::exp((a - 1.0) * std::log(v) - v - LogGamma(a));
  };
  if (c > 0.0) return {v * F(L - 1.0) + L * (1.0 - F(L)), F(L - 1.0) + v * dF(L - 1.0) - L * dF(L)};
  return {L * F(L + 1.0) + v * (1.0 - F(L)), L * dF(L + 1.0) + 1.0 - F(L) - v * dF(L)};
}

MeanEffectsScale CensoredScale(double eta, double L, double c) {
  const auto g = [&](double e) {
    const double v = std::exp(std::clamp(e, -100.0, 100.0));
    return v * CensoredPoissonMean(v, L, c).dE;
  };
  const double v = std::exp(std::clamp(eta, -100.0, 100.0));
  MeanEffectsScale s;
  s.E = CensoredPoissonMean(v, L, c).E;
  s.g = g(eta);
  const double h = 1e-5;
  s.dg = (g(eta + h) - g(eta - h)) / (2.0 * h);
  return s;
}

}  // namespace

MeanEffectsScale MeanEffectsScaleAt(MeanEffectsBase base, double eta,
                                    const MeanEffectsShape& shape) {
  MeanEffectsScale s;
  constexpr double kTwoOverPi = 0.6366197723675814;
  constexpr double kRootHalfPi = 1.2533141373155003;
  const double v = std::exp(std::clamp(eta, -100.0, 100.0));
  const double sigma = shape.ancillary, L = shape.L, c = shape.c, P = shape.ancillary;
  switch (base) {
    case MeanEffectsBase::kProbit:
      s.E = NormalCdf(eta);
      s.g = NormalPdf(eta);
      s.dg = -eta * s.g;
      break;
    case MeanEffectsBase::kLogit:
      s.E = 1.0 / (1.0 + 1.0 / v);
      s.g = s.E * (1.0 - s.E);
      s.dg = (1.0 - 2.0 * s.E) * s.g;
      break;
    case MeanEffectsBase::kCompLogLog:
      s.E = -std::expm1(-v);
      s.g = (1.0 - s.E) * v;
      s.dg = (1.0 - v) * s.g;
      break;
    case MeanEffectsBase::kGompertz:
      s.E = std::exp(-1.0 / v);
      s.g = s.E / v;
      s.dg = (1.0 / v - 1.0) * s.g;
      break;
    case MeanEffectsBase::kArcTangent:
      s.E = kTwoOverPi * std::atan(v);
      s.g = kTwoOverPi * v / (1.0 + v * v);
      s.dg = (1.0 - v * v) * s.g / (1.0 + v * v);
      break;
    case MeanEffectsBase::kCount:
    case MeanEffectsBase::kGeometric:
      s.E = s.g = s.dg = v;
      break;
    case MeanEffectsBase::kZeroInflated:
      s.E = s.g = s.dg = (1.0 - shape.share) * v;
      break;
    case MeanEffectsBase::kTruncatedCount: {
      // E = v / (1 - q), q = exp(-v); dg/d eta carries dq/d eta = -v q.
      const double q = std::exp(-v);
      s.E = v / -std::expm1(-v);
      s.g = s.E * (1.0 - s.E * q);
      s.dg = s.g - 2.0 * s.E * s.g * q + s.E * s.E * v * q;
      break;
    }
    case MeanEffectsBase::kPoissonHurdle:
      s = HurdleScale(false, v, 0.0, shape.share);
      break;
    case MeanEffectsBase::kCensoredCount:
      s = CensoredScale(eta, L, c);
      break;
    case MeanEffectsBase::kNegbinHurdle: {
      s = HurdleScale(true, v, P, shape.share);
      // dg/d theta by central differences.
      const double h = 1e-5 * std::max(1.0, P);
      s.dancillary = (HurdleScale(true, v, P + h, shape.share).g -
                      HurdleScale(true, v, P - h, shape.share).g) /
                     (2.0 * h);
      break;
    }
    case MeanEffectsBase::kGammaScale:
      s.E = s.g = s.dg = P * v;
      s.dancillary = v;
      break;
    case MeanEffectsBase::kExponential:
      s.E = 1.0 / v;
      s.g = -s.E;
      s.dg = s.E;
      break;
    case MeanEffectsBase::kGamma:
    case MeanEffectsBase::kInverseGaussian:
      s.E = P / v;
      s.g = -s.E;
      s.dg = s.E;
      s.dancillary = -1.0 / v;
      break;
    case MeanEffectsBase::kWeibull: {
      // The Weibull regression's mean Gamma(1 + 1/P) / lambda.
      const double G = std::exp(LogGamma(1.0 + 1.0 / P));
      s.E = G / v;
      s.g = -s.E;
      s.dg = s.E;
      s.dancillary = G * Digamma(1.0 + 1.0 / P) / (P * P * v);
      break;
    }
    case MeanEffectsBase::kRayleigh:
      s.E = kRootHalfPi / std::sqrt(v);
      s.g = -0.5 * s.E;
      s.dg = -0.5 * s.g;
      break;
    case MeanEffectsBase::kPower: {
      const double r = v / (2.0 + v);
      s.E = (1.0 + v) / (2.0 + v);
      s.g = v / ((2.0 + v) * (2.0 + v));
      s.dg = r * r * (1.0 / v - 2.0 / (2.0 + v));
      break;
    }
    case MeanEffectsBase::kBinomial: {
      const double p = 1.0 / (1.0 + 1.0 / v);
      s.E = shape.trials * p;
      s.g = s.E * (1.0 - p);
      s.dg = (1.0 - 2.0 * p) * s.g;
      break;
    }
    case MeanEffectsBase::kTobit: {
      const double z = c * (eta - L) / sigma;
      const double Pz = NormalCdf(z), f = NormalPdf(z);
      s.E = (1.0 - Pz) * L + Pz * (eta + sigma * c * f / Pz);
      s.g = Pz;
      s.dg = c * f / sigma;
      s.dancillary = -z * f / sigma;
      break;
    }
    case MeanEffectsBase::kTruncation: {
      // E = eta + c sigma lambda(z), lambda = phi/Phi; dE/d eta = 1 - lambda (z + lambda).
      const double z = c * (eta - L) / sigma;
      const double Pz = NormalCdf(z), f = NormalPdf(z), lambda = f / Pz;
      const double dlambda = -lambda * (z + lambda);
      s.E = eta + c * sigma * lambda;
      s.g = 1.0 + dlambda;
      const double dh = -(dlambda * (z + lambda) + lambda * (1.0 + dlambda));
      s.dg = dh * c / sigma;
      s.dancillary = dh * -z / sigma;
      break;
    }
    case MeanEffectsBase::kOrdered:
    case MeanEffectsBase::kNone:
      break;
  }
  return s;
}

void AverageClassBlocks(const Vec& pi, int KC, const Vec& b, const Vec& V, int K, Vec& bbar,
                        Vec& Vbar) {
  const int J = static_cast<int>(pi.size());
  bbar.assign(Z(KC + 1), 0.0);
  Vbar.assign(Z(KC * KC + 1), 0.0);
  for (int c = 1; c <= J; ++c)
    for (int i = 1; i <= KC; ++i) bbar[Z(i)] += pi[Z(c - 1)] * b[Z((c - 1) * KC + i)];
  Vec block;
  for (int c = 1; c <= J; ++c)
    for (int d = 1; d <= J; ++d) {
      if (ExtractSubmatrix(V, K, K, block, KC, KC, (c - 1) * KC + 1, (d - 1) * KC + 1) != 0)
        continue;
      const double w = pi[Z(c - 1)] * pi[Z(d - 1)];
      for (std::size_t e = 1; e < block.size(); ++e) Vbar[e] += w * block[e];
    }
}

namespace {

// D V D' (m x m by rows) for D m x K and V K x K (symmetric), both by rows.
Vec CarriedCovariance(const Vec& D, int m, const Vec& V, int K) {
  Vec out(Z(m * m + 1), 0.0);
  AccumulatePackedQuadraticForm(out.data(), D.data(), V.data(), m, K, 0, 0);
  return out;
}

}  // namespace

MeanEffectsTable ComputeMeanEffects(const MeanEffectsInput& in) {
  const int KX = in.KX, K = in.K;
  double eta = 0.0;
  for (int i = 1; i <= KX; ++i) eta += in.coefficient[Z(i)] * in.means[Z(i)];
  MeanEffectsShape shape = in.shape;
  if (in.ancillary_at > 0) shape.ancillary = in.b[Z(in.ancillary_at)];
  const MeanEffectsScale s = MeanEffectsScaleAt(in.base, eta, shape);
  MeanEffectsTable out;
  out.E = s.E;
  out.g = s.g;
  // D(i, j) = g d coefficient_i / d theta_j + coefficient_i (g' d eta / d theta_j + dg/d theta_j),
  // the last for the ancillary parameter.
  Vec D(Z(KX * K + 1), 0.0);
  const Mat1<double> dm(D, KX, K);
  const Mat1<const double> dc(in.dcoefficient, KX, K);
  for (int i = 1; i <= KX; ++i)
    for (int j = 1; j <= K; ++j) {
      double w = s.dg * in.deta[Z(j)];
      if (j == in.ancillary_at) w += s.dancillary;
      dm(i, j) = s.g * dc(i, j) + in.coefficient[Z(i)] * w;
    }
  out.effect.assign(Z(KX + 1), 0.0);
  out.elasticity.assign(Z(KX + 1), 0.0);
  for (int i = 1; i <= KX; ++i) {
    out.effect[Z(i)] = s.g * in.coefficient[Z(i)];
    out.elasticity[Z(i)] = in.means[Z(i)] * out.effect[Z(i)] / s.E;
  }
  out.V = CarriedCovariance(D, KX, in.V, K);
  return out;
}

// The ordered bases: the coefficients and thresholds (and their covariance) to the ordered
// model's table of effects on every outcome probability.
void PostOrderedMeanEffects(const Vec& b, const Vec& V, const std::vector<int>& regressors, int KX,
                            int M, OrderedDensityLink link) {
  if (M + 2 > kOrderedOutcomeLimit) {
    WriteOutputLine("RP cannot compute ME for ORDERED when J > 9..");
    return;
  }
  std::vector<int> list(Z(KX + 1), 0);
  for (int k = 1; k <= KX; ++k) list[Z(k)] = regressors[Z(k - 1)];
  int mode = 0;
  PrintOrderedMarginalEffects(b.data(), b.data() + KX, V.data(), list.data(), KX, M + 1,
                              static_cast<int>(link), mode);
}

namespace {

void PostMeanEffects(const MeanEffectsInput& in) {
  const MeanEffectsTable t = ComputeMeanEffects(in);
  EstimationResult r;
  r.b = t.effect;
  r.V = t.V;
  r.aux = t.elasticity;
  r.codes.assign(Z(in.KX + 1), 0);
  for (int i = 1; i <= in.KX; ++i) r.codes[Z(i)] = in.regressors[Z(i - 1)];
  WritePartialEffectsBox(in.latent_class, t.E, t.g);
  r.results_header = false;
  r.door = TableDoor::kPartialEffects;
  r.form = CovarianceForm::kUnclustered;
  PublishTable(r);
}

// The rows and columns at[1..n] of the K x K matrix V.
Vec Rearranged(const Vec& V, int K, const std::vector<int>& at) {
  const int n = static_cast<int>(at.size()) - 1;
  Vec out(Z(n * n + 1), 0.0);
  const Mat1<const double> v(V, K, K);
  const Mat1<double> o(out, n, n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) o(i, j) = v(at[Z(i)], at[Z(j)]);
  return out;
}

// A form the set-up could not tell from the others (the fractional response): the fit stands,
// the request is refused.
void RefuseEffectsAfterFit() {
  ReportFormNotAvailable("Partial effects of this model");
}

// The mean limit of the censored and truncated regressions over the kept periods (estimation
// scale, turned back by the sign).
double MeanLimit(const RandomParametersSample& S, double sign) {
  if (S.lower.empty()) return 0.0;
  double sum = 0.0;
  int n = 0;
  for (std::size_t t = 0; t < S.lower.size(); ++t) {
    const bool lower = S.lower[t] > -1e10;
    const double L = lower ? S.lower[t] : S.upper[t];
    if (std::fabs(L) >= 1e10) continue;
    sum += sign * L;
    ++n;
  }
  return n > 0 ? sum / n : 0.0;
}

// The endogenous stratification model's inputs besides b and V: the KX regressors (no
// dispersion list) over the kept periods of S.
StratifiedEffectsInputs StratifiedPeriods(const RandomParametersModelRecord& M,
                                          const RandomParametersSample& S) {
  StratifiedEffectsInputs in;
  in.meanList.assign(1, 0);
  in.meanList.insert(in.meanList.end(), M.regressors.begin(), M.regressors.begin() + S.layout.KX);
  in.dispersionList.assign(1, 0);
  in.N = static_cast<int>(S.y.size());
  in.x = S.x;
  in.offset = S.offset;
  return in;
}

// The endogenous stratification model: the count model's average effects on the mean of the
// observed count at the means of the random parameters, from the KX coefficients and theta (the
// last parameter) with their covariance, over the kept periods.
void ReportStratifiedEffects(const RandomParametersModelRecord& M, const RandomParametersFit& fit) {
  if (CountEffectsHandovers.report_stratified == nullptr) {
    RefuseEffectsAfterFit();
    return;
  }
  const RandomParametersSample& S = fit.sample;
  const RandomParametersLayout& Y = S.layout;
  const int KX = Y.KX, n = KX + 1;
  std::vector<int> at(Z(n + 1), 0);
  for (int k = 1; k <= KX; ++k) at[Z(k)] = k;
  at[Z(n)] = Y.Core() + 1;
  StratifiedEffectsInputs in = StratifiedPeriods(M, S);
  in.b.assign(Z(n + 1), 0.0);
  for (int k = 1; k <= n; ++k) in.b[Z(k)] = fit.b[Z(at[Z(k)])];
  in.V = Rearranged(fit.V, Y.K, at);
  CountEffectsHandovers.report_stratified(in);
}

// NB-X: the count model's effects at the means through its two indices, at the means of the
// random parameters (shifted by the heterogeneity in means at the means of its variables, the
// covariance carried through the shift); the count list is equation 1, the logarithmic list
// equation 2.
void ReportNegbinXRandomEffects(const RandomParametersModelRecord& M,
                                const RandomParametersFit& fit) {
  if (CountEffectsHandovers.report_negbin_x == nullptr) {
    RefuseEffectsAfterFit();
    return;
  }
  const RandomParametersLayout& Y = fit.sample.layout;
  const MeanEffectsInput at_means = RandomParametersEffectsInput(M, fit, fit.b, fit.V);
  NegbinXEffectsInputs in;
  in.dependent = M.dependent;
  in.countList.assign(1, 0);
  in.secondList.assign(1, 0);
  in.countMeans.assign(1, 0.0);
  in.secondMeans.assign(1, 0.0);
  std::vector<int> first, second;
  for (int k = 1; k <= Y.KX; ++k) {
    const bool log_list = M.equation[Z(k - 1)] == 2;
    (log_list ? second : first).push_back(k);
    (log_list ? in.secondList : in.countList).push_back(M.regressors[Z(k - 1)]);
    (log_list ? in.secondMeans : in.countMeans).push_back(M.means[Z(k - 1)]);
  }
  std::vector<int> at(1, 0);
  at.insert(at.end(), first.begin(), first.end());
  at.insert(at.end(), second.begin(), second.end());
  const int n = static_cast<int>(at.size()) - 1, K = Y.K;
  in.b.assign(1, 0.0);
  Vec D(Z(n * K + 1), 0.0);
  const Mat1<double> dm(D, n, K);
  const Mat1<const double> dc(at_means.dcoefficient, Y.KX, K);
  for (int i = 1; i <= n; ++i) {
    in.b.push_back(at_means.coefficient[Z(at[Z(i)])]);
    for (int j = 1; j <= K; ++j) dm(i, j) = dc(at[Z(i)], j);
  }
  in.V = CarriedCovariance(D, n, fit.V, K);
  CountEffectsHandovers.report_negbin_x(in);
}

// The censored Poisson's mean limit over the kept periods and its direction (+1 censored from
// above, -1 from below) as the command gives them.
void CensoredCountLimit(const RandomParametersModelRecord& M, const RandomParametersSample& S,
                        MeanEffectsShape& shape) {
  const ModelCommandSwitchesRecord& sw = ModelCommandSwitches;
  CountLimitKeys keys;
  ReadCountLimitKeys(false, sw.limits_entries, sw.limit_value[At(1)], sw.limit_variable[At(1)],
                     false, M.second_dependent > 0 ? 2 : 1, M.dependent, M.second_dependent, keys);
  shape.c = keys.direction == 1 ? 1.0 : -1.0;
  double sum = 0.0;
  for (int bound : S.bound) sum += bound;
  shape.L = S.bound.empty() ? 0.0 : sum / static_cast<double>(S.bound.size());
}

// The binomial's number of trials: the fixed number, or the mean of the trials variable over
// the kept periods, truncated to an integer.
double MeanTrials(const RandomParametersSample& S) {
  if (S.form.trials_variable == 0 || S.y2.empty()) return S.form.trials;
  double sum = 0.0;
  for (double n : S.y2) sum += n;
  return std::trunc(sum / static_cast<double>(S.y2.size()));
}

// The coefficients at the means are b(1..KX) themselves: the unit derivatives, and the index's
// derivatives the regressors' means.
void SetFixedCoefficients(MeanEffectsInput& in) {
  const int KX = in.KX, K = in.K;
  in.coefficient.assign(in.b.begin(), in.b.begin() + KX + 1);
  in.dcoefficient.assign(Z(KX * K + 1), 0.0);
  const Mat1<double> dc(in.dcoefficient, KX, K);
  in.deta.assign(Z(K + 1), 0.0);
  for (int i = 1; i <= KX; ++i) {
    dc(i, i) = 1.0;
    in.deta[Z(i)] = in.means[Z(i)];
  }
}

}  // namespace

MeanEffectsInput RandomParametersEffectsInput(const RandomParametersModelRecord& M,
                                              const RandomParametersFit& fit, const Vec& reported_b,
                                              const Vec& reported_V) {
  const RandomParametersSample& S = fit.sample;
  const RandomParametersLayout& Y = S.layout;
  MeanEffectsInput in;
  in.base = MeanEffectsBaseOf(M, S.form);
  const int KX = Y.KX, K = Y.K;
  in.KX = KX;
  in.K = K;
  // The censored and truncated regressions in the user's scale (beta, sigma); the others in
  // the scale their probabilities use.
  const bool regression =
      in.base == MeanEffectsBase::kTobit || in.base == MeanEffectsBase::kTruncation;
  in.b = regression ? reported_b : fit.b;
  in.V = regression ? reported_V : fit.V;
  if (regression) {
    in.ancillary_at = Y.Core() + 1;
    in.shape.c = fit.sign;
    in.shape.L = MeanLimit(S, fit.sign);
  }
  in.shape.share = M.zero_share;
  switch (in.base) {
    case MeanEffectsBase::kNegbinHurdle:  // theta closes the tail
      in.ancillary_at = Y.Core() + CountRegimeTail(S.form);
      break;
    case MeanEffectsBase::kGamma:
    case MeanEffectsBase::kWeibull:
    case MeanEffectsBase::kInverseGaussian:
      in.ancillary_at = Y.Core() + 1;
      break;
    case MeanEffectsBase::kBinomial:
      in.shape.trials = MeanTrials(S);
      break;
    case MeanEffectsBase::kCensoredCount:
      CensoredCountLimit(M, S, in.shape);
      break;
    default:
      break;
  }
  in.means.assign(Z(KX + 1), 0.0);
  for (int i = 1; i <= KX; ++i) in.means[Z(i)] = M.means[Z(i - 1)];
  in.regressors = M.regressors;
  SetFixedCoefficients(in);
  if (Y.NZ == 0 || Y.NRP == 0) return in;
  // Heterogeneity in means: random parameter r's mean is shifted by sum_m Delta(r, m) zbar_m,
  // zbar the means of the variables over the kept periods.
  Vec zbar(Z(Y.NZ), 0.0);
  double periods = 0.0;
  for (int i = 1; i <= S.N; ++i) {
    const int T = S.Periods(i);
    periods += T;
    for (int m = 0; m < Y.NZ; ++m) zbar[Z(m)] += T * S.z[Z(i - 1) * Z(Y.NZ) + Z(m)];
  }
  for (double& z : zbar) z /= std::max(periods, 1.0);
  const Mat1<double> dc(in.dcoefficient, KX, K);
  for (int r = 1; r <= Y.NRP; ++r) {
    const int i = Y.Mean(r);
    for (int m = 1; m <= Y.NZ; ++m) {
      const int j = Y.MeanShift(r, m);
      in.coefficient[Z(i)] += in.b[Z(j)] * zbar[Z(m - 1)];
      dc(i, j) = zbar[Z(m - 1)];
      in.deta[Z(j)] = in.means[Z(i)] * zbar[Z(m - 1)];
    }
  }
  return in;
}

PartialsSetup RandomEffectsLogitPartials(const RandomParametersModelRecord& M,
                                         const RandomParametersFit& fit) {
  const RandomParametersLayout& Y = fit.sample.layout;
  // The dynamic form: the utilities after the first period (their coefficients open the
  // nonrandom block, outcome by outcome; the first period's equation is left out).
  const bool dynamic = M.sw.dynamic_logit;
  const int J = dynamic ? Y.NRP / 2 : Y.NRP;
  int later = Y.NFX;
  if (dynamic)
    later = static_cast<int>(std::count_if(M.equation.begin(), M.equation.begin() + Y.NFX,
                                           [J](int tag) { return tag <= J; }));
  const int Q = J > 0 ? later / J : 0, P = Q + 1, q = P * J, K = Y.K;
  // from[i]: the estimate that goes to position i.
  std::vector<int> from(Z(q + 1), 0);
  PartialsSetup p;
  p.list.assign(Z(q + 2), 0);
  for (int k = 1; k <= J; ++k) {
    for (int c = 1; c <= Q; ++c) {
      from[Z((k - 1) * P + c)] = (k - 1) * Q + c;
      p.list[Z((k - 1) * P + c)] = M.regressors[Z((k - 1) * Q + c - 1)];
    }
    from[Z(k * P)] = Y.Mean(k);
    p.list[Z(k * P)] = 1;
  }
  p.b.assign(Z(q + 2), 0.0);
  p.V.assign(Z(q * q + 1), 0.0);
  const Mat1<const double> fv(fit.V, K, K);
  const Mat1<double> pv(p.V, q, q);
  for (int i = 1; i <= q; ++i) {
    p.b[Z(i)] = fit.b[Z(from[Z(i)])];
    for (int j = 1; j <= q; ++j) pv(i, j) = fv(from[Z(i)], from[Z(j)]);
  }
  p.type = FittedFunctionCode(FittedFunction::kMultinomialLogit);
  p.m1 = P;
  p.m2 = J;
  return p;
}

void ReportRandomParametersEffects(const RandomParametersModelRecord& M,
                                   const RandomParametersFit& fit, const Vec& reported_b,
                                   const Vec& reported_V) {
  if (ModelCommandSwitches.Word(kMarketsPosition) == 0 || IsImputationRunActive()) return;
  const RandomParametersSample& S = fit.sample;
  const RandomParametersLayout& Y = S.layout;
  // The multinomial logit with random effects keeps its set-up for PARTIALS instead.
  if (S.form.density == PeriodDensity::kMultinomialLogit) {
    WriteOutputLine("Use PARTIALS for partial effects for this model.");
    return;
  }
  if (S.form.stratified) {
    ReportStratifiedEffects(M, fit);
    return;
  }
  if (S.form.density == PeriodDensity::kNegbinX) {
    ReportNegbinXRandomEffects(M, fit);
    return;
  }
  const MeanEffectsBase base = MeanEffectsBaseOf(M, S.form);
  if (base == MeanEffectsBase::kNone) {
    RefuseEffectsAfterFit();
    return;
  }
  if (base == MeanEffectsBase::kOrdered) {
    const int KX = Y.KX, Mth = S.form.thresholds;
    std::vector<int> at(Z(KX + Mth + 1), 0);
    for (int k = 1; k <= KX; ++k) at[Z(k)] = k;
    for (int j = 1; j <= Mth; ++j) at[Z(KX + j)] = Y.Core() + j;
    Vec b(Z(KX + Mth + 1), 0.0);
    for (int i = 1; i <= KX + Mth; ++i) b[Z(i)] = fit.b[Z(at[Z(i)])];
    PostOrderedMeanEffects(b, Rearranged(fit.V, Y.K, at), M.regressors, KX, Mth, S.form.link);
    return;
  }
  PostMeanEffects(RandomParametersEffectsInput(M, fit, reported_b, reported_V));
}

MeanEffectsBase LatentClassEffectsBase(const RandomParametersModelRecord& M,
                                       const LatentClassModelSample& S) {
  if (S.regime == kZeroInflatedRegime) return MeanEffectsBase::kZeroInflated;
  if (S.regime == kHurdleRegime)
    return S.regime_negbin ? MeanEffectsBase::kNegbinHurdle : MeanEffectsBase::kPoissonHurdle;
  switch (S.loglinear) {
    case LoglinearPeriod::kExponential:
      return MeanEffectsBase::kExponential;
    case LoglinearPeriod::kGamma:
      return MeanEffectsBase::kGammaScale;
    case LoglinearPeriod::kWeibull:
      return MeanEffectsBase::kWeibull;
    case LoglinearPeriod::kInverseGaussian:
      return MeanEffectsBase::kInverseGaussian;
    case LoglinearPeriod::kRayleigh:
      return MeanEffectsBase::kRayleigh;
    case LoglinearPeriod::kPower:
      return MeanEffectsBase::kPower;
    case LoglinearPeriod::kGeometric:
      return MeanEffectsBase::kGeometric;
    case LoglinearPeriod::kBinomial:
      return MeanEffectsBase::kBinomial;
    case LoglinearPeriod::kNone:
      break;
  }
  return MeanEffectsBaseOf(M, S.base.form);
}

MeanEffectsInput LatentClassEffectsInput(MeanEffectsBase base, int KX, int KC, int K, const Vec& b,
                                         const Vec& V, const Vec& pi, const Vec& means,
                                         const std::vector<int>& regressors,
                                         const MeanEffectsShape& shape) {
  MeanEffectsInput in;
  in.base = base;
  in.latent_class = true;
  in.KX = KX;
  in.K = KC;
  AverageClassBlocks(pi, KC, b, V, K, in.b, in.V);
  in.shape = shape;
  switch (base) {
    case MeanEffectsBase::kTobit:
    case MeanEffectsBase::kTruncation:
    case MeanEffectsBase::kNegbinHurdle:
    case MeanEffectsBase::kGammaScale:
    case MeanEffectsBase::kWeibull:
    case MeanEffectsBase::kInverseGaussian:
      // The scale, theta or shape closes each class block.
      in.ancillary_at = KC;
      break;
    default:
      break;
  }
  in.means = means;
  in.regressors = regressors;
  SetFixedCoefficients(in);
  return in;
}

StratifiedEffectsInputs LatentClassStratifiedEffectsInputs(const RandomParametersModelRecord& M,
                                                           const LatentClassModelSample& S,
                                                           const Vec& b, const Vec& V,
                                                           const Vec& pi) {
  StratifiedEffectsInputs in = StratifiedPeriods(M, S.base);
  AverageClassBlocks(pi, S.KC, b, V, S.K, in.b, in.V);
  return in;
}

void ReportLatentClassEffects(const RandomParametersModelRecord& M, const LatentClassFit& fit,
                              const Vec& b, const Vec& V, const Vec& pi) {
  if (ModelCommandSwitches.Word(kMarketsPosition) == 0 || IsImputationRunActive()) return;
  const LatentClassModelSample& S = fit.sample;
  // The on-site negative binomial: the average effects of the count model at the classes'
  // weighted average of (beta, alpha).
  if (S.base.form.stratified) {
    if (CountEffectsHandovers.report_stratified == nullptr)
      RefuseEffectsAfterFit();
    else
      CountEffectsHandovers.report_stratified(LatentClassStratifiedEffectsInputs(M, S, b, V, pi));
    return;
  }
  const MeanEffectsBase base = LatentClassEffectsBase(M, S);
  if (base == MeanEffectsBase::kNone) {
    RefuseEffectsAfterFit();
    return;
  }
  const int KX = S.base.layout.KX, KC = S.KC;
  if (base == MeanEffectsBase::kOrdered) {
    // The class-weighted average of the KX + M coefficients and thresholds: D = [pi_1 I, ...,
    // pi_J I, 0], V := D V D'.
    Vec bbar, Vbar;
    AverageClassBlocks(pi, KC, b, V, S.K, bbar, Vbar);
    PostOrderedMeanEffects(bbar, Vbar, M.regressors, KX, S.base.form.thresholds, S.base.form.link);
    return;
  }
  MeanEffectsShape shape;
  shape.share = M.zero_share;
  if (base == MeanEffectsBase::kTobit || base == MeanEffectsBase::kTruncation)
    shape.L = MeanLimit(S.base, 1.0);
  if (base == MeanEffectsBase::kBinomial && !S.trials.empty()) {
    double sum = 0.0;
    for (double n : S.trials) sum += n;
    shape.trials = std::trunc(sum / static_cast<double>(S.trials.size()));
  }
  Vec means(Z(KX + 1), 0.0);
  for (int i = 1; i <= KX; ++i) means[Z(i)] = M.means[Z(i - 1)];
  PostMeanEffects(LatentClassEffectsInput(base, KX, KC, S.K, b, V, pi, means, M.regressors, shape));
}

}  // namespace tbk

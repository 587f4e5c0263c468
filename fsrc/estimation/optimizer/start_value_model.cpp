// Start values from a simpler model (see start_value_model.h). Flow of one fit:
//   first pass (weights, means, data checks) -> second pass (variation of y) -> Newton-Raphson
//   from b = 0 (at most 50 iterations) -> the constant-only model's log-likelihood -> the
//   printed header and coefficient table for the families that print.
#include "fsrc/estimation/optimizer/start_value_model.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/estimation/results/posting.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/special_functions.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Fail reports its errors under this number; the text alone tells them apart.
constexpr int kStartError = 633;
constexpr int kIterationLimit = 50;
// Bound on g'H^-1 g, about twice the gain in log-likelihood that the next Newton step promises.
constexpr double kConvergence = 1e-8;
// ln(2 pi) + 1 = 1.837877 + 1, the constant part of a normal log-likelihood once the variance is
// replaced by SS / W.
constexpr double kLogTwoPiPlusOne = 2.8378770664093453;

// kLinear and kNone have no case in Contribution: Fit solves kLinear itself as least squares, and
// FitStartValueModel rejects kNone before fitting.
enum Family {
  kPoisson,
  kLogit,
  kProbit,
  kCloglog,
  kExponential,
  kRayleigh,
  kBinomial,
  kPower,
  kGeometric,
  kFractional,
  kLinear,
  kNone
};

// What a type code stands for. The names are padded to eight characters to fill the A8 fields of
// the messages and the title.
struct TypeInfo {
  Family family = kNone;
  const char* name = "";
  double threshold = 0.0;  // > 0: y := 1 when y >= threshold (else 0)
  bool positive = false;   // y := 1 when y > 0
};

// The ranges are tested before the named codes, so the switch sees just 20 and -20 to -3. Beyond
// 20 in size the code carries a threshold: -23 is a logit of y >= 3, and 25 a probit of y >= 5.
TypeInfo Classify(int type) {
  TypeInfo t;
  if (type >= 0 && type <= 19) return {kPoisson, "Poisson ", 0.0, false};
  if (type == -1) return {kLogit, "Logit   ", 0.0, false};
  if (type <= -21) return {kLogit, "Logit   ", static_cast<double>(-20 - type), false};
  if (type == -2) return {kProbit, "Probit  ", 0.0, false};
  if (type >= 21) return {kProbit, "Probit  ", static_cast<double>(type - 20), false};
  switch (type) {
    case kStartProbitPositive:
      return {kProbit, "Probit  ", 0.0, true};
    case kStartCloglog:
      return {kCloglog, "Cloglog ", 0.0, false};
    case kStartExponential:
      return {kExponential, "Expnontl", 0.0, false};
    case kStartRayleigh:
      return {kRayleigh, "Rayleigh", 0.0, false};
    case kStartBinomial:
      return {kBinomial, "Binomial", 0.0, false};
    case kStartPower:
      return {kPower, "Power   ", 0.0, false};
    case kStartGeometric:
      return {kGeometric, "Geometrc", 0.0, false};
    case kStartFractional:
      return {kFractional, "FracResp", 0.0, false};
    case kStartLinear:
      return {kLinear, "LinearRg", 0.0, false};
    default:
      return t;
  }
}

bool IsBinary(Family f) {
  return f == kLogit || f == kProbit || f == kCloglog;
}

double Logistic(double t) {
  return 1.0 / (1.0 + std::exp(-t));
}

// One observation's contribution at index z: l, d = dl/dz, h = -d2l/dz2. y is transformed.
void Contribution(Family f, double y, double z, double m, double& l, double& d, double& h) {
  switch (f) {
    case kPoisson: {
      const double lam = std::exp(z);
      l = y * z - lam - LogGamma(y + 1.0);
      d = y - lam;
      h = lam;
      return;
    }
    case kLogit: {
      // Since 1 - Logistic(z) = Logistic(-z), the sign q lets one formula serve both outcomes. At
      // z = 0, p is 0.5, so d is 0.5 for a one and -0.5 for a zero, and h is 0.25.
      const double q = y > 0.5 ? 1.0 : -1.0;
      const double p = Logistic(q * z);
      l = std::log(p);
      d = q * (1.0 - p);
      h = p * (1.0 - p);
      return;
    }
    case kProbit: {
      const double q = y > 0.5 ? 1.0 : -1.0;
      double pdf = 0.0, m1 = 0.0, m2 = 0.0;
      const double P = NormalCdfPdfMills(q * z, pdf, m1, m2);
      // The floor keeps the logarithm and the ratio below finite when the probability underflows
      // to zero.
      l = std::log(std::max(P, 1e-300));
      const double lam = q * pdf / std::max(P, 1e-300);
      d = lam;
      // The derivative of lam is -lam (lam + z) for either sign of q, because q is already inside
      // lam.
      h = lam * (lam + z);
      return;
    }
    case kCloglog: {
      const double ez = std::exp(z);
      // expm1 keeps the digits of F = 1 - exp(-ez) when ez is tiny; at z = -40 the plain
      // subtraction would give 0 and d would divide by it.
      const double F = -std::expm1(-ez);
      const double fd = std::exp(z - ez);
      if (y > 0.5) {
        l = std::log(std::max(F, 1e-300));
        d = fd / F;
        // The second derivative of F is fd (1 - ez), so this is minus F''/F plus the square of
        // F'/F.
        h = -(fd * (1.0 - ez) / F - d * d);
      } else {
        l = -ez;
        d = -ez;
        h = ez;
      }
      return;
    }
    case kExponential:
    case kRayleigh: {
      const double ez = std::exp(z);
      // Both families use the hazard form z - exp(z) y. Rayleigh fits it because TransformedY has
      // already replaced y by y^2 / 2.
      l = z - ez * y;
      d = 1.0 - ez * y;
      h = ez * y;
      return;
    }
    case kBinomial: {
      const double p = Logistic(z);
      l = y * std::log(p) + (m - y) * std::log1p(-p);
      const double iy = std::trunc(y), im = std::trunc(m);
      // The log of the binomial coefficient, skipped at 0 or m successes where it is ln 1 = 0.
      // With m = 5 and y = 2 it adds ln 10. It does not depend on b, so d and h lack it.
      if (iy > 0.0 && iy < im) l += LogGamma(m + 1.0) - LogGamma(y + 1.0) - LogGamma(m - y + 1.0);
      d = y - m * p;
      h = m * p * (1.0 - p);
      return;
    }
    case kPower: {
      const double e = std::exp(z);
      const double ly = std::log(y);
      // The density is (1 + e) y^e with e = exp(z), which keeps the exponent positive for any
      // index.
      l = std::log1p(e) + e * ly;
      d = e / (1.0 + e) + e * ly;
      h = -(e / ((1.0 + e) * (1.0 + e)) + e * ly);
      return;
    }
    case kGeometric: {
      const double p = Logistic(z);
      // This is y ln p + ln(1 - p) with p = Logistic(z), written in z.
      l = y * z - (y + 1.0) * std::log1p(std::exp(z));
      d = y - (y + 1.0) * p;
      h = (y + 1.0) * p * (1.0 - p);
      return;
    }
    case kFractional: {
      double pdf = 0.0, m1 = 0.0, m2 = 0.0;
      // The bounds keep both logarithms and both divisions finite; the upper one still rounds to a
      // double below 1.
      const double P = std::clamp(NormalCdfPdfMills(z, pdf, m1, m2), 1e-300, 1.0 - 1e-16);
      l = y * std::log(P) + (1.0 - y) * std::log1p(-P);
      const double a = pdf / P, c = pdf / (1.0 - P);
      d = y * a - (1.0 - y) * c;
      h = y * a * (z + a) + (1.0 - y) * c * (c - z);
      return;
    }
    default:
      l = d = h = 0.0;
  }
}

// Whether a family weights its log-likelihood contributions.
bool WeightsLogL(Family f) {
  return !(f == kPower || f == kExponential || f == kRayleigh);
}

// What stays fixed during a fit. A selection of 0 keeps the whole sample; wv is the weight's
// variable number, and scale multiplies its values.
struct FitInput {
  int y = 1;
  std::vector<int> list;  // 1-based
  int n = 0;
  TypeInfo info;
  int selection = 0;
  int wv = 1;
  double scale = 1.0;
  StartValueSettingsRecord settings;
};

// The observation's values: false when it is left out (missing data or deselected).
bool Load(const FitInput& in, double& y, double& w, double& m, double& exposure,
          std::vector<double>& x) {
  // The observation loop moves the current row, so the pointer is fetched anew at each call and
  // the values are copied out by variable number.
  const double* X = CurrentObservation.base();
  double o1 = 0.0, o2 = 0.0;
  int flag = 0;
  if (CheckObservationMissing(X, in.y, 0, 1, in.list.data(), in.n, o1, o2, flag)) return false;
  // Written as a negation so that a NaN selection value also drops the observation.
  if (in.selection > 0 && !(X[in.selection] > 0.5)) return false;
  y = X[in.y];
  const StartValueSettingsRecord& s = in.settings;
  // Recoding here, before the checks and means, makes them see the indicator too. With
  // outcome_value 3, y = 3 becomes 1 and y = 2 becomes 0.
  if (s.outcome_value > 0) y = static_cast<int>(std::trunc(y)) == s.outcome_value ? 1.0 : 0.0;
  w = X[in.wv] * in.scale;
  m = s.trials_variable > 0 ? X[s.trials_variable] : s.trials;
  exposure = s.exposure_variable > 0 ? X[s.exposure_variable] : 1.0;
  for (int j = 1; j <= in.n; ++j) x[At(j)] = X[in.list[At(j)]];
  return true;
}

// Applied in the Newton pass and in the constant-only share, not in the first two passes, so ybar
// and s_y describe y before this step. With threshold 2, y = 3 gives 1 and y = 1 gives 0; for
// Rayleigh, y = 3 gives 4.5.
double TransformedY(const TypeInfo& t, double y) {
  if (t.threshold > 0.0) return y >= t.threshold ? 1.0 : 0.0;
  if (t.positive) return y > 0.0 ? 1.0 : 0.0;
  if (t.family == kRayleigh) return y * y / 2.0;
  return y;
}

// Sets the status itself, whatever ReportErrorText leaves in err, so callers can return it at
// once.
void Fail(const std::string& text, int& status) {
  int err = 0;
  ReportErrorText(kStartError, text, err);
  status = 1;
}

// The fit itself, without printing. Returns status 0 or 1.
int Fit(const FitInput& in, double* b, double* V, double* xbar, double& ybar, double& logL,
        double& sum_w, double& s_y, double& sigma2, double& lgamma_sum) {
  const int n = in.n;
  const Family f = in.info.family;
  EngineName yname;
  GetVariableName(in.y, yname);
  const std::string yn(yname.padded());
  int status = 0;
  // Arrays run from 1: b and xbar need n + 1 values, V needs n * n + 1. b and xbar are cleared
  // before the checks, so an early failure leaves no old values in b.
  for (int j = 1; j <= n; ++j) b[j] = xbar[j] = 0.0;
  ybar = 0.0;
  // First pass.
  std::vector<double> x(At(n + 1), 0.0);
  double W = 0.0, wy = 0.0;
  lgamma_sum = 0.0;
  bool negative = false, above_one = false;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    double y = 0, w = 0, m = 0, e = 0;
    if (!Load(in, y, w, m, e, x)) return;
    W += w;
    wy += w * y;
    for (int j = 1; j <= n; ++j) xbar[j] += w * x[At(j)];
    // The walk just raises flags; the error is reported after it, once, however many observations
    // offend.
    if (f != kLinear && y < 0.0) negative = true;
    if (f == kFractional && y > 1.0) above_one = true;
    if (f != kLinear && y >= 0.0) lgamma_sum += w * LogGamma(y + 1.0);
  });
  if (negative) {
    Fail("Negative LHS value found. Cannot fit model.", status);
    return status;
  }
  if (above_one) {
    Fail("LHS variable is > 1. Cannot fit model.", status);
    return status;
  }
  // Compares the sum of scaled weights, not a count of rows, with n. The negated form also stops a
  // NaN sum.
  if (!(W > n)) {
    Fail("Insufficient observations in sample", status);
    return status;
  }
  for (int j = 1; j <= n; ++j) xbar[j] /= W;
  if (wy < 1.0 && f != kLinear) {
    Fail(recio::FormatLine("('Variable ',A8,' is always zero.')", {yn}), status);
    return status;
  }
  ybar = wy / W;
  // Second pass: the variation of y.
  double ss = 0.0;
  // A separate walk because the deviations need the finished mean.
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    double y = 0, w = 0, m = 0, e = 0;
    if (!Load(in, y, w, m, e, x)) return;
    ss += w * (y - ybar) * (y - ybar);
  });
  s_y = std::sqrt(ss / (W - 1.0));
  if (s_y <= 0.0001) {
    Fail(recio::FormatLine("('No variation observed in ',A8)", {yn}), status);
    return status;
  }
  sum_w = W;
  // Newton-Raphson.
  const int np = n * (n + 1) / 2;
  std::vector<double> g(At(n + 1), 0.0), H(At(n * n + 1), 0.0), step(At(n + 1), 0.0),
      work(At(n + 1), 0.0);
  sigma2 = 0.0;
  for (int iter = 1; iter <= kIterationLimit; ++iter) {
    logL = 0.0;
    std::fill(g.begin(), g.end(), 0.0);
    if (!(f == kLinear && iter > 1)) std::fill(H.begin(), H.end(), 0.0);
    double ssr = 0.0;
    WalkSample(DataAreaShape.SampleCount, [&](int) {
      double y = 0, w = 0, m = 0, e = 0;
      if (!Load(in, y, w, m, e, x)) return;
      y = TransformedY(in.info, y);
      double z = 0.0;
      for (int j = 1; j <= n; ++j) z += b[j] * x[At(j)];
      // Least squares takes two trips through the loop. The first gathers X'Wy and X'WX, whose
      // solution is b itself; the second gathers the squared residuals at that b for sigma2.
      if (f == kLinear) {
        if (iter == 1) {
          for (int j = 1; j <= n; ++j) g[At(j)] += w * y * x[At(j)];
          AccumulateCrossProducts(H.data(), x.data(), nullptr, n, w, 0);
        } else {
          ssr += (y - z) * (y - z);
        }
        return;
      }
      // Keeps exp(z) finite, at most about 2.4e17, when a step overshoots.
      z = std::clamp(z, -40.0, 40.0);
      double l = 0, d = 0, h = 0;
      // Exposure multiplies the Poisson mean. The term y ln(e) is left out of l here and joins
      // logL below; it does not depend on b.
      if (f == kPoisson && e != 1.0) {
        const double lam = std::exp(z) * e;
        l = y * z - lam - LogGamma(y + 1.0);
        d = y - lam;
        h = lam;
      } else {
        Contribution(f, y, z, m, l, d, h);
      }
      // The first Poisson step replaces the true derivatives. With b = 0 it yields the regression
      // of ln y on x with weights w y, a closer start than a Newton step from zero. Rows with y =
      // 0 drop out and y = 1 pulls the index towards 0.
      if (f == kPoisson && iter == 1) {
        d = y * std::log(std::max(y, 1.0));
        h = y;
      }
      logL += WeightsLogL(f) ? w * l : l;
      if (f == kPoisson && e != 1.0 && e > 0.0) logL += y * std::log(e);
      for (int j = 1; j <= n; ++j) g[At(j)] += w * d * x[At(j)];
      AccumulateCrossProducts(H.data(), x.data(), nullptr, n, w * h, 0);
    });
    if (f == kLinear && iter > 1) {
      sigma2 = ssr / (W - n);
      // For this family logL merely carries sigma2 back; FitStartValueModel overwrites it with the
      // log-likelihood.
      logL += sigma2;
      // V = sigma2 (X'WX)^-1, kept from the first iteration's inverse.
      for (int k = 1; k <= n * n; ++k) V[k] *= sigma2;
      return 0;
    }
    // Invert H (packed in, full out).
    std::vector<double> Hi(H.begin(), H.begin() + At(np + 1));
    Hi.resize(At(n * n + 1), 0.0);
    double logdet = 0.0;
    int inv = 0;
    InvertPackedSymmetricMatrix(logdet, n, Hi.data(), work.data(), 1, 0, inv);
    if (inv != 0) {
      Fail(recio::FormatLine("('Singular Hessian in ',A8,' model for ',A8)", {in.info.name, yn}),
           status);
      return status;
    }
    double gs = 0.0;
    const Mat1<const double> Hinv(Hi.data(), n, n);
    for (int i = 1; i <= n; ++i) {
      double s = 0.0;
      for (int j = 1; j <= n; ++j) s += Hinv(i, j) * g[At(j)];
      step[At(i)] = s;
      gs += g[At(i)] * s;
    }
    for (int k = 1; k <= n * n; ++k) V[k] = Hi[At(k)];
    if (f == kLinear) {
      for (int j = 1; j <= n; ++j) b[j] = step[At(j)];
      continue;
    }
    // Returning before the step is added keeps b, logL and V at the same point. The first
    // iteration is excluded because of the Poisson start: with y of 0 and 1 alone, its d is zero
    // throughout, and gs = 0 would end the fit at b = 0.
    if (gs < kConvergence && iter > 1) return 0;
    for (int j = 1; j <= n; ++j) b[j] += step[At(j)];
  }
  Fail(recio::FormatLine("('Maximum iterations fitting ',A8,' model for ',A8)", {in.info.name, yn}),
       status);
  return status;
}

}  // namespace

// type goes in as the model code and comes back as 0 after a fit or 1 after a failure, so a caller
// must keep its own copy of the code. The sign of y is a print request for the kStartLogit type;
// its size is the variable number.
void FitStartValueModel(int y, const int* list, int n, double* b, double* V, double* g,
                        double* step, double* xbar, double& ybar, double& logL, double& logL0,
                        int& type, const StartValueSettingsRecord& settings) {
  (void)g;
  (void)step;
  const TypeInfo info = Classify(type);
  FitInput in;
  in.y = std::abs(y);
  in.n = n;
  in.info = info;
  in.list.assign(list, list + n + 1);
  in.settings = settings;
  // Without a weight variable the number 0 becomes 1, the constant's variable, so the weights are
  // equal.
  in.wv = std::max(std::abs(ModelVariableList.weight_variable), 1);
  in.scale = ModelVariableList.weight_scale;
  // For these types a negative method word names the selection variable: -7 keeps the observations
  // where variable 7 exceeds 0.5.
  if (OptimizerSettings.method < 0 && type >= -2 && type <= 0)
    in.selection = -OptimizerSettings.method;
  // Cleared before the first return, so the switch is off afterwards even when the type is
  // rejected.
  ModelCommandSwitches.Word(kClusterSpec) = 0;
  if (info.family == kNone) {
    int status = 0;
    Fail(recio::FormatLine("('Start value model type',I4,' is not available.')", {type}), status);
    type = 1;
    return;
  }
  double W = 0.0, s_y = 0.0, sigma2 = 0.0, lgsum = 0.0;
  if (Fit(in, b, V, xbar, ybar, logL, W, s_y, sigma2, lgsum) != 0) {
    type = 1;
    return;
  }
  EngineName yname;
  GetVariableName(in.y, yname);
  // The title goes into the page buffer before the choice to print, so it is there for the types
  // that return early too.
  OutputPageBuffer.line[1] = OutputLine(recio::FormatLine(
      "(A8,' Regression Start Values for ',A8)", {info.name, std::string(yname.padded())}));
  if (OutputPageBuffer.count < 1) OutputPageBuffer.count = 1;
  // The constant-only model of the same type.
  if (info.family == kLinear) {
    // SS / W is rebuilt from the variances: (W - 1) s_y^2 is the variation about the mean, and (W
    // - n) sigma2 below is the residual sum of squares.
    logL0 = -0.5 * W * (std::log((W - 1.0) * s_y * s_y / W) + kLogTwoPiPlusOne);
    logL = -0.5 * W * (std::log((W - n) * sigma2 / W) + kLogTwoPiPlusOne);
  } else if (IsBinary(info.family) || info.family == kFractional) {
    // The share of ones (or the mean of the fraction): W (p ln p + (1 - p) ln(1 - p)).
    double sw = 0.0, swy = 0.0;
    // Walks the sample again because Fit's ybar is the mean before TransformedY. With 40 ones in
    // 100 unit weights, p = 0.4 and logL0 = 100 (0.4 ln 0.4 + 0.6 ln 0.6) = -67.3.
    std::vector<double> x(At(n + 1), 0.0);
    WalkSample(DataAreaShape.SampleCount, [&](int) {
      double yy = 0, w = 0, m = 0, e = 0;
      if (!Load(in, yy, w, m, e, x)) return;
      sw += w;
      swy += w * TransformedY(info, yy);
    });
    const double p = swy / sw;
    // At p = 0 or 1 the formula would take ln 0; its limit there is 0.
    logL0 = (p > 0.0 && p < 1.0) ? sw * (p * std::log(p) + (1.0 - p) * std::log1p(-p)) : 0.0;
  } else {
    // The copy keeps the weights, selection and settings, so both log-likelihoods rest on the same
    // model. A failure here returns type 1 although b and V already hold the full model's
    // estimates.
    FitInput one = in;
    one.n = 1;
    one.list = {0, 1};
    std::vector<double> b0(2), V0(2), x0(2);
    double ybar0 = 0.0, W0 = 0.0, sy0 = 0.0, s20 = 0.0, lg0 = 0.0;
    if (Fit(one, b0.data(), V0.data(), x0.data(), ybar0, logL0, W0, sy0, s20, lg0) != 0) {
      type = 1;
      return;
    }
  }
  // The print rules below need the code that came in. Threshold types stay silent, and kStartLogit
  // prints just for a negative y without a selection.
  const int status_type = type;
  type = 0;
  // Printing.
  if ((status_type == kStartLogit && !(y < 0 && in.selection == 0)) || status_type < -20 ||
      status_type > 20)
    return;
  const int df = (status_type == kStartLogit || status_type == kStartProbit) ? 0 : n - 1;
  PrintModelResultsHeader(n, df, logL0, logL, yname);
  if (info.family == kLinear && OutputPageBuffer.count >= 2) {
    // The last line is lifted off and put back after the new row, so the row stands above it
    // inside the table.
    const std::string last = OutputPageBuffer.line[At(OutputPageBuffer.count)];
    --OutputPageBuffer.count;
    std::string row = recio::FormatLine("('Estimated disturbance s.d. = ',F10.5)",
                                        {std::sqrt(std::fabs(sigma2))});
    AddBoxedTableRow(row);
    OutputPageBuffer.line[At(++OutputPageBuffer.count)] = last;
  }
  EstimationResult r;
  // The copies include the unused element 0, so the result keeps the numbering from 1.
  r.b.assign(b, b + n + 1);
  r.V.assign(V, V + n * n + 1);
  r.aux.assign(xbar, xbar + n + 1);
  r.codes.assign(list, list + n + 1);
  // The header has been printed above; this keeps it from being asked for again.
  r.results_header = false;
  r.door = TableDoor::kPlain;
  PublishTable(r);
}

}  // namespace tbk

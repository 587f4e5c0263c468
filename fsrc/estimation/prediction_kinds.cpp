// The formulas of the prediction kinds (see predictions.h): for the current observation, the
// index of the main coefficients, then the fitted value, the residual and the two extra
// columns of the kind the estimator set.
//
// Notation: X(v) the current observation's value of variable v; i the index b'x over the K
// main regressors (divided by the variance function's scale where the kind has one); the
// second list the variables at list positions K+1.., with b(K+1).. unless a kind says
// otherwise; Phi, phi the standard normal distribution and density; m1(z) = -phi/(1 - Phi)
// and m2(z) = phi/Phi; Lambda the logistic distribution.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "fsrc/core/observation_loop.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/model_switches.h"
#include "fsrc/estimation/predictions.h"
#include "fsrc/estimation/prescan.h"
#include "fsrc/numerics/bivariate_normal.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/special_functions.h"
#include "fsrc/numerics/transforms.h"

namespace tbk {
namespace {

constexpr double kLargeQuantileForm = 3.8416;  // 1.96 squared, for 500 observations or more
constexpr int kLargeSample = 500;
constexpr double kNoValue = 1e20;
constexpr double kUnbounded = 1e19;
constexpr int kFormWord5Marker = 932;  // kind 2: the last regressor takes p2

double Phi(double x) {
  return NormalCdf(x);
}
double phi(double x) {
  return NormalPdf(x);
}
double M1(double z) {
  double pdf = 0.0, m1 = 0.0, m2 = 0.0;
  NormalCdfPdfMills(z, pdf, m1, m2);
  return m1;
}
double M2(double z) {
  double pdf = 0.0, m1 = 0.0, m2 = 0.0;
  NormalCdfPdfMills(z, pdf, m1, m2);
  return m2;
}
double Lambda(double z) {
  return 1.0 / (1.0 + std::exp(-z));
}
double Phi2(double a, double b, double r) {
  return BivariateNormalCdfRho(a, b, r);
}
double Bound(double x, double limit) {
  return std::clamp(x, -limit, limit);
}
double Form(int k) {
  return ModelCommandSwitches.form(k);
}
double P(int k) {
  return PredictionParameters[static_cast<std::size_t>(k)];
}
double T(int k) {
  return k >= 1 && k <= kThresholdSlots ? ThresholdTable[static_cast<std::size_t>(k)] : 0.0;
}

double X(int v) {
  v = std::abs(v);
  return v >= 1 && v <= kObservationSlots ? CurrentObservation[static_cast<std::size_t>(v)]
                                          : MissingValueCode;
}
bool Missing(int v) {
  return IsMissingValue(X(v));
}

// The threshold rule of binary predictions: 1 when Pr > 0.5 with no threshold, or Pr above a
// threshold p5 in (0, 1); 0 otherwise (a threshold of 1 or more predicts 0 throughout).
double BinaryPrediction(double pr) {
  const double p5 = P(5);
  if (p5 <= 0.0) return pr > 0.5 ? 1.0 : 0.0;
  if (p5 < 1.0) return pr > p5 ? 1.0 : 0.0;
  return 0.0;
}

// The index of the held selection equation at the current observation (its first `count`
// entries from `first`, all when count < 0).
double HeldIndex(int first = 0, int count = -1) {
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  const int n = std::min(h.coefficient.size(), h.variable.size());
  const int last = count < 0 ? n : std::min(n, first + count);
  double z = 0.0;
  for (int j = first; j < last; ++j) z += h.coefficient[j] * X(h.variable[j]);
  return z;
}

bool HeldVariablesMissing() {
  for (int v : HeldSelectionEquation.variable)
    if (Missing(v)) return true;
  return false;
}

}  // namespace

// The words of the count block and of the kind, read once per observation.
struct ObservationPredictor::Words {
  const ObservationPredictor& p;
  double b(int k) const { return p.b_[k]; }
  int entry(int k) const { return p.list_[k]; }
  // b(coef + j) X(list(first + j)), j = 0 .. count - 1.
  double Index(int first, int count, int coef) const {
    double s = 0.0;
    for (int j = 0; j < count; ++j) s += b(coef + j) * X(entry(first + j));
    return s;
  }
  bool ListMissing(int first, int count) const {
    for (int j = 0; j < count; ++j)
      if (Missing(entry(first + j))) return true;
    return false;
  }
  // An index over a list of variable numbers with coefficients from coef on.
  double IndexOf(const std::vector<int>& vars, int coef) const {
    double s = 0.0;
    for (std::size_t j = 0; j < vars.size(); ++j) s += b(coef + static_cast<int>(j)) * X(vars[j]);
    return s;
  }
};

ObservationPredictor::ObservationPredictor(const int* list, const double* b, const double* aux)
    : list_(list), b_(b), aux_(aux) {
  const ModelVariableListRecord& L = ModelVariableList;
  y_ = L.lhs_count;
  K_ = L.rhs_count;
  kind_ = L.instrument_count;
  A_ = L.first_variable;
  B_ = L.variant_word;
  G_ = L.group_word;
  P_ = L.periods_word;
  E_ = L.extra_count;
  list_switch_ = ModelCommandSwitches.Word(kListSwitch);
  observations_ = DataAreaShape.SampleCount;
  quantile_ = kLargeQuantileForm;
  if (kind_ == kPredictLinearRegression && list_switch_ != 0 && observations_ < kLargeSample &&
      K_ + 1 < observations_) {
    double q = 0.0;
    InverseCdfBySearch(1, observations_ - K_, 3, q, 0.95);
    quantile_ = q;
  }
}

void ObservationPredictor::Predict(int ordinal, ObservationPrediction& out) {
  const Words w{*this};
  const PredictionModelWordsRecord& m = PredictionModelWords;
  const int K = K_;
  out = ObservationPrediction{};
  const double missing = MissingValueCode;
  auto fail = [&] {
    out.flag = 1;
    out.fitted = missing;
    out.residual = missing;
  };
  out.y = y_ >= 1 ? X(y_) : 0.0;
  out.y_missing = y_ >= 1 && IsMissingValue(out.y);
  double& y = out.y;
  double& fitted = out.fitted;
  double& residual = out.residual;
  double& c4 = out.c4;
  double& c5 = out.c5;

  if (kind_ == kPredictSuppliedValues) {
    const int N = observations_;
    y = aux_[ordinal];
    fitted = aux_[N + ordinal];
    residual = aux_[2 * N + ordinal];
    if (m.supplied_index_columns != 0) {
      c4 = aux_[3 * N + ordinal];
      c5 = aux_[4 * N + ordinal];
    }
    out.y_missing = IsMissingValue(y);
    return;
  }

  // Missing data among the regressors.
  if (w.ListMissing(1, K)) return fail();

  // The selection regressor: the last regressor becomes the held equation's inverse Mills
  // ratio (0 when the selection variable's value equals B).
  if (m.model_type * kind_ == 8 && K >= 1) {
    const int last = std::abs(w.entry(K));
    CurrentObservation[static_cast<std::size_t>(last)] = 0.0;
    const double d = X(HeldSelectionEquation.first_word);
    if (static_cast<int>(d) != B_) {
      const double z = HeldIndex();
      CurrentObservation[static_cast<std::size_t>(last)] = static_cast<int>(d) == 0 ? M1(z) : M2(z);
    }
  }
  if (kind_ == kPredictLinearRegression && Form(5) == kFormWord5Marker && K >= 1)
    CurrentObservation[static_cast<std::size_t>(std::abs(w.entry(K)))] = P(2);

  const double xb = w.Index(1, K, 1);
  double s = 1.0;
  const bool scaled = kind_ == kPredictBinaryChoice || kind_ == kPredictOrderedChoice ||
                      kind_ == kPredictBinaryLogit;
  if (scaled && m.second_form_switch > 0 && m.variance_count > 0) {
    if (w.ListMissing(K + 1, m.variance_count)) return fail();
    s = std::exp(Bound(w.Index(K + 1, m.variance_count, K + 1), 10.0));
  }
  double i = xb / s;
  fitted = i;
  c4 = i;
  c5 = 0.0;
  bool residual_set = false;  // the kind sets (or leaves) the residual itself
  double divisor = 1.0;

  switch (kind_) {
    case kPredictBinaryChoice: {
      if (A_ == -1) {
        c5 = kNoValue;
        fitted = i > 0.0 ? 1.0 : 0.0;
        break;
      }
      c4 = xb;
      double pr = Phi(i);
      if (Form(3) == 2) pr = 1.0 - std::exp(-std::exp(i));
      if (Form(3) == 6) pr = std::exp(-std::exp(-i));
      if (A_ == 1 || m.second_form_switch == 1) {
        fitted = pr;
        c5 = pr;
        break;
      }
      if (P_ > 0) {
        if (w.ListMissing(K + 1, P_)) return fail();
        const double z = w.Index(K + 1, P_, K + 1);
        pr = m.selection_switch == 1 ? pr * Phi(z) : Phi2(i, z, w.b(K + P_ + 1));
      }
      c5 = pr;
      fitted = BinaryPrediction(pr);
      break;
    }
    case kPredictLinearRegression: {
      const double sd = P(1);
      double xvx = 0.0;
      if (list_switch_ != 0 || m.standardized_residual != 0) {
        for (int r = 1; r <= K; ++r)
          for (int c = 1; c <= K; ++c) xvx += X(w.entry(r)) * aux_[(r - 1) * K + c] * X(w.entry(c));
      }
      const double v = sd * sd - xvx;
      divisor = v > 0.0 ? std::sqrt(v) : sd;
      if (list_switch_ != 0) {
        const double h = std::sqrt(quantile_ * (sd * sd + xvx));
        c4 = fitted - h;
        c5 = fitted + h;
      }
      break;
    }
    case kPredictCensored:
    case kPredictTruncated:
    case kPredictTruncatedBoth: {
      double sd = P(1);
      const int n = static_cast<int>(Form(4));
      if (Missing(B_) || Missing(A_)) return fail();
      double wd = 0.0;
      if (kind_ == kPredictCensored && n > 0) {
        if (w.ListMissing(K + 1, n)) return fail();
        wd = w.Index(K + 1, n, K + 1);
        if (Form(5) == 1) sd = P(1) * std::exp(wd);
      }
      const double lower = P(3) * X(B_);
      const double upper = P(4) * X(A_);
      if (kind_ == kPredictTruncated) {
        if (out.y_missing) return fail();
        if (y < lower || y > upper) {
          out.skipped = true;
          return;
        }
      }
      if (kind_ == kPredictCensored && Form(2) > 0) {
        const int v = static_cast<int>(Form(2));
        if (Missing(v)) return fail();
        c4 = (X(v) - wd) * w.b(K + n + 1);
      }
      const double a = (upper - fitted) / sd;
      const double l = (lower - fitted) / sd;
      const double PhiU = upper > kUnbounded ? 1.0 : Phi(a);
      const double phiU = upper > kUnbounded ? 0.0 : phi(a);
      const double PhiL = lower < -kUnbounded ? 0.0 : Phi(l);
      const double phiL = lower < -kUnbounded ? 0.0 : phi(l);
      const double pr = std::max(PhiU - PhiL, 1e-5);
      fitted += sd * (phiL - phiU) / pr;
      if (kind_ == kPredictCensored) {
        const double tail_upper = upper > kUnbounded ? 0.0 : (1.0 - PhiU) * upper;
        const double tail_lower = lower < -kUnbounded ? 0.0 : PhiL * lower;
        fitted = tail_upper + pr * fitted + tail_lower;
      }
      c5 = pr;
      break;
    }
    case kPredictSelectionSecondStep: {
      const HeldSelectionEquationRecord& h = HeldSelectionEquation;
      if (Missing(h.first_word) || HeldVariablesMissing()) return fail();
      const double d = X(h.first_word);
      const int n = static_cast<int>(Form(4));
      const bool second_regime = Form(3) == 1 && d < 0.5;
      if (second_regime) {
        if (w.ListMissing(K + 1, n)) return fail();
        c4 = w.Index(K + 1, n, K + 2);
      }
      if (h.kind > 20) {
        // A held multinomial logit: kind - 20 outcome blocks of equal size.
        const int blocks = h.kind - 20;
        const int size = blocks > 0 ? static_cast<int>(h.coefficient.size()) / blocks : 0;
        std::vector<double> t(static_cast<std::size_t>(blocks) + 2, 1.0);
        double sum = 1.0;
        for (int j = 1; j <= blocks; ++j) {
          t[static_cast<std::size_t>(j + 1)] = std::exp(HeldIndex((j - 1) * size, size));
          sum += t[static_cast<std::size_t>(j + 1)];
        }
        const int outcome = static_cast<int>(Form(5)) + 1;
        const double pj = outcome >= 1 && outcome <= blocks + 1
                              ? t[static_cast<std::size_t>(outcome)] / sum
                              : 0.0;
        double z = 0.0, pdf = 0.0;
        int status = 0;
        InverseNormalCdf(pj, z, pdf, status);
        c5 = status == 0 ? phi(z) / pj : 0.0;
        fitted = c4 + w.b(K + 1) * c5;
        break;
      }
      double z = HeldIndex();
      if (h.kind == 2) {
        double pdf = 0.0;
        int status = 0;
        InverseNormalCdf(Lambda(z), z, pdf, status);
      }
      c5 = M2(z) * d + M1(z) * (1.0 - d);
      const bool second_coefficient = Form(3) == 1 && d <= 0.5;
      fitted = c4 + (second_coefficient ? w.b(K + n + 2) : w.b(K + 1)) * c5;
      break;
    }
    case kPredictTwoRegimes: {
      if (w.ListMissing(K + 1, B_)) return fail();
      c5 = w.Index(K + 1, B_, K + 1);
      if (A_ > 1) {
        if (Missing(A_)) return fail();
        fitted = (1.0 - X(A_)) * c5 + X(A_) * c4;
        break;
      }
      const int mm = K + B_ + 1 + static_cast<int>(Form(4));
      double var = w.b(mm + 1) * w.b(mm + 1) + w.b(mm) * w.b(mm);
      if (Form(4) == 1) var -= 2.0 * w.b(mm - 1) * w.b(mm + 1) * w.b(mm);
      const double sigma = std::sqrt(std::max(var, 0.0));
      PredictionParameters[1] = sigma;
      double z = sigma > 0.0 ? (c5 - c4) / sigma : 0.0;
      if (P_ == 1) z = -z;
      fitted = (1.0 - Phi(z)) * c5 + Phi(z) * c4;
      break;
    }
    case kPredictDuration: {
      residual_set = true;
      if (out.y_missing) return fail();
      const int code = A_;
      const double lambda = std::exp(i);
      if (code == 5) {
        const int v = static_cast<int>(Form(1));
        if (Missing(v)) return fail();
        if (static_cast<int>(X(v)) != static_cast<int>(Form(4))) {
          out.skipped = true;
          return;
        }
      } else {
        y = std::exp(y);
        CurrentObservation[static_cast<std::size_t>(y_)] = y;
      }
      const double v = lambda * y;
      PredictionParameters[2] = v;
      const double p = P(1);
      double S = 0.0, h = 0.0;
      if (m.second_form_switch == 1) {
        const double theta = w.b(K + 1);
        S = std::pow(1.0 + theta * std::pow(v, p), -1.0 / theta);
        h = lambda * p * std::pow(v, p - 1.0) * std::pow(S, theta);
      } else if (code == 1) {
        S = 1.0 / (1.0 + std::pow(v, p));
        h = lambda * p * std::pow(v, p - 1.0) * S;
      } else if (code == 2 || code == 4) {
        S = std::exp(-std::pow(v, p));
        h = lambda * p * std::pow(v, p - 1.0);
      } else if (code == 3) {
        S = Phi(-p * std::log(v));
        h = M2(-p * std::log(v));
      } else if (code == 5) {
        h = p * std::exp(v);
        S = std::exp(-(p / lambda) * (std::exp(v) - 1.0));
      } else if (code == 6) {
        const double u = std::pow(v, p);
        const double kappa = P(3);
        S = 1.0 - IncompleteGammaP(kappa, u);
        h = lambda * p * std::pow(u, kappa - 1.0 / p) /
            (std::exp(LogGamma(kappa)) * S * std::exp(u));
      } else if (code == 7) {
        const double u = std::pow(v, p);
        const double a1 = m.shape1, a2 = m.shape2;
        const double x = u * a1 / a2;
        // The survivor function of the F form: I at 1/(1 + x) with the shapes in the order
        // (m2, m1), so that S falls from 1 to 0 as x grows.
        S = IncompleteBetaRatio(1.0 / (1.0 + x), a2, a1);
        const double f =
            (p / y) * std::pow(x, a1) / (BetaFunction(a1, a2) * std::pow(1.0 + x, a1 + a2));
        h = f / S;
      } else {
        return fail();
      }
      c4 = h;
      c5 = S;
      residual = -std::log(S);
      fitted = code == 5 ? lambda : 1.0 / lambda;
      break;
    }
    case kPredictCount:
    case kPredictCountForms:
    case kPredictCountRatio: {
      i = Bound(i, 300.0);
      if (m.exposure_variable > 1) {
        if (Missing(m.exposure_variable)) return fail();
        i += std::log(X(m.exposure_variable));
      }
      const double lambda = std::exp(i);
      fitted = lambda;
      if (m.model_type == 3) {
        const double theta = w.b(K + 1);
        fitted = std::pow(1.0 + theta * i, 1.0 / theta);
      }
      c4 = i;
      if (kind_ == kPredictCountRatio) {
        c5 = Bound(w.Index(1, K, K + 1), 300.0);
        fitted = lambda / (lambda + std::exp(c5));
        break;
      }
      if (kind_ == kPredictCountForms) {
        const int form = static_cast<int>(Form(3));
        if (form == 14) {
          fitted = 1.2533140182495117 / std::sqrt(lambda);
        } else if (form == 12 || form == 13) {
          fitted = lambda;
        } else if (form == 11) {
          fitted = (1.0 + i) / (i + 2.0);
        } else if (form == 7) {
          double n = T(1);
          if (m.trials_variable > 0) {
            if (Missing(m.trials_variable)) return fail();
            n = X(m.trials_variable);
          }
          const double r = lambda / (1.0 + lambda);
          fitted = r * n;
          c5 = n;
          if (!m.zero_inflation_list.empty()) {
            for (int v : m.zero_inflation_list)
              if (Missing(v)) return fail();
            const double sz = Lambda(Bound(w.IndexOf(m.zero_inflation_list, K + 1), 300.0));
            fitted *= sz;
            c5 = 1.0 + sz * (std::pow(1.0 - r, n) - 1.0);
          }
        } else {
          const double p2 = P(2);
          const int mark = w.entry(K + 1);
          if (mark == -1)
            fitted = std::exp(LogGamma((p2 + 1.0) / p2)) * std::pow(1.0 / lambda, 1.0 / p2);
          else if (mark == -2)
            fitted = p2 / lambda;
          else
            fitted = p2 * lambda;
        }
        break;
      }
      // Kind 8.
      if (m.variant_switch == 3) {
        fitted = lambda / (1.0 - w.b(K + 1));
        c5 = 0.0;
        break;
      }
      const int zcount = static_cast<int>(m.zero_inflation_list.size());
      if (m.variant_switch == 2) {
        if (out.y_missing) return fail();
        const double a = w.IndexOf(m.extra_list, K + zcount + 1);
        const double u = 1.0 + a * lambda;
        const double v = 1.0 + a * y;
        c5 = 0.0;
        if (u > 0.0 && v > 0.0) {
          const double lnpr = (y - 1.0) * std::log(v) + y * std::log(lambda / u) -
                              LogGamma(y + 1.0) - lambda * v / u;
          c5 = std::exp(lnpr);
        }
        if (m.zero_inflation_switch == 1) {
          const double sz = Lambda(w.IndexOf(m.zero_inflation_list, K + 1));
          fitted *= 1.0 - sz;
          c5 = (1.0 - sz) * c5 + (y < 0.5 ? sz : 0.0);
        }
        break;
      }
      double lnpr = 0.0;
      if (Form(3) == 1 && m.model_type != 2 && m.model_type != 3) {
        const double theta = 1.0 / w.b(K + 1);
        PredictionParameters[2] = theta;
        const double r = std::clamp(theta / (theta + fitted), 1e-8, 0.99999999);
        lnpr = y * std::log(1.0 - r) + theta * std::log(r) + LogGamma(theta + y) -
               LogGamma(y + 1.0) - LogGamma(theta);
      } else {
        lnpr = y * i - fitted - LogGamma(y + 1.0);
      }
      // A probability below e^-300 is kept as 0.
      c5 = out.y_missing ? missing : (std::fabs(lnpr) <= 300.0 ? std::exp(lnpr) : 0.0);
      if (G_ > 0) {
        const int offset = K + 1 + static_cast<int>(Form(3));
        double z = 0.0;
        if (B_ == 0) {
          z = w.b(offset) * i;
        } else {
          if (w.ListMissing(offset, B_)) return fail();
          z = w.Index(offset, B_, offset);
        }
        PredictionParameters[2] = z;
        const double q = G_ == 3 ? Phi(std::max(z, -8.0)) : Lambda(Bound(z, 30.0));
        fitted *= 1.0 - q;
        if (!out.y_missing) c5 = (1.0 - q) * c5 + (y < 0.5 ? q : 0.0);
      }
      break;
    }
    case kPredictThresholdProbability: {
      if (Missing(A_)) return fail();
      const double a = P(4) * X(A_);
      const double li = i > 0.0 ? std::log(i) : 0.0;
      const double la = a > 0.0 ? std::log(a) : 0.0;
      c5 = Phi((li - la) / P(1) - P(1) / 2.0);
      break;
    }
    case kPredictIndexOnly:
      residual_set = true;
      out.no_residual = true;
      residual = missing;
      break;
    case kPredictGroupEffects: {
      const std::vector<double>& a = m.group_constants;
      if (Missing(G_)) return fail();
      const int g = static_cast<int>(X(G_));
      if (g < 1 || g > static_cast<int>(a.size())) return fail();
      c4 = a[static_cast<std::size_t>(g - 1)];
      c5 = c4 - a[0];
      fitted = i + c4;
      if (m.period_variable > 0) {
        if (Missing(m.period_variable)) return fail();
        const int t = E_ + static_cast<int>(X(m.period_variable));
        if (t < 1 || t > static_cast<int>(a.size())) return fail();
        fitted += a[static_cast<std::size_t>(t - 1)];
      }
      break;
    }
    case kPredictIntervalRegression: {
      const double sd = P(1);
      if (ModelVariableList.weight_variable == -1) {
        // The sample-selection form.
        if (Missing(A_) || w.ListMissing(K + 1, B_)) return fail();
        const double z = w.Index(K + 1, B_, K + 1);
        c4 = xb;
        c5 = Phi(z);
        if (X(A_) <= 0.0001) {
          fitted = xb - (P(2) / sd) * phi(z) / (1.0 - Phi(z));
        } else {
          const int j = static_cast<int>(X(A_));
          const double rho = P(2);
          const double r = std::sqrt(1.0 - rho * rho);
          const double a = (T(j + 1) - xb) / sd;
          const double l = (T(j) - xb) / sd;
          const double pr = std::max(Phi2(a, z, -rho) - Phi2(l, z, -rho), 1e-6);
          fitted = xb + sd *
                            (rho * phi(z) * (Phi((a + rho * z) / r) - Phi((l + rho * z) / r)) -
                             phi(a) * Phi((z + rho * a) / r) + phi(l) * Phi((z + rho * l) / r)) /
                            pr;
        }
        break;
      }
      if (out.y_missing) return fail();
      const int j = static_cast<int>(y);
      if (j < 1 || j + 1 > kThresholdSlots) return fail();
      const double lower = T(j), upper = T(j + 1);
      const double a = (upper - fitted) / sd;
      const double l = (lower - fitted) / sd;
      const double PhiU = upper > kUnbounded ? 1.0 : Phi(a);
      const double phiU = upper > kUnbounded ? 0.0 : phi(a);
      const double PhiL = lower < -kUnbounded ? 0.0 : Phi(l);
      const double phiL = lower < -kUnbounded ? 0.0 : phi(l);
      const double pr = std::max(PhiU - PhiL, 1e-5);
      fitted += sd * (phiL - phiU) / pr;
      c5 = pr;
      break;
    }
    case kPredictOrderedChoice: {
      residual_set = true;
      if (Missing(G_) || out.y_missing) return fail();
      PredictionParameters[2] = y;
      if (m.selection_switch == 1 && X(HeldSelectionEquation.first_word) <= 0.5) {
        out.flag = 2;
        fitted = missing;
        residual = missing;
        return;
      }
      const int M = B_;
      if (M < 2) return fail();
      const int g = static_cast<int>(X(G_));
      const int offset = m.variance_count * m.second_form_switch;
      std::vector<double> F(static_cast<std::size_t>(M) + 2, 0.0);
      std::vector<double> Z(static_cast<std::size_t>(M) + 2, 0.0);
      Z[2] = -i;
      const bool heterogeneous = m.variant_switch > 0 && m.selection_switch == 0;
      const int ne = static_cast<int>(m.extra_list.size());
      for (int c = 2; c <= M - 1; ++c) {
        double mu = w.b(K + (M - 2) * (g - 1) + c - 1 + offset);
        if (heterogeneous) {
          const int start = m.delta_position + (m.variant_switch == 2 ? (c - 2) * ne : 0);
          mu = std::exp(mu + w.IndexOf(m.extra_list, start));
        }
        Z[static_cast<std::size_t>(c + 1)] = mu / s - i;
      }
      F[1] = 0.0;
      F[static_cast<std::size_t>(M + 1)] = 1.0;
      for (int c = 2; c <= M; ++c) {
        const double z = Z[static_cast<std::size_t>(c)];
        F[static_cast<std::size_t>(c)] = A_ == 1 ? Lambda(z) : Phi(z);
      }
      double expected = 0.0, best = -1.0;
      int best_k = 0;
      c5 = 0.0;
      for (int k = 0; k <= M - 1; ++k) {
        const double pr = F[static_cast<std::size_t>(k + 2)] - F[static_cast<std::size_t>(k + 1)];
        expected += k * pr;
        if (pr > best) {
          best = pr;
          best_k = k;
        }
        if (static_cast<int>(y) == k) c5 = pr;
      }
      c4 = expected;
      fitted = best_k;
      residual = best;
      break;
    }
    case kPredictBinaryLogit: {
      // The Scobit (BURR: Lambda^alpha, the shape after the K coefficients) and arctangent
      // forms of the binary logit.
      const bool burr = Form(2) != 0;
      const bool arctangent = ModelCommandSwitches.Word(kArctangentSwitch) != 0;
      c5 = Lambda(i);
      if (burr && !arctangent) c5 = std::pow(c5, w.b(K + 1));
      if (arctangent && !burr) c5 = (2.0 / std::numbers::pi) * std::atan(std::exp(Bound(i, 15.0)));
      fitted = G_ != 0 ? c5 : BinaryPrediction(c5);
      break;
    }
    case kPredictMultinomialLogit: {
      residual_set = true;
      const int J = A_;
      if (out.y_missing || J < 2) return fail();
      std::vector<double> t(static_cast<std::size_t>(J) + 1, 1.0);
      double sum = 1.0;
      for (int j = 2; j <= J; ++j) {
        t[static_cast<std::size_t>(j)] = std::exp(w.Index(1, K, (j - 2) * K + 1));
        sum += t[static_cast<std::size_t>(j)];
      }
      const double odds = t[2];
      for (int j = 1; j <= J; ++j) t[static_cast<std::size_t>(j)] /= sum;
      const bool burr = Form(2) != 0;
      const bool arctangent = ModelCommandSwitches.Word(kArctangentSwitch) != 0;
      if (J == 2 && burr != arctangent) {
        t[2] = burr ? std::pow(t[2], w.b(K + 1)) : (2.0 / std::numbers::pi) * std::atan(odds);
        t[1] = 1.0 - t[2];
      }
      const int outcome = static_cast<int>(y) + 1;
      c5 = outcome >= 1 && outcome <= J ? t[static_cast<std::size_t>(outcome)] : 0.0;
      int best = 1;
      for (int j = 2; j <= J; ++j)
        if (t[static_cast<std::size_t>(j)] > t[static_cast<std::size_t>(best)]) best = j;
      c4 = t[static_cast<std::size_t>(best)];
      fitted = best - 1;
      residual = 0.0;
      break;
    }
    case kPredictTwoSelections: {
      const int v1 = HeldSelectionEquation.first_word;
      const int v2 = m.second_selection_variable;
      if (Missing(v1) || Missing(v2) || HeldVariablesMissing()) return fail();
      const double d1 = X(v1), d2 = X(v2);
      const double s1 = 2.0 * d1 - 1.0, s2 = 2.0 * d2 - 1.0;
      PredictionParameters[2] = d1;
      PredictionParameters[3] = d2;
      PredictionParameters[4] = s1;
      PredictionParameters[5] = s2;
      const int n1 = m.first_selection_count;
      const double z1 = s1 * HeldIndex(0, n1);
      const double z2 = s2 * HeldIndex(n1);
      double F = 0.0, f = 0.0, dF1 = 0.0, dF2 = 0.0, Px = 0.0, px = 0.0, Py = 0.0, py = 0.0;
      BivariateNormalCdfGrad(z1, z2, s1 * s2 * m.rho, F, f, dF1, dF2, Px, px, Py, py);
      c4 = s1 * dF1 / F;
      c5 = s2 * dF2 / F;
      fitted = i + w.b(K + 1) * c4 + w.b(K + 2) * c5;
      break;
    }
    case kPredictBivariateBinary: {
      residual_set = true;
      if (out.y_missing || Missing(G_)) return fail();
      const double y1 = y, y2 = X(G_);
      c4 = y1;
      c5 = y2;
      if (m.selection_switch != 0 && y2 == 0.0) {
        out.flag = 2;
        fitted = missing;
        residual = missing;
        return;
      }
      const int h1 = m.heteroscedasticity_count1, h2 = m.heteroscedasticity_count2;
      if (w.ListMissing(K + 1, A_ + h1 + h2)) return fail();
      double z1 = xb;
      if (h1 > 0) z1 = Bound(z1 / std::exp(Bound(w.Index(K + A_ + 1, h1, K + A_ + 1), 10.0)), 5.0);
      double z2 = w.Index(K + 1, A_, K + 1);
      if (h2 > 0) {
        const int first = K + A_ + h1 + 1;
        z2 = Bound(z2 / std::exp(Bound(w.Index(first, h2, first), 10.0)), 5.0);
      }
      const double rho = P(2);
      const double p11 = Phi2(z1, z2, rho);
      const double p10 = Phi(z1) - p11;
      const double p01 = Phi(z2) - p11;
      const double p00 = 1.0 - p10 - p01 - p11;
      const double cells[4] = {p00, p01, p10, p11};
      const int r1 = static_cast<int>(std::lround(y1)) != 0 ? 1 : 0;
      const int r2 = static_cast<int>(std::lround(y2)) != 0 ? 1 : 0;
      residual = cells[2 * r1 + r2];
      int best = 0;
      for (int k = 1; k < 4; ++k)
        if (cells[k] > cells[best]) best = k;
      y = best / 2;
      CurrentObservation[static_cast<std::size_t>(y_)] = y;
      fitted = best % 2;
      const double det = 1.0 - rho * rho;
      out.density = std::exp(-(z1 * z1 - 2.0 * rho * z1 * z2 + z2 * z2) / (2.0 * det)) /
                    (2.0 * std::numbers::pi * std::sqrt(det));
      break;
    }
    case kPredictSelectionCorrected: {
      if (w.ListMissing(K + 1, A_)) return fail();
      const double z = w.Index(K + 1, A_, K + 1);
      c5 = M2(z);
      fitted = i + P(2) * P(1) * c5;
      break;
    }
    case kPredictUserFunction: {
      residual_set = true;
      c4 = 0.0;
      c5 = 0.0;
      if (PredictionHooks.evaluate_user_function == nullptr) return fail();
      int err = 0;
      double value = 0.0;
      PredictionHooks.evaluate_user_function(value, b_, err);
      if (err != 0) return fail();
      fitted = value;
      residual = y_ == 1 ? 0.0 : (out.y_missing ? missing : y - fitted);
      break;
    }
    case kPredictBoxCox: {
      if (w.ListMissing(K + 1, B_)) return fail();
      double idx = w.Index(K + 1, B_, K + 1);
      for (int k = 1; k <= K; ++k) idx += w.b(k) * BoxCoxTransform(X(w.entry(k)), P(1), 0);
      const double p2 = P(2);
      fitted = std::fabs(p2) < 1e-10 ? std::exp(idx) : std::pow(1.0 + p2 * idx, 1.0 / p2);
      if (!std::isfinite(fitted)) return fail();
      c4 = 0.0;
      c5 = 0.0;
      break;
    }
    default:
      break;
  }

  if (residual_set) return;
  if (out.y_missing) {
    residual = missing;
    return;
  }
  residual = y - fitted;
  if (std::fabs(residual) < 1e-8) residual = 0.0;
  if (kind_ == kPredictIntervalRegression) residual = kNoValue;
  if (kind_ == kPredictBinaryChoice && A_ == -1) residual = i;
  if (kind_ * m.standardized_residual == 2) residual /= divisor;
}

}  // namespace tbk

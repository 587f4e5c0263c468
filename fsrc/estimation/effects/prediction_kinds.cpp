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
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/numerics/bivariate_normal.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/special_functions.h"
#include "fsrc/numerics/transforms.h"
#include "fsrc/numerics/views.h"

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

// The normal probabilities of the interval (lower, upper) around the mean: Phi at each end
// (0 and 1 beyond +-kUnbounded) and the mass between them, floored at 1e-5.
struct IntervalMass {
  double PhiU = 1.0;
  double PhiL = 0.0;
  double pr = 1.0;
};

// mean := the mean of N(mean, sd^2) truncated to (lower, upper); returns the interval's
// probabilities.
IntervalMass MeanWithinInterval(double& mean, double sd, double lower, double upper) {
  const double a = (upper - mean) / sd;
  const double l = (lower - mean) / sd;
  IntervalMass m;
  m.PhiU = upper > kUnbounded ? 1.0 : Phi(a);
  const double phiU = upper > kUnbounded ? 0.0 : phi(a);
  m.PhiL = lower < -kUnbounded ? 0.0 : Phi(l);
  const double phiL = lower < -kUnbounded ? 0.0 : phi(l);
  m.pr = std::max(m.PhiU - m.PhiL, 1e-5);
  mean += sd * (phiL - phiU) / m.pr;
  return m;
}

// How a stage of the prediction ends: go on to the next stage, fail (the observation's fitted
// value and residual are missing), or done (the stage has set everything itself).
enum class Step { kGoOn, kFailed, kDone };

}  // namespace

// The words of the count block and of the kind, read once per observation, and the formulas
// of each kind over them, writing the observation's prediction.
struct ObservationPredictor::Words {
  Words(const ObservationPredictor& predictor, ObservationPrediction& prediction)
      : p(predictor),
        m(PredictionModelWords),
        out(prediction),
        y(prediction.y),
        fitted(prediction.fitted),
        residual(prediction.residual),
        c4(prediction.c4),
        c5(prediction.c5),
        K(predictor.K_),
        missing(MissingValueCode) {}

  const ObservationPredictor& p;
  const PredictionModelWordsRecord& m;
  ObservationPrediction& out;
  double& y;
  double& fitted;
  double& residual;
  double& c4;
  double& c5;
  const int K;
  const double missing;
  double xb = 0.0;            // b'x over the K main regressors
  double scale = 1.0;         // the variance function's scale
  double i = 0.0;             // the index xb / scale
  double divisor = 1.0;       // the standardizing divisor of kind 2's residuals
  bool residual_set = false;  // the kind sets (or leaves) the residual itself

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
  // The threshold variable of slot k (0: none), and T(k): its value at the observation, else
  // the limit handed to the call (0 without limits).
  int TV(int k) const {
    if (p.limits_ == nullptr) return 0;
    const std::vector<int>& v = p.limits_->variables;
    return k >= 1 && k < static_cast<int>(v.size()) ? v[static_cast<std::size_t>(k)] : 0;
  }
  double T(int k) const {
    if (TV(k) > 1) return X(TV(k));
    if (p.limits_ == nullptr || k < 1 || k > kThresholdSlots) return 0.0;
    return p.limits_->value[static_cast<std::size_t>(k)];
  }
  // An index over a list of variable numbers with coefficients from coef on.
  double IndexOf(const std::vector<int>& vars, int coef) const {
    double s = 0.0;
    for (std::size_t j = 0; j < vars.size(); ++j) s += b(coef + static_cast<int>(j)) * X(vars[j]);
    return s;
  }

  // The stages of a prediction and the formulas of the kinds (below).
  void Fail();
  void LoadSuppliedValues(int ordinal);
  Step FormIndex();
  Step KindFormula();
  Step BinaryChoice();
  Step LinearRegression();
  Step LimitedDependent();
  Step SelectionSecondStep();
  void HeldMultinomialCorrection(const HeldSelectionEquationRecord& h);
  Step TwoRegimes();
  Step Duration();
  bool SurvivalAndHazard(int code, double lambda, double v, double& S, double& h) const;
  Step Count();
  Step CountForm(double lambda);
  Step BinomialCount(double lambda);
  Step GeneralizedCount(double lambda);
  Step CountProbability();
  Step ThresholdProbability();
  Step GroupEffects();
  Step IntervalRegression();
  Step SelectedIntervalRegression(double sd);
  Step OrderedChoice();
  std::vector<double> OrderedDistribution(int M) const;
  Step BinaryLogit();
  Step MultinomialLogit();
  Step TwoSelections();
  Step BivariateBinary();
  Step SelectionCorrected();
  Step UserFunction();
  Step BoxCox();
  void FormResidual();
};

void ObservationPredictor::Words::Fail() {
  out.flag = 1;
  fitted = missing;
  residual = missing;
}

// Kind 21: the caller's own observed values, fitted values and residuals (and the count
// models' indices and probabilities), read by the observation's ordinal.
void ObservationPredictor::Words::LoadSuppliedValues(int ordinal) {
  const int N = p.observations_;
  y = p.aux_[ordinal];
  fitted = p.aux_[N + ordinal];
  residual = p.aux_[2 * N + ordinal];
  if (m.supplied_index_columns != 0) {
    c4 = p.aux_[3 * N + ordinal];
    c5 = p.aux_[4 * N + ordinal];
  }
  out.y_missing = IsMissingValue(y);
}

// The index of the main coefficients, after the regressors the kind fills in itself, and
// its scale; the fitted value and the first extra column start as the index.
Step ObservationPredictor::Words::FormIndex() {
  // Missing data among the regressors.
  if (ListMissing(1, K)) return Step::kFailed;

  // The selection regressor: the last regressor becomes the held equation's inverse Mills
  // ratio (0 when the selection variable's value equals B).
  if (m.model_type * p.kind_ == 8 && K >= 1) {
    const int last = std::abs(entry(K));
    CurrentObservation[static_cast<std::size_t>(last)] = 0.0;
    const double d = X(HeldSelectionEquation.first_word);
    if (static_cast<int>(d) != p.B_) {
      const double z = HeldIndex();
      CurrentObservation[static_cast<std::size_t>(last)] = static_cast<int>(d) == 0 ? M1(z) : M2(z);
    }
  }
  if (p.kind_ == kPredictLinearRegression && Form(5) == kFormWord5Marker && K >= 1)
    CurrentObservation[static_cast<std::size_t>(std::abs(entry(K)))] = P(2);

  xb = Index(1, K, 1);
  scale = 1.0;
  const bool scaled = p.kind_ == kPredictBinaryChoice || p.kind_ == kPredictOrderedChoice ||
                      p.kind_ == kPredictBinaryLogit;
  if (scaled && m.second_form_switch > 0 && m.variance_count > 0) {
    if (ListMissing(K + 1, m.variance_count)) return Step::kFailed;
    scale = std::exp(Bound(Index(K + 1, m.variance_count, K + 1), 10.0));
  }
  i = xb / scale;
  fitted = i;
  c4 = i;
  c5 = 0.0;
  return Step::kGoOn;
}

Step ObservationPredictor::Words::KindFormula() {
  switch (p.kind_) {
    case kPredictBinaryChoice:
      return BinaryChoice();
    case kPredictLinearRegression:
      return LinearRegression();
    case kPredictCensored:
    case kPredictTruncated:
    case kPredictTruncatedBoth:
      return LimitedDependent();
    case kPredictSelectionSecondStep:
      return SelectionSecondStep();
    case kPredictTwoRegimes:
      return TwoRegimes();
    case kPredictDuration:
      return Duration();
    case kPredictCount:
    case kPredictCountForms:
    case kPredictCountRatio:
      return Count();
    case kPredictThresholdProbability:
      return ThresholdProbability();
    case kPredictIndexOnly:
      residual_set = true;
      out.no_residual = true;
      residual = missing;
      return Step::kGoOn;
    case kPredictGroupEffects:
      return GroupEffects();
    case kPredictIntervalRegression:
      return IntervalRegression();
    case kPredictOrderedChoice:
      return OrderedChoice();
    case kPredictBinaryLogit:
      return BinaryLogit();
    case kPredictMultinomialLogit:
      return MultinomialLogit();
    case kPredictTwoSelections:
      return TwoSelections();
    case kPredictBivariateBinary:
      return BivariateBinary();
    case kPredictSelectionCorrected:
      return SelectionCorrected();
    case kPredictUserFunction:
      return UserFunction();
    case kPredictBoxCox:
      return BoxCox();
    default:
      return Step::kGoOn;
  }
}

Step ObservationPredictor::Words::BinaryChoice() {
  if (p.A_ == -1) {
    c5 = kNoValue;
    fitted = i > 0.0 ? 1.0 : 0.0;
    return Step::kGoOn;
  }
  c4 = xb;
  double pr = Phi(i);
  if (Form(3) == 2) pr = 1.0 - std::exp(-std::exp(i));
  if (Form(3) == 6) pr = std::exp(-std::exp(-i));
  if (p.A_ == 1 || m.second_form_switch == 1) {
    fitted = pr;
    c5 = pr;
    return Step::kGoOn;
  }
  if (p.P_ > 0) {
    if (ListMissing(K + 1, p.P_)) return Step::kFailed;
    const double z = Index(K + 1, p.P_, K + 1);
    pr = m.selection_switch == 1 ? pr * Phi(z) : Phi2(i, z, b(K + p.P_ + 1));
  }
  c5 = pr;
  fitted = BinaryPrediction(pr);
  return Step::kGoOn;
}

Step ObservationPredictor::Words::LinearRegression() {
  const double sd = P(1);
  double xvx = 0.0;
  if (p.list_switch_ != 0 || m.standardized_residual != 0) {
    const Mat1<const double> V(p.aux_, K, K);
    for (int r = 1; r <= K; ++r)
      for (int c = 1; c <= K; ++c) xvx += X(entry(r)) * V(r, c) * X(entry(c));
  }
  const double v = sd * sd - xvx;
  divisor = v > 0.0 ? std::sqrt(v) : sd;
  if (p.list_switch_ != 0) {
    const double h = std::sqrt(p.quantile_ * (sd * sd + xvx));
    c4 = fitted - h;
    c5 = fitted + h;
  }
  return Step::kGoOn;
}

// The censored and truncated regressions.
Step ObservationPredictor::Words::LimitedDependent() {
  double sd = P(1);
  const int n = static_cast<int>(Form(4));
  if (Missing(p.B_) || Missing(p.A_)) return Step::kFailed;
  double wd = 0.0;
  if (p.kind_ == kPredictCensored && n > 0) {
    if (ListMissing(K + 1, n)) return Step::kFailed;
    wd = Index(K + 1, n, K + 1);
    if (Form(5) == 1) sd = P(1) * std::exp(wd);
  }
  const double lower = P(3) * X(p.B_);
  const double upper = P(4) * X(p.A_);
  if (p.kind_ == kPredictTruncated) {
    if (out.y_missing) return Step::kFailed;
    if (y < lower || y > upper) {
      out.skipped = true;
      return Step::kDone;
    }
  }
  if (p.kind_ == kPredictCensored && Form(2) > 0) {
    const int v = static_cast<int>(Form(2));
    if (Missing(v)) return Step::kFailed;
    c4 = (X(v) - wd) * b(K + n + 1);
  }
  const IntervalMass m = MeanWithinInterval(fitted, sd, lower, upper);
  if (p.kind_ == kPredictCensored) {
    const double tail_upper = upper > kUnbounded ? 0.0 : (1.0 - m.PhiU) * upper;
    const double tail_lower = lower < -kUnbounded ? 0.0 : m.PhiL * lower;
    fitted = tail_upper + m.pr * fitted + tail_lower;
  }
  c5 = m.pr;
  return Step::kGoOn;
}

Step ObservationPredictor::Words::SelectionSecondStep() {
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  if (Missing(h.first_word) || HeldVariablesMissing()) return Step::kFailed;
  const double d = X(h.first_word);
  const int n = static_cast<int>(Form(4));
  const bool second_regime = Form(3) == 1 && d < 0.5;
  if (second_regime) {
    if (ListMissing(K + 1, n)) return Step::kFailed;
    c4 = Index(K + 1, n, K + 2);
  }
  if (h.kind > 20) {
    HeldMultinomialCorrection(h);
    return Step::kGoOn;
  }
  double z = HeldIndex();
  if (h.kind == 2) {
    double pdf = 0.0;
    int status = 0;
    InverseNormalCdf(Lambda(z), z, pdf, status);
  }
  c5 = M2(z) * d + M1(z) * (1.0 - d);
  const bool second_coefficient = Form(3) == 1 && d <= 0.5;
  fitted = c4 + (second_coefficient ? b(K + n + 2) : b(K + 1)) * c5;
  return Step::kGoOn;
}

// A held multinomial logit: kind - 20 outcome blocks of equal size.
void ObservationPredictor::Words::HeldMultinomialCorrection(const HeldSelectionEquationRecord& h) {
  const int blocks = h.kind - 20;
  const int size = blocks > 0 ? static_cast<int>(h.coefficient.size()) / blocks : 0;
  std::vector<double> t(static_cast<std::size_t>(blocks) + 2, 1.0);
  double sum = 1.0;
  for (int j = 1; j <= blocks; ++j) {
    t[static_cast<std::size_t>(j + 1)] = std::exp(HeldIndex((j - 1) * size, size));
    sum += t[static_cast<std::size_t>(j + 1)];
  }
  const int outcome = static_cast<int>(Form(5)) + 1;
  const double pj =
      outcome >= 1 && outcome <= blocks + 1 ? t[static_cast<std::size_t>(outcome)] / sum : 0.0;
  double z = 0.0, pdf = 0.0;
  int status = 0;
  InverseNormalCdf(pj, z, pdf, status);
  c5 = status == 0 ? phi(z) / pj : 0.0;
  fitted = c4 + b(K + 1) * c5;
}

Step ObservationPredictor::Words::TwoRegimes() {
  if (ListMissing(K + 1, p.B_)) return Step::kFailed;
  c5 = Index(K + 1, p.B_, K + 1);
  if (p.A_ > 1) {
    if (Missing(p.A_)) return Step::kFailed;
    fitted = (1.0 - X(p.A_)) * c5 + X(p.A_) * c4;
    return Step::kGoOn;
  }
  const int mm = K + p.B_ + 1 + static_cast<int>(Form(4));
  double var = b(mm + 1) * b(mm + 1) + b(mm) * b(mm);
  if (Form(4) == 1) var -= 2.0 * b(mm - 1) * b(mm + 1) * b(mm);
  const double sigma = std::sqrt(std::max(var, 0.0));
  PredictionParameters[1] = sigma;
  double z = sigma > 0.0 ? (c5 - c4) / sigma : 0.0;
  if (p.P_ == 1) z = -z;
  fitted = (1.0 - Phi(z)) * c5 + Phi(z) * c4;
  return Step::kGoOn;
}

Step ObservationPredictor::Words::Duration() {
  residual_set = true;
  if (out.y_missing) return Step::kFailed;
  const int code = p.A_;
  const double lambda = std::exp(i);
  if (code == 5) {
    const int v = static_cast<int>(Form(1));
    if (Missing(v)) return Step::kFailed;
    if (static_cast<int>(X(v)) != static_cast<int>(Form(4))) {
      out.skipped = true;
      return Step::kDone;
    }
  } else {
    y = std::exp(y);
    CurrentObservation[static_cast<std::size_t>(p.y_)] = y;
  }
  const double v = lambda * y;
  PredictionParameters[2] = v;
  double S = 0.0, h = 0.0;
  if (!SurvivalAndHazard(code, lambda, v, S, h)) return Step::kFailed;
  c4 = h;
  c5 = S;
  residual = -std::log(S);
  fitted = code == 5 ? lambda : 1.0 / lambda;
  return Step::kGoOn;
}

// The survivor function S and hazard h of the duration model `code` at v = lambda y (false
// for a code without a form).
bool ObservationPredictor::Words::SurvivalAndHazard(int code, double lambda, double v, double& S,
                                                    double& h) const {
  const double shape = P(1);
  if (m.second_form_switch == 1) {
    const double theta = b(K + 1);
    S = std::pow(1.0 + theta * std::pow(v, shape), -1.0 / theta);
    h = lambda * shape * std::pow(v, shape - 1.0) * std::pow(S, theta);
  } else if (code == 1) {
    S = 1.0 / (1.0 + std::pow(v, shape));
    h = lambda * shape * std::pow(v, shape - 1.0) * S;
  } else if (code == 2 || code == 4) {
    S = std::exp(-std::pow(v, shape));
    h = lambda * shape * std::pow(v, shape - 1.0);
  } else if (code == 3) {
    S = Phi(-shape * std::log(v));
    h = M2(-shape * std::log(v));
  } else if (code == 5 && m.variant_switch == 1) {
    // The proportional-hazards Gompertz form: hazard lambda e^(sigma y), sigma = 1/shape of
    // either sign, integrated hazard lambda (e^(sigma y) - 1)/sigma (lambda y at sigma = 0).
    const double sigma = 1.0 / shape;
    const double sy = std::min(sigma * y, 30.0);
    h = lambda * std::exp(sy);
    S = std::exp(-lambda * (std::fabs(sigma) > 1e-12 ? std::expm1(sy) / sigma : y));
  } else if (code == 5) {
    h = shape * std::exp(v);
    S = std::exp(-(shape / lambda) * (std::exp(v) - 1.0));
  } else if (code == 6) {
    const double u = std::pow(v, shape);
    const double kappa = P(3);
    S = 1.0 - IncompleteGammaP(kappa, u);
    h = lambda * shape * std::pow(u, kappa - 1.0 / shape) /
        (std::exp(LogGamma(kappa)) * S * std::exp(u));
  } else if (code == 7) {
    const double u = std::pow(v, shape);
    const double a1 = m.shape1, a2 = m.shape2;
    const double x = u * a1 / a2;
    // The survivor function of the F form: I at 1/(1 + x) with the shapes in the order
    // (m2, m1), so that S falls from 1 to 0 as x grows.
    S = IncompleteBetaRatio(1.0 / (1.0 + x), a2, a1);
    const double f =
        (shape / y) * std::pow(x, a1) / (BetaFunction(a1, a2) * std::pow(1.0 + x, a1 + a2));
    h = f / S;
  } else {
    return false;
  }
  return true;
}

// The count models: the index with its exposure, then the kind's form.
Step ObservationPredictor::Words::Count() {
  i = Bound(i, 300.0);
  if (m.exposure_variable > 1) {
    if (Missing(m.exposure_variable)) return Step::kFailed;
    i += std::log(X(m.exposure_variable));
  }
  const double lambda = std::exp(i);
  fitted = lambda;
  if (m.model_type == 3) {
    const double theta = b(K + 1);
    fitted = std::pow(1.0 + theta * i, 1.0 / theta);
  }
  c4 = i;
  if (p.kind_ == kPredictCountRatio) {
    c5 = Bound(Index(1, K, K + 1), 300.0);
    fitted = lambda / (lambda + std::exp(c5));
    return Step::kGoOn;
  }
  if (p.kind_ == kPredictCountForms) return CountForm(lambda);
  if (m.variant_switch == 3) {
    fitted = lambda / (1.0 - b(K + 1));
    c5 = 0.0;
    return Step::kGoOn;
  }
  if (m.variant_switch == 2) return GeneralizedCount(lambda);
  return CountProbability();
}

// Kind 23: the fitted value of the count form in Form(3).
Step ObservationPredictor::Words::CountForm(double lambda) {
  const int form = static_cast<int>(Form(3));
  if (form == 14) {
    fitted = 1.2533140182495117 / std::sqrt(lambda);
  } else if (form == 12 || form == 13) {
    fitted = lambda;
  } else if (form == 11) {
    fitted = (1.0 + i) / (i + 2.0);
  } else if (form == 7) {
    return BinomialCount(lambda);
  } else {
    const double p2 = P(2);
    const int mark = entry(K + 1);
    if (mark == -1)
      fitted = std::exp(LogGamma((p2 + 1.0) / p2)) * std::pow(1.0 / lambda, 1.0 / p2);
    else if (mark == -2)
      fitted = p2 / lambda;
    else
      fitted = p2 * lambda;
  }
  return Step::kGoOn;
}

// Kind 23 form 7: n trials with the logit probability, with its zero inflation.
Step ObservationPredictor::Words::BinomialCount(double lambda) {
  double n = T(1);
  if (m.trials_variable > 0) {
    if (Missing(m.trials_variable)) return Step::kFailed;
    n = X(m.trials_variable);
  }
  const double r = lambda / (1.0 + lambda);
  fitted = r * n;
  c5 = n;
  if (!m.zero_inflation_list.empty()) {
    for (int v : m.zero_inflation_list)
      if (Missing(v)) return Step::kFailed;
    const double sz = Lambda(Bound(IndexOf(m.zero_inflation_list, K + 1), 300.0));
    fitted *= sz;
    c5 = 1.0 + sz * (std::pow(1.0 - r, n) - 1.0);
  }
  return Step::kGoOn;
}

// Kind 8, the generalized form: the probability of y, with its zero inflation.
Step ObservationPredictor::Words::GeneralizedCount(double lambda) {
  const int zcount = static_cast<int>(m.zero_inflation_list.size());
  if (out.y_missing) return Step::kFailed;
  const double a = IndexOf(m.extra_list, K + zcount + 1);
  const double u = 1.0 + a * lambda;
  const double v = 1.0 + a * y;
  c5 = 0.0;
  if (u > 0.0 && v > 0.0) {
    const double lnpr =
        (y - 1.0) * std::log(v) + y * std::log(lambda / u) - LogGamma(y + 1.0) - lambda * v / u;
    c5 = std::exp(lnpr);
  }
  if (m.zero_inflation_switch == 1) {
    const double sz = Lambda(IndexOf(m.zero_inflation_list, K + 1));
    fitted *= 1.0 - sz;
    c5 = (1.0 - sz) * c5 + (y < 0.5 ? sz : 0.0);
  }
  return Step::kGoOn;
}

// Kind 8: the Poisson or negative binomial probability of y, then the zero regime's split.
Step ObservationPredictor::Words::CountProbability() {
  double lnpr = 0.0;
  if (Form(3) == 1 && m.model_type != 2 && m.model_type != 3) {
    const double theta = 1.0 / b(K + 1);
    PredictionParameters[2] = theta;
    const double r = std::clamp(theta / (theta + fitted), 1e-8, 0.99999999);
    lnpr = y * std::log(1.0 - r) + theta * std::log(r) + LogGamma(theta + y) - LogGamma(y + 1.0) -
           LogGamma(theta);
  } else {
    lnpr = y * i - fitted - LogGamma(y + 1.0);
  }
  // A probability below e^-300 is kept as 0.
  c5 = out.y_missing ? missing : (std::fabs(lnpr) <= 300.0 ? std::exp(lnpr) : 0.0);
  if (p.G_ > 0) {
    const int offset = K + 1 + static_cast<int>(Form(3));
    double z = 0.0;
    if (p.B_ == 0) {
      z = b(offset) * i;
    } else {
      if (ListMissing(offset, p.B_)) return Step::kFailed;
      z = Index(offset, p.B_, offset);
    }
    PredictionParameters[2] = z;
    const double q = p.G_ == 3 ? Phi(std::max(z, -8.0)) : Lambda(Bound(z, 30.0));
    fitted *= 1.0 - q;
    if (!out.y_missing) c5 = (1.0 - q) * c5 + (y < 0.5 ? q : 0.0);
  }
  return Step::kGoOn;
}

Step ObservationPredictor::Words::ThresholdProbability() {
  if (Missing(p.A_)) return Step::kFailed;
  const double a = P(4) * X(p.A_);
  const double li = i > 0.0 ? std::log(i) : 0.0;
  const double la = a > 0.0 ? std::log(a) : 0.0;
  c5 = Phi((li - la) / P(1) - P(1) / 2.0);
  return Step::kGoOn;
}

Step ObservationPredictor::Words::GroupEffects() {
  const std::vector<double>& a = m.group_constants;
  if (Missing(p.G_)) return Step::kFailed;
  const int g = static_cast<int>(X(p.G_));
  if (g < 1 || g > static_cast<int>(a.size())) return Step::kFailed;
  c4 = a[static_cast<std::size_t>(g - 1)];
  c5 = c4 - a[0];
  fitted = i + c4;
  if (m.period_variable > 0) {
    if (Missing(m.period_variable)) return Step::kFailed;
    const int t = p.E_ + static_cast<int>(X(m.period_variable));
    if (t < 1 || t > static_cast<int>(a.size())) return Step::kFailed;
    fitted += a[static_cast<std::size_t>(t - 1)];
  }
  return Step::kGoOn;
}

Step ObservationPredictor::Words::IntervalRegression() {
  const double sd = P(1);
  if (ModelVariableList.weight_variable == -1) return SelectedIntervalRegression(sd);
  if (out.y_missing) return Step::kFailed;
  const int j = static_cast<int>(y);
  if (j < 1 || j + 1 > kThresholdSlots) return Step::kFailed;
  if ((TV(j) > 1 && Missing(TV(j))) || (TV(j + 1) > 1 && Missing(TV(j + 1)))) return Step::kFailed;
  const double lower = T(j), upper = T(j + 1);
  c5 = MeanWithinInterval(fitted, sd, lower, upper).pr;
  return Step::kGoOn;
}

// The sample-selection form of the interval regression.
Step ObservationPredictor::Words::SelectedIntervalRegression(double sd) {
  if (Missing(p.A_) || ListMissing(K + 1, p.B_)) return Step::kFailed;
  const double z = Index(K + 1, p.B_, K + 1);
  c4 = xb;
  c5 = Phi(z);
  if (X(p.A_) <= 0.0001) {
    fitted = xb - (P(2) / sd) * phi(z) / (1.0 - Phi(z));
  } else {
    const int j = static_cast<int>(X(p.A_));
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
  return Step::kGoOn;
}

Step ObservationPredictor::Words::OrderedChoice() {
  residual_set = true;
  if (Missing(p.G_) || out.y_missing) return Step::kFailed;
  PredictionParameters[2] = y;
  if (m.selection_switch == 1 && X(HeldSelectionEquation.first_word) <= 0.5) {
    out.flag = 2;
    fitted = missing;
    residual = missing;
    return Step::kDone;
  }
  const int M = p.B_;
  if (M < 2) return Step::kFailed;
  const std::vector<double> F = OrderedDistribution(M);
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
  return Step::kGoOn;
}

// The ordered model's link F(z) by its code (the A word): 0 normal, 1 logistic, 2 extreme value
// (complementary log-log), 3 arctangent, 4 Gompertz, each argument bounded as the ordered
// likelihood bounds it.
static double OrderedLinkCdf(int link, double z) {
  switch (link) {
    case 1:
      return Lambda(z);
    case 2:
      return -std::expm1(-std::min(std::exp(std::clamp(z, -100.0, 100.0)), 100.0));
    case 3:
      return 2.0 / std::numbers::pi * std::atan(std::exp(std::clamp(z, -15.0, 15.0)));
    case 4:
      return std::exp(-std::min(std::exp(-std::clamp(z, -100.0, 100.0)), 100.0));
    default:
      return Phi(z);
  }
}

// The ordered model's distribution F[1..M+1] at the observation's thresholds (M outcomes).
std::vector<double> ObservationPredictor::Words::OrderedDistribution(int M) const {
  const int g = static_cast<int>(X(p.G_));
  const int offset = m.variance_count * m.second_form_switch;
  std::vector<double> F(static_cast<std::size_t>(M) + 2, 0.0);
  std::vector<double> Z(static_cast<std::size_t>(M) + 2, 0.0);
  Z[2] = -i;
  const bool heterogeneous = m.variant_switch > 0 && m.selection_switch == 0;
  const int ne = static_cast<int>(m.extra_list.size());
  for (int c = 2; c <= M - 1; ++c) {
    double mu = b(K + (M - 2) * (g - 1) + c - 1 + offset);
    if (heterogeneous) {
      const int start = m.delta_position + (m.variant_switch == 2 ? (c - 2) * ne : 0);
      mu = std::exp(mu + IndexOf(m.extra_list, start));
    }
    Z[static_cast<std::size_t>(c + 1)] = mu / scale - i;
  }
  F[1] = 0.0;
  F[static_cast<std::size_t>(M + 1)] = 1.0;
  for (int c = 2; c <= M; ++c)
    F[static_cast<std::size_t>(c)] = OrderedLinkCdf(p.A_, Z[static_cast<std::size_t>(c)]);
  return F;
}

Step ObservationPredictor::Words::BinaryLogit() {
  // The Scobit (BURR: Lambda^alpha, the shape after the K coefficients) and arctangent
  // forms of the binary logit.
  const bool burr = Form(2) != 0;
  const bool arctangent = ModelCommandSwitches.Word(kArctangentSwitch) != 0;
  c5 = Lambda(i);
  if (burr && !arctangent) c5 = std::pow(c5, b(K + 1));
  if (arctangent && !burr) c5 = (2.0 / std::numbers::pi) * std::atan(std::exp(Bound(i, 15.0)));
  fitted = p.G_ != 0 ? c5 : BinaryPrediction(c5);
  return Step::kGoOn;
}

Step ObservationPredictor::Words::MultinomialLogit() {
  residual_set = true;
  const int J = p.A_;
  if (out.y_missing || J < 2) return Step::kFailed;
  std::vector<double> t(static_cast<std::size_t>(J) + 1, 1.0);
  double sum = 1.0;
  for (int j = 2; j <= J; ++j) {
    t[static_cast<std::size_t>(j)] = std::exp(Index(1, K, (j - 2) * K + 1));
    sum += t[static_cast<std::size_t>(j)];
  }
  const double odds = t[2];
  for (int j = 1; j <= J; ++j) t[static_cast<std::size_t>(j)] /= sum;
  const bool burr = Form(2) != 0;
  const bool arctangent = ModelCommandSwitches.Word(kArctangentSwitch) != 0;
  if (J == 2 && burr != arctangent) {
    t[2] = burr ? std::pow(t[2], b(K + 1)) : (2.0 / std::numbers::pi) * std::atan(odds);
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
  return Step::kGoOn;
}

Step ObservationPredictor::Words::TwoSelections() {
  const int v1 = HeldSelectionEquation.first_word;
  const int v2 = m.second_selection_variable;
  if (Missing(v1) || Missing(v2) || HeldVariablesMissing()) return Step::kFailed;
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
  fitted = i + b(K + 1) * c4 + b(K + 2) * c5;
  return Step::kGoOn;
}

Step ObservationPredictor::Words::BivariateBinary() {
  residual_set = true;
  if (out.y_missing || Missing(p.G_)) return Step::kFailed;
  const double y1 = y, y2 = X(p.G_);
  c4 = y1;
  c5 = y2;
  if (m.selection_switch != 0 && y2 == 0.0) {
    out.flag = 2;
    fitted = missing;
    residual = missing;
    return Step::kDone;
  }
  const int h1 = m.heteroscedasticity_count1, h2 = m.heteroscedasticity_count2;
  if (ListMissing(K + 1, p.A_ + h1 + h2)) return Step::kFailed;
  double z1 = xb;
  if (h1 > 0) z1 = Bound(z1 / std::exp(Bound(Index(K + p.A_ + 1, h1, K + p.A_ + 1), 10.0)), 5.0);
  double z2 = Index(K + 1, p.A_, K + 1);
  if (h2 > 0) {
    const int first = K + p.A_ + h1 + 1;
    z2 = Bound(z2 / std::exp(Bound(Index(first, h2, first), 10.0)), 5.0);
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
  CurrentObservation[static_cast<std::size_t>(p.y_)] = y;
  fitted = best % 2;
  const double det = 1.0 - rho * rho;
  out.density = std::exp(-(z1 * z1 - 2.0 * rho * z1 * z2 + z2 * z2) / (2.0 * det)) /
                (2.0 * std::numbers::pi * std::sqrt(det));
  return Step::kGoOn;
}

Step ObservationPredictor::Words::SelectionCorrected() {
  if (ListMissing(K + 1, p.A_)) return Step::kFailed;
  const double z = Index(K + 1, p.A_, K + 1);
  c5 = M2(z);
  fitted = i + P(2) * P(1) * c5;
  return Step::kGoOn;
}

Step ObservationPredictor::Words::UserFunction() {
  residual_set = true;
  c4 = 0.0;
  c5 = 0.0;
  if (PredictionHooks.evaluate_user_function == nullptr) return Step::kFailed;
  int err = 0;
  double value = 0.0;
  PredictionHooks.evaluate_user_function(value, p.b_, err);
  if (err != 0) return Step::kFailed;
  fitted = value;
  residual = p.y_ == 1 ? 0.0 : (out.y_missing ? missing : y - fitted);
  return Step::kGoOn;
}

Step ObservationPredictor::Words::BoxCox() {
  if (ListMissing(K + 1, p.B_)) return Step::kFailed;
  double idx = Index(K + 1, p.B_, K + 1);
  for (int k = 1; k <= K; ++k) idx += b(k) * BoxCoxTransform(X(entry(k)), P(1), 0);
  const double p2 = P(2);
  fitted = std::fabs(p2) < 1e-10 ? std::exp(idx) : std::pow(1.0 + p2 * idx, 1.0 / p2);
  if (!std::isfinite(fitted)) return Step::kFailed;
  c4 = 0.0;
  c5 = 0.0;
  return Step::kGoOn;
}

// y - fitted, unless the kind formed the residual itself; kind 2's standardized form.
void ObservationPredictor::Words::FormResidual() {
  if (residual_set) return;
  if (out.y_missing) {
    residual = missing;
    return;
  }
  residual = y - fitted;
  if (std::fabs(residual) < 1e-8) residual = 0.0;
  if (p.kind_ == kPredictIntervalRegression) residual = kNoValue;
  if (p.kind_ == kPredictBinaryChoice && p.A_ == -1) residual = i;
  if (p.kind_ * m.standardized_residual == 2) residual /= divisor;
}

ObservationPredictor::ObservationPredictor(const int* list, const double* b, const double* aux,
                                           const PredictionLimits* limits)
    : list_(list), b_(b), aux_(aux), limits_(limits) {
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
  out = ObservationPrediction{};
  Words w(*this, out);
  out.y = y_ >= 1 ? X(y_) : 0.0;
  out.y_missing = y_ >= 1 && IsMissingValue(out.y);
  if (kind_ == kPredictSuppliedValues) return w.LoadSuppliedValues(ordinal);
  Step step = w.FormIndex();
  if (step == Step::kGoOn) step = w.KindFormula();
  if (step == Step::kFailed) return w.Fail();
  if (step == Step::kGoOn) w.FormResidual();
}

}  // namespace tbk

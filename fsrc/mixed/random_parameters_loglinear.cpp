// The loglinear regressions' rows of the random-parameters likelihood (see
// random_parameters_loglinear.h).
#include "fsrc/mixed/random_parameters_loglinear.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/estimation/effects/loglinear_fitted_function.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/start_value_model.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/mixed/random_parameters_fit.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/loglinear_terms.h"
#include "fsrc/numerics/views.h"

namespace tbk {

namespace {

// With the rate taken as exp(a), this bound keeps it between about 2e-9 and 4.9e8, so an extreme
// draw of a random coefficient cannot overflow the density.
constexpr double kRandomIndexClip = 20.0;
constexpr double kIndexLimit = 40.0;
constexpr int kBadLoglinearData = 675;
constexpr int kBadBinomialData = 802;
// Ties the tail's entry in the result's codes to its text in label_slots; both must carry the same
// number.
constexpr int kTailSlot = 999;
constexpr int kTailHeading = 8;

// LOGLINEAR's form of each base type (0: not a loglinear type).
int LoglinearFormOf(int type) {
  // Zero doubles as the "not loglinear" answer that IsLoglinearBaseType and LoglinearDensityOf
  // test, so a form added here needs a nonzero constant.
  switch (type) {
    case 5:
      return kLoglinExponential;
    case 9:
      return kLoglinGamma;
    case 12:
      return kLoglinInverseGaussian;
    case 20:
      return kLoglinWeibull;
    case 30:
      return kLoglinBinomial;
    case 31:
      return kLoglinPower;
    case 32:
      return kLoglinGeometric;
    case 35:
      return kLoglinRayleigh;
    default:
      return 0;
  }
}

}  // namespace

bool IsLoglinearBaseType(int type) {
  return LoglinearFormOf(type) != 0;
}

// Leaves form untouched when the base type is not loglinear, so a caller can go on to try other
// densities with it.
bool LoglinearDensityOf(const RandomParametersModelRecord& M, PeriodDensityForm& form) {
  const int loglinear = LoglinearFormOf(M.type);
  if (loglinear == 0) return false;
  form.density = PeriodDensity::kLoglinear;
  form.loglinear = loglinear;
  if (loglinear == kLoglinBinomial) {
    const ModelCommandSwitchesRecord& keys = ModelCommandSwitches;
    form.trials_entries = keys.limits_entries;
    // A variable number of 1 or less counts as no variable, and the trials then come from the
    // fixed number, cut to a whole one: 10.7 becomes 10, and 0.5 becomes 0, which
    // CheckLoglinearTrials refuses.
    const int v = keys.limit_variable[At(1)];
    form.trials_variable = v > 1 ? v : 0;
    form.trials = std::trunc(keys.limit_value[At(1)]);
  }
  return true;
}

// The count also guards access: tail[0] is read and dtail[0] written only where this returns 1.
int LoglinearDensityTail(const PeriodDensityForm& form) {
  return form.loglinear == kLoglinGamma || form.loglinear == kLoglinWeibull ||
                 form.loglinear == kLoglinInverseGaussian
             ? 1
             : 0;
}

// The negated comparison catches a NaN as well as zero and negatives. LoglinearPeriod takes the
// logarithm of the Weibull's tail without testing it, so this check has to come first.
int CheckLoglinearTail(const PeriodDensityForm& form, const double* tail) {
  return LoglinearDensityTail(form) > 0 && !(tail[0] > 0.0) ? kScaleNotPositive : 0;
}

double LoglinearPeriod(const PeriodDensityForm& form, const PeriodConstant& c, double y, double a,
                       const double* tail, double& dlda, double* dtail) {
  const int f = form.loglinear;
  // A gamma index of 25 is evaluated at 20, while a binomial index of 25 passes unchanged and one
  // of 50 becomes 40. The derivative returned is the one at the clipped index.
  if (f == kLoglinExponential || f == kLoglinGamma || f == kLoglinWeibull || f == kLoglinRayleigh)
    a = std::clamp(a, -kRandomIndexClip, kRandomIndexClip);
  a = std::clamp(a, -kIndexLimit, kIndexLimit);
  // The Weibull's p enters LOGLINEAR's density as theta = ln p.
  const bool weibull = f == kLoglinWeibull;
  const double anc = LoglinearDensityTail(form) == 0 ? 0.0 : weibull ? std::log(tail[0]) : tail[0];
  const LoglinearIndexTerm t = LoglinearSingleIndexTerm(f, y, a, anc, c.trials, true);
  dlda = t.d;
  // The density differentiates with respect to theta = ln p, but the estimation moves p, so the
  // chain rule divides by p: at p = 2 the derivative is halved.
  if (LoglinearDensityTail(form) > 0) dtail[0] = weibull ? t.danc / tail[0] : t.danc;
  return t.lnL;
}

bool CheckLoglinearTrials(const PeriodDensityForm& form) {
  if (form.loglinear != kLoglinBinomial) return true;
  if (form.trials_entries != 1)
    return RefuseWithText(kBadBinomialData, "You must provide ;TRIALS=spec. for binomial model.");
  // The fixed number matters only without a trials variable; a variable's values are checked row
  // by row in LoglinearPeriodData.
  if (form.trials_variable == 0 && !(form.trials > 0.0))
    return RefuseWithText(kBadBinomialData, "Fixed number of trials must be a positive integer");
  return true;
}

// Each check sets failure to a literal text, and an empty failure at the end means the row enters.
// Only the first failed check is reported.
int LoglinearPeriodData(const PeriodDensityForm& form, const double* X, int trials_at,
                        RandomParametersSample& S) {
  const double y = X[0];
  std::string_view failure;
  int code = kBadLoglinearData;
  switch (form.loglinear) {
    case kLoglinBinomial: {
      const double N = form.trials_variable > 0 ? X[trials_at] : form.trials;
      code = kBadBinomialData;
      if (std::fabs(std::trunc(y) - y) > 0.0001 || y < 0.0)
        failure = "LHS variable for binomial model must be integer >= 0.";
      else if (std::fabs(std::trunc(N) - N) > 0.0001 || N <= 0.0)
        failure = "Number of trials for all obs. must be integer > 0.";
      else if (N < y)
        failure = "Bad data found. Y must always be <= number of trials.";
      // One element is added per call, even for a row about to be refused, so y2 stays parallel to
      // the periods. EvaluateIndividualPeriod reads it back as the period's trials.
      S.y2.push_back(std::trunc(N));
      break;
    }
    case kLoglinGeometric:
      if (!(y >= 0.0)) failure = "Invalid data for geometric model. Must be 0,1,2,...";
      break;
    default:
      // Written as a negation so that a NaN outcome is refused too. The power form also needs y
      // below 1, so y = 1 fails there but enters the other forms.
      if (!(y > 0.0))
        failure = "Found nonpositive LHS variable in loglinear model.";
      else if (form.loglinear == kLoglinPower && y >= 1.0)
        failure = "Found value of Y outside (0,1).";
      break;
  }
  if (failure.empty()) return 1;
  RefuseWithText(code, failure);
  return -1;
}

namespace {

// The inverse Gaussian starts from the previous LOGLINEAR;Model=I fit of the same list: B holds
// its coefficients, then its scale s, which starts s here (the scale itself: B holds s, not
// its square).
bool PreviousInverseGaussian(const RandomParametersModelRecord& M, std::vector<double>& b,
                             int& K0) {
  const int KX = static_cast<int>(M.regressors.size());
  const std::vector<double> B = RandomParametersNamedMatrix("B");
  const ModelVariableListRecord& L = ModelVariableList;
  const auto fail = [] {
    return RefuseWithText(kNoPreviousModel, "Did not find appropriate B from previous model.");
  };
  // The size test must precede the look at B[KX], which would otherwise read past the end of a
  // shorter B.
  if (L.rhs_count != KX || static_cast<int>(B.size()) != KX + 1 || !(B[Z(KX)] > 0.0)) return fail();
  for (int k = 1; k <= KX; ++k) {
    // Coefficients are matched by variable, not by order: if the second regressor stood third in
    // the previous model, b[2] takes B[2], the third element of the zero-based B. A failure midway
    // leaves b partly filled.
    const int at = PreviousModelPosition(M.regressors[Z(k - 1)], KX);
    if (at == 0) return fail();
    b[Z(k)] = B[Z(at - 1)];
  }
  b[Z(M.layout.Core() + 1)] = B[Z(KX)];
  K0 = KX + 1;
  return true;
}

}  // namespace

bool LoglinearStartValues(const RandomParametersModelRecord& M, const RandomParametersSample& S,
                          std::vector<double>& b, int& K0, double& logL0) {
  const int KX = S.layout.KX;
  const int f = S.form.loglinear;
  // This path does not set logL0, so the caller's value stands.
  if (f == kLoglinInverseGaussian) return PreviousInverseGaussian(M, b, K0);
  int kind = kStartExponential;
  if (f == kLoglinBinomial) kind = kStartBinomial;
  if (f == kLoglinPower) kind = kStartPower;
  if (f == kLoglinGeometric) kind = kStartGeometric;
  if (f == kLoglinRayleigh) kind = kStartRayleigh;
  StartValueSettingsRecord settings;
  // A trials count of 1 stands in when no positive fixed number exists, as when a variable
  // supplies the trials.
  settings.trials = S.form.trials > 0.0 ? S.form.trials : 1.0;
  settings.trials_variable = S.form.trials_variable;
  double logL = 0.0;
  if (!FitRegressorStartModel(M, KX, kind, b.data(), logL, settings))
    return RefuseWithText(kStartFitFailed, "Unsuccessful initial estimation to get start values.");
  logL0 = logL;
  K0 = KX;
  if (LoglinearDensityTail(S.form) > 0) {
    // At an ancillary value of 1 the gamma and Weibull densities reduce to the exponential, so the
    // coefficients just fitted are consistent with it.
    b[Z(S.layout.Core() + 1)] = 1.0;
    K0 = KX + 1;
  }
  return true;
}

void LoglinearLabels(const RandomParametersModelRecord& M, EstimationResult& r) {
  const int K = M.layout.K;
  const char* heading = M.sw.gamma     ? "Scale parameter for gamma distribution"
                        : M.sw.weibull ? "Scale parameter for Weibull distribution"
                        : M.sw.inverse_gaussian
                            ? "Scale parameter for Inverse Gaussian distribution"
                            : nullptr;
  if (heading == nullptr) return;
  // The tail is taken as the last of the K estimates, whereas the start values write it at Core()
  // + 1; the layout must keep these the same position.
  r.codes[Z(K)] = kTailSlot;
  r.label_slots.push_back({kTailSlot, "P_scale"});
  r.blocks.push_back({K, kTailHeading, heading});
}

void LoglinearScalars(const RandomParametersModelRecord& M, const std::vector<double>& b,
                      EstimationResult& r) {
  const char* name = M.sw.gamma              ? "PGAMMA"
                     : M.sw.weibull          ? "PWEIBULL"
                     : M.sw.inverse_gaussian ? "PNVGAUSS"
                                             : nullptr;
  if (name != nullptr) r.scalars.push_back({kScalarLmda, b[Z(M.layout.K)], name});
}

PartialsSetup LoglinearPartials(const RandomParametersModelRecord& M,
                                const RandomParametersFit& fit) {
  const RandomParametersSample& S = fit.sample;
  const RandomParametersLayout& Y = S.layout;
  const int KX = Y.KX, K = Y.K, tail = LoglinearDensityTail(S.form), n = KX + tail;
  // at[i]: the estimate that goes to position i (the coefficients, then the tail).
  std::vector<int> at(Z(n + 1), 0);
  for (int i = 1; i <= KX; ++i) at[Z(i)] = i;
  // Estimates between the KX coefficients and the tail are left out. With KX = 3, Core() = 7 and
  // one tail parameter, at holds 1, 2, 3, 8, and pv(4, 2) comes from fv(8, 2).
  for (int j = 1; j <= tail; ++j) at[Z(KX + j)] = Y.Core() + j;
  PartialsSetup p;
  p.type = FittedFunctionCode(LoglinearFittedFunction(S.form.loglinear));
  p.b.assign(Z(n + 2), 0.0);
  p.V.assign(Z(n * n + 1), 0.0);
  // A view on p.V, so p.V must have its final size before this point.
  const Mat1<double> pv(p.V, n, n);
  const Mat1<const double> fv(fit.V, K, K);
  for (int i = 1; i <= n; ++i) {
    p.b[Z(i)] = fit.b[Z(at[Z(i)])];
    for (int j = 1; j <= n; ++j) pv(i, j) = fv(at[Z(i)], at[Z(j)]);
  }
  p.list.assign(Z(n + 3), 0);
  for (int i = 1; i <= KX; ++i) p.list[Z(i)] = M.regressors[Z(i - 1)];
  p.m1 = KX;
  p.m2 = tail;
  // The sign tells the two kinds of trials apart: a positive entry is a variable's number, a
  // negative one the fixed count, so 10 trials are stored as -10.
  if (S.form.loglinear == kLoglinBinomial)
    p.list[Z(KX + 1)] =
        S.form.trials_variable > 1 ? S.form.trials_variable : -static_cast<int>(S.form.trials);
  return p;
}

}  // namespace tbk

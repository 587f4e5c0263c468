// The latent class linear regression (see latent_class_regression.h).
#include "fsrc/linear/latent_class_regression.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/optimizer/free_parameter_criterion.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/optimizer/start_value_model.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/numerics/central_differences.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/transforms.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Fits a regression whose coefficients differ between latent classes, by maximum likelihood over
// groups of observations. The fitting routine turns the command's lists into a sample and a
// parameter layout, takes start values from least squares, runs the optimiser, evaluates the
// criterion once more for the covariance and publishes the results. Each evaluation expands the
// free parameters to the full set, checks that they can be differenced, and differentiates the
// group log likelihoods numerically. The sample object carries data, parameter positions and
// restrictions between these steps, so its sizes must be set before loading and its restrictions
// before optimising.
constexpr int kSetupError = 451;
constexpr int kClassLimit = 10;
constexpr int kParameterLimit = 150;
// Despite the name, this goes to the first slope of every class after the first.
constexpr double kSecondClassStart = -5.0;
// Stands in for infinity in the normal probabilities, which holds while the class index stays far
// smaller than 100 in size.
constexpr double kOpenBound = 100.0;  // the outer bounds of the ordered form
constexpr int kPrecisionLabelSlot = 999;
constexpr int kFirstThresholdLabelSlot = 990;  // Mu(02) .. Mu(09)

// The result is always false; the callers here ignore it and return on their own.
bool Fail(const std::string& text, ExitCode exitcode) {
  SetExitCode(exitcode);
  int err = 0;
  ReportErrorText(kSetupError, text, err);
  return false;
}

// Factoring out the largest term keeps the exponentials in range: for {-1000, -1000} the sum is 2
// and the result -1000 + ln 2 = -999.31, where direct exponentials would underflow to zero.
double LogSumExp(const double* a, int n) {
  double top = -std::numeric_limits<double>::infinity();
  for (int j = 0; j < n; ++j) top = std::max(top, a[j]);
  // When all terms are minus infinity, this returns that value rather than the NaN that
  // subtracting it from itself would give.
  if (!std::isfinite(top)) return top;
  double s = 0.0;
  for (int j = 0; j < n; ++j) s += std::exp(a[j] - top);
  return top + std::log(s);
}

// ln L_i of every group at the full parameters p[1..np]; a group left out (z missing, or no
// usable observation) gives 0.
bool GroupLogLikelihoods(const LatentClassSample& d, const double* p, double* out) {
  const int K = d.K, J = d.J, M = d.M;
  std::vector<double> a(Z(J)), lp(Z(J));
  for (int g = 0; g < d.Groups(); ++g) {
    out[g] = 0.0;
    // The zero already stored makes a skipped group add nothing to the criterion or to its
    // derivatives.
    if (d.z_usable[Z(g)] == 0) continue;
    const double* z = d.z.data() + Z(g) * Z(M);
    // ln pi_j.
    if (!d.ordered) {
      // Class 1 is the base with its index fixed at 0, so coefficients exist from class 2 on. With
      // two classes and an index of 0 for the second, each probability is 0.5.
      a[0] = 0.0;
      for (int j = 2; j <= J; ++j) {
        double s = 0.0;
        for (int m = 1; m <= M; ++m) s += p[d.Gamma(j, m)] * z[m - 1];
        a[Z(j - 1)] = s;
      }
      const double norm = LogSumExp(a.data(), J);
      for (int j = 0; j < J; ++j) lp[Z(j)] = a[Z(j)] - norm;
    } else {
      double gz = 0.0;
      for (int m = 1; m <= M; ++m) gz += p[d.Gamma(0, m)] * z[m - 1];
      for (int j = 1; j <= J; ++j) {
        // The cut points run -100, 0, the free thresholds, 100. With three classes, a threshold of
        // 1 and an index of 0.5, the probabilities are about 0.309, 0.383 and 0.309.
        const double lower = j == 1 ? -kOpenBound : (j == 2 ? 0.0 : p[d.Threshold(j - 1)]);
        const double upper = j == J ? kOpenBound : (j == 1 ? 0.0 : p[d.Threshold(j)]);
        const double pi = NormalCdfBounded(upper - gz) - NormalCdfBounded(lower - gz);
        // A probability that underflows removes this class from the sum; the group fails only if
        // no class is left with a finite term.
        lp[Z(j - 1)] = pi > 0.0 ? std::log(pi) : -std::numeric_limits<double>::infinity();
      }
    }
    // ln f_j = sum over the group's usable observations of ln(theta_j phi(theta_j e)).
    int used = 0;
    // Starting from the log probability and adding every observation's density makes the whole
    // group share one class, rather than mixing classes observation by observation.
    for (int j = 1; j <= J; ++j) a[Z(j - 1)] = lp[Z(j - 1)];
    for (int i = d.first[Z(g)]; i < d.first[Z(g)] + d.size[Z(g)]; ++i) {
      if (d.usable[Z(i)] == 0) continue;
      ++used;
      const double* x = d.x.data() + Z(i) * Z(K);
      for (int j = 1; j <= J; ++j) {
        double e = d.y[Z(i)];
        for (int k = 1; k <= K; ++k) e -= p[d.Slope(j, k)] * x[k - 1];
        const double theta = p[d.Precision(j)];
        // The log of theta is the scale term of the density: theta = 2 and e = 0.5 give 0.693 -
        // 1.419 = -0.726. Theta must be positive, which the parameter-space check establishes
        // before the differencing starts.
        a[Z(j - 1)] += std::log(theta) + LogStandardNormalDensity(theta * e);
      }
    }
    if (used == 0) continue;
    out[g] = LogSumExp(a.data(), J);
    // Stops at the first bad group, so the entries of later groups are not filled in on failure.
    if (!std::isfinite(out[g])) return false;
  }
  return true;
}

// The difference points must stay in the parameter space: err 141 or 43, else 0.
int CheckParameterSpace(const LatentClassSample& d, const double* p) {
  for (int j = 1; j <= d.J; ++j) {
    const double t = p[d.Precision(j)];
    // The point one difference step below must be positive too, because the likelihood takes its
    // logarithm. The negated tests also catch NaN.
    if (!(t > 0.0) || !(t - ParameterDifferenceStep(t) > 0.0)) return 141;
  }
  // With two classes the only cut point is the fixed 0, so there is no threshold to check.
  if (!d.ordered || d.J <= 2) return 0;
  double previous = 0.0;
  for (int j = 2; j <= d.J - 1; ++j) {
    const double mu = p[d.Threshold(j)];
    const double h = ParameterDifferenceStep(mu);
    // Each threshold's lower difference point must lie above the previous one's upper point. With
    // steps of 0.001, thresholds 1 and 1.0015 fail, since 1.0005 is below 1.001.
    if (j == 2 ? !(mu - h > 0.0) : !(mu - h > previous)) return 43;
    previous = mu + h;
  }
  return 0;
}

// The sample: y and x per observation, z and the weight at each group's first observation.
bool LoadSample(LatentClassSample& d, int yv, const std::vector<int>& xs,
                const std::vector<int>& zs) {
  const ModelVariableListRecord& L = ModelVariableList;
  // The sign of the weight entry is dropped, and a resulting number of 1 means unweighted.
  const int wv = std::max(std::abs(L.weight_variable), 1);
  const double scale = L.weight_scale;
  const int pds = L.periods_word;
  std::vector<double> w, zrow, gsize;
  std::vector<char> zok;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    const double* X = CurrentObservation.base();
    // Observations with missing values are flagged but kept, because group sizes count positions
    // in the walk and dropping a row would shift every later group.
    bool ok = !IsMissingValue(X[yv]);
    d.y.push_back(X[yv]);
    for (int v : xs) {
      d.x.push_back(X[v]);
      ok = ok && !IsMissingValue(X[v]);
    }
    d.usable.push_back(ok ? 1 : 0);
    bool zgood = true;
    for (int v : zs) {
      zrow.push_back(X[v]);
      zgood = zgood && !IsMissingValue(X[v]);
    }
    zok.push_back(zgood ? 1 : 0);
    w.push_back(wv > 1 ? X[wv] * scale : 1.0);
    // A negative periods word names the variable holding the group size; a positive one is a fixed
    // size, and zero makes every observation its own group.
    gsize.push_back(pds < 0 ? X[-pds] : static_cast<double>(std::max(pds, 1)));
  });
  const int n = static_cast<int>(d.y.size());
  for (int i = 0; i < n;) {
    const double t = gsize[Z(i)];
    // The size is read at the group's first observation and cut to what remains: with 10
    // observations, a group starting at index 8 with size 5 gets 2. A missing size counts as 1,
    // and the lower bound of 1 keeps the loop moving.
    const int T = IsMissingValue(t) ? 1 : std::clamp(static_cast<int>(t), 1, n - i);
    d.first.push_back(i);
    d.size.push_back(T);
    d.w.push_back(w[Z(i)]);
    // A missing weight excludes the group in the same way as a missing class variable.
    d.z_usable.push_back(zok[Z(i)] != 0 && !IsMissingValue(w[Z(i)]) ? 1 : 0);
    d.z.insert(d.z.end(), zrow.begin() + static_cast<std::ptrdiff_t>(Z(i) * Z(d.M)),
               zrow.begin() + static_cast<std::ptrdiff_t>(Z(i + 1) * Z(d.M)));
    i += T;
  }
  return n > 0;
}

// The sub-commands this fit reads.
std::string UnbuiltForm() {
  return FindUnbuiltOptimizerSubcommand(
      {"LHS", "RHS", "RH2", "WTS", "SEQ", "LCM", "LCO", "PTS", "NCL", "PDS", "TIT"});
}

}  // namespace

// Gives the weighted log likelihood with its sign reversed, for a minimiser. Errors from the
// parameter check pass through, and 137 marks an empty sample or a likelihood that cannot be
// computed.
void EvaluateLikelihoodCode59(const CriterionRequest& request, Vec1<const double> b,
                              CriterionOutput& out, const LatentClassSample& sample) {
  out.err = 0;
  out.F = 0.0;
  const LatentClassSample* d = &sample;
  if (d->Groups() == 0) {
    out.err = 137;
    return;
  }
  const int np = d->np;
  EvaluateOverFreeParameters(
      request, RestrictionsOrNone(d->restrictions), b, out, np,
      [d, np](double* p, double& F, double* g, double* H) {
        // Must come before the differencing, which evaluates the likelihood on both sides of each
        // parameter.
        const int err = CheckParameterSpace(*d, p);
        if (err != 0) return err;
        const int G = d->Groups();
        std::vector<double> lnL(Z(G)), jac(Z(G) * Z(np));
        auto values = [d](const double* q, double* v) { return GroupLogLikelihoods(*d, q, v); };
        if (!values(p, lnL.data()) || !CentralDifferenceJacobian(p, np, G, values, jac.data()))
          return 137;
        for (int i = 0; i < G; ++i) {
          // F, g and H are added to, not assigned, so this code relies on receiving them cleared.
          const double w = d->w[Z(i)];
          F -= w * lnL[Z(i)];
          // The Jacobian has one 0-based row per group, whereas g and the packed H are 1-based.
          const double* gi = jac.data() + Z(i) * Z(np);
          for (int k = 1; k <= np; ++k) g[k] -= w * gi[k - 1];
          if (H == nullptr) continue;
          // Curvature is the sum of gradient outer products, with the weight entering once and not
          // squared; only the lower triangle is formed.
          for (int r = 1; r <= np; ++r)
            for (int c = 1; c <= r; ++c) H[PackedIndex(r, c)] += w * gi[r - 1] * gi[c - 1];
        }
        return 0;
      });
}

void FitRegressionByLikelihoodCode59(const RandomParametersSetupRecord& random_parameters) {
  SetExitCode(ExitCode::kSettingUp);
  const std::string unbuilt = UnbuiltForm();
  if (!unbuilt.empty()) {
    ReportFormNotAvailable("REGRESS;" + unbuilt);
    return;
  }
  const ModelVariableListRecord& L = ModelVariableList;
  LatentClassSample d;
  // The form: the multinomial logit while the LHS list holds one name, else ordered.
  const int lhs = std::max(L.lhs_count, 1);
  const int yv = L.entry[At(1)];
  // The constant, variable 1, always heads the class variables, so the loops below skip it when
  // the user lists it as well.
  std::vector<int> xs, zs{1};
  // The entry list holds the left-hand names first, then the regressors, then the class variables,
  // hence the running offsets.
  for (int i = 1; i <= L.rhs_count; ++i) xs.push_back(L.entry[At(lhs + i)]);
  for (int i = 1; i <= L.instrument_count; ++i) {
    const int v = L.entry[At(lhs + L.rhs_count + i)];
    if (v != 1) zs.push_back(v);
  }
  // ;LCM=list names the class variables when ;Rh2= does not.
  if (L.instrument_count == 0 && FindShortSubcommand("LCM"))
    for (int i = 1; i <= random_parameters.class_variable_count; ++i) {
      const int v = random_parameters.class_variable[At(i)];
      if (v != 1) zs.push_back(v);
    }
  d.K = static_cast<int>(xs.size());
  d.M = static_cast<int>(zs.size());
  d.J = random_parameters.latent_class_count;
  // A second left-hand name selects the ordered form, but a single class has no probability model
  // to order.
  d.ordered = L.lhs_count > 1 && d.J > 1;
  if (d.K < 1) {
    int err = 0;
    ReportError(130, err);
    return;
  }
  if (d.J < 1 || d.J > kClassLimit) {
    Fail("Number of latent classes must be from 1 to 10.", ExitCode::kSettingUp);
    return;
  }
  // Slopes and a precision per class, then the class model. With 3 slopes, 3 classes and 2 class
  // variables the logit has 12 + 4 = 16 parameters; the ordered form has 12 + 2 + 1 = 15, the last
  // being its one free threshold.
  d.np = (d.K + 1) * d.J + (d.ordered ? d.M + d.J - 2 : (d.J - 1) * d.M);
  int status = 0;
  CheckWorkspace(d.np, kParameterLimit, status);
  if (status != 0) return;
  if (!LoadSample(d, yv, xs, zs)) {
    int err = 0;
    ReportError(130, err);
    return;
  }

  // Least squares of y on x for the start values: class 1 takes its slopes, every class the
  // precision 1/s; the other classes start at 0 with -5 for the first slope.
  std::vector<int> list(Z(d.K) + 1, 0);
  std::copy(xs.begin(), xs.end(), list.begin() + 1);
  const std::size_t kk = Z(d.K) * Z(d.K) + 1;
  std::vector<double> ls(Z(d.K) + 2, 0.0), V0(kk, 0.0), g0(Z(d.K) + 2), step0(Z(d.K) + 2),
      xbar0(Z(d.K) + 2);
  double ybar = 0.0, logLls = 0.0, logL0 = 0.0;
  int type = kStartLinear;
  FitStartValueModel(yv, list.data(), d.K, ls.data(), V0.data(), g0.data(), step0.data(),
                     xbar0.data(), ybar, logLls, logL0, type);
  if (type != 0) {
    SetExitCode(ExitCode::kSingularMatrix);
    return;
  }
  double ee = 0.0, sw = 0.0;
  for (int i = 0; i < static_cast<int>(d.y.size()); ++i) {
    if (d.usable[Z(i)] == 0) continue;
    double e = d.y[Z(i)];
    for (int k = 1; k <= d.K; ++k) e -= ls[Z(k)] * d.x[Z(i) * Z(d.K) + Z(k) - 1];
    ee += e * e;
    sw += 1.0;
  }
  // The divisor is held at 1 or more, so a sample with few usable observations cannot give a zero
  // or negative one.
  const double s = std::sqrt(ee / std::max(sw - d.K, 1.0));
  // Room for a full 1-based square matrix over all parameters, since the covariance of the free
  // ones is later expanded and unpacked in place.
  const std::size_t square = Z(d.np + 2) * Z(d.np + 2) + 1;
  std::vector<double> theta(square, 0.0), bfree(square, 0.0);
  for (int j = 1; j <= d.J; ++j) {
    for (int k = 1; k <= d.K; ++k)
      theta[Z(d.Slope(j, k))] = j == 1 ? ls[Z(k)] : (k == 1 ? kSecondClassStart : 0.0);
    // A perfect least-squares fit has s = 0, so the precision then starts at 1 instead of
    // infinity.
    theta[Z(d.Precision(j))] = s > 0.0 ? 1.0 / s : 1.0;
  }
  // The ordered form's thresholds start in order, one apart.
  if (d.ordered)
    for (int j = 2; j <= d.J - 1; ++j) theta[Z(d.Threshold(j))] = j - 1.0;
  int nfree = 0;
  status = 0;
  ParameterRestrictionTable restrictions;
  ParseRestrictionList(restrictions, theta.data(), d.np, bfree.data(), nfree, status);
  // The sample only points to this local table, which has to outlive every criterion evaluation
  // below.
  d.restrictions = &restrictions;
  if (status != 0 || nfree < 1) {
    Fail("Error in setup for ;RST=list of restrictions", ExitCode::kSettingUp);
    return;
  }

  // The optimiser on criterion 59 (no Hessian request).
  std::vector<double> b(square, 0.0), g(square + 3);
  for (int i = 1; i <= nfree; ++i) b[Z(i)] = bfree[Z(i)];
  double F = 0.0;
  {
    // BHHH on the outer products the criterion forms, unless ;Alg= names a method.
    const int method =
        ModelCommandSwitchesRecord::method_given() != 0 ? OptimizerSettings.method : kMethodBhhh;
    // The method chosen here applies to this optimisation alone and reverts when the block closes.
    const RestoreOnExit chosen(OptimizerSettings.method, method);
    status = 0;
    const OptimizerOutcome outcome =
        RunIterativeOptimizer({.start = OptimizerStart(b, nfree),
                               .code = kLatentClassRegressionCriterionCode,
                               .data = std::as_const(d)});
    outcome.CopyEstimatesTo(b);
    F = outcome.criterion;
    status = outcome.status;
  }
  if (status != 0) {
    Fail("Unable to obtain estimates for latent class model", ExitCode::kPerfectFitInAr1);
    return;
  }
  // The covariance: the inverse of the outer products of the group gradients.
  int err = 0;
  std::vector<double> H(square, 0.0);
  {
    // The optimiser's final point is evaluated again because the covariance needs the curvature,
    // which comes back packed over the free parameters.
    CriterionOutput out{.g = Vec1<double>(g.data(), nfree), .H = Vec1<double>(H)};
    EvaluateModelCriterion(kLatentClassRegressionCriterionCode, {.curvature = true},
                           Vec1<const double>(b.data(), nfree), out, std::as_const(d));
    F = out.F;
    err = out.err;
  }
  if (err != 0) {
    Fail("Unable to compute function, gradient or Hessian", ExitCode::kCriterionNotComputable);
    return;
  }
  double logdet = 0.0;
  std::vector<double> work(square, 0.0);
  int failed = 0;
  InvertOrFallback(logdet, nfree, H.data(), work.data(), 0, 0, failed);
  // A failed inversion does not stop the command: the table is still published, and the exit code
  // records the failure.
  SetExitCode(failed != 0 ? ExitCode::kCriterionNotComputable : ExitCode::kFinished);
  std::vector<double> p(square, 0.0), Vfull(H);
  for (int i = 1; i <= nfree; ++i) p[Z(i)] = b[Z(i)];
  // The estimates and the packed covariance go from free to full parameters first; only then is
  // the covariance unpacked to a square of the full size.
  ExpandRestrictedParameters(restrictions, p.data(), work.data(), d.np, 1);
  ExpandRestrictedParameters(restrictions, Vfull.data(), work.data(), d.np, 2);
  UnpackSymmetricMatrix(Vfull.data(), d.np);
  // The criterion is the negated log likelihood, so the sign is turned back for reporting.
  const double logL = -F;

  // The results header and the table: a block per class, then the class probability model.
  EngineName lhs_name;
  GetVariableName(yv, lhs_name);
  ClearPageBuffer();
  OutputPageBuffer.line[1] = OutputLine("Latent Class / Panel LinearRegression Model");
  PrintModelResultsHeader(nfree, 0, 0.0, logL, lhs_name);
  // The label slots this table names are put back when the command ends.
  std::vector<EngineName> saved_names(11);
  for (int s2 = kFirstThresholdLabelSlot; s2 <= kPrecisionLabelSlot; ++s2)
    GetVariableName(s2, saved_names[Z(s2 - kFirstThresholdLabelSlot)]);
  // A destructor does the restoring, so the names return however the function is left, and only
  // after the table has been published.
  struct RestoreNames {
    std::vector<EngineName>& names;
    ~RestoreNames() {
      for (int s2 = kFirstThresholdLabelSlot; s2 <= kPrecisionLabelSlot; ++s2)
        SetVariableName(s2, names[Z(s2 - kFirstThresholdLabelSlot)]);
    }
  } restore{saved_names};
  EstimationResult r;
  r.label_slots = {{kPrecisionLabelSlot, "1/Sigma"}};
  r.codes.assign(Z(d.np) + 1, 0);
  for (int j = 1; j <= d.J; ++j) {
    for (int k = 1; k <= d.K; ++k) r.codes[Z(d.Slope(j, k))] = xs[Z(k - 1)];
    r.codes[Z(d.Precision(j))] = kPrecisionLabelSlot;
    r.blocks.push_back(
        {d.Slope(j, 1), j, recio::FormatLine("('Model parameters for latent class ',I2)", {j})});
  }
  const int first_gamma = d.J * (d.K + 1) + 1;
  for (int i = first_gamma; i <= d.np; ++i) {
    // Class-model positions cycle through the class variables: with two of them the labels run 1,
    // 2, 1, 2 over the logit's classes. In the ordered form the positions after the first cycle
    // are thresholds, left at 0 here and labelled below.
    const int m = (i - first_gamma) % d.M;
    r.codes[Z(i)] = i < first_gamma + (d.ordered ? d.M : (d.J - 1) * d.M) ? zs[Z(m)] : 0;
  }
  for (int j = 2; d.ordered && j <= d.J - 1; ++j) {
    // With at most ten classes the threshold slots run from 990 to 997, clear of the precision
    // label at 999.
    const int slot = kFirstThresholdLabelSlot + j - 2;
    r.label_slots.push_back({slot, recio::FormatLine("('Mu(',I2.2,')')", {j})});
    r.codes[Z(d.Threshold(j))] = slot;
  }
  // A single class has no class-model parameters, so this block is then left out.
  if (d.np >= first_gamma)
    r.blocks.push_back({first_gamma, d.J + 1, "Estimated parameters of class probability model"});
  r.b.assign(p.begin(), p.begin() + d.np + 1);
  r.V.assign(Z(d.np) * Z(d.np) + 1, 0.0);
  for (int i = 1; i <= d.np * d.np; ++i) r.V[Z(i)] = Vfull[Z(i)];
  r.aux.assign(Z(d.np) + 2, 0.0);
  // B and VARB are the estimates as computed.
  r.stored.b = r.b;
  r.stored.V = r.V;
  // The parameter count stored is that of the free parameters, whereas the observation count
  // includes rows flagged as unusable.
  r.scalars = {{kScalarLogl, logL, ""},
               {kScalarKreg, static_cast<double>(nfree), ""},
               {kScalarNreg, static_cast<double>(d.y.size()), ""}};
  // EXITCODE was set with the covariance.
  r.exit_code.reset();
  PublishEstimates(r);
}

}  // namespace tbk

// The model set-up store for partial effects (see partials_setup.h): the counts and extras
// each type keeps, the two-sample store of a DECOMPOSE run and the labels of the stored types.
#include "fsrc/estimation/effects/partials_setup.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>
#include <string_view>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/fitted_function.h"
#include "fsrc/estimation/effects/loglinear_fitted_function.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "fsrc/numerics/gauss_jordan.h"
#include "fsrc/numerics/loglinear_terms.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Keeps the last estimated model in the global record PartialsModelSetup and words the label of
// the function it evaluates. Saving sets the type, clears the per-model fields, lets the type
// decide how m1, m2 and the tails of b and list are read, then copies the estimates, their
// covariance matrix and the variable codes. When a DECOMPOSE run is on, the same call also files
// the estimates by sample and tests the difference after the second. Labelling reads only the
// record and its arguments, so it must follow the save. Some types need counts that are already in
// the record before the save.
constexpr int kLabelLength = 44;
constexpr int kBadThresholds = 140;
constexpr int kProbabilitySpecError = 451;

using F = FittedFunction;

// Compares for equality with each listed type, so unlike Between it does not depend on how the
// type codes are numbered.
bool In(FittedFunction f, std::initializer_list<FittedFunction> set) {
  return std::find(set.begin(), set.end(), f) != set.end();
}
// low <= f <= high by type word, the words the enumeration does not name included.
bool Between(FittedFunction f, FittedFunction low, FittedFunction high) {
  return FittedFunctionCode(f) >= FittedFunctionCode(low) &&
         FittedFunctionCode(f) <= FittedFunctionCode(high);
}

// The count means: the exposure variable of the command applies.
bool IsCountMean(FittedFunction f) {
  return f == F::kExponentialMean || Between(f, F::kLoglinearMean, F::kEndogenousUnderreportMean) ||
         f == F::kZeroInflatedRandomParameters || f == F::kHurdleRandomParameters;
}

// The counts and extras of a type (the rows of the store's table). Returns the order of the
// matrix V arrives in.
struct Layout {
  int v_order = 0;  // 0: K
};

// K becomes the number of estimates to keep, K1 and K2 usually the sizes of its blocks. b and list
// are read from index 1, and many branches read past the coefficients: b for ancillary estimates,
// list for extra integers, so both must extend that far. The bivariate probit, bivariate ordered
// and maximum likelihood selection branches also read second_counts, which must be filled
// beforehand. The first matching branch wins.
Layout SetCounts(PartialsModelSetupRecord& s, const double* b, const int* list, int m1, int m2,
                 FittedFunction f) {
  Layout layout;
  auto at = [&](int k) { return list[k]; };
  if (In(f, {F::kLinearIndex, F::kExponentialMean, F::kProbit, F::kTruncatedPoissonMean,
             F::kTruncatedNegbinMean, F::kLoglinearMean, F::kFixedEffectsLinear,
             F::kEndogenousStratification})) {
    s.K = m1;
    s.K1 = m1;
    // theta1 is the estimate just after the K kept ones. V covers m2 estimates here, which may be
    // more than K, so its order is handed back for the copy.
    s.theta1 = b[m1 + 1];
    layout.v_order = m2;
  } else if (In(f, {F::kHeteroscedasticProbit, F::kComplementaryLogLog, F::kGompertz,
                    F::kRandomEffectsProbit, F::kHeteroscedasticLogit,
                    F::kCountNormalHeterogeneity})) {
    s.K = m2;
    s.K1 = m1;
    // m2 is the total here, not the size of a second block: m1 = 5 and m2 = 8 give K2 = 3.
    s.K2 = m2 - m1;
  } else if (In(f, {F::kBivariateProbit, F::kBivariateProbitExtended})) {
    // The total includes one more estimate at the very end, which is theta1. With m1 = 4, m2 = 3
    // and both second_counts 0, K is 8 and theta1 is b[8].
    s.K = m1 + m2 + 1 + s.second_counts[1] + s.second_counts[2];
    s.K1 = m1;
    s.K2 = m2;
    s.theta1 = b[s.K];
  } else if (In(f, {F::kBivariateProbitSplitRegressors, F::kBivariateProbitSplitSecond})) {
    s.K = m2;
    s.K1 = m1;
  } else if (In(f, {F::kTreatmentEffectsCount, F::kTreatmentEffectsProbit,
                    F::kTreatmentEffectsLinear})) {
    s.K = m2;
    s.K1 = m1;
    s.K2 = m2;
  } else if (f == F::kRecursiveBivariateProbit) {
    s.K = m1 + m2 + 1;
    s.K1 = m1;
    s.K2 = m2;
    // Unlike the other bivariate probit branch, this one writes second_counts instead of reading
    // it, so earlier contents do not matter.
    s.second_counts[1] = m1;
    s.second_counts[2] = m2 - 1;
  } else if (In(f, {F::kBivariateOrderedProbit, F::kRecursiveBivariateOrderedProbit})) {
    s.K = m1 + m2 + 1 + s.second_counts[1] + s.second_counts[2];
    s.K1 = m1;
    s.K2 = m2;
    // The two outcome variables follow the K regressor codes in list, so K has to be computed
    // first.
    s.y1 = at(s.K + 1);
    s.y2 = at(s.K + 2);
  } else if (In(f, {F::kHurdleCountMean, F::kZeroInflatedCountMean, F::kNegbinTypeXMean})) {
    s.K = m2;
    s.K1 = m1;
    s.second_counts[1] = at(m2 + 1);
    s.second_counts[2] = at(m2 + 2);
    // What remains after the first m1 estimates and the count in list[m2 + 1]: with m1 = 4, m2 = 9
    // and list[10] = 3, K2 is 2.
    s.K2 = s.K - m1 - at(m2 + 1);
  } else if (In(f, {F::kZeroInflatedRandomParameters, F::kHurdleRandomParameters,
                    F::kExogenousUnderreportMean, F::kEndogenousUnderreportMean})) {
    s.K = m2;
    s.K1 = m1;
    // These three estimates lie beyond K, so b must hold at least K + 3 values.
    for (int j = 1; j <= 3; ++j) s.extra_set[static_cast<std::size_t>(j)] = b[s.K + j];
  } else if (In(f, {F::kLogit, F::kArctangent, F::kBurr, F::kUserFunction})) {
    s.K = m1;
    // The last of the m1 Burr estimates is a parameter, not a regressor coefficient: it is counted
    // in K, left out of K1 and repeated in theta1.
    s.K1 = f == F::kBurr ? m1 - 1 : m1;
    if (f == F::kBurr) s.theta1 = b[m1];
  } else if (In(f, {F::kMultinomialLogit, F::kSequentialLogit})) {
    // m2 blocks of m1 coefficients each: m1 = 4 and m2 = 3 give K = 12. The label later reads
    // second_counts[1] as the highest outcome number.
    s.K = m1 * m2;
    s.K1 = m1;
    s.K2 = m2;
    s.second_counts[1] = m2;
  } else if (Between(f, F::kOrderedProbit, F::kOrderedArctangent) ||
             In(f, {F::kOrderedProbitSelection, F::kZeroInflatedOrderedProbit})) {
    s.K = m2;
    s.K1 = m1;
    // K2 comes from list, not from m2 - m1; LabelModelFunction shows "(Het)" when it is positive.
    // theta1 is here an integer from list, not an estimate.
    s.K2 = at(m2 + 1);
    s.second_counts[1] = at(m2 + 2) + 1;
    s.theta1 = at(m2 + 3);
  } else if (f == F::kMiddleInflatedOrderedProbit) {
    s.K = m2;
    s.K1 = at(m2 + 1);
    s.K2 = at(m2 + 2);
    s.theta1 = at(m2 + 3);
    // m1 is not a block size for this type: both block sizes come from list, and m1 is kept in
    // theta2 and, plus one, in second_counts[1].
    s.theta2 = m1;
    s.second_counts[1] = m1 + 1;
  } else if (In(f, {F::kLoglinearExponential, F::kLoglinearGeometric, F::kLoglinearRayleigh,
                    F::kLoglinearPowerLaw})) {
    s.K = m1;
    s.K1 = m1;
  } else if (In(f, {F::kLoglinearGamma, F::kLoglinearWeibull, F::kLoglinearInverseGaussian,
                    F::kLoglinearNormalMean})) {
    // K exceeds K1 by the ancillary estimates that follow the m1 coefficients: one here, two or
    // three in the generalized forms below. They are kept within b instead of being copied to
    // theta1.
    s.K = m1 + 1;
    s.K1 = m1;
  } else if (In(f, {F::kLoglinearGeneralizedGamma, F::kLoglinearGeneralizedBeta})) {
    s.K = m1 + (f == F::kLoglinearGeneralizedGamma ? 2 : 3);
    s.K1 = m1;
  } else if (f == F::kLoglinearBeta) {
    s.K = 2 * m1;
    s.K1 = m1;
  } else if (f == F::kLoglinearBinomial) {
    s.K = m1 + m2;
    s.K1 = m1;
    s.K2 = m2;
    s.code_word = at(s.K + 1);
  } else if (f == F::kSwitchingRegressions) {
    s.K = m1 + m2;
    // K1 and K2 come from the two list entries after the m1 + m2 codes, while m1 and m2 themselves
    // move to second_counts.
    s.K1 = at(s.K + 1);
    s.K2 = at(s.K + 2);
    s.theta1 = b[s.K + 1];
    s.second_counts[1] = m1;
    s.second_counts[2] = m2;
  } else if (In(f, {F::kTobitMean, F::kTruncatedRegressionMean})) {
    s.K = m1;
    s.K1 = m2 - 1;
    s.theta1 = b[m1 + 1];
    s.theta2 = b[m1 + 2];
    s.second_counts[1] = at(m1 + 1);
    s.second_counts[2] = at(m1 + 2);
  } else if (f == F::kSelectionTwoStep) {
    s.K = m1;
    s.K1 = m1 - 1;
  } else if (f == F::kSelectionMaximumLikelihood) {
    s.K = m1;
    s.K1 = s.second_counts[1];
    // The last two estimates belong to neither block: with m1 = 10 and second_counts[1] = 4, K2 is
    // 4.
    s.K2 = m1 - s.second_counts[1] - 2;
  } else if (f == F::kSelectionBivariateProbit) {
    s.K = m1;
    s.K2 = m2;
  } else if (Between(f, F::kFrontierEfficiency, F::kFrontierSelection) ||
             f == F::kFrontierFixedEffects) {
    s.K = m1;
    s.K1 = at(m1 + 1);
    s.K2 = at(m1 + 2);
    s.code_word = at(m1 + 3);
    // m2 carries two values: its sign goes to theta1 and its size less one to theta2. For example,
    // m2 = -3 gives theta1 = -1 and theta2 = 2.
    s.theta1 = m2 < 0 ? -1.0 : 1.0;
    s.theta2 = std::abs(m2) - 1.0;
    // These three types have the first entry of each frontier list set to 1. The lists count from
    // 1, so the size test makes sure that element exists.
    if (In(f, {F::kFrontierEfficiency, F::kFrontierHeteroscedastic, F::kFrontierTruncatedNormal}))
      for (std::vector<int>& l : s.frontier_lists)
        if (l.size() > 1) l[1] = 1;
  } else if (Between(f, F::kHazardLoglogistic, F::kHazardExponentialHeterogeneity)) {
    s.K = m2;
    s.K1 = m1;
    s.K2 = at(m1 + 1);
    // The ancillary estimates are the last ones within K. By default theta1 is the final one; the
    // gamma type shifts to the last two, theta1 before theta2.
    s.theta1 = b[s.K];
    if (f == F::kHazardGamma) {
      s.theta1 = b[s.K - 1];
      s.theta2 = b[s.K];
    }
    // Here theta1 stays the last estimate and theta2 is the one before it, the reverse of the
    // gamma order.
    if (f == F::kHazardWeibullHeterogeneity || f == F::kHazardExponentialHeterogeneity)
      s.theta2 = b[s.K - 1];
    if (f == F::kHazardGeneralizedF) {
      // For the generalized F the last three estimates are used: b[K - 2] and b[K - 1] go to
      // extra_set, and b[K] stays in theta1.
      s.extra_set[1] = b[s.K - 2];
      s.extra_set[2] = b[s.K - 1];
    }
    // The estimates are kept with the scale and shape parameters among them, so that the
    // hazard PARTIALS and SIMULATE evaluate moves with sigma and theta in the delta method.
  } else if (f == F::kMisreporting) {
    s.K = m2;
    s.K1 = m1;
    s.K2 = m2;
  } else {  // selection with heteroscedasticity and any type the table does not name: the
            // first m1 coefficients
    s.K = m1;
    s.K1 = m1;
  }
  return layout;
}

// The two-sample store of a DECOMPOSE run: the estimates of sample s, and after sample b the
// Wald test of the difference between the two samples' first n' coefficients.
void KeepTwoSampleEstimates(PartialsModelSetupRecord& s, const double* b, const double* V, int m1,
                            int m2, FittedFunction f) {
  TwoSampleSetupStoreRecord& t = s.two_sample;
  const int k = t.sample;
  // Every save calls this function, so outside a two-sample run it must leave without touching the
  // store.
  if (t.mode == 0 || k < 1 || k > kTwoSamples) return;
  // n is both the number of coefficients compared and the order in which V is read, so a type
  // whose V has another order than m2 needs its own line here.
  int n = m2;
  if (f == F::kBivariateProbit) n = s.K;
  if (f == F::kMultinomialLogit) n = m1 * m2;
  if (f == F::kSelectionHeteroscedastic) n = m1;
  if (Between(f, F::kLoglinearExponential, F::kLoglinearGeometric)) n = m1 + m2;
  n = std::clamp(n, 0, kPartialsCoefficientLimit);
  t.theta1[static_cast<std::size_t>(k)] = s.theta1;
  t.theta2[static_cast<std::size_t>(k)] = s.theta2;
  // The copy comes from s.b, not from b, so the save must have stored the estimates first. The
  // size test in the loop covers a shorter s.b.
  const int kept = std::min(s.K, kPartialsCoefficientLimit);
  std::vector<double>& bs = t.b[static_cast<std::size_t>(k)];
  bs.assign(At(kept + 1), 0.0);
  for (int j = 1; j <= kept && j < static_cast<int>(s.b.size()); ++j) bs[At(j)] = s.b[At(j)];
  const Mat1<const double> v(V, n, n);
  // Sample 1 only sets the starting values, d = b1 and S = V1. Sample 2 turns them into b1 - b2
  // and V1 + V2, since the covariance matrices of estimates from independent samples add. Sample 1
  // therefore has to be saved first.
  if (k == 1) {
    t.n = n;
    t.d.assign(At(n + 1), 0.0);
    t.S.assign(At(n * n + 1), 0.0);
    const Vec1<double> d(t.d);
    const Mat1<double> S(t.S, n, n);
    for (int r = 1; r <= n; ++r) {
      d[r] = b[r];
      for (int c = 1; c <= n; ++c) S(r, c) = v(r, c);
    }
    return;
  }
  // Coefficient vectors of different lengths cannot be compared; the sums and the earlier test
  // results then stay as they are.
  if (k != 2 || t.n != n) return;
  const Vec1<double> d(t.d);
  const Mat1<double> S(t.S, n, n);
  for (int r = 1; r <= n; ++r) {
    d[r] -= b[r];
    for (int c = 1; c <= n; ++c) S(r, c) += v(r, c);
  }
  // Cleared before the early returns below, so a singular S leaves zeros and not the result of an
  // earlier comparison.
  t.wald = 0.0;
  t.df = 0;
  t.p_value = 0.0;
  if (m1 < 1 || n < 1) return;
  // The inversion works in place, so it gets a copy and t.S keeps the summed covariance matrix.
  std::vector<double> inverse = t.S, work(At(n + 1), 0.0);
  double det = 0.0;
  int status = 0;
  InvertMatrixGaussJordan(n, inverse.data(), work.data(), det, status);
  if (status != 0) return;
  const Mat1<const double> Sinv(inverse, n, n);
  // The quadratic form d' S^-1 d. With one coefficient, estimates 2 and 1 and variances 0.10 and
  // 0.15, d is 1, S is 0.25 and W is 4 with 1 degree of freedom.
  double W = 0.0;
  for (int r = 1; r <= n; ++r)
    for (int c = 1; c <= n; ++c) W += d[r] * Sinv(r, c) * d[c];
  t.wald = W;
  // A statistic of practically zero, as when both samples give the same estimates, or a negative
  // one from rounding, keeps zero degrees of freedom and a zero p_value.
  if (W > 1e-4) {
    t.df = n;
    ChiSquaredProbability(n, W, t.p_value);
  }
}

}  // namespace

// Replaces the whole record, the two-sample store included, so it must not run between the two
// saves of a DECOMPOSE run: the second sample would have nothing to be compared with.
void ResetPartialsModelSetup() {
  PartialsModelSetup = PartialsModelSetupRecord{};
}

// The caller first puts into the record whatever its type needs: second_counts, block_counts, and
// the mode and sample number of a two-sample run. b, list and the stored copies all count from 1.
// The pointers are not kept; everything needed later is copied into the record.
void SaveModelSetupForPartials(const double* b, const double* V, const int* list, int m1, int m2,
                               int type) {
  PartialsModelSetupRecord& s = PartialsModelSetup;
  s.type = type;
  const FittedFunction f = s.fitted_function();
  s.two_sample_index = 0;
  s.labels.clear();
  s.outcome_count = 1;
  // Each type sets only some of these, so they are cleared to keep the previous model's values
  // from showing through. second_counts is not cleared, because some branches of SetCounts read
  // what the caller left there.
  s.K = s.K1 = s.K2 = s.code_word = 0;
  s.theta1 = s.theta2 = 0.0;
  s.extra_set.fill(0.0);
  s.exposure = 0;
  if (IsCountMean(f)) {
    const int exposure = ModelCommandSwitches.Word(kExposureVariable);
    // Values of 0 and 1 leave the model without an exposure variable.
    if (exposure > 1) s.exposure = exposure;
  }
  const Layout layout = SetCounts(s, b, list, m1, m2, f);
  // Only the storage is bounded: s.K keeps the full count, so code that loops to s.K over s.b must
  // check the limit as well.
  const int K = std::clamp(s.K, 0, kPartialsCoefficientLimit);

  if (f == F::kMisreporting) {
    const int L = s.block_counts[1] + s.block_counts[2] + s.block_counts[3];
    // The three thresholds follow the L coefficients. The first must be positive and each of the
    // next more than 0.01 above the one before, so 0.5, 1.2, 1.205 fails on the last gap. The
    // negated test also rejects NaN.
    if (!(b[L + 1] > 0.0 && b[L + 2] - b[L + 1] > 0.01 && b[L + 3] - b[L + 2] > 0.01)) {
      // The caller gets no error code, since err is local; the type set to kNone is what marks the
      // failure in the record. The return comes before b, V and the codes are replaced, so those
      // still hold what they held before.
      s.set_fitted_function(F::kNone);
      int err = 0;
      ReportError(kBadThresholds, err);
      return;
    }
  }
  // One element more than K and the unused index 0 need, to hold the extra estimate copied for
  // some types below.
  s.b.assign(At(K + 2), 0.0);
  s.V.assign(At(K * K + 1), 0.0);
  // For the types with their own V order, the ancillary estimate after the K coefficients is
  // stored too, unless the limit cuts it off.
  const int stored = layout.v_order > 0 ? std::min(K + 1, kPartialsCoefficientLimit) : K;
  for (int j = 1; j <= stored; ++j) s.b[At(j)] = b[j];
  // Only the leading K by K block is kept, but V must be viewed with the order it arrives in. With
  // K = 3 and m2 = 4, viewing it as 3 by 3 would pick up the wrong elements.
  const int order = layout.v_order > 0 ? layout.v_order : K;
  const Mat1<double> kept(s.V, K, K);
  const Mat1<const double> given(V, K, order);
  for (int r = 1; r <= K; ++r)
    for (int c = 1; c <= K; ++c) kept(r, c) = given(r, c);
  // The larger of K and m1 is used, so a type whose K is below m1 still keeps all its codes, up to
  // the limit. list must be readable that far.
  s.code_count = std::min(std::max(std::max(s.K, m1), 0), kPartialsCodeLimit);
  for (int j = 1; j <= s.code_count; ++j) {
    int code = std::abs(list[j]);
    // The sign is dropped, and codes from 1001 to 50000 keep only their last three digits: -7
    // becomes 7 and 2005 becomes 5, while 1000 and anything from 50001 up stay whole.
    if (code > 1000 && code < 50001) code %= 1000;
    s.codes[static_cast<std::size_t>(j)] = code;
  }
  // Runs last because it copies s.b, theta1 and theta2 as set above.
  KeepTwoSampleEstimates(s, b, V, m1, m2, f);
}

namespace {

// The name keeps its trailing blanks to fill the A8 fields of the label formats; labels finished
// with squeeze lose them again.
std::string VariableText(int v) {
  EngineName name;
  GetVariableName(v, name);
  return std::string(name.padded());
}

// A label in its 44 characters, blanks removed and the rest moved to the start when asked.
std::string Finished(std::string text, bool squeeze) {
  // Pads or cuts before the blanks are removed, so a longer text would lose its end even if it
  // fitted once squeezed. The longest two-outcome form is 38 characters and passes uncut.
  text.resize(kLabelLength, ' ');
  if (squeeze) {
    std::span<char> s(text.data(), text.size());
    SqueezeBlanksLeft(s);
  }
  return text;
}

// Names are padded to ten characters for the A10 fields. The default stands for the
// heteroscedastic logit, which is right only because LabelModelFunction calls this for the nine
// binary types alone.
std::string_view BinaryName(FittedFunction f) {
  switch (f) {
    case F::kProbit:
      return "Probit    ";
    case F::kLogit:
      return "Logit     ";
    case F::kArctangent:
      return "Arctangent";
    case F::kBurr:
      return "Burr      ";
    case F::kHeteroscedasticProbit:
      return "Probit/Het";
    case F::kComplementaryLogLog:
      return "CompLogLog";
    case F::kGompertz:
      return "Gompertz  ";
    case F::kRandomEffectsProbit:
      return "RE Probit ";
    default:
      return "Logit/Het ";
  }
}

// An empty result tells LabelModelFunction that the wording depends on the run. The table is
// consulted before all other branches, so adding a type here overrides any branch for it there.
// Texts beyond 44 characters would be cut.
std::string_view FixedLabel(FittedFunction f) {
  struct Entry {
    FittedFunction f;
    std::string_view text;
  };
  static constexpr Entry kLabels[] = {
      {F::kLinearIndex, "Linear Regression Function"},
      {F::kFixedEffectsLinear, "Fixed Effects Linear Regression"},
      {F::kExponentialMean, "Exponential Regression Function"},
      {F::kHurdleCountMean, "Two Part Hurdle Model for Counts"},
      {F::kZeroInflatedCountMean, "Zero Inflation Model for Counts"},
      {F::kNegbinTypeXMean, "Negative Binomial Model (Type=X)"},
      {F::kLoglinearMean, "Loglinear, Exponential Mean"},
      {F::kEndogenousStratification, "Englin/Shonkwiler Endog Stratif."},
      {F::kExogenousUnderreportMean, "Poisson with Exogenous Underreport"},
      {F::kEndogenousUnderreportMean, "Poisson with Enogenous Underreport"},
      {F::kZeroInflatedRandomParameters, "Zero Inflation RP Model for Counts"},
      {F::kHurdleRandomParameters, "Two Part Hurdle RP Model for Counts"},
      {F::kCountNormalHeterogeneity, "Count Data w/ Normal Heterogeneity"},
      {F::kTobitMean, "Tobit (Censored) Regression Function"},
      {F::kTruncatedRegressionMean, "Truncated Normal Linear Regression"},
      {F::kTruncatedPoissonMean, "Truncated at Zero Poisson Regression"},
      {F::kTruncatedNegbinMean, "Truncated at Zero NegBin Regression"},
      {F::kLoglinearExponential, "Exponential Regression Function"},
      {F::kLoglinearGamma, "Gamma Regression Function"},
      {F::kLoglinearBeta, "Beta Regression Function"},
      {F::kLoglinearGeometric, "Geometric Regression Function"},
      {F::kLoglinearWeibull, "Weibull Loglinear Regression Model"},
      {F::kLoglinearRayleigh, "Rayleigh Loglinear Regression Model"},
      {F::kLoglinearInverseGaussian, "Inverse Gauss Loglinear Regress. Model"},
      {F::kLoglinearBinomial, "Binomial Loglinear Regression Model"},
      {F::kLoglinearGeneralizedGamma, "Generalized Gamma Regression Model"},
      {F::kLoglinearGeneralizedBeta, "Generalized Beta 2nd Kind Regr. Model"},
      {F::kLoglinearPowerLaw, "Power Law Exponential Regression Model"},
      {F::kLoglinearNormalMean, "Exponential Mean Nrml Regression Model"},
      {F::kSelectionTwoStep, "Sample Selection (2 Step) Prediction"},
      {F::kSelectionMaximumLikelihood, "Sample Selection (MLE) Prediction"},
      {F::kSelectionHeteroscedastic, "Sample Selection / Heteroscedasticity"},
      {F::kSelectionBivariateProbit, "Selection with Bivariate Probit Sel."},
      {F::kUserFunction, "User Defined Nonlinear Function"},
      {F::kFrontierEfficiency, "JLMS Efficiency estimator in SF Model"},
      {F::kFrontierHeteroscedastic, "JLMS Estimator in Normal/het SF Model"},
      {F::kFrontierExponentialHet, "JLMS Estimator in Expon/het SF Model"},
      {F::kFrontierTruncatedNormal, "Eff. Est. in Trunc. Half Normal Model"},
      {F::kFrontierNormalGamma, "Efficiency in Normal-Gamma SF Model"},
      {F::kFrontierTruncatedHet, "Efficiency in Normal-Trunc/Hetero Mdl"},
      {F::kFrontierTruncationModel, "Eff. in B&C 1995 Normal-Truncation."},
      {F::kFrontierRayleigh, "Efficiency in Normal-RayleighSF model"},
      {F::kFrontierSelection, "Eff. in Stoc.Frontier/Selection model"},
      {F::kFrontierFixedEffects, "JLMS Efficiency estim. in SF-FE Model"},
      {F::kTreatmentEffectsCount, "Treatment Effects Count Data Model "},
      {F::kTreatmentEffectsProbit, "Probit w/ Endogenous Treatment Effect"},
      {F::kTreatmentEffectsLinear, "Linear Model w/ Endog. Trtment Effect"},
      {F::kSwitchingRegressions, "Switching Regressions"},
      {F::kHazardLoglogistic, "Hazard function for loglogistic model"},
      {F::kHazardWeibull, "Hazard function for Weibull model"},
      {F::kHazardLognormal, "Hazard function for lognormal model"},
      {F::kHazardExponential, "Hazard function for exponential model"},
      {F::kHazardGompertz, "Hazard function for Gompertz model"},
      {F::kHazardGamma, "Hazard function for gamma model"},
      {F::kHazardGeneralizedF, "Hazard function, generalized F model"},
      {F::kHazardWeibullHeterogeneity, "Hazard function, Weibull/heterogeneity"},
      {F::kHazardExponentialHeterogeneity, "Hazard function, exponential/heterog"},
      {F::kSequentialLogit, "E[Outcome] in Sequential Logit Model"},
  };
  for (const Entry& e : kLabels)
    if (e.f == f) return e.text;
  return {};
}

// The probability forms of the two-outcome models: joint, conditional or marginal.
std::string TwoOutcomeLabel(std::string_view name) {
  const PartialsModelSetupRecord& s = PartialsModelSetup;
  const std::string n(name);
  switch (s.analysis_mode) {
    case kMarginalFirst:
      return recio::FormatLine("(A10,',Marginal_Prob(',A8,'=',I1,')')",
                               {n, VariableText(s.y1), s.value1});
    case kMarginalSecond:
      return recio::FormatLine("(A10,',Marginal_Prob(',A8,'=',I1,')')",
                               {n, VariableText(s.y2), s.value2});
    case kSecondGivenFirst:
      return recio::FormatLine(
          "(A10,',Prob(',A8,'=',I1,A1,A8,'=',I1,')')",
          {n, VariableText(s.y2), s.value2, "|", VariableText(s.y1), s.value1});
    // Serves both the joint form and first given second, which differ only in the separator; any
    // other mode value reads as joint.
    default:
      return recio::FormatLine(
          "(A10,',Prob(',A8,'=',I1,A1,A8,'=',I1,')')",
          {n, VariableText(s.y1), s.value1, s.analysis_mode == kFirstGivenSecond ? "|" : ",",
           VariableText(s.y2), s.value2});
  }
}

std::string MisreportingLabel(int selector) {
  switch (selector) {
    case 1:
      return recio::FormatLine("('Marginal (total) probability for Y=',I1)",
                               {PartialsModelSetup.value1});
    case 2:
      return recio::FormatLine("('Posterior Prob(Misreporter|y=',I1,')')",
                               {PartialsModelSetup.value1});
    case 3:
      return recio::FormatLine("('Prior Prob(y=',I1,'|y=2 or 3)')", {PartialsModelSetup.value1});
    case 5:
      return recio::FormatLine("('Joint Prob(y=',I1,',misreporter)')", {PartialsModelSetup.value1});
    case 6:
      return "Posterior Prob(misreporter|y=2 or 3)";
    case 7:
    case 8:
    case 9:
    case 10: {
      // Four selectors share one format: 7 and 8 are joint, 9 and 10 prior, and the odd ones refer
      // to the misreporter. Selector 9 with value1 = 1 gives "Prior Prob(y=1| mis reporter)".
      const bool joint = selector <= 8;
      const bool mis = selector == 7 || selector == 9;
      return recio::FormatLine("(A5,' Prob(y=',I1,A1,A4,' reporter)')",
                               {joint ? "Joint" : "Prior", PartialsModelSetup.value1,
                                joint ? "," : "|", mis ? " mis" : "true"});
    }
    // Selector 4 lands here, as does any number without a case of its own.
    default:
      return "Prior probability of misreporter";
  }
}

}  // namespace

// Each path assigns label exactly 44 characters. a1 is the outcome for the ordered and multinomial
// types, negative for all outcomes together; a3 picks a treatment effect in the recursive types or
// the probability form of the misreporting type. Names and values come from the saved record, so
// y1, y2, value1, value2 and analysis_mode must be set before the call.
void LabelModelFunction(int a1, [[maybe_unused]] int a2, int a3, std::string& label) {
  const PartialsModelSetupRecord& s = PartialsModelSetup;
  const FittedFunction f = s.fitted_function();
  if (const std::string_view fixed = FixedLabel(f); !fixed.empty()) {
    label = Finished(std::string(fixed), false);
    return;
  }
  if (In(f, {F::kProbit, F::kLogit, F::kArctangent, F::kBurr, F::kHeteroscedasticProbit,
             F::kComplementaryLogLog, F::kGompertz, F::kRandomEffectsProbit,
             F::kHeteroscedasticLogit})) {
    const std::string name(BinaryName(f));
    // Only form 2 names the outcome, as in "Probit:Probability(WORK=1)"; other forms show the
    // model name alone.
    if (s.outcome_form == 2) {
      label = Finished(recio::FormatLine("(A10,':Probability(',A8,'=',I1,')')",
                                         {name, VariableText(s.y1), s.value1}),
                       true);
    } else {
      label = Finished(name, false);
    }
    return;
  }
  if (In(f, {F::kBivariateProbit, F::kBivariateProbitSplitRegressors})) {
    label = Finished(TwoOutcomeLabel("Biv.Probit"), true);
    return;
  }
  if (f == F::kRecursiveBivariateProbit) {
    // A treatment effect relates y2 to y1 and ignores the analysis mode; other values of a3 fall
    // back to the probability wording.
    if (a3 == 1 || a3 == 2)
      label = Finished(
          recio::FormatLine("('RcrsvBvProb:',A4,' of ',A8,' on ',A8)",
                            {a3 == 1 ? "ATE " : "ATET", VariableText(s.y2), VariableText(s.y1)}),
          false);
    else
      label = Finished(TwoOutcomeLabel("RcsrvBvPrb"), true);
    return;
  }
  if (Between(f, F::kOrderedProbit, F::kOrderedArctangent) ||
      Between(f, F::kOrderedProbitSelection, F::kMiddleInflatedOrderedProbit)) {
    // Indexed by the distance of the type code from kOrderedProbit, so the order here must follow
    // the enumeration, and a code added to that range needs an entry. The selection and inflated
    // types lie outside the range and take the first name.
    const char* names[] = {"Probit    ", "Probit    ", "Logit     ",
                           "CompLogLog", "Gompertz  ", "ArcTangent"};
    const char* name = FittedFunctionCode(f) >= FittedFunctionCode(F::kOrderedProbitSelection)
                           ? names[0]
                           : names[FittedFunctionCode(f) - FittedFunctionCode(F::kOrderedProbit)];
    // The tests below come after this one on purpose: for those three types their own mark
    // replaces "(Het)" even when K2 is positive.
    const char* suffix = s.K2 > 0 ? "(Het)" : "     ";
    if (f == F::kOrderedProbitSelection) suffix = "(Sel)";
    if (f == F::kZeroInflatedOrderedProbit) suffix = "(0 +)";
    if (f == F::kMiddleInflatedOrderedProbit) suffix = "(M-I)";
    // Either form fills the three-character field: a1 = 2 with a heteroscedastic probit gives
    // "Ordered Probit     (Het) Prob[Y =  2]".
    const std::string outcome = a1 < 0 ? "All" : recio::FormatLine("(I3)", {a1});
    label = Finished(
        recio::FormatLine("('Ordered ',A10,1X,A5,' Prob[Y =',A3,']')", {name, suffix, outcome}),
        false);
    return;
  }
  if (f == F::kMultinomialLogit) {
    // For all outcomes the label runs to second_counts[1], which SetCounts took from m2: with m2 =
    // 3 it ends in "Prob[Y = 0,...,3]", four outcomes.
    label = Finished(a1 < 0 ? recio::FormatLine("('Multinomial Logit Prob[Y = 0,...,',I1,']')",
                                                {s.second_counts[1]})
                            : recio::FormatLine("('Multinomial Logit Probability Y = ',I2)", {a1}),
                     false);
    return;
  }
  if (In(f, {F::kBivariateOrderedProbit, F::kRecursiveBivariateOrderedProbit})) {
    // The treatment effects of the recursive form (a3 1 ATE, 2 ATET): y2 on y1.
    if (f == F::kRecursiveBivariateOrderedProbit && (a3 == 1 || a3 == 2)) {
      label = Finished(recio::FormatLine("('RcBvOrd:',A4,' of ',A8,' on ',A8,'=',I2)",
                                         {a3 == 1 ? "ATE " : "ATET", VariableText(s.y2),
                                          VariableText(s.y1), s.value1}),
                       false);
      return;
    }
    // The outcome pair, or the one outcome of a margin, the analysis mode asks for.
    if (s.analysis_mode == kMarginalFirst || s.analysis_mode == kMarginalSecond) {
      const bool first = s.analysis_mode == kMarginalFirst;
      label = Finished(recio::FormatLine("('Bivariate Ordered Probit:Prob[y',I1,'=',I2,']')",
                                         {first ? 1 : 2, first ? s.value1 : s.value2}),
                       false);
      return;
    }
    // The separator appears twice, between the outcomes and between their values, and both pairs
    // swap together. In mode kSecondGivenFirst, value1 = 2 and value2 = 0 give "Bivariate Ordered
    // Probit:y2|y1=( 0| 2)".
    const char* separator = s.analysis_mode == kJointOutcomes ? "," : "|";
    const bool second_first = s.analysis_mode == kSecondGivenFirst;
    label =
        Finished(recio::FormatLine("('Bivariate Ordered Probit:y',I1,A1,'y',I1,'=(',I2,A1,I2,')')",
                                   {second_first ? 2 : 1, separator, second_first ? 1 : 2,
                                    second_first ? s.value2 : s.value1, separator,
                                    second_first ? s.value1 : s.value2}),
                 false);
    return;
  }
  if (f == F::kMisreporting) {
    // An a3 of 0 means no choice was made and is mapped to 4, the prior probability of a
    // misreporter.
    label = Finished(MisreportingLabel(a3 == 0 ? 4 : a3), false);
    return;
  }
  // A type that no branch matched gets 44 blanks, so the caller's earlier text does not survive.
  label = Finished("", false);
}

// The lognormal and conditional mean forms share one type, and a form without a case of its own is
// treated as exponential.
FittedFunction LoglinearFittedFunction(int form) {
  switch (form) {
    case kLoglinGamma:
      return F::kLoglinearGamma;
    case kLoglinBeta:
      return F::kLoglinearBeta;
    case kLoglinGeometric:
      return F::kLoglinearGeometric;
    case kLoglinWeibull:
      return F::kLoglinearWeibull;
    case kLoglinRayleigh:
      return F::kLoglinearRayleigh;
    case kLoglinInverseGaussian:
      return F::kLoglinearInverseGaussian;
    case kLoglinBinomial:
      return F::kLoglinearBinomial;
    case kLoglinGeneralizedGamma:
      return F::kLoglinearGeneralizedGamma;
    case kLoglinGeneralizedBeta:
      return F::kLoglinearGeneralizedBeta;
    case kLoglinPower:
      return F::kLoglinearPowerLaw;
    case kLoglinLogNormal:
    case kLoglinConditionalMean:
      return F::kLoglinearNormalMean;
    default:
      return F::kLoglinearExponential;
  }
}

}  // namespace tbk

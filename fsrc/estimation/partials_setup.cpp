// The model set-up store for partial effects (see partials_setup.h): the counts and extras
// each type keeps, the two-sample store of a DECOMPOSE run, the labels of the stored types and
// the ;Prob(...) reader.
#include "fsrc/estimation/partials_setup.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>
#include <string_view>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/model_switches.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "fsrc/numerics/gauss_jordan.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

// Turns a fitted model's estimates into one shared store, PartialsModelSetup, that the label and
// probability code then reads. SaveModelSetupForPartials fills it: the type code decides through
// SetCounts how many coefficients to keep and where the extra parameters sit, then the
// coefficients, covariance block and variable codes are copied, and two-sample runs add their
// comparison last. LabelModelFunction and ParseOutcomeProbabilitySpec work on that store, so the
// save has to come first. The arrays count from 1, with slot 0 left unused, and some fields
// survive from one save to the next because certain types read them as input.
PartialsModelSetupRecord PartialsModelSetup;
// Input to the save for the count-type codes: a value above 1 replaces the stored outcome count of
// 1. The save does not put it back to 1; only the reset here does, so a value left in place also
// applies to the next such model.
int ModelOutcomeCount = 1;

namespace {

constexpr int kLabelLength = 44;
constexpr int kBadThresholds = 140;
constexpr int kProbabilitySpecError = 451;
constexpr int kCloseWindow = 30;

bool In(int type, std::initializer_list<int> set) {
  return std::find(set.begin(), set.end(), type) != set.end();
}
bool Between(int type, int low, int high) {
  return type >= low && type <= high;
}

// The counts and extras of a type (the rows of the store's table). Returns the order of the
// matrix V arrives in.
struct Layout {
  int v_order = 0;  // 0: K
};

// The meaning of m1 and m2 changes with the type: m2 may be the order of V, the total coefficient
// count, a second block's length or a signed flag. Extra parameters are read from b, and extra
// integers from list, usually just past the coefficients, so a caller must supply both arrays long
// enough for its type. Fields that a branch does not set keep what the caller of this function put
// there.
Layout SetCounts(PartialsModelSetupRecord& s, const double* b, const int* list, int m1, int m2,
                 int type) {
  Layout layout;
  auto at = [&](int k) { return list[k]; };
  if (In(type, {1, 2, 3, 17, 18, 21, 101, 211})) {
    s.K = m1;
    s.K1 = m1;
    // One parameter follows the m1 coefficients in b, while V arrives with order m2. With m1 = 5
    // and m2 = 6, K is 5, theta1 is b[6], and only five rows and columns of V are kept.
    s.theta1 = b[m1 + 1];
    layout.v_order = m2;
  } else if (In(type, {31, 32, 33, 34, 51, 2121})) {
    s.K = m2;
    s.K1 = m1;
    s.K2 = m2 - m1;
  } else if (In(type, {4, 473})) {
    // second_counts is input here, not output: it must hold this model's two extra block lengths
    // before the save. With m1 = 3, m2 = 4 and both lengths 0, K is 8 and theta1 is b[8], the last
    // coefficient. Lengths left from an earlier model would shift both.
    s.K = m1 + m2 + 1 + s.second_counts[1] + s.second_counts[2];
    s.K1 = m1;
    s.K2 = m2;
    s.theta1 = b[s.K];
  } else if (In(type, {471, 472})) {
    s.K = m2;
    s.K1 = m1;
  } else if (In(type, {230, 231, 232})) {
    s.K = m2;
    s.K1 = m1;
    s.K2 = m2;
  } else if (type == 47) {
    s.K = m1 + m2 + 1;
    s.K1 = m1;
    s.K2 = m2;
    // Unlike the branch for types 4 and 473, this one writes the two lengths itself, so earlier
    // values do not matter. The second is one less than m2.
    s.second_counts[1] = m1;
    s.second_counts[2] = m2 - 1;
  } else if (In(type, {7, 77})) {
    s.K = m1 + m2 + 1 + s.second_counts[1] + s.second_counts[2];
    s.K1 = m1;
    s.K2 = m2;
    // The two outcome variables' codes stand in list directly after K entries, so K must be final
    // before they are read. The label and the probability reader both rely on y1 and y2.
    s.y1 = at(s.K + 1);
    s.y2 = at(s.K + 2);
  } else if (In(type, {22, 23, 24})) {
    s.K = m2;
    s.K1 = m1;
    s.second_counts[1] = at(m2 + 1);
    s.second_counts[2] = at(m2 + 2);
    // What remains of K after the first block and the length stored at list[m2 + 1]. With m2 = 9,
    // m1 = 4 and a length of 2, K2 is 9 - 4 - 2 = 3.
    s.K2 = s.K - m1 - at(m2 + 1);
  } else if (In(type, {221, 222, 25, 26})) {
    s.K = m2;
    s.K1 = m1;
    for (int j = 1; j <= 3; ++j) s.extra_set[static_cast<std::size_t>(j)] = b[s.K + j];
  } else if (In(type, {5, 9, 10, 99})) {
    s.K = m1;
    // Type 10 carries its extra parameter as the last of the m1 coefficients, so the index uses
    // one fewer, while K still counts it and its covariance is kept.
    s.K1 = type == 10 ? m1 - 1 : m1;
    if (type == 10) s.theta1 = b[m1];
  } else if (In(type, {6, 66})) {
    // One block of m1 coefficients for each of m2 outcomes, laid in a single run: m1 = 3 and m2 =
    // 2 give K = 6.
    s.K = m1 * m2;
    s.K1 = m1;
    s.K2 = m2;
    s.second_counts[1] = m2;
  } else if (Between(type, 40, 45) || In(type, {401, 402})) {
    s.K = m2;
    s.K1 = m1;
    s.K2 = at(m2 + 1);
    // The label prints this count as the highest outcome only for type 6; here it is the integer
    // from list raised by one.
    s.second_counts[1] = at(m2 + 2) + 1;
    s.theta1 = at(m2 + 3);
  } else if (type == 403) {
    s.K = m2;
    s.K1 = at(m2 + 1);
    s.K2 = at(m2 + 2);
    s.theta1 = at(m2 + 3);
    s.theta2 = m1;
    s.second_counts[1] = m1 + 1;
  } else if (In(type, {181, 184, 186, 191})) {
    s.K = m1;
    s.K1 = m1;
  } else if (In(type, {182, 185, 187, 192})) {
    s.K = m1 + 1;
    s.K1 = m1;
  } else if (In(type, {189, 190})) {
    s.K = m1 + (type == 189 ? 2 : 3);
    s.K1 = m1;
  } else if (type == 183) {
    s.K = 2 * m1;
    s.K1 = m1;
  } else if (type == 188) {
    s.K = m1 + m2;
    s.K1 = m1;
    s.K2 = m2;
    s.code_word = at(s.K + 1);
  } else if (type == 241) {
    s.K = m1 + m2;
    s.K1 = at(s.K + 1);
    s.K2 = at(s.K + 2);
    s.theta1 = b[s.K + 1];
    s.second_counts[1] = m1;
    s.second_counts[2] = m2;
  } else if (In(type, {15, 16})) {
    s.K = m1;
    s.K1 = m2 - 1;
    s.theta1 = b[m1 + 1];
    // Both extra parameters lie beyond K in b. The general copy later stops at K for this type, so
    // theta1 and theta2 are the places where they are kept.
    s.theta2 = b[m1 + 2];
    s.second_counts[1] = at(m1 + 1);
    s.second_counts[2] = at(m1 + 2);
  } else if (type == 131) {
    s.K = m1;
    s.K1 = m1 - 1;
  } else if (type == 132) {
    s.K = m1;
    s.K1 = s.second_counts[1];
    // second_counts[1] must be set before the save. With m1 = 10 and a first block of 5, K2 is 10
    // - 5 - 2 = 3, the last two coefficients belonging to neither block.
    s.K2 = m1 - s.second_counts[1] - 2;
  } else if (type == 134) {
    s.K = m1;
    s.K2 = m2;
  } else if (Between(type, 201, 209) || type == 2011) {
    s.K = m1;
    s.K1 = at(m1 + 1);
    s.K2 = at(m1 + 2);
    s.code_word = at(m1 + 3);
    // m2 carries two facts in one integer: its sign goes to theta1 and its size less one to
    // theta2. For m2 = -3 these are -1 and 2; for m2 = 1 they are 1 and 0.
    s.theta1 = m2 < 0 ? -1.0 : 1.0;
    s.theta2 = std::abs(m2) - 1.0;
    // Slot 1 of each list is overwritten with 1 for these three types; a list with no slot 1 is
    // passed over, so an empty one is never written to.
    if (In(type, {201, 202, 204}))
      for (std::vector<int>& l : s.frontier_lists)
        if (l.size() > 1) l[1] = 1;
  } else if (Between(type, 271, 280)) {
    s.K = m2;
    s.K1 = m1;
    s.K2 = at(m1 + 1);
    // The extra parameters are the last of the K coefficients, counted back from the end, and
    // which one is theta1 depends on the type. Type 276 moves theta1 one place back, so with K = 6
    // it uses b[5] and b[6], while types 278 and 280 take b[6] as theta1 and b[5] as theta2.
    s.theta1 = b[s.K];
    if (type == 276) {
      s.theta1 = b[s.K - 1];
      s.theta2 = b[s.K];
    }
    if (type == 278 || type == 280) s.theta2 = b[s.K - 1];
    if (type == 277) {
      s.extra_set[1] = b[s.K - 2];
      s.extra_set[2] = b[s.K - 1];
    }
    // The estimates are kept with the scale and shape parameters among them, so that the
    // hazard PARTIALS and SIMULATE evaluate moves with sigma and theta in the delta method.
  } else if (type == 399) {
    s.K = m2;
    s.K1 = m1;
    s.K2 = m2;
  } else {  // 133 and any type the table does not name: the first m1 coefficients
    s.K = m1;
    s.K1 = m1;
  }
  return layout;
}

// The two-sample store of a DECOMPOSE run: the estimates of sample s, and after sample b the
// Wald test of the difference between the two samples' first n' coefficients.
void KeepTwoSampleEstimates(PartialsModelSetupRecord& s, const double* b, const double* V, int m1,
                            int m2, int type) {
  // Needs the s.b, K and theta values of the current model, so it runs after the save has filled
  // them. Sample 1 starts the difference and the summed covariance, and sample 2 completes them in
  // place; a run therefore has to go through sample 1 before sample 2.
  TwoSampleSetupStoreRecord& t = s.two_sample;
  const int k = t.sample;
  if (t.mode == 0 || k < 1 || k > kTwoSamples) return;
  // n is the order V is read with and the number of coefficients compared, and it can differ from
  // K. By default it is m2; the types listed next need another count because m2 alone is only one
  // block of theirs.
  int n = m2;
  if (type == 4) n = s.K;
  if (type == 6) n = m1 * m2;
  if (type == 133) n = m1;
  if (Between(type, 181, 184)) n = m1 + m2;
  n = std::clamp(n, 0, kPartialsCoefficientLimit);
  t.theta1[static_cast<std::size_t>(k)] = s.theta1;
  t.theta2[static_cast<std::size_t>(k)] = s.theta2;
  const int kept = std::min(s.K, kPartialsCoefficientLimit);
  std::vector<double>& bs = t.b[static_cast<std::size_t>(k)];
  bs.assign(At(kept + 1), 0.0);
  for (int j = 1; j <= kept && j < static_cast<int>(s.b.size()); ++j) bs[At(j)] = s.b[At(j)];
  const Mat1<const double> v(V, n, n);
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
  // The samples can be compared only when both have the same number of coefficients. With a
  // different n the difference and covariance of sample 1 stay as they are.
  if (k != 2 || t.n != n) return;
  const Vec1<double> d(t.d);
  const Mat1<double> S(t.S, n, n);
  for (int r = 1; r <= n; ++r) {
    // d becomes b1 - b2 and S becomes V1 + V2, which is the covariance of the difference when the
    // two samples are independent.
    d[r] -= b[r];
    for (int c = 1; c <= n; ++c) S(r, c) += v(r, c);
  }
  // Cleared first so that each early return below leaves zeros and not the result of a previous
  // run.
  t.wald = 0.0;
  t.df = 0;
  t.p_value = 0.0;
  if (m1 < 1 || n < 1) return;
  // The inversion works in place, so it is given a copy and t.S keeps the summed covariance. A
  // nonzero status, as for a matrix that cannot be inverted, ends the test with the zeros set
  // above.
  std::vector<double> inverse = t.S, work(At(n + 1), 0.0);
  double det = 0.0;
  int status = 0;
  InvertMatrixGaussJordan(n, inverse.data(), work.data(), det, status);
  if (status != 0) return;
  const Mat1<const double> Sinv(inverse, n, n);
  // The quadratic form d'S^-1 d. With one coefficient, estimates 1.0 and 0.4 and variances 0.05
  // and 0.04, d is 0.6, S is 0.09 and W is 0.36 / 0.09 = 4 with 1 degree of freedom.
  double W = 0.0;
  for (int r = 1; r <= n; ++r)
    for (int c = 1; c <= n; ++c) W += d[r] * Sinv(r, c) * d[c];
  t.wald = W;
  // A statistic this close to zero, or a negative one from rounding, is stored, but its degrees of
  // freedom and probability stay 0.
  if (W > 1e-4) {
    t.df = n;
    ChiSquaredProbability(n, W, t.p_value);
  }
}

}  // namespace

// Replaces the whole record, including the two-sample store and the block lengths that a save
// leaves alone. Calling it between the two samples of a run would lose sample 1.
void ResetPartialsModelSetup() {
  PartialsModelSetup = PartialsModelSetupRecord{};
  ModelOutcomeCount = 1;
}

// The order inside matters: the counts are set first, since they fix the array sizes, and the
// two-sample step is last, since it copies from the finished store.
void SaveModelSetupForPartials(const double* b, const double* V, const int* list, int m1, int m2,
                               int type) {
  PartialsModelSetupRecord& s = PartialsModelSetup;
  s.type = type;
  s.two_sample_index = 0;
  s.labels.clear();
  s.outcome_count = 1;
  if ((type == 2 || Between(type, 21, 26) || type == 221 || type == 222) && ModelOutcomeCount > 1)
    s.outcome_count = ModelOutcomeCount;
  // Cleared because many branches of SetCounts set only some of these. The block counts,
  // second_counts, y1 and y2 are left out on purpose of order: some types read those lengths as
  // input.
  s.K = s.K1 = s.K2 = s.code_word = 0;
  s.theta1 = s.theta2 = 0.0;
  s.extra_set.fill(0.0);
  s.exposure = 0;
  if (type == 2 || Between(type, 21, 26) || type == 221 || type == 222) {
    const int exposure = ModelCommandSwitches.Word(kExposureVariable);
    // A switch word of 0 or 1 leaves the exposure at 0, meaning none; only codes from 2 up are
    // stored.
    if (exposure > 1) s.exposure = exposure;
  }
  const Layout layout = SetCounts(s, b, list, m1, m2, type);
  const int K = std::clamp(s.K, 0, kPartialsCoefficientLimit);

  if (type == 399) {
    const int L = s.block_counts[1] + s.block_counts[2] + s.block_counts[3];
    // The three thresholds follow the three coefficient blocks and must start above 0 and rise by
    // more than 0.01 each. With L = 6, values 0.8, 1.5 and 1.505 fail on the last gap of 0.005.
    // Writing the test as a negated conjunction also makes a NaN fail.
    if (!(b[L + 1] > 0.0 && b[L + 2] - b[L + 1] > 0.01 && b[L + 3] - b[L + 2] > 0.01)) {
      // Type 0 marks the store as holding no model, and labels then come out blank. The return
      // comes before the arrays are resized, so b and V still belong to the model saved before.
      s.type = 0;
      int err = 0;
      ReportError(kBadThresholds, err);
      return;
    }
  }
  s.b.assign(At(K + 2), 0.0);
  s.V.assign(At(K * K + 1), 0.0);
  // Types with their own V order also keep the parameter just after the coefficients, in slot K +
  // 1; the K + 2 elements assigned above, counting slot 0, leave room for it. Its covariance is
  // not kept.
  const int stored = layout.v_order > 0 ? std::min(K + 1, kPartialsCoefficientLimit) : K;
  for (int j = 1; j <= stored; ++j) s.b[At(j)] = b[j];
  const int order = layout.v_order > 0 ? layout.v_order : K;
  const Mat1<double> kept(s.V, K, K);
  // The view takes the order V arrived in, not K, so that elements are found in their right
  // places; the loop then takes the first K rows and columns.
  const Mat1<const double> given(V, K, order);
  for (int r = 1; r <= K; ++r)
    for (int c = 1; c <= K; ++c) kept(r, c) = given(r, c);
  s.code_count = std::min(std::max(std::max(s.K, m1), 0), kPartialsCodeLimit);
  for (int j = 1; j <= s.code_count; ++j) {
    int code = std::abs(list[j]);
    // Signs are dropped, and codes from 1001 to 50000 are reduced to their last three digits:
    // -3015 is stored as 15, while 60012 stays as it is.
    if (code > 1000 && code < 50001) code %= 1000;
    s.codes[static_cast<std::size_t>(j)] = code;
  }
  KeepTwoSampleEstimates(s, b, V, m1, m2, type);
}

namespace {

std::string VariableText(int v) {
  EngineName name;
  GetVariableName(v, name);
  return std::string(name.padded());
}

// A label in its 44 characters, blanks removed and the rest moved to the start when asked.
std::string Finished(std::string text, bool squeeze) {
  // Shorter text is filled with blanks and longer text is cut at 44 characters. This happens
  // before the squeeze, so blanks inside a name still count against the limit.
  text.resize(kLabelLength, ' ');
  if (squeeze) {
    std::span<char> s(text.data(), text.size());
    SqueezeBlanksLeft(s);
  }
  return text;
}

// Each name is ten characters wide to fill the A10 field of the label. Type 51 has no case of its
// own and takes the default.
std::string_view BinaryName(int type) {
  switch (type) {
    case 3:
      return "Probit    ";
    case 5:
      return "Logit     ";
    case 9:
      return "Arctangent";
    case 10:
      return "Burr      ";
    case 31:
      return "Probit/Het";
    case 32:
      return "CompLogLog";
    case 33:
      return "Gompertz  ";
    case 34:
      return "RE Probit ";
    default:
      return "Logit/Het ";
  }
}

std::string_view FixedLabel(int type) {
  struct Entry {
    int type;
    std::string_view text;
  };
  static constexpr Entry kLabels[] = {
      {1, "Linear Regression Function"},
      {101, "Fixed Effects Linear Regression"},
      {2, "Exponential Regression Function"},
      {22, "Two Part Hurdle Model for Counts"},
      {23, "Zero Inflation Model for Counts"},
      {24, "Negative Binomial Model (Type=X)"},
      {21, "Loglinear, Exponential Mean"},
      {211, "Englin/Shonkwiler Endog Stratif."},
      {25, "Poisson with Exogenous Underreport"},
      {26, "Poisson with Enogenous Underreport"},
      {221, "Zero Inflation RP Model for Counts"},
      {222, "Two Part Hurdle RP Model for Counts"},
      {2121, "Count Data w/ Normal Heterogeneity"},
      {15, "Tobit (Censored) Regression Function"},
      {16, "Truncated Normal Linear Regression"},
      {17, "Truncated at Zero Poisson Regression"},
      {18, "Truncated at Zero NegBin Regression"},
      {181, "Exponential Regression Function"},
      {182, "Gamma Regression Function"},
      {183, "Beta Regression Function"},
      {184, "Geometric Regression Function"},
      {185, "Weibull Loglinear Regression Model"},
      {186, "Rayleigh Loglinear Regression Model"},
      {187, "Inverse Gauss Loglinear Regress. Model"},
      {188, "Binomial Loglinear Regression Model"},
      {189, "Generalized Gamma Regression Model"},
      {190, "Generalized Beta 2nd Kind Regr. Model"},
      {191, "Power Law Exponential Regression Model"},
      {192, "Exponential Mean Nrml Regression Model"},
      {131, "Sample Selection (2 Step) Prediction"},
      {132, "Sample Selection (MLE) Prediction"},
      {133, "Sample Selection / Heteroscedasticity"},
      {134, "Selection with Bivariate Probit Sel."},
      {99, "User Defined Nonlinear Function"},
      {201, "JLMS Efficiency estimator in SF Model"},
      {202, "JLMS Estimator in Normal/het SF Model"},
      {203, "JLMS Estimator in Expon/het SF Model"},
      {204, "Eff. Est. in Trunc. Half Normal Model"},
      {205, "Efficiency in Normal-Gamma SF Model"},
      {206, "Efficiency in Normal-Trunc/Hetero Mdl"},
      {207, "Eff. in B&C 1995 Normal-Truncation."},
      {208, "Efficiency in Normal-RayleighSF model"},
      {209, "Eff. in Stoc.Frontier/Selection model"},
      {2011, "JLMS Efficiency estim. in SF-FE Model"},
      {230, "Treatment Effects Count Data Model "},
      {231, "Probit w/ Endogenous Treatment Effect"},
      {232, "Linear Model w/ Endog. Trtment Effect"},
      {241, "Switching Regressions"},
      {271, "Hazard function for loglogistic model"},
      {272, "Hazard function for Weibull model"},
      {273, "Hazard function for lognormal model"},
      {274, "Hazard function for exponential model"},
      {275, "Hazard function for Gompertz model"},
      {276, "Hazard function for gamma model"},
      {277, "Hazard function, generalized F model"},
      {278, "Hazard function, Weibull/heterogeneity"},
      {280, "Hazard function, exponential/heterog"},
      {66, "E[Outcome] in Sequential Logit Model"},
  };
  // An empty result means the type is not in the table, which tells LabelModelFunction to build
  // the text from the store instead.
  for (const Entry& e : kLabels)
    if (e.type == type) return e.text;
  return {};
}

// The probability forms of the two-outcome models: joint, conditional or marginal.
std::string TwoOutcomeLabel(std::string_view name) {
  const PartialsModelSetupRecord& s = PartialsModelSetup;
  const std::string n(name);
  // The outcome whose probability is asked for is printed first and the condition last, so the
  // second-given-first form swaps the variables. The joint and first-given-second forms share the
  // default and differ only in the separator.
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
      // The four selectors cross two choices: 7 and 8 are joint, 9 and 10 prior; 7 and 9 concern
      // the misreporter, 8 and 10 the true reporter.
      const bool joint = selector <= 8;
      const bool mis = selector == 7 || selector == 9;
      return recio::FormatLine("(A5,' Prob(y=',I1,A1,A4,' reporter)')",
                               {joint ? "Joint" : "Prior", PartialsModelSetup.value1,
                                joint ? "," : "|", mis ? " mis" : "true"});
    }
    default:
      return "Prior probability of misreporter";
  }
}

}  // namespace

// a1, a2 and a3 mean different things by type: a1 and a2 are outcome values, with a negative a1
// standing for all outcomes in the ordered and multinomial labels, and a3 picks a form. Types with
// a fixed text ignore all three. A type that no branch knows gets 44 blanks.
void LabelModelFunction(int a1, int a2, int a3, std::string& label) {
  const PartialsModelSetupRecord& s = PartialsModelSetup;
  const int type = s.type;
  if (const std::string_view fixed = FixedLabel(type); !fixed.empty()) {
    label = Finished(std::string(fixed), false);
    return;
  }
  if (In(type, {3, 5, 9, 10, 31, 32, 33, 34, 51})) {
    const std::string name(BinaryName(type));
    if (s.outcome_form == 2) {
      label = Finished(recio::FormatLine("(A10,':Probability(',A8,'=',I1,')')",
                                         {name, VariableText(s.y1), s.value1}),
                       true);
    } else {
      label = Finished(name, false);
    }
    return;
  }
  if (In(type, {4, 471})) {
    label = Finished(TwoOutcomeLabel("Biv.Probit"), true);
    return;
  }
  if (type == 47) {
    if (a3 == 1 || a3 == 2)
      label = Finished(
          recio::FormatLine("('RcrsvBvProb:',A4,' of ',A8,' on ',A8)",
                            {a3 == 1 ? "ATE " : "ATET", VariableText(s.y2), VariableText(s.y1)}),
          false);
    else
      label = Finished(TwoOutcomeLabel("RcsrvBvPrb"), true);
    return;
  }
  if (Between(type, 40, 45) || Between(type, 401, 403)) {
    const char* names[] = {"Probit    ", "Probit    ", "Logit     ",
                           "CompLogLog", "Gompertz  ", "ArcTangent"};
    // Types 401 to 403 take the probit name directly, since type - 40 would fall outside the six
    // names. Their own suffixes then replace the one chosen from K2.
    const char* name = type >= 401 ? names[0] : names[type - 40];
    const char* suffix = s.K2 > 0 ? "(Het)" : "     ";
    if (type == 401) suffix = "(Sel)";
    if (type == 402) suffix = "(0 +)";
    if (type == 403) suffix = "(M-I)";
    const std::string outcome = a1 < 0 ? "All" : recio::FormatLine("(I3)", {a1});
    label = Finished(
        recio::FormatLine("('Ordered ',A10,1X,A5,' Prob[Y =',A3,']')", {name, suffix, outcome}),
        false);
    return;
  }
  if (type == 6) {
    label = Finished(a1 < 0 ? recio::FormatLine("('Multinomial Logit Prob[Y = 0,...,',I1,']')",
                                                {s.second_counts[1]})
                            : recio::FormatLine("('Multinomial Logit Probability Y = ',I2)", {a1}),
                     false);
    return;
  }
  if (In(type, {7, 77})) {
    const char* separator = a3 == 1 ? "|" : ",";
    label = Finished(recio::FormatLine("('Bivariate Ordered Probit:y1',A1,'y2=(',I2,A1,I2,')')",
                                       {separator, a1, separator, a2}),
                     false);
    return;
  }
  if (type == 399) {
    label = Finished(MisreportingLabel(a3 == 0 ? 4 : a3), false);
    return;
  }
  label = Finished("", false);
}

namespace {

constexpr std::string_view kSpecTexts[] = {
    "Partials...;Prob(...) did not find ending )",
    "Partials...;Prob(name = value) value not 0 or 1",
    "Partials...;Prob(name...) name not recognized",
    "Partials...;Prob(name...) name not in the model",
    "Bivariate Prob(...) not permitted for this model",
};

// One item "name=v": the variable and its value 0 or 1. err 2 or 3 on failure.
int ReadItem(std::string_view item, int& variable, int& value) {
  // The sign and digit must be the last two characters, so "Y=1" passes and "Y = 1" gives 2. At
  // least one character is left for the name.
  if (item.size() < 3 || item[item.size() - 2] != '=' || (item.back() != '0' && item.back() != '1'))
    return 2;
  value = item.back() - '0';
  const std::string_view name = item.substr(0, item.size() - 2);
  // The length is checked before a name is built, so one that is too long counts as not found.
  // Results below 2 give code 3.
  variable = name.empty() || name.size() > static_cast<std::size_t>(EngineName::kLength)
                 ? 0
                 : FindVariable(EngineName(name));
  return variable >= 2 ? 0 : 3;
}

}  // namespace

// Reads from pos, the first character inside the bracket, up to a closing bracket that must lie
// within the 30-character window. The mode and values change only after all checks pass, so a
// failed request leaves the earlier ones in place; err is then 1 to 5, matching the texts above.
void ParseOutcomeProbabilitySpec(int& err, int pos) {
  PartialsModelSetupRecord& s = PartialsModelSetup;
  const std::string_view text = CommandBuffer.View(pos, pos + kCloseWindow - 1);
  auto fail = [&](int code) {
    err = code;
    SetMessage(kSpecTexts[code - 1]);
  };
  const std::size_t close = text.find(')');
  if (close == std::string_view::npos) return fail(1);
  const std::string_view inside = text.substr(0, close);
  const std::size_t split = inside.find_first_of(",|");
  const std::string_view last = split == std::string_view::npos ? inside : inside.substr(split + 1);
  // The form of the last item is checked before the names and before the joint test, so a wrong
  // value there is reported as 2 even when a joint probability is not permitted.
  if (last.size() < 2 || last[last.size() - 2] != '=' || (last.back() != '0' && last.back() != '1'))
    return fail(2);
  int v2 = 0, x2 = 0;
  if (split == std::string_view::npos) {
    if (const int code = ReadItem(inside, v2, x2); code != 0) return fail(code);
    if (v2 != s.y1 && v2 != s.y2) return fail(4);
    if (v2 == s.y1) {
      s.analysis_mode = kMarginalFirst;
      s.value1 = x2;
    } else {
      s.analysis_mode = kMarginalSecond;
      s.value2 = x2;
    }
    err = 0;
    return;
  }
  if (s.joint_forbidden != 0) return fail(5);
  int v1 = 0, x1 = 0;
  if (const int code = ReadItem(inside.substr(0, split), v1, x1); code != 0) return fail(code);
  if (const int code = ReadItem(last, v2, x2); code != 0) return fail(code);
  const bool known = (v1 == s.y1 || v1 == s.y2) && (v2 == s.y1 || v2 == s.y2);
  // Naming one variable twice is refused, because both values would go to the same slot and the
  // other outcome would keep an old value.
  if (!known || v1 == v2) return fail(4);
  (v1 == s.y1 ? s.value1 : s.value2) = x1;
  (v2 == s.y1 ? s.value1 : s.value2) = x2;
  // A comma asks for the joint probability, a bar for a conditional one with the condition on its
  // right. If y1 is A and y2 is B, "B=1|A=0" sets value2 to 1, value1 to 0 and the mode to second
  // given first.
  if (inside[split] == ',')
    s.analysis_mode = kJointOutcomes;
  else
    s.analysis_mode = v1 == s.y2 ? kSecondGivenFirst : kFirstGivenSecond;
  err = 0;
}

}  // namespace tbk

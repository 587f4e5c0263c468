// The closed-skew-normal panel frontier (see random_parameters_frontier_csn.h).
#include "fsrc/mixed/random_parameters_frontier_csn.h"
#include "fsrc/limited/frontier_options.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/mixed/random_parameters_frontier.h"
#include "fsrc/mixed/random_parameters_frontier_results.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Supports the random-parameters frontier with a time-fixed symmetric effect, a time-fixed
// one-sided effect and a half-normal error in each period. One predicate decides whether a model
// has this form, and the request check and the title rest on it. The scale variables are first
// averaged into skew_z; the exponent and score functions read them against one tail order: theta,
// lambda, ln theta_a, symmetric exponents, one-sided exponents. After estimation the log scale is
// turned into theta_a, and the header rows and scalars expect those reported values, while the
// efficiency pass works from the fit's own units.
constexpr int kClosedSkewNormalError = 693;
// Name slots of the labels.
constexpr int kRandomEffectSlot = 996;
constexpr int kSigmaSlot = 999;
constexpr int kLambdaSlot = 998;
constexpr int kThetaASlot = 997;

// ;CSN: the form with long-run and short-run parts (its title, labels and scalars).
bool PanelForm(const RandomParametersModelRecord& M) {
  return M.frontier_keys.closed_skew_normal != 0;
}

}  // namespace

// ;CSN itself is not required: without it the form still holds, and PanelForm alone tells the two
// variants apart. The size test on spec must stay ahead of the read of spec[1], the entry whose
// skew flag marks the random constant.
bool IsFrontierClosedSkewNormal(const RandomParametersModelRecord& M) {
  const RandomParametersLayout& Y = M.layout;
  return M.type == 15 && M.sw.frontier && M.latent_class == 0 && M.csn && M.frontier_form == 0 &&
         ModelCommandSwitches.form(3) == 0 && M.common == 0 && !M.true_random_effects &&
         M.u_means.empty() && M.u_scale.empty() && Y.NRP == 1 && Y.COR == 0 && Y.AR1 == 0 &&
         Y.NH == 0 && Y.NRE == 0 && M.spec.size() > 1 && M.spec[1].skew;
}

// Returns empty when nothing stands in the way, "!" when the message has already been reported
// here, and otherwise the text naming the request. The management case is tested first, because a
// nonzero common also fails the form check and would come back as plain "Rpm".
std::string UnbuiltClosedSkewNormalRequest(const RandomParametersModelRecord& M) {
  if (!M.csn) return {};
  if (M.common != 0 || FindShortSubcommand("MEA")) {
    int err = 0;
    ReportErrorText(kClosedSkewNormalError, "Closed skew normal unavailable for mgt. model.", err);
    return "!";
  }
  if (!IsFrontierClosedSkewNormal(M)) return "Rpm";
  // Its results are the efficiencies in EFF_SR and EFF_LR.
  constexpr std::pair<const char*, const char*> kKeys[] = {
      {"KEE", "Keep"}, {"RES", "Res"}, {"PRO", "Prob"}, {"EFF", "Eff"}, {"TEC", "Techeff"}};
  // The first key in table order wins, so a command with both ;Res and ;Eff returns "Rpm;Res".
  for (const auto& [key, name] : kKeys)
    if (FindShortSubcommand(key)) return std::string("Rpm;") + name;
  return {};
}

// Individuals count from 1 and own n consecutive values each: with n = 3, individual 2 starts at
// offset 3. The pointer looks into skew_z, so refilling that vector invalidates it.
const double* ClosedSkewNormalScaleValues(const RandomParametersSample& S, int i) {
  const int n = S.form.skew_symmetric + S.form.skew_one_sided;
  if (n == 0 || S.skew_z.empty()) return nullptr;
  return S.skew_z.data() + Z(i - 1) * Z(n);
}

// z holds the symmetric variables first, then the one-sided, in step with tail from entry 3 on.
// With two symmetric and one one-sided variable, the one-sided exponent is tail[5] * z[2]. When
// the term has no variables the loop does not run, so a null z is not read and the exponent 0
// leaves the scale unchanged.
double ClosedSkewNormalExponent(const PeriodDensityForm& form, const double* tail, const double* z,
                                bool one_sided) {
  const int n = one_sided ? form.skew_one_sided : form.skew_symmetric;
  const int at = one_sided ? form.skew_symmetric : 0;
  double e = 0.0;
  for (int m = at; m < at + n; ++m) e += tail[3 + m] * z[m];
  return e;
}

void ClosedSkewNormalTailScores(const PeriodDensityForm& form, double dshift, const double* z,
                                double* dtail) {
  const int nf = form.skew_symmetric;
  for (int m = 0; m < nf; ++m) dtail[3 + m] = 0.0;
  // The shift is proportional to exp(c + delta'z), so its derivative by one delta is the shift
  // times that z; dshift already carries the shift.
  for (int m = nf; m < nf + form.skew_one_sided; ++m) dtail[3 + m] = dshift * z[m];
}

// Leaves skew_z empty unless the form has scale variables, which is what makes
// ClosedSkewNormalScaleValues return null. The sample's first, ordinal and N must be set
// beforehand, since they map kept periods to data rows.
void LoadClosedSkewNormalScaleValues(const RandomParametersModelRecord& M,
                                     RandomParametersSample& S) {
  S.skew_z.clear();
  const int n = S.form.skew_symmetric + S.form.skew_one_sided;
  if (!S.form.frontier_skew || n == 0) return;
  // ;Hf1 goes before ;Hf2 because the exponent, the scores and the labels all count the symmetric
  // variables first.
  std::vector<int> list = M.hf1;
  list.insert(list.end(), M.hf2.begin(), M.hf2.end());
  const std::vector<int> rows = SampleRows(DataAreaShape.SampleCount);
  Vec values(rows.size() * Z(n), 0.0);
  FillFromRowsInBlocks(rows, list, [&](int i, const double* X) {
    std::copy(X, X + n, values.begin() + static_cast<std::ptrdiff_t>(Z(i) * Z(n)));
  });
  // An individual's time-fixed terms take the means over its kept periods: a value that moves
  // over the periods is summarised once, the same in every period and in the efficiencies.
  S.skew_z.assign(Z(S.N) * Z(n), 0.0);
  for (int i = 1; i <= S.N; ++i) {
    const int T = S.Periods(i);
    double* z = S.skew_z.data() + Z(i - 1) * Z(n);
    // The ordinal is a 1-based position among the sample rows. Dividing each term by T builds the
    // mean directly: 2, 4 and 6 over three periods give 4. An individual without periods skips the
    // loop and keeps zeros.
    for (int t = S.first[Z(i - 1)]; t < S.first[Z(i)]; ++t)
      for (int m = 0; m < n; ++m) z[m] += values[Z(S.ordinal[Z(t)] - 1) * Z(n) + Z(m)] / T;
  }
}

// Acts only when the last parameter is free and holds the highest free index; then lowering nfree
// leaves the other free indices consecutive.
void HoldClosedSkewNormalLongRun(const RandomParametersModelRecord& M, RandomParametersSample& S,
                                 int& nfree) {
  const int K = S.layout.K;
  if (!M.lri || !S.form.frontier_skew || S.map[Z(K)] != nfree) return;
  // theta_a held at 1e-8: the long-run inefficiency is switched off.
  constexpr double kHeldThetaA = 1.0e-8;
  S.values.push_back(std::log(kHeldThetaA));
  // A negative entry refers to a position in S.values, here the value just pushed, so the push has
  // to come first.
  S.map[Z(K)] = -static_cast<int>(S.values.size() - 1);
  --nfree;
}

int ClosedSkewNormalTitle(const RandomParametersModelRecord& M) {
  constexpr int kTitle = 22;
  return IsFrontierClosedSkewNormal(M) && PanelForm(M) ? kTitle : 0;
}

// Multiplying by theta puts the inefficiency on the scaled index, while exp(c) stays on the scale
// of the data. For S = 1, theta = 0.5, exp(c) = 0.4 and e = -1.5 the shift is -0.3.
double ClosedSkewNormalShift(double S, double theta, double c, double e) {
  return -S * theta * std::exp(c) * std::fabs(e);
}

// Must run once on estimates still holding the logarithm; a second call would exponentiate theta_a
// again.
void ReportClosedSkewNormalScale(const RandomParametersLayout& Y, Vec& b, Vec& V) {
  const int K = Y.K, p = Y.Core() + 3;
  const double a = std::exp(b[Z(p)]);
  b[Z(p)] = a;
  const Mat1<double> v(V, K, K);
  // The delta method with d theta_a / d ln theta_a = theta_a. The diagonal element is scaled by
  // both statements: theta_a = 0.3 turns a variance of 0.04 into 0.0036.
  for (int j = 1; j <= K; ++j) {
    v(p, j) *= a;
    v(j, p) *= a;
  }
}

// Rewrites the headings of blocks 1 to 3 already in r, then appends blocks for the tail. A code in
// r.codes selects the label_slots entry of the same number, so label sets both together.
void ClosedSkewNormalLabels(const RandomParametersModelRecord& M, EstimationResult& r) {
  const RandomParametersLayout& Y = M.layout;
  const int t = Y.Core();
  const bool panel = PanelForm(M);
  for (ParameterBlock& block : r.blocks) {
    if (block.number == 1) block.heading = "Production / Cost parameters, nonrandom first";
    if (block.number == 2) block.heading = "Constant term in stochastic fronter equation";
    if (block.number == 3)
      block.heading = panel ? "Theta_f_i = std. dev. of time fixed symmetric f(i)"
                            : "Standard deviation of true random effect in frontier";
  }
  const auto label = [&](int row, int slot, const char* text) {
    r.codes[Z(row)] = slot;
    r.label_slots.push_back({slot, text});
  };
  label(Y.Scale(1), kRandomEffectSlot, panel ? "Theta(f)" : "Sigma(w)");
  label(t + 1, kSigmaSlot, "Sigma");
  label(t + 2, kLambdaSlot, "Lambda");
  label(t + 3, kThetaASlot, "Theta_ai");
  r.blocks.push_back({t + 1, 8, "Variance parameters for v +/- u"});
  r.blocks.push_back({t + 2, 9, "Asymmetry parameter, lambda"});
  r.blocks.push_back({t + 3, 6, "Theta_ai = std. dev. of time fixed one sided a(i)"});
  // The scale variables of the time-fixed terms, by name.
  const int nf = static_cast<int>(M.hf1.size());
  for (int m = 0; m < nf; ++m) r.codes[Z(t + 4 + m)] = M.hf1[Z(m)];
  for (int m = 0; m < static_cast<int>(M.hf2.size()); ++m) r.codes[Z(t + 4 + nf + m)] = M.hf2[Z(m)];
  if (!M.hf1.empty())
    r.blocks.push_back({t + 4, 4, "Heteroscedasticity in Time Fixed Normal Component F(i)"});
  if (!M.hf2.empty())
    r.blocks.push_back(
        {t + 4 + nf, 5, "Heteroscedasticity in Time Fixed Half Normal Component A(i)"});
}

namespace {

// The average over the individuals of a time-fixed term's standard deviation sd exp(delta' z)
// (the one-sided or the symmetric), at the reported b.
double AverageScale(const RandomParametersSample& S, const Vec& b, double sd, bool one_sided) {
  double sum = 0.0;
  int n = 0;
  for (int i = 1; i <= S.N; ++i) {
    if (S.Periods(i) == 0) continue;
    // b counts from 1, so the address of b[Core() + 1] serves as the tail's entry 0. The
    // exponentials are averaged, not the exponents, and individuals without periods do not enter
    // the count.
    sum += sd * std::exp(ClosedSkewNormalExponent(S.form, b.data() + S.layout.Core() + 1,
                                                  ClosedSkewNormalScaleValues(S, i), one_sided));
    ++n;
  }
  return n > 0 ? sum / n : 0.0;
}

}  // namespace

std::vector<std::string> ClosedSkewNormalHeaderRows(const RandomParametersModelRecord& M,
                                                    const RandomParametersSample& S, const Vec& b) {
  const int t = M.layout.Core();
  const double sigma = b[Z(t + 1)], lambda = b[Z(t + 2)];
  std::vector<std::string> rows;
  if (PanelForm(M)) {
    rows.push_back("---- Short and Long Run Components ----");
    rows.push_back("------- Short Run Time Varying --------");
  }
  for (const std::string& row : FrontierVarianceRows(sigma, lambda)) rows.push_back(row);
  if (PanelForm(M)) {
    // The sign of a scale on a symmetric draw carries no information, so the magnitudes are shown.
    // b must already hold theta_a itself, not its logarithm.
    const double ai = std::fabs(b[Z(t + 3)]), fi = std::fabs(b[Z(M.layout.Scale(1))]);
    const auto row = [&](const char* text, double value) {
      rows.push_back(recio::FormatLine("(A24,F15.5)", {text, value}));
    };
    rows.push_back("--------- Long Run Time Fixed ---------");
    row("Theta( ai) (1 sided)   =", ai);
    if (S.form.skew_one_sided > 0) row("Avg heteroscedastic sd =", AverageScale(S, b, ai, true));
    row("Theta( fi) (symmetric) =", fi);
    if (S.form.skew_symmetric > 0) row("Avg heteroscedastic sd =", AverageScale(S, b, fi, false));
  }
  if (M.sign < 0.0) rows.push_back("***** Cost Frontier Specification *****");
  return rows;
}

void AddClosedSkewNormalScalars(const RandomParametersModelRecord& M, const Vec& b,
                                EstimationResult& r) {
  const int t = M.layout.Core();
  r.scalars.push_back({kScalarS, b[Z(t + 1)]});
  r.scalars.push_back({kScalarLmda, b[Z(t + 2)], "LMDA"});
  if (!PanelForm(M)) return;
  int err = 0;
  SetScalarByName(EngineName("THETA_AI"), std::fabs(b[Z(t + 3)]), err);
  SetScalarByName(EngineName("THETA_FI"), std::fabs(b[Z(M.layout.Scale(1))]), err);
}

// Takes the fit in estimation units, not the reported b. Each individual's residuals and four
// standard deviations go to ComputePanelEfficiencies, whose result flag is kept for both the
// storing and the listing.
void RunClosedSkewNormalEfficiencies(const RandomParametersModelRecord& M,
                                     const RandomParametersFit& fit) {
  const RandomParametersSample& S = fit.sample;
  const RandomParametersLayout& Y = S.layout;
  const int core = Y.Core(), KX = Y.KX;
  // The four standard deviations from the estimation's units; the time-fixed ones are each
  // individual's own under the heteroscedastic form.
  const double sigma = 1.0 / fit.b[Z(core + 1)], lambda = fit.b[Z(core + 2)];
  // Follows from sigma^2 = su^2 + sv^2 and lambda = su/sv. With theta = 0.5 and lambda = 0.75,
  // sigma is 2, sv is 1.6 and su is 1.2.
  const double sv = sigma / std::sqrt(1.0 + lambda * lambda);
  FrontierVarianceComponentsRecord c;
  c.sd[3] = sv * lambda;
  c.sd[4] = sv;
  std::vector<PanelEfficiencies> firms(Z(S.N));
  std::vector<bool> computed(Z(S.N), false);
  const double* tail = fit.b.data() + core + 1;
  for (int i = 1; i <= S.N; ++i) {
    const double* z = ClosedSkewNormalScaleValues(S, i);
    // No factor sigma here: ln theta_a is estimated on the data's scale, unlike the random
    // constant's scale below, which is in units of sigma.
    c.sd[1] = std::exp(tail[2] + ClosedSkewNormalExponent(S.form, tail, z, true));
    c.sd[2] = std::fabs(sigma * fit.b[Z(Y.Scale(1))]) *
              std::exp(ClosedSkewNormalExponent(S.form, tail, z, false));
    Vec eps;
    for (int t = S.first[Z(i - 1)]; t < S.first[Z(i)]; ++t) {
      const double* x = S.x.data() + Z(t) * Z(KX);
      double a = 0.0;
      for (int j = 1; j <= KX; ++j) a += x[j - 1] * fit.b[Z(j)];
      // sigma brings the index back to the units of y, and the sign turns a cost frontier's
      // residual so that inefficiency lowers it in both cases.
      eps.push_back(M.sign * (S.y[Z(t)] - sigma * a));
    }
    computed[Z(i - 1)] = ComputePanelEfficiencies(eps, c, firms[Z(i - 1)]);
  }
  StorePanelEfficiencies(firms, computed, S.first, S.ordinal);
  // Only the listing is skipped in an imputation run; the efficiencies have been stored by then.
  if (!FindShortSubcommand("LIS") || IsImputationRunActive()) return;
  for (const std::string& line : PanelEfficiencyListing(firms, computed)) WriteOutputLine(line);
}

}  // namespace tbk

// SELECT on two criteria by two steps (see selection_two_criteria.h).
#include "fsrc/limited/selection_two_criteria.h"

#include "fsrc/limited/limited_text.h"
#include "fsrc/limited/observed_value.h"
#include "fsrc/limited/selection_predictions.h"
#include "fsrc/limited/selection_two_level.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/results_boxes.h"
#include "fsrc/numerics/bivariate_normal.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Fits a regression on a selected sample with two added selection terms taken from a held
// bivariate probit. The command reader restores and checks the first step; TermsAt then computes
// the terms at the current observation, so it works only inside a sample walk. The estimator walks
// the sample once for the cross products and again, with the slopes now known, for the corrected
// covariance. The notes and predictions run from the callback given to the publishing call. The
// pairs of terms are stored last, as a matrix, when the sample is small enough.
constexpr int kLambdaASlot = 901;
constexpr int kLambdaBSlot = 902;
// The limit counts the two selection terms, so at most 98 regressors pass.
constexpr int kCoefficientLimit = 100;
constexpr int kTwoStepBoxType = 6;
constexpr int kLambdaMatrixRows = 25000;

// The held first step, restored from the header copy where the pre-scan may have reused it.
struct FirstStep {
  int KA = 0, KB = 0;
  int A = 0, B = 0;         // the criteria variables
  std::vector<int> xa, xb;  // their regressors
  Vec ga, gb;               // their coefficients
  double rho = 0.0;
  Vec V1;  // m x m by rows, m = KA + KB + 1
  int m = 0;
};

// Copies the header copy back into the held record when both its counts are positive, then checks
// the counts and array sizes before slicing. False means the record cannot supply both equations.
bool TakeFirstStep(FirstStep& f) {
  HeldSelectionEquationRecord& h = HeldSelectionEquation;
  const HeldHeaderCopyRecord& c = HeldHeaderCopy;
  if (c.first_count > 0 && c.second_count > 0) {
    h.first_word = c.first_count;
    h.count = c.second_count;
    h.selection_variable1 = c.first_dependent;
    h.selection_variable2 = c.second_dependent;
    for (std::size_t i = 0; i < c.variable.size() && i < h.variable.size(); ++i)
      h.variable[i] = c.variable[i];
  }
  f.KA = h.first_word;
  f.KB = h.count;
  f.A = h.selection_variable1;
  f.B = h.selection_variable2;
  // The parameters run gA, gB, rho. With KA = 3 and KB = 2, gA is at 0..2, gB at 3..4, rho at 5,
  // and m = 6.
  f.m = f.KA + f.KB + 1;
  if (f.KA <= 0 || f.KB <= 0 || static_cast<int>(h.coefficient.size()) < f.m ||
      static_cast<int>(h.variable.size()) < f.KA + f.KB || f.A <= 1 || f.B <= 1)
    return false;
  f.xa.assign(h.variable.begin(), h.variable.begin() + f.KA);
  f.xb.assign(h.variable.begin() + f.KA, h.variable.begin() + f.KA + f.KB);
  f.ga.assign(h.coefficient.begin(), h.coefficient.begin() + f.KA);
  f.gb.assign(h.coefficient.begin() + f.KA, h.coefficient.begin() + f.KA + f.KB);
  f.rho = h.coefficient[Z(f.m - 1)];
  f.V1.assign(Z(f.m) * Z(f.m), 0.0);
  std::size_t p = 0;
  for (int r = 0; r < f.m; ++r)
    for (int s = 0; s <= r; ++s, ++p) {
      // The held covariance is a packed lower triangle by rows, mirrored here into a full matrix:
      // element (2,1) comes from p = 4. Elements past the end of a short array become zero.
      const double v = p < h.covariance.size() ? h.covariance[p] : 0.0;
      f.V1[Z(r) * Z(f.m) + Z(s)] = v;
      f.V1[Z(s) * Z(f.m) + Z(r)] = v;
    }
  return true;
}

// The selection terms of the current observation and their derivatives with respect to the
// first step's parameters (gA, gB, rho).
struct Terms {
  double la = 0.0, lb = 0.0;  // LAMBDA-A, LAMBDA-B
  double za = 0.0, zb = 0.0, r = 0.0;
  double F = 0.0, Fr = 0.0;
  Vec dla, dlb;  // m each
  double qa = 1.0, qb = 1.0;
  int a = 0, b = 0;
  // The two-level form: the eligibility codes (both 1 otherwise; coded false when either is
  // miscoded, and the observation is left out) and the terms before they are multiplied by
  // them.
  int e1 = 1, e2 = 1;
  bool coded = true;
  double la_raw = 0.0, lb_raw = 0.0;
};

// The two-level form's eligibility: zeroes what an ineligible criterion cannot depend on, then
// multiplies each term by its criterion's eligibility.
void ApplyEligibility(const FirstStep& f, Terms& t) {
  // The unmultiplied terms must be saved before the products below, because the LAMBDAAB matrix of
  // the two-level form is filled from them.
  t.la_raw = t.la;
  t.lb_raw = t.lb;
  if (!t.dla.empty()) {
    // TermsAt multiplies the correlation by e1 e2, so with either code 0 rho has no influence and
    // its derivative must vanish from both terms.
    if (t.e1 * t.e2 == 0) {
      t.dla[Z(f.m - 1)] = 0.0;
      t.dlb[Z(f.m - 1)] = 0.0;
    }
    // With e1 = 0 the index of A is held at zero whatever gA is, so neither term can vary with gA;
    // the next line does the same for gB.
    for (int k = 0; k < f.KA && t.e1 == 0; ++k) t.dla[Z(k)] = t.dlb[Z(k)] = 0.0;
    for (int k = f.KA; k < f.KA + f.KB && t.e2 == 0; ++k) t.dla[Z(k)] = t.dlb[Z(k)] = 0.0;
    for (double& v : t.dla) v *= t.e1;
    for (double& v : t.dlb) v *= t.e2;
  }
  t.la *= t.e1;
  t.lb *= t.e2;
}

// Evaluates the bivariate normal probability of the observed pair of criteria and turns its
// gradient into the two terms. The derivatives are filled only on request; otherwise dla and dlb
// stay empty. In the two-level form a caller must test coded before using the result.
Terms TermsAt(const FirstStep& f, bool derivatives, const TwoLevelSelection* two = nullptr) {
  Terms t;
  t.a = static_cast<int>(std::lround(ObservedValue(f.A)));
  t.b = static_cast<int>(std::lround(ObservedValue(f.B)));
  const double qa = ObservedValue(f.A) > 0.5 ? 1.0 : -1.0;
  const double qb = ObservedValue(f.B) > 0.5 ? 1.0 : -1.0;
  const Vec* ga = &f.ga;
  const Vec* gb = &f.gb;
  if (two != nullptr) {
    t.e1 = EligibilityCode(two->e1);
    t.e2 = EligibilityCode(two->e2);
    t.coded = t.e1 >= 0 && t.e2 >= 0 && EligibilityCode(f.A) >= 0 && EligibilityCode(f.B) >= 0;
    if (!t.coded) return t;
    // The held coefficients serve observations eligible for both criteria; the others take DELTA1
    // and DELTA2.
    if (t.e1 * t.e2 == 0) {
      ga = &two->delta1;
      gb = &two->delta2;
    }
  }
  double ia = 0.0, ib = 0.0;
  // An ineligible criterion keeps a zero index. With e1 = 0 and e2 = 1, za and r are 0, so F = 0.5
  // Phi(zb) and Fb = 0.5 phi(zb): the halves cancel, and the B term is the ordinary one-criterion
  // ratio.
  if (t.e1 == 1)
    for (int k = 0; k < f.KA; ++k) ia += (*ga)[Z(k)] * ObservedValue(f.xa[Z(k)]);
  if (t.e2 == 1)
    for (int k = 0; k < f.KB; ++k) ib += (*gb)[Z(k)] * ObservedValue(f.xb[Z(k)]);
  // The signs turn the observed outcome into a lower-tail probability. For A = 1 and B = 0, qa = 1
  // and qb = -1, so F is Phi2(ia, -ib, -rho).
  const double za = qa * ia, zb = qb * ib, r = qa * qb * f.rho * t.e1 * t.e2;
  double F = 0.0, Fr = 0.0, Fa = 0.0, Fb = 0.0, Px = 0.0, px = 0.0, Py = 0.0, py = 0.0;
  BivariateNormalCdfGrad(za, zb, r, F, Fr, Fa, Fb, Px, px, Py, py);
  const double la0 = Fa / F, lb0 = Fb / F;
  t.la = qa * la0;
  t.lb = qb * lb0;
  t.qa = qa;
  t.qb = qb;
  t.za = za;
  t.zb = zb;
  t.r = r;
  t.F = F;
  t.Fr = Fr;
  if (!derivatives) {
    ApplyEligibility(f, t);
    return t;
  }
  // This needs |r| below 1, which the command reader has already ensured by testing rho.
  const double s = std::sqrt(1.0 - r * r);
  const double ua = (za - r * zb) / s, ub = (zb - r * za) / s;
  const double pa = NormalPdf(za), pb = NormalPdf(zb);
  const double pua = NormalPdf(ua), pub = NormalPdf(ub);
  // d(Fa/F) and d(Fb/F) with respect to za, zb and r.
  const double aa = (-za * Fa - r / s * pa * pub - Fa * la0) / F;
  // The cross slopes exist only through the correlation. At r = 0, ub = zb, and pa pub equals Fb
  // la0, so ab is 0, while aa reduces to -la0 (za + la0).
  const double ab = (pa * pub / s - Fb * la0) / F;
  const double ar = (pa * pub * (r * zb - za) / (s * s * s) - Fr * la0) / F;
  const double bb = (-zb * Fb - r / s * pb * pua - Fb * lb0) / F;
  const double ba = (pb * pua / s - Fa * lb0) / F;
  const double br = (pb * pua * (r * za - zb) / (s * s * s) - Fr * lb0) / F;
  t.dla.assign(Z(f.m), 0.0);
  t.dlb.assign(Z(f.m), 0.0);
  for (int k = 0; k < f.KA; ++k) {
    const double x = ObservedValue(f.xa[Z(k)]);
    // The sign in the term and the sign in its own index multiply to 1, so aa needs none; the
    // slope on the other equation's index keeps qa qb.
    t.dla[Z(k)] = aa * x;
    t.dlb[Z(k)] = qb * qa * ba * x;
  }
  for (int k = 0; k < f.KB; ++k) {
    const double x = ObservedValue(f.xb[Z(k)]);
    t.dla[Z(f.KA + k)] = qa * qb * ab * x;
    t.dlb[Z(f.KA + k)] = bb * x;
  }
  // The derivative of r with respect to rho is qa qb, and the term itself carries qa; qa squared
  // is 1, which leaves qb.
  t.dla[Z(f.m - 1)] = qb * ar;
  t.dlb[Z(f.m - 1)] = qa * br;
  ApplyEligibility(f, t);
  return t;
}

// ;Selection=a,b: the digit after "=" and the one two places on; 0 or 1, any other digit
// kept (and refused), anything else 1.
int SelectionDigit(std::string_view v, std::size_t i) {
  if (i >= v.size()) return 1;
  const char c = v[i];
  if (c >= '0' && c <= '9') return c - '0';
  return 1;
}

// The command as the estimator reads it.
struct TwoCriteriaCommand {
  FirstStep f;
  bool all = false;
  int sa = 1, sb = 1;  // the selected values of A and B
  int y = 0;
  std::vector<int> reg;
  bool two_level = false;
  TwoLevelSelection two;
};

// The held first step and the command's settings, checked; false after a reported error.
bool ReadTwoCriteriaCommand(TwoCriteriaCommand& c) {
  FirstStep& f = c.f;
  // The kind is tested first, so a held equation of another kind is refused before TakeFirstStep
  // can write to the record.
  if (HeldSelectionEquation.kind >= 0 || !TakeFirstStep(f)) {
    ReportError(217);
    return false;
  }
  ModelVariableListRecord& L = ModelVariableList;
  c.all = FindShortSubcommand("ALL");
  std::string_view value;
  if (FindSubcommandValue("SELE", value) && !value.empty()) {
    // In "1,0" the characters at 0 and 2 give A = 1 and B = 0; a lone "0" leaves B at its default
    // of 1.
    c.sa = SelectionDigit(value, 0);
    c.sb = SelectionDigit(value, 2);
  }
  if (!c.all && (c.sa < 0 || c.sa > 1 || c.sb < 0 || c.sb > 1)) {
    int err = 0;
    ReportErrorText(457,
                    recio::FormatLine("(7HSELECT:,A42,2I4,6X)",
                                      {"Misspecified selection values; A and B are", c.sa, c.sb}),
                    err);
    return false;
  }
  // Each sign factor is at least 1 in size, so passing this test guarantees |rho| < 1, which the
  // square root in TermsAt relies on. The negated comparison also refuses a NaN.
  const double r0 = (2 * c.sa - 1) * (2 * c.sb - 1) * f.rho;
  if (!(std::fabs(r0) < 1.0)) {
    ReportError(142);
    return false;
  }
  c.y = L.Entry(1);
  const int K = L.rhs_count;
  c.reg.assign(Z(K), 0);
  // List entries can carry a sign; the absolute value is the variable number used for reading data
  // and names.
  for (int k = 0; k < K; ++k) c.reg[Z(k)] = std::abs(L.Entry(L.lhs_count + k + 1));
  if (K + 2 > kCoefficientLimit) {
    ReportError(215);
    return false;
  }
  WriteFramedBox({"Bivariate Probit Sample Selection Model",
                  recio::FormatLine("(A20,A2,1X,A8,1X,2H= ,A1)",
                                    {"Selection Criterion", "A:", TrimmedVariableName(f.A),
                                     std::to_string(c.sa)}),
                  recio::FormatLine("(A20,A2,1X,A8,1X,2H= ,A1)",
                                    {"Selection Criterion", "B:", TrimmedVariableName(f.B),
                                     std::to_string(c.sb)})},
                 77);
  // The two-level form: a second list of the two eligibility indicators.
  if (L.instrument_count == 2) {
    c.two_level = true;
    // The eligibility indicators are the two entries that follow the dependent variable and the
    // regressors in the model list.
    const int first = L.lhs_count + L.rhs_count;
    if (!ReadTwoLevelSelection(std::abs(L.Entry(first + 1)), std::abs(L.Entry(first + 2)), f.A, f.B,
                               f.KA, f.KB, c.two))
      return false;
    // VDELTA takes the place of the held covariance. The reader has checked it as m x m, so code
    // indexing V1 by f.m stays in range, and the saved set-up carries it too.
    c.f.V1 = c.two.vdelta;
  }
  return true;
}

// The set-up for PARTIALS and SIMULATE: (b, gA, gB, rho), the block-diagonal covariance of
// b (V, 1-based by rows) and of the first step, the regressors and each criterion's list
// followed by its selection value and variable.
void SaveTwoCriteriaSetup(const FirstStep& f, const Vec& b, const Vec& V, int sa, int sb,
                          EstimationResult& r) {
  const int n = static_cast<int>(b.size());
  // With K = 2, KA = 3 and KB = 2, n is 4 and np is 10: b fills elements 1..4, gA 5..7, gB 8..9
  // and rho 10.
  const int np = n + f.m;
  r.partials.type = 134;
  r.partials.b.assign(Z(np) + 2, 0.0);
  std::copy(b.begin(), b.end(), r.partials.b.begin() + 1);
  for (int k = 0; k < f.KA; ++k) r.partials.b[Z(n + k + 1)] = f.ga[Z(k)];
  for (int k = 0; k < f.KB; ++k) r.partials.b[Z(n + f.KA + k + 1)] = f.gb[Z(k)];
  r.partials.b[Z(np)] = f.rho;
  r.partials.V.assign(Z(np) * Z(np) + 1, 0.0);
  for (int i = 0; i < np; ++i)
    for (int j = 0; j < np; ++j) {
      // Elements pairing the regression with the first step stay zero. V is read from element 1
      // but V1 from element 0, hence the different offsets.
      double v = 0.0;
      if (i < n && j < n) v = V[Z(i) * Z(n) + Z(j) + 1];
      if (i >= n && j >= n) v = f.V1[Z(i - n) * Z(f.m) + Z(j - n)];
      r.partials.V[Z(i) * Z(np) + Z(j) + 1] = v;
    }
  // The codes must already be filled when this runs, since the list begins with a copy of them,
  // unused element 0 included.
  r.partials.list = r.codes;
  for (int v : f.xa) r.partials.list.push_back(v);
  r.partials.list.push_back(sa);
  r.partials.list.push_back(f.A);
  for (int v : f.xb) r.partials.list.push_back(v);
  r.partials.list.push_back(sb);
  r.partials.list.push_back(f.B);
  r.partials.m1 = np;
  r.partials.m2 = n;
}

// The lines under the table: sigma, the two correlations and a fallback to least squares.
void WriteTwoCriteriaNotes(double sigma, double thetaA, double thetaB, int negative,
                           const std::vector<int>& reg) {
  const int K = static_cast<int>(reg.size());
  WriteOutputLine(
      recio::FormatLine("(A42,G20.6)", {"Estimated disturbance standard deviation =", sigma}));
  WriteOutputLine(recio::FormatLine(
      "(A46,A3,G13.6)", {"Estimated correlation with selection equation", "A =", thetaA}));
  WriteOutputLine(recio::FormatLine(
      "(A46,A3,G13.6)", {"Estimated correlation with selection equation", "B =", thetaB}));
  if (std::fabs(thetaA) > 1.0 || std::fabs(thetaB) > 1.0)
    WriteOutputLine("(Moment based correlation estimator can be outside [-1,1])");
  // The index is -1 when no variance failed; K stands for LAMBDA-A and K + 1 for LAMBDA-B, which
  // have no variable name to look up.
  if (negative >= 0) {
    WriteOutputLine(
        recio::FormatLine("(A45,1X,A8,1X,12His negative.)",
                          {"Selectivity corrected std. error for the b on",
                           negative < K ? TrimmedVariableName(reg[Z(negative)])
                                        : std::string(negative == K ? "LAMBDA-A" : "LAMBDA-B")}));
    WriteOutputLine("The set of OLS standard errors is given.");
  }
  WriteOutputLine("PARTIALS and SIMULATE will use only selected observations.");
}

// ;Keep, ;Res and ;List: fitted = x'b + b_A LAMBDA-A + b_B LAMBDA-B with the observation's own
// selection terms (its criteria's values), residual = y - fitted, at every observation of the
// current sample with its regressors present (and, in the two-level form, correctly coded).
// They go to the prediction routine as supplied values.
void KeepTwoCriteriaPredictions(const TwoCriteriaCommand& c, const Vec& b) {
  if (!PredictionsAsked()) return;
  const int N = DataAreaShape.SampleCount, K = static_cast<int>(c.reg.size());
  SuppliedPredictions kept(N);
  const TwoLevelSelection* two = c.two_level ? &c.two : nullptr;
  WalkSample(N, [&](int ordinal) {
    // y is recorded before the early returns, so an observation with a missing regressor or a bad
    // code still keeps its observed value, while its fitted value and residual stay missing.
    kept.Observed(ordinal, ObservedValue(c.y));
    double fitted = 0.0;
    for (int k = 0; k < K; ++k) {
      const double x = ObservedValue(c.reg[Z(k)]);
      if (IsMissingValue(x)) return;
      fitted += b[Z(k)] * x;
    }
    const Terms t = TermsAt(c.f, false, two);
    if (!t.coded) return;
    // These are the slopes of the full regression, with the terms as its last two columns, so the
    // prediction is conditional on the observed criteria.
    fitted += b[Z(K)] * t.la + b[Z(K + 1)] * t.lb;
    kept.Fitted(ordinal, fitted);
  });
  kept.Store(c.y, c.reg);
}

}  // namespace

bool SolveCrossProducts(const Vec& XX, const Vec& Xy, int n, Vec& XXi, Vec& b) {
  XXi.assign(Z(n) * Z(n) + 1, 0.0);
  Vec work(Z(n) + 1, 0.0);
  // The copy shifts everything by one, XX[0] going to XXi[1], and leaves XX intact; the estimator
  // still needs it for the corrected covariance.
  std::copy(XX.begin(), XX.end(), XXi.begin() + 1);
  double logdet = 0.0;
  int singular = 0;
  InvertPackedSymmetricMatrix(logdet, n, XXi.data(), work.data(), 2, 131, singular);
  if (singular != 0) {
    SetExitCode(ExitCode::kSingularMatrix);
    return false;
  }
  b.assign(Z(n), 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) b[Z(i)] += XXi[Z(i) * Z(n) + Z(j) + 1] * Xy[Z(j)];
  return true;
}

Vec SandwichProduct(const Vec& A, const Vec& M, int n) {
  // No transpose is taken, so the result is A M A' only for a symmetric A such as the inverse of
  // X'X.
  auto a = [&](int i, int j) { return A[Z(i) * Z(n) + Z(j) + 1]; };
  Vec AM(M.size(), 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double s = 0.0;
      for (int l = 0; l < n; ++l) s += a(i, l) * M[Z(l) * Z(n) + Z(j)];
      AM[Z(i) * Z(n) + Z(j)] = s;
    }
  Vec V(Z(n) * Z(n) + 1, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double s = 0.0;
      for (int l = 0; l < n; ++l) s += AM[Z(i) * Z(n) + Z(l)] * a(l, j);
      V[Z(i) * Z(n) + Z(j) + 1] = s;
    }
  return V;
}

void EstimateSelectionModel() {
  SetExitCode(ExitCode::kSettingUp);
  TwoCriteriaCommand c;
  if (!ReadTwoCriteriaCommand(c)) return;
  const FirstStep& f = c.f;
  const bool all = c.all;
  const int sa = c.sa, sb = c.sb, y = c.y;
  const std::vector<int>& reg = c.reg;
  const int K = static_cast<int>(reg.size());
  const int n = K + 2;
  const ModelVariableListRecord& L = ModelVariableList;
  const int wv = std::abs(L.weight_variable);
  const TwoLevelSelection* two = c.two_level ? &c.two : nullptr;
  // The two-level form uses every correctly coded observation.
  auto used = [&](const Terms& t) {
    // In the two-level form neither ;All nor the selection values affect which observations enter;
    // ineligible ones contribute zero terms.
    return two != nullptr ? t.coded : all || (t.a == sa && t.b == sb);
  };
  auto weight = [&]() { return wv > 1 ? ObservedValue(wv) : 1.0; };
  // Pass 1: least squares over the observations used; the terms of every observation kept.
  Vec XX(Z(n) * Z(n), 0.0), Xy(Z(n), 0.0), sx(Z(n), 0.0), x(Z(n), 0.0);
  double Sw = 0.0, Swy = 0.0, Swyy = 0.0;
  int ns = 0, N = 0;
  Vec lambda_ab;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    ++N;
    const Terms t = TermsAt(f, false, two);
    // Pairs are kept before the selection test so that row i belongs to observation i. A miscoded
    // observation adds two zeros, because TermsAt returns before computing. Growth stops just past
    // the limit, beyond which no matrix is stored.
    if (N <= kLambdaMatrixRows + 1) {
      lambda_ab.push_back(two != nullptr ? t.la_raw : t.la);
      lambda_ab.push_back(two != nullptr ? t.lb_raw : t.lb);
    }
    if (!used(t)) return;
    const double w = weight();
    for (int k = 0; k < K; ++k) x[Z(k)] = ObservedValue(reg[Z(k)]);
    x[Z(K)] = t.la;
    x[Z(K + 1)] = t.lb;
    const double yv = ObservedValue(y);
    ++ns;
    Sw += w;
    Swy += w * yv;
    Swyy += w * yv * yv;
    for (int i = 0; i < n; ++i) {
      sx[Z(i)] += w * x[Z(i)];
      Xy[Z(i)] += w * x[Z(i)] * yv;
      for (int j = 0; j < n; ++j) XX[Z(i) * Z(n) + Z(j)] += w * x[Z(i)] * x[Z(j)];
    }
  });
  // The test must precede the division below: when no observation is used Sw is 0, and n is at
  // least 2, so the run ends here.
  if (static_cast<double>(n) >= Sw) {
    ReportError(201);
    return;
  }
  // The weights rescaled to sum to the count.
  const double scale = ns / Sw;
  for (double& v : XX) v *= scale;
  for (double& v : Xy) v *= scale;
  for (double& v : sx) v *= scale;
  Swy *= scale;
  Swyy *= scale;
  Sw = ns;
  Vec XXi, b;
  if (!SolveCrossProducts(XX, Xy, n, XXi, b)) return;
  auto inv = [&](int i, int j) { return XXi[Z(i) * Z(n) + Z(j) + 1]; };
  const double betaA = b[Z(K)], betaB = b[Z(K + 1)];
  double bXy = 0.0;
  for (int i = 0; i < n; ++i) bXy += b[Z(i)] * Xy[Z(i)];
  // The residual sum of squares is y'y - b'X'y, divided by the count rather than by the degrees of
  // freedom; the least-squares fallback further down makes that adjustment itself.
  const double se2 = (Swyy - bXy) / Sw;
  const double ybar = Swy / Sw;
  const double sy = std::sqrt(std::max((Swyy - ybar * ybar * Sw) / (Sw - 1.0), 0.0));
  // A dependent variable with no spread is refused, which also keeps the denominator of R2 away
  // from zero.
  if (sy <= 1e-10) {
    ReportError(128);
    SetExitCode(ExitCode::kSettingUp);
    return;
  }
  const double R2 = 1.0 - Sw * se2 / (sy * sy * (Sw - 1.0));

  // Pass 2: the variance the selection removes; pass 3: the first step's correction.
  Vec Q(Z(n) * Z(n), 0.0), R(Z(n) * Z(f.m), 0.0);
  double Swd = 0.0;
  // This single walk gathers the sums for both corrections. It cannot be merged with the first
  // walk, because d and R need betaA and betaB from the solved regression.
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    const Terms t = TermsAt(f, true, two);
    if (!used(t)) return;
    // The same factor as in the first walk is applied, since Q and R are combined with the
    // rescaled XX and Swd is divided by the new Sw.
    const double w = weight() * scale;
    const double g = betaA * t.la + betaB * t.lb;
    // In the criteria signed by qa and qb the coefficients are qa betaA and qb betaB; the
    // correlation term only where both criteria apply.
    const double both =
        t.e1 * t.e2 == 1
            ? (2.0 * t.qa * t.qb * betaA * betaB - (betaA * betaA + betaB * betaB) * t.r) * t.Fr /
                  t.F
            : 0.0;
    // With betaB = 0 and no correlation this reduces to betaA^2 la (la + ia), ia being the
    // unsigned index. At ia = 0 and A = 1, la is 0.798 and d is 0.637 betaA^2.
    const double d =
        g * g + t.qa * t.za * betaA * betaA * t.la + t.qb * t.zb * betaB * betaB * t.lb - both;
    for (int k = 0; k < K; ++k) x[Z(k)] = ObservedValue(reg[Z(k)]);
    x[Z(K)] = t.la;
    x[Z(K + 1)] = t.lb;
    Swd += w * d;
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) Q[Z(i) * Z(n) + Z(j)] += w * d * x[Z(i)] * x[Z(j)];
      // Each row of R sums a regressor times the derivative of g with respect to the first step's
      // m parameters, so R V1 R' carries their sampling error into the slopes.
      for (int j = 0; j < f.m; ++j)
        R[Z(i) * Z(f.m) + Z(j)] += w * x[Z(i)] * (betaA * t.dla[Z(j)] + betaB * t.dlb[Z(j)]);
    }
  });
  // Selection narrows the disturbance, so the mean of d is added back. With se2 = 1.5 and a mean d
  // of 0.5, s2 is 2 and sigma 1.414; betaA = 0.7 then gives thetaA = 0.495.
  const double s2 = Swd / Sw + se2;
  const double sigma = std::sqrt(std::max(s2, 0.0));
  const double thetaA = betaA / sigma, thetaB = betaB / sigma;
  // M = s2 X'X - X'DX + R V1 R'.
  Vec M(Z(n) * Z(n), 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double s = 0.0;
      for (int k = 0; k < f.m; ++k)
        for (int l = 0; l < f.m; ++l)
          s += R[Z(i) * Z(f.m) + Z(k)] * f.V1[Z(k) * Z(f.m) + Z(l)] * R[Z(j) * Z(f.m) + Z(l)];
      // The first two parts together sum w (s2 - d) x x', the variance left at each observation
      // after selection, which differs between observations.
      M[Z(i) * Z(n) + Z(j)] = s2 * XX[Z(i) * Z(n) + Z(j)] - Q[Z(i) * Z(n) + Z(j)] + s;
    }
  Vec V = SandwichProduct(XXi, M, n);
  // The search stops at the first coefficient whose variance is not positive; the negated test
  // counts a NaN as a failure too.
  int negative = -1;
  for (int i = 0; i < n && negative < 0; ++i)
    if (!(V[Z(i) * Z(n) + Z(i) + 1] > 0.0)) negative = i;
  if (negative >= 0) {
    // This local c hides the command c inside the block. It restores the degrees-of-freedom
    // divisor: with 60 observations, n = 5 and se2 = 2, it is 2.18. The whole matrix is replaced,
    // not just the failed element.
    const double c = Sw / (Sw - n) * se2;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) V[Z(i) * Z(n) + Z(j) + 1] = c * inv(i, j);
  }

  // The box, the table and the lines under it.
  ClearPageBuffer();
  OutputPageBuffer.line[At(1)] = OutputLine("Bivariate Probit Sample Selection Model");
  LeastSquaresBoxWordsRecord box;
  EngineName yname;
  GetVariableName(y, yname);
  // The box receives the residual standard deviation from se2; the selection-corrected sigma
  // appears in the notes under the table.
  PrintLeastSquaresResultsBox(n, yname, ybar, sy, R2, std::sqrt(se2), Sw, kTwoStepBoxType, box);
  AddLeastSquaresBoxLine(
      recio::FormatLine("(A24,I8,1X,A13)", {"Full sample contains", N, "observations."}));
  AddLeastSquaresBoxLine(
      recio::FormatLine("(A24,I8,1X,A13)", {"Selected sample contains", ns, "observations."}));

  EstimationResult r;
  r.b.assign(Z(n) + 1, 0.0);
  std::copy(b.begin(), b.end(), r.b.begin() + 1);
  // V is copied after the fallback, so the published covariance and the one saved for PARTIALS are
  // the same matrix.
  r.V = V;
  r.codes.assign(Z(n) + 1, 0);
  for (int k = 0; k < K; ++k) r.codes[Z(k + 1)] = reg[Z(k)];
  // The terms are not data variables, so their codes are negative slot numbers that match the
  // label slots below.
  r.codes[Z(K + 1)] = -kLambdaASlot;
  r.codes[Z(K + 2)] = -kLambdaBSlot;
  r.label_slots = {{kLambdaASlot, "LAMBDA-A"}, {kLambdaBSlot, "LAMBDA-B"}};
  r.aux.assign(Z(n) + 1, 0.0);
  // Both sx and Sw were rescaled, so the ratio is the weighted mean of each column, the selection
  // terms included.
  for (int i = 0; i < n; ++i) r.aux[Z(i) + 1] = sx[Z(i)] / Sw;
  r.least_squares = true;
  r.clear_first = kScalarSsqrd;
  r.clear_last = kScalarTheta;
  // kScalarSsqrd keeps the residual variance while kScalarS keeps the corrected sigma, so the
  // second is not the root of the first. The last two scalars hold the correlations, not the
  // slopes.
  r.scalars = {{kScalarSsqrd, se2},
               {kScalarRsqrd, R2},
               {kScalarS, sigma},
               {kScalarSumsqdev, Sw * se2},
               {kScalarRho, 0.0},
               {kScalarDegfrdm, Sw - n},
               {kScalarSy, sy},
               {kScalarYbar, ybar},
               {kScalarKreg, static_cast<double>(n)},
               {kScalarNreg, Sw},
               {kScalarLogl, 0.0},
               {kScalarLmda, thetaA, "RHOAC"},
               {kScalarTheta, thetaB, "RHOBC"}};
  r.labels.names.assign(Z(n) + 1, EngineName());
  for (int k = 0; k < K; ++k) GetVariableName(reg[Z(k)], r.labels.names[Z(k + 1)]);
  r.labels.names[Z(K + 1)] = EngineName("THETA1");
  r.labels.names[Z(K + 2)] = EngineName("THETA2");
  SaveTwoCriteriaSetup(f, b, V, sa, sb, r);
  r.table_entry.label = "Sele2crt";
  r.table_entry.statistics = {{"Rho(a,0)", thetaA}, {"Rho(b,0)", thetaB}, {"s-crcted", sigma}};
  PublishEstimates(r, [&] {
    WriteTwoCriteriaNotes(sigma, thetaA, thetaB, negative, reg);
    KeepTwoCriteriaPredictions(c, b);
  });
  // Each observation adds its A term and then its B term, so the third observation's pair is at
  // elements 4 and 5, and the span covers exactly 2N values.
  if (N <= kLambdaMatrixRows) {
    int err = 0;
    StoreNamedMatrix(std::span<const double>(lambda_ab.data(), Z(2 * N)), EngineName("LAMBDAAB"), N,
                     2, err);
  }
}

}  // namespace tbk

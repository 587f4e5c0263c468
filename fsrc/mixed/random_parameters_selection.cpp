// The random-parameters sample selection model (see random_parameters_selection.h).
#include "fsrc/mixed/random_parameters_selection.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/mixed/random_parameters_bivariate.h"
#include "fsrc/mixed/random_parameters_fit.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr int kSigmaSlot = 998;
constexpr int kRhoSlot = 999;

// V := G V G' (both K x K by rows, 1-based).
void CarryJacobian(int K, const Vec& G, Vec& V) {
  // CarryCovarianceByJacobian gets a separate output buffer, so V is still intact while it is
  // being read. The K * K + 1 elements leave slot 0 unused, in line with the 1-based indexing.
  Vec out(Z(K * K + 1), 0.0);
  CarryCovarianceByJacobian(K, G.data(), V.data(), out.data());
  V = out;
}

// The selection models' reported parameterisation: theta (at p) becomes sigma, t (K) becomes
// rho = t / sqrt(1 + t^2), and every parameter i < p for which scaled(i) holds is in the
// regression's units (times sigma); V by the delta method.
template <typename Scaled>
void ReportScaledSelection(int K, int p, Vec& b, Vec& V, Scaled scaled) {
  // Both values are read before b is overwritten below. With theta = 2 and t = 0.75, sigma becomes
  // 0.5 and rho becomes 0.75 / 1.25 = 0.6.
  const double sigma = 1.0 / b[Z(p)], t = b[Z(K)];
  Vec G(Z(K * K + 1), 0.0);
  const Mat1<double> g(G, K, K);
  // G starts as the identity, so a parameter that is not transformed keeps its estimate, its
  // variance and its covariances with other untransformed parameters.
  for (int i = 1; i <= K; ++i) g(i, i) = 1.0;
  for (int i = 1; i < p; ++i) {
    if (!scaled(i)) continue;
    g(i, i) = sigma;
    // The reported coefficient is b / theta, so its derivative by theta is -b / theta^2. This
    // needs the unscaled b and must stay ahead of the line that multiplies it by sigma. With b = 3
    // and theta = 2 the derivative is -0.75 and the reported value is 1.5.
    g(i, p) = -b[Z(i)] * sigma * sigma;
    b[Z(i)] *= sigma;
  }
  g(p, p) = -sigma * sigma;
  // This is the derivative of t / sqrt(1 + t^2) by t. At t = 0.75 it is 1 / 1.25^3 = 0.512.
  g(K, K) = 1.0 / std::pow(1.0 + t * t, 1.5);
  b[Z(p)] = sigma;
  b[Z(K)] = t / std::sqrt(1.0 + t * t);
  CarryJacobian(K, G, V);
}

}  // namespace

bool IsPairedDensity(PeriodDensity density) {
  return IsBivariateProbitDensity(density) || density == PeriodDensity::kSelection ||
         density == PeriodDensity::kSelectionEffects;
}

// Log density of a selected observation in the parameters theta = 1 / sigma and t = rho / sqrt(1 -
// rho^2), with a already divided by sigma. The search can then move t freely without leaving -1 <
// rho < 1, but theta must stay positive because its logarithm is taken. The caller supplies two
// elements in both tail and dtail.
double SelectionPeriod(double y, double a, double g, const double* tail, double& dlda,
                       double* dtail) {
  const double theta = tail[0], t = tail[1];
  const double s = std::sqrt(1.0 + t * t);
  const double e = theta * y - a;
  double pdf = 0.0, l0 = 0.0, lambda = 0.0;
  // Since s equals 1 / sqrt(1 - rho^2), this index is (g + rho e) / sqrt(1 - rho^2). With theta =
  // 0.5, y = 4, a = 1, t = 0.75 and g = 0.4, e is 1 and the index is 0.4 * 1.25 + 0.75 = 1.25.
  const double P = NormalCdfPdfMills(g * s + t * e, pdf, l0, lambda);
  dlda = e - lambda * t;
  dtail[0] = 1.0 / theta - y * (e - lambda * t);
  dtail[1] = lambda * (e + g * t / s);
  return std::log(P) + std::log(theta) - 0.5 * e * e - kHalfLogTwoPi;
}

double SelectionEffectsPeriod(double y, double d, double a1, double a2, const double* tail,
                              double& d1, double& d2, double* dtail) {
  double pdf = 0.0, l0 = 0.0, lambda = 0.0;
  // The negated test also sends a NaN indicator down the unselected branch. There y is never used,
  // so the regression index and both tail parameters get zero derivatives.
  if (!(d >= 0.5)) {
    // Not selected: Phi(-a2).
    const double P = NormalCdfPdfMills(-a2, pdf, l0, lambda);
    d1 = dtail[0] = dtail[1] = 0.0;
    d2 = -lambda;
    return std::log(P);
  }
  const double t = tail[1], s = std::sqrt(1.0 + t * t);
  const double lnf = SelectionPeriod(y, a1, a2, tail, d1, dtail);
  // SelectionPeriod's index of Phi is a2 s + t e: its derivative by a2.
  const double e = tail[0] * y - a1;
  // SelectionPeriod does not hand back its lambda, so the same index is evaluated again here. Any
  // change to the index there must be repeated in this line.
  NormalCdfPdfMills(a2 * s + t * e, pdf, l0, lambda);
  d2 = lambda * s;
  return lnf;
}

// The meaning of y2 depends on the density: for kSelection it is the probit index fixed in
// advance, for kSelectionEffects it is the selection indicator and a2 is the probit index. The
// selection densities fill two elements of dtail, while the bivariate probit is given only the
// first.
double PairedPeriodLogDensity(PeriodDensity density, double y, double y2, double a, double a2,
                              const double* tail, double& dlda, double& dlda2, double* dtail) {
  dlda2 = 0.0;
  // The selection model: dlda2 is d ln f / d g (the held index).
  if (density == PeriodDensity::kSelection)
    return SelectionEffectsPeriod(y, 1.0, a, y2, tail, dlda, dlda2, dtail);
  if (density == PeriodDensity::kSelectionEffects)
    return SelectionEffectsPeriod(y, y2, a, a2, tail, dlda, dlda2, dtail);
  return BivariateProbitPeriod(density, y, y2, a, a2, tail[0], dlda, dlda2, dtail[0]);
}

std::vector<int> HeldSelectionVariables() {
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  // Element 0 is the probit's dependent variable and its regressors follow. HeldSelectionIndex and
  // AddHeldProbitScore expect their values in this same order, which is why they read regressor k
  // at values[k + 1].
  std::vector<int> list = {h.first_word};
  for (int k = 0; k < h.count && Z(k) < h.variable.size(); ++k) list.push_back(h.variable[Z(k)]);
  return list;
}

double HeldSelectionIndex(const double* values) {
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  double g = 0.0;
  // Both limits apply, so a count larger than the stored coefficients does not read past their
  // end.
  for (int k = 0; k < h.count && Z(k) < h.coefficient.size(); ++k)
    g += h.coefficient[Z(k)] * values[k + 1];
  return g;
}

// Whether parameter i is in index units: not a shift of the variances (exponents) nor an
// autocorrelation, which are unit-free.
bool InIndexUnits(const RandomParametersLayout& Y, int i) {
  const bool variance_shift =
      Y.NH > 0 && i >= Y.VarianceShift(1, 1) && i <= Y.VarianceShift(Y.NRP, Y.NH);
  const bool autocorrelation = Y.AR1 != 0 && i > Y.GroupedEffect(Y.NRE) && i <= Y.Core();
  return !variance_shift && !autocorrelation;
}

void AddHeldProbitScore(const double* values, Vec& score) {
  const int NS = static_cast<int>(score.size());
  // An observation with a missing value in the indicator or any regressor is dropped before score
  // is touched, so no partial contribution is added. The length of score sets NS, and values must
  // hold NS + 1 elements.
  for (int k = 0; k <= NS; ++k)
    if (IsMissingValue(values[k])) return;
  const double q = values[0] >= 0.5 ? 1.0 : -1.0;
  double pdf = 0.0, l0 = 0.0, lambda = 0.0;
  NormalCdfPdfMills(q * HeldSelectionIndex(values), pdf, l0, lambda);
  // This is the derivative of ln Phi(q g) by each probit coefficient. The sign q makes one formula
  // serve both outcomes.
  for (int k = 0; k < NS; ++k) score[Z(k)] += q * lambda * values[k + 1];
}

// Adds to V the uncertainty that comes from using estimated probit coefficients as if they were
// known. V is left as it was when there are no held regressors or when the cross products or the
// probit covariance do not have the sizes needed.
void CorrectSelectionTwoStep(const RandomParametersSample& S, int n, Vec& V) {
  const int NS = S.held_cross;
  if (NS == 0 || S.cross_held.size() != Z(n * NS) || S.cross_probit.size() != Z(n * NS)) return;
  const HeldSelectionEquationRecord& held = HeldSelectionEquation;
  if (held.covariance.size() < Z(NS * (NS + 1) / 2)) return;
  const auto P = [&](int k, int l) {
    // The probit covariance is a packed lower triangle counted from 0, so (2,1) and (1,2) both
    // read element 3 + 1 = 4. V below is packed too, but counted from 1.
    return held.covariance[Z(k >= l ? k * (k + 1) / 2 + l : l * (l + 1) / 2 + k)];
  };
  // AP = A P, BP = B P (n x NS); M = AP A' - AP B' - BP A' (n x n).
  Vec AP(Z(n * NS), 0.0), BP(Z(n * NS), 0.0);
  for (int j = 0; j < n; ++j)
    for (int k = 0; k < NS; ++k)
      for (int l = 0; l < NS; ++l) {
        AP[Z(j * NS + k)] += S.cross_held[Z(j * NS + l)] * P(l, k);
        BP[Z(j * NS + k)] += S.cross_probit[Z(j * NS + l)] * P(l, k);
      }
  Vec M(Z(n * n), 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < NS; ++k)
        M[Z(i * n + j)] += AP[Z(i * NS + k)] * S.cross_held[Z(j * NS + k)] -
                           AP[Z(i * NS + k)] * S.cross_probit[Z(j * NS + k)] -
                           BP[Z(i * NS + k)] * S.cross_held[Z(j * NS + k)];
  // V + V M V on the packed lower triangle.
  const auto at = [&](int i, int j) { return V[Z(PackedIndex(i, j))]; };
  Vec VM(Z(n * n), 0.0);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j)
      for (int k = 1; k <= n; ++k)
        VM[Z((i - 1) * n + j - 1)] += at(i, k) * M[Z((k - 1) * n + j - 1)];
  // The lambda at() reads V by reference, so the sums go into a copy. Writing to V directly would
  // feed corrected elements into later ones. Because P and V are symmetric, V M V is as well, and
  // the lower triangle is enough.
  Vec out = V;
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= i; ++j) {
      double sum = 0.0;
      for (int k = 1; k <= n; ++k) sum += VM[Z((i - 1) * n + k - 1)] * at(k, j);
      out[Z(i * (i - 1) / 2 + j)] += sum;
    }
  V = out;
}

void ReportSelectionScale(const RandomParametersLayout& Y, Vec& b, Vec& V) {
  // Here theta is next to last and t is last, so the predicate is asked about parameters 1 to K -
  // 2.
  ReportScaledSelection(Y.K, Y.K - 1, b, V, [&](int i) { return InIndexUnits(Y, i); });
}

void ReportSurvivalSelectionScale(const RandomParametersLayout& Y, Vec& b, Vec& V) {
  // Theta follows the core parameters here. The probit coefficients lie between it and t, beyond
  // the reach of the scaling loop, and are reported as estimated.
  ReportScaledSelection(Y.K, Y.Core() + 1, b, V, [&](int i) { return InIndexUnits(Y, i); });
}

double SurvivalSelectionPeriod(const PeriodDensityForm& form, const PeriodConstant& constant,
                               double y, double sel, double a, double w, const double* z,
                               const double* tail, double& dlda, double* dtail) {
  const int m = form.held;
  // The tail holds the survival scale parameter first, then the m probit coefficients, then the
  // loading t on w. The derivatives in dtail use the same order.
  const double t = tail[m + 1];
  double c = t * w;
  for (int k = 0; k < m; ++k) c += tail[k + 1] * z[k];
  const bool selected = sel >= 0.5;
  const double q = selected ? 1.0 : -1.0;
  double pdf = 0.0, l0 = 0.0, lambda = 0.0;
  const double P = NormalCdfPdfMills(q * c, pdf, l0, lambda);
  for (int k = 0; k < m; ++k) dtail[k + 1] = q * lambda * z[k];
  dtail[m + 1] = q * lambda * w;
  // These stay zero for an unselected observation, which contributes only its probit term. They
  // are set before SurvivalLogDensity is called so that its results are not wiped out.
  dlda = dtail[0] = 0.0;
  double lnf = std::log(P);
  if (selected) lnf += SurvivalLogDensity(form, constant, y, a, tail[0], dlda, dtail[0]);
  return lnf;
}

void SelectionLabels(const RandomParametersModelRecord& M, EstimationResult& r) {
  const int K = M.layout.K;
  // The last two rows are pointed at label slots whose text is added just below; a code and its
  // slot have to change together.
  r.codes[Z(K - 1)] = kSigmaSlot;
  r.codes[Z(K)] = kRhoSlot;
  r.label_slots.push_back({kSigmaSlot, "Sigma"});
  r.label_slots.push_back({kRhoSlot, "Rho"});
  if (!r.blocks.empty() && r.blocks.front().first == 1)
    r.blocks.front().heading = "Selection corrected regression parameters";
  r.blocks.push_back({K - 1, 8, "Disturbance standard deviation"});
  r.blocks.push_back({K, 9, "Correlation between regression and probit"});
}

void SurvivalSelectionLabels(const RandomParametersModelRecord& M, EstimationResult& r) {
  const RandomParametersLayout& Y = M.layout;
  const std::vector<int> held = HeldSelectionVariables();
  // Counting starts at 1 to skip the probit's dependent variable. Regressor k belongs in row
  // Core() + 1 + k, since row Core() + 1 is the scale parameter.
  for (std::size_t k = 1; k < held.size(); ++k)
    r.codes[Z(Y.Core() + 1 + static_cast<int>(k))] = held[k];
  r.codes[Z(Y.K)] = kSigmaSlot;
  // Slot 998 carries the correlation's label in this model but "Sigma" in SelectionLabels, so the
  // two functions should not both label one result.
  r.label_slots.push_back({kSigmaSlot, "Rho(e,u)"});
  if (held.size() > 1) r.blocks.push_back({Y.Core() + 2, 8, "Parameters in selection equation"});
  r.blocks.push_back({Y.K, 9, "Correlation between heterogeneity and selection"});
}

std::string SelectionHeaderRow() {
  EngineName name;
  GetVariableName(HeldSelectionEquation.first_word, name);
  std::string d = name.str();
  while (!d.empty() && d.back() == ' ') d.pop_back();
  return recio::FormatLine("(A9,' effects model based on ',A8)", {"Selection", d});
}

}  // namespace tbk

namespace tbk {

namespace {

constexpr int kPreviousSelect = 697;
constexpr int kLabelSlot = 920;
constexpr int kMeansSlot = 800;

// The position (1-based) of variable v in list, 0 when absent.
int PositionIn(const std::vector<int>& list, int v) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i] == v) return static_cast<int>(i) + 1;
  return 0;
}

// The regression's list (the main list) and the held probit's.
std::vector<int> RegressionList() {
  const ModelVariableListRecord& L = ModelVariableList;
  std::vector<int> list;
  // The left-hand variables come first in the record and are stepped over: with lhs_count = 1 the
  // first regressor is entry[2].
  for (int i = 1; i <= L.rhs_count; ++i) list.push_back(L.entry[Z(L.lhs_count + i)]);
  return list;
}

// Unlike HeldSelectionVariables, this leaves out the dependent variable, so positions in the list
// match positions in the probit's coefficient block.
std::vector<int> ProbitList() {
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  return std::vector<int>(
      h.variable.begin(),
      h.variable.begin() + std::min<std::ptrdiff_t>(h.count, std::ssize(h.variable)));
}

// Whether parameter i (1-based) of the random-effects form is in the regression's units: its
// nonrandom coefficients, its random constant's mean and scale.
bool RegressionUnits(const RandomParametersModelRecord& M, int i) {
  const RandomParametersLayout& Y = M.layout;
  // The equation vector counts from 0 and parameters from 1; the value 1 marks the regression and
  // 2 the probit.
  if (i <= Y.NFX) return M.equation[Z(i - 1)] == 1;
  return i == Y.Mean(1) || i == Y.Scale(1);
}

}  // namespace

bool SelectionEffectsStartValues(const RandomParametersModelRecord& M, Vec& b, int& K0) {
  const RandomParametersLayout& Y = M.layout;
  const std::vector<int> regression = RegressionList(), probit = ProbitList();
  const int nR = static_cast<int>(regression.size()), nP = static_cast<int>(probit.size());
  const Vec B = RandomParametersNamedMatrix("B");
  int err = 0;
  // The earlier estimates must be laid out as nP probit coefficients, nR regression coefficients,
  // sigma and rho. Every rejection happens before b or K0 is written.
  if (static_cast<int>(B.size()) != nR + nP + 2) {
    ReportErrorText(kPreviousSelect, "Previous SELECT model does not match. Was it MLE?", err);
    return false;
  }
  const double sigma = B[Z(nR + nP)], rho = B[Z(nR + nP + 1)];
  // Written as negated tests so that a NaN is refused too. The limits protect the division by
  // sigma and the square root of 1 - rho^2 below.
  if (!(sigma > 0.0) || !(std::fabs(rho) < 1.0)) {
    ReportErrorText(kPreviousSelect, "Did not find sigma>0 and -1<rho<1 in previous MLE.", err);
    return false;
  }
  for (int k = 1; k <= Y.KX; ++k) {
    const int v = M.regressors[Z(k - 1)];
    // ;MEANS: the group means' coefficients start at zero.
    if (!M.means_copy.empty() && M.means_copy[Z(k - 1)] != 0) {
      b[Z(k)] = 0.0;
      continue;
    }
    // This reverses the reported scaling: with sigma = 2 a regression coefficient of 3 starts at
    // 1.5, and theta at 0.5. Probit coefficients are copied unscaled. The lookup relies on v being
    // in its equation's list.
    if (M.equation[Z(k - 1)] == 1)
      b[Z(k)] = B[Z(nP + PositionIn(regression, v) - 1)] / sigma;
    else
      b[Z(k)] = B[Z(PositionIn(probit, v) - 1)];
  }
  b[Z(Y.K - 1)] = 1.0 / sigma;
  // The inverse of the reported rho = t / sqrt(1 + t^2); rho = 0.6 gives t = 0.6 / 0.8 = 0.75.
  b[Z(Y.K)] = rho / std::sqrt(1.0 - rho * rho);
  K0 = Y.KX + 2;
  return true;
}

void ReportSelectionEffectsScale(const RandomParametersModelRecord& M, Vec& b, Vec& V) {
  ReportScaledSelection(M.layout.K, M.layout.K - 1, b, V,
                        [&](int i) { return RegressionUnits(M, i); });
}

void SelectionEffectsLabels(const RandomParametersModelRecord& M, EstimationResult& r) {
  const RandomParametersLayout& Y = M.layout;
  const int K = Y.K;
  // ;MEANS: a group mean's coefficient is labelled Mn_ and its variable's name.
  for (int i = 1; i <= Y.NFX && !M.means_copy.empty(); ++i) {
    if (M.means_copy[Z(i - 1)] == 0) continue;
    EngineName name;
    GetVariableName(M.regressors[Z(i - 1)], name);
    const std::string text = name.str();
    r.codes[Z(i)] = kMeansSlot + i;
    // The name is cut to five characters, which keeps the label within eight: INCOME becomes
    // Mn_INCOM.
    r.label_slots.push_back({kMeansSlot + i, "Mn_" + text.substr(0, 5)});
  }
  const char* names[] = {"One_Regr", "One_Prbt", "sOne_Reg", "sOne_Prb"};
  const int rows[] = {Y.Mean(1), Y.Mean(2), Y.Scale(1), Y.Scale(2)};
  for (int j = 0; j < 4; ++j) {
    r.codes[Z(rows[j])] = kLabelSlot + j + 1;
    r.label_slots.push_back({kLabelSlot + j + 1, names[j]});
  }
  // This labels rows K - 1 and K, so the correlation between the two random constants, when there
  // is one, takes row K - 2.
  SelectionLabels(M, r);
  if (Y.COR != 0) {
    r.codes[Z(K - 2)] = kLabelSlot + 5;
    r.label_slots.push_back({kLabelSlot + 5, "RegrPrbt"});
  }
  for (int i = 1; i <= Y.NFX; ++i)
    if (M.equation[Z(i - 1)] == 2) {
      r.blocks.push_back({i, 7, "Selection equation parameters"});
      break;
    }
}

// Replaces each flagged column by its mean over rows first to the end of the sample. It therefore
// has to run once an individual's rows are appended and before the next individual's are. Values
// 2, 4 and 9 all become 5.
void TakeIndividualMeans(const std::vector<char>& copies, int KX, int first,
                         RandomParametersSample& S) {
  const int last = static_cast<int>(S.y.size());
  // With no rows there is nothing to average, and the division below would be by zero.
  if (last <= first) return;
  for (int k = 0; k < KX; ++k) {
    if (copies[Z(k)] == 0) continue;
    double sum = 0.0;
    for (int t = first; t < last; ++t) sum += S.x[Z(t) * Z(KX) + Z(k)];
    const double mean = sum / (last - first);
    for (int t = first; t < last; ++t) S.x[Z(t) * Z(KX) + Z(k)] = mean;
  }
}

// Expects b after ReportSelectionEffectsScale, because rows K - 1 and K are stored as sigma and
// rho rather than theta and t.
void StoreSelectionEffectsStart(const RandomParametersModelRecord& M, const Vec& b) {
  const RandomParametersLayout& Y = M.layout;
  // The regression's constant and coefficients, the probit's, sigma and rho (reported).
  // (Under ;MEANS the group means' coefficients are left out: SELECT has no such columns.)
  const auto own = [&](int i, int e) {
    return M.equation[Z(i - 1)] == e && (M.means_copy.empty() || M.means_copy[Z(i - 1)] == 0);
  };
  Vec start = {b[Z(Y.Mean(1))]};
  for (int i = 1; i <= Y.NFX; ++i)
    if (own(i, 1)) start.push_back(b[Z(i)]);
  start.push_back(b[Z(Y.Mean(2))]);
  for (int i = 1; i <= Y.NFX; ++i)
    if (own(i, 2)) start.push_back(b[Z(i)]);
  start.push_back(b[Z(Y.K - 1)]);
  start.push_back(b[Z(Y.K)]);
  StoreNamedMatrix(start, EngineName("B0SELECT"), static_cast<int>(start.size()), 1);
  for (const char* line :
       {"", "---------------------------------------------------",
        "To obtain partial effects for SELECT model with",
        "Random Effects, Use model the following command",
        "SELECT;MLE;Maxit=0;Start=B0SELECT;Partial Effects", "          ;Lhs=...;Rhs=... $",
        "Matrix B0SELECT is configured for this second step.",
        "---------------------------------------------------", ""})
    WriteOutputLine(line);
}

}  // namespace tbk

// The two-part forms of the random-parameters likelihood (see random_parameters_two_part.h).
#include "fsrc/mixed/random_parameters_two_part.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "fsrc/core/errors.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/least_squares_start.h"
#include "fsrc/estimation/optimizer/start_value_model.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/mixed/random_parameters_bivariate.h"
#include "fsrc/mixed/random_parameters_fit.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/views.h"

namespace tbk {

namespace {

// Gives the log-likelihood of one period of a regression seen only for participants, joined with a
// participation equation, and the steps around its estimation. The optimiser's scale is theta =
// 1/sigma and, in the correlated form, t for rho, placed after the coefficients and scales.
// TwoPartStartValues goes from sigma and rho to that scale, TwoPartPeriod reads it from the tail,
// and ReportTwoPartParameters goes back. The form's flags from TwoPartDensityOf decide the link
// and the tail's length, so they must be set before the other steps use the form.
constexpr int kFewestExtraRows = 25;
constexpr int kSigmaSlot = 998;
constexpr int kSigmaHeading = 8;

// ln F(q a) of the participation link and its derivative by a (q = +-1).
double LinkTerm(bool logit, double q, double a, double& d) {
  if (logit) {
    const double F = 1.0 / (1.0 + std::exp(-q * a));
    d = q * (1.0 - F);
    // log1p keeps the small term when F is near 1: at q a = 40 the exponential is about 4e-18,
    // which 1 + exp would round away.
    return -std::log1p(std::exp(-q * a));
  }
  double pdf = 0.0, l0 = 0.0, lambda = 0.0;
  const double P = NormalCdfPdfMills(q * a, pdf, l0, lambda);
  d = q * lambda;
  return std::log(P);
}

}  // namespace

bool IsTwoPartDensity(PeriodDensity density) {
  return density == PeriodDensity::kTwoPart;
}

// The switch is tested before the count of dependent variables, so a command with both gets 27,
// not 28.
int TwoPartBaseType(int type) {
  if (type != 17) return type;
  if (ModelCommandSwitches.Word(kTwoPartSwitch) != 0) return 27;
  return ModelVariableList.lhs_count >= 2 ? 28 : type;
}

bool TwoPartDensityOf(const RandomParametersModelRecord& M, PeriodDensityForm& form) {
  if (!M.sw.two_part && !M.sw.two_part_correlated) return false;
  form.density = PeriodDensity::kTwoPart;
  form.two_part_correlated = M.sw.two_part_correlated;
  form.fractional = false;
  // The correlated form keeps the normal link whatever the held equation's kind, because its
  // density conditions one normal disturbance on the other.
  form.two_part_logit = M.sw.two_part && HeldSelectionEquation.kind == 2;
  return true;
}

int TwoPartTail(const PeriodDensityForm& form) {
  return form.two_part_correlated ? 2 : 1;
}

double TwoPartPeriod(const PeriodDensityForm& form, double y1, double y2, double a1, double a2,
                     const double* tail, double& d1, double& d2, double* dtail) {
  const bool in = y2 >= 0.5;
  // Cleared before the participation test because a nonparticipant's term depends on a2 alone; y1
  // is not used there, and the criterion still gets a zero for each regression derivative.
  d1 = 0.0;
  dtail[0] = 0.0;
  if (form.two_part_correlated) dtail[1] = 0.0;
  if (!in) return LinkTerm(form.two_part_logit, -1.0, a2, d2);
  const double theta = tail[0], e = y1 - a1, u = theta * e;
  const double regression = std::log(theta) - 0.5 * u * u - kHalfLogTwoPi;
  if (!form.two_part_correlated) {
    d1 = theta * u;
    // Derivative of ln theta - (theta e)^2 / 2. With theta = 0.5 and e = 2, u = 1 and the result
    // is 2 - 2 = 0: theta already equals 1/|e|.
    dtail[0] = 1.0 / theta - u * e;
    return LinkTerm(form.two_part_logit, 1.0, a2, d2) + regression;
  }
  // Phi(z), z = (a2 + rho u) / r, r = sqrt(1 - rho^2), rho = tanh(t / 2).
  const double rho = BivariateProbitRho(tail[1]);
  const double r = std::sqrt(1.0 - rho * rho);
  double pdf = 0.0, l0 = 0.0, lambda = 0.0;
  const double P = NormalCdfPdfMills((a2 + rho * u) / r, pdf, l0, lambda);
  d1 = theta * u - lambda * rho * theta / r;
  d2 = lambda / r;
  dtail[0] = 1.0 / theta - u * e + lambda * rho * e / r;
  // dz/drho = (u + rho a2) / r^3 and drho/dt = r^2 / 2, which leaves 2r below. With rho = 0.6, r =
  // 0.8, a2 = 0.5 and u = 1, the factor on lambda is 1.3 / 1.6 = 0.8125.
  dtail[1] = lambda * (u + rho * a2) / (2.0 * r);
  return regression + std::log(P);
}

namespace {

// Least squares of y1 on equation 1's variables over the participating periods: b1 at their
// places, s and the log-likelihood of the regression. false after a reported error.
bool RegressionStart(const RandomParametersModelRecord& M, const RandomParametersSample& S, Vec& b,
                     double& s, double& logL) {
  const int KX = S.layout.KX;
  std::vector<int> reg(1, 0), at;
  std::vector<double> means(1, 0.0);
  for (int k = 1; k <= KX; ++k)
    if (M.equation[Z(k - 1)] == 1) {
      at.push_back(k);
      reg.push_back(M.regressors[Z(k - 1)]);
      means.push_back(M.means[Z(k - 1)]);
    }
  const int K1 = static_cast<int>(at.size());
  LeastSquaresStartData q;
  q.N = static_cast<int>(S.y.size());
  q.K = q.width = K1;
  Vec x, w(Z(q.N), 1.0);
  int n = 0;
  // Nonparticipants stay as rows with use = 0, so row t of x, y and use remains the same period;
  // only n counts participants.
  for (int t = 0; t < q.N; ++t) {
    for (int k : at) x.push_back(S.x[Z(t) * Z(KX) + Z(k - 1)]);
    q.use.push_back(S.y2[Z(t)] >= 0.5 ? 1 : 0);
    n += q.use.back();
  }
  if (n - K1 < kFewestExtraRows)
    return RefuseWithText(kStartFitFailed, "Too few valid observations to fit model.");
  // Taken after the last push_back, since growth of x may move its storage.
  q.x = x.data();
  q.w = w.data();
  q.y = S.y;
  q.heading = "OLS Starting values for random parameters two part model";
  EngineName lhs;
  GetVariableName(M.dependent, lhs);
  Vec b1(Z(K1 + 1), 0.0);
  if (!FitLeastSquaresStart(q, reg, lhs, means, true, b1.data())) return false;
  double ee = 0.0;
  for (int t = 0; t < q.N; ++t) {
    if (q.use[Z(t)] == 0) continue;
    double e = S.y[Z(t)];
    for (int k = 1; k <= K1; ++k) e -= x[Z(t) * Z(K1) + Z(k - 1)] * b1[Z(k)];
    ee += e * e;
  }
  if (!(ee > 0.0))
    return RefuseWithText(kStartFitFailed, "A perfect fit is obtained for the regression part!");
  for (int k = 1; k <= K1; ++k) b[Z(at[Z(k - 1)])] = b1[Z(k)];
  s = std::sqrt(ee / (n - K1));
  // The maximised normal log-likelihood uses ee / n, while s above divides by n - K1. With n =
  // 100, K1 = 4 and ee = 96, s is 1 but the variance here is 0.96.
  logL = -0.5 * n * (1.0 + 2.0 * kHalfLogTwoPi + std::log(ee / n));
  return true;
}

}  // namespace

bool TwoPartStartValues(const RandomParametersModelRecord& M, const RandomParametersSample& S,
                        Vec& b, int& K0, double& logL0) {
  const RandomParametersLayout& Y = S.layout;
  const int KX = Y.KX;
  double s = 0.0;
  if (!RegressionStart(M, S, b, s, logL0)) return false;
  // The participation equation.
  if (!EquationChoiceStart(M, KX, 2, M.second_dependent,
                           S.form.two_part_logit ? kStartLogit : kStartProbit, b, logL0))
    return false;
  K0 = KX + TwoPartTail(S.form);
  // The correlated form's rho starts at 0.
  b[Z(Y.Core() + 1)] = s;
  if (S.form.two_part_correlated) b[Z(Y.Core() + 2)] = 0.0;
  // ;Start= gives every parameter as the results report it: sigma itself, rho itself last.
  if (!ReadGivenStartVector(Y.K, b)) return false;
  const double sigma = b[Z(Y.Core() + 1)];
  if (!(sigma > 0.0))
    return RefuseWithText(kStartNotPositive,
                          "Start value for sigma, theta (or lambda) must be > 0.");
  b[Z(Y.Core() + 1)] = 1.0 / sigma;
  if (!S.form.two_part_correlated) return true;
  const double rho = b[Z(Y.Core() + 2)];
  if (!(std::fabs(rho) < 1.0))
    return RefuseWithText(kRhoStart, "Starting value for RHO must be in (-1,1).");
  // Inverse of rho = tanh(t / 2): rho = 0.6 gives t = ln 4 = 1.386. The range test above keeps the
  // ratio positive and finite.
  b[Z(Y.Core() + 2)] = std::log((1.0 + rho) / (1.0 - rho));
  return true;
}

void ReportTwoPartParameters(const RandomParametersModelRecord& M, Vec& b, Vec& V) {
  const int K = M.layout.K;
  const bool correlated = M.sw.two_part_correlated;
  const int p = K - (correlated ? 1 : 0);
  // sigma = 1/theta: d sigma / d theta = -sigma^2 on its row and column.
  const double sigma = 1.0 / b[Z(p)], g = -sigma * sigma;
  const Mat1<double> v(V, K, K);
  // At j = p the diagonal is multiplied twice, giving the g^2 the delta method needs. Theta = 0.5
  // with variance 0.01 gives sigma = 2, g = -4 and variance 0.16.
  for (int j = 1; j <= K; ++j) {
    v(p, j) *= g;
    v(j, p) *= g;
  }
  b[Z(p)] = sigma;
  if (correlated) ReportBivariateProbitRho(K, b, V);
}

void TwoPartLabels(const RandomParametersModelRecord& M, EstimationResult& r) {
  const int K = M.layout.K;
  const bool correlated = M.sw.two_part_correlated;
  // name_e for the coefficients and scales (both lists may hold ONE), and Rho(1,2) at K.
  BivariateProbitLabels(M, r);
  if (!correlated) {
    // Drops the last slot and block, those of rho, which this form lacks; this must precede the
    // Sigma entries pushed below, or they would be dropped instead.
    r.label_slots.pop_back();
    r.blocks.pop_back();
  }
  const int p = K - (correlated ? 1 : 0);
  r.codes[Z(p)] = kSigmaSlot;
  r.label_slots.push_back({kSigmaSlot, "Sigma"});
  r.blocks.push_back({p, kSigmaHeading, "Standard deviation of regression disturbance"});
}

PartialsSetup TwoPartPartials(const RandomParametersModelRecord& M,
                              const RandomParametersFit& fit) {
  const int KX = M.layout.KX, K = M.layout.K;
  std::vector<int> at(1, 0), list(1, 0);
  for (int i = 1; i <= KX; ++i)
    if (M.equation[Z(i - 1)] == 1) {
      at.push_back(i);
      list.push_back(M.regressors[Z(i - 1)]);
    }
  const int n = static_cast<int>(at.size()) - 1;
  Vec b(Z(n + 1), 0.0), V(Z(n * n + 1), 0.0);
  const Mat1<double> v(V, n, n);
  const Mat1<const double> fv(fit.V, K, K);
  for (int i = 1; i <= n; ++i) {
    b[Z(i)] = fit.b[Z(at[Z(i)])];
    // Picks the rows and columns of equation 1 out of the full covariance. With equations 1, 2, 1
    // the list at holds 1 and 3, so v(2, 1) is fv(3, 1).
    for (int j = 1; j <= n; ++j) v(i, j) = fv(at[Z(i)], at[Z(j)]);
  }
  return LinearFunctionPartials(b, V, list, n);
}

}  // namespace tbk

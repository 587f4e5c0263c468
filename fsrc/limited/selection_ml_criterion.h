// The selection and treatment-effects likelihood (criterion code 3): a probit selection
// equation z* = gamma'w + u and an outcome y = beta'x + sigma e, (u, e) standard bivariate
// normal with correlation rho. Per observation, with q = 2z - 1, a = gamma'w and
// e = (y - beta'x)/sigma:
//   no outcome (z equal to the excluded value):  ln Phi(-a)
//   an outcome:  ln Phi(q (a + rho e)/sqrt(1 - rho^2)) - e^2/2 - ln sigma - ln sqrt(2 pi)
//   an outcome censored at zero (y <= 0):  ln Phi2(-beta'x/sigma, q a; -q rho)
// The treatment-effects form carries an outcome for every observation; the two-regime
// (switching) form takes beta1, sigma1, rho1 where z = 1 and beta0, sigma0, rho0 (on its own
// regressors) where z = 0. With the transform on, each correlation is held as
// t = ln((1 + rho)/(1 - rho)). F is minus the weighted log likelihood; the curvature asked
// for is the sum of the observations' outer products of their gradients (BHHH).
//
// The heteroscedastic form (nH > 0) keeps the probit alpha fixed and holds the outcome in the
// scaled form: beta* = beta/sigma, theta = 1/sigma, delta on the variables h, eta =
// exp(delta'h) and r = rho/sqrt(1 - rho^2). With a = alpha'w, e = theta y - beta*'x and
// s = sqrt(1 + r^2):
//   no outcome:  ln Phi(-a)
//   an outcome:  ln Phi(q (a s + r eta e)) + ln theta + ln eta - (eta e)^2/2 - ln sqrt(2 pi)
// so the outcome's standard deviation is sigma exp(-delta'h) (q = -1 only when every
// observation carries an outcome).
//
// The attrition form (Hausman and Wise) holds the probit alpha fixed too, with the same beta*
// in both periods, theta = 1/sigma and r12, r23 (rho = r/sqrt(1 + r^2)). With e1 = theta y1 -
// x1'beta*, e2 = theta y2 - x2'beta*, a = alpha'w, c = r12 r23/sqrt(1 + r12^2 + r23^2):
//   every observation:  ln theta - e1^2/2 - ln sqrt(2 pi), plus
//   observed in period 2 (z = 1), u = s12 e2 - r12 e1:
//     ln theta + ln s12 - u^2/2 - ln sqrt(2 pi) + ln Phi(a s23 + r23 e2)
//   lost (z = 0):  ln Phi(-(a sqrt(1 + c^2) + c e1))
#pragma once

#include <vector>

#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/numerics/views.h"

namespace tbk {

inline constexpr int kSelectionLikelihoodCode = 3;

// The likelihood fits' refusals: error 32 for a ;Start= of the wrong length, and the most
// parameters a fit takes (error 215 beyond).
inline constexpr int kSelectionStartCountError = 32;
inline constexpr int kSelectionParameterLimit = 150;

struct SelectionLikelihoodSample {
  int N = 0;
  int nW = 0;                 // selection variables
  int K = 0;                  // outcome regressors (regime 1 in the two-regime form)
  int K0 = 0;                 // regime 0 regressors (two-regime form; 0 otherwise)
  int nH = 0;                 // variance variables (heteroscedastic form; 0 otherwise)
  std::vector<double> Hv;     // by observation: nH values (heteroscedastic form)
  std::vector<double> alpha;  // the fixed probit coefficients (heteroscedastic, attrition)
  bool attrition = false;
  std::vector<double> X2, y2;  // the second period (attrition form): K values, y2
  bool two_regimes = false;
  bool censored = false;
  bool transform = true;
  int excluded = 0;              // the z value with no outcome; -1 none
  std::vector<double> W, X, X0;  // by observation: nW, K and K0 values
  std::vector<double> y, z, w;
  std::vector<int> rows;  // each observation's data row
  // Each observation's weighted ln L at the last evaluation (LOGL_OBS).
  std::vector<double> logl;
  // With keep_scores, each observation's weighted gradient of ln L at the last evaluation
  // (n values by observation, the criterion's own parameters), for cluster sums.
  bool keep_scores = false;
  std::vector<double> score;
  // Heteroscedastic and attrition forms: the parameters are as reported, (beta, delta, sigma,
  // rho) and (beta, sigma, rho12, rho23), not the scaled ones (the search under ;Rst=, ;Cml:
  // or a cluster design); with flip_rho the reported rho is that of z, the model's that of
  // 1 - z (;Limits).
  bool reported = false;
  bool flip_rho = false;

  int Parameters() const {
    if (attrition) return K + 3;
    if (nH > 0) return K + nH + 2;
    return two_regimes ? nW + K + K0 + 4 : nW + K + 2;
  }
};

// The heteroscedastic form's observation i at b (1-based): ln L, its gradient G(1..n) and the
// factor c with d ln L / d alpha = c w (0 without an outcome). false when theta <= 0.
bool HeteroscedasticSelectionTerms(const SelectionLikelihoodSample& s, const double* b, int i,
                                   double& ell, double* G, double& c);

// The attrition form's observation i at b, as HeteroscedasticSelectionTerms.
bool AttritionTerms(const SelectionLikelihoodSample& s, const double* b, int i, double& ell,
                    double* G, double& c);

// The held-probit forms under s.reported: the scaled parameters bi (1-based) of the reported
// b; 0, or 141 (sigma not positive) or 142 (a correlation outside (-1, 1)).
int ScaledFromReported(const SelectionLikelihoodSample& s, const double* b,
                       std::vector<double>& bi);

// The held-probit form's observation i at the scaled parameters bi (HeteroscedasticSelectionTerms
// or AttritionTerms), its gradient carried to the reported parameters under s.reported.
bool HeldProbitTerms(const SelectionLikelihoodSample& s, const double* bi, int i, double& ell,
                     double* G, double& c);

// The registered routine: F, g and, with curvature, the packed outer-product sum.
void EvaluateSelectionTreatmentLikelihood(const CriterionRequest& request, Vec1<const double> b,
                                          CriterionOutput& out, SelectionLikelihoodSample& s);

}  // namespace tbk

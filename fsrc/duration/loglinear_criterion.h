// The criterion of LOGLINEAR (model code 31): the negative log likelihood of the regressions
// whose distribution is indexed by lambda = exp(x'b), its gradient and, with curvature asked
// for, exact second derivatives (exponential, Rayleigh, power, geometric, gamma, the binomial
// without zero inflation and the exponential conditional mean) or the sum of the
// observations' score outer products (Weibull, inverse Gaussian, zero-inflated binomial,
// beta, generalized gamma, GB2). For the exponential conditional mean, F is half the sum of
// squared residuals y - lambda.
//
// The parameters: the K index coefficients b, then the form's ancillary parameters: Weibull
// theta = ln p; inverse Gaussian s, then delta of the variance list (s_i = s exp(z'delta));
// gamma P; binomial gamma of the zero-inflation list; beta the K coefficients of the second
// index; generalized gamma P, sigma; GB2 a, p, q. The index is limited to [-40, 40].
#pragma once

#include <vector>

#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/numerics/loglinear_terms.h"

namespace tbk {

inline constexpr int kLoglinearCriterionCode = 31;

// What the driver loads once: the form, the observations and the second list.
struct LoglinearSample {
  int form = kLoglinExponential;
  int N = 0;
  int K = 0;
  int C = 0;                   // variables of the second list (;Hfn or ;Zib)
  std::vector<double> y, w;    // y: the duration itself for the survival form
  std::vector<double> x;       // N x K by rows
  std::vector<double> z;       // N x C by rows
  std::vector<double> trials;  // binomial: each observation's number of trials
  std::vector<double> failed;  // inverse Gaussian: 1 observed failure, 0 censored
  // The fit's restrictions (;Rst=, ;Cml:, the restricted GB2 forms); none when not set.
  const ParameterRestrictionTable* restrictions = nullptr;

  // The number of ancillary parameters and of all parameters.
  int Ancillary() const;
  int Parameters() const { return K + Ancillary(); }
  // True when the form's curvature is its exact Hessian.
  bool ExactHessian() const;
};

// Error code of a parameter vector outside the admissible region (0 when inside): s, P, sigma
// and GB2's a, q, q > 1/a and p.
int LoglinearAdmissible(const LoglinearSample& s, const double* b);

// Observation i at the full parameters b (1-based): ln L, the score d ln L / d b (score[1..n])
// and, for the exact forms, h = -d2 ln L / d(index)2. For the exponential conditional mean ln L
// is -e^2/2.
double LoglinearObservation(const LoglinearSample& s, const double* b, int i, double* score,
                            double& h);

// The criterion routine of code 31 over the free parameters of the sample's restrictions.
void EvaluateLoglinearCriterion(const CriterionRequest& request, Vec1<const double> b,
                                CriterionOutput& out, LoglinearSample& sample);

}  // namespace tbk

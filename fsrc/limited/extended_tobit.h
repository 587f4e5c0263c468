// The extended tobit (model code 49): the tobit censored from below at zero with any of a
// variance function s_i = sigma exp(d'z_i), the inverse hyperbolic sine form of the positive
// outcomes, asinh(theta y)/theta with its Jacobian, and a participation (hurdle) equation a'v,
// independent of the amount equation or correlated with it through rho (the double hurdle).
// Each observation's score is taken by central differences of its log likelihood.
#pragma once

#include <vector>

#include "fsrc/estimation/optimizer/criterion_dispatch.h"

namespace tbk {

inline constexpr int kExtendedTobitCriterionCode = 49;

// The loaded sample: observation i has y[i], weight w[i], regressors x[i*K ..], variance
// variables z[i*nh ..] and hurdle variables v[i*nq ..]. Parameters: b (K), sigma, d (nh),
// a (nq, with the hurdle), rho (correlated hurdle), theta (IHS form).
struct ExtendedTobitSample {
  int K = 0, nh = 0, nq = 0, N = 0;
  bool hurdle = false, correlated = false, ihs = false;
  std::vector<double> y, w, x, z, v;
  // As in the censored regression's sample: with curvature asked for, each observation's
  // unweighted ln L (keep_terms) and score (keep_scores).
  bool keep_terms = false, keep_scores = false;
  std::vector<double> term, score;
  int Parameters() const {
    return K + 1 + nh + (hurdle ? nq : 0) + (hurdle && correlated ? 1 : 0) + (ihs ? 1 : 0);
  }
};

// ln L of observation i at the model parameters p (1-based).
double ExtendedTobitLogLikelihood(const ExtendedTobitSample& s, int i, const double* p);

// The criterion: F, g and the outer products of the scores. err 141 for sigma not positive,
// 142 for |rho| of 0.999 or more.
void EvaluateExtendedTobitCriterion(const CriterionRequest& request, Vec1<const double> b,
                                    CriterionOutput& out, ExtendedTobitSample& s);

}  // namespace tbk

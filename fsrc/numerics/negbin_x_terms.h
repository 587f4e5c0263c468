// One observation of the two-part negative binomial NB-X: a Poisson number of clusters with
// mean lambda = exp(eta1), each cluster a logarithmic-series number of events with parameter
// t = exp(eta2). With c = 1/ln(1 + t) and r = lambda c (the negative binomial size):
//
//   ln f = lnG(r + y) - lnG(r) - lnG(y + 1) - y ln((1 + t)/t) - lambda,   E[y] = r t,
//
// so that a zero count has ln f = -lambda whatever t. Both indices are bounded to [-30, 30];
// a bounded index has no slope. Shared by the NB-X criterion of the count models and the
// NB-X row of the random-parameters likelihood.
#pragma once

namespace tbk {

inline constexpr double kNegbinXIndexBound = 30.0;

struct NegbinXTerms {
  double logf = 0.0, expected = 0.0;
  // d ln f / d eta1 and d ln f / d eta2 (0 where the index was bounded).
  double dEta1 = 0.0, dEta2 = 0.0;
};

NegbinXTerms NegbinXLogDensity(double y, double eta1, double eta2);

}  // namespace tbk

// The fitted functions of the count models that PARTIALS, SIMULATE and DECOMPOSE evaluate for a
// stored set-up: the conditional means of the Poisson and negative binomial models, of the
// counts truncated at zero, of the two-part (hurdle and zero-inflated) models, of the
// endogenous stratification and of the Poisson with normal heterogeneity. Each is a
// FittedFunctionRoutine (fsrc/estimation/effects/fitted_function.h); the dispatch layer registers
// them under the models' fitted functions.
#pragma once

namespace tbk {

struct PartialsModelSetupRecord;

// lambda = e^(xb), with the logarithm of the stored exposure variable in the index when there
// is one (2, 21).
int ExponentialMeanFittedValue(const PartialsModelSetupRecord& s, const double* b, double xb,
                               double& v);
// E[y | y > 0] = lambda / (1 - P(0)), Poisson (17) or negative binomial with the stored
// alpha (18).
int TruncatedCountFittedValue(const PartialsModelSetupRecord& s, const double* b, double xb,
                              double& v);
// The hurdle mean F lambda / (1 - P0) (22) and the zero-inflated mean (1 - F) lambda (23).
int TwoPartCountFittedValue(const PartialsModelSetupRecord& s, const double* b, double xb,
                            double& v);
// (1 + c) lambda + 1 (211), c the stored constant.
int StratifiedCountFittedValue(const PartialsModelSetupRecord& s, const double* b, double xb,
                               double& v);
// e^(xb + sigma^2/2), sigma the last estimate (2121).
int NormalHeterogeneityCountFittedValue(const PartialsModelSetupRecord& s, const double* b,
                                        double xb, double& v);

}  // namespace tbk

// The estimation stage of the random-parameters driver: the fit of the forms this version
// estimates (the binary choice, Poisson, negative binomial and linear bases) and their results.
#pragma once

#include <vector>

#include "fsrc/mixed/random_parameters_criterion.h"
#include "fsrc/mixed/random_parameters_model.h"

namespace tbk {

// What the fit leaves for the results.
struct RandomParametersFit {
  RandomParametersSample sample;
  std::vector<double> start;           // the full start vector (1..K)
  std::vector<double> b, V;            // the full estimates and covariance (K x K by rows)
  std::vector<double> free_b, free_V;  // the free parameters and their packed covariance
  std::vector<double> gradient;        // at the estimates (free)
  int nfree = 0;
  bool robust = false;  // the covariance is the robust sandwich
  int K0 = 0;
  double logL0 = 0.0, logl = 0.0;
};

// The last estimation's fit (the driver's lasting state until the next model command).
extern RandomParametersFit RandomParametersLastFit;

// True when this version estimates the model the set-up left.
bool RandomParametersFormIsBuilt(const RandomParametersModelRecord& M);

// The individuals, start values, optimisation and covariance. false after a reported error,
// or when the optimiser failed (it reports itself); nothing is posted then.
bool EstimateRandomParametersForm(RandomParametersModelRecord& M, RandomParametersFit& fit);

// The header, the coefficient table in the reported parameterisation, the implied covariance
// of the random parameters and the stored results. false when a label would collide (451).
bool CheckRandomParametersLabels(const RandomParametersModelRecord& M);
void ReportRandomParametersResults(RandomParametersModelRecord& M, RandomParametersFit& fit);

}  // namespace tbk

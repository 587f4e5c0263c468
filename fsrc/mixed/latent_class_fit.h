// The latent-class form's fit and results after the driver's set-up (;LCM): the base model's
// periods and start values, the class blocks, the optimiser under code 33, the curvature at the
// estimates, then the header, the class blocks' table, the prior class probabilities, the
// posteriors, most likely classes and individual parameters as matrices, variables and a
// listing.
#pragma once

#include <vector>

#include "fsrc/mixed/latent_class_criterion.h"
#include "fsrc/mixed/random_parameters_model.h"

namespace tbk {

struct LatentClassFit {
  LatentClassModelSample sample;
  std::vector<double> b, V;      // the full estimates (1..K) and covariance (K x K by rows)
  std::vector<double> free_V;    // packed, of the free parameters
  std::vector<double> gradient;  // at the estimates (free)
  int nfree = 0, K0 = 0;
  double logL0 = 0.0, logl = 0.0;
};

// The types whose latent-class form this version leaves to a later one (890): the frontiers.
bool LatentClassFormIsPending(const RandomParametersModelRecord& M);

// Whether the base type has a latent-class density (the others are refused, 736).
bool LatentClassDensityIsBuilt(const RandomParametersModelRecord& M);

// The fit: false after a reported error or a failed optimisation (nothing is posted).
bool EstimateLatentClassForm(RandomParametersModelRecord& M, LatentClassFit& fit);

// The results, the stored matrices and variables and, with ;List, the listing.
void ReportLatentClassResults(RandomParametersModelRecord& M, LatentClassFit& fit);

// The values of the variables of list in every kept period of S's base sample, period by period
// (a period missing one was left out when the periods were loaded with list as the variance list).
std::vector<double> PeriodValues(const std::vector<int>& list, const LatentClassModelSample& S);

// The listing of the posteriors and predictions (;List), individual by individual.
void WriteLatentClassListing(const RandomParametersModelRecord& M, const LatentClassFit& fit);

}  // namespace tbk

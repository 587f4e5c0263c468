// The fit of a choice criterion whose curvature is the BHHH sum of the units' outer products
// (the simulated random-thresholds model, the misreporting model): the fit's restrictions
// (;Rst=, ;Cml: and the driver's fixed list) from the full start vector, the shared optimiser
// with the given method (the user's ;Alg= first), the BHHH matrix at the estimates and its
// inverse, the LM statistic. EXITCODE ends at 0 when done, 4 when the criterion fails at the
// estimates, 2 when the matrix cannot be inverted (error 143).
#pragma once

#include <vector>

#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"

namespace tbk {

struct BhhhFit {
  std::vector<double> b;  // all n estimates, b[1..n]
  std::vector<double> V;  // their covariance, n x n by rows, V[1..n*n]
  int nfree = 0;
  double logl = 0.0;
};

// t: the fit's table, with the driver's fixed parameters in it, which data hands to the
// criterion. False after a reported failure (or a failed optimiser run, which reports itself).
bool FitWithBhhhCovariance(ParameterRestrictionTable& t, const CriterionData& data, int code, int n,
                           const std::vector<double>& start, int method, BhhhFit& fit);

}  // namespace tbk

// The self-assessed-health model with misreporting as ORDERED;QMZ leaves it for its
// random-parameters form (;RPM): the sizes of its three index functions, the start vector its
// estimator found (from B0QMZ, or from B, MU, BR and BM) and the correlations the command fixed.
// The command builds it and hands it to the random-parameters driver, which keeps it in its
// record for its stages; the driver leaves its estimates here for the next run
// (MisreportingEstimates, cleared by RESET).
#pragma once

#include <vector>

#include "fsrc/core/records/random_parameters_setup.h"
#include "fsrc/numerics/misreporting_terms.h"

namespace tbk {

struct MisreportingSetupRecord {
  std::vector<int> listwise_deleted_rows;         // the command's (ModelCommandRecord)
  RandomParametersSetupRecord random_parameters;  // the command's too
  TwoIndexCounts counts;
  // 1-based: the T coefficients (T = N1 + N2 + N3), Mu(01..03), the two correlations on the
  // estimation scale t, Alpha(y, r, m); then, when B0QMZ held them, the three standard
  // deviations of the random constants and the three Cholesky elements (T + 8, T + 11 or
  // T + 14 values).
  std::vector<double> start;
  // ;RhoRY= and ;RhoRM=: fixed at r (held here as t = ln((1 + r)/(1 - r))).
  bool r1_given = false, r2_given = false;
  double t1 = 0.0, t2 = 0.0;
  // Both fixed at 0: the independent form of the probabilities.
  bool independent = false;
  int Coefficients() const { return counts.N1 + counts.N2 + counts.N3; }
};

// The estimates of the last random-parameters fit of the model on the estimation scale (its
// first T + 14 values at most: the coefficients, Mu(01..03), t1, t2, the three constants, their
// scales and Cholesky elements) with the lists' sizes they belong to. The next ;RPM run of the
// model starts there when neither B0QMZ nor the base fits give start values; the plain
// estimator never reads them.
struct MisreportingEstimatesRecord {
  TwoIndexCounts counts;
  std::vector<double> b;  // 1-based; empty before the first fit
};
extern MisreportingEstimatesRecord MisreportingEstimates;

// Forgets the kept estimates (RESET).
void ResetMisreportingEstimates();

}  // namespace tbk

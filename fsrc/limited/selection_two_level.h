// The two-level form of SELECT on two criteria (selection on eligibility and choice): a second
// list of two eligibility indicators e1 and e2. An observation eligible for both criteria
// takes the bivariate probit's coefficients; eligible for one only, that criterion's
// univariate coefficients DELTA1 or DELTA2 (user matrices); the covariance of the first step
// is the user matrix VDELTA. This file reads and checks those inputs and writes the
// frequency box; the estimator itself is selection_two_criteria.cpp.
#pragma once

#include <vector>

namespace tbk {

struct TwoLevelSelection {
  int e1 = 0, e2 = 0;  // the eligibility variables
  std::vector<double> delta1, delta2;
  std::vector<double> vdelta;  // m x m by rows
};

// Eligibility value of the current observation: 0 or 1, -1 when miscoded.
int EligibilityCode(int variable);

// Reads DELTA1 (KA values), DELTA2 (KB values) and VDELTA (m x m, m = KA + KB + 1), counts
// the sample by (e1, e2, A, B) and writes the frequency box; false after a reported error
// (337, 458, 338, 459).
bool ReadTwoLevelSelection(int e1, int e2, int A, int B, int KA, int KB, TwoLevelSelection& out);

}  // namespace tbk

// ;CKR=name on LOGIT and ORDERED: a covariance matrix of the user's in place of the one the
// estimator formed, for the table and everything computed after it. The name is the text after
// the key (at most 8 characters). A matrix of that name with n rows and n columns replaces V
// and the line "Replaced matrix for subsequent computations" is written; any other (or none)
// writes "<name> is the wrong matrix in ;CKR=matrix" and V stays.
//   if (ReplaceCovarianceFromUserMatrix(n, V)) ...  // V[1..n*n], full, by rows
#pragma once

#include <vector>

namespace tbk {

// True when V was replaced; false when the command has no ;CKR= or the matrix did not fit.
bool ReplaceCovarianceFromUserMatrix(int n, std::vector<double>& V);

}  // namespace tbk

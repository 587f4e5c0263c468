// The sequential form of LOGIT (see sequential_logit.h).
#include "fsrc/choice/sequential_logit.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "fsrc/choice/free_parameters.h"
#include "fsrc/choice/logit_command.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/records/logit_criteria_records.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"

namespace tbk {

// Copies the sample into the criterion's record, searches over the nfree free values, then takes
// the estimates, covariance and objective from the covariance step. A false return leaves fit.b,
// fit.V and fit.logl untouched.
bool FitSequentialLogit(const LogitSampleRecord& s, const ParameterRestrictionTable& t, int nfree,
                        const Vec& start, SequentialLogitFit& fit) {
  const int K = s.K;
  const int L = s.J - 1;
  const int n = K * L;
  SequentialLogitSampleRecord q;
  q.K = K;
  q.L = L;
  q.N = s.N;
  q.x.assign(s.x.begin(), s.x.end());
  q.y.assign(s.y.begin(), s.y.end());
  q.first_evaluation = true;
  // The size is also handed to the covariance step: K = 2, L = 2 gives n = 4 and 50 elements.
  const std::size_t big = Z((n + 3) * (n + 3) + 1);
  Vec b(big, 0.0), V;
  for (int i = 1; i <= nfree; ++i) b[Z(i)] = start[Z(i)];
  // Only the address is kept, so t must outlive both calls below.
  q.restrictions = &t;
  if (!SearchFreeParameters(kSequentialLogitCriterionCode, q, std::nullopt, nfree, b)) return false;
  double F = 0.0;
  if (!FallbackCovarianceAtEstimates(t, kSequentialLogitCriterionCode, q, nfree, n, big, b, V, F,
                                     fit.singular)) {
    int err = 0;
    ReportError(137, err);
    SetExitCode(ExitCode::kCriterionNotComputable);
    return false;
  }
  // F is the minimised negative log likelihood.
  fit.logl = -F;
  fit.b.assign(b.begin(), b.begin() + n + 1);
  fit.V.assign(V.begin(), V.begin() + n * n + 1);
  return true;
}

void SequentialLogitProbabilities(int K, int L, const double* x, const double* b, double* P) {
  double reach = 1.0;  // the probability of passing stages 1..j
  for (int j = 0; j <= L; ++j) {
    // The last outcome has no stage of its own and takes what remains, so the P sum to 1: lambdas
    // 0.5 and 0.8 give 0.5, 0.1, 0.4.
    if (j == L) {
      P[j] = reach;
      break;
    }
    double v = 0.0;
    // b is 1-based and x 0-based: with K = 3, stage j = 1 reads b[4..6].
    for (int k = 0; k < K; ++k) v += b[j * K + k + 1] * x[k];
    const double lambda = 1.0 / (1.0 + std::exp(-v));
    P[j] = reach * (1.0 - lambda);
    reach *= lambda;
  }
}

}  // namespace tbk

// The fit with the BHHH covariance (see bhhh_fit.h).
#include "fsrc/choice/bhhh_fit.h"

#include <algorithm>

#include "fsrc/choice/free_parameters.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/results/parameter_labels.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"

namespace tbk {

namespace {

constexpr int kSingularBhhh = 143;
constexpr int kNoFreeParameterError = 46;

}  // namespace

bool FitWithBhhhCovariance(ParameterRestrictionTable& t, const CriterionData& data, int code, int n,
                           const Vec& start, int method, BhhhFit& fit) {
  int err = 0;
  const std::size_t big = Z((n + 3) * (n + 3) + 1);
  Vec b(big, 0.0), work(big, 0.0);
  std::copy(start.begin(), start.begin() + std::min<std::ptrdiff_t>(n + 1, std::ssize(start)),
            b.begin());
  int nfree = n, status = 0;
  if (!ReadFreeStartValues(t, b.data(), n, big, nfree)) return false;
  if (!SearchFreeParameters(code, data, ChosenOptimizerMethod(method), nfree, b)) return false;
  SetExitCode(ExitCode::kCriterionNotComputable);
  Vec H(big, 0.0), gg(big, 0.0);
  CriterionOutput out{.g = Vec1<double>(gg.data(), nfree),
                      .H = Vec1<double>(H.data(), (nfree + 2) * (nfree + 2))};
  EvaluateModelCriterion(code, {.curvature = true}, Vec1<const double>(b.data(), nfree), out, data);
  if (out.err != 0) {
    ReportError(out.err, err);
    return false;
  }
  fit.logl = -out.F;
  double logdet = 0.0;
  InvertPackedSymmetricMatrix(logdet, nfree, H.data(), work.data(), 0, 0, status);
  if (status != 0) {
    ReportError(kSingularBhhh, err);
    SetExitCode(ExitCode::kSingularMatrix);
    return false;
  }
  FinishPackedFreeParameterFit(t, gg, nfree, n, b, H, work);
  fit.b.assign(b.begin(), b.begin() + n + 1);
  fit.V.assign(H.begin(), H.begin() + n * n + 1);
  fit.nfree = nfree;
  return true;
}

}  // namespace tbk

#include "fsrc/estimation/covariance_print_hooks.h"

namespace tbk {

CovariancePrintHooksRecord CovariancePrintHooks;

void PrintCovarianceThroughHook(std::span<const double> a, int n, std::span<int> idx,
                                const std::string& label) {
  if (CovariancePrintHooks.print != nullptr) CovariancePrintHooks.print(a, n, idx, label);
}

}  // namespace tbk

// What the estimators reach of the descriptive printers through a hook that dispatch
// installs: the lower triangle of a covariance (or, with n < 0, correlation) matrix on
// results pages, its rows and columns named by variable numbers (PrintCovarianceMatrix of
// descriptive). Nothing is printed while the slot is empty.
#pragma once

#include <span>
#include <string>

namespace tbk {

struct CovariancePrintHooksRecord {
  // a: |n| x |n| by rows; idx: the variable numbers of the rows and columns; label: the
  // corner label.
  void (*print)(std::span<const double> a, int n, std::span<int> idx,
                const std::string& label) = nullptr;
};
extern CovariancePrintHooksRecord CovariancePrintHooks;

// The installed printer, or nothing while the slot is empty.
void PrintCovarianceThroughHook(std::span<const double> a, int n, std::span<int> idx,
                                const std::string& label);

}  // namespace tbk

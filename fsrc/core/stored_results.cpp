// Storing B, VARB, SIGMA and the result scalars (see stored_results.h). The three matrices
// keep their fixed starts in MatrixWorkArea; only their shapes change.
#include "fsrc/core/stored_results.h"

#include <algorithm>

#include "fsrc/core/errors.h"
#include "fsrc/core/workspace.h"

namespace tbk {

namespace {
ParameterSubsetListRecord ParameterSubsetList;

constexpr int kSlotB = 1, kSlotVarb = 2, kSlotSigma = 3;

void PutFixedMatrix(int slot, int rows, int columns) {
  MatrixTable.rows[static_cast<std::size_t>(slot)] = rows;
  MatrixTable.columns[static_cast<std::size_t>(slot)] = columns;
}

int Start(int slot) {
  return MatrixTable.start[static_cast<std::size_t>(slot)];
}

// The rows and columns of the k x k covariance V that the first d entries of the parameter
// subset name, as the stored d x d covariance.
void StoreSubsetCovariance(const double* V, int k, int d) {
  for (int i = 1; i <= d; ++i)
    for (int j = 1; j <= d; ++j) {
      const int si = ParameterSubsetList.index[static_cast<std::size_t>(i)];
      const int sj = ParameterSubsetList.index[static_cast<std::size_t>(j)];
      SetMatrixWorkElement(V[(si - 1) * k + sj], Start(kSlotVarb) + (i - 1) * d + j - 1);
    }
}

}  // namespace

void StoreEstimationVectors(const double* b, const double* V, const double* s, int k, int m) {
  int err = 0;
  if (k > 0) {
    const int kb = std::min(k, kStoredCoefficientLimit);
    for (int i = 1; i <= kb; ++i) SetMatrixWorkElement(b[i], Start(kSlotB) + i - 1);
    PutFixedMatrix(kSlotB, kb, 1);
    int d = 0;
    bool subset = ParameterSubsetList.count > 0;
    int subset_error = 0;
    if (subset) {
      int n = ParameterSubsetList.count;
      if (n > kStoredCoefficientLimit) {
        n = kStoredCoefficientLimit;
        subset_error = 1;
      }
      for (int i = 1; i <= n; ++i)
        if (ParameterSubsetList.index[static_cast<std::size_t>(i)] > k) {
          ParameterSubsetList.count = 0;
          subset = false;
          ReportError(378, err);
          break;
        }
      if (subset) {
        d = n;
        StoreSubsetCovariance(V, k, d);
      }
    }
    if (!subset) {
      d = std::min(k, kStoredCoefficientLimit);
      for (int i = 1; i <= d; ++i)
        for (int j = 1; j <= d; ++j)
          SetMatrixWorkElement(V[(i - 1) * k + j], Start(kSlotVarb) + (i - 1) * d + j - 1);
    }
    PutFixedMatrix(kSlotVarb, d, d);
    if (k > kStoredCoefficientLimit) ReportError(376, err);
    if (subset && subset_error != 0) ReportError(378, err);
  }
  if (m > 0) {
    const int ms = std::min(m, kStoredSigmaLimit);
    for (int i = 1; i <= ms; ++i) SetMatrixWorkElement(s[i], Start(kSlotSigma) + i - 1);
    PutFixedMatrix(kSlotSigma, ms, 1);
  }
}

double ResultScalar(int slot) {
  return ScalarTable.value[static_cast<std::size_t>(slot)];
}

void SetResultScalar(int slot, double value) {
  ScalarTable.value[static_cast<std::size_t>(slot)] = value;
}

void SetExitCode(ExitCode code) {
  SetResultScalar(kScalarExitcode, static_cast<double>(static_cast<int>(code)));
}

}  // namespace tbk

// The block-diagonal join of two packed matrices (see packed_block_diagonal.h).
#include "fsrc/numerics/packed_block_diagonal.h"

#include "fsrc/numerics/matrix_kernels.h"

namespace tbk {

void JoinPackedBlockDiagonal(double* A, int n, const double* B, int m) {
  // The rows n+1..n+m of the packed (n+m)-order triangle: n zeros, then row j of B.
  int at = n * (n + 1) / 2;
  int from = 0;
  for (int j = 1; j <= m; ++j) {
    for (int k = 1; k <= n; ++k) A[++at] = 0.0;
    for (int k = 1; k <= j; ++k) A[++at] = B[++from];
  }
  UnpackSymmetricMatrix(A, n + m);
}

}  // namespace tbk

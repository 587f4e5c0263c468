// Two packed symmetric matrices joined into one block-diagonal matrix.
#pragma once

namespace tbk {

// A holds an n-order symmetric matrix packed as its lower triangle by rows (A[1..n(n+1)/2]),
// B an m-order one packed the same way. A becomes the full (n+m) x (n+m) matrix diag(A, B) by
// rows (A[1..(n+m)^2]); A must have room for (n+m)^2 + 1 elements.
void JoinPackedBlockDiagonal(double* A, int n, const double* B, int m);

}  // namespace tbk

// Dense matrix kernels: fill, copy, scale and combine arrays of doubles, products of
// row-stored matrices, packing of symmetric matrices, moment accumulation, indexed inner
// products and the parameter-vector utilities used around the optimiser. Every estimator's
// inner loops run through these, so they are leaves: plain loops over caller storage, no
// allocation, no state, no error reporting.
//
// Storage: positions are numbered from 1. Every array argument is a base pointer p with
// p[1] the first element (`Table::base()`, `DynamicTable::base()`). A row-stored m x n
// matrix holds element (i, j) at (i-1)*n + j; a packed symmetric n x n matrix holds its
// lower triangle by rows, element (i, j), j <= i, at i*(i-1)/2 + j.
#pragma once

namespace tbk {

// Position of element (i, j) of a packed symmetric matrix, for any i, j >= 1.
inline int PackedIndex(int i, int j) {
  return i >= j ? i * (i - 1) / 2 + j : j * (j - 1) / 2 + i;
}

// ---- element kernels (k = 1..m*n; nothing happens when m*n <= 0) ----
void FillMatrix(double s, double* A, int m, int n);
// D(k) = S(k) in ascending k; a copy towards the front of the same array is correct.
void CopyMatrix(const double* S, double* D, int m, int n);
void ScaleMatrix(double* C, double s, const double* A, int m, int n);
// C(k) = a*A(k) + b*B(k); C may be A or B.
void CombineMatrices(double* C, double a, const double* A, double b, const double* B, int m, int n);
// z(k) = w(k)*x(k) (mode 0) or w(k)*x(idx(k)) (any other mode).
void MultiplyElementsIndexed(double* z, const double* w, const double* x, const int* idx, int m,
                             int n, int mode);
// Mode 0: A(k) := 1/A(k), stopping with status 1 at the first |A(k)| <= 1e-10.
// Other modes: A(k) = C(k)*B(k).
void InvertOrMultiplyElements(double* A, const double* B, const double* C, int m, int n, int mode,
                              int& status);

// ---- vector kernels (i = 1..n) ----
// Sum of X(i)*Y(j), j = i (mode 0) or idx(i) (other modes); 0 when n <= 0.
double DotProductIndexed(const double* X, const double* Y, const int* idx, int n, int mode);
// The nine indexed vector operations (modes 1..9; others act as mode 1).
void VectorOpIndexed(double* A, const double* B, const int* idx, double s, int n, int mode);
void MultiplyVectorsScaled(double* z, const double* x, const double* y, double s, int n);
// y := x without element r (n >= 2).
void CopyVectorSkippingElement(const double* x, double* y, int n, int r);

// ---- products and shapes (outputs must not share storage with inputs) ----
// C (m x n) = A (m x k) * B (k x n).
void MultiplyMatrices(const double* A, const double* B, double* C, int m, int k, int n);
// C (m x n) = A'B for A (k x m), B (k x n).
void MultiplyTransposedMatrix(const double* A, const double* B, double* C, int k, int m, int n);
// C (m x n) += A'B for A (k x m), B (k x n).
void AccumulateTransposedProduct(const double* A, const double* B, double* C, int k, int m, int n);
// C (m x n) = A B' for A (m x k), B (n x k); each element's terms summed in index order.
void MultiplyByTransposedMatrix(const double* A, const double* B, double* C, int m, int k, int n);
// C (m x n) = A (m x k) * B (k x n) with the zero entries of A passed over (their terms are not
// added, so an Inf or NaN of B they would meet stays out of C).
void MultiplyMatricesSkippingZeros(const double* A, const double* B, double* C, int m, int k,
                                   int n);
// C (packed) = L*L' for a packed lower-triangular L; x and y are n-element work vectors.
void MultiplyPackedLowerByTranspose(int n, const double* L, double* C, double* x, double* y);
// C (m x n) = A (m x n) * S, S an n x n symmetric matrix held packed; C must not be A.
void MultiplyByPackedSymmetric(double* C, const double* A, const double* S, int m, int n);
// out (m x m) = G V G' for G (m x n) and V (n x n), the delta method's covariance of a transform
// with Jacobian G; each element's terms summed in index order. out must not be G or V.
void CarryCovarianceByJacobian(int m, int n, const double* G, const double* V, double* out);
// The same for a square Jacobian (m = n).
void CarryCovarianceByJacobian(int n, const double* G, const double* V, double* out);
// G V G' with the zero entries of G passed over in G V (MultiplyMatricesSkippingZeros).
void CarryCovarianceBySparseJacobian(int m, int n, const double* G, const double* V, double* out);
// B (n x m) = A' for A (m x n).
void TransposeMatrix(const double* A, double* B, int m, int n);
// In place: full n x n (lower triangle read) to packed, and packed to full symmetric.
void PackSymmetricMatrix(double* A, int n);
void UnpackSymmetricMatrix(double* A, int n);
// B (packed, order n-1) = A (packed, order n, room for n*n) without row and column r.
void RemovePackedRowColumn(double* A, double* B, int n, int r);

// ---- moments and quadratic forms ----
// S (packed n x n) += w * z z', z(i) = x(idx(i)) when useIdx = 1, x(i) when useIdx = 0.
void AccumulateCrossProducts(double* S, const double* x, const int* idx, int n, double w,
                             int useIdx);
// S (packed n x n) += the sum over r = 1..rows of w(r) z_r z_r', where z_r(i) =
// Z[(r-1)*stride + i] (the rows one after another, stride >= n values each) and w = nullptr
// means weights of 1. Every element adds its rows in order, each term formed as
// AccumulateCrossProducts forms it, so the sums equal those of `rows` calls of
// AccumulateCrossProducts to the last bit; the rows are only worked through in a better
// order for the machine.
void AccumulateCrossProductRows(double* S, const double* Z, int n, int stride, int rows,
                                const double* w);
// y = -V g for a packed symmetric V.
void NegatedPackedProduct(int n, const double* V, const double* g, double* y);
// S (m x m) gets s * D V D' (D m x n row-stored, V n x n packed or full); see the mode rules.
void AccumulatePackedQuadraticForm(double* S, const double* D, const double* V, int m, int n,
                                   int packedV, int mode);

// ---- parameter-vector utilities ----
// Moves parameters (mode 1, a vector) or a full symmetric matrix (mode 2) to the positions
// that map gives for each source position.
void ReorderParameters(double* X, int n, int m, int mode, const int* map);

// The parameter restrictions of a model as the expansion reads them. The estimation
// framework owns the restriction table and hands a view of it here.
struct ParameterRestrictionView {
  int linearCount = 0;                  // linear restrictions, in force when positive
  int fullCount = 0;                    // K
  int freeCount = 0;                    // L
  double* transform = nullptr;          // T, L x K by rows (base pointer); scratch-restored
  const double* offset = nullptr;       // q, K doubles (base pointer)
  int fixedInForce = 0;                 // the fixed-value form is in force when nonzero
  const int* entries = nullptr;         // per full parameter: e > 0 free number, e <= 0 fixed |e|
  const double* fixedValues = nullptr;  // the fixed-value list (base pointer)
};

// Expands the free parameters (mode 1) or their packed covariance (mode 2) to the full set.
void ExpandRestrictedParametersWith(const ParameterRestrictionView& r, double* theta, double* out,
                                    int n, int mode);

}  // namespace tbk

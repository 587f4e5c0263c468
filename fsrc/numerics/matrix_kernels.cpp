// Dense matrix kernels over caller storage (see matrix_kernels.h for the storage rules).
// These are the innermost loops of every estimator: no allocation, no bounds checks, no
// calls except to other kernels of this file. Where a loop order differs from the obvious
// one (the products), each output element still receives its terms in the same order, so
// the results are the same to the last bit.
#include "fsrc/numerics/matrix_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace tbk {

namespace {

// Above this order the moment kernel reads x through idx directly instead of gathering
// the observation into a stack buffer first.
constexpr int kGatherLimit = 512;

}  // namespace

void FillMatrix(double s, double* A, int m, int n) {
  const long long count = static_cast<long long>(m) * n;
  for (long long k = 1; k <= count; ++k) A[k] = s;
}

void CopyMatrix(const double* S, double* D, int m, int n) {
  const long long count = static_cast<long long>(m) * n;
  if (count <= 0 || S == D) return;
  // memmove gives the ascending-copy result for a front-ward copy within one array and a
  // true copy in every other case.
  std::memmove(D + 1, S + 1, static_cast<std::size_t>(count) * sizeof(double));
}

void ScaleMatrix(double* C, double s, const double* A, int m, int n) {
  const long long count = static_cast<long long>(m) * n;
  for (long long k = 1; k <= count; ++k) C[k] = s * A[k];
}

void CombineMatrices(double* C, double a, const double* A, double b, const double* B, int m,
                     int n) {
  const long long count = static_cast<long long>(m) * n;
  for (long long k = 1; k <= count; ++k) C[k] = a * A[k] + b * B[k];
}

void MultiplyElementsIndexed(double* z, const double* w, const double* x, const int* idx, int m,
                             int n, int mode) {
  const long long count = static_cast<long long>(m) * n;
  if (mode == 0) {
    for (long long k = 1; k <= count; ++k) z[k] = w[k] * x[k];
  } else {
    for (long long k = 1; k <= count; ++k) z[k] = w[k] * x[idx[k]];
  }
}

void InvertOrMultiplyElements(double* A, const double* B, const double* C, int m, int n, int mode,
                              int& status) {
  status = 0;
  const long long count = static_cast<long long>(m) * n;
  if (mode == 0) {
    for (long long k = 1; k <= count; ++k) {
      if (std::fabs(A[k]) <= 1e-10) {
        status = 1;
        return;
      }
      A[k] = 1.0 / A[k];
    }
  } else {
    for (long long k = 1; k <= count; ++k) A[k] = C[k] * B[k];
  }
}

double DotProductIndexed(const double* X, const double* Y, const int* idx, int n, int mode) {
  double sum = 0.0;
  if (mode == 0) {
    for (int i = 1; i <= n; ++i) sum += X[i] * Y[i];
  } else {
    for (int i = 1; i <= n; ++i) sum += X[i] * Y[idx[i]];
  }
  return sum;
}

void VectorOpIndexed(double* A, const double* B, const int* idx, double s, int n, int mode) {
  switch (mode) {
    case 2:
      for (int i = 1; i <= n; ++i) A[i] += s * B[idx[i]];
      break;
    case 3:
      for (int i = 1; i <= n; ++i) A[idx[i]] = B[i];
      break;
    case 4:
      for (int i = 1; i <= n; ++i) A[idx[i]] = s;
      break;
    case 5:
      for (int i = 1; i <= n; ++i) A[i] = B[idx[i]];
      break;
    case 6:
      for (int i = 1; i <= n; ++i) A[i] += s * B[i];
      break;
    case 7:
      for (int i = 1; i <= n; ++i) A[i] += s * B[i] * B[i];
      break;
    case 8:
      for (int i = 1; i <= n; ++i) A[i] += s * B[idx[i]] * B[idx[i]];
      break;
    case 9:
      for (int i = 1; i <= n; ++i) A[i] = B[i] > 0.0 ? std::sqrt(B[i]) : 0.0;
      break;
    default:  // mode 1 and every mode outside 2..9
      for (int i = 1; i <= n; ++i) A[i] = s * B[idx[i]];
      break;
  }
}

void MultiplyVectorsScaled(double* z, const double* x, const double* y, double s, int n) {
  for (int i = 1; i <= n; ++i) z[i] = y[i] * x[i] * s;
}

void CopyVectorSkippingElement(const double* x, double* y, int n, int r) {
  if (n <= 1) return;
  int k = 0;
  for (int i = 1; i <= n; ++i)
    if (i != r) y[++k] = x[i];
}

void MultiplyMatrices(const double* A, const double* B, double* C, int m, int k, int n) {
  FillMatrix(0.0, C, m, n);
  if (m <= 0 || n <= 0) return;
  // Loop order i, inner index, j: every C(i, j) still receives its terms in inner-index order.
  for (int i = 1; i <= m; ++i) {
    double* c = C + static_cast<long long>(i - 1) * n;
    const double* a = A + static_cast<long long>(i - 1) * k;
    for (int l = 1; l <= k; ++l) {
      const double ail = a[l];
      const double* b = B + static_cast<long long>(l - 1) * n;
      for (int j = 1; j <= n; ++j) c[j] += ail * b[j];
    }
  }
}

void CarryCovarianceByJacobian(int m, int n, const double* G, const double* V, double* out) {
  // Row-major with n columns (G, V, GV) or m columns (out), element 0 unused.
  const auto at = [](int i, int j, int columns) {
    return static_cast<long long>(i - 1) * columns + j;
  };
  std::vector<double> GV(static_cast<std::size_t>(m) * static_cast<std::size_t>(n) + 1, 0.0);
  for (int i = 1; i <= m; ++i)
    for (int j = 1; j <= n; ++j) {
      double sum = 0.0;
      for (int k = 1; k <= n; ++k) sum += G[at(i, k, n)] * V[at(k, j, n)];
      GV[at(i, j, n)] = sum;
    }
  MultiplyByTransposedMatrix(GV.data(), G, out, m, n, m);
}

void MultiplyByTransposedMatrix(const double* A, const double* B, double* C, int m, int k, int n) {
  for (int i = 1; i <= m; ++i) {
    const double* a = A + static_cast<long long>(i - 1) * k;
    for (int j = 1; j <= n; ++j) {
      const double* b = B + static_cast<long long>(j - 1) * k;
      double sum = 0.0;
      for (int l = 1; l <= k; ++l) sum += a[l] * b[l];
      C[static_cast<long long>(i - 1) * n + j] = sum;
    }
  }
}

void CarryCovarianceByJacobian(int n, const double* G, const double* V, double* out) {
  CarryCovarianceByJacobian(n, n, G, V, out);
}

void CarryCovarianceBySparseJacobian(int m, int n, const double* G, const double* V, double* out) {
  std::vector<double> GV(static_cast<std::size_t>(m) * static_cast<std::size_t>(n) + 1, 0.0);
  MultiplyMatricesSkippingZeros(G, V, GV.data(), m, n, n);
  MultiplyByTransposedMatrix(GV.data(), G, out, m, n, m);
}

void MultiplyMatricesSkippingZeros(const double* A, const double* B, double* C, int m, int k,
                                   int n) {
  FillMatrix(0.0, C, m, n);
  for (int i = 1; i <= m; ++i) {
    double* c = C + static_cast<long long>(i - 1) * n;
    const double* a = A + static_cast<long long>(i - 1) * k;
    for (int l = 1; l <= k; ++l) {
      const double ail = a[l];
      if (ail == 0.0) continue;
      const double* b = B + static_cast<long long>(l - 1) * n;
      for (int j = 1; j <= n; ++j) c[j] += ail * b[j];
    }
  }
}

void MultiplyTransposedMatrix(const double* A, const double* B, double* C, int k, int m, int n) {
  FillMatrix(0.0, C, m, n);
  AccumulateTransposedProduct(A, B, C, k, m, n);
}

void AccumulateTransposedProduct(const double* A, const double* B, double* C, int k, int m, int n) {
  if (m <= 0 || n <= 0) return;
  for (int r = 1; r <= k; ++r) {
    const double* a = A + static_cast<long long>(r - 1) * m;
    const double* b = B + static_cast<long long>(r - 1) * n;
    for (int i = 1; i <= m; ++i) {
      const double ari = a[i];
      double* c = C + static_cast<long long>(i - 1) * n;
      for (int j = 1; j <= n; ++j) c[j] += ari * b[j];
    }
  }
}

void MultiplyPackedLowerByTranspose(int n, const double* L, double* C, double* x, double* y) {
  int next = 0;
  for (int i = 1; i <= n; ++i) {
    const double* rowi = L + i * (i - 1) / 2;
    for (int c = 1; c <= n; ++c) x[c] = c <= i ? rowi[c] : 0.0;
    for (int j = 1; j <= i; ++j) {
      const double* rowj = L + j * (j - 1) / 2;
      for (int c = 1; c <= n; ++c) y[c] = c <= j ? rowj[c] : 0.0;
      C[++next] = DotProductIndexed(x, y, nullptr, n, 0);
    }
  }
}

void MultiplyByPackedSymmetric(double* C, const double* A, const double* S, int m, int n) {
  FillMatrix(0.0, C, m, n);
  for (int i = 1; i <= m; ++i) {
    const double* a = A + static_cast<long long>(i - 1) * n;
    double* c = C + static_cast<long long>(i - 1) * n;
    for (int k = 1; k <= n; ++k) {
      const double x = a[k];
      for (int j = 1; j <= n; ++j) c[j] += x * S[PackedIndex(k, j)];
    }
  }
}

void TransposeMatrix(const double* A, double* B, int m, int n) {
  if (A == B && (m == 1 || n == 1)) return;  // a vector is its own transpose in row storage
  for (int i = 1; i <= m; ++i)
    for (int j = 1; j <= n; ++j)
      B[static_cast<long long>(j - 1) * m + i] = A[static_cast<long long>(i - 1) * n + j];
}

void PackSymmetricMatrix(double* A, int n) {
  // Packed positions never run ahead of the full positions they are read from.
  long long p = 0;
  for (int i = 1; i <= n; ++i) {
    const long long row = static_cast<long long>(i - 1) * n;
    for (int j = 1; j <= i; ++j) A[++p] = A[row + j];
  }
}

void UnpackSymmetricMatrix(double* A, int n) {
  if (n <= 1) return;
  if (n == 2) {
    A[4] = A[3];
    A[3] = A[2];
    return;
  }
  // From the last row down every lower-triangle element is read before its packed position
  // is overwritten; the upper-triangle values written here may be stale and are replaced.
  for (int r = n; r >= 1; --r) {
    const long long row = static_cast<long long>(r - 1) * n;
    for (int c = 1; c <= n; ++c) A[row + c] = A[PackedIndex(r, c)];
  }
  for (int i = 1; i <= n; ++i)
    for (int j = i; j <= n; ++j)
      A[static_cast<long long>(i - 1) * n + j] = A[static_cast<long long>(j - 1) * n + i];
}

void RemovePackedRowColumn(double* A, double* B, int n, int r) {
  if (n <= 1) return;
  // Read straight from the packed form: A keeps its packed contents, as the caller expects.
  int next = 0;
  for (int i = 1; i <= n; ++i) {
    if (i == r) continue;
    for (int j = 1; j <= i; ++j)
      if (j != r) B[++next] = A[PackedIndex(i, j)];
  }
}

void AccumulateCrossProducts(double* S, const double* x, const int* idx, int n, double w,
                             int useIdx) {
  if (n <= 0) return;
  const double* z = x;
  double gathered[kGatherLimit + 1];
  if (useIdx == 1) {
    if (n > kGatherLimit) {
      long long p = 0;
      for (int i = 1; i <= n; ++i) {
        const double zi = x[idx[i]];
        for (int j = 1; j <= i; ++j) S[++p] += (x[idx[j]] * zi) * w;
      }
      return;
    }
    for (int i = 1; i <= n; ++i) gathered[i] = x[idx[i]];
    z = gathered;
  }
  double* row = S;  // row[j] is packed element (i, j)
  if (w == 1.0) {
    // (z_j * z_i) * 1.0 is z_j * z_i exactly: the unweighted case skips the multiply.
    for (int i = 1; i <= n; ++i) {
      const double zi = z[i];
      for (int j = 1; j <= i; ++j) row[j] += z[j] * zi;
      row += i;
    }
  } else {
    for (int i = 1; i <= n; ++i) {
      const double zi = z[i];
      for (int j = 1; j <= i; ++j) row[j] += (z[j] * zi) * w;
      row += i;
    }
  }
}

namespace {

// Two doubles handled as one (lane by lane, each lane an ordinary double operation).
typedef double Pair __attribute__((vector_size(16)));

Pair LoadPair(const double* p) {
  Pair v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}
void StorePair(double* p, Pair v) {
  __builtin_memcpy(p, &v, sizeof v);
}

// One tile of the packed matrix: rows i0 .. i0 + NI - 1, columns j0 .. j0 + NJ - 1, over the
// rows of Z. Each element has an accumulator of its own (a lane of a pair, or a scalar for an
// odd last column) that adds the rows in order; elements above the diagonal (j > i) are
// worked out alongside and dropped.
template <int NI, int NJ, bool weighted>
void CrossProductTile(double* S, const double* Z, int stride, int rows, const double* w, int i0,
                      int j0) {
  constexpr int NP = NJ / 2;  // pairs of columns
  constexpr bool kOdd = NJ % 2 == 1;
  auto element = [&](int i, int j) -> double& { return S[i * (i - 1) / 2 + j]; };
  Pair acc[NI][NP > 0 ? NP : 1] = {};
  double last[NI] = {};
  for (int a = 0; a < NI; ++a) {
    const int i = i0 + a;
    for (int p = 0; p < NP; ++p) {
      const int j = j0 + 2 * p;
      if (j + 1 <= i) {
        acc[a][p] = LoadPair(&element(i, j));
      } else if (j <= i) {
        acc[a][p][0] = element(i, j);
      }
    }
    if (kOdd && j0 + NJ - 1 <= i) last[a] = element(i, j0 + NJ - 1);
  }
  const double* z = Z;  // z[i] is element i of the current row
  for (int r = 1; r <= rows; ++r, z += stride) {
    Pair zj[NP > 0 ? NP : 1];
#pragma GCC unroll 4
    for (int p = 0; p < NP; ++p) zj[p] = LoadPair(z + j0 + 2 * p);
    const double zl = kOdd ? z[j0 + NJ - 1] : 0.0;
#pragma GCC unroll 4
    for (int a = 0; a < NI; ++a) {
      const double zi = z[i0 + a];
#pragma GCC unroll 4
      for (int p = 0; p < NP; ++p) {
        if constexpr (weighted)
          acc[a][p] += (zj[p] * zi) * w[r];
        else
          acc[a][p] += zj[p] * zi;
      }
      if constexpr (kOdd) {
        if constexpr (weighted)
          last[a] += (zl * zi) * w[r];
        else
          last[a] += zl * zi;
      }
    }
  }
  for (int a = 0; a < NI; ++a) {
    const int i = i0 + a;
    for (int p = 0; p < NP; ++p) {
      const int j = j0 + 2 * p;
      if (j + 1 <= i) {
        StorePair(&element(i, j), acc[a][p]);
      } else if (j <= i) {
        element(i, j) = acc[a][p][0];
      }
    }
    if (kOdd && j0 + NJ - 1 <= i) element(i, j0 + NJ - 1) = last[a];
  }
}

template <int NI, bool weighted>
void CrossProductTileRow(double* S, const double* Z, int stride, int rows, const double* w, int i0,
                         int nj, int j0) {
  switch (nj) {
    case 1:
      return CrossProductTile<NI, 1, weighted>(S, Z, stride, rows, w, i0, j0);
    case 2:
      return CrossProductTile<NI, 2, weighted>(S, Z, stride, rows, w, i0, j0);
    case 3:
      return CrossProductTile<NI, 3, weighted>(S, Z, stride, rows, w, i0, j0);
    default:
      return CrossProductTile<NI, 4, weighted>(S, Z, stride, rows, w, i0, j0);
  }
}

// The lower triangle in tiles of up to 4 x 4 elements.
template <bool weighted>
void CrossProductRows(double* S, const double* Z, int n, int stride, int rows, const double* w) {
  for (int i0 = 1; i0 <= n; i0 += 4) {
    const int ni = std::min(4, n - i0 + 1);
    const int last_row = i0 + ni - 1;
    for (int j0 = 1; j0 <= last_row; j0 += 4) {
      const int nj = std::min(4, last_row - j0 + 1);
      switch (ni) {
        case 1:
          CrossProductTileRow<1, weighted>(S, Z, stride, rows, w, i0, nj, j0);
          break;
        case 2:
          CrossProductTileRow<2, weighted>(S, Z, stride, rows, w, i0, nj, j0);
          break;
        case 3:
          CrossProductTileRow<3, weighted>(S, Z, stride, rows, w, i0, nj, j0);
          break;
        default:
          CrossProductTileRow<4, weighted>(S, Z, stride, rows, w, i0, nj, j0);
          break;
      }
    }
  }
}

}  // namespace

void AccumulateCrossProductRows(double* S, const double* Z, int n, int stride, int rows,
                                const double* w) {
  if (n <= 0 || rows <= 0) return;
  bool unit = w == nullptr;
  if (!unit) {
    // (z_j z_i) * 1.0 is z_j z_i exactly: a block of unit weights skips the multiply.
    unit = true;
    for (int r = 1; r <= rows && unit; ++r) unit = w[r] == 1.0;
  }
  if (unit)
    CrossProductRows<false>(S, Z, n, stride, rows, nullptr);
  else
    CrossProductRows<true>(S, Z, n, stride, rows, w);
}

void NegatedPackedProduct(int n, const double* V, const double* g, double* y) {
  for (int i = 1; i <= n; ++i) {
    double yi = 0.0;
    for (int j = 1; j <= n; ++j) yi -= V[PackedIndex(i, j)] * g[j];
    y[i] = yi;
  }
}

namespace {

// t(k) = sum over l of D(j, l) V(k, l), k = 1..n: row j of D times V.
void RowTimesSymmetric(const double* dj, const double* V, int n, int packedV, double* t) {
  for (int k = 1; k <= n; ++k) {
    double sum = 0.0;
    if (packedV == 1) {
      for (int l = 1; l <= n; ++l) sum += dj[l] * V[PackedIndex(k, l)];
    } else {
      const double* vk = V + static_cast<long long>(k - 1) * n;
      for (int l = 1; l <= n; ++l) sum += dj[l] * vk[l];
    }
    t[k] = sum;
  }
}

// Element k of row j of D times V: sum over l of D(j, l) V(k, l).
inline double RowTimesSymmetricColumn(const double* dj, const double* V, int n, int packedV,
                                      int k) {
  double t = 0.0;
  if (packedV == 1) {
    for (int l = 1; l <= n; ++l) t += dj[l] * V[PackedIndex(k, l)];
  } else {
    const double* vk = V + static_cast<long long>(k - 1) * n;
    for (int l = 1; l <= n; ++l) t += dj[l] * vk[l];
  }
  return t;
}

}  // namespace

void AccumulatePackedQuadraticForm(double* S, const double* D, const double* V, int m, int n,
                                   int packedV, int mode) {
  const double s = mode == -1 ? -1.0 : 1.0;
  if (mode >= 0) FillMatrix(0.0, S, m * (m + 1) / 2, 1);
  if (n <= kGatherLimit) {
    // Row j of D V is shared by every element (i, j), i >= j: form it once per j. Each
    // element still sums the same terms in the same order as the direct loop below.
    double t[kGatherLimit + 1];
    for (int j = 1; j <= m; ++j) {
      RowTimesSymmetric(D + static_cast<long long>(j - 1) * n, V, n, packedV, t);
      for (int i = j; i <= m; ++i) {
        const double* di = D + static_cast<long long>(i - 1) * n;
        double sum = 0.0;
        for (int k = 1; k <= n; ++k) sum += di[k] * t[k];
        S[PackedIndex(i, j)] += s * sum;
      }
    }
  } else {
    int next = 0;
    for (int i = 1; i <= m; ++i) {
      const double* di = D + static_cast<long long>(i - 1) * n;
      for (int j = 1; j <= i; ++j) {
        const double* dj = D + static_cast<long long>(j - 1) * n;
        double sum = 0.0;
        for (int k = 1; k <= n; ++k) {
          const double t = RowTimesSymmetricColumn(dj, V, n, packedV, k);
          sum += di[k] * t;
        }
        S[++next] += s * sum;
      }
    }
  }
  if (mode == 0) UnpackSymmetricMatrix(S, m);
}

namespace {

// Element (i, j) of the reordered packed matrix into X(target): every (a, b) with map(a) = i
// and map(b) = j is copied in turn, so the last one found stays.
void CopyReorderedElement(double* X, int n, const int* map, int i, int j, int target) {
  for (int a = 1; a <= n; ++a) {
    if (map[a] != i) continue;
    for (int b = 1; b <= n; ++b)
      if (map[b] == j) X[target] = X[PackedIndex(a, b)];
  }
}

}  // namespace

void ReorderParameters(double* X, int n, int m, int mode, const int* map) {
  if (mode == 1) {
    for (int i = 1; i <= m; ++i)
      for (int j = 1; j <= n; ++j)
        if (map[j] == i) X[i] = X[j];
    return;
  }
  if (mode != 2) return;
  PackSymmetricMatrix(X, n);
  const int base = n * (n + 1) / 2;
  int k = 0;
  for (int i = 1; i <= m; ++i) {
    for (int j = 1; j <= i; ++j) {
      ++k;
      CopyReorderedElement(X, n, map, i, j, base + k);
    }
  }
  CopyMatrix(X + base, X, m * (m + 1) / 2, 1);
  UnpackSymmetricMatrix(X, m);
}

void ExpandRestrictedParametersWith(const ParameterRestrictionView& r, double* theta, double* out,
                                    int n, int mode) {
  const int K = r.fullCount;
  const int L = r.freeCount;
  if (r.linearCount > 0) {
    if (mode == 1) {
      // b(k) = sum over l of theta(l) * T(l, k), plus q(k).
      MultiplyMatrices(theta, r.transform, out, 1, L, K);
      CombineMatrices(out, 1.0, out, 1.0, r.offset, K, 1);
      CopyMatrix(out, theta, K, 1);
    } else if (mode == 2) {
      // T'VT with theta as scratch for T, and T's own storage holding T' meanwhile.
      CopyMatrix(theta, out, L * (L + 1) / 2, 1);  // out := V
      CopyMatrix(r.transform, theta, L, K);        // theta := T
      TransposeMatrix(theta, r.transform, L, K);   // T storage := T' (K x L)
      AccumulatePackedQuadraticForm(theta, r.transform, out, K, L, 1, 1);
      CopyMatrix(theta, out, K * (K + 1) / 2, 1);  // out := T'VT
      TransposeMatrix(r.transform, theta, K, L);   // theta := T
      CopyMatrix(theta, r.transform, L, K);        // T restored
      CopyMatrix(out, theta, K * (K + 1) / 2, 1);
    }
    return;
  }
  if (r.fixedInForce == 0) return;
  if (mode == 1) {
    for (int i = 1; i <= n; ++i) {
      const int e = r.entries[i];
      out[i] = e > 0 ? theta[e] : (e < 0 ? r.fixedValues[-e] : 0.0);
    }
    CopyMatrix(out, theta, n, 1);
    return;
  }
  int next = 0;
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= i; ++j) {
      const int a = r.entries[i];
      const int b = r.entries[j];
      out[++next] = (a > 0 && b > 0) ? theta[PackedIndex(a, b)] : 0.0;
    }
  }
  CopyMatrix(out, theta, n * (n + 1) / 2, 1);
}

}  // namespace tbk

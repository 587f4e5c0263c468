// Eigenvalues and matrix roots (see eigenvalues.h). The symmetric routine is the cyclic
// threshold Jacobi method: every off-diagonal element at or above the current threshold is
// rotated away, sweep after sweep, and the threshold shrinks by the order of the matrix until
// it falls below 1e-12 of the off-diagonal norm. The general routine balances the matrix,
// reduces it to Hessenberg form by Gaussian elimination with pivoting and finds the
// eigenvalues by Francis' double-shift QR iteration with the classical exceptional shifts.
#include "fsrc/numerics/eigenvalues.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/views.h"

namespace tbk {
namespace {

// Element (i, j) of a general matrix stored column after column with leading dimension nm.
struct ColumnMajor {
  double* a;
  int nm;
  double& operator()(int i, int j) const { return a[(j - 1) * nm + i]; }
};

// One Jacobi rotation that annihilates the packed element (l, m); the eigenvector rows l and
// m of R turn with it.
void RotatePair(int n, double* A, double* R, int l, int m) {
  auto a = [A](int i, int j) -> double& { return A[PackedIndex(i, j)]; };
  const double all = a(l, l), amm = a(m, m), alm = a(l, m);
  const double x = 0.5 * (all - amm);
  double y = -alm / std::hypot(alm, x);
  if (x < 0.0) y = -y;
  const double sinx = y / std::sqrt(2.0 * (1.0 + std::sqrt(std::max(0.0, 1.0 - y * y))));
  const double sin2 = sinx * sinx;
  const double cosx = std::sqrt(1.0 - sin2);
  const double cos2 = cosx * cosx;
  const double sincos = sinx * cosx;
  for (int i = 1; i <= n; ++i) {
    if (i == l || i == m) continue;
    const double il = a(i, l), im = a(i, m);
    a(i, l) = il * cosx - im * sinx;
    a(i, m) = il * sinx + im * cosx;
  }
  double* rl = R + (l - 1) * n;
  double* rm = R + (m - 1) * n;
  for (int i = 1; i <= n; ++i) {
    const double li = rl[i], mi = rm[i];
    rl[i] = li * cosx - mi * sinx;
    rm[i] = li * sinx + mi * cosx;
  }
  const double twice = 2.0 * alm * sincos;
  a(l, m) = (all - amm) * sincos + alm * (cos2 - sin2);
  a(l, l) = all * cos2 + amm * sin2 - twice;
  a(m, m) = all * sin2 + amm * cos2 + twice;
}

// One sweep over the pairs (l, m), l < m, rotating away every element at or above thr in
// size; whether any was.
bool SweepAboveThreshold(int n, double* A, double* R, double thr) {
  bool rotated = false;
  for (int l = 1; l < n; ++l)
    for (int m = l + 1; m <= n; ++m)
      if (std::fabs(A[PackedIndex(l, m)]) >= thr) {
        rotated = true;
        RotatePair(n, A, R, l, m);
      }
  return rotated;
}

// |a| with the sign of b (a zero b counts as positive).
double Sign(double a, double b) {
  return b >= 0.0 ? std::fabs(a) : -std::fabs(a);
}

double Modulus(double re, double im) {
  return std::sqrt(re * re + im * im);
}

// The two roots of the trailing 2 x 2 block, with the shifts t so far added back, into
// wr[0..1] and wi[0..1].
void StoreTwoRoots(double x, double y, double w, double t, double* wr, double* wi) {
  const double p = 0.5 * (y - x);
  const double q = p * p + w;
  double z = std::sqrt(std::fabs(q));
  x += t;
  if (q >= 0.0) {
    z = p + Sign(z, p);
    wr[0] = wr[1] = x + z;
    if (z != 0.0) wr[1] = x - w / z;
    wi[0] = wi[1] = 0.0;
  } else {
    wr[0] = wr[1] = x + p;
    wi[1] = z;
    wi[0] = -z;
  }
}

// The double-shift QR step on rows and columns l..nn of the Hessenberg matrix, starting at row
// m with the first column of the shifted product scaled to (p, q, r).
void DoubleShiftQrStep(ColumnMajor a, int l, int m, int nn, double p, double q, double r) {
  double x = 0.0, y = 0.0, z = 0.0;
  for (int k = m; k <= nn - 1; ++k) {
    if (k != m) {
      p = a(k, k - 1);
      q = a(k + 1, k - 1);
      r = k != nn - 1 ? a(k + 2, k - 1) : 0.0;
      x = std::fabs(p) + std::fabs(q) + std::fabs(r);
      if (x != 0.0) {
        p /= x;
        q /= x;
        r /= x;
      }
    }
    const double s = Sign(std::sqrt(p * p + q * q + r * r), p);
    if (s == 0.0) continue;
    if (k == m) {
      if (l != m) a(k, k - 1) = -a(k, k - 1);
    } else {
      a(k, k - 1) = -s * x;
    }
    p += s;
    x = p / s;
    y = q / s;
    z = r / s;
    q /= p;
    r /= p;
    for (int j = k; j <= nn; ++j) {
      p = a(k, j) + q * a(k + 1, j);
      if (k != nn - 1) {
        p += r * a(k + 2, j);
        a(k + 2, j) -= p * z;
      }
      a(k + 1, j) -= p * y;
      a(k, j) -= p * x;
    }
    const int last = std::min(nn, k + 3);
    for (int i = l; i <= last; ++i) {
      p = x * a(i, k) + y * a(i, k + 1);
      if (k != nn - 1) {
        p += z * a(i, k + 2);
        a(i, k + 2) -= p * r;
      }
      a(i, k + 1) -= p * q;
      a(i, k) -= p;
    }
  }
}

}  // namespace

void ComputeEigenJacobi(int n, double* A, double* R) {
  if (n <= 0) return;
  const PackedSym<double> a(A, n);
  const Mat1<double> r(R, n, n);  // eigenvector k in row k
  for (int k = 1; k <= n; ++k)
    for (int i = 1; i <= n; ++i) r(k, i) = k == i ? 1.0 : 0.0;

  double anorm = 0.0;
  for (int i = 2; i <= n; ++i)
    for (int j = 1; j < i; ++j) anorm += a(i, j) * a(i, j);
  if (anorm > 0.0) {
    anorm = std::sqrt(2.0 * anorm);
    const double last = anorm * kJacobiRange / n;
    double thr = anorm;
    // A norm so small that its last threshold underflows leaves nothing worth rotating.
    while (last > 0.0 && thr > last) {
      thr /= n;
      bool rotated = true;
      while (rotated) rotated = SweepAboveThreshold(n, A, R, thr);
    }
  }

  // Descending eigenvalues, the eigenvector rows moving with them.
  for (int i = 1; i <= n; ++i)
    for (int j = i; j <= n; ++j)
      if (a(i, i) < a(j, j)) {
        std::swap(a(i, i), a(j, j));
        for (int k = 1; k <= n; ++k) std::swap(r(i, k), r(j, k));
      }

  for (int i = 1; i <= n; ++i) A[i] = a(i, i);
  for (int k = 1; k <= n; ++k) {
    double length = 0.0;
    for (int i = 1; i <= n; ++i) length += r(k, i) * r(k, i);
    length = std::sqrt(length);
    R[n * n + k] = length;
    for (int i = 1; i <= n; ++i) r(k, i) /= length;
  }
  for (int k = 1; k <= n; ++k) A[n + k] = R[n * n + k];
}

void BalanceMatrix(double* A, int n, int nm) {
  constexpr double kRadix = 2.0;
  constexpr double kRadixSquared = kRadix * kRadix;
  const ColumnMajor a{A, nm};
  bool changed = true;
  while (changed) {
    changed = false;
    for (int i = 1; i <= n; ++i) {
      double c = 0.0, r = 0.0;
      for (int j = 1; j <= n; ++j)
        if (j != i) {
          c += std::fabs(a(j, i));
          r += std::fabs(a(i, j));
        }
      if (c == 0.0 || r == 0.0) continue;
      double f = 1.0;
      const double s = c + r;
      while (c < r / kRadix) {
        f *= kRadix;
        c *= kRadixSquared;
      }
      while (c > r * kRadix) {
        f /= kRadix;
        c /= kRadixSquared;
      }
      if ((c + r) / f < 0.95 * s) {
        changed = true;
        const double g = 1.0 / f;
        for (int j = 1; j <= n; ++j) a(i, j) *= g;
        for (int j = 1; j <= n; ++j) a(j, i) *= f;
      }
    }
  }
}

void ReduceToHessenberg(double* A, int n, int nm) {
  const ColumnMajor a{A, nm};
  for (int m = 2; m < n; ++m) {
    double x = 0.0;
    int pivot = m;
    for (int k = m; k <= n; ++k)
      if (std::fabs(a(k, m - 1)) > std::fabs(x)) {
        x = a(k, m - 1);
        pivot = k;
      }
    if (pivot != m) {
      for (int j = m - 1; j <= n; ++j) std::swap(a(pivot, j), a(m, j));
      for (int i = 1; i <= n; ++i) std::swap(a(i, pivot), a(i, m));
    }
    if (x == 0.0) continue;
    for (int i = m + 1; i <= n; ++i) {
      double y = a(i, m - 1);
      if (y == 0.0) continue;
      y /= x;
      a(i, m - 1) = y;
      for (int j = m; j <= n; ++j) a(i, j) -= y * a(m, j);
      for (int j = 1; j <= n; ++j) a(j, m) += y * a(j, i);
    }
  }
}

void HessenbergQrEigenvalues(double* A, int n, int nm, double* wr, double* wi, int& ierr) {
  ierr = 0;
  const ColumnMajor a{A, nm};
  double anorm = 0.0;
  for (int i = 1; i <= n; ++i)
    for (int j = std::max(i - 1, 1); j <= n; ++j) anorm += std::fabs(a(i, j));
  int nn = n;
  double t = 0.0;
  while (nn >= 1) {
    int its = 0;
    int l = 0;
    do {
      // A negligible subdiagonal element splits the matrix.
      for (l = nn; l >= 2; --l) {
        double s = std::fabs(a(l - 1, l - 1)) + std::fabs(a(l, l));
        if (s == 0.0) s = anorm;
        if (std::fabs(a(l, l - 1)) + s == s) {
          a(l, l - 1) = 0.0;
          break;
        }
      }
      double x = a(nn, nn);
      if (l == nn) {  // one root
        wr[nn] = x + t;
        wi[nn] = 0.0;
        --nn;
        continue;
      }
      double y = a(nn - 1, nn - 1);
      double w = a(nn, nn - 1) * a(nn - 1, nn);
      if (l == nn - 1) {  // two roots
        StoreTwoRoots(x, y, w, t, wr + nn - 1, wi + nn - 1);
        nn -= 2;
        continue;
      }
      if (its == kQrIterationLimit) {
        ierr = 1;
        return;
      }
      if (its == 10 || its == 20) {  // exceptional shift
        t += x;
        for (int i = 1; i <= nn; ++i) a(i, i) -= x;
        const double s = std::fabs(a(nn, nn - 1)) + std::fabs(a(nn - 1, nn - 2));
        y = x = 0.75 * s;
        w = -0.4375 * s * s;
      }
      ++its;
      // Look for two consecutive small subdiagonal elements.
      int m = nn - 2;
      double p = 0.0, q = 0.0, r = 0.0, z = 0.0;
      for (; m >= l; --m) {
        z = a(m, m);
        r = x - z;
        double s = y - z;
        p = (r * s - w) / a(m + 1, m) + a(m, m + 1);
        q = a(m + 1, m + 1) - z - r - s;
        r = a(m + 2, m + 1);
        s = std::fabs(p) + std::fabs(q) + std::fabs(r);
        p /= s;
        q /= s;
        r /= s;
        if (m == l) break;
        const double u = std::fabs(a(m, m - 1)) * (std::fabs(q) + std::fabs(r));
        const double v =
            std::fabs(p) * (std::fabs(a(m - 1, m - 1)) + std::fabs(z) + std::fabs(a(m + 1, m + 1)));
        if (u + v == v) break;
      }
      for (int i = m + 2; i <= nn; ++i) {
        a(i, i - 2) = 0.0;
        if (i != m + 2) a(i, i - 3) = 0.0;
      }
      DoubleShiftQrStep(a, l, m, nn, p, q, r);
    } while (nn >= 1 && l < nn - 1);
  }
}

void ComputeGeneralEigenvalues(double* A, int n, int nm, double* wr, double* wi, int& ierr) {
  ierr = 0;
  if (n <= 0) return;
  BalanceMatrix(A, n, nm);
  ReduceToHessenberg(A, n, nm);
  HessenbergQrEigenvalues(A, n, nm, wr, wi, ierr);
  if (ierr != 0) {
    FillMatrix(0.0, wr, n, 1);
    FillMatrix(0.0, wi, n, 1);
    return;
  }
  // Descending modulus; equal moduli keep their order, so a pair stays -z, +z.
  bool swapped = true;
  while (swapped) {
    swapped = false;
    for (int i = 1; i < n; ++i)
      if (Modulus(wr[i], wi[i]) < Modulus(wr[i + 1], wi[i + 1])) {
        std::swap(wr[i], wr[i + 1]);
        std::swap(wi[i], wi[i + 1]);
        swapped = true;
      }
  }
}

void ComputeSymmetricMatrixRoot(double* root, double* A, double* R, double* D, int n, int inverse,
                                int& status) {
  status = 0;
  if (n <= 0) return;
  PackSymmetricMatrix(A, n);
  ComputeEigenJacobi(n, A, R);
  FillMatrix(0.0, D, n, n);
  const Mat1<double> d(D, n, n);
  for (int k = 1; k <= n; ++k) {
    const double lambda = A[k];
    if (!(lambda > 0.0)) {
      status = 1;
      return;
    }
    d(k, k) = inverse != 0 ? 1.0 / std::sqrt(lambda) : std::sqrt(lambda);
  }
  // Column k of R becomes eigenvector k; then root = R D R'.
  TransposeMatrix(R, root, n, n);
  CopyMatrix(root, R, n, n);
  AccumulatePackedQuadraticForm(root, R, D, n, n, 0, 0);
}

double MatrixTrace(const double* A, int n, int mode) {
  double trace = 0.0;
  for (int i = 1; i <= n; ++i) trace += mode == 0 ? A[i * (i + 1) / 2] : A[(i - 1) * n + i];
  return trace;
}

}  // namespace tbk

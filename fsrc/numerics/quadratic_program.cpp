// The dual active-set quadratic program (see quadratic_program.h). H^-1 is formed once from
// the Cholesky factor; each step solves the small system of the active constraints
// (N' H^-1 N) r = N' H^-1 n+ afresh, which keeps the code short and is cheap at these sizes.
#include "fsrc/numerics/quadratic_program.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "fsrc/numerics/index.h"

namespace tbk {

namespace {

std::size_t Ix(int i, int j, int n) {
  return static_cast<std::size_t>(i) * static_cast<std::size_t>(n) + static_cast<std::size_t>(j);
}

// Lower Cholesky factor of the n x n symmetric a, in place; false when a pivot is not
// positive relative to the diagonal's scale.
bool Cholesky(Vec& a, int n) {
  double scale = 0.0;
  for (int i = 0; i < n; ++i) scale = std::max(scale, std::fabs(a[Ix(i, i, n)]));
  const double tiny = 1e-13 * std::max(scale, 1e-300);
  for (int j = 0; j < n; ++j) {
    double d = a[Ix(j, j, n)];
    for (int k = 0; k < j; ++k) d -= a[Ix(j, k, n)] * a[Ix(j, k, n)];
    if (!(d > tiny)) return false;
    d = std::sqrt(d);
    a[Ix(j, j, n)] = d;
    for (int i = j + 1; i < n; ++i) {
      double s = a[Ix(i, j, n)];
      for (int k = 0; k < j; ++k) s -= a[Ix(i, k, n)] * a[Ix(j, k, n)];
      a[Ix(i, j, n)] = s / d;
    }
    for (int k = j + 1; k < n; ++k) a[Ix(j, k, n)] = 0.0;
  }
  return true;
}

// x := (L L')^-1 x.
void CholeskySolve(const Vec& L, int n, double* x) {
  for (int i = 0; i < n; ++i) {
    double s = x[i];
    for (int k = 0; k < i; ++k) s -= L[Ix(i, k, n)] * x[k];
    x[i] = s / L[Ix(i, i, n)];
  }
  for (int i = n - 1; i >= 0; --i) {
    double s = x[i];
    for (int k = i + 1; k < n; ++k) s -= L[Ix(k, i, n)] * x[k];
    x[i] = s / L[Ix(i, i, n)];
  }
}

double Dot(const double* a, const double* b, int n) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += a[i] * b[i];
  return s;
}

// What a step of the active set reads: H^-1 (n x n by rows), the constraint rows A, the
// active rows and the constraints' signs.
struct ActiveSetView {
  const Vec& Hinv;
  const std::vector<double>& A;
  const std::vector<int>& active;
  const std::vector<double>& sign;
  int n = 0;
};

// w := H^-1 v.
void MultiplyByInverse(const Vec& Hinv, int n, const double* v, double* w) {
  for (int i = 0; i < n; ++i) w[i] = Dot(&Hinv[Ix(i, 0, n)], v, n);
}

// With q > 0 rows N active: the change r of their multipliers from (N' H^-1 N) r = N' H^-1 n+,
// and the primal direction z = H^-1 n+ - H^-1 N r, z holding Hn = H^-1 n+ on entry. False when
// N' H^-1 N is not positive definite.
bool SolveActiveSetStep(const ActiveSetView& s, const Vec& Hn, Vec& r, Vec& z) {
  const int n = s.n;
  const std::vector<int>& active = s.active;
  const std::vector<double>& sign = s.sign;
  const int q = static_cast<int>(active.size());
  auto row = [&](int i) { return &s.A[Ix(i, 0, n)]; };
  auto hinv_times = [&](const double* v, double* w) { MultiplyByInverse(s.Hinv, n, v, w); };
  // N' H^-1 N and N' H^-1 n+.
  std::vector<Vec> HN(static_cast<std::size_t>(q), Vec(static_cast<std::size_t>(n)));
  Vec M(static_cast<std::size_t>(q) * q), rhs(static_cast<std::size_t>(q));
  for (int a = 0; a < q; ++a) {
    const int ia = active[static_cast<std::size_t>(a)];
    Vec na(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k)
      na[static_cast<std::size_t>(k)] = sign[static_cast<std::size_t>(ia)] * row(ia)[k];
    hinv_times(na.data(), HN[static_cast<std::size_t>(a)].data());
    rhs[static_cast<std::size_t>(a)] = Dot(na.data(), Hn.data(), n);
    for (int b = 0; b <= a; ++b) {
      const int ib = active[static_cast<std::size_t>(b)];
      const double v = sign[static_cast<std::size_t>(ib)] *
                       Dot(row(ib), HN[static_cast<std::size_t>(a)].data(), n);
      M[Ix(a, b, q)] = v;
      M[Ix(b, a, q)] = v;
    }
  }
  if (!Cholesky(M, q)) return false;
  r = rhs;
  CholeskySolve(M, q, r.data());
  for (int a = 0; a < q; ++a)
    for (int k = 0; k < n; ++k)
      z[static_cast<std::size_t>(k)] -=
          HN[static_cast<std::size_t>(a)][static_cast<std::size_t>(k)] *
          r[static_cast<std::size_t>(a)];
  return true;
}

}  // namespace

QuadraticProgramResult SolveQuadraticProgram(int n, const std::vector<double>& H,
                                             const std::vector<double>& g, int m, int meq,
                                             const std::vector<double>& A,
                                             const std::vector<double>& c) {
  QuadraticProgramResult out;
  out.b.assign(static_cast<std::size_t>(n), 0.0);
  out.multipliers.assign(static_cast<std::size_t>(std::max(m, 0)), 0.0);
  Vec L(H.begin(), H.begin() + static_cast<std::ptrdiff_t>(n) * n);
  if (n < 1 || !Cholesky(L, n)) {
    out.status = QuadraticProgramStatus::kNotPositiveDefinite;
    return out;
  }
  // H^-1, column by column.
  Vec Hinv(static_cast<std::size_t>(n) * n, 0.0);
  for (int j = 0; j < n; ++j) {
    Vec e(static_cast<std::size_t>(n), 0.0);
    e[static_cast<std::size_t>(j)] = 1.0;
    CholeskySolve(L, n, e.data());
    for (int i = 0; i < n; ++i) Hinv[Ix(i, j, n)] = e[static_cast<std::size_t>(i)];
  }
  auto hinv_times = [&](const double* v, double* w) { MultiplyByInverse(Hinv, n, v, w); };

  // The unconstrained minimum.
  Vec& x = out.b;
  hinv_times(g.data(), x.data());
  for (double& v : x) v = -v;

  // Row i of the constraints with its sign (an equality may enter as -a_i'b >= -c_i).
  std::vector<double> sign(static_cast<std::size_t>(std::max(m, 0)), 1.0);
  auto row = [&](int i) { return &A[Ix(i, 0, n)]; };
  auto slack = [&](int i) {
    return sign[static_cast<std::size_t>(i)] *
           (Dot(row(i), x.data(), n) - c[static_cast<std::size_t>(i)]);
  };
  auto tolerance = [&](int i) {
    double scale = std::fabs(c[static_cast<std::size_t>(i)]);
    for (int k = 0; k < n; ++k)
      scale = std::max(scale, std::fabs(row(i)[k] * x[static_cast<std::size_t>(k)]));
    return 1e-10 * (1.0 + scale);
  };

  std::vector<int> active;                                              // rows in the active set
  Vec u;                                                                // their multipliers
  std::vector<char> done(static_cast<std::size_t>(std::max(m, 0)), 0);  // equalities handled
  const int limit = 50 * (m + n) + 100;
  int iterations = 0;
  const double inf = std::numeric_limits<double>::infinity();
  Vec np(static_cast<std::size_t>(n)), Hn(static_cast<std::size_t>(n)),
      z(static_cast<std::size_t>(n));

  for (;;) {
    // The constraint to add: the next equality, else the most violated inequality.
    int p = -1;
    for (int i = 0; i < meq && p < 0; ++i)
      if (!done[static_cast<std::size_t>(i)]) p = i;
    if (p >= 0) {
      if (Dot(row(p), x.data(), n) - c[static_cast<std::size_t>(p)] > 0.0)
        sign[static_cast<std::size_t>(p)] = -1.0;
    } else {
      double worst = 0.0;
      for (int i = meq; i < m; ++i) {
        if (std::find(active.begin(), active.end(), i) != active.end()) continue;
        const double s = slack(i);
        if (s < -tolerance(i) && s < worst) {
          worst = s;
          p = i;
        }
      }
    }
    if (p < 0) break;
    const double sp_sign = sign[static_cast<std::size_t>(p)];
    for (int k = 0; k < n; ++k) np[static_cast<std::size_t>(k)] = sp_sign * row(p)[k];
    double up = 0.0;
    for (;;) {
      if (++iterations > limit) {
        out.status = QuadraticProgramStatus::kIterationLimit;
        return out;
      }
      // The primal direction z and the change r of the active multipliers.
      const int q = static_cast<int>(active.size());
      hinv_times(np.data(), Hn.data());
      Vec r(static_cast<std::size_t>(q), 0.0);
      z = Hn;
      if (q > 0 && !SolveActiveSetStep({Hinv, A, active, sign, n}, Hn, r, z)) {
        out.status = QuadraticProgramStatus::kNotPositiveDefinite;
        return out;
      }
      // The dual step length: the first active inequality whose multiplier reaches 0.
      double t1 = inf;
      int leave = -1;
      for (int a = 0; a < q; ++a) {
        if (active[static_cast<std::size_t>(a)] < meq) continue;
        const double ra = r[static_cast<std::size_t>(a)];
        if (ra > 0.0 && u[static_cast<std::size_t>(a)] / ra < t1) {
          t1 = u[static_cast<std::size_t>(a)] / ra;
          leave = a;
        }
      }
      // The primal step length: the step that satisfies constraint p.
      const double zn = Dot(z.data(), np.data(), n);
      const double full = Dot(Hn.data(), np.data(), n);
      const bool zero_direction = !(zn > 1e-12 * full);
      const double sp = slack(p);
      double t2 = zero_direction ? inf : -sp / zn;
      if (t1 == inf && t2 == inf) {
        // n+ depends on the active rows: consistent when it already holds with equality.
        if (p < meq && std::fabs(sp) <= tolerance(p)) {
          done[static_cast<std::size_t>(p)] = 1;
          break;
        }
        out.status = QuadraticProgramStatus::kInfeasible;
        return out;
      }
      if (t2 == inf) {
        // A pure dual step: drop the blocking constraint and try again.
        for (int a = 0; a < q; ++a)
          u[static_cast<std::size_t>(a)] -= t1 * r[static_cast<std::size_t>(a)];
        up += t1;
        active.erase(active.begin() + leave);
        u.erase(u.begin() + leave);
        continue;
      }
      const double t = std::min(t1, t2);
      for (int k = 0; k < n; ++k)
        x[static_cast<std::size_t>(k)] += t * z[static_cast<std::size_t>(k)];
      for (int a = 0; a < q; ++a)
        u[static_cast<std::size_t>(a)] -= t * r[static_cast<std::size_t>(a)];
      up += t;
      if (t2 <= t1) {
        active.push_back(p);
        u.push_back(up);
        if (p < meq) done[static_cast<std::size_t>(p)] = 1;
        break;
      }
      active.erase(active.begin() + leave);
      u.erase(u.begin() + leave);
    }
  }
  // Equalities first, then the inequalities in row order.
  std::vector<std::size_t> order(active.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return active[a] < active[b]; });
  for (std::size_t i : order) {
    const int row_i = active[i];
    out.active.push_back(row_i);
    out.multipliers[static_cast<std::size_t>(row_i)] = sign[static_cast<std::size_t>(row_i)] * u[i];
  }
  return out;
}

}  // namespace tbk

// The second step of the sequential nested logit (see two_step_nested.h).
#include "fsrc/discrete/two_step_nested.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>

#include "fsrc/core/errors.h"
#include "fsrc/core/workspace.h"
#include "fsrc/discrete/choice_layout.h"
#include "fsrc/discrete/choice_tables.h"
#include "fsrc/discrete/mnl.h"
#include "fsrc/discrete/nested_logit.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/packed_symmetric.h"

namespace tbk {

namespace {
// The first step's covariance (nb x nb, by rows from index 1) kept by the set-up.
std::vector<double> SecondStepFirstCovariance;
}  // namespace

namespace {

// The number reported by each refusal of the second step's set-up.
constexpr int kStepError = 756;

// A dense matrix by rows from element 0.
struct Dense {
  int rows = 0, cols = 0;
  std::vector<double> a;
  Dense(int r, int c) : rows(r), cols(c), a(Z(r) * Z(c), 0.0) {}
  double& operator()(int i, int j) { return a[Z(i) * Z(cols) + Z(j)]; }
  double operator()(int i, int j) const { return a[Z(i) * Z(cols) + Z(j)]; }
};

// A.cols must equal B.rows. With k in the middle loop, a zero in A skips a whole row of B.
Dense Multiply(const Dense& A, const Dense& B) {
  Dense C(A.rows, B.cols);
  for (int i = 0; i < A.rows; ++i)
    for (int k = 0; k < A.cols; ++k) {
      const double x = A(i, k);
      if (x == 0.0) continue;
      for (int j = 0; j < B.cols; ++j) C(i, j) += x * B(k, j);
    }
  return C;
}

Dense Transposed(const Dense& A) {
  Dense T(A.cols, A.rows);
  for (int i = 0; i < A.rows; ++i)
    for (int j = 0; j < A.cols; ++j) T(j, i) = A(i, j);
  return T;
}

// A := A^-1 for a symmetric positive definite A; false when it is singular.
bool Invert(Dense& A) {
  const int n = A.rows;
  std::vector<double> full(Z(n) * Z(n) + 1, 0.0), work(Z(n) + 1, 0.0);
  // Averaging each pair of mirrored elements removes any rounding asymmetry. The inversion's array
  // counts from index 1, hence the extra element.
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) full[Z(i) * Z(n) + Z(j) + 1] = 0.5 * (A(i, j) + A(j, i));
  double logdet = 0.0;
  int status = 0;
  InvertPackedSymmetricMatrix(logdet, n, full.data(), work.data(), 2, 0, status);
  // A is rewritten only after a successful inversion, so a singular matrix keeps its values.
  if (status != 0) return false;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) A(i, j) = full[Z(i) * Z(n) + Z(j) + 1];
  return true;
}

// The matrix of a stored name by rows from element 0; false when absent.
bool Fetch(const char* name, std::vector<double>& values, int& rows, int& cols) {
  values.assign(Z(kMaxChoiceParameters) * Z(kMaxChoiceParameters), 0.0);
  // limit goes in as the capacity of values and is read back as a status, where 0 means the matrix
  // was delivered.
  int limit = static_cast<int>(values.size());
  rows = cols = 0;
  MoveNamedMatrix(EngineName(name), 0, std::span<double>(values), rows, cols, limit);
  return limit == 0;
}

}  // namespace

bool AddSecondStepInclusiveValue(ChoiceModelParameterLayoutRecord& L,
                                 const ChoiceSetTablesRecord& t) {
  if (t.branch_total < 2)
    return RefuseWithText(kStepError, ";STEP=2 needs a tree of two or more branches.");
  const int nb = L.nb;
  std::vector<double> b, V;
  int br = 0, bc = 0, vr = 0, vc = 0;
  // B must be a column and VARB square. Either may be larger than nb, since only the leading nb
  // rows and columns are used.
  if (!Fetch("B", b, br, bc) || !Fetch("VARB", V, vr, vc) || bc != 1 || br < nb || vr < nb ||
      vc != vr)
    return RefuseWithText(kStepError,
                          ";STEP=2 needs B and VARB of the first step (;STEP=1) of this model.");
  // Tested before L is touched, so a refusal leaves the layout as it was.
  if (L.na + 1 > kMaxAlphas || L.k + 1 > kMaxChoiceParameters)
    return RefuseWithText(kStepError, ";STEP=2: no room for the inclusive value's coefficient.");
  // The IV coefficient closes the branch-level block; the limb and trunk blocks move up one.
  const int at = nb + L.na + 1;
  // Going downward copies each entry before it is overwritten. With nb = 3, na = 2 and k = 7, at
  // is 6: entries 7 and 6 move to 8 and 7, and place 6 is free for the IV coefficient.
  for (int k = L.k; k >= at; --k) {
    L.label[At(k + 1)] = L.label[At(k)];
    L.start[At(k + 1)] = L.start[At(k)];
    L.fixed[At(k + 1)] = L.fixed[At(k)];
  }
  L.label[At(at)] = EngineName(kSecondStepIvLabel);
  L.start[At(at)] = 1.0;
  L.fixed[At(at)] = 0;
  ++L.na;
  ++L.k;
  // The first step's coefficients are held at its estimates.
  for (int k = 1; k <= nb; ++k) {
    L.fixed[At(k)] = 1;
    L.start[At(k)] = b[Z(k - 1)];
    if (b[Z(k - 1)] != 0.0) L.fixed_nonzero = 1;
  }
  // Kept for CorrectSecondStepCovariance, which needs it after the fit. The copy has rows of nb
  // elements from index 1, while V has rows of vc from 0, so the two sides use different strides.
  SecondStepFirstCovariance.assign(Z(nb) * Z(nb) + 1, 0.0);
  for (int i = 1; i <= nb; ++i)
    for (int j = 1; j <= nb; ++j)
      SecondStepFirstCovariance[Z(i - 1) * Z(nb) + Z(j)] = V[Z(i - 1) * Z(vc) + Z(j - 1)];
  return true;
}

void BranchInclusiveValues(const ChoiceSetTablesRecord& t, int i, const double* b1,
                           std::vector<double>& iv, std::vector<double>& xbar) {
  const NestedSituationStoreRecord& m = NestedSituationStore;
  const int nb = m.nb, NB = t.branch_total;
  const int first = m.first[Z(i)], last = m.first[Z(i) + 1];
  std::vector<double> u(Z(last - first)), top(Z(NB) + 1, -HUGE_VAL), sum(Z(NB) + 1, 0.0);
  std::vector<int> branch(u.size());
  for (int q = first; q < last; ++q) {
    // The stored position is a place in the tree's order; it must go through tree_order to give
    // the alternative whose branch is wanted.
    const int a = t.tree_order[At(m.position[Z(q)])];
    const int b = t.branch_of[At(a)];
    double v = 0.0;
    for (int k = 1; k <= nb; ++k) v += b1[k] * m.x[Z(q) * Z(nb) + Z(k - 1)];
    u[Z(q - first)] = v;
    branch[Z(q - first)] = b;
    top[Z(b)] = std::max(top[Z(b)], v);
  }
  iv.assign(Z(NB) + 1, 0.0);
  xbar.assign(Z(NB) * Z(nb) + 1, 0.0);
  for (std::size_t j = 0; j < u.size(); ++j) {
    // Shifting by the branch's own largest utility keeps the exponentials at or below 1, and the
    // shift is added back in iv. Utilities 1 and 3 sum to 0.135 + 1 = 1.135, so iv = 3 + ln 1.135
    // = 3.127.
    u[j] = std::exp(u[j] - top[Z(branch[j])]);
    sum[Z(branch[j])] += u[j];
  }
  for (int q = first; q < last; ++q) {
    const int b = branch[Z(q - first)];
    const double P = u[Z(q - first)] / sum[Z(b)];
    for (int k = 1; k <= nb; ++k) xbar[Z(b - 1) * Z(nb) + Z(k)] += P * m.x[Z(q) * Z(nb) + Z(k - 1)];
  }
  // A branch with no alternative present still has sum 0 and top at minus infinity; the test
  // leaves its iv at 0.
  for (int b = 1; b <= NB; ++b)
    if (sum[Z(b)] > 0.0) iv[Z(b)] = top[Z(b)] + std::log(sum[Z(b)]);
}

// Adds the outer product of the scaled attribute-mean differences and d. The vectors xbar_b and
// xdot count from 1 and d from 0.
void AddSequentialCrossDerivatives(double f, const double* xbar_b, const double* xdot,
                                   const double* d, int nb, int na, std::vector<double>& cross) {
  for (int k = 1; k <= nb; ++k) {
    const double e = f * (xbar_b[k] - xdot[k]);
    for (int c = 1; c <= na; ++c) cross[Z(k - 1) * Z(na) + Z(c)] += e * d[c - 1];
  }
}

void CountTwoStepSituations(const ChoiceSetTablesRecord& t, MnlFitSummaryRecord& s, int step) {
  const NestedSituationStoreRecord& n = NestedSituationStore;
  const MnlSituationStoreRecord& m = MnlSituationStore;
  s.closed_form = 0;
  // The situations used so far all move to skipped, and each one that qualifies below moves back,
  // so used plus skipped keeps its total.
  s.skipped += s.used;
  s.used = 0;
  s.available = 0.0;
  s.logl_none = 0.0;
  std::vector<char> seen;
  for (int i = 0; i < m.Situations(); ++i) {
    const int first = m.first[Z(i)], count = m.first[Z(i) + 1] - first;
    int branches = 0;
    if (step == 2 && i < n.Situations()) {
      seen.assign(Z(t.branch_total) + 1, 0);
      for (int q = n.first[Z(i)]; q < n.first[Z(i) + 1]; ++q) {
        char& b = seen[Z(t.branch_of[At(t.tree_order[At(n.position[Z(q)])])])];
        // Counts a branch at its first alternative only: alternatives in branches 1, 1, 2 give 2.
        if (b == 0) ++branches;
        b = 1;
      }
    }
    // A situation with a single outcome at this step has probability 1 whatever the coefficients,
    // so it is left as skipped.
    if (step == 2 ? branches < 2 : count <= 1) continue;
    ++s.used;
    --s.skipped;
    s.available += count;
    for (int j = first; j < first + count; ++j)
      s.logl_none -= m.y[Z(j)] * std::log(static_cast<double>(std::max(count, 1)));
    // The branch choice adds its own equal share. With 3 alternatives, 2 branches and a response
    // total of 1, the situation gives -ln 3 - ln 2 = -1.792.
    if (step == 2) s.logl_none -= m.total[Z(i)] * std::log(static_cast<double>(branches));
  }
}

bool CorrectSecondStepCovariance(const ChoiceModelParameterLayoutRecord& L,
                                 const ParameterFreeMapRecord& F, std::vector<double>& V, int K,
                                 const std::vector<double>& cross) {
  const int K1 = L.nb;
  std::vector<int> free_branch;
  // Coefficients held fixed are left out, because their zero variances would make V2 singular.
  for (int k = K1 + 1; k <= K1 + L.na; ++k)
    if (F.map[At(k)] > 0) free_branch.push_back(k);
  const int K2 = static_cast<int>(free_branch.size());
  if (K2 == 0 || Z(K1) * Z(L.na) + 1 > cross.size()) return false;
  auto at = [K](int i, int j) { return Z(i - 1) * Z(K) + Z(j); };
  Dense V1(K1, K1), V2(K2, K2), C(K1, K2);
  for (int i = 0; i < K1; ++i)
    for (int j = 0; j < K1; ++j) V1(i, j) = SecondStepFirstCovariance[Z(i) * Z(K1) + Z(j) + 1];
  for (int i = 0; i < K2; ++i)
    for (int j = 0; j < K2; ++j) V2(i, j) = V[at(free_branch[Z(i)], free_branch[Z(j)])];
  // The columns of cross count from the start of the branch-level block: with K1 = 3, coefficient
  // 5 is column 2.
  for (int k = 0; k < K1; ++k)
    for (int j = 0; j < K2; ++j) C(k, j) = cross[Z(k) * Z(L.na) + Z(free_branch[Z(j)] - K1)];
  // H2 := V2^-1, A1 := V1^-1, T := (A1 + C V2 C')^-1, V22 := (H2 - C' T C)^-1,
  // Q := -V22 C' V1.
  Dense H2 = V2, A1 = V1;
  if (!Invert(H2) || !Invert(A1)) return false;
  const Dense Ct = Transposed(C);
  // T and the step after it amount to V22 = V2 + V2 C' V1 C V2, the second step's covariance
  // enlarged by the first step's sampling error. With single coefficients V1 = 0.5, V2 = 0.1 and C
  // = 2, T = 1 / (2 + 0.4) = 0.417 and V22 = 1 / (10 - 1.667) = 0.12, the same as 0.1 + 0.02.
  Dense T = Multiply(Multiply(C, V2), Ct);
  for (std::size_t e = 0; e < T.a.size(); ++e) T.a[e] += A1.a[e];
  if (!Invert(T)) return false;
  Dense V22 = Multiply(Multiply(Ct, T), C);
  for (std::size_t e = 0; e < V22.a.size(); ++e) V22.a[e] = H2.a[e] - V22.a[e];
  if (!Invert(V22)) return false;
  const Dense Q = Multiply(Multiply(V22, Ct), V1);
  // V is first written here, after the last inversion, which is why each false return leaves it
  // unchanged.
  for (int i = 0; i < K1; ++i)
    for (int j = 0; j < K1; ++j) V[at(i + 1, j + 1)] = V1(i, j);
  for (int i = 0; i < K2; ++i) {
    const int r = free_branch[Z(i)];
    for (int j = 0; j < K2; ++j) V[at(r, free_branch[Z(j)])] = V22(i, j);
    // The minus sign of Q is applied on storing, and both halves are filled so that the joint
    // matrix stays symmetric.
    for (int k = 0; k < K1; ++k) V[at(r, k + 1)] = V[at(k + 1, r)] = -Q(i, k);
  }
  return true;
}

}  // namespace tbk

// Partial effects of the endogenous stratification model (see stratified_effects.h).
#include "fsrc/count/stratified_effects.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "fsrc/core/output.h"
#include "fsrc/count/count_driver_support.h"
#include "fsrc/count/count_effects.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/views.h"

namespace tbk {

namespace {

constexpr int kColumnLimit = 19;
const char* const kRule = "+---------------------------------------------------+";

// lambda, alpha(i) and e = alpha(i) / alpha at one observation's values.
struct StratifiedTerms {
  double lambda = 0.0, alpha = 0.0, e = 0.0;
};

// Each index is capped at 40 before exp, which keeps lambda and e finite. In b the nA slopes come
// first, then alpha, then gamma: with nA = 2 and nB = 1, b[3] is alpha and b[4] the gamma
// coefficient. e is kept apart from alpha(i) because it is the derivative of alpha(i) with respect
// to alpha.
StratifiedTerms Terms(const StratifiedEffectsInputs& in, int nA, int nB, const double* x,
                      const double* w, double offset) {
  double t = offset, s = 0.0;
  for (int k = 1; k <= nA; ++k) t += in.b[Z(k)] * x[k - 1];
  for (int k = 1; k <= nB; ++k) s += in.b[Z(nA + 1 + k)] * w[k - 1];
  StratifiedTerms r;
  r.lambda = std::exp(std::min(t, 40.0));
  r.e = std::exp(std::min(s, 40.0));
  r.alpha = in.b[Z(nA + 1)] * r.e;
  return r;
}

// One observation's share (weight a) of each column's effect and Jacobian row.
struct ColumnEffects {
  const StratifiedEffectsInputs& in;
  int nA, nB;
  const std::vector<int>& codes;
  const std::vector<char>& dummy;
  double a;
  // The two copies of an observation's values a first difference evaluates (kept between
  // observations).
  mutable Vec x1, x0, w1, w0;

  // A continuous column: the derivative of m(i) along the column's own position.
  void Derivative(int c, const double* x, const double* w, const StratifiedTerms& t, Vec& e,
                  double* row) const {
    // With s = (1 + alpha(i)) lambda(i), the effect is b_c s and its derivative with respect to
    // b_k is (x_k b_c + [k = c]) s. At b_c = 0.5, lambda(i) = 2, alpha(i) = 0.5 and x_c = 1, s is
    // 3, the effect 1.5 and the row's own entry 4.5.
    if (c <= nA) {
      const double bj = in.b[Z(c)], s = (1.0 + t.alpha) * t.lambda;
      e[Z(c)] += a * bj * s;
      for (int k = 1; k <= nA; ++k) row[k] += a * (x[k - 1] * bj + (k == c ? 1.0 : 0.0)) * s;
      row[nA + 1] += a * bj * t.e * t.lambda;
      for (int k = 1; k <= nB; ++k) row[nA + 1 + k] += a * w[k - 1] * bj * t.alpha * t.lambda;
      return;
    }
    // A dispersion variable moves only alpha(i), so s loses the 1 + and the effect is gamma times
    // alpha(i) lambda(i).
    const int pos = c - nA;
    const double gk = in.b[Z(nA + 1 + pos)], s = t.alpha * t.lambda;
    e[Z(c)] += a * gk * s;
    for (int k = 1; k <= nA; ++k) row[k] += a * x[k - 1] * gk * s;
    row[nA + 1] += a * gk * t.e * t.lambda;
    for (int k = 1; k <= nB; ++k)
      row[nA + 1 + k] += a * (w[k - 1] * gk + (k == pos ? 1.0 : 0.0)) * s;
  }

  // A 0/1 column: the change of m(i) as the column's own position goes from 0 to 1.
  void Difference(int c, const double* x, const double* w, double off, Vec& e, double* row) const {
    // These scratch copies are shared by all calls on the object, so one ColumnEffects must not
    // serve two threads at once.
    x1.assign(x, x + nA);
    x0.assign(x, x + nA);
    w1.assign(w, w + nB);
    w0.assign(w, w + nB);
    Vec& x_or_w1 = c <= nA ? x1 : w1;
    Vec& x_or_w0 = c <= nA ? x0 : w0;
    const int pos = c <= nA ? c : c - nA;
    x_or_w1[Z(pos - 1)] = 1.0;
    x_or_w0[Z(pos - 1)] = 0.0;
    const StratifiedTerms p = Terms(in, nA, nB, x1.data(), w1.data(), off);
    const StratifiedTerms q = Terms(in, nA, nB, x0.data(), w0.data(), off);
    // The + 1 in m(i) cancels in the difference. At the column's own position the second copy
    // holds 0, so only the first contributes to that entry of the row.
    const double s1 = (1.0 + p.alpha) * p.lambda, s0 = (1.0 + q.alpha) * q.lambda;
    e[Z(c)] += a * (s1 - s0);
    for (int k = 1; k <= nA; ++k) row[k] += a * (x1[Z(k - 1)] * s1 - x0[Z(k - 1)] * s0);
    row[nA + 1] += a * (p.e * p.lambda - q.e * q.lambda);
    for (int k = 1; k <= nB; ++k)
      row[nA + 1 + k] +=
          a * (w1[Z(k - 1)] * p.alpha * p.lambda - w0[Z(k - 1)] * q.alpha * q.lambda);
  }

  // Accumulates into e and G, which must start at zero; a column coded 1 keeps a zero effect and a
  // zero row.
  void Add(const double* x, const double* w, double off, Vec& e, Vec& G) const {
    const int n = nA + 1 + nB;
    const StratifiedTerms t = Terms(in, nA, nB, x, w, off);
    for (int c = 1; c <= nA + nB; ++c) {
      if (codes[Z(c)] == 1) continue;  // the constant: no effect
      // row points one element before the column's first entry because row[1..n] is what gets
      // written; row[0] is the last entry of the preceding row, or the unused slot 0 of G.
      double* row = G.data() + Z(c - 1) * Z(n);
      if (dummy[Z(c)] == 0)
        Derivative(c, x, w, t, e, row);
      else
        Difference(c, x, w, off, e, row);
    }
  }
};

}  // namespace

void ReportEndogenousStratificationEffects(const StratifiedEffectsInputs& in) {
  const int nA = static_cast<int>(in.meanList.size()) - 1;
  const int nB = static_cast<int>(in.dispersionList.size()) - 1;
  // Constants count towards the limit but combined columns do not: 12 mean and 7 dispersion
  // variables pass, 12 and 8 stop here.
  if (nA + nB > kColumnLimit) {
    WriteOutputLine("Use PARTIALS for partial effects for this model.");
    return;
  }
  const int n = nA + 1 + nB, N = in.N;
  if (N < 1) return;

  // The columns: the mean variables, the dispersion variables, then the variables in both.
  std::vector<int> codes(Z(nA + nB + 1), 0);
  for (int j = 1; j <= nA; ++j) codes[Z(j)] = in.meanList[Z(j)];
  for (int k = 1; k <= nB; ++k) codes[Z(nA + k)] = in.dispersionList[Z(k)];
  // Pairs hold positions in the stacked column order: with nA = 3, a variable second in the mean
  // list and first in the dispersion list gives (2, 4).
  std::vector<std::pair<int, int>> both;
  for (int j = 1; j <= nA; ++j)
    for (int k = 1; k <= nB; ++k)
      if (codes[Z(j)] != 1 && codes[Z(j)] == codes[Z(nA + k)]) both.emplace_back(j, nA + k);
  const int nc = nA + nB, ne = nc + static_cast<int>(both.size());
  // Combined column nc + 1 + p belongs to both[p]; the means, effects and Jacobian rows below rely
  // on this order.
  for (const auto& [j, k] : both) codes.push_back(codes[Z(j)]);

  // First pass: the means, and which columns hold only 0 and 1.
  auto value = [&](int i, int c) {
    return c <= nA ? in.x[Z(i) * Z(nA) + Z(c - 1)] : in.w[Z(i) * Z(nB) + Z(c - nA - 1)];
  };
  Vec means(Z(ne + 1), 0.0);
  std::vector<char> dummy(Z(nc + 1), 0);
  // Each column except a constant starts as a dummy and loses the mark at a value away from 0 and
  // 1, so a column that is 0 throughout, or 1 throughout, is also differenced.
  for (int c = 1; c <= nc; ++c) dummy[Z(c)] = codes[Z(c)] != 1 ? 1 : 0;
  for (int i = 0; i < N; ++i)
    for (int c = 1; c <= nc; ++c) {
      const double v = value(i, c);
      means[Z(c)] += v / N;
      if (std::fabs(v) > 1e-5 && std::fabs(v - 1.0) > 1e-5) dummy[Z(c)] = 0;
    }
  for (std::size_t p = 0; p < both.size(); ++p) means[Z(nc + 1) + p] = means[Z(both[p].first)];

  // Second pass: each observation's effects and their Jacobian, averaged.
  Vec e(Z(ne + 1), 0.0), G(Z(ne * n + 1), 0.0);
  // The weight 1 / N makes the accumulated sums sample averages.
  ColumnEffects columns{in, nA, nB, codes, dummy, 1.0 / N, {}, {}, {}, {}};
  for (int i = 0; i < N; ++i) {
    const double off = in.offset.empty() ? 0.0 : in.offset[Z(i)];
    columns.Add(in.x.data() + Z(i) * Z(nA), in.w.data() + Z(i) * Z(nB), off, e, G);
  }
  // The combined columns add their two effects and Jacobian rows.
  for (std::size_t p = 0; p < both.size(); ++p) {
    // This has to follow the pass over the observations, when rows j and k are complete. g is a
    // view on G, so the assignment fills G itself; the rows add because the derivative of a sum is
    // the sum of the derivatives.
    const int c = nc + 1 + static_cast<int>(p);
    const int j = both[p].first, k = both[p].second;
    e[Z(c)] = e[Z(j)] + e[Z(k)];
    const Mat1<double> g(G, ne, n);
    for (int q = 1; q <= n; ++q) g(c, q) = g(j, q) + g(k, q);
  }

  std::vector<ParameterBlock> blocks;
  MarkEffectsSection(blocks, codes, 1, nA, 1, "Effects for variables in mean lambda(i)");
  if (nB > 0)
    MarkEffectsSection(blocks, codes, nA + 1, nc, 2,
                       "Effects for variables in dispersion alpha(i)");
  MarkEffectsSection(blocks, codes, nc + 1, ne, 4, "Effects for variables in both parts are added");

  ClearPageBuffer();
  WriteOutputLine(kRule);
  WriteOutputLine("|Partial effects for endogenous stratification model|");
  WriteOutputLine("|Effects are averaged over sample observations      |");
  WriteOutputLine("|Effects for dummy variables are first differences  |");
  WriteOutputLine(kRule);
  PostCountEffects(ne, e, EffectsCovariance(G, in.V, ne, n), codes, means, blocks);
}

}  // namespace tbk

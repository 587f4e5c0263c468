// The quadrature rules of the quadrature-based models: SelectQuadratureRule installs the
// Gauss-Laguerre or Gauss-Hermite rule of a requested size in CurrentQuadratureRule
// (fsrc/core/records/optimizer_settings.h). DEFAULTS, the workspace reset and the model keys
// ;Lpt= and ;Hpt= call it; the estimators read the installed nodes and weights.
#pragma once

#include <vector>

namespace tbk {

struct QuadratureRuleRecord;

inline constexpr int kQuadratureLaguerre = 1;
inline constexpr int kQuadratureHermite = 2;

// The n-point Gauss-Laguerre rule (weight e^-x on [0, inf)), n >= 1: nodes ascending in
// x[1..n], their weights in w[1..n]. The MATRIX function QUAD computes its tables with it.
void GaussLaguerreRule(int n, double* x, double* w);

// The non-negative half of the n-point Gauss-Hermite rule (weight e^-x^2), 1 <= n <= 96
// (kMaxHermiteHalfPoints non-negative nodes; other n leave x and w as they were): the
// (n + 1)/2 non-negative nodes ascending in x[1..], 0 first when n is odd, their weights in
// w[1..]. The other nodes are the negatives of the positive ones, with the same weights.
void GaussHermiteHalfRule(int n, double* x, double* w);

// The positive Hermite nodes of the rule q holds and their weights, node[0..h-1] and
// weight[0..h-1], h its half count bounded to 1..kMaxHermiteHalfPoints: the tables the
// quadrature-based likelihoods sum over.
void TakeHermiteHalfRule(const QuadratureRuleRecord& q, std::vector<double>& node,
                         std::vector<double>& weight);

// The size of the standard rule a requested count installs, 0 outside the range: Laguerre
// counts 2..68 round up to 2..10, 12, 15, 20, 40 or 68 (11 gives 12, 13 and 14 give 15, 16..19
// give 20, 21..39 give 40, 41..67 give 68); Hermite counts 2..96 are first made even, then
// 14..20 give 20, 21..32 give 32, 33..64 give 64 and above 64 give 96 (up to 12 they stay).
int StandardLaguerreCount(int points);
int StandardHermiteCount(int points);

// kind 1 installs the Gauss-Laguerre rule (weight e^-x on [0, inf)) of the standard size for
// points, kind 2 the non-negative half of the Gauss-Hermite rule (weight e^-x^2). A count
// outside the range (below 2, above 68 for Laguerre, above 96 for Hermite), or another kind,
// changes nothing.
void SelectQuadratureRule(int kind, int points);

}  // namespace tbk

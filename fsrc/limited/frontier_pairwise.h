// The pairwise-difference estimator of the fixed-effects stochastic frontier
// y(i,t) = a(i) + x(i,t)'b + v(i,t) - S u(i,t), v ~ N(0, sv(i,t)^2), u half normal with scale
// su(i,t): sv(i,t) = sv exp(gv'h), su(i,t) = su exp(gu'w). The firm effects leave with the
// differences of each usable row and its predecessor in the group; the density of a difference
// is simulated over half-normal draws |Phi^-1(Halton base 7)|. The fit (criterion code 55)
// reports V = H^-1 M H^-1 (H the pairs' outer products, M the groups'), saves the firm effects
// in ALPHA_I_ and the efficiencies in the ;Eff= and ;Techeff= variables.
//
// Parameters (1-based): b (K slopes, no constant), sv, su, gv (V), gu (U).
#pragma once

#include <cstddef>
#include <vector>

#include "fsrc/estimation/optimizer/criterion_dispatch.h"

namespace tbk {

struct FrontierOptionsRecord;

inline constexpr int kPairwiseFrontierCriterionCode = 55;

// The panel's usable rows by group and the draws' settings.
struct FrontierPairwiseSample {
  double S = 1.0;
  int K = 0, U = 0, V = 0;
  int R = 100;                       // draws per row (at most 500)
  std::vector<int> start;            // the first row of each group (G + 1 entries), over all rows
  std::vector<int> position;         // each row's position in its group (1-based)
  std::vector<char> usable;          // by row
  std::vector<int> size;             // each group's size T(i)
  std::vector<double> y, x, hu, hv;  // by row
  std::vector<int> rows;             // data rows
  // Filled by an evaluation with curvature: M (n x n by rows, 1-based) and each group's
  // alpha(i) (the usable rows' mean of y - x'b + S su(i,t) sqrt(2/pi)).
  mutable std::vector<double> M, alpha;
  // The draws of rows 0..cached_rows-1 (R a row), taken once for the command; the rows
  // beyond regenerate theirs at each evaluation.
  std::vector<double> draw_cache;
  int cached_rows = 0;
  int Groups() const { return static_cast<int>(start.size()) - 1; }
  int Parameters() const { return K + 2 + V + U; }
};

// The draws' buffer: 32M values (256 MB).
inline constexpr std::size_t kPairwiseDrawCapacity = std::size_t{1} << 25;

// Fills the buffer with the draws of the first rows that fit in capacity values.
void FillPairwiseDrawCache(FrontierPairwiseSample& s, std::size_t capacity);

// The half-normal draw r (1..R) of the row at position t of group i (1-based) in a group of T.
double PairwiseDraw(int i, int T, int t, int r, int R);

// The criterion of code 55: F = -sum ln L(pair), its gradient; with curvature, H = the pairs'
// outer products and M (in the sample). A pair whose simulated density is below 1e-10 adds
// ln 1e-10 with a zero score.
void EvaluateFrontierPdeCriterion(const CriterionRequest& request, Vec1<const double> b,
                                  CriterionOutput& out, FrontierPairwiseSample& s);

// After the cross-section fit: the command's keys (the names of the efficiency variables), the
// start values su, sv, the slopes without the constant (in the order of reg, which holds no
// ONE), the het lists without ONE and their start values.
void EstimateFrontierPairwiseDifference(const FrontierOptionsRecord& keys, double su, double sv,
                                        const std::vector<double>& slopes,
                                        const std::vector<int>& reg, int y,
                                        const std::vector<int>& hfv, const std::vector<double>& gv,
                                        const std::vector<int>& hfu, const std::vector<double>& gu,
                                        double S);

}  // namespace tbk

// The pairwise-difference frontier (see frontier_pairwise.h).
#include "fsrc/limited/frontier_pairwise.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/limited/frontier_criterion.h"
#include "fsrc/limited/frontier_efficiency.h"
#include "fsrc/limited/frontier_polish.h"
#include "fsrc/limited/frontier_variables.h"
#include "fsrc/limited/limited_text.h"
#include "fsrc/numerics/halton.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/mvn_probability.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"
#include "fsrc/transform/create_command.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Fits the frontier on differences within groups, starting from values handed in by the caller.
// EstimateFrontierPairwiseDifference loads the panel, caches the draws, minimises the criterion,
// forms the covariance matrix and then publishes the table, the firm effects and the efficiencies.
// One FrontierPairwiseSample carries the data through these steps. The criterion also writes M and
// alpha back into it, but only when curvature is asked for, so the covariance, ALPHA_I_ and
// efficiency steps must come after such an evaluation. Parameter vectors keep slot 0 empty and
// hold the slopes, sv, su, gv and gu in that order.
constexpr double kInverseSqrt2Pi = 0.39894228040143267794;
constexpr double kSqrt2OverPi = 0.79788456080286535588;
constexpr double kDensityFloor = 1e-10;
constexpr int kDrawLimit = 500;
constexpr int kFirstLabelSlot = 901;

// One group's usable rows: their draws (R a row) and their values.
struct GroupWork {
  // Ascending, so neighbours in this list are the pairs that get differenced. Row j of draws
  // belongs to rows[j], not to the j-th row of the group.
  std::vector<int> rows;  // indices of the sample's rows
  Vec draws;              // J x R
};

// Collects the usable rows of group g (counted from 0) and their draws, copied from the cache or
// computed again. Both routes use the same arguments to PairwiseDraw, so the criterion's value
// does not depend on where the cache ends, which may be in the middle of a group.
void GroupDraws(const FrontierPairwiseSample& s, int g, GroupWork& w) {
  w.rows.clear();
  for (int i = s.start[Z(g)]; i < s.start[Z(g + 1)]; ++i)
    if (s.usable[Z(i)] != 0) w.rows.push_back(i);
  const int R = s.R, T = s.size[Z(g)];
  w.draws.resize(w.rows.size() * Z(R));
  for (std::size_t j = 0; j < w.rows.size(); ++j) {
    const int row = w.rows[j];
    double* to = w.draws.data() + j * Z(R);
    if (row < s.cached_rows) {
      std::copy_n(s.draw_cache.data() + Z(row) * Z(R), R, to);
      continue;
    }
    // The position counts the unusable rows too, so a missing value in one row leaves the draws of
    // the other rows unchanged.
    const int t = s.position[Z(row)];
    for (int r = 1; r <= R; ++r) to[r - 1] = PairwiseDraw(g + 1, T, t, r, R);
  }
}

}  // namespace

double PairwiseDraw(int i, int T, int t, int r, int R) {
  // With groups of equal size, the rows take consecutive blocks of R points that do not overlap.
  // For i=2, T=3, t=1, r=1, R=100 the index is (3-1+1)*100+1+10 = 311, and the very first draw
  // uses index 11. The cast makes the product 64-bit: 10 million rows at 500 draws pass the range
  // of a 32-bit int.
  const std::int64_t index = ((static_cast<std::int64_t>(i) - 1) * T - 1 + t) * R + r + 10;
  double h = 0.0;
  int status = 0;
  HaltonValue(index, 7, h, status);
  // The absolute value folds a standard normal into a half normal of unit scale; the criterion
  // applies su and the het factor itself, so cached draws stay valid as the parameters move.
  return std::fabs(NormalQuantileAs241(h));
}

void FillPairwiseDrawCache(FrontierPairwiseSample& s, std::size_t capacity) {
  const int R = s.R, N = static_cast<int>(s.rows.size());
  // Whole rows only: with R=100 and a capacity of 33554432 values, the first 335544 rows fit. The
  // max keeps an R of zero from dividing by zero.
  s.cached_rows = static_cast<int>(std::min<std::size_t>(Z(N), capacity / Z(std::max(R, 1))));
  s.draw_cache.assign(Z(s.cached_rows) * Z(R), 0.0);
  // Unusable rows are filled as well, so that the row index alone finds a row's draws.
  for (int g = 0; g < s.Groups(); ++g)
    for (int i = s.start[Z(g)]; i < s.start[Z(g + 1)] && i < s.cached_rows; ++i)
      for (int r = 1; r <= R; ++r)
        s.draw_cache[Z(i) * Z(R) + Z(r - 1)] =
            PairwiseDraw(g + 1, s.size[Z(g)], s.position[Z(i)], r, R);
}

void EvaluateFrontierPdeCriterion(const CriterionRequest& request, Vec1<const double> b,
                                  CriterionOutput& out, FrontierPairwiseSample& s) {
  const int n = b.size(), K = s.K, U = s.U, V = s.V, R = s.R;
  const double S = s.S;
  // A copy with an empty slot 0, so the indices below match the parameter numbers. With K=2, V=1
  // and U=1, the slopes are p[1] and p[2], sv is p[3], su is p[4], gv is p[5] and gu is p[6].
  Vec p(Z(n) + 1, 0.0);
  for (int k = 1; k <= n; ++k) p[Z(k)] = b[k];
  const double sv = p[Z(K) + 1], su = p[Z(K) + 2];
  const bool curvature = request.curvature;
  const int G = s.Groups();
  // Sized before the blocks run, because each block writes the entries of its own groups. A group
  // without usable rows keeps 0.
  if (curvature) s.alpha.assign(Z(G), 0.0);
  // The extra n x n block collects M and is requested only with curvature.
  CriterionBlockSums total(n, curvature, curvature ? n * n : 0);
  const int err =
      SumGroupsOverBlocks(s.start, total, [&](int first, int last, CriterionBlockSums& sums) {
        // Work arrays belong to the block and its totals go to sums; the only thing written in the
        // shared sample here is alpha, one entry per group.
        GroupWork w;
        Vec score(Z(n) + 1), group(Z(n) + 1), dx(Z(K)), a(Z(n) + 1);
        for (int g = first; g < last; ++g) {
          GroupDraws(s, g, w);
          const int J = static_cast<int>(w.rows.size());
          std::fill(group.begin(), group.end(), 0.0);
          // The factor exp(gu'w) that multiplies su, or 1 without het variables; cv_of does the
          // same for sv. Neither includes the base scale.
          auto cu_of = [&](int i) {
            return U > 0 ? std::exp(FrontierDot(s.hu.data() + Z(i) * Z(U), p.data() + K + 3 + V, U))
                         : 1.0;
          };
          auto cv_of = [&](int i) {
            return V > 0 ? std::exp(FrontierDot(s.hv.data() + Z(i) * Z(V), p.data() + K + 3, V))
                         : 1.0;
          };
          // Differencing removes the firm effect, so it is recovered from levels. The residual y -
          // x'b has mean alpha - S E[u], and a half normal has E[u] = su(i,t) sqrt(2/pi), which is
          // added back. With su=0.5, a factor of 1 and S=1, the correction is about 0.399.
          if (curvature && J > 0) {
            double sum = 0.0;
            for (int i : w.rows)
              sum += s.y[Z(i)] - FrontierDot(s.x.data() + Z(i) * Z(K), p.data() + 1, K) +
                     S * su * cu_of(i) * kSqrt2OverPi;
            s.alpha[Z(g)] = sum / J;
          }
          // Pairs link neighbours among the usable rows, bridging gaps: usable positions 1, 3 and
          // 4 give the pairs (3,1) and (4,3). A group with fewer than two usable rows adds nothing
          // to F.
          for (int j = 1; j < J; ++j) {
            const int i1 = w.rows[Z(j)], i0 = w.rows[Z(j - 1)];
            const double dy = s.y[Z(i1)] - s.y[Z(i0)];
            double dxb = 0.0;
            for (int k = 0; k < K; ++k) {
              dx[Z(k)] = s.x[Z(i1) * Z(K) + Z(k)] - s.x[Z(i0) * Z(K) + Z(k)];
              dxb += dx[Z(k)] * p[Z(k) + 1];
            }
            const double cv1 = cv_of(i1), cv0 = cv_of(i0), cu1 = cu_of(i1), cu0 = cu_of(i0);
            // The two disturbances are independent, so their difference has variance sv^2 (cv1^2 +
            // cv0^2). Without het variables root is sqrt(2).
            const double root = std::sqrt(cv1 * cv1 + cv0 * cv0);
            const double sd = sv * root;
            const double* D1 = w.draws.data() + Z(j) * Z(R);
            const double* D0 = w.draws.data() + Z(j - 1) * Z(R);
            // Sums over the draws of f, f z, f (z^2 - 1), f d D1 and f d D0 (the score's pieces).
            double L = 0.0, fz = 0.0, fzz = 0.0, fd1 = 0.0, fd0 = 0.0;
            for (int r = 0; r < R; ++r) {
              const double du = su * (D1[r] * cu1 - D0[r] * cu0);
              // The difference of the two v's implied by these draws: dy = dx'b + dv - S du,
              // solved for dv.
              const double d = S * du - dxb + dy;
              // The clamp keeps the density of a remote draw from underflowing to zero: at |z| =
              // 7, f is still about 9.1e-12/sd.
              const double z = std::clamp(d / sd, -7.0, 7.0);
              const double f = kInverseSqrt2Pi * std::exp(-0.5 * z * z) / sd;
              L += f;
              fz += f * z;
              fzz += f * (z * z - 1.0);
              fd1 += f * d * D1[r];
              fd0 += f * d * D0[r];
            }
            L /= R;
            // The test must precede the division by L below. A pair that stops here adds about
            // 23.03 to F and nothing to the gradient, H or M.
            if (L < kDensityFloor) {
              sums.F -= std::log(kDensityFloor);
              continue;
            }
            // L is already the mean over the draws, so R*L is the sum of f. Multiplying by c turns
            // the sums above into averages weighted by each draw's share of the density.
            const double c = 1.0 / (R * L);
            for (int k = 0; k < K; ++k) score[Z(k) + 1] = c * fz / sd * dx[Z(k)];
            // For one draw, d ln f / d sd = (z^2 - 1)/sd, and sd changes with sv at the rate root.
            score[Z(K) + 1] = c * fzz / sd * root;
            // d ln f / d su = -(S d/sd^2)(D1 cu1 - D0 cu0).
            score[Z(K) + 2] = -c * S / (sd * sd) * (fd1 * cu1 - fd0 * cu0);
            // The chain runs through root: each cv changes with its coefficient at cv times the
            // het value, which gives the derivative of root in dr, and sd = sv root.
            for (int k = 0; k < V; ++k) {
              const double dr =
                  (cv1 * cv1 * s.hv[Z(i1) * Z(V) + Z(k)] + cv0 * cv0 * s.hv[Z(i0) * Z(V) + Z(k)]) /
                  root;
              score[Z(K + 3 + k)] = c * fzz / sd * sv * dr;
            }
            // The su derivative again, with each row's factor cu differentiated to cu times its
            // own het value and su kept as a multiplier.
            for (int k = 0; k < U; ++k)
              score[Z(K + 3 + V + k)] =
                  -c * S * su / (sd * sd) *
                  (fd1 * cu1 * s.hu[Z(i1) * Z(U) + Z(k)] - fd0 * cu0 * s.hu[Z(i0) * Z(U) + Z(k)]);
            sums.F -= std::log(L);
            // F is minus the log likelihood, so its gradient subtracts the score. The group sum
            // keeps the plus sign, which makes no difference once it enters an outer product.
            for (int k = 1; k <= n; ++k) {
              sums.g[Z(k)] -= score[Z(k)];
              group[Z(k)] += score[Z(k)];
            }
            if (curvature) AddWeightedOuterProduct(sums.H.data(), n, 1.0, score.data());
          }
          // Neighbouring pairs share a row, so their scores are correlated within a group. M
          // therefore sums the scores over the group before taking the outer product, while H
          // treats the pairs one by one.
          if (curvature) {
            const Mat1<double> extra(sums.extra, n, n);
            for (int r = 1; r <= n; ++r)
              for (int c = 1; c <= n; ++c) extra(r, c) += group[Z(r)] * group[Z(c)];
          }
        }
        return 0;
      });
  // A failed sum leaves F, the gradient, H and M uncopied; only the error code is passed on.
  if (err != 0) {
    out.err = err;
    return;
  }
  total.CopyTo(out.F, out.g.base(), curvature ? out.H.base() : nullptr);
  if (curvature) s.M.assign(total.extra.begin(), total.extra.end());
  out.err = 0;
}

namespace {

// The panel's rows, groups and usable flags.
bool LoadPairwiseSample(FrontierPairwiseSample& s, int y, const std::vector<int>& reg,
                        const std::vector<int>& hfv, const std::vector<int>& hfu) {
  const int word = PanelSetup.period_word;
  std::vector<int> model{y};
  for (const std::vector<int>* v : {&reg, &hfv, &hfu})
    model.insert(model.end(), v->begin(), v->end());
  std::vector<int> slots = model;
  // A negative period word refers to variable -word, whose column the walk must then supply too.
  // It stays out of model, so it has no part in the usable flag.
  if (word < 0) slots.push_back(-word);
  int left = 0, t = 0;
  bool bad = false;
  WalkSampleSlots(slots, DataAreaShape.SampleCount, [&](int, int row, const double* X) {
    // left counts the rows still to come in the open group, so the size is read only at a group's
    // first row. A size of 3 runs left through 3, 2, 1 and 0, and the next row opens a new group.
    // A size of zero ends the walk.
    if (left == 0) {
      left = FrontierGroupSize(word, X);
      if (left == 0) {
        bad = true;
        return false;
      }
      t = 0;
      s.start.push_back(static_cast<int>(s.rows.size()));
      s.size.push_back(left);
    }
    bool usable = true;
    for (int v : model) usable = usable && !IsMissingValue(X[v]);
    // Rows with missing values are stored too, only flagged, so that start, size and position
    // describe the panel as it is laid out in the data.
    s.usable.push_back(usable ? 1 : 0);
    s.position.push_back(++t);
    s.rows.push_back(row);
    s.y.push_back(X[y]);
    for (int v : reg) s.x.push_back(X[v]);
    for (int v : hfu) s.hu.push_back(X[v]);
    for (int v : hfv) s.hv.push_back(X[v]);
    --left;
    return true;
  });
  // The panel is refused when a group has size zero, when the sample ends inside a group, or when
  // there are no rows.
  if (bad || left != 0 || s.start.empty()) {
    int err = 0;
    ReportError(352, err);
    return false;
  }
  // The closing entry that Groups() and the loops over start[g]..start[g+1] rely on: sizes 3 and 2
  // give 0, 3, 5.
  s.start.push_back(static_cast<int>(s.rows.size()));
  return true;
}

// The results box: the variance components and the panel.
void PutPairwiseBox(const FrontierPairwiseSample& s, const Vec& b, int n, double logL,
                    const EngineName& yname, double cv, double cu) {
  const int K = s.K, G = s.Groups();
  const double S = s.S;
  // The derived figures use the scales multiplied by their average het factors. With svbar=0.3 and
  // subar=0.4, lambda is 1.333, sigma2 0.25, sigma 0.5 and gamma 0.64.
  const double svbar = b[Z(K) + 1] * cv, subar = b[Z(K) + 2] * cu;
  const double lambda = subar / svbar, sigma2 = subar * subar + svbar * svbar;
  const double sigma = std::sqrt(sigma2), gamma = subar * subar / sigma2;
  ClearPageBuffer();
  OutputPageBuffer.line[1] = OutputLine("Pairwise Difference Estimator for SF-FEM");
  PrintModelResultsHeader(n, 0, 0.0, logL, yname);
  const ResultsBoxLines box_lines;
  const std::string rule(39, '-');
  PutBoxLine(rule);
  PutBoxLine(
      ReportLine("('Parameters of Stochastic  ',A4,' Frontier')", {S > 0.0 ? "Prod" : "Cost"}));
  PutBoxLine("Component  Sigma    Hetero. Avrg. Value");
  PutBoxLine(ReportLine("(A1,'(i,t)',F11.6,F9.6,F13.6)", {"v", b[Z(K) + 1], cv, svbar}));
  PutBoxLine(ReportLine("(A1,'(i,t)',F11.6,F9.6,F13.6)", {"u", b[Z(K) + 2], cu, subar}));
  PutBoxLine(ReportLine("(A30,F9.6)", {"Lambda  = sigmau/sigmav      =", lambda}));
  PutBoxLine(ReportLine("(A30,F9.6)", {"Sigma^2 = sigmau^2+sigmav^2  =", sigma2}));
  PutBoxLine(ReportLine("(A30,F9.6)", {"Sigma                        =", sigma}));
  PutBoxLine(ReportLine("(A30,F9.6)", {"Gamma   = sigmau^2/sigma^2   =", gamma}));
  PutBoxLine("Estd FE Alpha(i) saved as var. ALPHA_I_");
  PutBoxLine(rule);
  PutBoxLine("Panel Data Used for PDE Estimation ....");
  // These sizes count the rows with missing values as well, so they can exceed the number of rows
  // used in the fit.
  double Tbar = 0.0;
  int minT = 100000, maxT = 0;
  for (int T : s.size) {
    Tbar += static_cast<double>(T) / G;
    minT = std::min(minT, T);
    maxT = std::max(maxT, T);
  }
  PutBoxLine(ReportLine("('Number of Firms =',I5,' AgvT(i)  =',F6.1)", {G, Tbar}));
  PutBoxLine(ReportLine("('Group Size:  Minimum =',I3,', Maximum =',I3)", {minT, maxT}));
  box_lines.Close();
}

// The efficiencies of the usable rows and the listing.
void PairwiseEfficiencies(const FrontierPairwiseSample& s, const Vec& b, int ineff, int eff,
                          bool have_alpha) {
  const int K = s.K, U = s.U, V = s.V, G = s.Groups();
  const double S = s.S;
  const bool list = SubcommandGiven("LIS");
  if (list) WriteFrontierListingHeading();
  // The efficiencies have no destination without either the stored firm effects or the listing.
  if (!have_alpha && !list) return;
  for (int gr = 0; gr < G; ++gr)
    for (int i = s.start[Z(gr)]; i < s.start[Z(gr + 1)]; ++i) {
      if (s.usable[Z(i)] == 0) continue;
      const double fit = FrontierDot(s.x.data() + Z(i) * Z(K), b.data() + 1, K) + s.alpha[Z(gr)];
      const double e = s.y[Z(i)] - fit;
      const double svi =
          b[Z(K) + 1] *
          (V > 0 ? std::exp(FrontierDot(s.hv.data() + Z(i) * Z(V), b.data() + K + 3, V)) : 1.0);
      const double sui =
          b[Z(K) + 2] *
          (U > 0 ? std::exp(FrontierDot(s.hu.data() + Z(i) * Z(U), b.data() + K + 3 + V, U)) : 1.0);
      const double lam = sui / svi, sd = std::sqrt(svi * svi + sui * sui);
      // u given e is N+(mu*, s*^2): mu* = -S e lam^2/(1 + lam^2), s* = sd lam/(1 + lam^2).
      const double star = sd * lam / (1.0 + lam * lam);
      // With svi = sui = 0.3 and S=1, lam is 1, sd 0.4243 and star 0.2121; a residual of -0.2 then
      // gives mu* = 0.1. The efficiency on the next line is exp of minus this conditional mean,
      // not the mean of exp(-u).
      const double u = TruncatedNormalMean(-S * lam * e / sd * star, star);
      const double te = std::exp(-u);
      const int row = s.rows[Z(i)];
      // A variable number of 1 or less means there is nothing to store. The column argument is the
      // variable number less one.
      if (ineff > 1) StoreDataCell(row, ineff - 1, u);
      if (eff > 1) StoreDataCell(row, eff - 1, te);
      if (list)
        WriteOutputLine(ReportLine("(I6,I4,I9,F12.4,F13.4,3F9.4)",
                                   {gr + 1, s.position[Z(i)], row, s.y[Z(i)], fit, e, u, te}));
    }
}

}  // namespace

void EstimateFrontierPairwiseDifference(const FrontierOptionsRecord& keys, double su, double sv,
                                        const std::vector<double>& slopes,
                                        const std::vector<int>& reg, int y,
                                        const std::vector<int>& hfv, const std::vector<double>& gv,
                                        const std::vector<int>& hfu, const std::vector<double>& gu,
                                        double S) {
  FrontierPairwiseSample s;
  s.S = S;
  s.K = static_cast<int>(reg.size());
  s.U = static_cast<int>(hfu.size());
  s.V = static_cast<int>(hfv.size());
  const int points = ModelCommandSwitches.Word(kQuadraturePoints);
  // Without a positive number of points, 100 draws are used; a request for 1000 is cut to 500.
  s.R = std::min(points > 0 ? points : 100, kDrawLimit);
  if (!LoadPairwiseSample(s, y, reg, hfv, hfu)) return;
  // Needs the group starts, sizes and positions from the load, and R, which must not change
  // afterwards because it is the row stride of the cache.
  FillPairwiseDrawCache(s, kPairwiseDrawCapacity);
  const int K = s.K, U = s.U, V = s.V, n = s.Parameters(), G = s.Groups();
  Vec b(Z(n) + 1, 0.0);
  for (int k = 1; k <= K; ++k) b[Z(k)] = slopes[Z(k - 1)];
  // The vector takes sv before su, the reverse of the order of this function's arguments.
  b[Z(K) + 1] = sv;
  b[Z(K) + 2] = su;
  for (int k = 0; k < V; ++k) b[Z(K + 3 + k)] = gv[Z(k)];
  for (int k = 0; k < U; ++k) b[Z(K + 3 + V + k)] = gu[Z(k)];
  double F = 0.0;
  {
    int status = 0;
    // The method chosen here applies to this block only and is put back when the block ends.
    const RestoreOnExit method(OptimizerSettings.method, ChosenOptimizerMethod(kMethodBfgs));
    SettledSearchScope settled;  // the finishing steps settle how the search ended
    const OptimizerOutcome outcome = RunIterativeOptimizer(
        {.start = OptimizerStart(b, n), .code = kPairwiseFrontierCriterionCode, .data = s});
    outcome.CopyEstimatesTo(b);
    F = outcome.criterion;
    status = outcome.status;
    // A search that ends with a nonzero status leaves before anything is printed, stored or
    // published.
    if (status != 0) return;
    settled.Settle(PolishEstimates(
        b, n,
        DirectEvaluation(
            n, [&s](const CriterionRequest& r, Vec1<const double> at,
                    CriterionOutput& out) { EvaluateFrontierPdeCriterion(r, at, out, s); }),
        true));
  }
  // H and M at the estimates; V = H^-1 M H^-1.
  Vec g, H;
  if (!InvertedCurvatureAt(kPairwiseFrontierCriterionCode, s, b, n, F, g, H)) return;
  Vec HM(Z(n) * Z(n) + 1, 0.0), Vc(Z(n) * Z(n) + 1, 0.0);
  const Mat1<double> hm(HM, n, n), vc(Vc, n, n);
  // Taken after the call above, since an evaluation with curvature assigns M anew. H already holds
  // the inverse here, so the two products below build H^-1 M and then H^-1 M H^-1.
  const Mat1<const double> h(H, n, n), m(s.M, n, n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j)
      for (int k = 1; k <= n; ++k) hm(i, j) += h(i, k) * m(k, j);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j)
      for (int k = 1; k <= n; ++k) vc(i, j) += hm(i, k) * h(k, j);
  const double logL = -F;
  b[Z(K) + 2] = std::fabs(b[Z(K) + 2]);
  // The average heteroscedasticity factors over the rows whose het values are present.
  double cv = 0.0, cu = 0.0;
  int rows = 0;
  for (std::size_t i = 0; i < s.rows.size(); ++i) {
    // This is looser than the usable flag: a row lacking only y or a regressor still counts in the
    // averages. If no row qualifies, both factors fall back to 1.
    bool have = true;
    for (int k = 0; k < U; ++k) have = have && !IsMissingValue(s.hu[i * Z(U) + Z(k)]);
    for (int k = 0; k < V; ++k) have = have && !IsMissingValue(s.hv[i * Z(V) + Z(k)]);
    if (!have) continue;
    ++rows;
    cv += V > 0 ? std::exp(FrontierDot(s.hv.data() + i * Z(V), b.data() + K + 3, V)) : 1.0;
    cu += U > 0 ? std::exp(FrontierDot(s.hu.data() + i * Z(U), b.data() + K + 3 + V, U)) : 1.0;
  }
  cv = rows > 0 ? cv / rows : 1.0;
  cu = rows > 0 ? cu / rows : 1.0;
  const double svbar = b[Z(K) + 1] * cv, subar = b[Z(K) + 2] * cu;
  const double lambda = subar / svbar;
  const double sigma = std::sqrt(subar * subar + svbar * svbar);
  EngineName yname;
  GetVariableName(y, yname);
  PutPairwiseBox(s, b, n, logL, yname, cv, cu);
  // ALPHA_I_ by CREATE, missing first.
  int alpha_var = 0;
  {
    // CREATE takes its text from the command buffer, so the running command is set aside and
    // returned at the end of the block.
    const RestoreOnExit command(CommandBuffer);
    std::string text = ReportLine("('ALPHA_I_=',F12.5,'$')", {GetMissingValueCode()});
    // The F12.5 format can pad the number with blanks, which are removed from the command text.
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    CommandBuffer.Assign(text);
    RunCreateCommand();
    alpha_var = FindVariable(EngineName("ALPHA_I_"));
  }
  int ineff = FrontierInefficiencyVariable(keys);
  int eff = FrontierEfficiencyVariable(keys, S);
  // Without the variable, both efficiency numbers are set to 0 so that nothing is stored for them,
  // but the estimates are still published below.
  if (alpha_var <= 1) {
    int err = 0;
    ReportErrorText(781, "Unable to save estd. alpha(i). Cannot compute efficiency.", err);
    ineff = 0;
    eff = 0;
  } else {
    // Only usable rows are overwritten, each with its group's value; the other rows keep the
    // missing code set by CREATE.
    for (int gr = 0; gr < G; ++gr)
      for (int i = s.start[Z(gr)]; i < s.start[Z(gr + 1)]; ++i)
        if (s.usable[Z(i)] != 0) StoreDataCell(s.rows[Z(i)], alpha_var - 1, s.alpha[Z(gr)]);
  }
  // The table.
  EstimationResult r;
  r.b = b;
  r.V = Vc;
  r.form = CovarianceForm::kUnclustered;
  r.codes.assign(Z(n) + 1, 0);
  r.aux.assign(Z(n) + 1, 0.0);
  r.labels.names.assign(Z(n) + 1, EngineName());
  // Each block starts at the number of its first parameter. With K=2, V=1 and U=1 the blocks start
  // at 1, 3, 4, 5 and 6; a het block is added only when it has variables.
  r.blocks.push_back({1, 1, "Production/Cost/Distance Function Parameters"});
  for (int k = 1; k <= K; ++k) {
    r.codes[Z(k)] = reg[Z(k - 1)];
    GetVariableName(reg[Z(k - 1)], r.labels.names[Z(k)]);
    double mean = 0.0;
    int used = 0;
    for (std::size_t i = 0; i < s.rows.size(); ++i)
      if (s.usable[i] != 0) {
        mean += s.x[i * Z(K) + Z(k - 1)];
        ++used;
      }
    // The regressors' means over the usable rows; the entries of the other parameters stay 0.
    r.aux[Z(k)] = used > 0 ? mean / used : 0.0;
  }
  r.blocks.push_back({K + 1, 2, "Standard Deviation of Normal Disturbance"});
  r.blocks.push_back({K + 2, 3, "Standard Deviation of Underlying Inefficiency Distribution"});
  // The two sigmas have no variable behind them, so their codes point to the label slots 901 and
  // 902 defined below.
  r.codes[Z(K) + 1] = kFirstLabelSlot;
  r.codes[Z(K) + 2] = kFirstLabelSlot + 1;
  r.label_slots = {{kFirstLabelSlot, "Sigma(v)"}, {kFirstLabelSlot + 1, "Sigma(u)"}};
  r.labels.names[Z(K) + 1] = EngineName("SIGMAV");
  r.labels.names[Z(K) + 2] = EngineName("SIGMAU");
  if (V > 0) r.blocks.push_back({K + 3, 4, "Heteroscedasticity in Symmetric Component"});
  for (int k = 0; k < V; ++k) {
    r.codes[Z(K + 3 + k)] = hfv[Z(k)];
    GetVariableName(hfv[Z(k)], r.labels.names[Z(K + 3 + k)]);
  }
  if (U > 0) r.blocks.push_back({K + 3 + V, 5, "Heteroscedasticity in Half Normal Inefficiency"});
  for (int k = 0; k < U; ++k) {
    r.codes[Z(K + 3 + V + k)] = hfu[Z(k)];
    GetVariableName(hfu[Z(k)], r.labels.names[Z(K + 3 + V + k)]);
  }
  // Counts rows, not pairs, so a group's single usable row is included although it forms no pair.
  int usable_rows = static_cast<int>(std::count(s.usable.begin(), s.usable.end(), 1));
  r.clear_first = kScalarSsqrd;
  r.clear_last = kScalarTheta;
  r.scalars = {{kScalarS, sigma},
               {kScalarKreg, static_cast<double>(n)},
               {kScalarNreg, static_cast<double>(usable_rows)},
               {kScalarLogl, logL},
               {kScalarLmda, lambda}};
  r.table_entry.label = "Frontier";
  r.table_entry.statistics = {{"Log-L   ", logL}};
  r.exit_code = ExitCode::kFinished;
  // The list ends with the firm effects' variable, so it is built only if that exists. Regressors
  // are padded with 1 to n entries: reg {5,6}, n=4, y=3, K=2 and alpha_var=9 give 0,5,6,1,1,3,2,9.
  if (alpha_var > 1) {
    std::vector<int> list(reg.begin(), reg.end());
    list.resize(Z(n), 1);
    list.insert(list.begin(), 0);
    list.insert(list.end(), {y, K, alpha_var});
    r.partials.type = 2011;
    r.partials.list = list;
    r.partials.m1 = n;
    r.partials.m2 = static_cast<int>(S);
  }
  PublishEstimates(r, [&] {
    int err = 0;
    // The scalars SIGMAV and SIGMAU receive the scales at the average het factors, whereas the
    // table shows the base parameters; the two agree when there are no het variables.
    SetScalarByName(EngineName("SIGMAV"), svbar, err);
    SetScalarByName(EngineName("SIGMAU"), subar, err);
    PairwiseEfficiencies(s, b, ineff, eff, alpha_var > 1);
  });
}

}  // namespace tbk

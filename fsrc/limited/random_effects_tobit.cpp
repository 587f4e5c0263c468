// The random-effects tobit (see random_effects_tobit.h).
#include "fsrc/limited/random_effects_tobit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/estimation/results/posting.h"
#include "fsrc/limited/censored_forms.h"
#include "fsrc/limited/censored_regression.h"
#include "fsrc/limited/limited_reports.h"
#include "fsrc/limited/limited_text.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/panel_group_check.h"
#include "fsrc/numerics/quadrature.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr double kLogRootTwoPi = 0.9189385332046727;
constexpr double kRootPi = 1.772453851;
constexpr double kRootTwo = 1.4142135623730951;
// The rule is symmetric, so only five nodes and weights are kept and GroupLogLikelihood mirrors
// them.
constexpr int kHermitePoints = 10;
// Groups of more periods than this are integrated less accurately (warning 667).
constexpr int kAccuratePeriods = 75;
// Codes for the two deviations, which have no data variable behind them; label_slots gives each
// its printed name.
constexpr int kSigmaVSlot = 901;
constexpr int kSigmaUSlot = 902;

// The log likelihood of observations lo..hi-1 of a group given its effect v = node sigma_u,
// and in g(1..K+2) its derivatives in (b, sigma_v, sigma_u); xb holds the group's indexes.
double NodeLogLikelihood(const CensoredRegressionSample& s, int lo, int hi,
                         const std::vector<double>& xb, double node, double v, double sv,
                         std::vector<double>& g) {
  const int K = s.K;
  const double log_sv = std::log(sv);
  double lg = 0.0;
  // The caller reuses one g for all nodes, so it must start from zero each time.
  std::fill(g.begin(), g.end(), 0.0);
  for (int i = lo; i < hi; ++i) {
    const auto u = static_cast<std::size_t>(i);
    if (s.kept[u] == 0) continue;
    // Rows of x are K values long and 0-based, while g is 1-based, hence x[k - 1] below.
    const double* x = s.x.data() + u * static_cast<std::size_t>(K);
    const double a = xb[static_cast<std::size_t>(i - lo)] + v;
    const double y = s.y[u], L = s.lower[u], U = s.upper[u];
    // da: d ln f / d a; ds: d ln f / d sigma_v.
    double ll = 0.0, da = 0.0, ds = 0.0;
    // An observation at or beyond a limit contributes the probability of that tail. With L = 0, a
    // = 1 and sv = 2, q is -0.5 and ll is ln 0.3085 = -1.176.
    if (y <= L || y >= U) {
      const bool below = y <= L;
      const double q = below ? (L - a) / sv : (a - U) / sv;
      double lambda = 0.0;
      // Working with the log and the ratio of density to distribution avoids dividing two tiny
      // numbers when q is far in the tail.
      ll = LogNormalCdfAndMills(q, lambda);
      // A higher index makes censoring below less likely and censoring above more likely, which
      // gives the opposite signs. In the example lambda is 1.141 and da is -0.571.
      da = below ? -lambda / sv : lambda / sv;
      ds = -lambda * q / sv;
    } else {
      // The normal log density of an uncensored value. For y = 3, a = 1 and sv = 2, z is 1, ll is
      // -2.112, da is 0.5 and ds is 0.
      const double z = (y - a) / sv;
      ll = -0.5 * z * z - kLogRootTwoPi - log_sv;
      da = z / sv;
      ds = (z * z - 1.0) / sv;
    }
    lg += ll;
    for (int k = 1; k <= K; ++k) g[static_cast<std::size_t>(k)] += da * x[k - 1];
    g[static_cast<std::size_t>(K) + 1] += ds;
    // The effect is node times sigma_u, so by the chain rule the derivative in sigma_u is da times
    // the node.
    g[static_cast<std::size_t>(K) + 2] += da * node;
  }
  return lg;
}

// One group's log likelihood ln(L_i / sqrt(pi)) and in G(1..np) its score; false for a group
// without usable observations. L_i = sum over the nodes of w_j exp(lg(j)), summed in logs,
// e^m sum w_j e^(lg(j) - m) with m the largest lg, so that a group whose likelihood is far
// below 1e-15 (seven observations a few standard deviations apart already are) keeps its
// exact value and score.
bool GroupLogLikelihood(const CensoredRegressionSample& s, Vec1<const double> b, int lo, int hi,
                        double& lnL, std::vector<double>& G) {
  const int K = s.K, np = K + 2;
  const double sv = b[K + 1], su = b[K + 2];
  // The index does not depend on the effect, so it is computed once and shared by all ten nodes.
  // Positions count from the group's first row.
  std::vector<double> xb(static_cast<std::size_t>(hi - lo), 0.0);
  bool any = false;
  for (int i = lo; i < hi; ++i) {
    if (s.kept[static_cast<std::size_t>(i)] == 0) continue;
    any = true;
    const double* x = s.x.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(K);
    double sum = 0.0;
    for (int k = 1; k <= K; ++k) sum += b[k] * x[k - 1];
    xb[static_cast<std::size_t>(i - lo)] = sum;
  }
  if (!any) return false;
  const int nodes = static_cast<int>(s.hermite_nodes.size());
  std::vector<double> lgs, scores, gj(static_cast<std::size_t>(np) + 1);
  // Negative nodes come first, then positive ones in the same order. Entry j of lgs therefore has
  // weight j modulo the half count: entries 2 and 7 share weight 2.
  for (const double sign : {-1.0, 1.0})
    for (int j = 0; j < nodes; ++j) {
      // Gauss-Hermite rules integrate against exp(-t^2). Setting the standard normal effect to
      // sqrt(2) t turns its density into that form, and the factor left over is the 1/sqrt(pi)
      // applied to the sum below.
      const double node = sign * kRootTwo * s.hermite_nodes[static_cast<std::size_t>(j)];
      lgs.push_back(NodeLogLikelihood(s, lo, hi, xb, node, node * su, sv, gj));
      scores.insert(scores.end(), gj.begin() + 1, gj.end());
    }
  // Taking the largest term out makes its exponential exactly 1. With lg of -800 and -802 both
  // plain exponentials would underflow to 0; here they become 1 and 0.135, and m is added back in
  // the log.
  const double m = *std::max_element(lgs.begin(), lgs.end());
  double sum = 0.0;
  std::fill(G.begin(), G.end(), 0.0);
  for (std::size_t j = 0; j < lgs.size(); ++j) {
    const double wP = s.hermite_weights[j % static_cast<std::size_t>(nodes)] * std::exp(lgs[j] - m);
    sum += wP;
    for (int k = 1; k <= np; ++k)
      G[static_cast<std::size_t>(k)] += wP * scores[j * static_cast<std::size_t>(np) + k - 1];
  }
  lnL = m + std::log(sum / kRootPi);
  // Dividing by the sum makes G the average of the node scores, each weighted by its share of the
  // group's likelihood. The factor e^m and sqrt(pi) cancel, so neither appears here.
  for (int k = 1; k <= np; ++k) G[static_cast<std::size_t>(k)] /= sum;
  return true;
}

}  // namespace

// Evaluates the criterion over all groups for the parameters (b, sigma_v, sigma_u). It relies on
// SetUpGroups having filled group_start, group_weight and kept, and on the quadrature nodes being
// in the sample.
void EvaluateRandomEffectsCensoredRegression(const CriterionRequest& request, Vec1<const double> b,
                                             CriterionOutput& out, CensoredRegressionSample& s) {
  const int K = s.K, np = K + 2;
  out.err = 0;
  out.F = 0.0;
  if (b.size() != np) {
    out.err = 137;
    return;
  }
  const double sv = b[K + 1], su = b[K + 2];
  // Both deviations must be positive, since sigma_v is divided by and logged. The negated
  // comparisons refuse a NaN as well.
  if (!(sv > 0.0) || !(su > 0.0)) {
    out.err = 141;
    return;
  }
  const bool hessian = request.curvature;
  const bool keep = hessian && s.keep_terms;
  // NaN marks rows that get no term, either dropped rows or whole groups without usable ones; the
  // storing step tests for it.
  if (keep) s.term.assign(static_cast<std::size_t>(s.N), std::numeric_limits<double>::quiet_NaN());
  CriterionBlockSums total(np, hessian);
  out.err =
      SumGroupsOverBlocks(s.group_start, total, [&](int first, int last, CriterionBlockSums& sums) {
        // Each block has a score buffer and sums of its own. The rows it writes in s.term belong
        // to its own groups, so blocks do not touch each other's results.
        std::vector<double> G(static_cast<std::size_t>(np) + 1);
        for (int grp = first; grp < last; ++grp) {
          const int lo = s.group_start[static_cast<std::size_t>(grp)];
          const int hi = s.group_start[static_cast<std::size_t>(grp) + 1];
          const double w = s.group_weight[static_cast<std::size_t>(grp)];
          double lnL = 0.0;
          // A group without usable observations contributes nothing.
          if (!GroupLogLikelihood(s, b, lo, hi, lnL, G)) continue;
          sums.F += w * lnL;
          // Subtracted because the optimiser minimises: g is the gradient of the negative log
          // likelihood.
          for (int k = 1; k <= np; ++k)
            sums.g[static_cast<std::size_t>(k)] -= w * G[static_cast<std::size_t>(k)];
          // The curvature is the weighted sum of the groups' score products, which needs no second
          // derivatives.
          if (hessian) AddWeightedOuterProduct(sums.H.data(), np, w, G.data());
          if (!keep) continue;
          // Each kept row receives the whole group's weighted value, not a share, so adding the
          // terms over rows counts a group of four four times.
          for (int i = lo; i < hi; ++i)
            if (s.kept[static_cast<std::size_t>(i)] != 0)
              s.term[static_cast<std::size_t>(i)] = w * lnL;
        }
        return 0;
      });
  if (out.err != 0) return;
  CopySummedCriterion(total, np, hessian, out);
}

namespace {

// The groups of the sample from the panel word: their first observations and weights.
bool SetUpGroups(const LimitedCommand& cmd, CensoredRegressionSample& d, int& largest) {
  const LimitedModelControlsRecord& c = cmd.controls;
  const int word = PanelSetup.period_word;
  std::vector<int> sizes;
  if (word > 0) {
    // A positive word is the common group size: 30 rows with word 5 make 6 groups.
    // FitRandomEffectsTobit runs the panel check first, which reports a sample that is not a
    // multiple.
    sizes.assign(static_cast<std::size_t>(d.N / word), word);
  } else {
    std::vector<double> counts;
    // A negative word is minus the number of the variable that holds the group sizes.
    WalkSampleSlots({-word}, d.N, [&](int, int, const double* X) {
      counts.push_back(X[-word]);
      return true;
    });
    // The size is read at a group's first row and the rest of the group is jumped over: 3, 3, 3,
    // 2, 2 gives sizes 3 and 2. A size below 1 is refused, because 0 would never advance i.
    for (std::size_t i = 0; i < counts.size();) {
      const int T = static_cast<int>(counts[i]);
      if (T < 1) return false;
      sizes.push_back(T);
      i += static_cast<std::size_t>(T);
    }
  }
  int used = 1;
  double scale = 1.0;
  ComputeGroupWeightScale(static_cast<int>(sizes.size()), word, c.weight_variable, used, scale);
  // Holds one more entry than there are groups: sizes 3 and 2 give 0, 3, 5. Group i covers
  // start[i] up to but not including start[i + 1].
  d.group_start.assign(1, 0);
  d.group_weight.clear();
  largest = 0;
  for (int T : sizes) {
    const int first = d.group_start.back();
    if (first + T > d.N) return false;
    largest = std::max(largest, T);
    // A group has a single weight, taken from its first row; the other rows' weights are not read.
    const double w0 =
        c.weight_scale != 0.0 ? d.w[static_cast<std::size_t>(first)] / c.weight_scale : 1.0;
    d.group_weight.push_back(used > 1 ? w0 * scale : 1.0);
    d.group_start.push_back(first + T);
  }
  const int K = cmd.K;
  // Rows with a missing value or an upper limit below the lower one are flagged, not removed,
  // because group_start refers to row positions.
  d.kept.assign(static_cast<std::size_t>(d.N), 1);
  for (int i = 0; i < d.N; ++i) {
    const auto u = static_cast<std::size_t>(i);
    bool missing = IsMissingValue(d.y[u]);
    for (int k = 0; k < K && !missing; ++k)
      missing = IsMissingValue(d.x[u * static_cast<std::size_t>(K) + static_cast<std::size_t>(k)]);
    if (missing || d.upper[u] < d.lower[u]) d.kept[u] = 0;
  }
  return true;
}

}  // namespace

// Fits the model by maximum likelihood from the pooled tobit. The caller must already have put the
// pooled estimates, sigma and log likelihood in cmd, as they supply the starting point and the
// comparison value.
void FitRandomEffectsTobit(LimitedCommand& cmd) {
  const int K = cmd.K, np = K + 2;
  CensoredRegressionSample& d = cmd.d;
  int err = 0;
  // The panel: 668 (N not a multiple of T), 669 (a bad group size), 352 (groups past the
  // sample) end the command.
  const int errors_before = ReportCounts.errors;
  int mode_err = 0, warned = 0, minT = 0, maxT = 0;
  CheckPanelGroupCounts(mode_err, warned, minT, maxT);
  if (ReportCounts.errors != errors_before) return;
  int largest = 0;
  if (!SetUpGroups(cmd, d, largest)) {
    SetExitCode(ExitCode::kSettingUp);
    ReportError(352, err);
    return;
  }
  if (largest > kAccuratePeriods)
    ReportErrorText(
        667, recio::FormatLine("('Warning, NPRD=',I4,'; P(i) may be inaccurate.')", {largest}),
        err);
  // The 10-point rule, whatever ;Hpt= installed for other models.
  std::vector<double> hx(kHermitePoints + 1, 0.0), hw(kHermitePoints + 1, 0.0);
  GaussHermiteHalfRule(kHermitePoints, hx.data(), hw.data());
  // The arrays of the rule are 1-based; entries 1 to 5 are taken and element 0 is left behind.
  d.hermite_nodes.assign(hx.begin() + 1, hx.begin() + 1 + kHermitePoints / 2);
  d.hermite_weights.assign(hw.begin() + 1, hw.begin() + 1 + kHermitePoints / 2);
  const double pooled = cmd.logL;
  // Start: the pooled estimates, sigma_u a tenth of sigma.
  const std::size_t square = static_cast<std::size_t>(np + 2) * static_cast<std::size_t>(np + 2);
  std::vector<double> b(static_cast<std::size_t>(np) + 2, 0.0);
  for (int k = 1; k <= K; ++k)
    b[static_cast<std::size_t>(k)] = cmd.est[static_cast<std::size_t>(k)];
  b[static_cast<std::size_t>(K) + 1] = cmd.sigma;
  // Must be above zero, as the criterion refuses a zero sigma_u. A pooled sigma of 2 starts it at
  // 0.2.
  b[static_cast<std::size_t>(K) + 2] = 0.1 * cmd.sigma;
  d.random_effects = true;
  d.keep_terms = false;
  d.keep_scores = false;
  // Clears the flag on every way out, early returns included. The sample belongs to cmd and
  // outlives this function, so a flag left on would affect later uses of it.
  struct Off {
    CensoredRegressionSample& d;
    ~Off() { d.random_effects = false; }
  } off{d};
  std::vector<double> g(b.size() + 3);
  double F = 0.0;
  int status = 0;
  {
    SetExitCode(ExitCode::kSettingUp);
    const OptimizerOutcome outcome =
        RunIterativeOptimizer({.start = OptimizerStart(b, np),
                               .code = kCensoredRegressionCriterionCode,
                               .data = d,
                               .settings = {.method = ChosenOptimizerMethod(kMethodDfp)}});
    outcome.CopyEstimatesTo(b);
    F = outcome.criterion;
    status = outcome.status;
  }
  // Without a successful search nothing is printed or published.
  if (status != 0) return;
  // The covariance: the outer products of the groups' scores, inverted.
  const int logl_obs = FindVariable(EngineName("LOGL_OBS"));
  // Terms are kept only for this last evaluation and only when the variable exists; during the
  // search they would be rewritten for nothing.
  d.keep_terms = logl_obs > 1;
  // From here the exit code is set before each step that may fail, so the bare returns leave the
  // right one.
  SetExitCode(ExitCode::kCriterionNotComputable);
  std::vector<double> H(square + 1, 0.0);
  {
    CriterionOutput out{.g = Vec1<double>(g.data(), np), .H = Vec1<double>(H.data(), square)};
    EvaluateModelCriterion(kCensoredRegressionCriterionCode, {.curvature = true},
                           Vec1<const double>(b.data(), np), out, d);
    F = out.F;
    if (out.err != 0) return;
  }
  SetExitCode(ExitCode::kSingularMatrix);
  double logdet = 0.0;
  std::vector<double> work(static_cast<std::size_t>(np) + 1, 0.0);
  int singular = 0;
  // Works in place: afterwards H holds the covariance that is copied into r.V below.
  InvertPackedSymmetricMatrix(logdet, np, H.data(), work.data(), 1, 143, singular);
  if (singular != 0) return;
  SetExitCode(ExitCode::kFinished);
  if (d.keep_terms)
    StoreObservationTerms(d.N, logl_obs, false, np, [&](int k, ObservationTermsOut& out) {
      // k counts observations from 1, while term is 0-based.
      out.logl = d.term[static_cast<std::size_t>(k - 1)];
      out.store = !std::isnan(out.logl);
      return true;
    });
  // The criterion is the negative log likelihood, so the sign is turned for the report.
  const double logL = -F;
  const double sv = b[static_cast<std::size_t>(K) + 1], su = b[static_cast<std::size_t>(K) + 2];

  // The results box.
  ClearPageBuffer();
  OutputPageBuffer.line[1] = OutputLine("Reestimated RANDOM EFFECTS Tobit Model");
  PrintModelResultsHeader(np, 1, pooled, logL, cmd.lhs);
  {
    // Constructed only after the header is printed, because it removes the last line then in the
    // page buffer.
    const ResultsBoxLines box_lines;
    const int groups = static_cast<int>(d.group_start.size()) - 1;
    if (PanelSetup.period_word > 0)
      PutBoxLine(recio::FormatLine("('Sample is',I3,' pds and',I8,' individuals.')",
                                   {PanelSetup.period_word, groups}));
    else
      PutBoxLine(recio::FormatLine("('Unbalanced panel contains',I8,' inds.')", {groups}));
    // Needs this explicit call, as the class has no destructor that would put the rule back.
    box_lines.Close();
  }
  // Parallel to b, with element 0 unused: K variable numbers, then the two codes of the
  // deviations.
  std::vector<int> codes(static_cast<std::size_t>(np) + 1, 0);
  for (int k = 1; k <= K; ++k)
    codes[static_cast<std::size_t>(k)] = cmd.list[static_cast<std::size_t>(k)];
  codes[static_cast<std::size_t>(K) + 1] = kSigmaVSlot;
  codes[static_cast<std::size_t>(K) + 2] = kSigmaUSlot;
  EstimationResult r;
  r.b.assign(b.begin(), b.begin() + np + 1);
  r.V.assign(H.begin(), H.begin() + static_cast<std::ptrdiff_t>(np) * np + 1);
  r.codes = codes;
  r.aux = cmd.means;
  // The resize zero-fills only entries it adds, so the one for sigma_v is also cleared by hand in
  // case cmd.means already reached that far.
  r.aux.resize(static_cast<std::size_t>(np) + 1, 0.0);
  r.aux[static_cast<std::size_t>(K) + 1] = 0.0;
  r.label_slots = {{kSigmaVSlot, "Sigma(v)"}, {kSigmaUSlot, "Sigma(u)"}};
  r.blocks = {{1, 1, "Primary Index Equation for Model"},
              {K + 1, 4, "Disturbance standard deviation"}};
  SetLimitedScalars(r, sv, cmd.sdy, cmd.ybar, K, d.N, logL, {{kScalarLmda, su, "SIGMAU"}});
  r.labels.names.assign(static_cast<std::size_t>(np) + 1, EngineName());
  for (int k = 1; k <= K; ++k)
    GetVariableName(codes[static_cast<std::size_t>(k)],
                    r.labels.names[static_cast<std::size_t>(k)]);
  r.labels.names[static_cast<std::size_t>(K) + 1] = EngineName("SIGMAV");
  r.labels.names[static_cast<std::size_t>(K) + 2] = EngineName("SIGMAU");
  r.table_entry.label = "TobitREM";
  // Both log likelihoods are stored, so the table shows the fit with and without the random
  // effect.
  r.table_entry.statistics = {{"Log-L   ", logL}, {"LogLNoRE", pooled}};
  PublishEstimates(r);
}

}  // namespace tbk

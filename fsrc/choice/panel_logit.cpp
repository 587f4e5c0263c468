// The panel forms of LOGIT (see panel_logit.h).
#include "fsrc/choice/panel_logit.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "fsrc/choice/binary_choice_reports.h"
#include "fsrc/choice/free_parameters.h"
#include "fsrc/choice/logit_command.h"
#include "fsrc/choice/logit_outcome_reports.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/fitted_function.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/family_handovers.h"
#include "fsrc/estimation/records/linear_model_hooks.h"
#include "fsrc/estimation/records/logit_criteria_records.h"
#include "fsrc/estimation/records/partials_model_setup.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/estimation/results/separation_check.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/panel_group_check.h"
#include "fsrc/numerics/quadrature.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr double kInverseSqrtPi = 0.56418958354775628695;
constexpr double kTwoOverPi = 0.63661977236758134308;
// The variance of the logistic disturbance, pi^2/3, as the box prints it.
constexpr double kLogisticVariance = 3.289868;
constexpr double kHalfRoot2 = 0.70710678;
constexpr double kRoot2 = 1.4142136;
constexpr double kStartScale = 0.01;
// Coefficients whose sum of squares is at most this are taken as the restricted model.
constexpr double kRestrictedNorm = 1e-10;
// The largest group size times K the workspace takes.
constexpr int kPanelWorkspace = 26001;
// Balanced panels of fewer periods show the distribution of sums, of fewer still its shares.
constexpr int kSumsPeriodLimit = 49;
constexpr int kSharesPeriodLimit = 28;
constexpr int kPanelParameterLimit = 150;
constexpr int kSigmaLabelSlot = 901;
constexpr double kProportionLow = 0.001;
constexpr double kProportionHigh = 0.999;
// A regressor of the fixed-effects form whose within-group sum of squares is below this does
// not vary within the groups.
constexpr double kWithinVariationFloor = 0.000001;

// Row probability of the outcome at the index z and d ln P / dz.
void PanelRowProbability(bool arctangent, double q, double z, double& P, double& r) {
  if (arctangent) {
    const double e = std::exp(z);
    const double up = kTwoOverPi * std::atan(e);
    P = q > 0.0 ? up : kTwoOverPi * std::atan(1.0 / e);
    r = P > 0.0 ? kTwoOverPi * q * e / ((1.0 + e * e) * P) : 0.0;
    return;
  }
  const double a = q * z;
  if (a >= 0.0) {
    const double e = std::exp(-a);
    P = 1.0 / (1.0 + e);
    r = q * e / (1.0 + e);
  } else {
    const double e = std::exp(a);
    P = e / (1.0 + e);
    r = q / (1.0 + e);
  }
}

void NotAvailable(const std::string& form) {
  ReportFormNotAvailable("LOGIT;" + form);
}

}  // namespace

void InstallLogitPanelNodes(RandomEffectsLogitPanelRecord& panel) {
  TakeHermiteHalfRule(CurrentQuadratureRule, panel.node, panel.weight);
}

namespace {

// Group gi's integrated likelihood L at b (sigma = b[n]) and, in D[1..n], its derivatives.
struct GroupWork {
  Vec a0, q, P, r, D, node;
};

double GroupLikelihood(const LogitSampleRecord& s, const RandomEffectsLogitPanelRecord& p,
                       const double* b, int n, int gi, GroupWork& w) {
  const int K = s.K;
  const double sigma = b[n];
  const int t0 = p.first[Z(gi)];
  const int T = p.first[Z(gi + 1)] - t0;
  w.a0.assign(Z(T), 0.0);
  w.q.assign(Z(T), 0.0);
  w.P.assign(Z(T), 0.0);
  w.r.assign(Z(T), 0.0);
  w.D.assign(Z(n + 1), 0.0);
  w.node.assign(Z(n + 1), 0.0);
  for (int k = 0; k < T; ++k) {
    const double* x = s.x.data() + Z(t0 + k) * Z(K);
    double a = 0.0;
    for (int j = 1; j <= K; ++j) a += b[j] * x[j - 1];
    w.a0[Z(k)] = std::clamp(a, -kPanelLogitIndexBound, kPanelLogitIndexBound);
    w.q[Z(k)] = s.y[Z(t0 + k)] > 0.5 ? 1.0 : -1.0;
  }
  double L = 0.0;
  const int nh = static_cast<int>(p.node.size());
  for (int node = 0; node < 2 * nh; ++node) {
    const int h = node % nh;
    const double v = (node < nh ? -1.0 : 1.0) * p.node[Z(h)];
    double prod = kInverseSqrtPi * p.weight[Z(h)];
    for (int k = 0; k < T; ++k) {
      PanelRowProbability(p.arctangent, w.q[Z(k)], w.a0[Z(k)] + sigma * v, w.P[Z(k)], w.r[Z(k)]);
      prod *= w.P[Z(k)];
    }
    L += prod;
    if (prod == 0.0) continue;
    std::fill(w.node.begin(), w.node.end(), 0.0);
    for (int k = 0; k < T; ++k) {
      const double* x = s.x.data() + Z(t0 + k) * Z(K);
      for (int j = 1; j <= K; ++j) w.node[Z(j)] += w.r[Z(k)] * x[j - 1];
      w.node[Z(n)] += w.r[Z(k)] * v;
    }
    for (int j = 1; j <= n; ++j) w.D[Z(j)] += prod * w.node[Z(j)];
  }
  return L;
}

}  // namespace

int RandomEffectsLogitCriterion(const LogitSampleRecord& s, RandomEffectsLogitPanelRecord& p,
                                const double* b, int n, bool curvature, double& F, double* g,
                                double* H) {
  const int K = s.K;
  const int groups = p.groups();
  p.group_likelihood.assign(Z(groups), 0.0);
  p.group_contribution.assign(Z(groups), 0.0);
  CriterionBlockSums total(n, curvature);
  const int err =
      SumGroupsOverBlocks(p.first, total, [&](int first, int last, CriterionBlockSums& t) {
        GroupWork work;
        for (int gi = first; gi < last; ++gi) {
          const int T = p.first[Z(gi + 1)] - p.first[Z(gi)];
          if (T == 0) continue;
          const double L = GroupLikelihood(s, p, b, n, gi, work);
          const double w = s.w[Z(p.first[Z(gi + 1)] - 1)];
          p.group_likelihood[Z(gi)] = L;
          if (!(std::fabs(L) > kSmallestLogitGroupLikelihood)) {
            // A group the parameters make all but impossible: its floor, and no direction.
            const double floor = std::log(kSmallestLogitGroupLikelihood);
            t.F -= w * floor;
            p.group_contribution[Z(gi)] = w * floor / T;
            continue;
          }
          t.F -= w * std::log(L);
          for (int j = 1; j <= n; ++j) {
            work.D[Z(j)] /= L;
            t.g[Z(j)] -= w * work.D[Z(j)];
          }
          if (curvature) AddWeightedOuterProduct(t.H.data(), n, w, work.D.data());
          p.group_contribution[Z(gi)] = w * std::log(L) / T;
        }
        return 0;
      });
  if (err != 0) return err;
  total.CopyTo(F, g, curvature ? H : nullptr);
  double norm = 0.0;
  for (int j = 1; j <= K; ++j) norm += b[j] * b[j];
  if (norm <= kRestrictedNorm) {
    p.restricted_set = true;
    p.restricted_logl = -F;
  }
  return 0;
}

namespace {

// The panel's data: every row of the current sample with its values, the groups over them.
struct PanelData {
  std::vector<int> rows;
  Vec y;  // per row; missing as read
  Vec x;  // per row, K values
  Vec w;  // per row
  std::vector<char> usable;
  std::vector<int> start;  // group g: rows start[g] .. start[g + 1] - 1
  int minT = 0, maxT = 0;
  bool proportions = false;
  double smallest = 2.0;
};

// The values of y, the weight and the regressors on every row of the sample. False after
// error 88.
bool ReadPanelRows(const PanelLogitCommand& c, const std::vector<int>& reg, PanelData& d) {
  std::vector<int> list{c.y, c.wv > 1 ? c.wv : 1};
  for (int v : reg) list.push_back(v);
  const int K = static_cast<int>(reg.size());
  bool bad = false;
  WalkSampleValues(list, DataAreaShape.SampleCount, [&](int, int row, const double* X) {
    const double v = X[0];
    if (!IsMissingValue(v) && !(v >= 0.0 && v <= 1.0)) {
      bad = true;
      return false;
    }
    bool ok = !IsMissingValue(v);
    for (int k = 0; k < K; ++k)
      if (IsMissingValue(X[2 + k])) ok = false;
    if (!IsMissingValue(v)) {
      if (v > kProportionLow && v < kProportionHigh) d.proportions = true;
      d.smallest = std::min(d.smallest, std::floor(v));
    }
    d.rows.push_back(row);
    d.y.push_back(v);
    d.w.push_back((c.wv > 1 ? X[1] : 1.0) * c.scale);
    for (int k = 0; k < K; ++k) d.x.push_back(X[2 + k]);
    d.usable.push_back(ok ? 1 : 0);
    return true;
  });
  if (bad) {
    int err = 0;
    ReportError(88, err);
    return false;
  }
  // Under SKIP the rows that the listwise deletion took out keep their places in their groups,
  // as rows without data.
  const std::vector<int>& deleted = c.listwise_deleted_rows;
  if (deleted.empty()) return true;
  PanelData all;
  all.proportions = d.proportions;
  all.smallest = d.smallest;
  std::size_t kept = 0, gone = 0;
  while (kept < d.rows.size() || gone < deleted.size()) {
    if (gone == deleted.size() || (kept < d.rows.size() && d.rows[kept] < deleted[gone])) {
      all.rows.push_back(d.rows[kept]);
      all.y.push_back(d.y[kept]);
      all.w.push_back(d.w[kept]);
      for (int k = 0; k < K; ++k) all.x.push_back(d.x[kept * Z(K) + Z(k)]);
      all.usable.push_back(d.usable[kept]);
      ++kept;
    } else {
      all.rows.push_back(deleted[gone]);
      all.y.push_back(MissingValueCode);
      all.w.push_back(c.scale);
      for (int k = 0; k < K; ++k) all.x.push_back(0.0);
      all.usable.push_back(0);
      ++gone;
    }
  }
  d = std::move(all);
  return true;
}

// The groups of consecutive rows: T each, or the size the group's first row holds.
bool FindGroups(int period_word, PanelData& d) {
  const int N = static_cast<int>(d.rows.size());
  d.start.assign(1, 0);
  int at = 0;
  while (at < N) {
    int T = period_word;
    if (period_word < 0) {
      const double v = FetchDataCell(d.rows[Z(at)], -period_word - 1);
      T = IsMissingValue(v) ? 0 : static_cast<int>(v + 0.4);
    }
    if (T < 1 || at + T > N) return false;
    at += T;
    d.start.push_back(at);
    d.minT = d.start.size() == 2 ? T : std::min(d.minT, T);
    d.maxT = std::max(d.maxT, T);
  }
  return d.start.size() >= 2;
}

// The fixed-effects form after a listwise deletion: every regressor must vary within the
// groups over their usable rows (the sample check cannot see the deleted rows' places).
// False after the messages and error 816.
bool HasWithinGroupVariation(const PanelData& d, const std::vector<int>& reg) {
  const int K = static_cast<int>(reg.size());
  const int groups = static_cast<int>(d.start.size()) - 1;
  Vec ss(Z(K), 0.0), mean(Z(K), 0.0);
  for (int g = 0; g < groups; ++g) {
    int c = 0;
    std::fill(mean.begin(), mean.end(), 0.0);
    for (int r = d.start[Z(g)]; r < d.start[Z(g + 1)]; ++r) {
      if (d.usable[Z(r)] == 0) continue;
      ++c;
      for (int k = 0; k < K; ++k) mean[Z(k)] += d.x[Z(r) * Z(K) + Z(k)];
    }
    if (c == 0) continue;
    for (double& m : mean) m /= c;
    for (int r = d.start[Z(g)]; r < d.start[Z(g + 1)]; ++r) {
      if (d.usable[Z(r)] == 0) continue;
      for (int k = 0; k < K; ++k) {
        const double e = d.x[Z(r) * Z(K) + Z(k)] - mean[Z(k)];
        ss[Z(k)] += e * e;
      }
    }
  }
  bool ok = true;
  for (int k = 0; k < K; ++k) {
    if (ss[Z(k)] >= kWithinVariationFloor) continue;
    EngineName name;
    GetVariableName(reg[Z(k)], name);
    WriteOutputFormat("('Variable ',A8,' has no within group variation.')", {name.padded()});
    ok = false;
  }
  if (ok) return true;
  WriteOutputLine("It is not possible to fit the fixed effects model with");
  WriteOutputLine("this sample of data with this variable(s) in the model.");
  ReportErrorText(816, "A regressor has no within group variation.");
  return false;
}

// The weight of group g: that of its last usable row (its last row when none is usable).
double GroupWeight(const PanelData& d, int g) {
  for (int r = d.start[Z(g + 1)] - 1; r >= d.start[Z(g)]; --r)
    if (d.usable[Z(r)] != 0) return d.w[Z(r)];
  return d.w[Z(d.start[Z(g + 1)] - 1)];
}

// The box of the panel and, for a balanced panel of fewer than 49 periods without ;Random,
// the distribution of the group sums.
void PrintPanelBox(const PanelLogitCommand& c, const PanelData& d, const std::string& lhs) {
  const int groups = static_cast<int>(d.start.size()) - 1;
  const std::string rule(50, '-');
  WriteOutputLine(rule);
  WriteOutputLine(
      recio::FormatLine("(A31,9X,A8)", {std::string("Panel Data Binomial Logit Model"), lhs}));
  WriteOutputLine(
      recio::FormatLine("(A21,18X,'=',I8)", {std::string("Number of individuals"), groups}));
  if (c.period_word > 0) {
    WriteOutputLine(recio::FormatLine("(A21,18X,'=',I8)",
                                      {std::string("Number of periods    "), c.period_word}));
  } else {
    EngineName v;
    GetVariableName(-c.period_word, v);
    WriteOutputLine(
        recio::FormatLine("(A21,14X,'=',A8)", {std::string("Number of periods    "), v.padded()}));
  }
  if (c.random)
    WriteOutputLine("Random effects model for panel data.");
  else
    WriteOutputLine(recio::FormatLine("('Conditioning event = the sum of',9X,A8)", {lhs}));
  const int T = d.maxT;
  if (c.random || d.minT != d.maxT || T >= kSumsPeriodLimit) return;
  WriteOutputLine("Observed distribution of sums by periods");
  std::vector<int> count(Z(T + 1), 0);
  for (int g = 0; g < groups; ++g) {
    double sum = 0.0;
    for (int r = d.start[Z(g)]; r < d.start[Z(g + 1)]; ++r)
      if (!IsMissingValue(d.y[Z(r)])) sum += std::round(d.y[Z(r)]);
    ++count[Z(std::clamp(static_cast<int>(sum), 0, T))];
  }
  int largest = 0;
  for (int s = 0; s <= T; ++s)
    if (count[Z(s)] > 0) largest = s;
  for (int s0 = 0; s0 <= largest; s0 += 7) {
    const int s1 = std::min(largest, s0 + 6);
    std::string sum = "Sum   ", number = "Number", pct = "Pct.  ";
    for (int s = s0; s <= s1; ++s) {
      sum += recio::FormatLine("(I6)", {s});
      number += recio::FormatLine("(I6)", {count[Z(s)]});
      pct += recio::FormatLine("(F6.1)", {100.0 * count[Z(s)] / groups});
    }
    WriteOutputLine(sum);
    WriteOutputLine(number);
    if (T < kSharesPeriodLimit) WriteOutputLine(pct);
    WriteOutputLine(rule);
  }
  WriteOutputLine("");
}

// The fit: estimates of all n parameters, their covariance (n x n by rows, 1-based), LogL and
// LogL(0).
struct PanelFit {
  Vec b, V;
  Vec b_free;  // the free parameters at the estimates, 1-based
  int nfree = 0;
  double logl = 0.0, logl0 = 0.0;
  int singular = 0;
  int skipped = 0;
  ParameterRestrictionTable restrictions;  // the fit's own: ;Start=, ;Rst= and ;Cml:
};

bool InvertAtEstimates(int code, const ParameterRestrictionTable& t, int nfree, int n, Vec& b,
                       const CriterionData& data, PanelFit& fit) {
  const std::size_t big = Z((n + 3) * (n + 3) + 1);
  const Vec b_free(b.begin(), b.begin() + nfree + 1);
  Vec V;
  double F = 0.0;
  if (!FallbackCovarianceAtEstimates(t, code, data, nfree, n, big, b, V, F, fit.singular)) {
    SetExitCode(ExitCode::kCriterionNotComputable);
    return false;
  }
  fit.logl = -F;
  fit.b_free = b_free;
  fit.nfree = nfree;
  fit.b.assign(b.begin(), b.begin() + n + 1);
  fit.V.assign(V.begin(), V.begin() + n * n + 1);
  return true;
}

// The start values (0, and the scales), ;Start=, ;Rst= and ;Cml: read into the fit's table t.
// False after an error.
bool StartPanel(int n, int K, bool random, ParameterRestrictionTable& t, Vec& b, int& nfree) {
  const std::size_t big = b.size();
  std::fill(b.begin(), b.end(), 0.0);
  if (random) b[Z(n)] = kStartScale;
  if (!ReadFreeStartValues(t, b.data(), n, big, nfree)) return false;
  // The scale of the effect, sigma sqrt(2) in the quadrature's terms.
  if (random && nfree == n && !RestrictionsInForce(t)) b[Z(n)] *= kRoot2;
  (void)K;
  return true;
}

bool FitRandomEffects(const PanelLogitCommand& c, const std::vector<int>& reg, const PanelData& d,
                      LogitSampleRecord& s, RandomEffectsLogitPanelRecord& p, PanelFit& fit) {
  ParameterRestrictionTable& t = fit.restrictions;
  const int K = static_cast<int>(reg.size());
  const int n = K + 1;
  s = LogitSampleRecord{};
  s.K = K;
  s.J = 2;
  p = RandomEffectsLogitPanelRecord{};
  p.arctangent = c.arctangent;
  InstallLogitPanelNodes(p);
  const int groups = static_cast<int>(d.start.size()) - 1;
  // The weights of the groups (their last rows) scaled to sum to the number of groups.
  double wsum = 0.0;
  for (int g = 0; g < groups; ++g) wsum += GroupWeight(d, g);
  const double wscale = c.wv > 1 && wsum > 0.0 ? groups / wsum : 1.0;
  p.first.assign(1, 0);
  for (int g = 0; g < groups; ++g) {
    const double w = GroupWeight(d, g) * wscale;
    for (int r = d.start[Z(g)]; r < d.start[Z(g + 1)]; ++r) {
      if (d.usable[Z(r)] == 0) continue;
      s.y.push_back(d.y[Z(r)]);
      s.w.push_back(w);
      for (int k = 0; k < K; ++k) s.x.push_back(d.x[Z(r) * Z(K) + Z(k)]);
    }
    p.first.push_back(static_cast<int>(s.y.size()));
  }
  s.N = static_cast<int>(s.y.size());
  s.panel = &p;
  s.active = true;
  const std::size_t big = Z((n + 3) * (n + 3) + 1);
  Vec b(big, 0.0);
  int nfree = n;
  if (!StartPanel(n, K, true, t, b, nfree)) return false;
  s.restrictions = &t;
  SetExitCode(ExitCode::kFinished);
  {
    const bool dfp = FindShortSubcommand("ALG") && OptimizerSettings.method == kMethodDfp;
    const RestoreOnExit method(OptimizerSettings.method, dfp ? kMethodDfp : kMethodBfgs);
    if (!SearchFreeParameters(kLogitFamilyCriterionCode, s, std::nullopt, nfree, b)) return false;
  }
  const double logl0 = p.restricted_set ? p.restricted_logl : 0.0;
  if (!InvertAtEstimates(kLogitFamilyCriterionCode, t, nfree, n, b, s, fit)) {
    int err = 0;
    ReportError(137, err);
    return false;
  }
  fit.logl0 = logl0;
  return true;
}

bool FitFixedEffects(const PanelLogitCommand& c, const std::vector<int>& reg, const PanelData& d,
                     FixedEffectsLogitPanelRecord& p, PanelFit& fit) {
  ParameterRestrictionTable& t = fit.restrictions;
  (void)c;
  const int K = static_cast<int>(reg.size());
  p = FixedEffectsLogitPanelRecord{};
  p.nalt = 1;
  p.K = K;
  const int groups = static_cast<int>(d.start.size()) - 1;
  p.first.assign(Z(groups + 1), 0);
  for (int g = 0; g <= groups; ++g) p.first[Z(g)] = d.start[Z(g)];
  const auto rows = d.rows.size();
  p.y.assign(d.y.begin(), d.y.end());
  p.x.assign(d.x.begin(), d.x.end());
  p.row.assign(d.rows.begin(), d.rows.end());
  p.complete.assign(rows, 1);
  for (std::size_t r = 0; r < rows; ++r) {
    p.complete[r] = d.usable[r];
    if (d.usable[r] == 0) p.y[r] = 0.0;
  }
  const int n = K;
  const std::size_t big = Z((n + 3) * (n + 3) + 1);
  Vec b(big, 0.0);
  int nfree = n;
  if (!StartPanel(n, K, false, t, b, nfree)) return false;
  p.restrictions = &t;
  SetExitCode(ExitCode::kFinished);
  p.first_evaluation = true;
  if (!SearchFreeParameters(kFixedEffectsLogitCriterionCode, p, std::nullopt, nfree, b))
    return false;
  fit.logl0 = p.logl0;
  if (!InvertAtEstimates(kFixedEffectsLogitCriterionCode, t, nfree, n, b, p, fit)) {
    int err = 0;
    ReportErrorText(801, "Unable to compute function or gradient at estimates.", err);
    return false;
  }
  fit.skipped = p.skipped;
  // Each group's effect at the estimates, kept as ALPHAFE (-1e20 for the groups of one usable
  // period and those that never had the outcome, 1e20 for those that always had it). The
  // criterion is handed the free estimates, which the fit's table expands.
  {
    const RestoreOnExit mode(p.fixed_effect_mode, true);
    Vec gg(Z(nfree + 2), 0.0), H(Z(nfree + 2), 0.0);
    CriterionOutput out{.g = Vec1<double>(gg.data(), nfree), .H = Vec1<double>(H.data(), nfree)};
    EvaluateModelCriterion(kFixedEffectsLogitCriterionCode, {},
                           Vec1<const double>(fit.b_free.data(), nfree), out, p);
  }
  return true;
}

// The named variable of prediction slot k (1 ;Res, 2 ;Keep, 3 ;Prob), found or made: its
// variable number, or 0.
int PanelPredictionVariable(int k) {
  int position = KeepSlot(k);
  if (position <= 1) return 0;
  int err = 0;
  FindOrCreateResultVariable(position, err);
  return err != 0 || position <= 0 ? 0 : position + 1;
}

// The probability of ;Prob on usable row r of group gi (usable rows in the group): random
// effects, sum_h w_h/sqrt(pi) F(x'b + sigma v_h); fixed effects, Lambda(x'b + alpha_i), 0 or 1
// for the groups that never or always had the outcome, missing for a group of one usable row.
double PanelRowPrediction(bool random, const PanelData& d, const RandomEffectsLogitPanelRecord& rep,
                          const FixedEffectsLogitPanelRecord& fep, const PanelFit& fit, int gi,
                          int r, int usable) {
  const int K = static_cast<int>(d.x.size() / std::max<std::size_t>(d.rows.size(), 1));
  double a = 0.0;
  for (int k = 1; k <= K; ++k) a += fit.b[Z(k)] * d.x[Z(r) * Z(K) + Z(k - 1)];
  if (random) {
    const double sigma = fit.b[Z(K + 1)];
    a = std::clamp(a, -kPanelLogitIndexBound, kPanelLogitIndexBound);
    double P = 0.0;
    for (std::size_t h = 0; h < rep.node.size(); ++h)
      for (const double side : {-1.0, 1.0}) {
        double Ph = 0.0, unused = 0.0;
        PanelRowProbability(rep.arctangent, 1.0, a + sigma * side * rep.node[h], Ph, unused);
        P += kInverseSqrtPi * rep.weight[h] * Ph;
      }
    return P;
  }
  if (usable < 2 || Z(gi) >= fep.alpha.size()) return MissingValueCode;
  const double alpha = fep.alpha[Z(gi)];
  if (alpha <= kNeverChoseEffect) return 0.0;
  if (alpha >= kAlwaysChoseEffect) return 1.0;
  return 1.0 /
         (1.0 + std::exp(-std::clamp(a + alpha, -kPanelLogitIndexBound, kPanelLogitIndexBound)));
}

// What the panel forms leave in the data at the estimates, on the usable rows:
// - LOGL_OBS: each row's share of its group's log likelihood (random effects w ln L_i / f_i;
//   fixed effects ln P_i / f_i, P_i the conditional probability of the group's sequence, 0 for
//   the groups whose sum is 0 or T);
// - ;Keep=name: random effects, the group's integrated likelihood L_i; fixed effects, P_i (1
//   for the groups whose sum is 0 or T, missing for groups of one usable period);
// - ;Prob=name: random effects, the probability of the outcome averaged over the individual
//   effect, sum_h w_h/sqrt(pi) F(x'b + sigma v_h); fixed effects, Lambda(x'b + alpha_i) with the
//   group's effect (0 or 1 for the groups that never or always had the outcome, missing for
//   groups of one usable period);
// - ;Res=name: y - the probability of ;Prob.
void KeepPanelValues(bool random, const PanelData& d, LogitSampleRecord& s,
                     RandomEffectsLogitPanelRecord& rep, FixedEffectsLogitPanelRecord& fep,
                     const PanelFit& fit) {
  const int logl_obs = FindVariable(EngineName("LOGL_OBS"));
  const int keep = PanelPredictionVariable(2);
  const int res = PanelPredictionVariable(1);
  const int prob = PanelPredictionVariable(3);
  const int groups = static_cast<int>(d.start.size()) - 1;
  if (!random) {
    if (keep > 1 || logl_obs > 1) {
      const RestoreOnExit output(fep.probability_output, keep > 1);
      const RestoreOnExit target(fep.probability_column, keep > 1 ? keep : 0);
      const RestoreOnExit share(fep.contribution_column, logl_obs > 1 ? logl_obs : 0);
      Vec g(Z(fit.nfree + 2), 0.0), H(Z(fit.nfree + 2), 0.0);
      CriterionOutput out{.g = Vec1<double>(g.data(), fit.nfree),
                          .H = Vec1<double>(H.data(), fit.nfree)};
      EvaluateModelCriterion(kFixedEffectsLogitCriterionCode, {},
                             Vec1<const double>(fit.b_free.data(), fit.nfree), out, fep);
    }
  } else if (keep > 1 || logl_obs > 1) {
    const int n = s.K + 1;
    double F = 0.0;
    Vec g(Z(n + 2), 0.0);
    RandomEffectsLogitCriterion(s, rep, fit.b.data(), n, false, F, g.data(), nullptr);
    for (int gi = 0; gi < groups; ++gi)
      for (int r = d.start[Z(gi)]; r < d.start[Z(gi + 1)]; ++r) {
        if (d.usable[Z(r)] == 0) continue;
        if (keep > 1) StoreDataCell(d.rows[Z(r)], keep - 1, rep.group_likelihood[Z(gi)]);
        if (logl_obs > 1) StoreDataCell(d.rows[Z(r)], logl_obs - 1, rep.group_contribution[Z(gi)]);
      }
  }
  if (prob <= 1 && res <= 1) return;
  for (int gi = 0; gi < groups; ++gi) {
    int usable = 0;
    for (int r = d.start[Z(gi)]; r < d.start[Z(gi + 1)]; ++r) usable += d.usable[Z(r)];
    for (int r = d.start[Z(gi)]; r < d.start[Z(gi + 1)]; ++r) {
      if (d.usable[Z(r)] == 0) continue;
      const double P = PanelRowPrediction(random, d, rep, fep, fit, gi, r, usable);
      if (IsMissingValue(P)) continue;
      if (prob > 1) StoreDataCell(d.rows[Z(r)], prob - 1, P);
      if (res > 1) StoreDataCell(d.rows[Z(r)], res - 1, d.y[Z(r)] - P);
    }
  }
}

// The groups of the panel (after a listwise deletion, those of the sample before it, the
// deleted rows holding their places) with the group checks and the workspace limit. False after
// a reported error.
bool FormPanelGroups(const PanelLogitCommand& c, int K, PanelData& d) {
  const bool random = c.random;
  // The group structure; after a listwise deletion the groups are those of the sample before
  // it, the deleted rows holding their places.
  if (c.listwise_deleted_rows.empty()) {
    int mode = random ? 0 : kGroupSizeTableMode16, warned = 0;
    CheckPanelGroupCounts(mode, warned, d.minT, d.maxT);
    if (mode != 0) return false;
  }
  const int checked_min = d.minT, checked_max = d.maxT;
  if (!FindGroups(c.period_word, d)) {
    int err = 0;
    ReportError(352, err);
    return false;
  }
  if (c.listwise_deleted_rows.empty()) {
    d.minT = checked_min;
    d.maxT = checked_max;
  }
  if (static_cast<long long>(d.maxT) * K >= kPanelWorkspace) {
    ReportErrorText(
        549,
        recio::FormatLine("('Not enough workspace for',I3,' pds. and',I3,' vars.')", {d.maxT, K}));
    return false;
  }
  return true;
}

}  // namespace

// The separation check after the results, over the usable rows: the fixed-effects form within
// its groups (the conditional likelihood drops each group's effect), the random-effects form
// over all rows; both by their log likelihood of the groups' outcomes.
void CheckPanelLogitSeparation(bool random, const std::vector<int>& reg, const PanelData& d,
                               const PanelFit& fit, int n) {
  const int N = static_cast<int>(d.rows.size());
  const int K = static_cast<int>(reg.size());
  std::vector<int> outcome(Z(N), 0), group(Z(N), -1), regressor{0};
  Vec used(Z(N), 0.0);
  regressor.insert(regressor.end(), reg.begin(), reg.end());
  for (std::size_t g = 0; g + 1 < d.start.size(); ++g)
    for (int r = d.start[g]; r < d.start[g + 1]; ++r) {
      if (d.usable[Z(r)] == 0) continue;
      used[Z(r)] = 1.0;
      group[Z(r)] = static_cast<int>(g);
      outcome[Z(r)] = d.y[Z(r)] > 0.5 ? 1 : 0;
    }
  ChoiceFitCheck f;
  f.N = N;
  f.K = K;
  f.stride = K;
  f.x = d.x.data();
  f.outcome = outcome;
  f.w = used;
  f.regressor = regressor;
  if (!random) {
    f.location = true;
    f.group = group;
  }
  f.data_check = fit.nfree == n;
  f.n = n;
  f.V = fit.singular != 0 ? nullptr : fit.V.data();
  f.converged = OptimizerExitValue == kOptExitNormal;
  f.log_likelihood = fit.logl;
  WarnOfSeparation(f);
}

namespace {

// ;Summary: the tables of predicted against actual outcomes at the coefficients b (1-based) the
// partial effects use, limit the ;Limit= threshold (the fit measures are not formed for a panel
// model).
void ReportPanelPredictionTables(int y, const std::vector<int>& reg, const Vec& b, double limit) {
  const int K = static_cast<int>(reg.size());
  std::vector<int> list(Z(K + 1), 0);
  for (int k = 1; k <= K; ++k) list[Z(k)] = reg[Z(k - 1)];
  Vec tb(Z(K + 2), 0.0);
  std::copy(b.begin(), b.begin() + K + 1, tb.begin());
  BinaryPredictionControls pc;
  pc.outcome = y;
  pc.K = K;
  pc.threshold = limit;
  ReportBinaryPredictions(tb.data(), list.data(), kBinaryLogitPredictions, pc);
}

}  // namespace

void EstimatePanelLogitModel(const PanelLogitCommand& command) {
  PanelLogitCommand c = command;
  const bool random = c.random;
  // The regressors: the fixed-effects form has no constant.
  std::vector<int> reg;
  for (int k = 1; k <= c.K; ++k)
    if (random || c.reg[Z(k)] != 1) reg.push_back(c.reg[Z(k)]);
  const int K = static_cast<int>(reg.size());
  PanelData d;
  if (!ReadPanelRows(c, reg, d)) return;
  const bool proportions = d.proportions || c.nlhs > 1;
  if (random && proportions) {
    ReportErrorText(545, "Random Effects Model requires individual data.");
    return;
  }
  if (!random && (c.nlhs > 1 || d.proportions)) {
    ReportErrorText(546, "Fixed effects model is only available for binomial Y.");
    return;
  }
  if (c.Hn > 0) {
    ReportErrorText(547, "Heteroscedasticity model may not use panel data.");
    return;
  }
  if (d.smallest > 0.0) {
    ReportErrorText(543, "Individual data for logit models must be coded 0,1,...");
    return;
  }
  // Only the logit has a likelihood conditional on each group's sum: the fixed-effects form of
  // the arctangent model is the conditional logit, its effects and predictions the logit's.
  if (c.arctangent && !random) {
    WriteOutputLine(
        "The conditional fixed effects model is the logit: the ArcTan form is not used.");
    c.arctangent = false;
    ModelCommandSwitches.Word(kArctangentSwitch) = 0;
  }
  if (K < 1) {
    NotAvailable("Pds (fixed effects) without a Rhs variable other than ONE");
    return;
  }
  const int n = random ? K + 1 : K;
  if (n > kPanelParameterLimit) {
    ReportErrorText(215,
                    recio::FormatLine("('LOGIT - model has',I5,' parameters; the limit is ',I3)",
                                      {n, kPanelParameterLimit}));
    return;
  }
  if (!FormPanelGroups(c, K, d)) return;
  EngineName lhs;
  GetVariableName(c.y, lhs);
  PrintPanelBox(c, d, std::string(lhs.padded()));
  if (!random && !c.listwise_deleted_rows.empty()) {
    if (!HasWithinGroupVariation(d, reg)) return;
  } else if (!random && FamilyHandovers.linear_model.check_panel_for_fixed_effects != nullptr) {
    std::vector<int> list(Z(K + 1), 0), failing(Z(K + 1), 0);
    for (int k = 1; k <= K; ++k) list[Z(k)] = reg[Z(k - 1)];
    int flag = 1, nfailing = 0;
    FamilyHandovers.linear_model.check_panel_for_fixed_effects(list.data(), K, c.period_word, flag,
                                                               failing.data(), nfailing);
    if (flag != 0) return;
  }

  PanelFit fit;
  LogitSampleRecord s;
  RandomEffectsLogitPanelRecord rep;
  FixedEffectsLogitPanelRecord fep;
  if (random ? !FitRandomEffects(c, reg, d, s, rep, fit) : !FitFixedEffects(c, reg, d, fep, fit))
    return;

  // The results box.
  OutputPageBuffer.line[At(1)] = OutputLine("Logit Model for Panel Data");
  PrintModelResultsHeader(n, 0, fit.logl0, fit.logl, lhs);
  Vec b = fit.b, V = fit.V;
  double rho = 0.0;
  if (random) {
    // sigma_u = b_n / sqrt(2), its variance halved, its covariances scaled.
    b[Z(n)] *= kHalfRoot2;
    const Mat1<double> v(V, n, n);
    for (int i = 1; i <= n; ++i) {
      v(i, n) *= kHalfRoot2;
      v(n, i) *= kHalfRoot2;
    }
    const double su2 = b[Z(n)] * b[Z(n)];
    rho = su2 / (su2 + kLogisticVariance);
    AddResultsBoxLine("RandomEffect Logit Model for Panel Data");
    AddResultsBoxLine(recio::FormatLine("('Variance decomposition: Rho =',F10.6)", {rho}));
    AddResultsBoxLine("[Rho   = Var[u] / {Var[u] + Var[e]}");
    AddResultsBoxLine("Var[e] = pi-squared/3       =  3.289868");
    AddResultsBoxLine(recio::FormatLine("('Var[u] = Var[e]*Rho/(1-Rho) =',F10.6)",
                                        {kLogisticVariance * rho / (1.0 - rho)}));
  } else {
    AddResultsBoxLine("Fixed Effect Logit Model for Panel Data");
  }
  if (CommandReaderState.skip_switch == 1 && fit.skipped > 0)
    AddResultsBoxLine(
        recio::FormatLine("('Missing data: Skipped',I8,' individuals.')", {fit.skipped}));

  EstimationResult r;
  r.b = b;
  r.V = V;
  r.results_header = false;
  r.door = TableDoor::kPlain;
  r.codes.assign(Z(n + 1), 0);
  for (int k = 1; k <= K; ++k) r.codes[Z(k)] = reg[Z(k - 1)];
  // The regressor means over the usable rows.
  r.aux.assign(Z(n + 1), 0.0);
  {
    double count = 0.0;
    for (std::size_t row = 0; row < d.rows.size(); ++row) {
      if (d.usable[row] == 0) continue;
      count += 1.0;
      for (int k = 0; k < K; ++k) r.aux[Z(k + 1)] += d.x[row * Z(K) + Z(k)];
    }
    for (int k = 1; k <= K; ++k) r.aux[Z(k)] /= std::max(count, 1.0);
  }
  if (random) {
    r.codes[Z(n)] = kSigmaLabelSlot;
    r.label_slots.push_back({kSigmaLabelSlot, "Sigma(u)"});
    r.blocks.push_back(
        {1, 1,
         "Characteristics in numerator of Prob[" +
             WithoutBlanks(recio::FormatLine("(A5,'=',I2.2)", {std::string(lhs.padded()), 1})) +
             "]"});
  }
  r.clear_first = kScalarSsqrd;
  r.clear_last = kScalarTheta;
  r.scalars = {{kScalarNreg, static_cast<double>(random ? s.N : static_cast<int>(d.rows.size()))},
               {kScalarKreg, static_cast<double>(K)},
               {kScalarLogl, fit.logl}};
  if (random) r.scalars.push_back({kScalarRho, rho});
  r.labels.list.assign(Z(n + 1), 0);
  for (int k = 1; k <= K; ++k) r.labels.list[Z(k)] = reg[Z(k - 1)];
  r.labels.names.assign(Z(n + 1), EngineName());
  r.labels.prefixed.push_back({1, K, "B", "", 1});
  if (random) {
    r.labels.list[Z(n)] = kSigmaLabelSlot;
    r.labels.names[Z(n)] = EngineName("SigmaU");
  }
  r.table_entry.label = "PanlLogt";
  r.table_entry.statistics = {{"Log-L   ", fit.logl}, {"Log-L(0)", fit.logl0}};
  r.table_entry.after_table = true;
  r.exit_code = fit.singular != 0 ? ExitCode::kSingularMatrix : ExitCode::kFinished;
  // PARTIALS: a binary logit (arctangent) over the K coefficients; the random-effects
  // coefficients scaled by 1/sqrt(2) and their covariance halved.
  const double bs = random ? kHalfRoot2 : 1.0;
  Vec pb(Z(K + 1), 0.0), pV(Z(K * K + 1), 0.0);
  const Mat1<const double> fitted(fit.V, n, n);
  const Mat1<double> pv(pV, K, K);
  for (int i = 1; i <= K; ++i) {
    pb[Z(i)] = fit.b[Z(i)] * bs;
    for (int j = 1; j <= K; ++j) pv(i, j) = fitted(i, j) * bs * bs;
  }
  PartialsSetup& ps = r.partials;
  ps.type = FittedFunctionCode(c.arctangent ? FittedFunction::kArctangent : FittedFunction::kLogit);
  ps.b = pb;
  ps.V = pV;
  ps.list.assign(Z(K + 2), 0);
  for (int k = 1; k <= K; ++k) ps.list[Z(k)] = reg[Z(k - 1)];
  ps.m1 = K;
  ps.m2 = K;
  PublishEstimates(r, [&] {
    KeepPanelValues(random, d, s, rep, fep, fit);
    PartialsModelSetup.outcome_form = 2;
    PartialsModelSetup.y1 = c.y;
    PartialsModelSetup.y2 = 0;
    if (c.prediction_tables) ReportPanelPredictionTables(c.y, reg, pb, c.prediction_limit);
    if (!c.marginal) return;
    Vec rows;
    int N = 0;
    for (std::size_t row = 0; row < d.rows.size(); ++row) {
      if (d.usable[row] == 0) continue;
      ++N;
      for (int k = 0; k < K; ++k) rows.push_back(d.x[row * Z(K) + Z(k)]);
    }
    std::vector<int> list(Z(K + 1), 0);
    for (int k = 1; k <= K; ++k) list[Z(k)] = reg[Z(k - 1)];
    std::vector<std::string> outcome = {
        WithoutBlanks(recio::FormatLine("(A5,'=',I2.2)", {std::string(lhs.padded()), 0})),
        WithoutBlanks(recio::FormatLine("(A5,'=',I2.2)", {std::string(lhs.padded()), 1}))};
    MultinomialEffectsInput in;
    in.J = 2;
    in.K = K;
    in.list = list.data();
    in.b = pb.data();
    in.V = pV.data();
    in.means = r.aux.data();
    in.outcome = &outcome;
    in.dependent = lhs.str();
    in.rows = rows.data();
    in.N = N;
    in.n = K;
    if (c.arctangent)
      ReportSingleIndexEffects(in, kArctangentEffects);
    else
      ReportBinaryLogitEffects(in);
  });
  CheckPanelLogitSeparation(random, reg, d, fit, n);
}

}  // namespace tbk

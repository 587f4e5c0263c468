// The count models' partial effects (see count_effects.h).
#include "fsrc/count/count_effects.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/output.h"
#include "fsrc/core/workspace.h"
#include "fsrc/count/count_driver_support.h"
#include "fsrc/count/count_keep.h"
#include "fsrc/count/count_sample.h"
#include "fsrc/count/hurdle.h"
#include "fsrc/count/zero_inflation.h"
#include "fsrc/estimation/effects/marginal_effects.h"
#include "fsrc/estimation/effects/partial_effects_points.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

const char* const kRule = "+-------------------------------------------+";

// The conditional mean at the index t, with its derivatives: s = dE/dt, s1 = d2E/dt2, and for
// the Box-Cox form Eth = dE/dtheta and sth = ds/dtheta.
struct MeanTerms {
  double E = 0.0, s = 0.0, s1 = 0.0, Eth = 0.0, sth = 0.0;
};

MeanTerms Mean(double t, bool boxcox, double theta) {
  MeanTerms m;
  if (!boxcox || std::fabs(theta) <= 1e-5) {
    m.E = std::exp(std::clamp(t, -40.0, 40.0));
    m.s = m.s1 = m.E;
    return m;
  }
  const double u = 1.0 + theta * t;
  if (u <= 0.0) return m;  // outside the mean's domain: no contribution
  const double lnu = std::log(u);
  m.E = std::exp(std::min(lnu / theta, 100.0));
  m.s = m.E / u;
  m.s1 = (1.0 - theta) * m.E / (u * u);
  m.Eth = m.E * (t / (theta * u) - lnu / (theta * theta));
  m.sth = m.Eth / u - m.E * t / (u * u);
  return m;
}

void BoxLine(const std::string& text) {
  std::string t = text;
  t.resize(41, ' ');
  WriteOutputLine("| " + t + " |");
}

void ValueLine(const char* label, double v) {
  WriteOutputLine(recio::FormatLine("('| ',A33,F8.4,' |')", {label, v}));
}

// The head of the box over one set of effects: how they are evaluated (averaged over the
// sample, or at a point), the observations whose means the point holds (empty: no such line)
// and the conditional mean there. The caller writes the rest and closes the box.
void OpenEffectsBox(bool averaging, const std::string& used, double mean) {
  ClearPageBuffer();
  WriteOutputLine(kRule);
  BoxLine("Partial derivatives of expected val. with");
  BoxLine("respect to the vector of characteristics.");
  BoxLine(averaging ? "Effects are averaged over individuals."
                    : "They are computed at the means of the Xs.");
  if (!used.empty())
    WriteOutputLine(recio::FormatLine("('| Observations used for means are ',A8,'  |')", {used}));
  ValueLine(averaging ? "Sample average conditional mean  " : "Conditional Mean at Sample Point ",
            mean);
}

}  // namespace

void WriteMeanEffectsBox(bool averaging, const std::string& used, double mean, double scale) {
  OpenEffectsBox(averaging, used, mean);
  ValueLine("Scale Factor for Marginal Effects", scale);
  WriteOutputLine(kRule);
}

namespace {

// Prints the effects e[1..K] with covariance Ve (K x K by rows) under codes[1..K] and the
// headings of blocks (rows 1..K); the constant (variable 1) has none and is left out.
void PostEffects(int K, const Vec& e, const Vec& Ve, const std::vector<int>& codes, const Vec& aux,
                 const std::vector<ParameterBlock>& blocks = {}) {
  std::vector<int> keep;
  for (int k = 1; k <= K; ++k)
    if (codes[Z(k)] % 1000 != 1) keep.push_back(k);
  const int m = static_cast<int>(keep.size());
  if (m == 0) return;
  EstimationResult table;
  table.b.assign(Z(m + 1), 0.0);
  table.V.assign(Z(m * m + 1), 0.0);
  table.aux.assign(Z(m + 4), 0.0);
  table.codes.assign(Z(m + 1), 0);
  const Mat1<const double> ve(Ve, K, K);
  const Mat1<double> tv(table.V, m, m);
  for (int a = 1; a <= m; ++a) {
    const int ka = keep[Z(a - 1)];
    table.b[Z(a)] = e[Z(ka)];
    table.aux[Z(a)] = aux[Z(ka)];
    table.codes[Z(a)] = codes[Z(ka)];
    for (int c = 1; c <= m; ++c) tv(a, c) = ve(ka, keep[Z(c - 1)]);
    for (const ParameterBlock& block : blocks)
      if (block.first == ka) table.blocks.push_back({a, block.number, block.heading});
  }
  table.results_header = false;
  table.door = TableDoor::kPartialEffects;
  table.marker = 0;
  PublishTable(table);
}

// The dummy-variable rows of an effects table (flag[k] != 0), each marked by heading 3.
std::vector<ParameterBlock> DummyBlocks(int K, const std::vector<char>& flag) {
  std::vector<ParameterBlock> blocks;
  for (int k = 1; k <= K; ++k)
    if (flag[Z(k)] != 0) blocks.push_back({k, kDummyEffectBlock, "Dummy"});
  return blocks;
}

// The effects at the means only (NB-P): lambda-bar b, G = lambda-bar (I + b xbar').
void EffectsAtMeans(const CountEffectsInputs& in) {
  const int K = in.K, n = in.n;
  double xb = 0.0;
  for (int k = 1; k <= K; ++k) xb += in.b[Z(k)] * in.means[Z(k)];
  const double lambda = std::exp(std::clamp(xb, -40.0, 40.0));
  Vec e(Z(K + 1), 0.0), G(Z(K * n + 1), 0.0);
  const Mat1<double> g(G, K, n);
  for (int k = 1; k <= K; ++k) {
    e[Z(k)] = lambda * in.b[Z(k)];
    for (int j = 1; j <= K; ++j)
      g(k, j) = lambda * ((k == j ? 1.0 : 0.0) + in.b[Z(k)] * in.means[Z(j)]);
  }
  WriteMeanEffectsBox(false, "", lambda, lambda);
  PostEffects(K, e, EffectsCovariance(G, in.V, K, n), in.list, in.means);
}

}  // namespace

bool ReadEvaluationSets(int n, const std::vector<int>& slots, const Vec& means,
                        EvaluationSets& sets) {
  sets.P.assign(Z(n * kPartialEffectsPoints + 1), 0.0);
  sets.labels.assign(Z(kPartialEffectsPoints + 1), EngineName());
  int err = 0;
  SetUpPartialEffects(n, slots.data(), means.data(), sets.m, sets.P.data(), sets.labels.data(),
                      err);
  return err == 0 && sets.m >= 1;
}

namespace {

// Three or more evaluation sets are also printed side by side (kept: set j's ne effects in
// column j), under the count variable's name.
void SideBySideEffects(int dependent, int ne, const std::vector<int>& codes,
                       const EvaluationSets& sets, const Vec& kept) {
  if (sets.m < 3) return;
  EngineName title;
  GetVariableName(dependent, title);
  PrintMarginalEffectsTable(ne, codes.data(), sets.labels.data(), title, kept.data(), sets.m);
}

// The box over the effects of a two-part model (zero-inflated or hurdle) for one set.
void TwoPartBox(bool averaging, const EngineName& label, double mean) {
  OpenEffectsBox(averaging, std::string(label.padded()), mean);
  BoxLine("Effects of common variables in two part");
  WriteOutputLine("| models are added to obtain partial effect.|");
  WriteOutputLine(kRule);
}

// add(x, z, offset, a) at the point (the K count regressors, then the second part's variables;
// no offset, a = 1) or, without one, at each observation of the sample with a = 1/N.
template <typename Add>
void AtPointOrOverSample(const CountSampleRecord& s, int K, const double* point, Add& add) {
  if (point != nullptr) {
    add(point, point + K, 0.0, 1.0);
  } else {
    const double a = 1.0 / std::max(1, s.N);
    for (int i = 0; i < s.N; ++i) add(s.X(i), s.Zr(i), s.logExposure[Z(i)], a);
  }
}

// The Jacobian (ne x n by rows) of effects(b) by central differences.
template <typename Effects>
Vec CentralJacobian(const Vec& b, int n, int ne, const Effects& effects) {
  Vec G(Z(ne * n + 1), 0.0);
  const Mat1<double> g(G, ne, n);
  for (int j = 1; j <= n; ++j) {
    const double h = std::max(std::fabs(b[Z(j)]) * 1e-5, 1e-6);
    Vec bp = b, bm = b;
    bp[Z(j)] += h;
    bm[Z(j)] -= h;
    const Vec ep = effects(bp), em = effects(bm);
    for (int r = 1; r <= ne; ++r) g(r, j) = (ep[Z(r)] - em[Z(r)]) / (2.0 * h);
  }
  return G;
}

// The rows of a two-equation effects table: the first equation's K variables, then the
// second's M, with their means (codes[1..K + M], means[1..K + M]).
void JoinEffectRows(int K, const std::vector<int>& list1, const Vec& means1, int M,
                    const std::vector<int>& list2, const Vec& means2, std::vector<int>& codes,
                    Vec& means) {
  codes.assign(Z(K + M + 1), 0);
  means.assign(Z(K + M + 1), 0.0);
  for (int k = 1; k <= K; ++k) {
    codes[Z(k)] = list1[Z(k)];
    means[Z(k)] = means1[Z(k)];
  }
  for (int m = 1; m <= M; ++m) {
    codes[Z(K + m)] = list2[Z(m)];
    means[Z(K + m)] = means2[Z(m)];
  }
}

// The zero-inflated effects at the parameters b: averaged over the sample when point is null,
// otherwise at the point (the K count regressors, then the M splitting variables). separate,
// when given, receives the effects before a common variable's two are added.
Vec ZeroInflatedEffects(const ZeroInflatedEffectsInputs& in, const CountSampleRecord& s,
                        const Vec& b, const double* point, double& mean, Vec* separate = nullptr) {
  const int K = in.K, M = in.M, g0 = in.K + in.hd;
  const bool tau_form = M == 0;
  Vec e(Z(K + M + 1), 0.0);
  mean = 0.0;
  auto add = [&](const double* x, const double* z, double offset, double a) {
    double xb = 0.0;
    for (int k = 1; k <= K; ++k) xb += b[Z(k)] * x[k - 1];
    const double idx = std::clamp(xb + offset, -40.0, 40.0);
    const double lambda = std::exp(idx);
    double v = 0.0;
    if (tau_form) {
      v = b[Z(in.n)] * idx;
    } else {
      for (int m = 1; m <= M; ++m) v += b[Z(g0 + m)] * z[m - 1];
    }
    double f = 0.0;
    const double F = ZeroRegimeProbability(in.link, v, f);
    mean += a * (1.0 - F) * lambda;
    const double scale = (1.0 - F) * lambda - (tau_form ? b[Z(in.n)] * f * lambda : 0.0);
    for (int k = 1; k <= K; ++k) e[Z(k)] += a * scale * b[Z(k)];
    for (int m = 1; m <= M; ++m) e[Z(K + m)] -= a * lambda * f * b[Z(g0 + m)];
  };
  AtPointOrOverSample(s, K, point, add);
  if (separate != nullptr) *separate = e;
  // A variable in both lists: the sum of its two effects in both rows.
  for (int k = 1; k <= K; ++k)
    for (int m = 1; m <= M; ++m)
      if (in.countList[Z(k)] == in.splitList[Z(m)]) {
        const double sum = e[Z(k)] + e[Z(K + m)];
        e[Z(k)] = e[Z(K + m)] = sum;
      }
  return e;
}

// The hurdle model's effects at the reported parameters b: the K count effects, the M hurdle
// effects, then the sums for the variables common to both (pairs); averaged over the sample
// when point is null, otherwise at the point (the K count regressors, then the M hurdle
// variables).
Vec HurdleEffects(const HurdleEffectsInputs& in, const CountSampleRecord& s,
                  const CountCriterionSettingsRecord& c, const Vec& b,
                  const std::vector<std::pair<int, int>>& pairs, const double* point,
                  double& mean) {
  const int K = in.K, M = in.M;
  const double theta = in.negbin ? 1.0 / b[Z(in.n)] : 0.0;
  const int np = static_cast<int>(pairs.size());
  Vec e(Z(K + M + np + 1), 0.0);
  mean = 0.0;
  const double h = 1e-4;
  auto add = [&](const double* x, const double* z, double offset, double a) {
    double idx = offset, v = 0.0;
    for (int k = 1; k <= K; ++k) idx += b[Z(k)] * x[k - 1];
    for (int m = 1; m <= M; ++m) v += b[Z(K + m)] * z[m - 1];
    mean += a * PredictHurdle(c, idx, v, theta).expected;
    const double dI = (PredictHurdle(c, idx + h, v, theta).expected -
                       PredictHurdle(c, idx - h, v, theta).expected) /
                      (2.0 * h);
    const double dV = (PredictHurdle(c, idx, v + h, theta).expected -
                       PredictHurdle(c, idx, v - h, theta).expected) /
                      (2.0 * h);
    for (int k = 1; k <= K; ++k) e[Z(k)] += a * dI * b[Z(k)];
    for (int m = 1; m <= M; ++m) e[Z(K + m)] += a * dV * b[Z(K + m)];
  };
  AtPointOrOverSample(s, K, point, add);
  for (int p = 0; p < np; ++p)
    e[Z(K + M + p + 1)] = e[Z(pairs[Z(p)].first)] + e[Z(K + pairs[Z(p)].second)];
  return e;
}

// 1 for each regressor (ONE aside) that takes only the values 0 and 1 in the sample.
std::vector<char> DummyRegressors(const CountSampleRecord& s, int K, const std::vector<int>& list) {
  std::vector<char> dummy(Z(K + 1), 0);
  for (int k = 1; k <= K; ++k) {
    if (list[Z(k)] == 1) continue;
    bool zero = false, one = false, other = false;
    for (int i = 0; i < s.N && !other; ++i) {
      const double v = s.X(i)[k - 1];
      if (std::fabs(v) <= 1e-5)
        zero = true;
      else if (std::fabs(v - 1.0) <= 1e-5)
        one = true;
      else
        other = true;
    }
    dummy[Z(k)] = !other && zero && one ? 1 : 0;
  }
  return dummy;
}

// The effects of a censored or truncated model at the reported parameters b, averaged over the
// sample when point is null, otherwise at the point (x[1..K]; the limit, one for every
// observation, taken from the first); mean and scale receive the conditional mean and its
// derivative by the index (their averages over the sample).
Vec LimitedEffects(const LimitedEffectsInputs& in, const CountSampleRecord& s,
                   const CountCriterionSettingsRecord& settings, const std::vector<char>& dummy,
                   const Vec& b, double& mean, double& scale, const double* point = nullptr) {
  const int K = in.K;
  const double theta0 = in.negbin ? 1.0 / b[Z(K + 1)] : 0.0;
  Vec e(Z(K + 1), 0.0);
  mean = scale = 0.0;
  auto add = [&](int i, const double* x, double offset, double a) {
    double idx = offset;
    for (int k = 1; k <= K; ++k) idx += b[Z(k)] * x[k - 1];
    double theta = theta0;
    if (in.negbin && in.L > 0) {
      const double* d = s.D(i);
      double dw = 0.0;
      for (int j = 1; j <= in.L; ++j) dw += b[Z(K + 1 + j)] * d[j - 1];
      theta *= std::exp(-std::clamp(dw, -100.0, 100.0));
    }
    const LimitedMeanTerms c = CountLimitedMean(s, settings, i, idx, theta, in.nb1);
    mean += a * c.E;
    scale += a * c.s;
    for (int k = 1; k <= K; ++k) {
      if (in.list[Z(k)] == 1) continue;
      const double bk = b[Z(k)];
      if (dummy[Z(k)] == 0) {
        e[Z(k)] += a * c.s * bk;
        continue;
      }
      const double t1 = idx + bk * (1.0 - x[k - 1]), t0 = idx - bk * x[k - 1];
      e[Z(k)] += a * (CountLimitedMean(s, settings, i, t1, theta, in.nb1).E -
                      CountLimitedMean(s, settings, i, t0, theta, in.nb1).E);
    }
  };
  if (point != nullptr) {
    add(0, point, 0.0, 1.0);
  } else {
    const double a = 1.0 / std::max(1, s.N);
    for (int i = 0; i < s.N; ++i) add(i, s.X(i), s.logExposure[Z(i)], a);
  }
  return e;
}

// The averaged effects of the two-step selection form at the reported parameters b.
Vec SelectionEffects(const SelectionEffectsInputs& in, const CountSampleRecord& s, const Vec& b,
                     double& mean) {
  const int K = in.K, M = in.M;
  Vec e(Z(K + M + 1), 0.0);
  mean = 0.0;
  const double a = 1.0 / std::max(1, s.N);
  for (int i = 0; i < s.N; ++i) {
    const double* x = s.X(i);
    const double* z = s.Zr(i);
    double idx = s.logExposure[Z(i)], t = 0.0;
    for (int k = 1; k <= K; ++k) idx += b[Z(k)] * x[k - 1];
    for (int j = 1; j <= M; ++j) t += in.gamma[Z(j)] * z[j - 1];
    const double lambda = std::exp(std::clamp(idx, -40.0, 40.0));
    const double r = x[K - 1];
    const double dr = -r * (r + t);
    mean += a * lambda;
    for (int k = 1; k <= K; ++k) e[Z(k)] += a * lambda * b[Z(k)];
    for (int j = 1; j <= M; ++j) e[Z(K + j)] += a * b[Z(K)] * dr * lambda * in.gamma[Z(j)];
  }
  for (int k = 1; k < K; ++k)
    for (int j = 1; j <= M; ++j)
      if (in.countList[Z(k)] == in.heldList[Z(j)]) {
        const double sum = e[Z(k)] + e[Z(K + j)];
        e[Z(k)] = e[Z(K + j)] = sum;
      }
  return e;
}

}  // namespace

void ReportSelectionCountEffects(const SelectionEffectsInputs& in, const CountSampleRecord& s) {
  const int K = in.K, M = in.M, n = in.n, ne = K + M;
  double mean = 0.0, ignored = 0.0;
  const Vec e = SelectionEffects(in, s, in.b, mean);
  const Vec G = CentralJacobian(in.b, n, ne,
                                [&](const Vec& q) { return SelectionEffects(in, s, q, ignored); });
  std::vector<int> codes;
  Vec aux;
  JoinEffectRows(K, in.countList, in.countMeans, M, in.heldList, in.heldMeans, codes, aux);
  WriteMeanEffectsBox(true, "All Obs.", mean, mean);
  PostEffects(ne, e, EffectsCovariance(G, in.V, ne, n), codes, aux);
}

void ReportLimitedCountEffects(const LimitedEffectsInputs& in, const CountSampleRecord& s,
                               const CountCriterionSettingsRecord& c) {
  const int K = in.K, n = in.n;
  const std::vector<char> dummy = DummyRegressors(s, K, in.list);
  EvaluationSets sets;
  if (!ReadEvaluationSets(K, in.list, in.means, sets)) return;
  const bool averaging = sets.m == 1;
  const std::vector<ParameterBlock> blocks = DummyBlocks(K, dummy);
  Vec kept(Z(K * sets.m + 1), 0.0);
  for (int set = 1; set <= sets.m; ++set) {
    const double* point = averaging ? nullptr : sets.Point(set, K) + 1;
    double mean = 0.0, scale = 0.0, m1 = 0.0, s1 = 0.0;
    const Vec e = LimitedEffects(in, s, c, dummy, in.b, mean, scale, point);
    const Vec G = CentralJacobian(in.b, n, K, [&](const Vec& q) {
      return LimitedEffects(in, s, c, dummy, q, m1, s1, point);
    });
    for (int k = 1; k <= K; ++k) kept[Z(k + (set - 1) * K)] = e[Z(k)];
    Vec aux(in.means);
    if (!averaging)
      for (int k = 1; k <= K; ++k) aux[Z(k)] = point[k - 1];
    WriteMeanEffectsBox(averaging, std::string(sets.labels[Z(set)].padded()), mean, scale);
    PostEffects(K, e, EffectsCovariance(G, in.V, K, n), in.list, aux, blocks);
  }
  SideBySideEffects(in.dependent, K, in.list, sets, kept);
}

void ReportHurdleEffects(const HurdleEffectsInputs& in, const CountSampleRecord& s,
                         const CountCriterionSettingsRecord& c) {
  const int K = in.K, M = in.M, n = in.n;
  std::vector<std::pair<int, int>> pairs;
  for (int k = 1; k <= K; ++k)
    for (int m = 1; m <= M; ++m)
      if (in.countList[Z(k)] != 1 && in.countList[Z(k)] == in.hurdleList[Z(m)])
        pairs.emplace_back(k, m);
  const int ne = K + M + static_cast<int>(pairs.size());

  // The effect list: the count regressors, then the hurdle variables, with their means.
  std::vector<int> slots(Z(K + M + 1), 0);
  Vec means(Z(K + M + 1), 0.0);
  const double a = 1.0 / std::max(1, s.N);
  for (int k = 1; k <= K; ++k) {
    slots[Z(k)] = in.countList[Z(k)];
    for (int i = 0; i < s.N; ++i) means[Z(k)] += a * s.X(i)[k - 1];
  }
  for (int m = 1; m <= M; ++m) {
    slots[Z(K + m)] = in.hurdleList[Z(m)];
    for (int i = 0; i < s.N; ++i) means[Z(K + m)] += a * s.Zr(i)[m - 1];
  }
  EvaluationSets sets;
  if (!ReadEvaluationSets(K + M, slots, means, sets)) return;
  const bool averaging = sets.m == 1;

  std::vector<int> codes(Z(ne + 1), 0);
  for (int k = 1; k <= K; ++k) codes[Z(k)] = in.countList[Z(k)];
  for (int m = 1; m <= M; ++m) codes[Z(K + m)] = in.hurdleList[Z(m)];
  for (std::size_t p = 0; p < pairs.size(); ++p)
    codes[Z(K + M) + p + 1] = in.countList[Z(pairs[p].first)];
  std::vector<ParameterBlock> blocks;
  MarkEffectsSection(blocks, codes, 1, K, 1, "Effects in Count Model Equation");
  MarkEffectsSection(blocks, codes, K + 1, K + M, 2, "Effects in Binary Hurdle Equation");
  MarkEffectsSection(blocks, codes, K + M + 1, ne, 4,
                     "Combined effect is the sum of the two parts");

  // The side-by-side table holds the two equations' terms and adds a common variable's two
  // itself.
  const int nt = K + M;
  Vec kept(Z(nt * sets.m + 1), 0.0);
  for (int set = 1; set <= sets.m; ++set) {
    const double* point = averaging ? nullptr : sets.Point(set, K + M) + 1;
    double mean = 0.0, ignored = 0.0;
    const Vec e = HurdleEffects(in, s, c, in.b, pairs, point, mean);
    const Vec G = CentralJacobian(in.b, n, ne, [&](const Vec& q) {
      return HurdleEffects(in, s, c, q, pairs, point, ignored);
    });
    for (int r = 1; r <= nt; ++r) kept[Z(r + (set - 1) * nt)] = e[Z(r)];
    // The sample means, or the set's point, beside the effects.
    Vec aux(Z(ne + 1), 0.0);
    for (int r = 1; r <= K + M; ++r) aux[Z(r)] = averaging ? means[Z(r)] : point[r - 1];
    TwoPartBox(averaging, sets.labels[Z(set)], mean);
    PostEffects(ne, e, EffectsCovariance(G, in.V, ne, n), codes, aux, blocks);
  }
  SideBySideEffects(in.dependent, nt, codes, sets, kept);
}

void ReportZeroInflatedEffects(const ZeroInflatedEffectsInputs& in, const CountSampleRecord& s) {
  const int K = in.K, M = in.M, n = in.n, ne = K + M;
  std::vector<int> codes;
  Vec means;
  JoinEffectRows(K, in.countList, in.countMeans, M, in.splitList, in.splitMeans, codes, means);
  EvaluationSets sets;
  if (!ReadEvaluationSets(ne, codes, means, sets)) return;
  const bool averaging = sets.m == 1;
  std::vector<ParameterBlock> blocks;
  MarkEffectsSection(blocks, codes, 1, K, 1, "Index Function in Count Probability");
  MarkEffectsSection(blocks, codes, K + 1, K + M, 2, "Zero Inflation Probability");
  Vec kept(Z(ne * sets.m + 1), 0.0);
  for (int set = 1; set <= sets.m; ++set) {
    const double* point = averaging ? nullptr : sets.Point(set, ne) + 1;
    double mean = 0.0, ignored = 0.0;
    Vec separate;
    const Vec e = ZeroInflatedEffects(in, s, in.b, point, mean, &separate);
    const Vec G = CentralJacobian(
        in.b, n, ne, [&](const Vec& q) { return ZeroInflatedEffects(in, s, q, point, ignored); });
    // The side-by-side table adds a common variable's two terms itself.
    for (int r = 1; r <= ne; ++r) kept[Z(r + (set - 1) * ne)] = separate[Z(r)];
    Vec aux(means);
    if (!averaging)
      for (int r = 1; r <= ne; ++r) aux[Z(r)] = point[r - 1];
    TwoPartBox(averaging, sets.labels[Z(set)], mean);
    PostEffects(ne, e, EffectsCovariance(G, in.V, ne, n), codes, aux, blocks);
  }
  SideBySideEffects(in.dependent, ne, codes, sets, kept);
}

void MarkEffectsSection(std::vector<ParameterBlock>& blocks, const std::vector<int>& codes,
                        int first, int last, int block, const char* heading) {
  for (int r = first; r <= last; ++r)
    if (codes[Z(r)] != 1) {
      blocks.push_back({r, block, heading});
      return;
    }
}

void PostCountEffects(int K, const std::vector<double>& e, const std::vector<double>& Ve,
                      const std::vector<int>& codes, const std::vector<double>& aux,
                      const std::vector<ParameterBlock>& blocks) {
  PostEffects(K, e, Ve, codes, aux, blocks);
}

void ReportCountPartialEffects(const CountEffectsInputs& in, const CountSampleRecord& s) {
  if (in.atMeans) {
    EffectsAtMeans(in);
    return;
  }
  const int K = in.K, n = in.n;
  const bool boxcox = in.boxCoxPosition > 0;
  const double theta = boxcox ? in.b[Z(in.boxCoxPosition)] : 0.0;
  // The Polya-Aeppli mean: the Poisson one over 1 - theta.
  const int pa = in.polyaPosition;
  const double scale = pa > 0 ? 1.0 / (1.0 - in.b[Z(pa)]) : 1.0;
  auto mean_at = [&](double t) {
    MeanTerms c = Mean(t, boxcox, theta);
    c.E *= scale;
    c.s *= scale;
    c.s1 *= scale;
    return c;
  };

  EvaluationSets sets;
  if (!ReadEvaluationSets(K, in.list, in.means, sets)) return;
  const bool averaging = sets.m == 1;

  // The 0/1 regressors of the sample (ONE aside): their effects are discrete changes.
  const std::vector<char> dummy =
      boxcox ? std::vector<char>(Z(K + 1), 0) : DummyRegressors(s, K, in.list);
  const std::vector<ParameterBlock> blocks = DummyBlocks(K, dummy);

  Vec kept(Z(K * sets.m + 1), 0.0);
  for (int set = 1; set <= sets.m; ++set) {
    Vec e(Z(K + 1), 0.0), G(Z(K * n + 1), 0.0), x(Z(K + 1), 0.0);
    double sumE = 0.0, sumS = 0.0;
    // One observation's (or the point's) share, with weight a.
    auto add = [&](const double* xv, double offset, double a) {
      double t = offset;
      for (int k = 1; k <= K; ++k) t += in.b[Z(k)] * xv[k];
      const MeanTerms c = mean_at(t);
      sumE += a * c.E;
      sumS += a * c.s;
      for (int k = 1; k <= K; ++k) {
        if (in.list[Z(k)] == 1) continue;
        const double bk = in.b[Z(k)];
        double* row = G.data() + (k - 1) * n;
        if (dummy[Z(k)] == 0) {
          e[Z(k)] += a * c.s * bk;
          for (int j = 1; j <= K; ++j) row[j] += a * (bk * c.s1 * xv[j] + (j == k ? c.s : 0.0));
          if (boxcox) row[in.boxCoxPosition] += a * bk * c.sth;
          if (pa > 0) row[pa] += a * c.s * bk * scale;
          continue;
        }
        const double t1 = t + bk * (1.0 - xv[k]), t0 = t - bk * xv[k];
        const MeanTerms c1 = mean_at(t1), c0 = mean_at(t0);
        e[Z(k)] += a * (c1.E - c0.E);
        for (int j = 1; j <= K; ++j) {
          const double x1 = j == k ? 1.0 : xv[j], x0 = j == k ? 0.0 : xv[j];
          row[j] += a * (c1.s * x1 - c0.s * x0);
        }
        if (pa > 0) row[pa] += a * (c1.E - c0.E) * scale;
      }
    };
    if (averaging) {
      const double a = 1.0 / std::max(1, s.N);
      for (int i = 0; i < s.N; ++i) {
        const double* xi = s.X(i);
        for (int k = 1; k <= K; ++k) x[Z(k)] = xi[k - 1];
        add(x.data(), s.logExposure[Z(i)], a);
      }
    } else {
      const double* point = sets.Point(set, K);
      for (int k = 1; k <= K; ++k) x[Z(k)] = point[k];
      add(x.data(), 0.0, 1.0);
    }
    for (int k = 1; k <= K; ++k) kept[Z(k + (set - 1) * K)] = e[Z(k)];

    WriteMeanEffectsBox(averaging, std::string(sets.labels[Z(set)].padded()), sumE, sumS);
    PostEffects(K, e, EffectsCovariance(G, in.V, K, n), in.list, averaging ? in.means : x, blocks);
  }
  SideBySideEffects(in.dependent, K, in.list, sets, kept);
}

}  // namespace tbk

// The partial effects and kept predictions of the count heterogeneity models and NB-X (see
// count_heterogeneity.h).
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/workspace.h"
#include "fsrc/count/count_driver_support.h"
#include "fsrc/count/count_effects.h"
#include "fsrc/count/count_heterogeneity.h"
#include "fsrc/count/count_keep.h"
#include "fsrc/estimation/effects/marginal_effects.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

using EffectFunction = std::function<Vec(const Vec&)>;

// The Jacobian (m x n by rows, 1-based) of f at b by central differences.
Vec Jacobian(const EffectFunction& f, const Vec& b, int n, int m) {
  // Element 0 is unused and the m x n entries follow by rows, so the vector holds m * n + 1
  // values. The whole table costs 2n calls of f, which matters when f runs over the sample.
  Vec G(Z(m * n + 1), 0.0);
  const Mat1<double> g(G, m, n);
  for (int j = 1; j <= n; ++j) {
    // The step is relative for large parameters and absolute for small ones: b = 250 gives h =
    // 2.5e-4, while b = 0.002 or 0 gives h = 1e-6, so the divisor 2h cannot become zero.
    const double h = 1e-6 * std::max(1.0, std::fabs(b[Z(j)]));
    // Fresh copies for each j keep the other parameters at b; a step left in place would leak into
    // the next column.
    Vec up(b), down(b);
    up[Z(j)] += h;
    down[Z(j)] -= h;
    const Vec fu = f(up), fd = f(down);
    for (int i = 1; i <= m; ++i) g(i, j) = (fu[Z(i)] - fd[Z(i)]) / (2.0 * h);
  }
  return G;
}

}  // namespace

// Effects e(1..m) with their covariance, the rows after `separate` being the combined effects
// of the pairs (a, c) of rows in both equations: e_a + e_c with V_aa + V_cc + 2 V_ac.
void AddCombinedEffectRows(Vec& e, Vec& Ve, int& m, const std::vector<std::pair<int, int>>& pairs) {
  // The new vectors are built beside the old ones because ve still reads the caller's Ve. With no
  // pairs the rows are the identity and the same effects and covariance come back, with m
  // unchanged.
  const int m0 = m, m1 = m0 + static_cast<int>(pairs.size());
  Vec e1(Z(m1 + 1), 0.0), V1(Z(m1 * m1 + 1), 0.0);
  const Mat1<const double> ve(Ve, m0, m0);
  const Mat1<double> v1(V1, m1, m1);
  // The rows as linear combinations of the separate effects.
  std::vector<Vec> rows(Z(m1 + 1), Vec(Z(m0 + 1), 0.0));
  for (int a = 1; a <= m0; ++a) rows[Z(a)][Z(a)] = 1.0;
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    // The pair holds 1-based rows of e. The weights are set, not added, so the two rows of a pair
    // must differ for the result to be a sum; pairs built as (k, K1 + l) always do.
    rows[Z(m0) + p + 1][Z(pairs[p].first)] = 1.0;
    rows[Z(m0) + p + 1][Z(pairs[p].second)] = 1.0;
  }
  // With R the matrix of rows, this forms R e and R Ve R'. For a pair with variances 0.04 and 0.09
  // and covariance -0.01 the combined variance is 0.04 + 0.09 - 0.02 = 0.11. The covariances
  // between combined and separate rows are filled in as well.
  for (int a = 1; a <= m1; ++a) {
    for (int k = 1; k <= m0; ++k) e1[Z(a)] += rows[Z(a)][Z(k)] * e[Z(k)];
    for (int c = 1; c <= m1; ++c) {
      double v = 0.0;
      for (int k = 1; k <= m0; ++k)
        for (int l = 1; l <= m0; ++l) v += rows[Z(a)][Z(k)] * ve(k, l) * rows[Z(c)][Z(l)];
      v1(a, c) = v;
    }
  }
  // These moves come last, since ve is a view of the old Ve and the loops above read both it and
  // e.
  e = std::move(e1);
  Ve = std::move(V1);
  m = m1;
}

namespace {

// f(b) = (E, the m effects) at b (n parameters, covariance V): E, the effects e(1..m) and
// their delta-method covariance Ve (m x m by rows).
void Evaluate(const EffectFunction& f, const Vec& b, const Vec& V, int n, int m, double& E, Vec& e,
              Vec& Ve) {
  // f returns E in element 1 and effect a in element a + 1. The covariance is worked out for all m
  // + 1 outputs, then its first row and column are dropped, so the variance of E is not handed
  // back.
  const Vec full = f(b);
  const Vec Vfull = EffectsCovariance(Jacobian(f, b, n, m + 1), V, m + 1, n);
  E = full[1];
  e.assign(Z(m + 1), 0.0);
  Ve.assign(Z(m * m + 1), 0.0);
  const Mat1<const double> vfull(Vfull, m + 1, m + 1);
  const Mat1<double> ve(Ve, m, m);
  for (int a = 1; a <= m; ++a) {
    e[Z(a)] = full[Z(a + 1)];
    for (int c = 1; c <= m; ++c) ve(a, c) = vfull(a + 1, c + 1);
  }
}

}  // namespace

void WriteCountEffectsBox(const std::vector<std::string>& lines) {
  // The page buffer is shared, so it is emptied first, or lines left by an earlier report would
  // print inside this box, and emptied again at the end for the next user.
  ClearPageBuffer();
  for (const std::string& line : lines) PutPageLine(line);
  const OutputPageBufferRecord& p = OutputPageBuffer;
  for (int r = 1; r <= p.count; ++r) WriteOutputLine(recio::FormatLine("(A46)", {p.line[At(r)]}));
  ClearPageBuffer();
}

void PostCountEffectsTable(const Vec& e, const Vec& Ve, const std::vector<int>& codes,
                           const std::vector<ParameterBlock>& blocks) {
  // e, Ve and codes are passed on in their 1-based form, element 0 unused; codes must therefore
  // have an entry for each row of e, the combined rows included.
  EstimationResult table;
  table.b = e;
  table.V = Ve;
  table.codes = codes;
  table.aux.assign(e.size() + 3, 0.0);
  table.blocks = blocks;
  table.results_header = false;
  table.door = TableDoor::kPartialEffects;
  table.marker = 0;
  PublishTable(table);
}

void ReportNegbinXEffects(const CountHeterogeneityEffectsInputs& in) {
  const int K1 = in.K1, K2 = in.K2, n = K1 + K2;
  // Works from the two indices at the means and returns E in element 1, the count effects in
  // 2..K1+1 and the logarithmic effects in K1+2..n+1. It must stay a function of b alone, because
  // the Jacobian calls it again at shifted parameters.
  const EffectFunction f = [&](const Vec& b) {
    double e1 = 0.0, e2 = 0.0;
    for (int k = 1; k <= K1; ++k) e1 += b[Z(k)] * in.countMeans[Z(k)];
    for (int k = 1; k <= K2; ++k) e2 += b[Z(K1 + k)] * in.secondMeans[Z(k)];
    // The bounds keep the exponentials finite and above zero, so the division by ln(1 + t) below
    // is never 0/0.
    const double lambda = std::exp(std::clamp(e1, -30.0, 30.0));
    const double t = std::exp(std::clamp(e2, -30.0, 30.0));
    // t can be as small as exp(-30), about 1e-13, where log(1 + t) would lose most of its digits;
    // log1p keeps t / l1t close to its limit of 1.
    const double l1t = std::log1p(t);
    const double E = lambda * t / l1t;
    Vec out(Z(n + 2), 0.0);
    out[1] = E;
    for (int k = 1; k <= K1; ++k) out[Z(k + 1)] = E * b[Z(k)];
    // The derivative of E with respect to the logarithmic index, from differentiating t / ln(1 +
    // t) with dt = t. At t = 1 the factor is 1 - 0.5 / 0.6931 = 0.279, so with lambda = 2, E =
    // 2.885 and s = 0.804.
    const double s = E * (1.0 - t / ((1.0 + t) * l1t));
    for (int k = 1; k <= K2; ++k) out[Z(K1 + k + 1)] = s * b[Z(K1 + k)];
    return out;
  };
  const Vec e = f(in.b);
  const Vec G = Jacobian(f, in.b, n, n + 1);
  const Vec Ve = EffectsCovariance(G, in.V, n + 1, n);
  // Summing Ve over all pairs of the given rows yields the variance of their sum: one row gives
  // its own variance, {a, c} gives V_aa + V_cc + 2 V_ac. A variance that is not positive, NaN
  // included, becomes a standard error of 1e10, so the t ratio prints as about zero instead of
  // dividing by zero.
  auto se = [&](const std::vector<int>& rows) {
    double v = 0.0;
    for (int a : rows)
      for (int c : rows) v += Ve[Z((a - 1) * (n + 1) + c)];
    return std::sqrt(v > 0.0 ? v : 1e20);
  };
  auto row = [&](const char* label, double effect, double s) {
    WriteOutputLine(recio::FormatLine("(A17,F11.5,F12.5,F15.3)", {label, effect, s, effect / s}));
  };
  WriteOutputLine("Analysis of Partial Effects in Two Part Negative Binomial Model");
  WriteOutputLine(recio::FormatLine("('Expected Value of ',A8,' at means of all variables =',F9.4)",
                                    {PaddedVariableName(in.dependent), e[1]}));
  WriteOutputLine(std::string(54, '='));
  WriteOutputLine("                      Effect  Standard Error    t ratio");
  // Each variable: its effect through the Poisson part, the logarithmic part, and the total.
  std::vector<int> order;
  // Each variable gets one heading however often it occurs: the count list's order first, then
  // those found only in the logarithmic list.
  for (int k = 1; k <= K1; ++k)
    if (std::find(order.begin(), order.end(), in.countList[Z(k)]) == order.end())
      order.push_back(in.countList[Z(k)]);
  for (int k = 1; k <= K2; ++k)
    if (std::find(order.begin(), order.end(), in.secondList[Z(k)]) == order.end())
      order.push_back(in.secondList[Z(k)]);
  for (int v : order) {
    WriteOutputLine(recio::FormatLine("('[',A8,']')", {PaddedVariableName(v)}));
    int a = 0, c = 0;
    // The rows are offset by one because row 1 is E, which also leaves 0 free to mean "not in this
    // list". With K1 = 3, a variable second in both lists has a = 3 and c = 6. The search stops at
    // the first match.
    for (int k = 1; k <= K1 && a == 0; ++k)
      if (in.countList[Z(k)] == v) a = k + 1;
    for (int k = 1; k <= K2 && c == 0; ++k)
      if (in.secondList[Z(k)] == v) c = K1 + k + 1;
    if (a != 0) row("Poisson Model    ", e[Z(a)], se({a}));
    if (c != 0) row("Logarithmic Model", e[Z(c)], se({c}));
    if (a != 0 && c != 0) row("Total Effect     ", e[Z(a)] + e[Z(c)], se({a, c}));
  }
}

void ReportHandedNegbinXEffects(const NegbinXEffectsInputs& in) {
  CountHeterogeneityEffectsInputs e;
  // The lists are 1-based, so their length is one more than the number of regressors; element 0
  // has to be there even for an empty list.
  e.K1 = static_cast<int>(in.countList.size()) - 1;
  e.K2 = static_cast<int>(in.secondList.size()) - 1;
  e.dependent = in.dependent;
  e.countList = in.countList;
  e.secondList = in.secondList;
  e.countMeans = in.countMeans;
  e.secondMeans = in.secondMeans;
  e.b = in.b;
  e.V = in.V;
  // The sample, bi and Vi stay unset, which is enough here because the report reads only the
  // lists, the means, b and V.
  ReportNegbinXEffects(e);
}

namespace {

// The effects (E, then the K1 + K2 effects) and their covariance at one evaluation set: for
// the zero-inflated and hurdle models at the point (the means when point is null) with the
// heterogeneity term at zero, in the reported parameters; for the others averaged over the
// sample (point null) or at the point, the heterogeneity integrated, in the criterion's
// parameters.
void HeterogeneityEffectsAt(const CountHeterogeneityEffectsInputs& in,
                            const CountHeterogeneityData& data, const double* point, double& E,
                            Vec& e, Vec& Ve) {
  const CountHeterogeneityShape& sh = data.shape;
  const int K1 = in.K1, K2 = in.K2, m = K1 + K2;
  const bool zip = sh.ZeroInflationKind != 0, hurdle = sh.hurdleSwitch != 0;
  const bool tau = sh.TauForm();
  // A point is 0-based and runs through both lists in one piece, whereas the means are 1-based and
  // held separately.
  const auto at = [&](int k) {  // the set's value of effect-list entry k
    return point != nullptr ? point[k - 1]
                            : (k <= K1 ? in.countMeans[Z(k)] : in.secondMeans[Z(k - K1)]);
  };
  if (zip || hurdle) {
    const int n = static_cast<int>(in.b.size()) - 1;
    const EffectFunction f = [&](const Vec& b) {
      double xb = 0.0, gz = 0.0;
      for (int k = 1; k <= K1; ++k) xb += b[Z(k)] * at(k);
      for (int k = 1; k <= K2; ++k) gz += b[Z(K1 + k)] * at(K1 + k);
      const double mu = std::exp(std::clamp(xb, -15.0, 15.0));
      // In the tau form the probability index is tau times the count index, tau standing next to
      // last in b. A count regressor then moves both mu and q, which is why dx carries an extra
      // term in b[n - 1] below.
      const double q = tau ? b[Z(n - 1)] * xb : gz;
      const double F = NormalCdf(q), fq = NormalPdf(q);
      Vec out(Z(m + 2), 0.0);
      double dx = 0.0, dz = 0.0;
      if (zip) {
        // At q = 0 and mu = 2 the mean is 0.5 * 2 = 1 and dz = -2 * 0.399 = -0.798: a higher
        // probability index makes the extra zeros likelier and lowers the mean.
        out[1] = (1.0 - F) * mu;
        dx = (1.0 - F) * mu - (tau ? mu * fq * b[Z(n - 1)] : 0.0);
        dz = -mu * fq;
      } else {
        // Phi(q) is the probability of a zero, as in the likelihood.
        const double P0 = -std::expm1(-mu);
        // P0 is the probability of a positive Poisson count, so mu / P0 is the mean of the count
        // given that it is positive. For mu = 1 it is 1 / 0.632 = 1.582.
        const double Eh = (1.0 - F) * mu / P0;
        out[1] = Eh;
        // The bracket is the elasticity of mu / P0 with respect to mu, for mu = 1 it is 1 - 0.368
        // / 0.632 = 0.418.
        dx = Eh * (1.0 - mu * std::exp(-mu) / P0) - (tau ? fq * mu / P0 * b[Z(n - 1)] : 0.0);
        dz = -fq * mu / P0;
      }
      for (int k = 1; k <= K1; ++k) out[Z(k + 1)] = dx * b[Z(k)];
      for (int k = 1; k <= K2; ++k) out[Z(K1 + k + 1)] = dz * b[Z(K1 + k)];
      return out;
    };
    // Parameters that f does not read, such as the last one, sigma's place, get zero columns in
    // the Jacobian and add nothing to the standard errors.
    Evaluate(f, in.b, in.V, n, m, E, e, Ve);
    return;
  }
  // The sample, or the point as a sample of one observation (its exposure the sample's mean
  // log exposure).
  const CountHeterogeneitySample& s = data.sample;
  // at_point holds a reference to this sample, so it sees the values filled in below, and both
  // must live until Evaluate has returned.
  CountHeterogeneitySample one;
  CountHeterogeneityData at_point{.sample = one, .shape = data.shape};
  if (point != nullptr) {
    one.N = 1;
    one.K1 = K1;
    one.K2 = K2;
    // The outcome is a placeholder: only the expected value and the two derivatives are read from
    // the prediction, not the probability of y. Weight 1 with N = 1 makes the averages below the
    // point's own values.
    one.y = {0.0};
    one.w = {1.0};
    one.x.assign(point, point + K1);
    one.z.assign(point + K1, point + m);
    double exposure = 0.0;
    for (int i = 0; i < s.N; ++i) exposure += s.w[Z(i)] * s.logExposure[Z(i)] / s.N;
    one.logExposure = {exposure};
    one.row = {0};
    at_point.nodes = data.nodes;
    at_point.weights = data.weights;
  }
  const CountHeterogeneityData& d = point != nullptr ? at_point : data;
  const int n = static_cast<int>(in.bi.size()) - 1;
  const double N = static_cast<double>(d.sample.N);
  // Each call is a full pass over the sample with the quadrature inside, and Evaluate makes 2n + 1
  // of them, 17 for n = 8.
  const EffectFunction f = [&](const Vec& b) {
    double sE = 0.0, sC = 0.0, sP = 0.0;
    for (int i = 0; i < d.sample.N; ++i) {
      const CountHeterogeneityPrediction p = PredictCountHeterogeneity(d, b.data(), i);
      const double w = d.sample.w[Z(i)];
      sE += w * p.expected;
      sC += w * p.dCount;
      sP += w * p.dProbability;
    }
    Vec out(Z(m + 2), 0.0);
    out[1] = sE / N;
    // The effect of regressor k is its coefficient times the averaged index derivative, so the
    // sample sums are formed once and shared by all k.
    for (int k = 1; k <= K1; ++k) out[Z(k + 1)] = b[Z(k)] * sC / N;
    for (int k = 1; k <= K2; ++k) out[Z(K1 + k + 1)] = b[Z(K1 + k)] * sP / N;
    return out;
  };
  Evaluate(f, in.bi, in.Vi, n, m, E, e, Ve);
}

}  // namespace

void ReportCountHeterogeneityEffects(const CountHeterogeneityEffectsInputs& in,
                                     const CountHeterogeneityData& data) {
  const CountHeterogeneityShape& sh = data.shape;
  const int K1 = in.K1, K2 = in.K2, m = K1 + K2;
  const bool zip = sh.ZeroInflationKind != 0, hurdle = sh.hurdleSwitch != 0;
  // The evaluation sets (;Margin=): the count list then the second list.
  std::vector<int> slots(Z(m + 1), 0);
  Vec means(Z(m + 1), 0.0);
  for (int k = 1; k <= K1; ++k) {
    slots[Z(k)] = in.countList[Z(k)];
    means[Z(k)] = in.countMeans[Z(k)];
  }
  for (int k = 1; k <= K2; ++k) {
    slots[Z(K1 + k)] = in.secondList[Z(k)];
    means[Z(K1 + k)] = in.secondMeans[Z(k)];
  }
  EvaluationSets sets;
  // On a false return nothing has been printed yet and the effects are skipped altogether.
  if (!ReadEvaluationSets(m, slots, means, sets)) return;
  // Variables in both equations, ONE included.
  std::vector<std::pair<int, int>> pairs;
  // Pairs hold rows of the joint effects vector. With K1 = 3 and K2 = 2, a variable second in the
  // count list and first in the other gives (2, 4), and its combined effect becomes row 6, named
  // by the same variable code.
  for (int k = 1; k <= K1; ++k)
    for (int l = 1; l <= K2; ++l)
      if (in.countList[Z(k)] == in.secondList[Z(l)]) pairs.emplace_back(k, K1 + l);
  std::vector<int> codes(Z(m + static_cast<int>(pairs.size()) + 1), 0);
  for (int k = 1; k <= m; ++k) codes[Z(k)] = slots[Z(k)];
  for (std::size_t p = 0; p < pairs.size(); ++p)
    codes[Z(m) + p + 1] = in.countList[Z(pairs[p].first)];
  std::vector<ParameterBlock> blocks;
  if (!pairs.empty()) blocks.push_back({m + 1, 4, "Combined effect of two terms"});
  const bool het_only = K2 == 0 && !zip && !hurdle;
  // One column of m separate effects for each set, stored column after column, for the
  // side-by-side table at the end; the combined rows are left out.
  Vec kept(Z(m * sets.m + 1), 0.0);
  for (int set = 1; set <= sets.m; ++set) {
    // A single set is passed as null, which selects the means or the sample average. Otherwise the
    // + 1 steps over the unused element 0, giving the 0-based point the callee expects.
    const double* point = sets.m == 1 ? nullptr : sets.Point(set, m) + 1;
    Vec e, Ve;
    double E = 0.0;
    HeterogeneityEffectsAt(in, data, point, E, e, Ve);
    for (int r = 1; r <= m; ++r) kept[Z(r + (set - 1) * m)] = e[Z(r)];
    // A copy, because AddCombinedEffectRows raises its count; m has to keep its value for the next
    // set and for the offsets into kept.
    int rows = m;
    AddCombinedEffectRows(e, Ve, rows, pairs);
    std::vector<std::string> box = {"+--------------------------------------------+",
                                    "| Partial derivatives of expected val. with  |",
                                    "| respect to the vector of characteristics   |",
                                    "| computed at the means of the variables.    |"};
    if (sets.m > 1)
      box.push_back(recio::FormatLine("('| Observations used for means are ',A8,'   |')",
                                      {std::string(sets.labels[Z(set)].padded())}));
    if (!het_only) {
      box.push_back("| Separate effects are shown first followed  |");
      box.push_back("| by the sum of the two effects for variables|");
      box.push_back("| which are in both Poisson and Probit models|");
    }
    box.push_back("| Estimated value of E[y|x] computed at the  |");
    box.push_back(recio::FormatLine("('| means is',F9.5,'.                         |')", {E}));
    box.push_back("+--------------------------------------------+");
    WriteCountEffectsBox(box);
    PostCountEffectsTable(e, Ve, codes, blocks);
  }
  if (sets.m >= 3) {
    EngineName title;
    GetVariableName(in.dependent, title);
    PrintMarginalEffectsTable(m, codes.data(), sets.labels.data(), title, kept.data(), sets.m);
  }
}

void KeepCountHeterogeneityPredictions(const CountHeterogeneityEffectsInputs& in,
                                       const CountSampleRecord& count_sample,
                                       const CountHeterogeneityData* data, bool nbx) {
  ModelCommandSwitchesRecord& sw = ModelCommandSwitches;
  if (!nbx) {
    // E[y], the count index and Prob[y] of the model itself, kept and listed as the other count
    // models keep theirs.
    if (sw.Word(kListSwitch) == 0 && KeepSlot(1) == 0 && KeepSlot(2) == 0 && KeepSlot(3) == 0)
      return;
    const CountHeterogeneitySample& s = data->sample;
    // The callback takes the 0-based position in the loaded sample. This branch needs data, while
    // the NB-X branch below works from in.sample and does not touch data.
    KeepSuppliedCountPredictions(count_sample, in.dependent, in.countList, in.bi, [&](int i) {
      const CountHeterogeneityPrediction p = PredictCountHeterogeneity(*data, in.bi.data(), i);
      double index = s.logExposure[Z(i)];
      for (int k = 0; k < s.K1; ++k) index += in.bi[Z(k + 1)] * s.X(i)[k];
      return SuppliedCountValues{p.expected, index, p.probability};
    });
    return;
  }
  // Read before the switch is set to 0 below, so the request for a listing is not lost.
  const bool listing = sw.Word(kListSwitch) != 0 && !IsImputationRunActive();
  if (!listing && KeepSlot(1) == 0 && KeepSlot(2) == 0 && KeepSlot(3) == 0) return;
  {
    // The kept variables, found or created.
    const RestoreOnExit list_word(sw.Word(kListSwitch), 0);
    const RestoreOnExit kind(ModelVariableList.instrument_count, static_cast<int>(kPredictNone));
    // Has to run before the loop, which looks at the slots again to find the columns to fill.
    ComputePredictionsAndResiduals(in.countList.data(), in.bi.data(), nullptr);
  }
  const CountHeterogeneitySample& s = *in.sample;
  if (listing) {
    WriteOutputLine("");
    WriteOutputLine("");
    WriteOutputLine("Predictions for Negative Binomial - X Model");
    WriteOutputLine("Observation   Outcome   Prediction   Residual   Probability");
  }
  for (int i = 0; i < s.N; ++i) {
    const double y = s.y[Z(i)];
    const double* x = s.X(i);
    const double* z = s.Zr(i);
    double e1 = s.logExposure[Z(i)], e2 = 0.0;
    for (int k = 0; k < s.K1; ++k) e1 += in.bi[Z(k + 1)] * x[k];
    for (int k = 0; k < s.K2; ++k) e2 += in.bi[Z(s.K1 + k + 1)] * z[k];
    // The function takes the two indices themselves, not their exponentials, and supplies both the
    // log density and the expected value.
    const NegbinXTerms p = NegbinXLogDensity(y, e1, e2);
    const double E = p.expected;
    // The log density is held within -20 and 0, so the probability lies between about 2.1e-9 and
    // 1; a value of -35 is stored as 2.1e-9, not as zero.
    const double P = std::exp(std::min(std::max(p.logf, -20.0), 0.0));
    const int row = s.row[Z(i)];
    // A slot of 2 or more means column slot - 1, so 5 writes column 4; smaller values store
    // nothing. The cell is addressed by the observation's data row, whereas the listing below
    // numbers observations by their place in the sample.
    if (KeepSlot(1) >= 2) StoreDataCell(row, KeepSlot(1) - 1, y - E);
    if (KeepSlot(2) >= 2) StoreDataCell(row, KeepSlot(2) - 1, E);
    if (KeepSlot(3) >= 2) StoreDataCell(row, KeepSlot(3) - 1, P);
    if (listing)
      WriteOutputLine(recio::FormatLine("(I8,I11,F11.2,F12.2,F12.5)",
                                        {i + 1, static_cast<int>(y), E, y - E, P}));
  }
}

}  // namespace tbk

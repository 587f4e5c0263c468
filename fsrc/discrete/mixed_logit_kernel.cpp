// The mixed logit's individuals, their draws, the simulated likelihood of one individual with
// its gradient and conditional moments, and the criterion (see mixed_logit.h).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/worker_pool.h"
#include "fsrc/core/workspace.h"
#include "fsrc/discrete/choice_data.h"
#include "fsrc/discrete/choice_layout.h"
#include "fsrc/discrete/choice_tables.h"
#include "fsrc/discrete/mixed_logit.h"
#include "fsrc/discrete/mnl.h"
#include "fsrc/discrete/ranked_choices.h"
#include "fsrc/discrete/voskar_words.h"
#include "fsrc/discrete/wtp_ratios.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/records/simulation_draw_settings.h"
#include "fsrc/numerics/halton.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/random_stream.h"
#include "fsrc/numerics/sorting.h"

namespace tbk {

MixedLogitSampleRecord MixedLogitSample;

// ---------------------------------------------------------------- the draws of one code

bool MixedCodeTakesFourUniforms(int code) {
  return code == kMixErlang || code == kMixGamma || code == kMixBeta || code == kMixBetaScale;
}

bool MixedCodeTakesNormal(int code, bool uniform_mark) {
  if (uniform_mark) return false;
  switch (code) {
    case kMixNormal:
    case kMixConstant:
    case kMixLognormal:
    case kMixCensoredAbove:
    case kMixCensoredBelow:
    case kMixSkewNormal:
    case kMixLogistic:
    case kMixQuadratic:
    case kMixShiftedLognormal:
    case kMixLognormalPlus:
    case kMixCentredLognormal:
      return true;
    default:
      return false;
  }
}

namespace {

double Triangular(double u) {
  return u <= 0.5 ? std::sqrt(2.0 * u) - 1.0 : 1.0 - std::sqrt(2.0 * (1.0 - u));
}

double Inside(double u) {
  return std::clamp(u, 1e-300, 1.0 - 1e-16);
}

double NormalOf(double u) {
  double z = 0.0, pdf = 0.0;
  int status = 0;
  InverseNormalCdf(Inside(u), z, pdf, status);
  return z;
}

}  // namespace

double MixedDrawValue(int code, bool uniform_mark, double basic, const double* four) {
  if (MixedCodeTakesFourUniforms(code)) {
    const double a = -std::log(Inside(four[0]) * Inside(four[1]));
    const double e = -std::log(Inside(four[2]) * Inside(four[3]));
    switch (code) {
      case kMixErlang:
        return a + e - 4.0;
      case kMixGamma:
        return a + e;
      case kMixBeta:
        return 2.0 * a / (a + e) - 1.0;
      default:
        return a / (a + e);
    }
  }
  if (uniform_mark || MixedCodeTakesNormal(code, false)) return basic;
  const double u = Inside(basic);
  switch (code) {
    case kMixUniform:
      return 2.0 * u - 1.0;
    case kMixTriangular:
    case kMixExpTriangular:
      return Triangular(u);
    case kMixWeibull:
    case kMixLogWeibull:
      return 2.0 * std::pow(std::fabs(std::log(u)), 0.7071067811865475);
    case kMixExponential:
      return -std::log(u) - 1.0;
    case kMixExpScale:
      return -std::log(u);
    case kMixTruncNormal:
      return NormalOf(0.95 * u + 0.025);
    case kMixGumbel:
      return -std::log(-std::log(u));
    default:
      return u;
  }
}

namespace {

bool ExpCode(int code) {
  return code == kMixLognormal || code == kMixLogWeibull || code == kMixExpTriangular ||
         code == kMixLognormalPlus;
}
bool ScaleOnlyCode(int code) {
  return code == kMixGamma || code == kMixBetaScale || code == kMixExpScale;
}
bool SkipsCorrelation(int code) {
  return ScaleOnlyCode(code) || code == kMixExpTriangular || code == kMixConstant;
}

// The final transform of y; x0 the L1 shift, c the Y shift.
double Finish(int code, double y, double x0, double c) {
  if (ExpCode(code)) {
    const double e = std::exp(std::clamp(y, -20.0, 20.0));
    return code == kMixLognormalPlus ? e + x0 : e;
  }
  switch (code) {
    case kMixCensoredAbove:
      return std::max(y, 0.0);
    case kMixCensoredBelow:
      return std::min(y, 0.0);
    case kMixLogistic:
      return 1.0 / (1.0 + std::exp(-y));
    case kMixShiftedLognormal:
      return c + std::exp(std::min(y, 700.0));
    default:
      return y;
  }
}

}  // namespace

double MixedCoefficient(int code, double b, double s, double v, double c, double w) {
  if (code == kMixConstant) return b;
  if (ScaleOnlyCode(code)) return b * v;
  const double x0 = code == kMixLognormalPlus ? std::exp(b) : 0.0;
  double y = b + (code == kMixCentredLognormal ? s * (std::exp(v) - std::exp(0.5)) : s * v);
  if (code == kMixSkewNormal || code == kMixQuadratic) y += c * w;
  return Finish(code, y, x0, c);
}

// ---------------------------------------------------------------- the individuals

namespace {

struct NotedMixedSituation {
  bool kept = false;
  int kept_index = -1;  // among the situations the driver kept
  double weight = 1.0;
  double group_size = 0.0;
  std::vector<int> alt;
  std::vector<double> x, response, z, h;
};
std::vector<NotedMixedSituation> Noted;

}  // namespace

void ClearMixedSituations() {
  Noted.clear();
  MixedLogitSample = MixedLogitSampleRecord();
}

void NoteMixedSituation(int ordinal, bool kept) {
  if (static_cast<int>(Noted.size()) < ordinal) Noted.resize(static_cast<std::size_t>(ordinal));
  NotedMixedSituation& n = Noted[static_cast<std::size_t>(ordinal - 1)];
  const MixedLogitSetupRecord& m = MixedLogitSetup;
  const double* X = CurrentObservation.base();
  n = NotedMixedSituation();
  n.kept = kept;
  n.kept_index = kept ? MnlSituationStore.Situations() - 1 : -1;
  n.group_size = m.panel < 0 ? X[-m.panel] : 0.0;
  if (!kept) return;
  ChoiceSituationDataRecord& s = ChoiceSituationData;
  const ChoiceSetTablesRecord& t = ChoiceSetTables;
  n.weight = s.weight;
  // The individual-level variables, from the situation's rows just read.
  for (int v : m.rpl_variable) n.z.push_back(X[v]);
  for (int v : m.hfn_variable) n.h.push_back(X[v]);
  for (double value : n.z)
    if (IsMissingValue(value)) n.kept = false;
  for (double value : n.h)
    if (IsMissingValue(value)) n.kept = false;
  int chosen = 0;
  for (int p = 1; p <= t.nalt; ++p) {
    if (s.present[At(p)] == 0) continue;
    const int a = t.tree_order[At(p)];
    n.alt.push_back(a);
    const double r = ResponseForm == -1 ? s.choice_value[At(p)] : s.choice_flag[At(p)];
    n.response.push_back(r);
    if (ResponseForm == 0 && r == 1.0) chosen = a;
    for (int k = 1; k <= m.nb; ++k)
      n.x.push_back(s.Attribute(p, k) * (k <= m.nr ? m.sign[static_cast<std::size_t>(k)] : 1.0));
  }
  // Choice-based sampling weighs by the chosen alternative's weight.
  if (chosen > 0 && !RankedChoiceData()) n.weight *= ChoiceBasedSamplingWeights[At(chosen)];
}

void BuildMixedLogitUnits(int& err) {
  err = 0;
  const MixedLogitSetupRecord& m = MixedLogitSetup;
  MixedLogitSampleRecord& sample = MixedLogitSample;
  sample.units.clear();
  sample.skipped_groups = 0;
  sample.response_form = ResponseForm;
  sample.ranked = RankedChoiceData() ? (BestWorstChoiceData() ? 2 : 1) : 0;
  const ChoiceModelSwitchesRecord& c = ChoiceModelSwitches;
  sample.first_stage_sign = c.second_order != 0 && c.first_order == 0 ? -1 : 1;
  sample.sequential = c.first_order != 0 || c.second_order != 0 ? 1 : 0;
  const int S = static_cast<int>(Noted.size());
  int next = 0, individual = 0;
  while (next < S) {
    int T = 1;
    if (m.panel > 0) {
      T = m.panel;
    } else if (m.panel < 0) {
      const double v = Noted[static_cast<std::size_t>(next)].group_size;
      T = IsMissingValue(v) ? 1 : std::max(1, static_cast<int>(v));
    }
    if (next + T > S) {
      SetChoiceModelMessage("Mismatch of # indivs. and number implied by groups");
      err = 81;
      return;
    }
    ++individual;
    MixedLogitUnit u;
    u.ordinal = individual;
    bool any = false;
    for (int p = 0; p < T; ++p) {
      const NotedMixedSituation& n = Noted[static_cast<std::size_t>(next + p)];
      if (!n.kept) continue;
      if (!any) {
        u.first_kept = n.kept_index;
        u.weight = n.weight;
        u.z = n.z;
        u.h = n.h;
        any = true;
      }
      u.period_first.push_back(static_cast<int>(u.alt.size()));
      u.alt.insert(u.alt.end(), n.alt.begin(), n.alt.end());
      u.x.insert(u.x.end(), n.x.begin(), n.x.end());
      u.response.insert(u.response.end(), n.response.begin(), n.response.end());
    }
    u.period_first.push_back(static_cast<int>(u.alt.size()));
    if (any)
      sample.units.push_back(std::move(u));
    else
      ++sample.skipped_groups;
    next += T;
  }
  if (sample.units.empty()) {
    SetChoiceModelMessage("Unusable LHS or IND variable in choice model setup");
    err = 97;
    return;
  }
  MakeMixedLogitDraws(sample);
}

// ---------------------------------------------------------------- making the draws

namespace {

// How the draws of the sample are indexed: with AR(1) each period of a draw has its own draw
// number, (r - 1) Tmax + t, out of R Tmax.
struct DrawIndexing {
  int R = 1;         // draws per individual
  int per_draw = 1;  // drawn periods per draw: Tmax with AR(1), else 1
  int dims = 0;      // nr + ne
  int all = 0;       // nr + ne + nx
};

// One individual's draws.
void DrawIndividual(const DrawIndexing& ix, int type, MixedLogitUnit& u) {
  const MixedLogitSetupRecord& m = MixedLogitSetup;
  const int R = ix.R, P = ix.per_draw, D = ix.dims, X = ix.all - ix.dims;
  const int RP = R * P;
  u.v.assign(static_cast<std::size_t>(RP) * D, 0.0);
  u.w.assign(static_cast<std::size_t>(RP) * std::max(X, 0), 0.0);
  RandomGeneratorStateRecord g;
  g.generator = RandomGeneratorState.generator;
  double seed = 123.0 * u.ordinal + m.seed_base;
  if (u.ordinal % 2 == 0) seed -= 1.0;
  SeedRandomState(g, seed);
  // Shuffled draws: one set of stratified points, permuted afresh for every dimension.
  std::vector<double> shuffled;
  if (type == 2) {
    std::vector<double> points(static_cast<std::size_t>(RP) + 1), keys(points.size()),
        column(points.size());
    for (int r = 1; r <= RP; ++r)
      points[static_cast<std::size_t>(r)] = (r - 1 + UniformFrom(g)) / RP;
    shuffled.assign(static_cast<std::size_t>(RP) * ix.all, 0.0);
    for (int d = 0; d < ix.all; ++d) {
      column = points;
      for (int r = 1; r <= RP; ++r) keys[static_cast<std::size_t>(r)] = UniformFrom(g);
      HeapSortWithCompanion(keys.data(), column.data(), RP);
      for (int r = 1; r <= RP; ++r)
        shuffled[static_cast<std::size_t>(d) * RP + static_cast<std::size_t>(r - 1)] =
            column[static_cast<std::size_t>(r)];
    }
  }
  const bool table = type == 3 && SimulationDrawSettings.builtDraws == R && P == 1;
  // The uniform of dimension d (1-based) for draw number n (1..RP).
  auto uniform = [&](int d, int n) {
    if (type == 2)
      return shuffled[static_cast<std::size_t>(d - 1) * RP + static_cast<std::size_t>(n - 1)];
    if (table)
      return SimulationDrawTable[(static_cast<std::int64_t>(u.ordinal - 1) * ix.all + d - 1) * R +
                                 n];
    double h = 0.5;
    int status = 0;
    HaltonValue(static_cast<std::int64_t>(u.ordinal - 1) * RP + n + 10, HaltonPrimeTable[d], h,
                status);
    return h;
  };
  for (int r = 1; r <= R; ++r)
    for (int p = 0; p < P; ++p) {
      const int n = (r - 1) * P + p + 1;
      double* v = u.v.data() + static_cast<std::size_t>(n - 1) * D;
      for (int k = 1; k <= D; ++k) {
        const int code = k <= m.nr ? m.code[static_cast<std::size_t>(k)] : kMixNormal;
        const bool mark = k <= m.nr && m.uniform_mark[static_cast<std::size_t>(k)] != 0;
        double four[4] = {0.5, 0.5, 0.5, 0.5};
        double basic = 0.0;
        if (MixedCodeTakesFourUniforms(code)) {
          for (int q = 0; q < 4; ++q)
            four[q] = q == 0 && type == 2 ? uniform(k, n) : UniformFrom(g);
        } else if (type == 0) {
          basic = MixedCodeTakesNormal(code, mark) ? NormalFrom(g) : UniformFrom(g);
        } else {
          basic = uniform(k, n);
          if (MixedCodeTakesNormal(code, mark)) basic = NormalOf(basic);
        }
        v[k - 1] = MixedDrawValue(code, mark, basic, four);
      }
      // The extra draws of S (|z'|) and A (z^2).
      for (int k = 1; k <= m.nr; ++k) {
        const int x = m.extra_index[static_cast<std::size_t>(k)];
        if (x == 0) continue;
        const int code = m.code[static_cast<std::size_t>(k)];
        double w = 0.0;
        if (code == kMixSkewNormal) {
          const double z = type == 0 ? NormalFrom(g) : NormalOf(uniform(D + x, n));
          w = std::fabs(z);
        } else if (code == kMixQuadratic) {
          w = v[k - 1] * v[k - 1];
        }
        u.w[static_cast<std::size_t>(n - 1) * X + static_cast<std::size_t>(x - 1)] = w;
      }
    }
}

}  // namespace

void MakeMixedLogitDraws(MixedLogitSampleRecord& sample) {
  MixedLogitSetupRecord& m = MixedLogitSetup;
  DrawIndexing ix;
  ix.R = m.draws;
  ix.dims = m.nr + m.ne;
  ix.all = m.nr + m.ne + m.nx;
  int tmax = 1;
  for (const MixedLogitUnit& u : sample.units) tmax = std::max(tmax, u.Periods());
  ix.per_draw = m.ar1 != 0 ? tmax : 1;
  int type = m.draw_type;
  if (type == 3) {
    // Modified Latin hypercube draws come from the table; too large a table means Halton.
    SimulationDrawSettingsRecord s = SimulationDrawSettings;
    s.drawType = 3;
    s.dimensions = ix.all;
    s.individuals = sample.units.empty() ? 0 : sample.units.back().ordinal;
    if (ix.per_draw == 1) BuildStratifiedUniformDraws(ix.R, s);
    if (s.builtDraws != ix.R) s.drawType = 1;
    SimulationDrawSettings.builtDraws = s.builtDraws;
    SimulationDrawSettings.dimensions = s.dimensions;
    SimulationDrawSettings.individuals = s.individuals;
    type = s.drawType;
    m.draw_type = type;
  }
  for (MixedLogitUnit& u : sample.units) DrawIndividual(ix, type, u);
}

// ---------------------------------------------------------------- one individual

namespace {

// ln L of one period's response given the utilities V[0..n-1] (already bounded); q[j] the
// derivative of ln L in V_j.
double ResponseLogLikelihood(const MixedLogitSampleRecord& sample, const double* resp, int n,
                             const double* V, std::vector<double>& q, std::vector<double>& P) {
  q.assign(static_cast<std::size_t>(n), 0.0);
  P.assign(static_cast<std::size_t>(n), 0.0);
  // The logit over the positions in `in` with utilities scale V: ln P of target, q updated.
  auto logit = [&](const std::vector<int>& in, int target, double scale) {
    double top = -1e300;
    for (int j : in) top = std::max(top, scale * V[j]);
    double sum = 0.0;
    for (int j : in) sum += std::exp(scale * V[j] - top);
    const double ls = std::log(sum);
    for (int j : in) q[static_cast<std::size_t>(j)] -= scale * std::exp(scale * V[j] - top - ls);
    q[static_cast<std::size_t>(target)] += scale;
    return scale * V[target] - top - ls;
  };
  if (sample.ranked == 2) {
    std::vector<int> all;
    for (int j = 0; j < n; ++j) all.push_back(j);
    double ll = 0.0;
    int first_target = -1;
    for (int stage = 0; stage < 2; ++stage) {
      const double scale = stage == 0 ? sample.first_stage_sign : -sample.first_stage_sign;
      int target = -1;
      for (int j = 0; j < n && target < 0; ++j)
        if (scale > 0 ? resp[j] == 1.0 : resp[j] >= 2.0) target = j;
      if (target < 0) continue;
      std::vector<int> in;
      for (int j : all)
        if (!(stage == 1 && sample.sequential != 0 && j == first_target)) in.push_back(j);
      ll += logit(in, target, scale);
      if (stage == 0) first_target = target;
    }
    return ll;
  }
  if (sample.ranked == 1) {
    double top = 0.0;
    for (int j = 0; j < n; ++j) top = std::max(top, resp[j]);
    const int Mr = static_cast<int>(top);
    std::vector<std::pair<double, int>> order;
    int tied = 0;
    for (int j = 0; j < n; ++j) order.emplace_back(resp[j] >= top ? Mr + tied++ : resp[j], j);
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    double ll = 0.0;
    for (int s = 0; s + 1 < Mr && s < n - 1; ++s) {
      std::vector<int> in;
      for (int u = s; u < n; ++u) in.push_back(order[static_cast<std::size_t>(u)].second);
      ll += logit(in, order[static_cast<std::size_t>(s)].second, 1.0);
    }
    return ll;
  }
  double top = -1e300;
  for (int j = 0; j < n; ++j) top = std::max(top, V[j]);
  double sum = 0.0;
  for (int j = 0; j < n; ++j) sum += std::exp(V[j] - top);
  const double ls = std::log(sum);
  for (int j = 0; j < n; ++j) P[static_cast<std::size_t>(j)] = std::exp(V[j] - top - ls);
  if (sample.response_form != 0) {
    // Frequencies or proportions: prod P_j^F_j over the terms that count.
    double ll = 0.0, total = 0.0;
    for (int j = 0; j < n; ++j) {
      const double F = resp[j], p = P[static_cast<std::size_t>(j)];
      if (F > 1e-7 && p > 1e-40) {
        ll += F * (V[j] - top - ls);
        q[static_cast<std::size_t>(j)] += F;
        total += F;
      }
    }
    for (int j = 0; j < n; ++j)
      q[static_cast<std::size_t>(j)] -= total * P[static_cast<std::size_t>(j)];
    return ll;
  }
  int chosen = 0;
  for (int j = 0; j < n; ++j)
    if (resp[j] == 1.0) chosen = j;
  for (int j = 0; j < n; ++j) q[static_cast<std::size_t>(j)] = -P[static_cast<std::size_t>(j)];
  q[static_cast<std::size_t>(chosen)] += 1.0;
  return V[chosen] - top - ls;
}

}  // namespace

void EvaluateMixedLogitUnit(const MixedLogitUnit& unit, const double* theta, bool gradient,
                            bool moments, MixedUnitResult& out) {
  const MixedLogitSetupRecord& m = MixedLogitSetup;
  const MixedLogitSampleRecord& sample = MixedLogitSample;
  const int K = ChoiceModelParameterLayout.k;
  const int nb = m.nb, nr = m.nr, ne = m.ne, D = nr + ne, X = m.nx;
  const int R = m.draws;
  const int T = unit.Periods();
  const int per_draw = m.ar1 != 0 ? static_cast<int>(unit.v.size()) / std::max(1, R * D) : 1;
  const double B =
      OptimizerSettings.largest_utility > 0.0 ? OptimizerSettings.largest_utility : 100.0;
  const std::size_t R1 = static_cast<std::size_t>(nr) + 1;

  // Parameters of this individual.
  std::vector<double> mean(R1), s(R1), hk(R1, 1.0), rho(R1, 0.0), q(R1, 1.0), extra(R1, 0.0);
  for (int k = 1; k <= nr; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    double b = theta[k];
    for (int j = 1; j <= m.t; ++j)
      b += theta[m.het_first + (k - 1) * m.t + j] * unit.z[static_cast<std::size_t>(j - 1)];
    mean[kk] = b;
    s[kk] = theta[m.spread_first + k] * (m.tie[kk] != 0 ? m.tie_value[kk] : 1.0);
    if (m.nh > 0) {
      double e = 0.0;
      for (int j = 1; j <= m.nh; ++j)
        e += theta[m.hfn_first + (k - 1) * m.nh + j] * unit.h[static_cast<std::size_t>(j - 1)];
      hk[kk] = std::exp(e);
    }
    if (m.ar1 != 0) {
      rho[kk] = theta[m.ar_first + k];
      q[kk] = 1.0 / std::sqrt(std::max(1e-300, 1.0 - rho[kk] * rho[kk]));
    }
    if (m.extra_index[kk] != 0) extra[kk] = theta[m.theta_first + m.extra_index[kk]];
  }
  auto chol = [&](int k, int l) { return theta[m.chol_first + (k - 1) * (k - 2) / 2 + l]; };

  out.g.assign(static_cast<std::size_t>(K) + 1, 0.0);
  const std::size_t nW = moments ? WtpPairList.size() : 0;
  std::vector<double> w1(nW + 1, 0.0), w2(nW + 1, 0.0);
  if (moments) {
    out.mean.assign(R1, 0.0);
    out.sd.assign(R1, 0.0);
    out.wtp_mean.assign(nW + 1, 0.0);
    out.wtp_sd.assign(nW + 1, 0.0);
  }
  std::vector<double> Gr(static_cast<std::size_t>(K) + 1, 0.0);
  std::vector<double> dsum(static_cast<std::size_t>(nb) + 1),
      esum(static_cast<std::size_t>(ne) + 1);
  std::vector<double> beta(static_cast<std::size_t>(nb) + 1), x0(R1), fm(R1), fr(R1);
  std::vector<double> ua(R1), aa(R1), dua(R1);
  std::vector<double> apair(R1 * R1, 0.0);
  std::vector<double> V, qv, P, d(static_cast<std::size_t>(nb) + 1),
      dE(static_cast<std::size_t>(ne) + 1);
  std::vector<double> m1(R1, 0.0), m2(R1, 0.0);
  double Lsum = 0.0;

  // beta of the draw's values v (nr + ne) and extra draws w; period p of a panel with AR(1).
  auto coefficients = [&](const double* v, const double* w, int p) {
    for (int k = nr + 1; k <= nb; ++k) beta[static_cast<std::size_t>(k)] = theta[k];
    for (int k = 1; k <= nr; ++k) {
      const auto kk = static_cast<std::size_t>(k);
      const int code = m.code[kk];
      const double vk = v[k - 1];
      const double b = mean[kk];
      if (code == kMixConstant) {
        beta[kk] = b;
        fm[kk] = fr[kk] = 1.0;
        continue;
      }
      if (ScaleOnlyCode(code)) {
        beta[kk] = b * vk;
        fm[kk] = vk;
        fr[kk] = 0.0;
        continue;
      }
      x0[kk] = code == kMixLognormalPlus ? std::exp(b) : 0.0;
      double y = b;
      double e = 0.0;  // the random part
      if (m.nh > 0)
        e = vk * s[kk] * hk[kk];
      else if (code == kMixCentredLognormal && m.ar1 == 0)
        e = s[kk] * (std::exp(vk) - std::exp(0.5));
      else
        e = s[kk] * vk;
      if (m.corr != 0 && !SkipsCorrelation(code))
        for (int l = 1; l < k; ++l) e += chol(k, l) * v[l - 1];
      if (m.ar1 != 0) {
        const double rk = rho[kk];
        if (p == 0) {
          ua[kk] = e * q[kk];
          aa[kk] = vk * q[kk];
          dua[kk] = rk * q[kk] * q[kk] * ua[kk];
          for (int l = 1; l < k; ++l)
            apair[kk * R1 + static_cast<std::size_t>(l)] = q[kk] * v[l - 1];
        } else {
          dua[kk] = rk * dua[kk] + ua[kk];
          ua[kk] = rk * ua[kk] + e;
          aa[kk] = rk * aa[kk] + vk;
          for (int l = 1; l < k; ++l) {
            double& ap = apair[kk * R1 + static_cast<std::size_t>(l)];
            ap = rk * ap + v[l - 1];
          }
        }
        e = ua[kk];
      }
      y += e;
      const int x = m.extra_index[kk];
      if ((code == kMixSkewNormal || code == kMixQuadratic) && x > 0) y += extra[kk] * w[x - 1];
      const double bk = Finish(code, y, x0[kk], extra[kk]);
      beta[kk] = bk;
      if (ExpCode(code)) {
        fm[kk] = bk;
        fr[kk] = code == kMixLognormalPlus ? bk - x0[kk] : bk;
        if (std::fabs(y) > 20.0) fm[kk] = fr[kk] = 0.0;
      } else if (code == kMixLogistic) {
        fm[kk] = fr[kk] = bk * (1.0 - bk);
      } else if (code == kMixShiftedLognormal) {
        fm[kk] = fr[kk] = bk - extra[kk];
      } else if ((code == kMixCensoredAbove || code == kMixCensoredBelow) &&
                 std::fabs(bk) <= 1e-8) {
        fm[kk] = fr[kk] = 0.0;
      } else {
        fm[kk] = fr[kk] = 1.0;
      }
    }
  };

  // G += the chain rule of d (betas) and dE (components) through the draw.
  auto chain = [&](const double* v, const double* w, const std::vector<double>& dd,
                   const std::vector<double>& de, std::vector<double>& G) {
    for (int k = nr + 1; k <= nb; ++k)
      G[static_cast<std::size_t>(k)] += dd[static_cast<std::size_t>(k)];
    for (int k = 1; k <= nr; ++k) {
      const auto kk = static_cast<std::size_t>(k);
      const int code = m.code[kk];
      const double dk = dd[kk];
      const double gm = dk * fm[kk];
      G[kk] += gm;
      for (int j = 1; j <= m.t; ++j)
        G[static_cast<std::size_t>(m.het_first + (k - 1) * m.t + j)] +=
            gm * unit.z[static_cast<std::size_t>(j - 1)];
      if (code == kMixConstant || ScaleOnlyCode(code)) continue;
      const double gr = dk * fr[kk];
      const double vk = v[k - 1];
      const double tie = m.tie[kk] != 0 ? m.tie_value[kk] : 1.0;
      double gs = 0.0;  // d ln L / d s (the spread itself)
      if (m.ar1 != 0) {
        gs = gr * aa[kk];
      } else if (m.nh > 0) {
        gs = gr * vk * hk[kk];
        for (int j = 1; j <= m.nh; ++j)
          G[static_cast<std::size_t>(m.hfn_first + (k - 1) * m.nh + j)] +=
              gs * s[kk] * unit.h[static_cast<std::size_t>(j - 1)];
      } else if (code == kMixCentredLognormal) {
        gs = gr * (std::exp(vk) - std::exp(0.5));
      } else {
        gs = gr * vk;
      }
      G[static_cast<std::size_t>(m.spread_first + k)] += gs * tie;
      if (m.corr != 0 && !SkipsCorrelation(code))
        for (int l = 1; l < k; ++l)
          G[static_cast<std::size_t>(m.chol_first + (k - 1) * (k - 2) / 2 + l)] +=
              gr * (m.ar1 != 0 ? apair[kk * R1 + static_cast<std::size_t>(l)] : v[l - 1]);
      if (m.ar1 != 0) G[static_cast<std::size_t>(m.ar_first + k)] += gr * dua[kk];
      const int x = m.extra_index[kk];
      if (x > 0) {
        const double factor = code == kMixShiftedLognormal ? dk : gr * w[x - 1];
        G[static_cast<std::size_t>(m.theta_first + x)] += factor;
      }
    }
    for (int e = 1; e <= ne; ++e)
      G[static_cast<std::size_t>(m.ec_first + e)] +=
          de[static_cast<std::size_t>(e)] * v[nr + e - 1];
  };

  for (int r = 1; r <= R; ++r) {
    double lnr = 0.0;
    if (gradient) {
      std::fill(Gr.begin(), Gr.end(), 0.0);
      std::fill(dsum.begin(), dsum.end(), 0.0);
      std::fill(esum.begin(), esum.end(), 0.0);
    }
    const double* v0 = unit.v.data() + static_cast<std::size_t>((r - 1) * per_draw) * D;
    const double* w0 =
        X > 0 ? unit.w.data() + static_cast<std::size_t>((r - 1) * per_draw) * X : nullptr;
    if (m.ar1 == 0) coefficients(v0, w0, 0);
    const double* v = v0;
    const double* w = w0;
    for (int p = 0; p < T; ++p) {
      if (m.ar1 != 0) {
        v = v0 + static_cast<std::size_t>(p) * D;
        w = X > 0 ? w0 + static_cast<std::size_t>(p) * X : nullptr;
        coefficients(v, w, p);
      }
      const int first = unit.period_first[static_cast<std::size_t>(p)];
      const int n = unit.period_first[static_cast<std::size_t>(p) + 1] - first;
      V.assign(static_cast<std::size_t>(n), 0.0);
      for (int j = 0; j < n; ++j) {
        const double* xj = unit.x.data() + static_cast<std::size_t>(first + j) * nb;
        double u = 0.0;
        for (int k = 1; k <= nb; ++k) u += xj[k - 1] * beta[static_cast<std::size_t>(k)];
        const int alt = unit.alt[static_cast<std::size_t>(first + j)];
        for (int e = 1; e <= ne; ++e)
          if (m.member[static_cast<std::size_t>(e - 1)][static_cast<std::size_t>(alt)] != 0)
            u += theta[m.ec_first + e] * v[nr + e - 1];
        V[static_cast<std::size_t>(j)] = std::clamp(u, -B, B);
      }
      lnr += ResponseLogLikelihood(sample, unit.response.data() + first, n, V.data(), qv, P);
      if (!gradient) continue;
      std::fill(d.begin(), d.end(), 0.0);
      std::fill(dE.begin(), dE.end(), 0.0);
      for (int j = 0; j < n; ++j) {
        const double qj = qv[static_cast<std::size_t>(j)];
        if (qj == 0.0) continue;
        const double* xj = unit.x.data() + static_cast<std::size_t>(first + j) * nb;
        for (int k = 1; k <= nb; ++k) d[static_cast<std::size_t>(k)] += qj * xj[k - 1];
        const int alt = unit.alt[static_cast<std::size_t>(first + j)];
        for (int e = 1; e <= ne; ++e)
          if (m.member[static_cast<std::size_t>(e - 1)][static_cast<std::size_t>(alt)] != 0)
            dE[static_cast<std::size_t>(e)] += qj;
      }
      if (m.ar1 != 0) {
        chain(v, w, d, dE, Gr);
      } else {
        for (int k = 1; k <= nb; ++k)
          dsum[static_cast<std::size_t>(k)] += d[static_cast<std::size_t>(k)];
        for (int e = 1; e <= ne; ++e)
          esum[static_cast<std::size_t>(e)] += dE[static_cast<std::size_t>(e)];
      }
    }
    if (gradient && m.ar1 == 0) chain(v0, w0, dsum, esum, Gr);
    const double Pr = std::exp(std::clamp(lnr, -300.0, 300.0));
    Lsum += Pr;
    if (gradient)
      for (int k = 1; k <= K; ++k)
        out.g[static_cast<std::size_t>(k)] += Pr * Gr[static_cast<std::size_t>(k)];
    if (moments) {
      for (int k = 1; k <= nr; ++k) {
        const double bk = beta[static_cast<std::size_t>(k)];
        m1[static_cast<std::size_t>(k)] += Pr * bk;
        m2[static_cast<std::size_t>(k)] += Pr * bk * bk;
      }
      for (std::size_t q = 1; q <= nW; ++q) {
        const WtpRequest& req = WtpPairList[q - 1];
        const double den = beta[static_cast<std::size_t>(req.denominator)];
        const double ratio =
            den != 0.0 ? -beta[static_cast<std::size_t>(req.numerator)] / den : 0.0;
        w1[q] += Pr * ratio;
        w2[q] += Pr * ratio * ratio;
      }
    }
  }
  const double L = std::max(Lsum / R, 1e-30);
  out.logl = std::log(L);
  if (Lsum > 0.0) {
    for (double& g : out.g) g /= Lsum;
    if (moments)
      for (int k = 1; k <= nr; ++k) {
        const auto kk = static_cast<std::size_t>(k);
        const double mu = m1[kk] / Lsum;
        out.mean[kk] = mu;
        out.sd[kk] = std::sqrt(std::fabs(m2[kk] / Lsum - mu * mu));
      }
    for (std::size_t q = 1; q <= nW; ++q) {
      const double mu = w1[q] / Lsum;
      out.wtp_mean[q] = mu;
      out.wtp_sd[q] = std::sqrt(std::fabs(w2[q] / Lsum - mu * mu));
    }
  }
}

// ---------------------------------------------------------------- the criterion

void ComputeMixedLogitCriterion(const CriterionRequest& request, Vec1<const double> b,
                                CriterionOutput& out, const MixedLogitSampleRecord& sample) {
  const int n = b.size();
  const MixedLogitSetupRecord& m = MixedLogitSetup;
  const int K = ChoiceModelParameterLayout.k;
  out.err = 0;
  std::vector<double> full(static_cast<std::size_t>(K) + 2, 0.0), work(full.size(), 0.0);
  std::copy(b.begin(), b.end(), full.begin() + 1);
  ExpandChoiceModelParameters(full.data(), work.data(), K, 1);
  if (m.ar1 != 0)
    for (int k = 1; k <= m.nr; ++k)
      if (!(std::fabs(full[static_cast<std::size_t>(m.ar_first + k)]) < 1.0)) {
        out.err = 142;
        return;
      }
  const int units = static_cast<int>(sample.units.size());
  // Each individual's ln L and gradient into its own slot on the pool, then summed in order.
  std::vector<double> logl(static_cast<std::size_t>(units), 0.0);
  std::vector<double> grads(static_cast<std::size_t>(units) * K, 0.0);
  constexpr int kChunk = 8;
  std::atomic<int> next{0};
  const int lanes = CriterionLaneCount();
  CriterionWorkerPool(lanes).Run([&](int) {
    MixedUnitResult r;
    for (;;) {
      const int first = next.fetch_add(kChunk);
      if (first >= units) break;
      for (int i = first; i < std::min(units, first + kChunk); ++i) {
        EvaluateMixedLogitUnit(sample.units[static_cast<std::size_t>(i)], full.data(), true, false,
                               r);
        logl[static_cast<std::size_t>(i)] = r.logl;
        std::copy(r.g.begin() + 1, r.g.end(), grads.begin() + static_cast<std::ptrdiff_t>(i) * K);
      }
    }
  });
  const bool hess = request.curvature;
  std::vector<double> g1(static_cast<std::size_t>(K) + 2, 0.0);
  std::vector<double> H(hess ? static_cast<std::size_t>(K) * (K + 1) / 2 + 2 : 0, 0.0);
  double F = 0.0;
  std::vector<double> score(static_cast<std::size_t>(K) + 1, 0.0);
  for (int i = 0; i < units; ++i) {
    const double W = sample.units[static_cast<std::size_t>(i)].weight;
    F -= W * logl[static_cast<std::size_t>(i)];
    const double* gi = grads.data() + static_cast<std::size_t>(i) * K;
    for (int k = 1; k <= K; ++k) g1[static_cast<std::size_t>(k)] -= W * gi[k - 1];
    if (hess) {
      std::copy(gi, gi + K, score.begin() + 1);
      AddWeightedOuterProduct(H.data(), K, W, score.data());
    }
  }
  out.F = F;
  const int nf = ParameterFreeMap.active != 0 ? n : K;
  ContractChoiceModelParameters(g1.data(), K, work.data(), nf, 1);
  std::copy(g1.begin() + 1, g1.begin() + n + 1, out.g.begin());
  if (hess) {
    std::vector<double> wk(H.size(), 0.0);
    ContractChoiceModelParameters(H.data(), K, wk.data(), nf, 2);
    std::copy(H.begin() + 1, H.begin() + 1 + static_cast<std::ptrdiff_t>(n) * (n + 1) / 2,
              out.H.begin());
  }
}

}  // namespace tbk

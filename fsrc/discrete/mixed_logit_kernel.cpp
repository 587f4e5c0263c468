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
#include "fsrc/discrete/mixed_logit_regret.h"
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
  std::vector<int> alt, row;
  std::vector<double> x, response, z, h, he;
};
std::vector<NotedMixedSituation> Noted;

}  // namespace

void ClearMixedSituations(MixedLogitModelRecord& model) {
  Noted.clear();
  model.sample = MixedLogitSampleRecord();
}

void NoteMixedSituation(const ChoiceModelSwitchesRecord& form, const MixedLogitSetupRecord& m,
                        const ChoiceSetTablesRecord& t, const ChoiceSituationDataRecord& s,
                        int ordinal, bool kept) {
  if (static_cast<int>(Noted.size()) < ordinal) Noted.resize(static_cast<std::size_t>(ordinal));
  NotedMixedSituation& n = Noted[static_cast<std::size_t>(ordinal - 1)];
  const double* X = CurrentObservation.base();
  n = NotedMixedSituation();
  n.kept = kept;
  n.kept_index = kept ? MnlSituationStore.Situations() - 1 : -1;
  n.group_size = m.panel < 0 ? X[-m.panel] : 0.0;
  if (!kept) return;
  n.weight = s.weight;
  // The individual-level variables, from the situation's rows just read.
  for (int v : m.rpl_variable) n.z.push_back(X[v]);
  for (int v : m.hfn_variable) n.h.push_back(X[v]);
  for (int v : m.hfe_variable) n.he.push_back(X[v]);
  for (const std::vector<double>* values : {&n.z, &n.h, &n.he})
    for (double value : *values)
      if (IsMissingValue(value)) n.kept = false;
  int chosen = 0;
  for (int p = 1; p <= t.nalt; ++p) {
    if (s.present[At(p)] == 0) continue;
    const int a = t.tree_order[At(p)];
    n.alt.push_back(a);
    n.row.push_back(s.row_number[At(a)]);
    const double r = ChoiceResponseForm() == -1 ? s.choice_value[At(p)] : s.choice_flag[At(p)];
    n.response.push_back(r);
    if (ChoiceResponseForm() == 0 && r == 1.0) chosen = a;
    for (int k = 1; k <= m.nb; ++k)
      n.x.push_back(s.Attribute(p, k) * (k <= m.nr ? m.sign[static_cast<std::size_t>(k)] : 1.0));
  }
  // Choice-based sampling weighs by the chosen alternative's weight.
  if (chosen > 0 && !RankedChoiceData(form)) n.weight *= t.sampling_weight[At(chosen)];
}

void BuildMixedLogitUnits(const ChoiceModelSwitchesRecord& form, MixedLogitModelRecord& model,
                          int& err) {
  err = 0;
  const MixedLogitSetupRecord& m = model.setup;
  MixedLogitSampleRecord& sample = model.sample;
  sample.units.clear();
  sample.skipped_groups = 0;
  sample.response_form = ChoiceResponseForm();
  sample.ranked = RankedChoiceData(form) ? (BestWorstChoiceData(form) ? 2 : 1) : 0;
  const ChoiceModelSwitchesRecord& c = form;
  sample.first_stage_sign = c.second_order != 0 && c.first_order == 0 ? -1 : 1;
  sample.sequential = c.first_order != 0 || c.second_order != 0 ? 1 : 0;
  const int S = static_cast<int>(Noted.size());
  int next = 0, individual = 0;
  while (next < S) {
    const int T = PanelGroupSituations(m.panel, Noted[static_cast<std::size_t>(next)].group_size);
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
        u.he = n.he;
        any = true;
      }
      u.period_first.push_back(static_cast<int>(u.alt.size()));
      u.alt.insert(u.alt.end(), n.alt.begin(), n.alt.end());
      u.row.insert(u.row.end(), n.row.begin(), n.row.end());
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
  MakeMixedLogitDraws(model);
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
// The sources of one individual's draws.
struct DrawSource {
  const DrawIndexing* ix = nullptr;
  int type = 0;
  int ordinal = 0;
  bool table = false;
  RandomGeneratorStateRecord g;
  std::vector<double> shuffled;  // type 2: column d - 1 holds dimension d's RP points

  // The uniform of dimension d (1-based) for draw number n (1..R P).
  double Uniform(int d, int n) const {
    const int RP = ix->R * ix->per_draw;
    if (type == 2)
      return shuffled[static_cast<std::size_t>(d - 1) * RP + static_cast<std::size_t>(n - 1)];
    if (table)
      return SimulationDrawTable[(static_cast<std::int64_t>(ordinal - 1) * ix->all + d - 1) *
                                     ix->R +
                                 n];
    double h = 0.5;
    int status = 0;
    HaltonValue(static_cast<std::int64_t>(ordinal - 1) * RP + n + 10, HaltonPrimeTable[d], h,
                status);
    return h;
  }

  // Shuffled draws: one set of stratified points, permuted afresh for every dimension.
  void Shuffle() {
    const int RP = ix->R * ix->per_draw;
    std::vector<double> points(static_cast<std::size_t>(RP) + 1), keys(points.size()),
        column(points.size());
    for (int r = 1; r <= RP; ++r)
      points[static_cast<std::size_t>(r)] = (r - 1 + UniformFrom(g)) / RP;
    shuffled.assign(static_cast<std::size_t>(RP) * ix->all, 0.0);
    for (int d = 0; d < ix->all; ++d) {
      column = points;
      for (int r = 1; r <= RP; ++r) keys[static_cast<std::size_t>(r)] = UniformFrom(g);
      HeapSortWithCompanion(keys.data(), column.data(), RP);
      std::copy(column.begin() + 1, column.end(),
                shuffled.begin() + static_cast<std::ptrdiff_t>(d) * RP);
    }
  }

  // The value of dimension k (code `code`) for draw number n.
  double Value(int k, int code, bool mark, int n) {
    double four[4] = {0.5, 0.5, 0.5, 0.5};
    double basic = 0.0;
    if (MixedCodeTakesFourUniforms(code)) {
      for (int q = 0; q < 4; ++q) four[q] = q == 0 && type == 2 ? Uniform(k, n) : UniformFrom(g);
    } else if (type == 0) {
      basic = MixedCodeTakesNormal(code, mark) ? NormalFrom(g) : UniformFrom(g);
    } else {
      basic = Uniform(k, n);
      if (MixedCodeTakesNormal(code, mark)) basic = NormalOf(basic);
    }
    return MixedDrawValue(code, mark, basic, four);
  }
};

// Draw number n of an individual: its nr + ne values into v and its extra draws into w.
void DrawPoint(const MixedLogitSetupRecord& m, DrawSource& src, int n, double* v, double* w) {
  const int D = src.ix->dims;
  for (int k = 1; k <= D; ++k) {
    const int code = k <= m.nr ? m.code[static_cast<std::size_t>(k)] : kMixNormal;
    const bool mark = k <= m.nr && m.uniform_mark[static_cast<std::size_t>(k)] != 0;
    v[k - 1] = src.Value(k, code, mark, n);
  }
  // The extra draws of S (|z'|, from dimension D + its position, after the nonlinear form's
  // scale) and A (z^2).
  for (int k = 1; k <= m.nr; ++k) {
    const int x = m.extra_index[static_cast<std::size_t>(k)];
    if (x == 0) continue;
    const int code = m.code[static_cast<std::size_t>(k)];
    double e = 0.0;
    if (code == kMixSkewNormal)
      e = std::fabs(src.type == 0 ? NormalFrom(src.g) : NormalOf(src.Uniform(D + m.nl_tau + x, n)));
    else if (code == kMixQuadratic)
      e = v[k - 1] * v[k - 1];
    w[x - 1] = e;
  }
}

// The generalized form's scale draw (a normal of the dimension after the extra draws) and the
// willingness-to-pay space draw (the next dimension: triangular or normal by the moved code).
void ScalePoint(const MixedLogitSetupRecord& m, DrawSource& src, int n, MixedLogitUnit& u) {
  const int d = src.ix->dims + m.nx + 1;
  const double uw = src.type == 0 ? UniformFrom(src.g) : src.Uniform(d, n);
  u.scale_draw[static_cast<std::size_t>(n - 1)] = InverseNormalCdfRaw(Inside(uw));
  if (m.wtp == 0) return;
  const double ud = src.type == 0 ? UniformFrom(src.g) : src.Uniform(d + 1, n);
  double wd = 0.0;
  if (m.wtp_code == kMixTriangular) wd = Triangular(Inside(ud));
  if (m.wtp_code == kMixNormal) wd = NormalOf(ud);
  u.wtp_draw[static_cast<std::size_t>(n - 1)] = wd;
}

void DrawIndividual(const MixedLogitSetupRecord& m, const DrawIndexing& ix, int type,
                    MixedLogitUnit& u) {
  // The extra draws of S and A (the scale dimensions of the generalized and nonlinear forms are
  // kept apart): nx a draw, the stride the evaluation reads.
  const int D = ix.dims, X = m.nx;
  const int RP = ix.R * ix.per_draw;
  u.v.assign(static_cast<std::size_t>(RP) * D, 0.0);
  u.w.assign(static_cast<std::size_t>(RP) * std::max(X, 0), 0.0);
  DrawSource src;
  src.ix = &ix;
  src.type = type;
  src.ordinal = u.ordinal;
  src.g.generator = RandomGeneratorState.generator;
  double seed = 123.0 * u.ordinal + m.seed_base;
  if (u.ordinal % 2 == 0) seed -= 1.0;
  SeedRandomState(src.g, seed);
  if (type == 2) src.Shuffle();
  src.table = type == 3 && SimulationDrawSettings.builtDraws == ix.R && ix.per_draw == 1;
  std::vector<double> extra(static_cast<std::size_t>(std::max(X, 1)), 0.0);
  if (m.gmxl != 0 || m.nl_tau != 0) {
    u.scale_draw.assign(static_cast<std::size_t>(RP), 0.0);
    u.wtp_draw.assign(m.wtp != 0 ? u.scale_draw.size() : 0, 0.0);
  }
  for (int n = 1; n <= RP; ++n) {
    DrawPoint(m, src, n, u.v.data() + static_cast<std::size_t>(n - 1) * D, extra.data());
    if (m.gmxl != 0) ScalePoint(m, src, n, u);
    // The nonlinear form's scale: a normal truncated at +-1.96 of the dimension after D.
    if (m.nl_tau != 0)
      u.scale_draw[static_cast<std::size_t>(n - 1)] =
          MixedDrawValue(kMixTruncNormal, false,
                         src.type == 0 ? UniformFrom(src.g) : src.Uniform(D + 1, n), nullptr);
    if (X > 0)
      std::copy(extra.begin(), extra.begin() + X,
                u.w.begin() + static_cast<std::ptrdiff_t>(n - 1) * X);
  }
}

}  // namespace

void MakeMixedLogitDraws(MixedLogitModelRecord& model) {
  MixedLogitSetupRecord& m = model.setup;
  MixedLogitSampleRecord& sample = model.sample;
  DrawIndexing ix;
  ix.R = m.draws;
  ix.dims = m.nr + m.ne;
  ix.all = m.nr + m.ne + m.nx + GmxlDimensions(m) + m.nl_tau;
  if (m.centring != 0) MakeCentringDraws(m);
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
  for (MixedLogitUnit& u : sample.units) {
    DrawIndividual(m, ix, type, u);
    if (m.scaled != 0) MakeScaleDraws(m, u);
  }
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

namespace {

// One evaluation of an individual: its parameters, then per draw the coefficients, the
// periods' responses, the chain rule into the parameters and the moments.
class UnitEvaluator {
 public:
  UnitEvaluator(const ChoiceModelParameterLayoutRecord& layout, const MixedLogitModelRecord& model,
                const MixedLogitUnit& unit, const double* theta, bool gradient, bool moments,
                const std::vector<WtpRequest>* wtp = nullptr)
      : layout_(layout),
        m_(model.setup),
        sample_(model.sample),
        unit_(unit),
        theta_(theta),
        gradient_(gradient),
        moments_(moments),
        wtp_(wtp),
        K_(layout.k),
        nb_(m_.nb),
        nr_(m_.nr),
        ne_(m_.ne),
        D_(m_.nr + m_.ne),
        X_(m_.nx),
        R1_(static_cast<std::size_t>(m_.nr) + 1) {
    B_ = OptimizerSettings.largest_utility > 0.0 ? OptimizerSettings.largest_utility : 100.0;
    per_draw_ = m_.ar1 != 0 ? static_cast<int>(unit.v.size()) / std::max(1, m_.draws * D_) : 1;
    mean_.assign(R1_, 0.0);
    s_.assign(R1_, 0.0);
    hk_.assign(R1_, 1.0);
    rho_.assign(R1_, 0.0);
    q_.assign(R1_, 1.0);
    extra_.assign(R1_, 0.0);
    for (int k = 1; k <= nr_; ++k) Prepare(k);
    PrepareComponents();
    if (m_.scaled != 0) {
      tau_ = ScaleTau(layout_, m_, Theta(m_.tau_position));
      hs_ = ScaledMnlHeterogeneity(m_, unit_, theta_);
    }
    if (m_.gmxl != 0) PrepareGmxlScale(layout_, m_, unit_, theta_, gm_);
    if (m_.nl_scale != 0) {
      nl_hs_ = ScaledMnlHeterogeneity(m_, unit_, theta_);
      if (m_.nl_tau != 0) tau_ = ScaleTau(layout_, m_, Theta(m_.tau_position));
    }
    nW_ = moments && wtp != nullptr ? wtp->size() : 0;
    Gr_.assign(static_cast<std::size_t>(K_) + 1, 0.0);
    dsum_.assign(static_cast<std::size_t>(nb_) + 1, 0.0);
    esum_.assign(static_cast<std::size_t>(ne_) + 1, 0.0);
    d_ = dsum_;
    dE_ = esum_;
    beta_.assign(static_cast<std::size_t>(nb_) + 1, 0.0);
    x0_.assign(R1_, 0.0);
    fm_ = fr_ = ua_ = aa_ = dua_ = m1_ = m2_ = ftm_ = ftr_ = bpre_ = eta_ = x0_;
    apair_.assign(R1_ * R1_, 0.0);
    w1_.assign(nW_ + 1, 0.0);
    w2_ = w1_;
  }

  void Run(MixedUnitResult& out) {
    out.g.assign(static_cast<std::size_t>(K_) + 1, 0.0);
    if (moments_) {
      out.mean.assign(R1_, 0.0);
      out.sd.assign(R1_, 0.0);
      out.wtp_mean.assign(nW_ + 1, 0.0);
      out.wtp_sd.assign(nW_ + 1, 0.0);
    }
    double Lsum = 0.0;
    for (int r = 1; r <= m_.draws; ++r) {
      const double lnr = Draw(r);
      const double Pr = std::exp(std::clamp(lnr, -300.0, 300.0));
      Lsum += Pr;
      // A draw's probability held at its bound does not move with the parameters.
      if (gradient_ && std::fabs(lnr) <= 300.0)
        for (int k = 1; k <= K_; ++k)
          out.g[static_cast<std::size_t>(k)] += Pr * Gr_[static_cast<std::size_t>(k)];
      if (moments_) AddMoments(Pr);
    }
    // Nor does a likelihood held at its floor.
    const bool floored = !(Lsum / m_.draws > 1e-30);
    out.logl = std::log(std::max(Lsum / m_.draws, 1e-30));
    if (floored) std::fill(out.g.begin(), out.g.end(), 0.0);
    if (Lsum > 0.0) Conclude(Lsum, out);
  }

  // Draw r's coefficients of period p into beta_ (without AR(1) one set for every period).
  void DrawCoefficients(int r, int p, std::vector<double>& beta) {
    const double* v0 = unit_.v.data() + static_cast<std::size_t>((r - 1) * per_draw_) * D_;
    const double* w0 =
        X_ > 0 ? unit_.w.data() + static_cast<std::size_t>((r - 1) * per_draw_) * X_ : nullptr;
    const int last = m_.ar1 != 0 ? p : 0;
    for (int t = 0; t <= last; ++t)
      Coefficients(v0 + static_cast<std::size_t>(t) * D_,
                   w0 != nullptr ? w0 + static_cast<std::size_t>(t) * X_ : nullptr, t);
    beta = beta_;
  }

 private:
  double Theta(int position) const { return theta_[position]; }
  // ;HFN is the spreads' heteroscedasticity, or under the generalized form the scale's.
  bool SpreadsHeteroscedastic() const { return m_.nh > 0 && m_.gmxl == 0 && m_.nl_scale == 0; }
  double Chol(int k, int l) const { return theta_[m_.chol_first + (k - 1) * (k - 2) / 2 + l]; }

  // The mean with its heterogeneity, the spread (times its tie), the heteroscedastic factor,
  // the AR(1) coefficient and the shape parameter of random parameter k.
  void Prepare(int k) {
    const auto kk = static_cast<std::size_t>(k);
    double b = Theta(k);
    for (int j = 1; j <= m_.t; ++j)
      b += Theta(m_.het_first + (k - 1) * m_.t + j) * unit_.z[static_cast<std::size_t>(j - 1)];
    mean_[kk] = b;
    s_[kk] = Theta(m_.spread_first + k) * (m_.tie[kk] != 0 ? m_.tie_value[kk] : 1.0);
    if (SpreadsHeteroscedastic()) {
      double e = 0.0;
      for (int j = 1; j <= m_.nh; ++j)
        e += Theta(m_.hfn_first + (k - 1) * m_.nh + j) * unit_.h[static_cast<std::size_t>(j - 1)];
      hk_[kk] = std::exp(e);
    }
    if (m_.ar1 != 0) {
      rho_[kk] = Theta(m_.ar_first + k);
      q_[kk] = 1.0 / std::sqrt(std::max(1e-300, 1.0 - rho_[kk] * rho_[kk]));
    }
    if (m_.extra_index[kk] != 0) extra_[kk] = Theta(m_.theta_first + m_.extra_index[kk]);
  }

  // The scaled logit's heterogeneity in the mean of beta k: d_k'z (0 without ;RPL).
  double ScaledShift(int k) const {
    double shift = 0.0;
    for (int j = 1; j <= m_.t && m_.scaled != 0; ++j)
      shift += Theta(m_.het_first + (k - 1) * m_.t + j) * unit_.z[static_cast<std::size_t>(j - 1)];
    return shift;
  }

  // The components' heteroscedastic factors hE_m = exp(sum_j e_mj g_j) and scales sE_m hE_m.
  void PrepareComponents() {
    hE_.assign(static_cast<std::size_t>(ne_) + 1, 1.0);
    scaleE_.assign(hE_.size(), 0.0);
    for (int e = 1; e <= ne_; ++e) {
      const auto ee = static_cast<std::size_t>(e);
      double x = 0.0;
      for (int j = 1; j <= m_.nhe; ++j)
        x += Theta(m_.hfe_first + (e - 1) * m_.nhe + j) * unit_.he[static_cast<std::size_t>(j - 1)];
      hE_[ee] = std::exp(x);
      scaleE_[ee] = Theta(m_.ec_first + e) * hE_[ee];
    }
  }

  // The AR(1) state of k after period p with innovation e; returns u_k.
  double ArStep(int k, const double* v, double e, int p) {
    const auto kk = static_cast<std::size_t>(k);
    const double rk = rho_[kk];
    if (p == 0) {
      ua_[kk] = e * q_[kk];
      aa_[kk] = v[k - 1] * q_[kk];
      dua_[kk] = rk * q_[kk] * q_[kk] * ua_[kk];
      for (int l = 1; l < k; ++l)
        apair_[kk * R1_ + static_cast<std::size_t>(l)] = q_[kk] * v[l - 1];
      return ua_[kk];
    }
    dua_[kk] = rk * dua_[kk] + ua_[kk];
    ua_[kk] = rk * ua_[kk] + e;
    aa_[kk] = rk * aa_[kk] + v[k - 1];
    for (int l = 1; l < k; ++l) {
      double& ap = apair_[kk * R1_ + static_cast<std::size_t>(l)];
      ap = rk * ap + v[l - 1];
    }
    return ua_[kk];
  }

  // beta of the draw's values v (nr + ne) and extra draws w; period p of a panel with AR(1).
  // The scaled logit's betas are sigma_ times their means (with their heterogeneity).
  void Coefficients(const double* v, const double* w, int p) {
    for (int k = nr_ + 1; k <= nb_; ++k)
      beta_[static_cast<std::size_t>(k)] = sigma_ * (Theta(k) + ScaledShift(k));
    for (int k = 1; k <= nr_; ++k) RandomCoefficient(k, v, w, p);
  }

  void RandomCoefficient(int k, const double* v, const double* w, int p) {
    const auto kk = static_cast<std::size_t>(k);
    const int code = m_.code[kk];
    const double vk = v[k - 1];
    // The generalized form scales the mean by sigma' and the random part by g (both 1 for an
    // unscaled parameter); bpre and eta keep the parts for the scale's derivatives.
    const bool scaled = m_.gmxl != 0 && m_.unscaled[kk] == 0;
    const double mS = scaled ? gm_.sigma_p : 1.0, mG = scaled ? gm_.g : 1.0;
    const double b = mean_[kk];
    bpre_[kk] = b;
    eta_[kk] = 0.0;
    if (code == kMixConstant) {
      beta_[kk] = mS * b;
      ftm_[kk] = ftr_[kk] = 1.0;
      fm_[kk] = mS;
      fr_[kk] = 1.0;
      return;
    }
    if (ScaleOnlyCode(code)) {
      bpre_[kk] = b * vk;
      beta_[kk] = mS * bpre_[kk];
      ftm_[kk] = 1.0;
      ftr_[kk] = 0.0;
      fm_[kk] = mS * vk;
      fr_[kk] = 0.0;
      return;
    }
    x0_[kk] = code == kMixLognormalPlus ? std::exp(mS * b) : 0.0;
    double e = 0.0;  // the random part
    if (SpreadsHeteroscedastic())
      e = vk * s_[kk] * hk_[kk];
    else if (code == kMixCentredLognormal && m_.ar1 == 0)
      e = s_[kk] * (std::exp(vk) - std::exp(0.5));
    else
      e = s_[kk] * vk;
    if (m_.corr != 0 && !SkipsCorrelation(code))
      for (int l = 1; l < k; ++l) e += Chol(k, l) * v[l - 1];
    if (m_.ar1 != 0) e = ArStep(k, v, e, p);
    const int x = m_.extra_index[kk];
    if ((code == kMixSkewNormal || code == kMixQuadratic) && x > 0) e += extra_[kk] * w[x - 1];
    eta_[kk] = e;
    const double y = mS * b + mG * e;
    const double bk = Finish(code, y, x0_[kk], extra_[kk]);
    beta_[kk] = bk;
    // The derivative of the final transform on the mean and on the random part.
    double f = 1.0;
    if (ExpCode(code))
      f = std::fabs(y) > 20.0 ? 0.0 : bk;
    else if (code == kMixLogistic)
      f = bk * (1.0 - bk);
    else if (code == kMixShiftedLognormal)
      f = bk - extra_[kk];
    else if ((code == kMixCensoredAbove || code == kMixCensoredBelow) && std::fabs(bk) <= 1e-8)
      f = 0.0;
    ftm_[kk] = f;
    ftr_[kk] = code == kMixLognormalPlus && f != 0.0 ? bk - x0_[kk] : f;
    fm_[kk] = f * mS;
    fr_[kk] = ftr_[kk] * mG;
  }

  // G += the chain rule of d (betas) and dE (components) through the draw.
  void Chain(const double* v, const double* w, const std::vector<double>& dd,
             const std::vector<double>& de, std::vector<double>& G) const {
    for (int k = nr_ + 1; k <= nb_; ++k) {
      G[static_cast<std::size_t>(k)] += dd[static_cast<std::size_t>(k)];
      for (int j = 1; j <= m_.t && m_.scaled != 0; ++j)
        G[static_cast<std::size_t>(m_.het_first + (k - 1) * m_.t + j)] +=
            dd[static_cast<std::size_t>(k)] * unit_.z[static_cast<std::size_t>(j - 1)];
    }
    for (int k = 1; k <= nr_; ++k) ChainRandom(k, v, w, dd[static_cast<std::size_t>(k)], G);
    for (int e = 1; e <= ne_; ++e) {
      const auto ee = static_cast<std::size_t>(e);
      const double ge = de[ee] * v[nr_ + e - 1] * hE_[ee];
      G[static_cast<std::size_t>(m_.ec_first + e)] += ge;
      // The variance's terms: d scale / d e_mj = sE hE g_j.
      for (int j = 1; j <= m_.nhe; ++j)
        G[static_cast<std::size_t>(m_.hfe_first + (e - 1) * m_.nhe + j)] +=
            ge * Theta(m_.ec_first + e) * unit_.he[static_cast<std::size_t>(j - 1)];
    }
  }

  void ChainRandom(int k, const double* v, const double* w, double dk,
                   std::vector<double>& G) const {
    const auto kk = static_cast<std::size_t>(k);
    const int code = m_.code[kk];
    const double gm = dk * fm_[kk];
    G[kk] += gm;
    for (int j = 1; j <= m_.t; ++j)
      G[static_cast<std::size_t>(m_.het_first + (k - 1) * m_.t + j)] +=
          gm * unit_.z[static_cast<std::size_t>(j - 1)];
    if (code == kMixConstant || ScaleOnlyCode(code)) return;
    const double gr = dk * fr_[kk];
    const double vk = v[k - 1];
    const double tie = m_.tie[kk] != 0 ? m_.tie_value[kk] : 1.0;
    double gs = 0.0;  // d ln L / d s (the spread itself)
    if (m_.ar1 != 0) {
      gs = gr * aa_[kk];
    } else if (SpreadsHeteroscedastic()) {
      gs = gr * vk * hk_[kk];
      for (int j = 1; j <= m_.nh; ++j)
        G[static_cast<std::size_t>(m_.hfn_first + (k - 1) * m_.nh + j)] +=
            gs * s_[kk] * unit_.h[static_cast<std::size_t>(j - 1)];
    } else if (code == kMixCentredLognormal) {
      gs = gr * (std::exp(vk) - std::exp(0.5));
    } else {
      gs = gr * vk;
    }
    G[static_cast<std::size_t>(m_.spread_first + k)] += gs * tie;
    if (m_.corr != 0 && !SkipsCorrelation(code))
      for (int l = 1; l < k; ++l)
        G[static_cast<std::size_t>(m_.chol_first + (k - 1) * (k - 2) / 2 + l)] +=
            gr * (m_.ar1 != 0 ? apair_[kk * R1_ + static_cast<std::size_t>(l)] : v[l - 1]);
    if (m_.ar1 != 0) G[static_cast<std::size_t>(m_.ar_first + k)] += gr * dua_[kk];
    const int x = m_.extra_index[kk];
    if (x > 0)
      G[static_cast<std::size_t>(m_.theta_first + x)] +=
          code == kMixShiftedLognormal ? dk : gr * w[x - 1];
  }

  // Whether alternative alt carries error component e.
  bool Carries(int e, int alt) const {
    return m_.member[static_cast<std::size_t>(e - 1)][static_cast<std::size_t>(alt)] != 0;
  }

  // ln L of period p under the current coefficients; with the gradient, d_ and dE_ := its
  // derivatives in the betas and in the components' scaled draws.
  double Period(int p, const double* v) {
    const int first = unit_.period_first[static_cast<std::size_t>(p)];
    const int n = unit_.period_first[static_cast<std::size_t>(p) + 1] - first;
    V_.assign(static_cast<std::size_t>(n), 0.0);
    const double* x = unit_.x.data() + static_cast<std::size_t>(first) * nb_;
    if (regret_) {
      dR_.resize(static_cast<std::size_t>(n) * nb_);
      MixedRegretUtilities(x, n, nb_, beta_.data(), V_.data(), dR_.data());
    }
    // The nonlinear form's utilities (and their derivatives) come from its functions.
    const std::size_t N = unit_.alt.size();
    const bool linear = !regret_ && !nonlinear_;
    for (int j = 0; j < n; ++j) {
      const double* xj = x + static_cast<std::size_t>(j) * nb_;
      double u = regret_ ? V_[static_cast<std::size_t>(j)] : 0.0;
      if (nonlinear_) u = NV_[static_cast<std::size_t>(first + j)];
      for (int k = 1; k <= nb_ && linear; ++k) u += xj[k - 1] * beta_[static_cast<std::size_t>(k)];
      const int alt = unit_.alt[static_cast<std::size_t>(first + j)];
      for (int e = 1; e <= ne_; ++e)
        if (Carries(e, alt)) u += scaleE_[static_cast<std::size_t>(e)] * v[nr_ + e - 1];
      V_[static_cast<std::size_t>(j)] = std::clamp(u * nl_sigma_, -B_, B_);
    }
    const double ll =
        ResponseLogLikelihood(sample_, unit_.response.data() + first, n, V_.data(), qv_, P_);
    if (!gradient_) return ll;
    // A utility held at its bound does not move with the parameters: neither does ln L
    // through it.
    for (int j = 0; j < n; ++j)
      if (std::fabs(V_[static_cast<std::size_t>(j)]) >= B_) qv_[static_cast<std::size_t>(j)] = 0.0;
    std::fill(d_.begin(), d_.end(), 0.0);
    std::fill(dE_.begin(), dE_.end(), 0.0);
    if (regret_) AddMixedRegretDerivatives(x, n, nb_, qv_.data(), dR_.data(), d_.data());
    for (int j = 0; j < n; ++j) {
      const double qj = qv_[static_cast<std::size_t>(j)];
      const double* xj = x + static_cast<std::size_t>(j) * nb_;
      for (int k = 1; k <= nb_ && linear; ++k) d_[static_cast<std::size_t>(k)] += qj * xj[k - 1];
      for (int k = 1; k <= nb_ && nonlinear_; ++k)
        d_[static_cast<std::size_t>(k)] +=
            qj * dNV_[static_cast<std::size_t>(k - 1) * N + static_cast<std::size_t>(first + j)];
      const int alt = unit_.alt[static_cast<std::size_t>(first + j)];
      for (int e = 1; e <= ne_; ++e)
        if (Carries(e, alt)) dE_[static_cast<std::size_t>(e)] += qj * nl_sigma_;
      // The nonlinear form's scale: d V / d ln s = V.
      nl_wd_ += qj * V_[static_cast<std::size_t>(j)];
    }
    return ll;
  }

  // ln prod_t L_rt of draw r, with its gradient in Gr_.
  double Draw(int r) {
    double lnr = 0.0;
    if (gradient_) {
      std::fill(Gr_.begin(), Gr_.end(), 0.0);
      std::fill(dsum_.begin(), dsum_.end(), 0.0);
      std::fill(esum_.begin(), esum_.end(), 0.0);
    }
    const double* v0 = unit_.v.data() + static_cast<std::size_t>((r - 1) * per_draw_) * D_;
    const double* w0 =
        X_ > 0 ? unit_.w.data() + static_cast<std::size_t>((r - 1) * per_draw_) * X_ : nullptr;
    if (m_.scaled != 0) {
      scale_w_ = unit_.scale_draw[static_cast<std::size_t>(r - 1)];
      sigma_ = std::exp(tau_ * scale_w_ - 0.5 * tau_ * tau_) * hs_;
    }
    if (m_.gmxl != 0) GmxlDrawScale(m_, unit_, r, theta_, v0, gm_);
    if (m_.nl_scale != 0) {
      scale_w_ =
          m_.nl_tau != 0 ? unit_.scale_draw[static_cast<std::size_t>((r - 1) * per_draw_)] : 0.0;
      nl_sigma_ = std::exp(tau_ * (scale_w_ - 0.5 * tau_)) * nl_hs_;
      nl_wd_ = 0.0;
    }
    if (m_.ar1 == 0) Coefficients(v0, w0, 0);
    // Draws after the first start from the last one's utilities: nothing else evaluates the
    // functions on this lane between an individual's draws.
    if (nonlinear_ && m_.ar1 == 0)
      NonlinearUtilities(layout_, m_, unit_, beta_.data(), theta_, gradient_, NV_, dNV_, nl_sigma_,
                         -1, r > 1);
    for (int p = 0; p < unit_.Periods(); ++p) {
      const double* v = m_.ar1 != 0 ? v0 + static_cast<std::size_t>(p) * D_ : v0;
      const double* w = m_.ar1 != 0 && X_ > 0 ? w0 + static_cast<std::size_t>(p) * X_ : w0;
      if (m_.ar1 != 0) Coefficients(v, w, p);
      // Under AR(1) each period has its own coefficients: its utilities are made afresh.
      if (nonlinear_ && m_.ar1 != 0)
        NonlinearUtilities(layout_, m_, unit_, beta_.data(), theta_, gradient_, NV_, dNV_,
                           nl_sigma_, p);
      lnr += Period(p, v);
      if (!gradient_) continue;
      if (m_.ar1 != 0) {
        Chain(v, w, d_, dE_, Gr_);
        continue;
      }
      for (int k = 1; k <= nb_; ++k)
        dsum_[static_cast<std::size_t>(k)] += d_[static_cast<std::size_t>(k)];
      for (int e = 1; e <= ne_; ++e)
        esum_[static_cast<std::size_t>(e)] += dE_[static_cast<std::size_t>(e)];
    }
    if (gradient_ && m_.scaled != 0) ScaleChain();
    if (gradient_ && m_.gmxl != 0) GmxlChain(v0);
    if (gradient_ && m_.nl_scale != 0) NonlinearScaleChain();
    if (gradient_ && m_.ar1 == 0) Chain(v0, w0, dsum_, esum_, Gr_);
    return lnr;
  }

  // The nonlinear form's scale s = exp(d'h) exp(tau (w - tau / 2)): d ln L / d d_j = Wd h_j and
  // d ln L / d tau = (w - tau) Wd (times tau for its log), Wd = sum_j q_j V_j.
  void NonlinearScaleChain() {
    for (int j = 1; j <= m_.nh; ++j)
      Gr_[static_cast<std::size_t>(m_.hfn_first + j)] +=
          nl_wd_ * unit_.h[static_cast<std::size_t>(j - 1)];
    if (m_.nl_tau == 0) return;
    const bool held = layout_.fixed[At(m_.tau_position)] != 0;
    Gr_[static_cast<std::size_t>(m_.tau_position)] +=
        (scale_w_ - tau_) * nl_wd_ * (held ? 1.0 : tau_);
  }

  // The scaled logit: d ln L / d tau = (w - tau) sum_k d_k beta_k (beta_k = sigma b_k), times
  // tau for its log; the betas' derivatives d_k times sigma.
  void ScaleChain() {
    double Wd = 0.0;
    for (int k = 1; k <= nb_; ++k) {
      const auto kk = static_cast<std::size_t>(k);
      Wd += dsum_[kk] * beta_[kk];
      dsum_[kk] *= sigma_;
    }
    const bool held = layout_.fixed[At(m_.tau_position)] != 0;
    Gr_[static_cast<std::size_t>(m_.tau_position)] += (scale_w_ - tau_) * Wd * (held ? 1.0 : tau_);
    for (int j = 1; j <= m_.nh; ++j)
      Gr_[static_cast<std::size_t>(m_.hfn_first + j)] +=
          Wd * unit_.h[static_cast<std::size_t>(j - 1)];
  }

  // The generalized form's scale terms: S1 = sum d_k f_k eta_k and S2 = (1 - gamma) S1 + sum
  // d_k f_k bpre_k over the scaled random parameters (f the final transform's derivative).
  void GmxlChain(const double* v0) {
    double S1 = 0.0, S2 = 0.0;
    for (int k = 1; k <= nr_; ++k) {
      const auto kk = static_cast<std::size_t>(k);
      if (m_.unscaled[kk] != 0) continue;
      S1 += dsum_[kk] * ftr_[kk] * eta_[kk];
      S2 += dsum_[kk] * ftm_[kk] * bpre_[kk];
    }
    S2 += (1.0 - gm_.gamma) * S1;
    ChainGmxlScale(m_, unit_, v0, gm_, S1, S2, Gr_.data());
  }

  void AddMoments(double Pr) {
    sm1_ += Pr * nl_sigma_;
    sm2_ += Pr * nl_sigma_ * nl_sigma_;
    for (int k = 1; k <= nr_; ++k) {
      const double bk = beta_[static_cast<std::size_t>(k)];
      m1_[static_cast<std::size_t>(k)] += Pr * bk;
      m2_[static_cast<std::size_t>(k)] += Pr * bk * bk;
    }
    for (std::size_t q = 1; q <= nW_; ++q) {
      const WtpRequest& req = (*wtp_)[q - 1];
      const double den = beta_[static_cast<std::size_t>(req.denominator)];
      double ratio = den != 0.0 ? -beta_[static_cast<std::size_t>(req.numerator)] / den : 0.0;
      if (regret_ && ratio != 0.0) ratio *= MixedRegretWtpFactor(unit_, req, beta_.data(), nb_);
      w1_[q] += Pr * ratio;
      w2_[q] += Pr * ratio * ratio;
    }
  }

  void Conclude(double Lsum, MixedUnitResult& out) const {
    for (double& g : out.g) g /= Lsum;
    if (!moments_) return;
    out.scale_mean = sm1_ / Lsum;
    out.scale_msq = sm2_ / Lsum;
    for (int k = 1; k <= nr_; ++k) {
      const auto kk = static_cast<std::size_t>(k);
      const double mu = m1_[kk] / Lsum;
      out.mean[kk] = mu;
      out.sd[kk] = std::sqrt(std::fabs(m2_[kk] / Lsum - mu * mu));
    }
    for (std::size_t q = 1; q <= nW_; ++q) {
      const double mu = w1_[q] / Lsum;
      out.wtp_mean[q] = mu;
      out.wtp_sd[q] = std::sqrt(std::fabs(w2_[q] / Lsum - mu * mu));
    }
  }

  const ChoiceModelParameterLayoutRecord& layout_;
  const MixedLogitSetupRecord& m_;
  const MixedLogitSampleRecord& sample_;  // its response form
  const MixedLogitUnit& unit_;
  const double* theta_;
  bool gradient_, moments_;
  const std::vector<WtpRequest>* wtp_;      // the ratios whose moments are kept (with moments_)
  bool regret_ = !MixedRegretBeta.empty();  // the random regret form
  bool nonlinear_ = NonlinearUtilitiesInForce(layout_.form);
  std::vector<double> NV_, dNV_;  // the nonlinear form's utilities and their derivatives
  int K_, nb_, nr_, ne_, D_, X_;
  std::size_t R1_, nW_ = 0;
  int per_draw_ = 1;
  double B_ = 100.0;
  double tau_ = 0.0, sigma_ = 1.0, scale_w_ = 0.0;     // the scaled logit's tau and draw
  double hs_ = 1.0;                                    // and its heterogeneity factor exp(d'h)
  double nl_hs_ = 1.0, nl_sigma_ = 1.0, nl_wd_ = 0.0;  // the nonlinear form's scale, sum q V
  double sm1_ = 0.0, sm2_ = 0.0;                       // and its weighted moments
  GmxlScale gm_;                                       // the generalized form's scale
  std::vector<double> mean_, s_, hk_, rho_, q_, extra_, hE_, scaleE_;
  std::vector<double> Gr_, dsum_, esum_, d_, dE_, beta_, x0_, fm_, fr_, ua_, aa_, dua_, apair_;
  std::vector<double> ftm_, ftr_, bpre_, eta_;
  std::vector<double> V_, qv_, P_, m1_, m2_, w1_, w2_, dR_;
};

}  // namespace

void EvaluateMixedLogitUnit(const ChoiceModelParameterLayoutRecord& layout,
                            const MixedLogitModelRecord& model, const MixedLogitUnit& unit,
                            const double* theta, bool gradient, bool moments, MixedUnitResult& out,
                            const std::vector<WtpRequest>* wtp) {
  UnitEvaluator(layout, model, unit, theta, gradient, moments, wtp).Run(out);
}

void MixedDrawCoefficients(const ChoiceModelParameterLayoutRecord& layout,
                           const MixedLogitModelRecord& model, const MixedLogitUnit& u,
                           const double* theta, int r, int p, std::vector<double>& beta) {
  UnitEvaluator(layout, model, u, theta, false, false).DrawCoefficients(r, p, beta);
}

// ---------------------------------------------------------------- the criterion

void ComputeMixedLogitCriterion(const CriterionRequest& request, Vec1<const double> b,
                                CriterionOutput& out, const MixedCriterionData& data) {
  const MixedLogitModelRecord& model = data.sample;
  const ParameterFreeMapRecord& free_map = data.free_map;
  const int n = b.size();
  const MixedLogitSetupRecord& m = model.setup;
  const MixedLogitSampleRecord& sample = model.sample;
  const ChoiceModelParameterLayoutRecord& layout = data.layout;
  const int K = layout.k;
  out.err = 0;
  std::vector<double> full = FullChoiceParameters(free_map, b.begin(), n, K);
  if (m.ar1 != 0)
    for (int k = 1; k <= m.nr; ++k)
      if (!(std::fabs(full[static_cast<std::size_t>(m.ar_first + k)]) < 1.0)) {
        out.err = 142;
        return;
      }
  constexpr int kChunk = 8;
  SumUnitCriterion(
      request, sample, free_map, n, K, kChunk,
      [&](const MixedLogitUnit& u, double& logl, double* g) {
        thread_local MixedUnitResult r;
        EvaluateMixedLogitUnit(layout, model, u, full.data(), true, false, r);
        logl = r.logl;
        std::copy(r.g.begin() + 1, r.g.end(), g);
      },
      out);
}

void SumUnitCriterion(const CriterionRequest& request, const MixedLogitSampleRecord& sample,
                      const ParameterFreeMapRecord& free_map, int n, int K, int chunk,
                      const UnitScoreEvaluator& evaluate, CriterionOutput& out) {
  const int units = static_cast<int>(sample.units.size());
  // Each individual's ln L and gradient into its own slot on the pool, then summed in order.
  std::vector<double> logl(static_cast<std::size_t>(units), 0.0);
  std::vector<double> grads(static_cast<std::size_t>(units) * K, 0.0);
  std::atomic<int> next{0};
  CriterionWorkerPool(CriterionLaneCount()).Run([&](int) {
    for (;;) {
      const int first = next.fetch_add(chunk);
      if (first >= units) break;
      for (int i = first; i < std::min(units, first + chunk); ++i)
        evaluate(sample.units[static_cast<std::size_t>(i)], logl[static_cast<std::size_t>(i)],
                 grads.data() + static_cast<std::ptrdiff_t>(i) * K);
    }
  });
  const bool curvature = request.curvature;
  std::vector<double> g1(static_cast<std::size_t>(K) + 2, 0.0), work(g1.size(), 0.0);
  std::vector<double> H(curvature ? static_cast<std::size_t>(K) * (K + 1) / 2 + 2 : 0, 0.0);
  double F = 0.0;
  std::vector<double> score(static_cast<std::size_t>(K) + 1, 0.0);
  for (int i = 0; i < units; ++i) {
    const double W = sample.units[static_cast<std::size_t>(i)].weight;
    F -= W * logl[static_cast<std::size_t>(i)];
    const double* gi = grads.data() + static_cast<std::size_t>(i) * K;
    for (int k = 1; k <= K; ++k) g1[static_cast<std::size_t>(k)] -= W * gi[k - 1];
    if (curvature) {
      std::copy(gi, gi + K, score.begin() + 1);
      AddWeightedOuterProduct(H.data(), K, W, score.data());
    }
  }
  out.F = F;
  ContractChoiceModelParameters(free_map, g1.data(), K, work.data(), n, 1);
  std::copy(g1.begin() + 1, g1.begin() + n + 1, out.g.begin());
  if (curvature) {
    std::vector<double> wk(H.size(), 0.0);
    ContractChoiceModelParameters(free_map, H.data(), K, wk.data(), n, 2);
    std::copy(H.begin() + 1, H.begin() + 1 + static_cast<std::ptrdiff_t>(n) * (n + 1) / 2,
              out.H.begin());
  }
}

}  // namespace tbk

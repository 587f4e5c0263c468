// The random-effects criterion of the probit family (see random_effects_probit.h).
#include "fsrc/choice/random_effects_probit.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "fsrc/choice/free_parameters.h"
#include "fsrc/choice/probit_command.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/engine_name.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/quadrature.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr double kInverseSqrtPi = 0.56418958354775628695;
constexpr double kTwoOverPi = 0.63661977236758134308;
constexpr double kSmallestRowProbability = 1e-100;
constexpr double kProbitFloor = -7.9;
constexpr double kOpenThreshold = 1e10;

// The binary links of the sample record (the driver's form word 3).
constexpr int kCompLogLogLink = 2;
constexpr int kCompLogLogAlias = 5;
constexpr int kGompertzBinaryLink = 6;

// F(u) and f(u) of an ordered link.
void OrderedLink(int link, double u, double& F, double& f) {
  if (link == kOrderedNormalLink) {
    double l0 = 0.0, l1 = 0.0;
    F = NormalCdfPdfMills(u, f, l0, l1);
  } else if (link == kOrderedLogisticLink) {
    F = 1.0 / (1.0 + std::exp(-u));
    f = F * (1.0 - F);
  } else if (link == kOrderedExtremeValueLink) {
    const double e = std::min(std::exp(std::clamp(u, -100.0, 100.0)), 100.0);
    F = -std::expm1(-e);
    f = (1.0 - F) * e;
  } else if (link == kOrderedArctangentLink) {
    const double e = std::exp(u);
    F = kTwoOverPi * std::atan(e);
    f = kTwoOverPi * e / (1.0 + e * e);
  } else {
    const double e = std::min(std::exp(-std::clamp(u, -100.0, 100.0)), 100.0);
    F = std::exp(-e);
    f = F * e;
  }
}

// One row's probability P at the index a and its derivative c with respect to a (the sign of
// the outcome applied); for the ordered form also the derivatives with respect to the upper
// and lower thresholds of its cell (fu, fl).
void RowProbability(const RandomEffectsPanelRecord& p, const double* tau, double y, double a,
                    double& P, double& c, double& fu, double& fl) {
  fu = fl = 0.0;
  if (p.ordered) {
    const int cell = static_cast<int>(y) + 1;  // 1 .. J
    double Fu = 1.0, Fl = 0.0, du = 0.0, dl = 0.0;
    if (cell < p.J) OrderedLink(p.link, tau[cell + 1] - a, Fu, du);
    if (cell > 1) OrderedLink(p.link, tau[cell] - a, Fl, dl);
    P = Fu - Fl;
    if (P < kSmallestRowProbability) {
      P = kSmallestRowProbability;
      c = 0.0;
      return;
    }
    c = dl - du;
    fu = du;
    fl = dl;
    return;
  }
  if (p.grouped) {
    double f = 0.0, l0 = 0.0, l1 = 0.0;
    const double Phi = NormalCdfPdfMills(std::max(a, kProbitFloor), f, l0, l1);
    P = std::pow(Phi, y) * std::pow(1.0 - Phi, 1.0 - y);
    c = a < kProbitFloor ? 0.0 : P * (y / Phi - (1.0 - y) / (1.0 - Phi)) * f;
    return;
  }
  const double q = 2.0 * y - 1.0;
  if (p.link == kCompLogLogLink || p.link == kCompLogLogAlias || p.link == kGompertzBinaryLink) {
    const bool gompertz = p.link == kGompertzBinaryLink;
    const double e = std::min(std::exp(std::clamp(gompertz ? -a : a, -100.0, 100.0)), 100.0);
    const double S = std::exp(-e);
    P = gompertz ? (1.0 - y) + q * S : y - S * q;
    if (P < kSmallestRowProbability) {
      P = kSmallestRowProbability;
      c = 0.0;
      return;
    }
    c = S * e * q;
    return;
  }
  // Below the floor the probability is constant, and so its derivative is 0.
  double f = 0.0, l0 = 0.0, l1 = 0.0;
  P = NormalCdfPdfMills(std::max(q * a, kProbitFloor), f, l0, l1);
  c = q * a < kProbitFloor ? 0.0 : f * q;
}

// The node's part of the group's gradient of L: for each row t, with r = omega L_k / P_t,
// r c_t (x_t, v) and, for the ordered form, r times the threshold derivatives of its cell. The
// part of theta, sum over t of r c_t v, goes to gv instead of G(n).
void AddNodeGradient(const ProbitSampleRecord& s, int t0, double weighted, double v, const Vec& P,
                     const Vec& c, const Vec& fu, const Vec& fl, Vec& G, double& gv) {
  const RandomEffectsPanelRecord& p = s.panel;
  const int K = s.K;
  const int T = static_cast<int>(P.size());
  for (int t = 0; t < T; ++t) {
    const double r = weighted / P[Z(t)];
    const double rc = r * c[Z(t)];
    const double* x = s.x.data() + Z(t0 + t) * Z(K);
    for (int j = 1; j <= K; ++j) G[Z(j)] += rc * x[j - 1];
    gv += rc * v;
    if (!p.ordered) continue;
    const int cell = static_cast<int>(s.y[Z(t0 + t)]) + 1;
    if (cell >= 2 && cell <= p.J - 1) G[Z(K + cell - 1)] += r * fu[Z(t)];
    if (cell >= 3) G[Z(K + cell - 2)] -= r * fl[Z(t)];
  }
}

}  // namespace

void AddRandomEffectsPanelLines(int periods, int groups, int skipped) {
  if (periods > 0)
    AddResultsBoxLine(
        recio::FormatLine("('Sample is',I3,' pds and',I6,' individuals.')", {periods, groups}));
  else
    AddResultsBoxLine(recio::FormatLine("('Unbalanced panel has',I7,' individuals')", {groups}));
  if (CommandReaderState.skip_switch == 1)
    AddResultsBoxLine(recio::FormatLine("('Missing data: Skipped',I9,' individuals.')", {skipped}));
}

void InstallRandomEffectsNodes(RandomEffectsPanelRecord& panel) {
  TakeHermiteHalfRule(CurrentQuadratureRule, panel.node, panel.weight);
}

bool RandomEffectsGroupTerms(const ProbitSampleRecord& s, const double* b, int g, double& lnL,
                             double* d) {
  const RandomEffectsPanelRecord& p = s.panel;
  const int K = s.K;
  const int n = K + p.Extra();
  const int t0 = p.first[Z(g)];
  const int T = p.first[Z(g + 1)] - t0;
  const double theta = b[n];
  // The thresholds tau(1..J+1) of the ordered form.
  Vec tau(Z(p.ordered ? p.J + 2 : 1), 0.0);
  if (p.ordered) {
    tau[1] = -kOpenThreshold;
    tau[2] = 0.0;
    for (int j = 1; j <= p.J - 2; ++j) tau[Z(2 + j)] = b[K + j];
    tau[Z(p.J + 1)] = kOpenThreshold;
  }
  // The index without the effect, once per row.
  Vec a0(Z(T), 0.0), P(Z(T)), c(Z(T)), fu(Z(T)), fl(Z(T));
  for (int t = 0; t < T; ++t) {
    const double* x = s.x.data() + Z(t0 + t) * Z(K);
    double a = 0.0;
    for (int j = 1; j <= K; ++j) a += b[j] * x[j - 1];
    a0[Z(t)] = a;
  }
  Vec G(Z(n + 1), 0.0);
  double L = 0.0;
  const int nh = static_cast<int>(p.node.size());
  // The parts of theta's derivative at the nodes -v(k) and +v(k), added in pairs: at theta = 0
  // the two are exact opposites, so that the slope there is exactly 0, as the likelihood's
  // symmetry in theta makes it, and not a rounding residue whose sign would depend on the order
  // of the sums (a search from theta = 0 would then step to a negative theta).
  Vec gv(Z(2 * nh), 0.0);
  for (int sign = -1; sign <= 1; sign += 2) {
    for (int k = 0; k < nh; ++k) {
      const double v = sign * p.node[Z(k)];
      const double omega = kInverseSqrtPi * p.weight[Z(k)];
      double Lk = 1.0;
      for (int t = 0; t < T; ++t) {
        RowProbability(p, tau.data(), s.y[Z(t0 + t)], a0[Z(t)] + theta * v, P[Z(t)], c[Z(t)],
                       fu[Z(t)], fl[Z(t)]);
        Lk *= P[Z(t)];
      }
      L += omega * Lk;
      if (Lk != 0.0)
        AddNodeGradient(s, t0, omega * Lk, v, P, c, fu, fl, G, gv[Z(sign < 0 ? k : nh + k)]);
    }
  }
  for (int k = 0; k < nh; ++k) G[Z(n)] += gv[Z(k)] + gv[Z(nh + k)];
  if (!(L > kSmallestGroupLikelihood)) {
    lnL = std::log(kSmallestGroupLikelihood);
    for (int j = 1; j <= n; ++j) d[j] = 0.0;
    return false;
  }
  lnL = std::log(L);
  for (int j = 1; j <= n; ++j) d[j] = G[Z(j)] / L;
  return true;
}

int SumRandomEffectsCriterion(const ProbitSampleRecord& s, const double* b, int n, bool curvature,
                              double& F, double* g, double* H) {
  const RandomEffectsPanelRecord& p = s.panel;
  if (!p.ordered && b[n] < 0.0) return 142;
  if (p.ordered) {
    double previous = 0.0;
    for (int j = 1; j <= p.J - 2; ++j) {
      if (!(b[s.K + j] > previous)) return 43;
      previous = b[s.K + j];
    }
  }
  CriterionBlockSums total(n, curvature);
  const int err =
      SumGroupsOverBlocks(p.first, total, [&](int first, int last, CriterionBlockSums& t) {
        Vec d(Z(n + 1), 0.0);
        for (int g = first; g < last; ++g) {
          if (p.first[Z(g + 1)] == p.first[Z(g)]) continue;
          const double w = s.w[Z(p.first[Z(g + 1)] - 1)];
          double lnL = 0.0;
          RandomEffectsGroupTerms(s, b, g, lnL, d.data());
          t.F -= w * lnL;
          for (int j = 1; j <= n; ++j) t.g[Z(j)] -= w * d[Z(j)];
          if (curvature) AddWeightedOuterProduct(t.H.data(), n, w, d.data());
        }
        return 0;
      });
  if (err != 0) return err;
  total.CopyTo(F, g, H);
  return 0;
}

bool RandomEffectsGroupStarts(int panel, int N, const std::vector<int>& deleted,
                              std::vector<int>& first, int& skipped) {
  first.clear();
  skipped = 0;
  // The rows of the sample before the deletion, each marked kept or deleted.
  std::vector<int> kept;
  kept.reserve(Z(N));
  WalkSampleRows(DataAreaShape.SampleCount, [&](int, int row) { kept.push_back(row); });
  if (static_cast<int>(kept.size()) != N) return false;
  std::vector<std::pair<int, bool>> all;
  all.reserve(kept.size() + deleted.size());
  for (const int r : kept) all.emplace_back(r, true);
  for (const int r : deleted) all.emplace_back(r, false);
  std::sort(all.begin(), all.end());
  const auto total = static_cast<int>(all.size());
  int at = 0, kept_so_far = 0;
  while (at < total) {
    int size = panel;
    if (panel <= 0) {
      const double v = FetchDataCell(all[Z(at)].first, -panel - 1);  // data columns skip ONE
      if (!(v >= 1.0) || v > static_cast<double>(total - at)) return false;
      size = static_cast<int>(v);
    } else if (total - at < size) {
      return false;
    }
    int in_group = 0;
    for (int r = at; r < at + size; ++r) in_group += all[Z(r)].second ? 1 : 0;
    if (in_group == 0) {
      ++skipped;
    } else {
      first.push_back(kept_so_far);
      kept_so_far += in_group;
    }
    at += size;
  }
  first.push_back(kept_so_far);
  return first.size() >= 2;
}

void KeepRandomEffectsLogLikelihoods(const ProbitSampleRecord& s, const double* b, int count) {
  const int logl_obs = FindVariable(EngineName("LOGL_OBS"));
  if (logl_obs <= 1) return;
  const RandomEffectsPanelRecord& p = s.panel;
  const int n = s.K + p.Extra();
  // Each group's share of its rows, in blocks of groups on the pool (each group writes only its
  // own rows), then stored in row order.
  Vec ell(Z(s.N), 0.0);
  CriterionBlockSums unused(0, false);
  SumGroupsOverBlocks(p.first, unused, [&](int first, int last, CriterionBlockSums&) {
    Vec d(Z(n + 1), 0.0);
    for (int g = first; g < last; ++g) {
      const int t0 = p.first[Z(g)], t1 = p.first[Z(g + 1)];
      if (t1 == t0) continue;
      double lnL = 0.0;
      RandomEffectsGroupTerms(s, b, g, lnL, d.data());
      const double share = s.w[Z(t1 - 1)] * lnL / (t1 - t0);
      for (int t = t0; t < t1; ++t) ell[Z(t)] = share;
    }
    return 0;
  });
  StoreObservationTerms(count, logl_obs, false, n, [&](int k, ObservationTermsOut& out) {
    if (k > s.N) return false;
    out.logl = ell[Z(k - 1)];
    return true;
  });
}

bool SearchRandomEffects(const ProbitSampleRecord& s, int nfree, std::vector<double>& b,
                         double& F) {
  const bool dfp = FindShortSubcommand("ALG") && OptimizerSettings.method == kMethodDfp;
  const RestoreOnExit method(OptimizerSettings.method, dfp ? kMethodDfp : kMethodBfgs);
  if (SearchFreeParameters(kProbitFamilyCriterionCode, s, std::nullopt, nfree, b, &F)) return true;
  SetExitCode(ExitCode::kCriterionNotComputable);
  return false;
}

bool RandomEffectsCovariance(const ProbitSampleRecord& s, int nfree, const std::vector<double>& b,
                             std::vector<double>& V, std::vector<double>& work, int& singular) {
  const std::size_t big = V.size();
  std::vector<double> H(big, 0.0), gg(big, 0.0);
  CriterionOutput out{.g = Vec1<double>(gg.data(), nfree),
                      .H = Vec1<double>(H.data(), (nfree + 2) * (nfree + 2))};
  ComputeProbitFamilyCriterion({.curvature = true}, Vec1<const double>(b.data(), nfree), out, s);
  if (out.err != 0) {
    int err = 0;
    ReportError(137, err);
    SetExitCode(ExitCode::kCriterionNotComputable);
    return false;
  }
  double logdet = 0.0;
  InvertOrFallback(logdet, nfree, H.data(), work.data(), 1, 0, singular);
  std::fill(V.begin(), V.end(), 0.0);
  std::copy(H.begin(), H.begin() + static_cast<std::ptrdiff_t>(nfree * nfree + 1), V.begin());
  return true;
}

}  // namespace tbk

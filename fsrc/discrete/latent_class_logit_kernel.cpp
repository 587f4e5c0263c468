// One person of the latent class logit and the criterion over the sample (see
// latent_class_logit.h).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "fsrc/core/worker_pool.h"
#include "fsrc/discrete/choice_data.h"
#include "fsrc/discrete/choice_layout.h"
#include "fsrc/discrete/latent_class_logit.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/numerics/packed_symmetric.h"

namespace tbk {

namespace {

// The rows of the kept situations, in order: situation s holds rows[first[s] .. first[s+1]).
struct KeptRows {
  // The leading 0 keeps one more entry here than there are situations, so every situation has an
  // end: sizes 3 and 2 give {0, 3, 5}.
  std::vector<int> first{0};
  std::vector<int> rows;
};
// Shared by the three row functions below; situation s is the s-th one noted since the last clear,
// counted from 0.
KeptRows Kept;

// The period's utilities V[0..n-1] of coefficients b and their derivatives dV[i K0 + k] in b.
// Logit: V_i = x_i'b. Regret: V_i = -sum_j sum_k<=KR ln(1 + exp(b_k (x_jk - x_ik))) + KR ln 2
// over the regret coefficients, plus x_i'b over the others.
void PeriodUtilities(const double* x, int n, int K0, int KR, const double* b,
                     std::vector<double>& V, std::vector<double>& dV) {
  V.assign(static_cast<std::size_t>(n), 0.0);
  dV.assign(static_cast<std::size_t>(n) * K0, 0.0);
  for (int i = 0; i < n; ++i) {
    const double* xi = x + static_cast<std::size_t>(i) * K0;
    double v = 0.0;
    // The linear coefficients fill slots KR..K0-1; with KR = 0 this loop is the whole utility.
    for (int k = KR; k < K0; ++k) {
      v += xi[k] * b[k];
      dV[static_cast<std::size_t>(i) * K0 + k] = xi[k];
    }
    for (int k = 0; k < KR; ++k) {
      // Starting at -ln 2 cancels the j = i term below, where d = 0 adds ln(1 + 1), so only the
      // other alternatives count.
      double regret = -std::log(2.0), slope = 0.0;
      for (int j = 0; j < n; ++j) {
        const double d = x[static_cast<std::size_t>(j) * K0 + k] - xi[k];
        const double a = b[k] * d;
        // ln(1 + e^a) and its derivative e^a / (1 + e^a), stable on both sides.
        regret += a > 0.0 ? a + std::log1p(std::exp(-a)) : std::log1p(std::exp(a));
        // At a very negative a, exp(-a) overflows to infinity and the quotient goes to 0, which is
        // the right limit.
        slope += d / (1.0 + std::exp(-a));
      }
      v -= regret;
      dV[static_cast<std::size_t>(i) * K0 + k] = -slope;
    }
    V[static_cast<std::size_t>(i)] = v;
  }
}

// ln of the period's response probability and q[i] = its derivative in V_i: the chosen mark, or
// frequencies (sum F_j ln P_j).
double PeriodResponse(const double* resp, int n, int response_form, const std::vector<double>& V,
                      std::vector<double>& q) {
  // Taking out the largest utility keeps exp in range: V = {1000, 1001} gives sum = 1 + e^-1 =
  // 1.368 and ls = 1001.313.
  double top = -1e300;
  for (int j = 0; j < n; ++j) top = std::max(top, V[static_cast<std::size_t>(j)]);
  double sum = 0.0;
  for (int j = 0; j < n; ++j) sum += std::exp(V[static_cast<std::size_t>(j)] - top);
  const double ls = top + std::log(sum);
  q.assign(static_cast<std::size_t>(n), 0.0);
  double ll = 0.0, total = 0.0;
  for (int j = 0; j < n; ++j) {
    const double F = response_form == 0 ? (resp[j] == 1.0 ? 1.0 : 0.0) : resp[j];
    // Entries at or below 1e-7 add to neither ll nor total; if none passes, the period contributes
    // 0 and q stays 0.
    if (F > 1e-7) {
      ll += F * (V[static_cast<std::size_t>(j)] - ls);
      q[static_cast<std::size_t>(j)] += F;
      total += F;
    }
  }
  // q_i = F_i - total P_i, which sums to 0: a first choice with P = {0.7, 0.3} gives q = {0.3,
  // -0.3}.
  for (int j = 0; j < n; ++j)
    q[static_cast<std::size_t>(j)] -= total * std::exp(V[static_cast<std::size_t>(j)] - ls);
  return ll;
}

}  // namespace

void ClearLatentClassRows() {
  // A fresh record puts back the leading 0 in first, which the next noted situation needs as its
  // start.
  Kept = KeptRows();
}

void NoteLatentClassRows(const ChoiceSituationDataRecord& s) {
  for (int p = 1; p <= s.size; ++p) Kept.rows.push_back(s.first_row + p - 1);
  Kept.first.push_back(static_cast<int>(Kept.rows.size()));
}

// The data rows of kept situation s (for the class-probability variables).
void LatentClassSituationRows(int s, std::vector<int>& rows) {
  rows.clear();
  // first.size() - 1 situations are held; an index outside them leaves rows empty.
  if (s < 0 || s + 1 >= static_cast<int>(Kept.first.size())) return;
  rows.assign(Kept.rows.begin() + Kept.first[static_cast<std::size_t>(s)],
              Kept.rows.begin() + Kept.first[static_cast<std::size_t>(s) + 1]);
}

// Mixes the class likelihoods by the class probabilities: out.pi is the prior, out.w the posterior
// given the responses, out.logl the log of the mixture. theta and out.g are read from slot 1. With
// C = 2, K0 = 3, nz = 2, the class blocks take 1..6, the class model 7..10 and any scales 11..12.
void EvaluateLatentClassUnit(const ChoiceModelParameterLayoutRecord& L,
                             const MixedLogitModelRecord& model, const MixedLogitUnit& u,
                             const double* theta, bool gradient, LatentClassUnitResult& out) {
  const LatentClassLogitSetupRecord& s = LatentClassSetup();
  const int C = s.C, K0 = s.K0, nz = s.nz;
  const int K = L.k;
  const int response_form = model.sample.response_form;
  out.pi.assign(static_cast<std::size_t>(C), 0.0);
  out.w.assign(static_cast<std::size_t>(C), 0.0);
  // Without gradient, out.g keeps whatever it held before.
  if (gradient) out.g.assign(static_cast<std::size_t>(K) + 1, 0.0);
  // The class probabilities.
  double top = -1e300;
  for (int c = 0; c < C; ++c) {
    double a = 0.0;
    for (int j = 0; j < nz; ++j)
      a += theta[s.membership_first + c * nz + j + 1] *
           u.z[static_cast<std::size_t>(s.z_offset + j)];
    out.pi[static_cast<std::size_t>(c)] = a;
    top = std::max(top, a);
  }
  double sum = 0.0;
  // The top class becomes exactly 1, so the sum is at least 1 and the division below cannot be by
  // zero.
  for (double& p : out.pi) sum += (p = std::exp(p - top));
  for (double& p : out.pi) p /= sum;
  // Each class's ln L_c and its score in the class's coefficients (as used).
  std::vector<double> lnjoint(static_cast<std::size_t>(C)), b(static_cast<std::size_t>(K0));
  std::vector<double> score(gradient ? static_cast<std::size_t>(C) * K0 : 0, 0.0);
  std::vector<double> V, dV, q;
  MixedUnitResult rp;
  const int KR = s.regret != 0 ? s.regret_count : 0;
  for (int c = 0; c < C; ++c) {
    // The scale enters through exp, so it stays positive, and a scale parameter of 0 gives lam =
    // 1.
    const double lam = s.scaled != 0 ? std::exp(theta[s.scale_first + c + 1]) : 1.0;
    for (int k = 0; k < K0; ++k) b[static_cast<std::size_t>(k)] = lam * theta[c * K0 + k + 1];
    double lnL = 0.0;
    // Moving theta on by c K0 puts class c's coefficient k in slot k, where the mixed logit reads
    // it. b and lam are not used on this path; the specification reports scaled classes with
    // random parameters as unbuilt.
    if (s.random_parameters != 0) {
      // The class's simulated likelihood: the mixed logit's over the class block.
      EvaluateMixedLogitUnit(L, model, u, theta + static_cast<std::ptrdiff_t>(c) * K0, gradient,
                             false, rp);
      lnL = rp.logl;
      if (gradient)
        std::copy(rp.g.begin() + 1, rp.g.begin() + 1 + K0,
                  score.begin() + static_cast<std::ptrdiff_t>(c) * K0);
    }
    for (int t = 0; t < u.Periods() && s.random_parameters == 0; ++t) {
      const int p0 = u.period_first[static_cast<std::size_t>(t)];
      const int n = u.period_first[static_cast<std::size_t>(t) + 1] - p0;
      const double* x = u.x.data() + static_cast<std::size_t>(p0) * K0;
      PeriodUtilities(x, n, K0, KR, b.data(), V, dV);
      lnL += PeriodResponse(u.response.data() + p0, n, response_form, V, q);
      if (!gradient) continue;
      // Chain rule: the score in b_k adds q_i dV_ik over the period's alternatives.
      for (int i = 0; i < n; ++i)
        for (int k = 0; k < K0; ++k)
          score[static_cast<std::size_t>(c) * K0 + k] +=
              q[static_cast<std::size_t>(i)] * dV[static_cast<std::size_t>(i) * K0 + k];
    }
    const double pi = out.pi[static_cast<std::size_t>(c)];
    // A probability that underflowed to 0 gets a huge negative log in place of -infinity, so its
    // weight comes out 0.
    lnjoint[static_cast<std::size_t>(c)] = (pi > 0.0 ? std::log(pi) : -1e300) + lnL;
  }
  // The likelihood of a long panel would underflow, so the mixture is summed relative to its
  // largest term: {-1000, -1002} gives w = {0.881, 0.119} and logl = -999.873.
  top = -1e300;
  for (double a : lnjoint) top = std::max(top, a);
  sum = 0.0;
  for (int c = 0; c < C; ++c)
    sum +=
        (out.w[static_cast<std::size_t>(c)] = std::exp(lnjoint[static_cast<std::size_t>(c)] - top));
  for (double& w : out.w) w /= sum;
  out.logl = top + std::log(sum);
  if (!gradient) return;
  for (int c = 0; c < C; ++c) {
    const double w = out.w[static_cast<std::size_t>(c)];
    const double lam = s.scaled != 0 ? std::exp(theta[s.scale_first + c + 1]) : 1.0;
    double along = 0.0;
    for (int k = 0; k < K0; ++k) {
      const double sk = score[static_cast<std::size_t>(c) * K0 + k];
      // sk is the derivative in b_k = lam theta_k, hence the factor lam; w weights the class by
      // its posterior.
      out.g[static_cast<std::size_t>(c * K0 + k + 1)] = w * lam * sk;
      along += theta[c * K0 + k + 1] * sk;
    }
    // The scale parameter moves all of the class's b_k together, each by lam theta_k, so its
    // derivative is the sum gathered in along.
    if (s.scaled != 0) out.g[static_cast<std::size_t>(s.scale_first + c + 1)] = w * lam * along;
    // Posterior less prior: pi = 0.5 and w = 0.881 give 0.381. These differences sum to 0 over the
    // classes.
    const double d = w - out.pi[static_cast<std::size_t>(c)];
    for (int j = 0; j < nz; ++j)
      out.g[static_cast<std::size_t>(s.membership_first + c * nz + j + 1)] =
          d * u.z[static_cast<std::size_t>(s.z_offset + j)];
  }
}

void ComputeLatentClassLogitCriterion(const CriterionRequest& request, Vec1<const double> b,
                                      CriterionOutput& out, const MixedCriterionData& data) {
  const MixedLogitModelRecord& model = data.sample;
  const ParameterFreeMapRecord& free_map = data.free_map;
  const int n = b.size();
  const MixedLogitSampleRecord& sample = model.sample;
  const ChoiceModelParameterLayoutRecord& L = data.layout;
  const int K = L.k;
  out.err = 0;
  std::vector<double> full = FullChoiceParameters(free_map, b.begin(), n, K);
  constexpr int kChunk = 16;
  SumUnitCriterion(
      request, sample, free_map, n, K, kChunk,
      [&](const MixedLogitUnit& u, double& logl, double* g) {
        // Each thread reuses its own buffers from unit to unit; the evaluation resets pi, w and g
        // on each call, so nothing carries over.
        thread_local LatentClassUnitResult r;
        EvaluateLatentClassUnit(L, model, u, full.data(), true, r);
        logl = r.logl;
        // Slot 0 of r.g is unused, so the K derivatives move down to g[0..K-1].
        std::copy(r.g.begin() + 1, r.g.end(), g);
      },
      out);
}

}  // namespace tbk

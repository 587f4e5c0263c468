#pragma once
// The observation terms a fitted one-equation choice model leaves at its estimates (the probit
// family, the logit family, the ordered models).

#include <algorithm>
#include <cstddef>
#include <vector>

#include "fsrc/core/workspace.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/separation_check.h"

namespace tbk {

// At the estimates: each observation's weighted log likelihood into LOGL_OBS (when the pre-scan
// made it) and the cluster sums of the weighted scores for the coefficient table, over the N
// observations of weights w[0..N-1], n parameters, count rows. make_terms() gives a block its
// own callable terms(o, ell, G) that forms observation o's log likelihood ell and scores
// G[1..n] and answers false when they cannot be formed (the walk ends at that observation).
// The terms are formed in blocks on the pool into slots of their own, then stored and summed
// in row order, so that any thread count gives the same sums.
template <typename MakeTerms>
void KeepChoiceObservationTerms(int N, const double* w, int n, int count, bool clustered,
                                MakeTerms make_terms) {
  const int logl_obs = FindVariable(EngineName("LOGL_OBS"));
  if (!clustered && logl_obs <= 1) return;
  const auto at = [](int i) { return static_cast<std::size_t>(i); };
  std::vector<double> ell(at(N), 0.0);
  std::vector<double> scores(clustered ? at(N) * at(n) : 0, 0.0);
  std::vector<char> ok(at(N), 0);
  CriterionBlockSums unused(0, false);
  SumCriterionOverBlocks(N, unused, [&](int first, int last, CriterionBlockSums&) {
    std::vector<double> G(at(n + 1), 0.0);
    auto terms = make_terms();
    for (int o = first; o < last; ++o) {
      ok[at(o)] = terms(o, ell[at(o)], G) ? 1 : 0;
      if (clustered) std::copy(G.begin() + 1, G.end(), scores.begin() + at(o) * at(n));
    }
    return 0;
  });
  StoreObservationTerms(count, logl_obs, clustered, n, [&](int k, ObservationTermsOut& out) {
    const int o = k - 1;
    if (o >= N || ok[at(o)] == 0) return false;
    const double wo = w[o];
    out.logl = wo * ell[at(o)];
    if (clustered)
      for (int j = 1; j <= n; ++j) out.g[j] = scores[at(o) * at(n) + at(j - 1)] * wo;
    return true;
  });
}

// The certain outcomes a separation check counts: the observations of positive weight w[o]
// (w[0..N-1]) whose log likelihood at the estimates is at least kCertainOutcomeLogLikelihood.
// make_terms() gives a block its own callable terms(o, ell) that forms observation o's log
// likelihood ell (false: not formed, or of no probability to speak of; not counted). Counted in
// blocks on the pool (a count: exact in any order).
template <typename MakeTerms>
int CountCertainOutcomes(int N, const double* w, MakeTerms make_terms) {
  CriterionBlockSums certain(0, false, 1);
  SumCriterionOverBlocks(N, certain, [&](int first, int last, CriterionBlockSums& sums) {
    auto terms = make_terms();
    for (int o = first; o < last; ++o) {
      double ell = 0.0;
      if (w[o] > 0.0 && terms(o, ell) && ell >= kCertainOutcomeLogLikelihood) sums.extra[1] += 1.0;
    }
    return 0;
  });
  return static_cast<int>(certain.extra[1]);
}

}  // namespace tbk

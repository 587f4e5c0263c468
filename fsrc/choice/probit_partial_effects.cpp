// The partial effects of PROBIT (see probit_partial_effects.h).
#include "fsrc/choice/probit_partial_effects.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/choice/jacobian_covariance.h"
#include "fsrc/core/engine_name.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/workspace.h"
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

constexpr int kComplementaryLogLog = 2;
constexpr int kGompertz = 6;
constexpr int kVarianceHeading = 2;
constexpr int kDummyHeading = 3;
constexpr int kSecondEquationHeading = 3;
constexpr int kGroupTableRows = 3;  // points from which the table of all groups is written

// The density f of the link at the index z and r = f'/f: the complementary log-log and
// Gompertz links with z bounded to [-100, 100] in place, else the normal at z as it is.
void LinkDensity(int link, double& z, double& f, double& r) {
  if (link == kComplementaryLogLog || link == kGompertz) {
    z = std::clamp(z, -100.0, 100.0);
    const double e = std::min(std::exp(link == kGompertz ? -z : z), 100.0);
    f = e * std::exp(-e);
    r = link == kGompertz ? e - 1.0 : 1.0 - e;
  } else {
    f = UnboundedNormalPdf(z);
    r = -z;
  }
}

// The effects (nv = K + K2 of them) and their Jacobian G (nv x n, by rows) at the point x
// (x[1..nv]); n the number of parameters.
void EffectsAt(const ProbitEffectsModel& m, const double* x, int n, Vec& d, Vec& G) {
  const int K = m.K;
  const int K2 = m.K2;
  const double* b = m.b;
  d.assign(Z(K + K2 + 1), 0.0);
  G.assign(Z((K + K2) * n + 1), 0.0);
  const Mat1<double> g(G, K + K2, n);
  double z1 = 0.0;
  for (int k = 1; k <= K; ++k) z1 += b[k] * x[k];
  if (m.type == kProbitEffectsPlain) {
    // f the density of the link at the index, r = f'/f.
    double f = 0.0, r = 0.0, z = z1;
    LinkDensity(m.link, z, f, r);
    for (int i = 1; i <= K; ++i) {
      d[Z(i)] = f * b[i];
      for (int j = 1; j <= K; ++j) g(i, j) = f * r * b[i] * x[j] + (i == j ? f : 0.0);
    }
    return;
  }
  if (m.type == kProbitEffectsRandom) {
    // The index and the effects scaled by s = sqrt(1 - Rho), Rho = b[K+1]; the last column
    // holds the derivatives with respect to Rho (ds/dRho = -1/(2s)).
    const double s = std::sqrt(std::max(1.0 - b[K + 1], 0.0));
    double f = 0.0, r = 0.0;
    double z = s * z1;
    LinkDensity(m.link, z, f, r);
    for (int i = 1; i <= K; ++i) {
      d[Z(i)] = s * f * b[i];
      for (int j = 1; j <= K; ++j) g(i, j) = s * f * ((i == j ? 1.0 : 0.0) + r * s * b[i] * x[j]);
      if (s > 0.0) g(i, K + 1) = -b[i] * f * (1.0 + r * z) / (2.0 * s);
    }
    return;
  }
  if (m.type == kProbitEffectsHeteroscedastic) {
    double gw = 0.0;
    for (int k = 1; k <= K2; ++k) gw += b[K + k] * x[K + k];
    const double s = std::exp(std::clamp(gw, -100.0, 100.0));
    const double z = z1 / s;
    const double f = UnboundedNormalPdf(z);
    for (int i = 1; i <= K; ++i) {
      d[Z(i)] = f * b[i] / s;
      for (int j = 1; j <= K; ++j) g(i, j) = f / s * ((i == j ? 1.0 : 0.0) - z * b[i] * x[j] / s);
      for (int l = 1; l <= K2; ++l) g(i, K + l) = f * b[i] * x[K + l] / s * (z * z - 1.0);
    }
    for (int i = 1; i <= K2; ++i) {
      const double gi = b[K + i];
      d[Z(K + i)] = -f * z * gi;
      for (int j = 1; j <= K; ++j) g(K + i, j) = -gi * f * (1.0 - z * z) * x[j] / s;
      for (int l = 1; l <= K2; ++l)
        g(K + i, K + l) = (i == l ? -f * z : 0.0) + gi * f * z * (1.0 - z * z) * x[K + l];
    }
    return;
  }
  // The two equations of partial observability: Prob = F(z1, z2) with g1, g2 its derivatives
  // with respect to the indices, g11, g12, g22 the second derivatives and g1r, g2r those with
  // respect to rho (rho 0 without the correlation).
  double z2 = 0.0;
  for (int k = 1; k <= K2; ++k) z2 += b[K + k] * x[K + k];
  double g1 = 0.0, g2 = 0.0, g11 = 0.0, g12 = 0.0, g22 = 0.0, g1r = 0.0, g2r = 0.0;
  if (m.type == kProbitEffectsIndependentEquations) {
    g1 = UnboundedNormalPdf(z1) * UnboundedNormalCdf(z2);
    g2 = UnboundedNormalCdf(z1) * UnboundedNormalPdf(z2);
    g11 = -z1 * g1;
    g22 = -z2 * g2;
    g12 = UnboundedNormalPdf(z1) * UnboundedNormalPdf(z2);
  } else {
    const double rho = b[K + K2 + 1];
    const double s = std::sqrt(1.0 - rho * rho);
    const double u1 = (z1 - rho * z2) / s;
    const double u2 = (z2 - rho * z1) / s;
    const double f2 = UnboundedNormalPdf(z1) * UnboundedNormalPdf(u2) / s;  // the bivariate density
    g1 = UnboundedNormalPdf(z1) * UnboundedNormalCdf(u2);
    g2 = UnboundedNormalPdf(z2) * UnboundedNormalCdf(u1);
    g11 = -z1 * g1 - rho * f2;
    g22 = -z2 * g2 - rho * f2;
    g12 = f2;
    g1r = f2 * (rho * z2 - z1) / (s * s);
    g2r = f2 * (rho * z1 - z2) / (s * s);
  }
  for (int i = 1; i <= K; ++i) {
    d[Z(i)] = g1 * b[i];
    for (int j = 1; j <= K; ++j) g(i, j) = (i == j ? g1 : 0.0) + b[i] * g11 * x[j];
    for (int j = 1; j <= K2; ++j) g(i, K + j) = b[i] * g12 * x[K + j];
    if (n > K + K2) g(i, n) = b[i] * g1r;
  }
  for (int i = 1; i <= K2; ++i) {
    const double bi = b[K + i];
    d[Z(K + i)] = g2 * bi;
    for (int j = 1; j <= K; ++j) g(K + i, j) = bi * g12 * x[j];
    for (int j = 1; j <= K2; ++j) g(K + i, K + j) = (i == j ? g2 : 0.0) + bi * g22 * x[K + j];
    if (n > K + K2) g(K + i, n) = bi * g2r;
  }
}

// A variable in both lists: both rows get the total effect and the sum of the two Jacobian
// rows (so that its variance is V_ii + V_jj + 2 V_ij).
void CombineSharedVariables(const ProbitEffectsModel& m, int n, Vec& d, Vec& G) {
  const Mat1<double> g(G, m.K + m.K2, n);
  for (int i = 1; i <= m.K; ++i)
    for (int j = m.K + 1; j <= m.K + m.K2; ++j) {
      if (m.list[i] != m.list[j]) continue;
      const double total = d[Z(i)] + d[Z(j)];
      d[Z(i)] = d[Z(j)] = total;
      for (int c = 1; c <= n; ++c) {
        const double sum = g(i, c) + g(j, c);
        g(i, c) = g(j, c) = sum;
      }
    }
}

void WriteBox(bool average, const EngineName* label) {
  const std::string rule = "+-------------------------------------------+";
  ClearPageBuffer();
  WriteOutputLine("");
  WriteOutputLine(rule);
  WriteOutputLine("| Partial derivatives of E[y] = F[*]  with  |");
  WriteOutputLine("| respect to the vector of characteristics  |");
  WriteOutputLine(average ? "| Average partial effects for sample obs.   |"
                          : "| They are computed at the means of the Xs  |");
  if (label != nullptr)
    WriteOutputFormat("('| Observations used for means are ',A8,'  |')", {label->padded()});
  WriteOutputLine(rule);
}

}  // namespace

void ReportProbitPartialEffects(const ProbitEffectsModel& model) {
  const int K = model.K;
  const int nv = K + model.K2;
  const int n =
      nv + (model.type == kProbitEffectsCorrelatedEquations || model.type == kProbitEffectsRandom
                ? 1
                : 0);
  const double* b = model.b;

  // The means of the listed variables over the current sample, then the evaluation points.
  Vec means(Z(nv + 1), 0.0);
  int N = 0;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    for (int k = 1; k <= nv; ++k) means[Z(k)] += CurrentObservation[At(model.list[k])];
    ++N;
  });
  if (N == 0) return;
  for (int k = 1; k <= nv; ++k) means[Z(k)] /= N;
  int points = 0, err = 0;
  Vec P(Z(nv * kPartialEffectsPoints + 1), 0.0);
  std::vector<EngineName> labels(Z(kPartialEffectsPoints + 1));
  SetUpPartialEffects(nv, model.list, means.data(), points, P.data(), labels.data(), err);
  if (err != 0 || points < 1) return;

  // The row codes: the first list, then the second under its heading; binary regressors of
  // the plain model are flagged (and marked "#") by the sample scan.
  std::vector<int> codes(Z(nv + 1), 0);
  for (int k = 1; k <= nv; ++k) codes[Z(k)] = model.list[k];
  const bool plain = model.type == kProbitEffectsPlain;
  std::vector<ParameterBlock> blocks;
  DummyRegressorFlagsRecord flags;
  if (plain) {
    Vec d, G, x(means);
    EffectsAt(model, x.data(), n, d, G);
    FlagDummyRegressors(codes.data(), K, b, d.data(), G.data(), x.data(), kDummyEffectsProbit,
                        flags);
    // The rows the scan marked go under the dummy heading, which marks them "#".
    for (int k = 1; k <= nv; ++k)
      if (codes[Z(k)] >= kDummyRegressorMark) {
        codes[Z(k)] -= kDummyRegressorMark;
        blocks.push_back({k, kDummyHeading, "Dummy variable"});
      }
  } else if (model.K2 > 0) {
    const bool het = model.type == kProbitEffectsHeteroscedastic;
    blocks.push_back({K + 1, het ? kVarianceHeading : kSecondEquationHeading,
                      het ? "Variance function" : "Index function for second equation"});
  }
  const bool average = plain && model.link == 0 && points == 1;

  Vec all(Z(nv * points + 1), 0.0);
  for (int p = 1; p <= points; ++p) {
    Vec x(Z(nv + 1), 0.0);
    for (int k = 1; k <= nv; ++k) x[Z(k)] = P[Z(k + (p - 1) * nv)];
    Vec d, G;
    if (average) {
      // Each observation's effects (a binary regressor's discrete change at the observation's
      // values), averaged over the sample.
      Vec di, Gi, xi(Z(nv + 1), 0.0);
      d.assign(Z(nv + 1), 0.0);
      G.assign(Z(nv * n + 1), 0.0);
      std::vector<int> plain_codes(Z(nv + 1), 0);
      for (int k = 1; k <= nv; ++k) plain_codes[Z(k)] = model.list[k];
      WalkSample(DataAreaShape.SampleCount, [&](int) {
        for (int k = 1; k <= nv; ++k) xi[Z(k)] = CurrentObservation[At(model.list[k])];
        EffectsAt(model, xi.data(), n, di, Gi);
        FlagDummyRegressors(plain_codes.data(), K, b, di.data(), Gi.data(), xi.data(),
                            kDummyEffectsSkipScan + kDummyEffectsProbit, flags);
        for (int k = 1; k <= nv; ++k) d[Z(k)] += di[Z(k)];
        for (int k = 1; k <= nv * n; ++k) G[Z(k)] += Gi[Z(k)];
      });
      for (int k = 1; k <= nv; ++k) d[Z(k)] /= N;
      for (int k = 1; k <= nv * n; ++k) G[Z(k)] /= N;
    } else {
      EffectsAt(model, x.data(), n, d, G);
      if (plain)
        FlagDummyRegressors(codes.data(), K, b, d.data(), G.data(), x.data(),
                            kDummyEffectsSkipScan + kDummyEffectsProbit, flags);
      else
        CombineSharedVariables(model, n, d, G);
    }
    Vec Vd = JacobianCovariance(G, model.V, nv, n);
    for (int k = 1; k <= nv; ++k) all[Z(k + (p - 1) * nv)] = d[Z(k)];

    WriteBox(average, average ? nullptr : &labels[Z(p)]);
    EstimationResult table;
    table.b.assign(d.begin(), d.begin() + nv + 1);
    table.V = std::move(Vd);
    table.codes = codes;
    table.blocks = blocks;
    table.aux = x;
    table.results_header = false;
    table.door = TableDoor::kPartialEffects;
    table.marker = 0;
    PublishTable(table);
  }

  // Three points or more: the effects of every point side by side.
  if (points >= kGroupTableRows) {
    std::vector<int> plain_codes(Z(nv + 1), 0);
    for (int k = 1; k <= nv; ++k) plain_codes[Z(k)] = model.list[k];
    PrintMarginalEffectsTable(nv, plain_codes.data(), labels.data(), EngineName("Probit"),
                              all.data(), points);
  }
}

}  // namespace tbk

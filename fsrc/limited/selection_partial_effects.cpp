// Partial effects of the selection model's conditional mean (see selection_partial_effects.h).
#include "fsrc/limited/selection_partial_effects.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "fsrc/core/output.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/normal_logistic.h"

namespace tbk {

namespace {

// Works out how the conditional mean Xb + c*lambda responds to each variable, with standard
// errors, and publishes the result as a table. SelectionLambdaSlopes gives the derivatives of
// lambda at the means for whatever alpha it is passed. The report calls it at the estimates and
// again at shifted values to learn how those derivatives vary with alpha. Each effect then carries
// its value and its gradients, from which the delta method builds one covariance matrix over the
// direct, indirect and total rows.
constexpr int kOne = 1;
constexpr double kIndexBound = 7.0;

// lambda and its derivative with respect to its argument v: m = phi/Phi (or -phi/(1 - Phi)
// for the observations with z = 0), dm/dv = -m (m + v).
void MillsAndSlope(double v, bool zero, double& m, double& dm) {
  double pdf = 0.0, m0 = 0.0, m1 = 0.0;
  NormalCdfPdfMills(v, pdf, m0, m1);
  m = zero ? m0 : m1;
  // The same expression holds for both signs of lambda. At v = 0, m is 0.798 or -0.798 and dm is
  // -0.637 either way.
  dm = -m * (m + v);
}

}  // namespace

// alpha is an argument apart from in.alpha so that the caller can shift one coefficient at a time.
// In the multinomial case it holds blocks of nW values, outcome j's starting at j * nW.
Vec SelectionLambdaSlopes(const SelectionEffectsInput& in, const Vec& alpha) {
  const int nW = static_cast<int>(in.W.size());
  Vec D(Z(nW), 0.0);
  if (in.outcomes > 0) {
    // P_j proportional to exp(alpha_j'w) (block 0 is outcome 0's and not used); J* =
    // Phi^-1(P_s), lambda = phi(J*)/P_s, d J*/d w = P_s (alpha_s - sum_j P_j alpha_j)/phi(J*).
    const int L = in.outcomes;
    Vec a(Z(L) + 1, 0.0);
    // Starting at 0 counts outcome 0's index among the candidates. Subtracting the largest index
    // keeps each exponential at or below 1: an index of 800 gives exp(0), not an overflow.
    double top = 0.0;
    for (int j = 1; j <= L; ++j) {
      for (int l = 0; l < nW; ++l) a[Z(j)] += alpha[Z(j * nW + l)] * in.wbar[Z(l)];
      top = std::max(top, a[Z(j)]);
    }
    double sum = std::exp(-top);
    for (int j = 1; j <= L; ++j) sum += std::exp(a[Z(j)] - top);
    Vec P(Z(L) + 1, 0.0);
    P[0] = std::exp(-top) / sum;
    for (int j = 1; j <= L; ++j) P[Z(j)] = std::exp(a[Z(j)] - top) / sum;
    const double Ps = P[Z(in.selected)];
    double js = 0.0, phi = 0.0;
    int status = 0;
    InverseNormalCdf(Ps, js, phi, status);
    double m = 0.0, dm = 0.0;
    MillsAndSlope(js, false, m, dm);
    for (int l = 0; l < nW; ++l) {
      double abar = 0.0;
      for (int j = 1; j <= L; ++j) abar += P[Z(j)] * alpha[Z(j * nW + l)];
      D[Z(l)] = dm * Ps * (alpha[Z(in.selected * nW + l)] - abar) / phi;
    }
    return D;
  }
  double a = 0.0;
  for (int l = 0; l < nW; ++l) a += alpha[Z(l)] * in.wbar[Z(l)];
  // Beyond the bound the slope is the one at the bound, not zero: an index of 9 is evaluated as 7.
  a = std::clamp(a, -kIndexBound, kIndexBound);
  double factor = 1.0;  // d a*/d a
  if (in.logit) a = LogisticIndexOnNormalScale(a, factor);
  double m = 0.0, dm = 0.0;
  MillsAndSlope(a, in.zero_selected, m, dm);
  for (int l = 0; l < nW; ++l) D[Z(l)] = dm * factor * alpha[Z(l)];
  return D;
}

void ReportSelectionPartialEffects(const SelectionEffectsInput& in) {
  const int K = static_cast<int>(in.reg.size());
  const int n = K + 1;
  const int nW = static_cast<int>(in.W.size());
  const int nA = static_cast<int>(in.alpha.size());
  // b holds the K slopes followed by lambda's coefficient, and V is n x n in that same order.
  const double c = in.b[Z(K)];
  const Vec D = SelectionLambdaSlopes(in, in.alpha);
  // d D_l / d alpha by central differences: DA[l][j].
  Vec DA(Z(nW) * Z(nA), 0.0);
  for (int j = 0; j < nA; ++j) {
    // The step grows with the coefficient, with a floor: alpha = 20 moves by 2e-4, alpha = 0.3 by
    // 1e-5. alpha acts on a slope both directly and through the index, and the differences pick up
    // both.
    const double h = 1e-5 * std::max(1.0, std::fabs(in.alpha[Z(j)]));
    Vec up = in.alpha, down = in.alpha;
    up[Z(j)] += h;
    down[Z(j)] -= h;
    const Vec Du = SelectionLambdaSlopes(in, up);
    const Vec Dd = SelectionLambdaSlopes(in, down);
    for (int l = 0; l < nW; ++l) DA[Z(l) * Z(nA) + Z(j)] = (Du[Z(l)] - Dd[Z(l)]) / (2.0 * h);
  }
  // The rows: each effect's value, its gradients with respect to (b, c) and to alpha.
  struct Row {
    int variable = 0;
    double value = 0.0;
    double mean = 0.0;
    // gb has n entries, the last for c; ga has one entry for each element of alpha.
    Vec gb, ga;
  };
  std::vector<Row> direct, indirect, total;
  auto selection_index = [&](int v) {
    for (int l = 0; l < nW; ++l)
      if (in.W[Z(l)] == v) return l;
    return -1;
  };
  auto indirect_row = [&](int l, Row& r) {
    // Adds to the row instead of setting it, so a zero row becomes the indirect effect and a
    // direct row becomes the total.
    r.value += c * D[Z(l)];
    r.gb[Z(K)] += D[Z(l)];
    for (int j = 0; j < nA; ++j) r.ga[Z(j)] += c * DA[Z(l) * Z(nA) + Z(j)];
  };
  for (int k = 0; k < K; ++k) {
    if (in.reg[Z(k)] == kOne) continue;
    Row r{in.reg[Z(k)], in.b[Z(k)], in.xbar[Z(k)], Vec(Z(n), 0.0), Vec(Z(nA), 0.0)};
    r.gb[Z(k)] = 1.0;
    // The copy must be stored before indirect_row changes r. With b = 0.5, c = 2 and a lambda
    // slope of -0.1, direct keeps 0.5 while total receives 0.3.
    direct.push_back(r);
    const int l = selection_index(in.reg[Z(k)]);
    if (l >= 0) {
      indirect_row(l, r);
      total.push_back(r);
    }
  }
  for (int l = 0; l < nW; ++l) {
    if (in.W[Z(l)] == kOne) continue;
    Row r{in.W[Z(l)], 0.0, in.wbar[Z(l)], Vec(Z(n), 0.0), Vec(Z(nA), 0.0)};
    indirect_row(l, r);
    indirect.push_back(r);
  }
  const int rows = static_cast<int>(direct.size() + indirect.size() + total.size());
  if (rows == 0) return;

  for (const char* line : {"+-------------------------------------------+",
                           "| Partial effects of E[y] = Xb + c*L   with |",
                           "| respect to the vector of characteristics. |",
                           "| They are computed at the means of the Xs. |",
                           "| Means for direct effects are for selected |",
                           "| observations.  Means for indirect effects |",
                           "| are the  full sample used for the probit. |",
                           "| If a variable appears in both Xb and in L |",
                           "| the second  effect shown in the  table is |",
                           "| b+c*dL/dx =direct effect+indirect effect. |",
                           "+-------------------------------------------+"})
    WriteOutputLine(line);

  EstimationResult table;
  // The table's arrays are 1-based, with slot 0 unused; V is stored by rows, shifted by one.
  table.b.assign(Z(rows) + 1, 0.0);
  table.V.assign(Z(rows) * Z(rows) + 1, 0.0);
  table.codes.assign(Z(rows) + 1, 0);
  table.aux.assign(Z(rows) + 1, 0.0);
  std::vector<const Row*> all;
  // The order here must match the block starts set below. The pointers refer into the three
  // vectors, which must not grow from here on.
  for (const Row& r : direct) all.push_back(&r);
  for (const Row& r : indirect) all.push_back(&r);
  for (const Row& r : total) all.push_back(&r);
  for (int i = 0; i < rows; ++i) {
    const Row& ri = *all[Z(i)];
    table.b[Z(i) + 1] = ri.value;
    table.codes[Z(i) + 1] = ri.variable;
    table.aux[Z(i) + 1] = ri.mean;
    for (int j = 0; j < rows; ++j) {
      const Row& rj = *all[Z(j)];
      // The delta method: one quadratic form in the covariance of (b, c) plus one in that of
      // alpha, with no cross term between the two sets. It is computed for each pair of rows, so
      // covariances between effects are filled in too.
      double s = 0.0;
      for (int p = 0; p < n; ++p)
        for (int q = 0; q < n; ++q) s += ri.gb[Z(p)] * in.V[Z(p) * Z(n) + Z(q)] * rj.gb[Z(q)];
      for (int p = 0; p < nA; ++p)
        for (int q = 0; q < nA; ++q) s += ri.ga[Z(p)] * in.Va[Z(p) * Z(nA) + Z(q)] * rj.ga[Z(q)];
      table.V[Z(i) * Z(rows) + Z(j) + 1] = s;
    }
  }
  const int nd = static_cast<int>(direct.size());
  const int ni = static_cast<int>(indirect.size());
  // Each block gives its first row, and empty ones are left out. With 3 direct and 2 indirect rows
  // the blocks start at 1, 4 and 6.
  if (nd > 0) table.blocks.push_back({1, 1, "Direct effects in the regression"});
  if (ni > 0)
    table.blocks.push_back({nd + 1, 2, "Indirect effects in LAMBDA (means are for all obs.)"});
  if (!total.empty())
    table.blocks.push_back({nd + ni + 1, 4, "Total effect for variables in both parts"});
  table.results_header = false;
  table.door = TableDoor::kPartialEffects;
  table.marker = 0;
  ClearPageBuffer();
  PublishTable(table);
}

}  // namespace tbk

// MPROBIT's conditional-mean partial effects (see mprobit_effects.h).
#include "fsrc/choice/mprobit_effects.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/results_boxes.h"
#include "fsrc/numerics/eigenvalues.h"
#include "fsrc/numerics/ghk.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/random.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {
namespace {

constexpr double kSmallestProbability = 1e-9;
constexpr double kInfiniteLimit = 1e10;
constexpr int kFewestReplications = 50;
constexpr int kFewestUsable = 20;
constexpr int kZeroConditionalMean = 586;
constexpr int kShownEquations = 5;
constexpr int kHeadedEquations = 10;
// The Halton point before the first of the draws.
constexpr long long kFirstPoint = 10;

// P(e_i < a_i for the equations in `which`) with its derivatives in those a_i (dP[k] for the
// k-th of them), under the correlations R (M x M by rows).
double OrthantProbability(int M, const std::vector<int>& which, const Vec& R, const double* a,
                          int replications, double* dP) {
  const int n = static_cast<int>(which.size());
  Vec V(Z(n * (n + 1) / 2 + n * n + n + 1)), lower(Z(n + 1), -kInfiniteLimit), upper(Z(n + 1));
  Vec u(Z(replications * n));
  FillGhkHaltonUniforms(replications, n, kFirstPoint, u.data());
  const auto simulate = [&] {
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= i; ++j)
        V[Z(PackedIndex(i, j))] = R[Z((which[Z(i - 1)] - 1) * M + which[Z(j - 1)])];
    return GhkRectangleProbability(replications, n, V.data(), lower.data(), upper.data(), u.data());
  };
  for (int i = 1; i <= n; ++i) upper[Z(i)] = a[which[Z(i - 1)]];
  const double P = simulate();
  for (int i = 1; i <= n; ++i) {
    const double keep = upper[Z(i)];
    const double h = std::max(1e-6, 1e-4 * std::fabs(keep));
    upper[Z(i)] = keep - h;
    const double down = simulate();
    upper[Z(i)] = keep + h;
    const double up = simulate();
    upper[Z(i)] = keep;
    dP[i - 1] = (up - down) / (2.0 * h);
  }
  return P;
}

// The union of the equations' regressors (equation 1's first) and each slope position's place
// in it.
struct UnionList {
  std::vector<int> vars;
  std::vector<int> of_slope;  // 1..K1 -> 0-based union index
};

UnionList BuildUnion(const MprobitEffectsInput& in) {
  UnionList u;
  u.of_slope.assign(Z(in.K1 + 1), 0);
  int k = 0;
  for (const auto& list : in.rhs)
    for (int v : list) {
      auto at = std::find(u.vars.begin(), u.vars.end(), v);
      if (at == u.vars.end()) {
        u.vars.push_back(v);
        at = u.vars.end() - 1;
      }
      u.of_slope[Z(++k)] = static_cast<int>(at - u.vars.begin());
    }
  return u;
}

// BM (M x NU by rows, 0-based) from the slopes b(1..K1).
Vec CoefficientMatrix(const MprobitEffectsInput& in, const UnionList& u, const double* b) {
  const int NU = static_cast<int>(u.vars.size());
  Vec BM(Z(in.M * NU), 0.0);
  int k = 0;
  for (int i = 0; i < in.M; ++i)
    for (std::size_t j = 0; j < in.rhs[Z(i)].size(); ++j) {
      ++k;
      BM[Z(i * NU + u.of_slope[Z(k)])] += b[k];
    }
  return BM;
}

// L (K x K by rows, 0-based): the symmetric square root of the slopes' covariance, from its
// eigenvalues in absolute value.
Vec CovarianceRoot(const MprobitEffectsInput& in) {
  const int K = in.K1, n = in.K1 + in.M * (in.M - 1) / 2;
  Vec A(Z(K * (K + 1) / 2 + 2 * K + 1), 0.0), E(Z(K * K + K + 1), 0.0);
  const Mat1<const double> v(in.V, n, n);
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= i; ++j) A[Z(PackedIndex(i, j))] = v(i, j);
  ComputeEigenJacobi(K, A.data(), E.data());
  Vec L(Z(K * K), 0.0);
  const Mat1<const double> vectors(E, K, K);  // eigenvector k in row k
  for (int k = 1; k <= K; ++k) {
    const double s = std::sqrt(std::fabs(A[Z(k)]));
    for (int i = 1; i <= K; ++i)
      for (int j = 1; j <= K; ++j) L[Z((i - 1) * K + j - 1)] += s * vectors(k, i) * vectors(k, j);
  }
  return L;
}

void WriteEquationReport(const MprobitEffectsInput& in, const UnionList& u, int m, double CE,
                         const Vec& BM, const Vec& xbar, const Vec& effect, int B) {
  const int M = in.M, NU = static_cast<int>(u.vars.size());
  std::vector<std::string> box = {
      recio::FormatLine("('Partials of E[y',I2.2,'|other vars=1,X] wrt X')", {m}),
      "Computed at the means of all RHS vars.",
      recio::FormatLine("('Conditional mean is Prob[',A8,'=1] given')",
                        {PaddedVariableName(in.y[Z(m - 1)])}),
      recio::FormatLine("('others in ',A8,' through ',A8,' = 1.')",
                        {PaddedVariableName(in.y[0]), PaddedVariableName(in.y[Z(M - 1)])}),
      recio::FormatLine("('Estimate of conditional mean =',F8.5)", {CE})};
  if (M > kShownEquations) box.emplace_back("(Effects are complete. Only 5 eqns shown.)");
  for (std::string& line : box) line.erase(0, line.find_first_not_of(' '));
  WriteOutputLine("");
  WriteFramedBox(box, 46);
  const std::string rule =
      "+--------+---------+---------+---------+---------+---------+---------+---------+";
  WriteOutputLine(
      "+--------+---------+-------------------------------------------------+---------+");
  WriteOutputLine(
      "|        |Mean of  |---------- Coefficient in Equation --------------|Marginal |");
  std::string head = "|Variable|Variable ";
  for (int i = 1; i <= kShownEquations; ++i)
    head += recio::FormatLine("('| ',A8)",
                              {i <= M ? PaddedVariableName(in.y[Z(i - 1)]) : std::string(8, ' ')});
  WriteOutputLine(head + "|Effect   |");
  WriteOutputLine(rule);
  for (int v = 0; v < NU; ++v) {
    const std::string name = PaddedVariableName(u.vars[Z(v)]);
    std::vector<recio::FormatItem> values{name, xbar[Z(v)]};
    for (int i = 0; i < kShownEquations; ++i) values.emplace_back(i < M ? BM[Z(i * NU + v)] : 0.0);
    values.emplace_back(u.vars[Z(v)] == 1 ? 0.0 : effect[Z(v)]);
    WriteOutputLine(recio::FormatLine("('|',A8,7('|',F9.6),'|')", values));
  }
  WriteOutputLine(rule);
  WriteOutputLine(recio::FormatLine("('Std.Errors are based on ',I3,' bootstrap reps.')", {B}));
}

// What the replications of every equation share.
struct EffectsSetting {
  const MprobitEffectsInput& in;
  UnionList u;
  int NU = 0;
  Vec xbar;  // the union variables' means
  Vec R;     // M x M by rows, 1-based
  Vec L;     // the root of the slopes' covariance
};

// BM at slopes b + L z, z K1 standard normal draws of the engine's generator.
Vec DrawnCoefficients(const EffectsSetting& e) {
  const int K = e.in.K1;
  Vec z(Z(K + 1), 0.0), b(Z(K + 1), 0.0);
  for (int k = 1; k <= K; ++k) DrawRandom(z[Z(k)], 2);
  for (int i = 1; i <= K; ++i) {
    double s = e.in.b[Z(i)];
    for (int j = 1; j <= K; ++j) s += e.L[Z((i - 1) * K + j - 1)] * z[Z(j)];
    b[Z(i)] = s;
  }
  return CoefficientMatrix(e.in, e.u, b.data());
}

// The conditional mean E of equation m and its effects pe (per union variable) at the means,
// under the coefficients BM; false when either probability is not above 1e-9.
bool EffectsAt(const EffectsSetting& e, int m, const Vec& BM, Vec& pe, double& E) {
  const int M = e.in.M, NU = e.NU;
  Vec a(Z(M + 1), 0.0), dall(Z(M), 0.0), doth(Z(M), 0.0);
  for (int i = 1; i <= M; ++i)
    for (int v = 0; v < NU; ++v) a[Z(i)] += BM[Z((i - 1) * NU + v)] * e.xbar[Z(v)];
  double P_all = 0.0, P_oth = 0.0;
  if (!MprobitConditionalMean(M, m, e.R, a.data(), e.in.replications, E, dall.data(), doth.data(),
                              P_all, P_oth))
    return false;
  pe.assign(Z(NU), 0.0);
  for (int v = 0; v < NU; ++v) {
    for (int i = 1; i <= M; ++i)
      pe[Z(v)] += (dall[Z(i - 1)] - E * doth[Z(i - 1)]) * BM[Z((i - 1) * NU + v)];
    pe[Z(v)] /= P_oth;
  }
  return true;
}

// The effects and their variances as a coefficient table over the K1 slope positions, one
// section per equation (ONE 0).
void PostEquationEffects(const EffectsSetting& e, const Vec& PE, const Vec& variance) {
  const MprobitEffectsInput& in = e.in;
  const int K = in.K1;
  EstimationResult t;
  t.b.assign(Z(K + 1), 0.0);
  t.V.assign(Z(K + 1), 0.0);
  t.form = CovarianceForm::kVariances;
  t.codes.assign(Z(K + 2), 0);
  t.aux.assign(Z(K + 4), 0.0);
  int k = 0;
  for (int i = 1; i <= in.M; ++i) {
    if (i <= kHeadedEquations)
      t.blocks.push_back(
          {k + 1, i,
           recio::FormatLine("('Index function for ',A8)", {PaddedVariableName(in.y[Z(i - 1)])})});
    for (int var : in.rhs[Z(i - 1)]) {
      ++k;
      t.codes[Z(k)] = var;
      t.aux[Z(k)] = in.means[Z(k)];
      if (var == 1) continue;
      const int v = e.u.of_slope[Z(k)];
      t.b[Z(k)] = PE[Z(v)];
      t.V[Z(k)] = variance[Z(v)];
    }
  }
  t.results_header = false;
  t.door = TableDoor::kPartialEffects;
  t.marker = 0;
  t.heading_labels = MprobitTableHeading();
  // The box and the table above stand for the page's head: nothing of the model's own.
  ClearPageBuffer();
  PublishTable(t);
}

}  // namespace

bool MprobitConditionalMean(int M, int m, const Vec& R, const double* a, int replications,
                            double& E, double* dP_all, double* dP_oth, double& P_all,
                            double& P_oth) {
  std::vector<int> all, others;
  for (int i = 1; i <= M; ++i) {
    all.push_back(i);
    if (i != m) others.push_back(i);
  }
  Vec d_oth(Z(M), 0.0);
  P_all = OrthantProbability(M, all, R, a, replications, dP_all);
  P_oth = 1.0;
  if (!others.empty()) P_oth = OrthantProbability(M, others, R, a, replications, d_oth.data());
  // The derivatives of the others' probability, with 0 at equation m.
  for (int i = 1, k = 0; i <= M; ++i) dP_oth[i - 1] = i == m ? 0.0 : d_oth[Z(k++)];
  if (!(P_all > kSmallestProbability) || !(P_oth > kSmallestProbability)) return false;
  E = P_all / P_oth;
  return true;
}

bool ReportMultivariateProbitEffects(const MprobitEffectsInput& in) {
  const int M = in.M, K = in.K1;
  EffectsSetting e{.in = in, .u = BuildUnion(in), .NU = 0, .xbar = {}, .R = {}, .L = {}};
  e.NU = static_cast<int>(e.u.vars.size());
  e.xbar.assign(Z(e.NU), 0.0);
  for (int k = K; k >= 1; --k) e.xbar[Z(e.u.of_slope[Z(k)])] = in.means[Z(k)];
  e.R.assign(Z(M * M + 1), 0.0);
  const Mat1<double> correlation(e.R, M, M);
  for (int i = 1, k = 0; i <= M; ++i) {
    correlation(i, i) = 1.0;
    for (int j = 1; j < i; ++j) {
      const double r = in.b[Z(K + ++k)];
      correlation(i, j) = correlation(j, i) = r;
    }
  }
  e.L = CovarianceRoot(in);
  const int B = in.bootstrap > kFewestReplications ? in.bootstrap : kFewestReplications;
  const Vec BM0 = CoefficientMatrix(in, e.u, in.b.data());
  for (int m = 1; m <= M; ++m) {
    Vec S1(Z(e.NU), 0.0), S2(Z(e.NU), 0.0), PE(Z(e.NU), 0.0), pe;
    int c = B;
    double CE0 = 0.0, E = 0.0;
    for (int r = 1; r <= B; ++r) {
      if (!EffectsAt(e, m, DrawnCoefficients(e), pe, E)) {
        --c;
        continue;
      }
      for (int v = 0; v < e.NU; ++v) {
        S1[Z(v)] += pe[Z(v)];
        S2[Z(v)] += pe[Z(v)] * pe[Z(v)];
      }
    }
    // The last replication: the estimates themselves.
    if (EffectsAt(e, m, BM0, pe, E)) {
      PE = pe;
      CE0 = E;
    } else {
      --c;
    }
    if (c < kFewestUsable) {
      int err = 0;
      ReportErrorText(kZeroConditionalMean, "Estimated E[y1|y2,...]=0. Cannot compute partials.",
                      err);
      return false;
    }
    Vec variance(Z(e.NU), 0.0);
    for (int v = 0; v < e.NU; ++v) {
      const double mean = S1[Z(v)] / c;
      variance[Z(v)] = (S2[Z(v)] - c * mean * mean) / c + (mean - PE[Z(v)]) * (mean - PE[Z(v)]);
    }
    WriteEquationReport(in, e.u, m, CE0, BM0, e.xbar, PE, B);
    PostEquationEffects(e, PE, variance);
  }
  return true;
}

}  // namespace tbk

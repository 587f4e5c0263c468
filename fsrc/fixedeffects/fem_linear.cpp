// REGRESS;FEM: the within estimator and the fit with group-specific slopes (fem_linear.h).
// The closed form needs no iterations: the linear family's routine gives b, (X'MX)^-1 and the
// sum of squares; the covariance is s^2 (X'MX)^-1 with s^2 = SSE/(n - parameters), the
// parameters being every group's own terms and the common slopes (the degrees of freedom of
// least squares with group dummies).
#include "fsrc/fixedeffects/fem_linear.h"
#include "fsrc/estimation/records/family_handovers.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/engine_name.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/optimizer/start_value_model.h"
#include "fsrc/estimation/records/linear_model_hooks.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/fixedeffects/fixed_effects_model_internal.h"
#include "fsrc/numerics/index.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr int kMaxInteractions = 4;
constexpr double kLogTwoPiPlusOne = 2.8378770664093453;

// The second list: the variables whose slopes are group-specific. False after error 602.
bool ReadInteractions(const FemModel& m, std::vector<int>& z) {
  const ModelVariableListRecord& L = ModelVariableList;
  for (int i = 1; i <= L.instrument_count; ++i)
    z.push_back(L.entry[Z(L.lhs_count + L.rhs_count + i)]);
  if (static_cast<int>(z.size()) > kMaxInteractions)
    return RefuseWithText(602, "Cannot interact fixed effects with > 4 variables");
  for (int v : z)
    if (v == 1 || std::find(m.reg.begin(), m.reg.end(), v) != m.reg.end())
      return RefuseWithText(602, "Z(i) must be different from X(i) in FEM");
  return true;
}

// The pooled least-squares standard deviation of y on the regressors and ONE (the first
// line of the comparison under the table).
double PooledSigma(const FemModel& m, const FemData& d) {
  Vec bs;
  double s = 0.0;
  return fixed_effects_model_internal::FitPooledLeastSquares(m, d, bs, s) ? s : 0.0;
}

// Each group's own coefficients, nz + 1 per group: the constant, the mean of y - x'b over its
// rows, or with group-specific slopes the group's least-squares coefficients on (ONE, z) of
// y - x'b. zv holds the z values by row (nz per row). 0 for a group left out.
Vec GroupCoefficients(const FemModel& m, const FemData& d, const Vec& b, const Vec& zv, int nz,
                      const std::vector<int>& excluded) {
  const int q = nz + 1;
  Vec alpha(Z(d.G) * Z(q), 0.0);
  for (int g = 0; g < d.G; ++g) {
    if (excluded[Z(g)] != 0) continue;
    Vec A(Z(q * q), 0.0), c(Z(q), 0.0), w(Z(q), 0.0);
    for (int r = d.start[Z(g)]; r < d.start[Z(g + 1)]; ++r) {
      double u = d.y[Z(r)];
      for (int k = 1; k <= m.nreg; ++k) u -= b[Z(k)] * d.x[Z(r) * Z(m.nreg) + Z(k - 1)];
      w[0] = 1.0;
      for (int j = 1; j < q; ++j) w[Z(j)] = zv[Z(r) * Z(nz) + Z(j - 1)];
      for (int i = 0; i < q; ++i) {
        c[Z(i)] += w[Z(i)] * u;
        for (int j = 0; j < q; ++j) A[Z(i * q + j)] += w[Z(i)] * w[Z(j)];
      }
    }
    // Gaussian elimination with partial pivoting on the small system.
    bool singular = false;
    for (int col = 0; col < q && !singular; ++col) {
      int piv = col;
      for (int i = col + 1; i < q; ++i)
        if (std::fabs(A[Z(i * q + col)]) > std::fabs(A[Z(piv * q + col)])) piv = i;
      if (std::fabs(A[Z(piv * q + col)]) < 1e-12) {
        singular = true;
        break;
      }
      if (piv != col) {
        for (int j = 0; j < q; ++j) std::swap(A[Z(col * q + j)], A[Z(piv * q + j)]);
        std::swap(c[Z(col)], c[Z(piv)]);
      }
      for (int i = col + 1; i < q; ++i) {
        const double f = A[Z(i * q + col)] / A[Z(col * q + col)];
        for (int j = col; j < q; ++j) A[Z(i * q + j)] -= f * A[Z(col * q + j)];
        c[Z(i)] -= f * c[Z(col)];
      }
    }
    if (singular) continue;
    for (int i = q - 1; i >= 0; --i) {
      double v = c[Z(i)];
      for (int j = i + 1; j < q; ++j) v -= A[Z(i * q + j)] * c[Z(j)];
      c[Z(i)] = v / A[Z(i * q + i)];
    }
    for (int i = 0; i < q; ++i) alpha[Z(g) * Z(q) + Z(i)] = c[Z(i)];
  }
  return alpha;
}

// Each row's fitted value b'x + a0(i) + a1(i) z1 + ...; a group left out (a row with missing
// data) takes the mean of the other groups' coefficients, a row with missing data the
// missing-value code.
Vec FittedValues(const FemModel& m, const FemData& d, const Vec& b, const Vec& coefficients,
                 const Vec& zv, int nz, const std::vector<int>& excluded) {
  const int q = nz + 1;
  Vec mean(Z(q), 0.0);
  int used = 0;
  for (int g = 0; g < d.G; ++g) {
    if (excluded[Z(g)] != 0) continue;
    ++used;
    for (int i = 0; i < q; ++i) mean[Z(i)] += coefficients[Z(g) * Z(q) + Z(i)];
  }
  for (double& v : mean) v /= std::max(used, 1);
  Vec fitted(d.y.size(), kFemMissing);
  for (int g = 0; g < d.G; ++g) {
    const double* a = excluded[Z(g)] != 0 ? mean.data() : coefficients.data() + Z(g) * Z(q);
    for (int r = d.start[Z(g)]; r < d.start[Z(g + 1)]; ++r) {
      if (d.usable[Z(r)] == 0) continue;
      double z = a[0];
      for (int k = 1; k <= m.nreg; ++k) z += b[Z(k)] * d.x[Z(r) * Z(m.nreg) + Z(k - 1)];
      for (int j = 1; j < q; ++j) z += a[j] * zv[Z(r) * Z(nz) + Z(j - 1)];
      fitted[Z(r)] = z;
    }
  }
  return fitted;
}

}  // namespace

void FitLinearFixedEffects(const FemModel& m, FemData& d) {
  std::vector<int> z;
  if (!ReadInteractions(m, z)) return;
  const int K = m.nreg, nz = static_cast<int>(z.size());
  if (K < 1) {
    RefuseWithText(kNotAvailableError,
                   "REGRESS;FEM with no regressor that varies within the groups is not "
                   "available.");
    return;
  }
  // A group with a missing value is left out whole.
  std::vector<int> rows(Z(d.G), 0), excluded(Z(d.G), 0);
  for (int g = 0; g < d.G; ++g) {
    rows[Z(g)] = d.start[Z(g + 1)] - d.start[Z(g)];
    for (int r = d.start[Z(g)]; r < d.start[Z(g + 1)]; ++r)
      if (d.usable[Z(r)] == 0) excluded[Z(g)] = 1;
  }
  // The routine reads y, the K regressors, then ONE and the z variables from the model list.
  Vec zv;
  Vec b(Z(K + 1), 0.0), V(Z(K * K + 1), 0.0);
  double n = 0.0, ssr = 0.0;
  int npar = 0, err = 1;
  {
    ModelVariableListRecord& L = ModelVariableList;
    const RestoreOnExit saved(L);
    L.Entry(1) = m.y;
    for (int k = 1; k <= K; ++k) L.Entry(1 + k) = m.reg[Z(k - 1)];
    L.Entry(K + 2) = 1;
    for (int j = 1; j <= nz; ++j) L.Entry(K + 2 + j) = z[Z(j - 1)];
    WithinGroupRequest request;
    request.rows = rows;
    request.excluded = excluded;
    request.K = K;
    request.KZ = nz + 1;
    if (FamilyHandovers.linear_model.accumulate_within_group_moments == nullptr) {
      ReportCommandNotAvailable();
      return;
    }
    FamilyHandovers.linear_model.accumulate_within_group_moments(request, n, ssr, V.data(),
                                                                 b.data(), npar, err);
  }
  if (err != 0) return;
  // The z values by row, for the group constants.
  if (nz > 0) {
    zv.assign(d.y.size() * Z(nz), 0.0);
    std::size_t r = 0;
    WalkSampleValues(z, DataAreaShape.SampleCount, [&](int, int, const double* X) {
      for (int j = 0; j < nz; ++j) zv[r * Z(nz) + Z(j)] = X[j];
      ++r;
      return r < d.y.size();
    });
  }
  const double dof = n - npar;
  const double s2 = dof > 0.0 ? ssr / dof : 0.0;
  for (int i = 1; i <= K * K; ++i) V[Z(i)] *= s2;
  const double logL = -0.5 * n * (std::log(ssr / n) + kLogTwoPiPlusOne);
  int groups_used = 0;
  for (int g = 0; g < d.G; ++g) groups_used += excluded[Z(g)] == 0 ? 1 : 0;
  const Vec coefficients = GroupCoefficients(m, d, b, zv, nz, excluded);
  Vec alpha(Z(d.G), 0.0);
  for (int g = 0; g < d.G; ++g) alpha[Z(g)] = coefficients[Z(g) * Z(nz + 1)];
  const double ols_sigma = PooledSigma(m, d);

  EngineName lhs;
  GetVariableName(m.y, lhs);
  OutputPageBuffer.line[At(1)] =
      OutputLine(recio::FormatLine("('FIXED EFFECTS ',A6,' Model')", {std::string("Linear")}));
  PrintModelResultsHeader(npar, 0, 0.0, logL, lhs);
  if (d.balanced)
    AddResultsBoxLine(
        recio::FormatLine("('Sample is',I4,' pds and',I6,' individuals')", {d.T, d.G}));
  else
    AddResultsBoxLine(recio::FormatLine("('Unbalanced panel has',I7,' individuals')", {d.G}));
  AddResultsBoxLine(
      recio::FormatLine("('Skipped',I5,' groups with inestimable ai')", {d.G - groups_used}));
  AddResultsBoxLine("Linear fixed effects regression   ");
  if (nz > 0) {
    AddResultsBoxLine("Interactions of fixed effects with TVCs");
    std::vector<std::string> terms;
    for (int j = 1; j <= nz; ++j) {
      EngineName name;
      GetVariableName(z[Z(j - 1)], name);
      terms.push_back(recio::FormatLine("(' + a',I1,'(i)*',A8)", {j, std::string(name.padded())}));
    }
    while (terms.size() < 4) terms.emplace_back(17, ' ');
    AddResultsBoxLine(recio::FormatLine("(A5,2A17)", {std::string("a0(i)"), terms[0], terms[1]}));
    if (nz >= 3)
      AddResultsBoxLine(recio::FormatLine("(A5,2A17)", {std::string(5, ' '), terms[2], terms[3]}));
  }
  AddResultsBoxLine(recio::FormatLine("('Sum of squares=',F24.7)", {ssr}));
  AddResultsBoxLine(
      recio::FormatLine("(A3,' estimated sigma(e) =',F15.7)", {std::string("OLS"), ols_sigma}));
  AddResultsBoxLine(
      recio::FormatLine("(A3,' estimated sigma(e) =',F15.7)", {std::string("FEM"), std::sqrt(s2)}));

  EstimationResult r;
  r.b = b;
  r.V = V;
  r.form = CovarianceForm::kUnclustered;
  r.results_header = false;
  r.codes.assign(Z(K + 1), 0);
  r.aux.assign(Z(K + 1), 0.0);
  for (int k = 1; k <= K; ++k) {
    r.codes[Z(k)] = m.reg[Z(k - 1)];
    double mean = 0.0, used = 0.0;
    for (std::size_t row = 0; row < d.usable.size(); ++row) {
      if (d.usable[row] == 0) continue;
      mean += d.x[row * Z(K) + Z(k - 1)];
      used += 1.0;
    }
    r.aux[Z(k)] = used > 0.0 ? mean / used : 0.0;
  }
  r.blocks.push_back({1, 1, "Index function for probability"});
  r.clear_first = kScalarSsqrd;
  r.clear_last = kScalarTheta;
  r.scalars = {{kScalarSsqrd, s2},
               {kScalarS, std::sqrt(s2)},
               {kScalarLogl, logL},
               {kScalarKreg, static_cast<double>(K)},
               {kScalarNreg, n}};
  r.labels.list = r.codes;
  r.labels.names.assign(Z(K + 1), EngineName());
  r.labels.prefixed.push_back({1, K, "B", "", 1});
  r.table_entry.label = "LinRgFEM";
  r.table_entry.statistics = {{"Log-L   ", logL}, {"LogLNoFE", 0.0}};
  PublishEstimates(r, [&] {
    int e = 0;
    if (CurrentCommandNumber > 0) StoreNamedMatrix(alpha, EngineName("ALPHAFE"), d.G, 1, e);
    SetScalarByName(EngineName("NGROUP"), static_cast<double>(d.G), e);
    // ;Keep and ;Res: the fitted values with each group's own coefficients, the residuals.
    d.fitted = FittedValues(m, d, b, coefficients, zv, nz, excluded);
    KeepFittedValues(m, d, b, alpha);
  });
}

}  // namespace tbk

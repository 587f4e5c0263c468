// 2SLS;Panel (and EC2S, RE2S, FE2S, FD2S, REFGLS): instrumental variables after a
// transformation of each group's rows. ONE may stand in either list: the pooled, random-effects,
// between and unrestricted passes transform its column like the others (1 - theta(i) in the
// random-effects rows), the within and first-difference passes, where it vanishes, drop it.
//   pass 0 pooled IV (its residuals give s2 and, for REFGLS, Omega) -> the variant's pass:
//   1 first differences, 2 within (group effects; ;Random follows with pass 3, quasi-demeaned
//   rows), 4 group means, 5 rows premultiplied by Omega^(-1/2) -> box, posting, stored results
// Each pass: Z'Z, X'Z, Z'y over the transformed rows; W = (Z'Z)^-1, Q = X'Z W, M = Q (X'Z)',
// b = M^-1 Q Z'y (the within and difference passes take the sweep's generalized inverse, so a
// regressor without within variation gets a zero row); V = s2 M^-1, or M^-1 Q S Q' M^-1 with
// S the sum of the groups' (Z(i)'e(i))(Z(i)'e(i))' under ;Robust.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/linear/dense_algebra.h"
#include "fsrc/linear/panel_groups.h"
#include "fsrc/linear/panel_regression.h"
#include "fsrc/linear/panel_run.h"
#include "fsrc/numerics/eigenvalues.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr int kPanelIvError = 704;
constexpr double kNoVariation = 0.000001;

enum Pass { kPooled = 0, kDifferences = 1, kWithin = 2, kRandom = 3, kBetween = 4, kSigma = 5 };

int Fail(const std::string& text) {
  int err = 0;
  ReportErrorText(kPanelIvError, text, err);
  SetExitCode(ExitCode::kSettingUp);
  return 0;
}

// The columns a pass uses: positions in a row of the group values (regressors 1..K,
// instruments K+1..K+L).
struct PassColumns {
  std::vector<int> x, z;
  int K() const { return static_cast<int>(x.size()); }
  int L() const { return static_cast<int>(z.size()); }
};

// The model and its data: row r of the group values holds y, the K regressors, the L
// instruments.
struct IvModel {
  int K = 0, L = 0, N = 0;
  std::vector<int> x, z;  // variable numbers (0-based)
  PassColumns all;        // every regressor and instrument
  PassColumns varying;    // without ONE: the within and first-difference passes
  const PassColumns& Columns(int pass) const;
  int y = 1;
  bool cluster = false;
  PanelGroupValues data;
  std::vector<int> invariant;  // positions (1-based) of regressors without within variation
                               // (ONE aside)
  // Kept across passes.
  std::vector<double> means;  // the K regressor means of the complete rows (1-based)
  double s2_pooled = 0.0, ee_pooled_n = 0.0, s2_within = 0.0, ee_within_n = 0.0;
  double s2e = 0.0, s2u = 0.0;
  bool s2u_replaced = false;
  int T = 0;                  // the unrestricted variant's group size
  std::vector<double> omega;  // T x T by rows (1-based)
  std::vector<double> omega_root;
  std::vector<double> effects;  // the within pass's a(i), one per group
};

const PassColumns& IvModel::Columns(int pass) const {
  return pass == kDifferences || pass == kWithin ? varying : all;
}

// One pass's fit.
struct IvFit {
  int pass = 0;
  const PassColumns* columns = nullptr;  // the regressors and instruments of the pass
  std::vector<double> b, V;              // 1-based, V K x K by rows
  double s2 = 0.0, ee = 0.0, n = 0.0, ybar = 0.0, sy = 0.0, cor = 0.0;
  int groups = 0, smallest = 0, largest = 0;
  double mean_size = 0.0;
};

// Group g's rows after the pass's transformation into X (rows x K), Zm (rows x L), y (rows)
// over the pass's columns, all by rows with a base pointer layout (element 0 unused). Returns
// the number of rows.
int TransformGroup(const IvModel& m, int pass, int g, std::vector<double>& X,
                   std::vector<double>& Zm, std::vector<double>& y) {
  const PassColumns& c = m.Columns(pass);
  const int K = c.K(), L = c.L();
  const int width = 1 + m.K + m.L;
  const int T = m.data.Rows(g);
  const int first = m.data.first[Z(g)];
  auto at = [&](int t, int j) { return m.data.Row(first + t)[j]; };  // j: 0 y, then x, z
  std::vector<double> mean(Z(width), 0.0);
  for (int t = 0; t < T; ++t)
    for (int j = 0; j < width; ++j) mean[Z(j)] += at(t, j) / T;
  int rows = T;
  if (pass == kDifferences) rows = T - 1;
  if (pass == kBetween) rows = 1;
  X.assign(Z(rows) * Z(K) + 1, 0.0);
  Zm.assign(Z(rows) * Z(L) + 1, 0.0);
  y.assign(Z(rows) + 1, 0.0);
  double theta = 0.0;
  if (pass == kRandom) theta = 1.0 - std::sqrt(m.s2e / (m.s2e + T * m.s2u));
  // Column j of the row, transformed.
  auto value = [&](int r, int j) {
    double v = 0.0;
    switch (pass) {
      case kDifferences:
        v = at(r + 1, j) - at(r, j);
        break;
      case kWithin:
        v = at(r, j) - mean[Z(j)];
        break;
      case kRandom:
        v = at(r, j) - theta * mean[Z(j)];
        break;
      case kBetween:
        v = mean[Z(j)];
        break;
      case kSigma:
        for (int s = 0; s < T; ++s) v += m.omega_root[Z(r) * Z(T) + Z(s) + 1] * at(s, j);
        break;
      default:
        v = at(r, j);
    }
    return v;
  };
  for (int r = 0; r < rows; ++r) {
    y[Z(r) + 1] = value(r, 0);
    for (int k = 1; k <= K; ++k) X[Z(r) * Z(K) + Z(k)] = value(r, c.x[Z(k - 1)]);
    for (int l = 1; l <= L; ++l) Zm[Z(r) * Z(L) + Z(l)] = value(r, c.z[Z(l - 1)]);
  }
  return rows;
}

bool UsesGroup(const IvModel& m, int pass, int g) {
  const int T = m.data.Rows(g);
  return T > 0 && !(pass == kDifferences && T < 2);
}

// Inverts the full n x n A in place: the sweep's generalized inverse, or the positive definite
// inverse (false when it fails).
bool Invert(std::vector<double>& A, int n, bool sweep) {
  if (sweep) {
    SweepInvertSymmetric(A.data(), n);
    return true;
  }
  // The positive definite inverse of the unit-diagonal form: singular when a pivot falls to
  // 1e-13 of the largest.
  Eigen::MatrixXd a(n, n), inverse;
  Eigen::VectorXd scale(n);
  for (int i = 1; i <= n; ++i) {
    const double d = A[Z(i - 1) * Z(n) + Z(i)];
    if (!(d > 0.0)) return false;
    scale(i - 1) = 1.0 / std::sqrt(d);
  }
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j)
      a(i - 1, j - 1) = A[Z(i - 1) * Z(n) + Z(j)] * scale(i - 1) * scale(j - 1);
  if (!InvertPositiveDefinite(a, inverse, 1e-13)) return false;
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j)
      A[Z(i - 1) * Z(n) + Z(j)] = inverse(i - 1, j - 1) * scale(i - 1) * scale(j - 1);
  return true;
}

// The pass: accumulation, estimator, residual walk, covariance and statistics. false after a
// reported error.
bool FitPass(IvModel& m, int pass, IvFit& f) {
  const PassColumns& c = m.Columns(pass);
  const int K = c.K(), L = c.L();
  f.pass = pass;
  f.columns = &c;
  // Without ONE (the within and first-difference passes) the lists can come up short.
  if (K == 0) return Fail("Panel 2sls, no RHS variable other than ONE for this model.");
  if (K > L) return Fail("Panel 2sls, # INST vars. must be >= # RHS vars.");
  std::vector<double> ZZ(Z(L) * Z(L) + 1, 0.0), XZ(Z(K) * Z(L) + 1, 0.0), Zy(Z(L) + 1, 0.0);
  std::vector<double> X, Zm, y;
  double n = 0.0;
  int groups = 0;
  for (int g = 0; g < m.N; ++g) {
    if (!UsesGroup(m, pass, g)) continue;
    if (pass == kSigma && m.data.Rows(g) != m.T)
      return Fail("Panel must be balanced to use REFGLS.");
    const int rows = TransformGroup(m, pass, g, X, Zm, y);
    AccumulateTransposedProduct(Zm.data(), Zm.data(), ZZ.data(), rows, L, L);
    AccumulateTransposedProduct(X.data(), Zm.data(), XZ.data(), rows, K, L);
    AccumulateTransposedProduct(Zm.data(), y.data(), Zy.data(), rows, L, 1);
    n += rows;
    ++groups;
  }
  if ((pass == kBetween ? groups : n) <= K)
    return Fail("Panel 2sls, Too few observations to compute estimator");
  const bool sweep = pass == kDifferences || pass == kWithin;
  std::vector<double> W = ZZ;
  if (!Invert(W, L, sweep)) return Fail("Panel 2sls, Instrumental variables are collinear.");
  std::vector<double> Q(Z(K) * Z(L) + 1), M(Z(K) * Z(K) + 1), q(Z(K) + 1);
  MultiplyMatrices(XZ.data(), W.data(), Q.data(), K, L, L);
  for (int i = 1; i <= K; ++i) {
    for (int j = 1; j <= K; ++j) {
      double v = 0.0;
      for (int l = 1; l <= L; ++l) v += Q[Z(i - 1) * Z(L) + Z(l)] * XZ[Z(j - 1) * Z(L) + Z(l)];
      M[Z(i - 1) * Z(K) + Z(j)] = v;
    }
    double v = 0.0;
    for (int l = 1; l <= L; ++l) v += Q[Z(i - 1) * Z(L) + Z(l)] * Zy[Z(l)];
    q[Z(i)] = v;
  }
  // Symmetrize M before the inverse.
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j < i; ++j) {
      const double v = 0.5 * (M[Z(i - 1) * Z(K) + Z(j)] + M[Z(j - 1) * Z(K) + Z(i)]);
      M[Z(i - 1) * Z(K) + Z(j)] = M[Z(j - 1) * Z(K) + Z(i)] = v;
    }
  std::vector<double> Mi = M;
  if (!Invert(Mi, K, sweep)) return Fail("Panel 2sls, RHS variables are collinear.");
  f.b.assign(Z(K) + 1, 0.0);
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= K; ++j) f.b[Z(i)] += Mi[Z(i - 1) * Z(K) + Z(j)] * q[Z(j)];

  // The residual walk.
  std::vector<double> S(Z(L) * Z(L) + 1, 0.0), h(Z(L) + 1);
  if (pass == kPooled && !m.omega.empty()) std::fill(m.omega.begin(), m.omega.end(), 0.0);
  if (pass == kWithin) m.effects.assign(Z(m.N), 0.0);
  double ee = 0.0, sy = 0.0, sf = 0.0, syy = 0.0, sff = 0.0, syf = 0.0, count = 0.0;
  f.smallest = 0;
  f.largest = 0;
  double size_sum = 0.0;
  for (int g = 0; g < m.N; ++g) {
    if (!UsesGroup(m, pass, g)) continue;
    const int rows = TransformGroup(m, pass, g, X, Zm, y);
    std::vector<double> e(Z(rows) + 1, 0.0);
    for (int r = 1; r <= rows; ++r) {
      double v = y[Z(r)];
      for (int k = 1; k <= K; ++k) v -= X[Z(r - 1) * Z(K) + Z(k)] * f.b[Z(k)];
      e[Z(r)] = v;
      ee += v * v;
    }
    const int T = m.data.Rows(g);
    const int first = m.data.first[Z(g)];
    if (pass == kWithin) {
      double a = 0.0;
      for (int t = 0; t < T; ++t) {
        const double* row = m.data.Row(first + t);
        a += row[0];
        for (int k = 1; k <= K; ++k) a -= row[c.x[Z(k - 1)]] * f.b[Z(k)];
      }
      m.effects[Z(g)] = a / T;
    }
    if (m.cluster && pass >= kDifferences && pass <= kRandom) {
      std::fill(h.begin(), h.end(), 0.0);
      AccumulateTransposedProduct(Zm.data(), e.data(), h.data(), rows, L, 1);
      for (int i = 1; i <= L; ++i)
        for (int j = 1; j <= L; ++j) S[Z(i - 1) * Z(L) + Z(j)] += h[Z(i)] * h[Z(j)];
    }
    if (pass == kPooled && !m.omega.empty())
      for (int s = 1; s <= m.T; ++s)
        for (int t = 1; t <= m.T; ++t) m.omega[Z(s - 1) * Z(m.T) + Z(t)] += e[Z(s)] * e[Z(t)] / m.N;
    // Fitted values on the untransformed rows in the pooled, within and random passes.
    const bool raw = pass == kPooled || pass == kWithin || pass == kRandom;
    for (int r = 0; r < rows; ++r) {
      double yv = 0.0, fv = 0.0;
      if (raw) {
        const double* row = m.data.Row(first + r);
        yv = row[0];
        for (int k = 1; k <= K; ++k) fv += row[c.x[Z(k - 1)]] * f.b[Z(k)];
      } else {
        yv = y[Z(r) + 1];
        fv = yv - e[Z(r) + 1];
      }
      sy += yv;
      sf += fv;
      syy += yv * yv;
      sff += fv * fv;
      syf += yv * fv;
      count += 1.0;
    }
    f.smallest = f.smallest == 0 ? T : std::min(f.smallest, T);
    f.largest = std::max(f.largest, T);
    size_sum += T;
  }
  f.groups = groups;
  f.mean_size = size_sum / groups;
  f.n = n;
  f.ee = ee;
  // The residual variance (between: the N' group-mean rows; the sweep passes count the
  // regressors it dropped back).
  const int dropped = static_cast<int>(m.invariant.size());
  switch (pass) {
    case kDifferences:
      f.s2 = ee / (n - K + dropped);
      break;
    case kWithin:
      f.s2 = ee / (n - groups - K + dropped);
      break;
    case kBetween:
      f.s2 = ee / (groups - K);
      break;
    case kSigma:
      f.s2 = ee / n;
      break;
    default:
      f.s2 = ee / (n - K);
  }
  f.V.assign(Z(K) * Z(K) + 1, 0.0);
  if (m.cluster && pass >= kDifferences && pass <= kRandom) {
    // M^-1 Q S Q' M^-1.
    std::vector<double> P(Z(K) * Z(L) + 1), PS(Z(K) * Z(L) + 1);
    MultiplyMatrices(Mi.data(), Q.data(), P.data(), K, K, L);
    MultiplyMatrices(P.data(), S.data(), PS.data(), K, L, L);
    for (int i = 1; i <= K; ++i)
      for (int j = 1; j <= K; ++j) {
        double v = 0.0;
        for (int l = 1; l <= L; ++l) v += PS[Z(i - 1) * Z(L) + Z(l)] * P[Z(j - 1) * Z(L) + Z(l)];
        f.V[Z(i - 1) * Z(K) + Z(j)] = v;
      }
  } else {
    const double scale = pass == kSigma ? 1.0 : f.s2;
    for (int i = 1; i <= K * K; ++i) f.V[Z(i)] = scale * Mi[Z(i)];
  }
  const double ybar = sy / count, fbar = sf / count;
  f.ybar = ybar;
  f.sy = std::sqrt(std::fabs(syy / count - ybar * ybar));
  const double vy = syy / count - ybar * ybar, vf = sff / count - fbar * fbar;
  const double cov = syf / count - ybar * fbar;
  f.cor = vy > 0.0 && vf > 0.0 ? std::sqrt(std::max(0.0, cov * cov / (vy * vf))) : 0.0;
  return true;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

void WriteBox(const IvModel& m, const IvFit& f) {
  static const char* const kTitles[6][2] = {
      {"| Instrumental variable estimator y(i,t) = a + x(i,t)b + e(i,t) + u(i) |",
       "| Consistent for RE, inconsistent for FE, inefficient for both models.  | "},
      {"| First difference estimator for  Dy(i,t) = Dx(i,t)b + De(i,t)          |",
       "| Consistent but inefficient for both FE and RE models                  |"},
      {"| Fixed effects (within) estimator y(i,t) = a(i) + x(i,t)b + e(i,t)     |",
       "| Consistent for both FE and RE models, (in)efficient for FE(RE) model |"},
      {"| Random effects (fgls) estimator y(i,t) = a + x(i,t)b + e(i,t) + u(i) |",
       "| Consistent and efficient for the RE model, inconsistent for FE model  |"},
      {"| Grp means (between) estimator ybar(i) = a + xbar(i)b + ebar(i) + u(i) |",
       "| Consistent only for RE model, not FE; inefficient for RE model        |"},
      {"| Unrestricted SIGMA. Data transformed to SIGMA^(-1/2)*X(i),Z(i) & y(i) |",
       "| Consistent only for RE model, not FE;                                 |"}};
  const std::string border = "+" + std::string(71, '-') + "+";
  const std::string y = PaddedVariableName(m.y);
  ClearPageBuffer();
  PutPageLine(border);
  PutPageLine(recio::FormatLine(
      "('| Panel Data Instrumental Variable Estimator. LHS Variable =  ',A8,' |')", {Lower(y)}));
  PutPageLine(kTitles[f.pass][0]);
  PutPageLine(kTitles[f.pass][1]);
  PutPageLine(
      recio::FormatLine("('| Mean of ',A8,' = ',F11.5,'   Std. Dev. of ',A8,' = ',F11.5,'  |')",
                        {y, f.ybar, y, f.sy}));
  const char* const kStat = "('| ',A40,14X,' = ',F11.5,2X,'|')";
  PutPageLine(
      recio::FormatLine(kStat, {"Estimated residual standard deviation   ", std::sqrt(f.s2)}));
  PutPageLine(recio::FormatLine(kStat, {"Sum of squared deviations (y - fitted)^2", f.n * f.s2}));
  PutPageLine(recio::FormatLine(kStat, {"Correlation actual and fitted values    ", f.cor}));
  PutPageLine("| (Note, this is not a proportion of variation explained.)              |");
  PutPageLine(recio::FormatLine(
      "('| Panel group sizes: Minimum =',I4,', Maximum =',I5,', Mean = ',F11.3,'  |')",
      {f.smallest, f.largest, f.mean_size}));
  if (f.pass == kRandom) {
    PutPageLine(recio::FormatLine(
        "('| Random effects model: Standard.Deviation of e(i,t)     =',F12.5,'   |')",
        {std::sqrt(std::fabs(m.s2e))}));
    const char* const kComponent = "('|',23X,A26,'       =',F12.5,'   |')";
    PutPageLine(recio::FormatLine(kComponent, {"Variance of unique e(i,t) ", m.s2e}));
    PutPageLine(
        recio::FormatLine(kComponent, {"Standard deviation of u(i)", std::sqrt(std::fabs(m.s2u))}));
    PutPageLine(recio::FormatLine(kComponent, {"Variance of common u(i)   ", m.s2u}));
    if (m.s2u_replaced)
      PutPageLine("| (Est.Var[u]=IV estimator - FE estimator was not positive. 0.0 used.) |");
  }
  PutPageLine(recio::FormatLine(
      "('| Panel data sample contains',I10,' observations in',I9,' groups',3X,'|')",
      {static_cast<int>(m.data.first.back()), m.N}));
  if (!m.invariant.empty() && (f.pass == kDifferences || f.pass == kWithin || f.pass == kRandom)) {
    std::vector<std::string> names(3, "");
    for (std::size_t i = 0; i < m.invariant.size() && i < 3; ++i)
      names[i] = PaddedVariableName(m.x[Z(m.invariant[i] - 1)]);
    PutPageLine(recio::FormatLine("('| Model has time invariant variables',3(1X,A8,','),' ...  |')",
                                  {names[0], names[1], names[2]}));
    PutPageLine("| FE model is unidentified. Using G2 inverse for RE and 1st differences |");
  }
  if (m.cluster && f.pass >= kDifferences && f.pass <= kRandom)
    PutPageLine("| Standard errors are based on cluster robust asymp. covariance matrix |");
  if (f.pass == kPooled)
    PutPageLine("| Note:  Command did not specify ;Random, ;Fixed or ;Differences model.   |");
  PutPageLine(border);
}

// The box, the coefficient table and the stored results of the pass.
void Publish(const IvModel& m, const IvFit& f) {
  const PassColumns& c = *f.columns;
  const int K = c.K();
  WriteBox(m, f);
  EstimationResult r;
  r.b = f.b;
  r.V = f.V;
  r.codes.assign(Z(K) + 1, 0);
  r.aux.assign(Z(K) + 1, 0.0);
  for (int k = 1; k <= K; ++k) {
    r.codes[Z(k)] = m.x[Z(c.x[Z(k - 1)] - 1)];
    r.aux[Z(k)] = m.means[Z(c.x[Z(k - 1)])];
  }
  r.least_squares = true;
  r.form = CovarianceForm::kUnclustered;
  if (f.pass != kPooled) r.partials = LinearFunctionPartials(r.b, r.V, r.codes, K);
  const double n = f.n;
  r.scalars = {{kScalarSsqrd, f.s2},
               {kScalarRsqrd, f.cor},
               {kScalarS, std::sqrt(std::fabs(f.s2))},
               {kScalarSumsqdev, n * f.s2},
               {kScalarRho, 0.0},
               {kScalarSy, f.sy},
               {kScalarYbar, f.ybar},
               {kScalarDegfrdm, m.data.first.back() - static_cast<double>(K)},
               {kScalarKreg, static_cast<double>(K)},
               {kScalarLogl, 0.0},
               {kScalarNreg, static_cast<double>(m.data.first.back())}};
  if (f.pass == kRandom) {
    r.scalars.emplace_back(kScalarLmda, m.s2e, "SIGMASQE");
    r.scalars.emplace_back(kScalarTheta, m.s2u, "SIGMASQU");
  } else {
    r.scalars.emplace_back(kScalarLmda, f.s2);
    r.scalars.emplace_back(kScalarTheta, 0.0);
  }
  r.labels.names.assign(Z(K) + 1, EngineName());
  for (int k = 1; k <= K; ++k) GetVariableName(r.codes[Z(k)], r.labels.names[Z(k)]);
  r.labels.prefix1 = "B";
  if (f.pass == kWithin) {
    r.table_entry.label = "FEM 2SLS";
    r.table_entry.statistics = {{"S.D.[e]", std::sqrt(f.s2)}, {"Cor_y,y^", f.cor}, {"", 0.0}};
  }
  if (!PublishEstimates(r)) return;
  int err = 0;
  if (f.pass == kWithin)
    StoreNamedMatrix(std::span<const double>(m.effects.data(), m.effects.size()),
                     EngineName("ALPHAFE"), m.N, 1, err);
  if (f.pass == kSigma)
    StoreNamedMatrix(std::span<const double>(m.omega.data() + 1, Z(m.T) * Z(m.T)),
                     EngineName("SIGMA"), m.T, m.T, err);
}

// Omega^(-1/2) = C diag(lambda^(-1/2)) C'. false after error 704 (a root not positive).
bool SigmaRoot(IvModel& m) {
  const int T = m.T;
  std::vector<double> A(Z(T) * Z(T + 1) / 2 + Z(2 * T) + 1, 0.0);
  int next = 0;
  for (int i = 1; i <= T; ++i)
    for (int j = 1; j <= i; ++j) A[Z(++next)] = m.omega[Z(i - 1) * Z(T) + Z(j)];
  std::vector<double> C(Z(T) * Z(T) + Z(T) + 1, 0.0);
  ComputeEigenJacobi(T, A.data(), C.data());
  for (int k = 1; k <= T; ++k)
    if (!(A[Z(k)] > 0.0)) return Fail("Residual cov. matrix has a negative root.") != 0;
  m.omega_root.assign(Z(T) * Z(T) + 1, 0.0);
  for (int i = 1; i <= T; ++i)
    for (int j = 1; j <= T; ++j) {
      double v = 0.0;
      for (int k = 1; k <= T; ++k)
        v += C[Z(k - 1) * Z(T) + Z(i)] * C[Z(k - 1) * Z(T) + Z(j)] / std::sqrt(A[Z(k)]);
      m.omega_root[Z(i - 1) * Z(T) + Z(j)] = v;
    }
  return true;
}

// The regressors without within-group variation (positions 1..K) over the complete rows;
// ONE, which the within and first-difference passes drop, is not among them.
std::vector<int> WithoutWithinVariation(const IvModel& m) {
  std::vector<int> failing;
  std::vector<double> ss(Z(m.K) + 1, 0.0);
  for (int g = 0; g < m.N; ++g) {
    const int T = m.data.Rows(g);
    if (T == 0) continue;
    const int first = m.data.first[Z(g)];
    for (int k = 1; k <= m.K; ++k) {
      double mean = 0.0;
      for (int t = 0; t < T; ++t) mean += m.data.Row(first + t)[k] / T;
      for (int t = 0; t < T; ++t) {
        const double d = m.data.Row(first + t)[k] - mean;
        ss[Z(k)] += d * d;
      }
    }
  }
  for (int k = 1; k <= m.K; ++k)
    if (ss[Z(k)] < kNoVariation && m.x[Z(k - 1)] != 1) failing.push_back(k);
  return failing;
}

}  // namespace

void EstimatePanel2sls(const PanelIvRequest& request, const PanelLayoutRecord& layout) {
  IvModel m;
  m.K = static_cast<int>(request.regressors.size());
  m.L = static_cast<int>(request.instruments.size());
  m.x = request.regressors;
  m.z = request.instruments;
  m.y = request.y;
  m.N = layout.group_count;
  for (int k = 1; k <= m.K; ++k) {
    m.all.x.push_back(k);
    if (m.x[Z(k - 1)] != 1) m.varying.x.push_back(k);
  }
  for (int l = 1; l <= m.L; ++l) {
    m.all.z.push_back(m.K + l);
    if (m.z[Z(l - 1)] != 1) m.varying.z.push_back(m.K + l);
  }
  SetExitCode(ExitCode::kSettingUp);
  if (m.K > m.L) {
    Fail("Panel 2sls, # INST vars. must be >= # RHS vars.");
    return;
  }
  // The variant: between over first differences over within; the unrestricted covariance
  // alone clears the others and the cluster request.
  bool differences = request.differences, between = request.between;
  bool fixed = request.fixed, random = request.random;
  bool unrestricted = request.unrestricted;
  m.cluster = request.cluster;
  if (differences || between || unrestricted) fixed = random = false;
  if (unrestricted) differences = between = m.cluster = false;
  std::vector<int> vars = {m.y};
  vars.insert(vars.end(), m.x.begin(), m.x.end());
  vars.insert(vars.end(), m.z.begin(), m.z.end());
  LoadPanelGroupValues(layout, vars, m.data);
  const int n = m.data.first.back();
  if (n <= m.K) {
    Fail("Panel 2sls, Too few observations to compute estimator");
    return;
  }
  m.means.assign(Z(m.K) + 1, 0.0);
  for (int r = 0; r < n; ++r)
    for (int k = 1; k <= m.K; ++k) m.means[Z(k)] += m.data.Row(r)[k] / n;
  if (ModelCommandSwitches.Word(kNewSwitch) == 0) m.invariant = WithoutWithinVariation(m);
  if (unrestricted) {
    for (int g = 0; g < m.N; ++g)
      if (m.data.Rows(g) > 0) {
        m.T = m.data.Rows(g);
        break;
      }
    for (int g = 0; g < m.N; ++g)
      if (m.data.Rows(g) != m.T) {
        Fail("Panel must be balanced to use REFGLS.");
        return;
      }
    m.omega.assign(Z(m.T) * Z(m.T) + 1, 0.0);
  }
  IvFit pooled;
  if (!FitPass(m, kPooled, pooled)) return;
  m.s2_pooled = pooled.s2;
  m.ee_pooled_n = pooled.ee / pooled.n;
  const bool variant = fixed || random || differences || between || unrestricted;
  if (!variant) {
    Publish(m, pooled);
    return;
  }
  int pass = kDifferences;
  if (fixed || random) pass = kWithin;
  if (between) pass = kBetween;
  if (unrestricted) {
    if (!SigmaRoot(m)) return;
    pass = kSigma;
  }
  IvFit f;
  if (!FitPass(m, pass, f)) return;
  if (pass == kWithin && random) {
    m.s2_within = f.s2;
    m.ee_within_n = f.ee / f.n;
    m.s2e = f.s2;
    m.s2u = m.s2_pooled - m.s2_within;
    if (!(m.s2u > 0.0)) {
      m.s2u = std::max(0.0, m.ee_pooled_n - m.ee_within_n);
      m.s2u_replaced = true;
    }
    if (!fixed) {
      IvFit re;
      if (!FitPass(m, kRandom, re)) return;
      Publish(m, re);
      return;
    }
  }
  Publish(m, f);
}

}  // namespace tbk

// The true fixed-effects frontier by the method of moments (see frontier_moments.h).
#include "fsrc/limited/frontier_moments.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/limited/frontier_efficiency.h"
#include "fsrc/limited/frontier_variables.h"
#include "fsrc/limited/limited_text.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kMomentError = 461;
// Codes for the two table rows that are not data variables, sigma(u) and lambda; label_slots ties
// this code and the next to their printed names.
constexpr int kFirstLabelSlot = 901;

double Pdf(double z) {
  return 0.39894228040143267794 * std::exp(-0.5 * z * z);
}

// The panel's rows in sample order with the group of each.
struct MomentPanel {
  int K = 0;  // regressors without ONE
  std::vector<int> reg;
  int y = 0;
  std::vector<int> rows, size;  // the data rows; each group's size
  Vec yv, x;                    // y and x (N x K by rows)
  int N = 0, G = 0, minT = 0, maxT = 0;
};

// Reads the sample into p group by group and reports the first obstacle through err. On false the
// panel may be partly filled and must not be used.
bool LoadMomentPanel(MomentPanel& p, int& err) {
  const ModelVariableListRecord& M = ModelVariableList;
  p.y = M.entry[At(1)];
  // The constant (variable 1) is dropped because the group effects absorb it; its within
  // deviations would be zero and make the moment matrix singular.
  for (int k = 1; k <= M.rhs_count; ++k)
    if (M.entry[At(1 + k)] != 1) p.reg.push_back(M.entry[At(1 + k)]);
  p.K = static_cast<int>(p.reg.size());
  const int word = PanelSetup.period_word;
  std::vector<int> slots{p.y};
  slots.insert(slots.end(), p.reg.begin(), p.reg.end());
  // A negative period word names a variable that holds the group size, so that variable has to be
  // among the slots the walk loads.
  if (word < 0) slots.push_back(-word);
  const int n = DataAreaShape.SampleCount;
  int left = 0;
  bool missing = false, bad_size = false;
  p.minT = 1000000;
  p.maxT = -1000000;
  WalkSampleSlots(slots, n, [&](int, int row, const double* X) {
    // left counts the rows still due in the current group. At zero this row opens a new group and
    // its size is read here; the size is not read again on the group's later rows.
    if (left == 0) {
      left = FrontierGroupSize(word, X);
      if (left == 0) {
        bad_size = true;
        return false;
      }
      p.size.push_back(left);
      p.minT = std::min(p.minT, left);
      p.maxT = std::max(p.maxT, left);
    }
    for (int v : slots)
      if (IsMissingValue(X[v])) missing = true;
    p.rows.push_back(row);
    p.yv.push_back(X[p.y]);
    for (int v : p.reg) p.x.push_back(X[v]);
    --left;
    return !missing;
  });
  p.N = static_cast<int>(p.rows.size());
  p.G = static_cast<int>(p.size.size());
  if (bad_size) {
    ReportErrorText(kMomentError, "Counter variable for panel takes a nonpositive value", err);
    return false;
  }
  if (left > 0) {
    ReportErrorText(kMomentError, "Sum of group sizes exceeds sample. Use SETPANEL", err);
    return false;
  }
  if (missing) {
    // The groups are the sample's consecutive rows: a row left out would move every later
    // group.
    ReportErrorText(kMomentError, "Missing data in the panel: MoM needs complete groups.", err);
    return false;
  }
  // The within regression uses up K slopes and G group means, so rows must remain beyond those:
  // with 3 regressors and 20 groups at least 24 rows are needed.
  if (p.K < 1 || p.N <= p.K + p.G) {
    ReportErrorText(kMomentError, "Too few observations or no regressor for the MoM estimator.",
                    err);
    return false;
  }
  return true;
}

}  // namespace

// Turns power sums of the residuals into sigma(u), sigma(v) and their delta-method variances. On a
// failure it returns early with the code set and the later fields still zero, so the caller must
// test failure before using them.
FrontierMomentEstimates FrontierMoments(double s2, double s3, double s4, double s5, double s6,
                                        int N, int G, double Tbar) {
  FrontierMomentEstimates m;
  // The tests here are written as negations so that a NaN also ends in a failure instead of
  // passing through.
  if (!(Tbar > 2.0)) {
    m.failure = 3;
    return m;
  }
  // Taking out group means shrinks the residual moments, and these divisors undo it: the sum of
  // squares has expectation (T-1) m2 per group, the sum of cubes (T-1)(T-2)/T m3. With Tbar = 5
  // and G = 100, m2 = s2/400 and m3 = s3/240. In an unbalanced panel the average size stands in
  // for each group's own.
  m.m2 = s2 / ((Tbar - 1.0) * G);
  m.m3 = s3 * Tbar / ((Tbar - 2.0) * (Tbar - 1.0) * G);
  // Plain averages over N serve for the sampling variances; V22 and V33 are the variances of the
  // mean square and mean cube, V23 their covariance.
  const double m2p = s2 / N, m3p = s3 / N, m4p = s4 / N, m5p = s5 / N, m6p = s6 / N;
  const double V22 = (m4p - m2p * m2p) / N, V33 = (m6p - m3p * m3p) / N,
               V23 = (m5p - m3p * m2p) / N;
  if (!(m.m3 < 0.0)) {
    m.failure = 1;
    return m;
  }
  // Inverts the third central moment of a half normal, m3 = -sqrt(2/pi) (4/pi - 1) sigma(u)^3. For
  // m3 = -0.218, q is about 1.2533, su2 about 1 and varu about 0.363; with m2 = 0.5 that leaves
  // sv2 near 0.137.
  const double q = std::cbrt((4.0 - kPi) / (-2.0 * m.m3));
  const double su2 = kPi / (2.0 * q * q);
  // varu is the variance of u itself, (1 - 2/pi) su2, not su2, because u is cut at zero; only this
  // part is taken from m2 to leave the variance of v.
  const double varu = (kPi - 2.0) / (2.0 * q * q);
  const double sv2 = m.m2 - varu;
  if (!(sv2 > 0.0)) {
    m.failure = 2;
    return m;
  }
  m.su = std::sqrt(su2);
  m.sv = std::sqrt(sv2);
  m.lambda = m.su / m.sv;
  m.sigma = std::sqrt(su2 + sv2);
  m.gamma = su2 / (su2 + sv2);
  // sigma(u) = c1 (-m3)^(1/3), c1 = sqrt(pi/2) (2/(4 - pi))^(1/3); sigma(v)^2 = m2 - (1 - 2/pi)
  // sigma(u)^2.
  const double c1 = std::sqrt(kPi / 2.0) * std::cbrt(2.0 / (4.0 - kPi));
  // Derivative of (-m3)^(1/3) with respect to m3. It is negative: as m3 rises towards zero,
  // sigma(u) falls and sigma(v) takes up the difference.
  const double d = -std::pow(-m.m3, -2.0 / 3.0) / 3.0;
  const double gu = d * c1;  // d sigma(u) / d m3
  // Derivative of sigma(v) with respect to m2, from sv = sqrt(m2 - varu).
  const double g2 = 1.0 / (2.0 * m.sv);
  const double g3 = -(1.0 - 2.0 / kPi) * m.su * gu / m.sv;  // d sigma(v) / d m3
  m.var_su = V33 * gu * gu;
  m.var_sv = g2 * g2 * V22 + 2.0 * g2 * g3 * V23 + g3 * g3 * V33;
  m.cov = g2 * gu * V23 + g3 * gu * V33;
  // Lambda is the ratio su/sv, so its variance needs the covariance of the two sigmas as well as
  // their variances.
  const double dl_su = 1.0 / m.sv, dl_sv = -m.su / (m.sv * m.sv);
  m.var_lambda = dl_su * dl_su * m.var_su + 2.0 * dl_su * dl_sv * m.cov + dl_sv * dl_sv * m.var_sv;
  return m;
}

namespace {

// The results box of the moment estimates.
struct MomentSummary {
  double umean, umin, umax, tmean, tmin, tmax, amean, logL;
};
void PutMomentBox(const MomentPanel& p, const FrontierMomentEstimates& m, double S, int ineff,
                  const MomentSummary& sum) {
  const int N = p.N, K = p.K, G = p.G;
  const double Tbar = static_cast<double>(N) / G;
  const double umean = sum.umean, umin = sum.umin, umax = sum.umax, tmean = sum.tmean,
               tmin = sum.tmin, tmax = sum.tmax, amean = sum.amean, logL = sum.logL;
  EngineName yname;
  GetVariableName(p.y, yname);
  ClearPageBuffer();
  OutputPageBuffer.count = 0;
  const std::string rule(39, '-');
  PutPageLine(std::string(77, '-'));
  PutPageLine("True Fixed Effects: Stochastic Frontier");
  PutPageLine(ReportLine("('Dependent Variable ',A8,'  (',A4,' Fn.)')",
                         {std::string(yname.padded()), S > 0.0 ? "Prod" : "Cost"}));
  // The count takes in the K slopes, the G fixed effects and the two sigmas, although the table
  // shows only K + 2 parameters.
  PutPageLine(ReportLine("('Estimation based on N =',I7,', K =',I4)", {N, K + G + 2}));
  PutPageLine(ReportLine("('Group Sizes: Average ',F5.1)", {Tbar}));
  PutPageLine(ReportLine("('             Min.    ',F5.1,'  Max. ',F6.1)",
                         {static_cast<double>(p.minT), static_cast<double>(p.maxT)}));
  PutPageLine(rule);
  PutPageLine("Method of Moments  (Wikstrom) Estimator");
  PutPageLine(rule);
  auto row = [](const char* label, double v) { PutPageLine(ReportLine("(A31,F8.5)", {label, v})); };
  row("Sigma(uit) (1 sided)   =", m.su);
  row("Sigma(vit) (symmetric) =", m.sv);
  row("Lambda     (sigma(u)/sigma(v)", m.lambda);
  row("Sigma(Std.Dev. eit)", m.sigma);
  PutPageLine(" = Std.Dev. v(it) +/- u(it))");
  PutPageLine(" = Sqr(sigma(v)^2 + (1-2/pi)sigma(u)^2)");
  row("Gamma      (sigma(u)/sigma)^2", m.gamma);
  std::string uname(10, ' ');
  if (ineff > 1) {
    EngineName n;
    GetVariableName(ineff, n);
    uname = ReportLine("('(',A8,')')", {std::string(n.upper().padded())});
  }
  row("Average inefficiency E[u|e]", umean);
  PutPageLine(ReportLine("(A10,1X,'Min.=',F8.5,'  Max.=',F8.5)", {uname, umin, umax}));
  row("Average tech. eff. E[exp(-u)|e]", tmean);
  PutPageLine(
      ReportLine("(A10,1X,'Min.=',F8.5,'  Max.=',F8.5)", {std::string(10, ' '), tmin, tmax}));
  row("Average fixed effect a(i)", amean);
  PutPageLine(ReportLine("(A25,F14.5)", {"LogLikelihood fn. at MoM ", logL}));
  PutPageLine(std::string(77, '-'));
}

// ;List: the efficiencies by unit and period, eight periods a line.
void ListUnitEfficiencies(const MomentPanel& p, const Vec& te) {
  const int G = p.G;
  // The efficiencies by unit and period, eight periods a line.
  const int width = std::min(9 * p.maxT + 5, 77);
  WriteOutputLine(std::string(Z(width), '-'));
  WriteOutputLine(std::string(Z(width), '.'));
  WriteOutputLine("");
  WriteOutputLine("Estimated Technical/Cost Efficiency");
  WriteOutputLine(std::string(Z(width), '-'));
  for (int first = 1; first <= p.maxT; first += 8) {
    std::string line = first == 1 ? "Unit " : "     ";
    for (int t = first; t < first + 8 && t <= p.maxT; ++t)
      line += ReportLine("(1X,A6,I2.2)", {"Period", t});
    WriteOutputLine(line);
  }
  // te holds the groups one after another, so at marks where the current group starts and must
  // move on by that group's own size, not by maxT.
  int at = 0;
  for (int g = 0; g < G; ++g) {
    const int T = p.size[Z(g)];
    for (int first = 0; first < T; first += 8) {
      std::string line = first == 0 ? ReportLine("(I4,1X)", {g + 1}) : "     ";
      for (int t = first; t < first + 8 && t < T; ++t)
        line += ReportLine("(2X,F7.5)", {te[Z(at + t)]});
      WriteOutputLine(line);
    }
    at += T;
    // A dotted line follows every fifth unit, except when that unit is the last.
    if ((g + 1) % 5 == 0 && g + 1 < G) WriteOutputLine(std::string(Z(width), '.'));
  }
}

}  // namespace

// Runs the whole estimation in one pass: load the panel, within regression, residual moments,
// sigmas, efficiencies, then box, table and stored results. Each early return has already reported
// its error and set err.
void EstimateTrueFixedEffectsFrontier(const FrontierOptionsRecord& keys, double S, int& err) {
  err = 0;
  MomentPanel p;
  if (!LoadMomentPanel(p, err)) return;
  const int K = p.K, N = p.N, G = p.G;
  const double Tbar = static_cast<double>(N) / G;
  const int ineff = FrontierInefficiencyVariable(keys);
  const int eff = FrontierEfficiencyVariable(keys, S);
  const int res = FrontierResultVariable(FrontierSubcommandText("RES"));
  // Group means and the within moments.
  Vec ybar_g(Z(G), 0.0), xbar_g(Z(G) * Z(K), 0.0);
  double ybar = 0.0;
  {
    int at = 0;
    for (int g = 0; g < G; ++g) {
      const int T = p.size[Z(g)];
      for (int t = 0; t < T; ++t, ++at) {
        ybar_g[Z(g)] += p.yv[Z(at)];
        ybar += p.yv[Z(at)];
        for (int k = 0; k < K; ++k) xbar_g[Z(g) * Z(K) + Z(k)] += p.x[Z(at) * Z(K) + Z(k)];
      }
      ybar_g[Z(g)] /= T;
      for (int k = 0; k < K; ++k) xbar_g[Z(g) * Z(K) + Z(k)] /= T;
    }
    ybar /= N;
  }
  // Deviation of a regressor from its group mean; at counts rows over the whole panel, while g
  // must be the group that row lies in.
  auto xt = [&](int at, int g, int k) {
    return p.x[Z(at) * Z(K) + Z(k)] - xbar_g[Z(g) * Z(K) + Z(k)];
  };
  const std::size_t square = Z(K) * Z(K) + 1;
  // Only the lower triangle is filled, in packed order, but the inverse is read back from the same
  // storage as a full K by K matrix, hence the K*K size. The vectors c and b count from 1, leaving
  // element 0 unused.
  Vec A(square + Z(K) + 2, 0.0), c(Z(K) + 1, 0.0), work(Z(K) + 1, 0.0);
  {
    int at = 0;
    for (int g = 0; g < G; ++g)
      for (int t = 0; t < p.size[Z(g)]; ++t, ++at) {
        const double yt = p.yv[Z(at)] - ybar_g[Z(g)];
        for (int i = 1; i <= K; ++i) {
          c[Z(i)] += xt(at, g, i - 1) * yt;
          for (int j = 1; j <= i; ++j)
            A[Z(PackedIndex(i, j))] += xt(at, g, i - 1) * xt(at, g, j - 1);
        }
      }
  }
  double logdet = 0.0;
  int singular = 0;
  InvertPackedSymmetricMatrix(logdet, K, A.data(), work.data(), 1, 0, singular);
  // A regressor that is constant over time in every group has only zero deviations, so it ends
  // here just as collinear regressors do.
  if (singular != 0) {
    ReportErrorText(kMomentError, "Data are collinear or some X(k) has no w/in variation", err);
    return;
  }
  const Mat1<const double> Ainv(A, K, K);
  Vec b(Z(K) + 1, 0.0);
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= K; ++j) b[Z(i)] += Ainv(i, j) * c[Z(j)];
  // The fixed effects, the residuals, the group scores and the moments.
  Vec a(Z(G), 0.0), e(Z(N), 0.0), Mg(Z(K) * Z(K), 0.0), sg(Z(K), 0.0);
  double s2 = 0.0, s3 = 0.0, s4 = 0.0, s5 = 0.0, s6 = 0.0;
  {
    int at = 0;
    for (int g = 0; g < G; ++g) {
      double xb = 0.0;
      for (int k = 0; k < K; ++k) xb += xbar_g[Z(g) * Z(K) + Z(k)] * b[Z(k) + 1];
      // The fixed effect is recovered from the group means. It also holds the mean of -S u, which
      // the within regression cannot tell apart from a(i).
      a[Z(g)] = ybar_g[Z(g)] - xb;
      std::fill(sg.begin(), sg.end(), 0.0);
      for (int t = 0; t < p.size[Z(g)]; ++t, ++at) {
        double fit = 0.0, fitw = 0.0;
        for (int k = 0; k < K; ++k) {
          fit += p.x[Z(at) * Z(K) + Z(k)] * b[Z(k) + 1];
          fitw += xt(at, g, k) * b[Z(k) + 1];
        }
        // Multiplying by S turns v - S u into S v - u, so inefficiency gives negative skewness for
        // production and cost alike, and the moment formulas need no cases.
        e[Z(at)] = S * (p.yv[Z(at)] - fit - a[Z(g)]);
        // Algebraically the same residual as e, formed from the deviations without going through
        // a(i); it feeds the scores and the power sums.
        const double ew = S * (p.yv[Z(at)] - ybar_g[Z(g)] - fitw);
        // The scores are summed within the group before the outer product is taken, which lets
        // errors of one group be correlated. The sign S cancels in that product.
        for (int k = 0; k < K; ++k) sg[Z(k)] += ew * xt(at, g, k);
        const double e2 = ew * ew;
        s2 += e2;
        s3 += e2 * ew;
        s4 += e2 * e2;
        s5 += e2 * e2 * ew;
        s6 += e2 * e2 * e2;
      }
      for (int i = 0; i < K; ++i)
        for (int j = 0; j < K; ++j) Mg[Z(i) * Z(K) + Z(j)] += sg[Z(i)] * sg[Z(j)];
    }
  }
  // The covariance of b, clustered by group: A^-1 M A^-1.
  Vec Vb(Z(K) * Z(K), 0.0), AM(Z(K) * Z(K), 0.0);
  for (int i = 0; i < K; ++i)
    for (int j = 0; j < K; ++j)
      for (int l = 0; l < K; ++l)
        AM[Z(i) * Z(K) + Z(j)] += Ainv(i + 1, l + 1) * Mg[Z(l) * Z(K) + Z(j)];
  for (int i = 0; i < K; ++i)
    for (int j = 0; j < K; ++j)
      for (int l = 0; l < K; ++l)
        Vb[Z(i) * Z(K) + Z(j)] += AM[Z(i) * Z(K) + Z(l)] * Ainv(l + 1, j + 1);
  int serr = 0;
  // Set before the moments are tried, so that a failure there leaves these values standing;
  // success replaces them with 0 and 2 when the results are published.
  SetScalarByName(EngineName("WRNGSKEW"), 1.0, serr);
  SetScalarByName(EngineName("TFEMLE"), 0.0, serr);
  const FrontierMomentEstimates m = FrontierMoments(s2, s3, s4, s5, s6, N, G, Tbar);
  if (m.failure == 3) {
    ReportErrorText(kMomentError, "Average group size must exceed 2 for the MoM estimator", err);
    return;
  }
  if (m.failure == 1) {
    ReportErrorText(kMomentError, "Within groups residuals have the wrong skewness", err);
    return;
  }
  if (m.failure == 2) {
    ReportErrorText(kMomentError, "MoM estimator of sigma(v)^2 is not positive.", err);
    return;
  }
  // The log-likelihood at the moment estimates and the efficiencies. The composed error is the
  // residual less the mean of u that the fixed effect took in.
  const double Eu = std::sqrt(2.0 / kPi) * m.su;
  // Equals sigma(u) sigma(v) / sigma, the spread of u given the error before it is cut at zero.
  // With su = 1 and sv = 0.5, lambda = 2, sigma = 1.118 and star = 0.447.
  const double star = m.sigma * m.lambda / (1.0 + m.lambda * m.lambda);
  double logL = 0.0, umin = 1e300, umax = -1e300, tmin = 1e300, tmax = -1e300, umean = 0.0,
         tmean = 0.0;
  Vec u(Z(N), 0.0), te(Z(N), 0.0);
  for (int at = 0; at < N; ++at) {
    const double eps = e[Z(at)] - Eu;
    // Log density of the normal and half-normal composed error: 2/sigma times the normal density
    // at eps/sigma times the normal probability of -lambda eps/sigma.
    logL += std::log(2.0) - std::log(m.sigma) + std::log(Pdf(eps / m.sigma)) +
            std::log(NormalCdf(-m.lambda * eps / m.sigma));
    // The first argument reduces to -eps su^2/sigma^2, the centre of u given eps before
    // truncation: for su = 1, sv = 0.5 and eps = -0.5 it is 0.4.
    u[Z(at)] = TruncatedNormalMean(-m.lambda * eps / m.sigma * star, star);
    te[Z(at)] = std::exp(-u[Z(at)]);
    umin = std::min(umin, u[Z(at)]);
    umax = std::max(umax, u[Z(at)]);
    tmin = std::min(tmin, te[Z(at)]);
    tmax = std::max(tmax, te[Z(at)]);
    umean += u[Z(at)] / N;
    tmean += te[Z(at)] / N;
    // The panel index is not the data row, so the stored row number is used. Variable 1 is the
    // constant, hence a number above 1 is required before anything is written.
    const int row = p.rows[Z(at)];
    if (ineff > 1) StoreDataCell(row, ineff - 1, u[Z(at)]);
    if (eff > 1) StoreDataCell(row, eff - 1, te[Z(at)]);
    // The second factor S undoes the sign change made above, giving the residual in the units and
    // direction of y.
    if (res > 1) StoreDataCell(row, res - 1, S * e[Z(at)]);
  }
  double amean = 0.0;
  for (double v : a) amean += v / G;
  PutMomentBox(p, m, S, ineff, {umean, umin, umax, tmean, tmin, tmax, amean, logL});
  // The table: b, sigma(u), lambda; their blocks uncorrelated.
  const int n = K + 2;
  EstimationResult r;
  r.b.assign(Z(n) + 1, 0.0);
  r.V.assign(Z(n) * Z(n) + 1, 0.0);
  // rv is a view on r.V, so writing through it fills the stored covariance directly.
  const Mat1<double> rv(r.V, n, n);
  r.codes.assign(Z(n) + 1, 0);
  r.aux.assign(Z(n) + 1, 0.0);
  r.labels.names.assign(Z(n) + 1, EngineName());
  for (int i = 1; i <= K; ++i) {
    r.b[Z(i)] = b[Z(i)];
    r.codes[Z(i)] = p.reg[Z(i - 1)];
    GetVariableName(p.reg[Z(i - 1)], r.labels.names[Z(i)]);
    double mean = 0.0;
    for (int at = 0; at < N; ++at) mean += p.x[Z(at) * Z(K) + Z(i - 1)] / N;
    r.aux[Z(i)] = mean;
    for (int j = 1; j <= K; ++j) rv(i, j) = Vb[Z(i - 1) * Z(K) + Z(j - 1)];
  }
  r.b[Z(K) + 1] = m.su;
  r.b[Z(n)] = m.lambda;
  // Diagonal places counted from 1: with K = 3 and n = 5 they are 19 for sigma(u) and 25 for
  // lambda. The covariance between the two stays zero.
  r.V[Z(K * n + K + 1)] = m.var_su;
  r.V[Z(n * n)] = m.var_lambda;
  r.codes[Z(K) + 1] = kFirstLabelSlot;
  r.codes[Z(n)] = kFirstLabelSlot + 1;
  r.label_slots = {{kFirstLabelSlot, "Sigma(u)"}, {kFirstLabelSlot + 1, "Lambda"}};
  r.labels.names[Z(K) + 1] = EngineName("SIGMAU");
  r.labels.names[Z(n)] = EngineName("LAMBDA");
  r.blocks = {
      {1, 1, "Production or Cost Function (alpha(i) not shown)"},
      {K + 1, 2, "Standard deviation of inefficiency component"},
      {n, 3, ReportLine("('Lambda = sigma(u)/sigma(v) (Derived, sigma(v)=',F8.5,')')", {m.sv})}};
  // Counts the fixed effects too, so the criterion 2 (kreg - logL) below charges for them: kreg =
  // 15 with logL = -100 gives 230.
  const double kreg = K + G + 2;
  r.clear_first = kScalarSsqrd;
  r.clear_last = kScalarTheta;
  r.scalars = {{kScalarS, m.sigma},      {kScalarYbar, ybar}, {kScalarKreg, kreg},
               {kScalarNreg, double(N)}, {kScalarLogl, logL}, {kScalarLmda, m.lambda}};
  // The effects are copied from position 1 on, in the one-based layout that b and V have here, so
  // the array is one longer than G.
  r.stored.third.assign(a.size() + 1, 0.0);
  std::copy(a.begin(), a.end(), r.stored.third.begin() + 1);
  r.stored.third_name = "ALPHAFE";
  r.table_entry.label = "Frontier";
  r.table_entry.statistics = {{"Log-L   ", logL}};
  r.exit_code = ExitCode::kFinished;
  PublishEstimates(r, [&] {
    int e2 = 0;
    SetScalarByName(EngineName("WRNGSKEW"), 0.0, e2);
    SetScalarByName(EngineName("TFEMLE"), 2.0, e2);
    SetScalarByName(EngineName("MODELAIC"), 2.0 * (kreg - logL), e2);
    SetScalarByName(EngineName("SIGMAU"), m.su, e2);
    SetScalarByName(EngineName("SIGMAV"), m.sv, e2);
  });
  if (SubcommandGiven("LIS")) ListUnitEfficiencies(p, te);
}

}  // namespace tbk

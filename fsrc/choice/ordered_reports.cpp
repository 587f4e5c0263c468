// The reports of the ordered-choice model after its table (see ordered_reports.h).
#include "fsrc/choice/ordered_reports.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/choice/jacobian_covariance.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/table.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/marginal_effects.h"
#include "fsrc/estimation/effects/partial_effects_points.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/start_value_model.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// F(t) of each link.
double LinkCdf(OrderedLink link, double t) {
  // The bound of 700 keeps exp finite: exp(700) is about 1e304 and a double ends near 1.8e308.
  // expm1 keeps small extreme-value probabilities from cancelling to zero.
  switch (link) {
    case OrderedLink::kNormal:
      return UnboundedNormalCdf(t);
    case OrderedLink::kLogistic:
      return 1.0 / (1.0 + std::exp(-std::clamp(t, -700.0, 700.0)));
    case OrderedLink::kExtremeValue:
      return -std::expm1(-std::exp(std::clamp(t, -700.0, 700.0)));
    case OrderedLink::kArctangent:
      return 2.0 / std::numbers::pi * std::atan(std::exp(std::clamp(t, -700.0, 700.0)));
    case OrderedLink::kGompertz:
      return std::exp(-std::exp(-std::clamp(t, -700.0, 700.0)));
  }
  return UnboundedNormalCdf(t);
}

// f(t) of each link, the argument bounded as the heteroscedastic effects bound it.
double LinkDensity(OrderedLink link, double t) {
  // These are the derivatives of LinkCdf with tighter bounds on the argument. Capping e at 100
  // leaves a density of about 4e-42 in the far tail. At t = 0 the extreme-value and Gompertz
  // densities are both exp(-1) = 0.3679.
  switch (link) {
    case OrderedLink::kNormal:
      return UnboundedNormalPdf(t);
    case OrderedLink::kLogistic: {
      const double F = 1.0 / (1.0 + std::exp(-std::clamp(t, -700.0, 700.0)));
      return F * (1.0 - F);
    }
    case OrderedLink::kArctangent: {
      const double e = std::exp(std::clamp(t, -15.0, 15.0));
      return 2.0 / std::numbers::pi * e / (1.0 + e * e);
    }
    case OrderedLink::kExtremeValue: {
      const double e = std::min(std::exp(std::clamp(t, -100.0, 100.0)), 100.0);
      return std::exp(-e) * e;
    }
    case OrderedLink::kGompertz: {
      const double e = std::min(std::exp(-std::clamp(t, -100.0, 100.0)), 100.0);
      return std::exp(-e) * e;
    }
  }
  return UnboundedNormalPdf(t);
}

// A full symmetric matrix of order n (1-based, by rows) inverted in place; false when singular.
bool InvertFull(int n, Vec& A) {
  Vec work(Z(n + 1), 0.0);
  double logdet = 0.0;
  int status = 0;
  InvertPackedSymmetricMatrix(logdet, n, A.data(), work.data(), 2, 0, status);
  return status == 0;
}

// The weights of splits j <= m at observation o, from the ordered model's own index z_j =
// b'x - mu(j-1): probit lambda_j^2, lambda_m^2 and lambda_j lambda_m with lambda_j = q_j
// phi(z_j) / Phi(q_j z_j); logit F_j(1 - F_j), F_m(1 - F_m) and (1 - F_j) F_m.
void BrantWeights(const OrderedSampleRecord& s, const std::vector<double>& b, bool probit, int o,
                  int j, int m, double& wjj, double& wmm, double& wjm) {
  const int K = s.K;
  const double* x = s.x.data() + Z(o) * Z(K) - 1;
  double xb = 0.0;
  for (int k = 1; k <= K; ++k) xb += b[Z(k)] * x[k];
  // The first split has threshold zero; split j takes mu(j-1) from b[K + j - 1], so with K = 3
  // split 3 reads b[5].
  const double zj = xb - (j > 1 ? b[Z(K + j - 1)] : 0.0);
  const double zm = xb - (m > 1 ? b[Z(K + m - 1)] : 0.0);
  const int yo = s.y[Z(o)];
  if (probit) {
    auto lambda = [](double z, bool d) {
      const double q = d ? 1.0 : -1.0;
      // The floor of 1e-300 prevents a division by zero when Phi underflows far in the tail. At z
      // = 0 with y >= j the ratio is 0.3989 / 0.5 = 0.798, and its square 0.637 is the weight.
      return q * UnboundedNormalPdf(z) / std::max(UnboundedNormalCdf(q * z), 1e-300);
    };
    const double lj = lambda(zj, yo >= j);
    const double lm = lambda(zm, yo >= m);
    wjj = lj * lj;
    wmm = lm * lm;
    wjm = lj * lm;
  } else {
    const double Fj = 1.0 / (1.0 + std::exp(-std::clamp(zj, -700.0, 700.0)));
    const double Fm = 1.0 / (1.0 + std::exp(-std::clamp(zm, -700.0, 700.0)));
    wjj = Fj * (1.0 - Fj);
    wmm = Fm * (1.0 - Fm);
    // This is the covariance of the indicators y >= j and y >= m, P(y >= m) (1 - P(y >= j)), which
    // needs j <= m; for j = m it equals wjj.
    wjm = (1.0 - Fj) * Fm;
  }
}

// The moment matrices sum of w x x' of splits j and m (K x K, 1-based by rows, the regressors
// in the order of order[1..K]).
void BrantMoments(const OrderedSampleRecord& s, const std::vector<double>& b,
                  const std::vector<int>& order, bool probit, int j, int m, Vec& Mjj, Vec& Mmm,
                  Vec& Mjm) {
  const int K = s.K;
  Mjj.assign(Z(K * K + 1), 0.0);
  Mmm.assign(Z(K * K + 1), 0.0);
  Mjm.assign(Z(K * K + 1), 0.0);
  const Mat1<double> mjj(Mjj, K, K), mmm(Mmm, K, K), mjm(Mjm, K, K);
  Vec x(Z(K + 1), 0.0);
  for (int o = 0; o < s.N; ++o) {
    double wjj = 0.0, wmm = 0.0, wjm = 0.0;
    BrantWeights(s, b, probit, o, j, m, wjj, wmm, wjm);
    const double w = s.w[Z(o)];
    // Reads the regressors through order so that the constant comes last, which lets
    // PlaceBrantPair drop it as the final row and column.
    for (int p = 1; p <= K; ++p) x[Z(p)] = s.x[Z(o) * Z(K) + Z(order[Z(p)] - 1)];
    for (int p = 1; p <= K; ++p)
      for (int q = 1; q <= K; ++q) {
        const double xx = w * x[Z(p)] * x[Z(q)];
        mjj(p, q) += wjj * xx;
        mmm(p, q) += wmm * xx;
        mjm(p, q) += wjm * xx;
      }
  }
}

// The pair of splits j <= m: V_jj = M_jj^-1 (kept in inverse[j]) or V_jm = M_jj^-1 M_jm
// M_mm^-1, whose leading (K-1) x (K-1) block (the slopes) goes into the stacked matrix. False
// when a moment matrix is singular.
bool PlaceBrantPair(int K, int j, int m, Vec& Mjj, Vec& Mmm, const Vec& Mjm,
                    std::vector<Vec>& inverse, std::vector<double>& work) {
  const int n1 = K - 1;
  // The caller visits (j, j) before (j, m), so inverse[j] is ready when the product needs it.
  // inverse[m] is made at its first use and kept for the pairs that follow.
  if (j == m) {
    if (!InvertFull(K, Mjj)) return false;
    inverse[Z(j)] = Mjj;
  } else if (inverse[Z(m)].empty()) {
    if (!InvertFull(K, Mmm)) return false;
    inverse[Z(m)] = Mmm;
  }
  const Vec block = j == m
                        ? Mjj
                        : MultiplySkippingZeros(MultiplySkippingZeros(inverse[Z(j)], Mjm, K, K, K),
                                                inverse[Z(m)], K, K, K);
  const Mat1<const double> inverted(block, K, K);
  Vec slopes(Z(n1 * n1), 0.0);
  for (int p = 1; p <= n1; ++p)
    for (int q = 1; q <= n1; ++q) slopes[Z((p - 1) * n1 + q - 1)] = inverted(p, q);
  PlaceSymmetricBlock(j, m, n1, slopes.data(), work);
  return true;
}

// The quadratic form Db' (DVD)^-1 Db over the rows (1-based) in rows of Db and DVD (R x R);
// false when singular.
bool BrantWald(const Vec& Db, const Vec& DVD, int R, const std::vector<int>& rows, double& chi) {
  // Picks the chosen rows and columns out of DVD before inverting. The variance of a subset must
  // be inverted by itself; a part of the full inverse would give another statistic.
  const int q = static_cast<int>(rows.size());
  Vec A(Z(q * q + 1), 0.0);
  const Mat1<double> a(A, q, q);
  const Mat1<const double> dvd(DVD, R, R);
  for (int i = 1; i <= q; ++i)
    for (int t = 1; t <= q; ++t) a(i, t) = dvd(rows[Z(i - 1)], rows[Z(t - 1)]);
  if (!InvertFull(q, A)) return false;
  chi = 0.0;
  for (int i = 1; i <= q; ++i)
    for (int t = 1; t <= q; ++t) chi += Db[Z(rows[Z(i - 1)])] * a(i, t) * Db[Z(rows[Z(t - 1)])];
  return true;
}

// The box of the joint test and the table of each slope's test with its coefficients in the
// first six splits; R = (J-2)(K-1) degrees of freedom.
void WriteBrantReport(bool probit, int J, double chi, const Vec& each, const std::vector<Vec>& beta,
                      const std::vector<int>& list) {
  const int n1 = static_cast<int>(each.size()) - 1;
  const int R = (J - 2) * n1;
  auto pvalue = [](double x, int df) {
    double p = 1.0;
    if (x > 0.001 && df > 0) ChiSquaredProbability(df, x, p);
    return p;
  };

  // The box of the joint test.
  const std::string rule = "+------------------------------------------------+";
  ClearPageBuffer();
  PutPageBufferLine(rule);
  PutPageBufferLine("| Brant specification test for equal coefficient |");
  if (probit) {
    PutPageBufferLine("| vectors in the ordered probit model. The model |");
    PutPageBufferLine("| implies that normit[Prb(y>j|x)]=beta(j)*x - mj |");
  } else {
    PutPageBufferLine("| vectors in the ordered prob. model. The model  |");
    PutPageBufferLine("| implies that logit[Prob(y>j|x)]=beta(j)*x - mj |");
  }
  PutPageBufferLine(
      recio::FormatLine("('| for all j = 0,...,',I2,'. The chi squared test is  |')", {J - 2}));
  PutPageBufferLine(
      recio::FormatLine("('| H0:beta(0) = beta(1) = ... beta(',I2,')',12X,'|')", {J - 2}));
  PutPageBufferLine(recio::FormatLine("('| Chi squared test statistic = ',F12.5,6X,'|')", {chi}));
  PutPageBufferLine(recio::FormatLine("('| Degrees of freedom         =    ',I3,12X,'|')", {R}));
  PutPageBufferLine(recio::FormatLine("('| P value',20X,'=',F13.5,6X,'|')", {pvalue(chi, R)}));
  PutPageBufferLine(rule);
  FlushPageBuffer();

  // Each slope's test and its coefficients in the first six splits.
  const std::string wide(75, '=');
  WriteOutputLine(wide);
  WriteOutputLine("Specification Tests for Individual Coefficients in Ordered Logit Model");
  WriteOutputLine("(Note, Coefficients for values beyond y = 5 are not reported.)");
  // A slope is compared across J - 1 splits through J - 2 differences, hence the degrees of
  // freedom.
  WriteOutputFormat("('Degrees of freedom for each of these tests is',I3)", {J - 2});
  WriteOutputLine(wide);
  WriteOutputLine("        |   Brant Test    | Coefficients in implied model Prob(y > j).    |");
  WriteOutputLine("Variable| Chi-sq  P value |   0   |   1   |   2   |   3   |   4   |   5   |");
  for (int k = 1; k <= n1; ++k) {
    EngineName name;
    GetVariableName(list[Z(k)], name);
    const std::string padded(name.padded());
    std::vector<recio::FormatItem> items;
    items.emplace_back(padded);
    items.emplace_back(each[Z(k)]);
    items.emplace_back(pvalue(each[Z(k)], J - 2));
    // beta[1] belongs to y >= 1, which is y > 0, so it stands under column 0. The line has room
    // for six splits, while the statistics use them all.
    for (int j = 1; j <= std::min(J - 1, 6); ++j) {
      items.emplace_back(beta[Z(j)][Z(k)]);
      items.emplace_back("|");
    }
    WriteOutputFormat("(A8,'|',F7.2,F9.5,' |',6(F7.4,A1))", items);
  }
  WriteOutputLine("");
}

}  // namespace

// Builds the stacked covariance block by block: RunBrantTest passes the same work array for its
// pairs bi <= bj, and the mirrored half is filled here. Blocks already placed stay, unless work is
// too small and is set up anew as zeros.
void PlaceSymmetricBlock(int bi, int bj, int n, const double* block, std::vector<double>& work) {
  const std::size_t order = Z(kBrantWorkOrder);
  if (work.size() < order * order) work.assign(order * order, 0.0);
  // A block that would reach past the working order is left out without a message, so callers must
  // check their sizes beforehand.
  if (n <= 0 || bi * n > kBrantWorkOrder || bj * n > kBrantWorkOrder) return;
  const std::size_t r0 = Z((bi - 1) * n);
  const std::size_t c0 = Z((bj - 1) * n);
  for (std::size_t i = 0; i < Z(n); ++i)
    for (std::size_t j = 0; j < Z(n); ++j) {
      const double v = block[i * Z(n) + j];
      work[(r0 + i) * order + c0 + j] = v;
      if (bi != bj) work[(c0 + j) * order + r0 + i] = v;
    }
}

// Moves the constant into the thresholds by the linear map c = D b, which needs the constant first
// in b. With K = 3, J = 4 and b = (0.5, b2, b3, 1, 2), c is (b2, b3, -0.5, 0.5, 1.5): the slopes,
// then J - 1 thresholds. The same D carries the covariance over.
void RenormalizeOrderedParameters(int K, int J, const std::vector<double>& b,
                                  const std::vector<double>& V, std::vector<double>& c,
                                  std::vector<double>& Vc) {
  const int n = K + std::max(J - 2, 0);
  Vec D(Z(n * n + 1), 0.0);
  const Mat1<double> d(D, n, n);
  for (int i = 1; i <= K - 1; ++i) d(i, i + 1) = 1.0;
  d(K, 1) = -1.0;
  for (int j = 1; j <= J - 2; ++j) {
    d(K + j, K + j) = 1.0;
    d(K + j, 1) = -1.0;
  }
  c.assign(Z(n + 1), 0.0);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) c[Z(i)] += d(i, j) * b[Z(j)];
  Vc = SparseJacobianCovariance(D, V, n, n);
}

// Fits a binary model for each split, forms the joint covariance of their slopes and tests whether
// the slopes agree. The report is written after the joint and the single statistics are all found,
// so a singular matrix leaves no partial table.
bool RunBrantTest(const OrderedSampleRecord& s, int y, const std::vector<int>& regressors,
                  const std::vector<double>& b) {
  const int K = s.K;
  const int J = s.J;
  // With two outcomes there is one split and nothing to compare, and with one regressor there is
  // no slope beside a constant. The limit on K (J - 1) also covers the smaller slope blocks, so
  // PlaceSymmetricBlock drops none.
  if (J < 3 || K < 2 || K * (J - 1) > kBrantWorkOrder) return false;
  // The regressors with ONE last: order[i] is the list position of the i-th (1-based).
  std::vector<int> order;
  int one = 0;
  for (int k = 1; k <= K; ++k) {
    if (regressors[Z(k)] == 1 && one == 0)
      one = k;
    else
      order.push_back(k);
  }
  if (one == 0) return false;
  // For the list ONE, x1, x2 the positions become 2, 3, 1, with a filler at index 0 to keep the
  // indices 1-based.
  order.insert(order.begin(), 0);
  order.push_back(one);
  std::vector<int> list(Z(K + 1), 0);
  for (int i = 1; i <= K; ++i) list[Z(i)] = regressors[Z(order[Z(i)])];

  // beta(j), j = 1..J-1: the binary model of y >= j, K values with the constant last.
  const bool probit = s.link == OrderedLink::kNormal;
  std::vector<Vec> beta(Z(J), Vec(Z(K + 1), 0.0));
  {
    // Puts the cluster word back when the block ends, also on the early return, so the binary fits
    // cannot leave it changed.
    const RestoreOnExit cluster(ModelCommandSwitches.Word(kClusterSpec));
    for (int j = 1; j <= J - 1; ++j) {
      Vec Vb(Z(K * K + 1), 0.0), g(Z(K + 1), 0.0), step(Z(K + 1), 0.0), xbar(Z(K + 1), 0.0);
      double ybar = 0.0, logl = 0.0, logl0 = 0.0;
      // On entry the sign picks probit or logit and the size carries the split, as 22 or -22 for y
      // >= 2; on return a nonzero type means the fit failed.
      int type = probit ? 20 + j : -20 - j;
      FitStartValueModel(y, list.data(), K, beta[Z(j)].data(), Vb.data(), g.data(), step.data(),
                         xbar.data(), ybar, logl, logl0, type);
      if (type != 0) {
        ClearPageBuffer();
        return false;
      }
    }
    // Discards what the fits left in the page buffer, so it does not run into the report.
    ClearPageBuffer();
  }

  // The moment matrices of each pair of splits from the ordered model's own index.
  const int n1 = K - 1;
  const int L = (J - 1) * n1;
  Vec work(Z(kBrantWorkOrder) * Z(kBrantWorkOrder), 0.0);
  std::vector<Vec> inverse(Z(J));
  for (int j = 1; j <= J - 1; ++j)
    for (int m = j; m <= J - 1; ++m) {
      Vec Mjj, Mmm, Mjm;
      BrantMoments(s, b, order, probit, j, m, Mjj, Mmm, Mjm);
      if (!PlaceBrantPair(K, j, m, Mjj, Mmm, Mjm, inverse, work)) return false;
    }

  // D beta* and D V D' for the differences beta(1) - beta(m), m = 2..J-1.
  const int R = (J - 2) * n1;
  Vec stacked(Z(L + 1), 0.0);
  const Mat1<double> split(stacked, J - 1, n1);
  for (int j = 1; j <= J - 1; ++j)
    for (int k = 1; k <= n1; ++k) split(j, k) = beta[Z(j)][Z(k)];
  auto v = [&](int p, int q) { return work[Z(p - 1) * Z(kBrantWorkOrder) + Z(q - 1)]; };
  // Row (m - 2) n1 + k of D: +1 at k, -1 at (m - 1) n1 + k.
  auto first = [&](int r) { return (r - 1) % n1 + 1; };
  // With J = 4 and two slopes, r = 3 gives first 1 and second 5: slope 1 of split 1 against slope
  // 1 of split 3.
  auto second = [&](int r) { return r + n1; };
  Vec Db(Z(R + 1), 0.0), DVD(Z(R * R + 1), 0.0);
  const Mat1<double> dvd(DVD, R, R);
  for (int r = 1; r <= R; ++r) {
    Db[Z(r)] = stacked[Z(first(r))] - stacked[Z(second(r))];
    // Expands the covariance of two differences into four terms. The blocks between splits enter
    // too, because the binary models are fitted to the same sample.
    for (int t = 1; t <= R; ++t)
      dvd(r, t) = v(first(r), first(t)) - v(first(r), second(t)) - v(second(r), first(t)) +
                  v(second(r), second(t));
  }
  auto wald = [&](const std::vector<int>& rows, double& chi) {
    return BrantWald(Db, DVD, R, rows, chi);
  };
  std::vector<int> all(Z(R));
  for (int r = 1; r <= R; ++r) all[Z(r - 1)] = r;
  double chi = 0.0;
  if (!wald(all, chi)) return false;
  Vec each(Z(n1 + 1), 0.0);
  for (int k = 1; k <= n1; ++k) {
    std::vector<int> rows;
    // Steps by n1 to collect one slope from the J - 2 differences: with two slopes and J = 4,
    // slope 2 uses rows 2 and 4.
    for (int r = k; r <= R; r += n1) rows.push_back(r);
    if (!wald(rows, each[Z(k)])) return false;
  }
  WriteBrantReport(probit, J, chi, each, beta, list);
  return true;
}

// Starts from the endpoints 0, 1, ..., J - 1 and returns these as well when the given list is
// refused, so after the reported error the caller still has usable values.
std::vector<double> ReadHazardEndpoints(int J) {
  std::vector<double> ends(Z(std::max(J, 0)));
  for (int j = 0; j < J; ++j) ends[Z(j)] = j;
  std::string_view text;
  int pos = 0;
  if (!FindSubcommandValue("ENDP", text, &pos)) return ends;
  DynamicTable<double> values;
  int count = 0;
  int status = -7;
  if (pos > 0) ParseValueSpec(pos, values, count, status);
  bool good = pos > 0 && status == 0 && count == J;
  // Values must rise strictly, since OrderedHazardsAtMeans divides by the difference of
  // neighbours.
  for (int j = 2; good && j <= count; ++j) good = values[At(j)] > values[At(j - 1)];
  if (!good) {
    int err = 0;
    ReportError(348, err);
    return ends;
  }
  for (int j = 0; j < J; ++j) ends[Z(j)] = values[At(j + 1)];
  return ends;
}

// The hazard of outcome k is P(y = k) / (width P(y >= k)), and ends must hold J values. Logistic
// with J = 3, xb = 0, mu[1] = 1 and unit widths: P(y <= k) is 0.5, 0.7311, 1, so the first two
// hazards are 0.5 and 0.2311 / 0.5 = 0.462.
std::vector<double> OrderedHazardsAtMeans(OrderedLink link, int K, int J, const double* b,
                                          const double* mu, const double* xbar,
                                          const std::vector<double>& ends) {
  std::vector<double> h(Z(std::max(J, 0)), 0.0);
  if (J < 2) return h;
  double xb = 0.0;
  for (int k = 1; k <= K; ++k) xb += b[k] * xbar[k];
  // P(y <= k), k = 0..J-1.
  Vec below(Z(J), 1.0);
  for (int k = 0; k <= J - 2; ++k) below[Z(k)] = LinkCdf(link, (k > 0 ? mu[k] : 0.0) - xb);
  for (int k = 0; k <= J - 2; ++k) {
    const double p = below[Z(k)] - (k > 0 ? below[Z(k - 1)] : 0.0);
    const double above = 1.0 - (k > 0 ? below[Z(k - 1)] : 0.0);
    const double width = ends[Z(k + 1)] - ends[Z(k)];
    h[Z(k)] = above > 0.0 ? p / (width * above) : 0.0;
  }
  // The last outcome has no endpoint after it and so no width; it repeats the hazard before it.
  h[Z(J - 1)] = h[Z(J - 2)];
  return h;
}

// Turns thresholds with covariates into plain numbers at the sample means, so that they can be
// used like those of a model without covariates. b is read in the order regressors, variance
// terms, t(j), covariate coefficients; bc and Vc hold the regressors and mu alone.
void ThresholdsAtTheMeans(const OrderedSampleRecord& s, const std::vector<double>& b,
                          const std::vector<double>& V, std::vector<double>& mu,
                          std::vector<double>& bc, std::vector<double>& Vc) {
  const int K = s.K;
  const int J = s.J;
  const int kT = s.kT;
  const int n = s.Parameters();
  const int T = K + s.kH;
  const int D = T + s.Thresholds();
  const int m = K + std::max(J - 2, 0);
  Vec zbar(Z(kT + 1), 0.0);
  for (int o = 0; o < s.N; ++o)
    for (int t = 1; t <= kT; ++t) zbar[Z(t)] += s.tz[Z(o) * Z(kT) + Z(t - 1)];
  for (int t = 1; t <= kT; ++t) zbar[Z(t)] /= std::max(s.N, 1);
  mu.assign(Z(std::max(J - 1, 1)), 0.0);
  Vec G(Z(m * n + 1), 0.0);
  const Mat1<double> g(G, m, n);
  for (int k = 1; k <= K; ++k) g(k, k) = 1.0;
  for (int j = 1; j <= J - 2; ++j) {
    // Form 2 has kT coefficients for each threshold, so with kT = 2 those of threshold 3 follow
    // position D + 4; otherwise the thresholds share one set.
    const int first = D + (s.hopit == 2 ? (j - 1) * kT : 0);
    double e = b[Z(T + j)];
    for (int t = 1; t <= kT; ++t) e += b[Z(first + t)] * zbar[Z(t)];
    mu[Z(j)] = std::exp(e);
    const std::size_t row = Z((K + j - 1) * n);
    // Delta method: the derivative of exp(e) is mu for t(j) and mu times the mean for a
    // coefficient. With e = 0.5 and a mean of 2 they are 1.649 and 3.297.
    G[row + Z(T + j)] = mu[Z(j)];
    for (int t = 1; t <= kT; ++t) G[row + Z(first + t)] = mu[Z(j)] * zbar[Z(t)];
  }
  bc.assign(Z(m + 1), 0.0);
  for (int k = 1; k <= K; ++k) bc[Z(k)] = b[Z(k)];
  for (int j = 1; j <= J - 2; ++j) bc[Z(K + j)] = mu[Z(j)];
  Vc = SparseJacobianCovariance(G, V, m, n);
}

// Takes the derivatives of the outcome probabilities at the points SetUpPartialEffects returns and
// prints a table for each point. Regressors and variance variables keep separate rows, because the
// first act through the index and the second through sigma.
void ReportHeteroscedasticOrderedEffects(const OrderedSampleRecord& s,
                                         const std::vector<int>& regressors,
                                         const std::vector<int>& variances,
                                         const std::vector<double>& b, const EngineName& lhs,
                                         int link_form) {
  const int K = s.K;
  const int kH = s.kH;
  const int J = s.J;
  if (J > 30 || J < 2 || kH < 1) return;
  const int nv = K + kH;
  std::vector<int> slots(Z(nv + 1), 0);
  for (int k = 1; k <= K; ++k) slots[Z(k)] = regressors[Z(k)];
  for (int h = 1; h <= kH; ++h) slots[Z(K + h)] = variances[Z(h - 1)];
  // The overall means of the regressors and of the variance variables.
  Vec means(Z(nv + 1), 0.0);
  for (int o = 0; o < s.N; ++o) {
    for (int k = 1; k <= K; ++k) means[Z(k)] += s.x[Z(o) * Z(K) + Z(k - 1)];
    for (int h = 1; h <= kH; ++h) means[Z(K + h)] += s.z[Z(o) * Z(kH) + Z(h - 1)];
  }
  for (int k = 1; k <= nv; ++k) means[Z(k)] /= std::max(s.N, 1);
  int points = 0, err = 0;
  Vec P(Z(nv * kPartialEffectsPoints + 1), 0.0);
  std::vector<EngineName> labels(Z(kPartialEffectsPoints + 1));
  SetUpPartialEffects(nv, slots.data(), means.data(), points, P.data(), labels.data(), err);
  if (err != 0 || points < 1) return;

  const OrderedLink link = s.link;
  const char* title = "OrdProbt";
  if (link_form == 1) title = "OrdLogit";
  if (link_form == 3) title = "ArcTngnt";
  if (link_form == 2) title = "OrdWeibl";
  if (link_form >= 5) title = "OrdGmprt";
  // The outcome labels: the outcome's name (six or five letters), '=' and the outcome.
  const std::string name(lhs.padded());
  std::vector<EngineName> columns(Z(J + 1));
  for (int j = 0; j < J; ++j)
    columns[Z(j + 1)] =
        EngineName(j < 10 ? recio::FormatLine("(A6,'=',I1)", {name.substr(0, 6), j})
                          : recio::FormatLine("(A5,'=',I2)", {name.substr(0, 5), j}));
  const int T = K + kH;
  for (int g = 1; g <= points; ++g) {
    const double* x = P.data() + Z((g - 1) * nv);  // x[1..nv]
    double xb = 0.0;
    for (int k = 1; k <= K; ++k) xb += b[Z(k)] * x[k];
    double gz = 0.0;
    for (int h = 1; h <= kH; ++h) gz += b[Z(K + h)] * x[K + h];
    // The bound holds sigma between about 2e-9 and 5e8, so it can neither vanish as a divisor nor
    // overflow.
    const double sigma = std::exp(std::clamp(gz, -20.0, 20.0));
    Vec values(Z(nv * J + 1), 0.0);
    for (int j = 0; j < J; ++j) {
      // -20 and 20 stand for the infinite ends, where the densities are close to zero. Outcome 1
      // has the lower threshold 0 and outcome j > 1 has mu(j-1), at b[T + j - 1].
      const double lower = j == 0 ? -20.0 : ((j > 1 ? b[Z(T + j - 1)] : 0.0) - xb) / sigma;
      const double upper = j == J - 1 ? 20.0 : ((j > 0 ? b[Z(T + j)] : 0.0) - xb) / sigma;
      const double fl = LinkDensity(link, lower);
      const double fu = LinkDensity(link, upper);
      // Differentiates F(upper) - F(lower), where an inner bound falls by b / sigma for a unit of
      // x. Normal link, outcome 0, xb = 0, sigma = 1 and b = 0.5: (0 - 0.3989) 0.5 = -0.199. Over
      // the outcomes the terms telescope, so the effects sum to about zero.
      for (int k = 1; k <= K; ++k) values[Z(k + j * nv)] = (fl - fu) * b[Z(k)] / sigma;
      // A rise in z scales sigma up and the inner bounds down in proportion, so the derivative of
      // a bound is minus the bound times its coefficient.
      for (int h = 1; h <= kH; ++h)
        values[Z(K + h + j * nv)] = -(upper * fu - lower * fl) * b[Z(K + h)];
    }
    PrintMarginalEffectsTable(nv, slots.data(), columns.data(), EngineName(title), values.data(),
                              J);
  }
}

}  // namespace tbk

// BOXCOX (see boxcox_regression.h). The flow: the lists and the form, the data checks (394 or
// 397, then 601 with the observation), the transformation values (395, 396), the regression
// at given values or the best point of a grid, maximum likelihood over all parameters through
// the shared optimiser (criterion 16; ;Start=, ;Rst= and ;Cml: over the parameters in the
// table's order through the free-parameter search), the covariance (least squares under
// ;Fixed, else the inverse of the negative analytic Hessian over the free parameters), the
// results box, the coefficient table in three
// sections, the elasticities EPSILON and the stored results (LAMBDA and THETA in scalar slots
// 12 and 13 until the next model).
#include "fsrc/linear/boxcox_regression.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/optimizer/free_parameter_search.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/parameter_labels.h"
#include "fsrc/estimation/results/results_boxes.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/transforms.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr double kLogTwoPi = 1.8378770664093453;
constexpr double kUpperBound = 1e10;
constexpr int kLambdaLabelSlot = 901;
constexpr int kThetaLabelSlot = 902;
constexpr int kVarianceLabelSlot = 903;
constexpr int kTransformedSection = 1;
constexpr int kUntransformedSection = 2;
constexpr int kParameterSection = 3;
constexpr int kNonlinearBox = 5;
constexpr int kSingularCovarianceError = 143;

double Lambda(const BoxCoxSample& d, const double* p) {
  return p[d.K() + 1];
}
double Theta(const BoxCoxSample& d, const double* p) {
  if (d.form == 4) return p[d.K() + 2];
  return d.form == 2 ? 1.0 : Lambda(d, p);
}

// The partial effects at the means: for each regressor (ONE left out) its mean, coefficient,
// slope dE[y]/dx = b x^(lambda - 1) yhat^(1 - theta) (untransformed: b yhat^(1 - theta)) with
// yhat = (1 + theta f)^(1/theta) at the fitted transformed value f of the means, and the
// elasticity of EPSILON.
void WriteBoxCoxPartialEffects(const BoxCoxSample& d, const std::vector<double>& p,
                               const std::vector<int>& codes, const std::vector<double>& means,
                               const std::vector<double>& epsilon, double lambda, double theta,
                               double fitted) {
  const double base = 1.0 + theta * fitted;
  const double yhat = std::pow(base, 1.0 / theta);
  WriteOutputLine("Partial effects at the means of the regressors: Box-Cox");
  WriteOutputLine(
      recio::FormatLine("('Variable',7X,'Mean',8X,'Coeff.',9X,'Slope',8X,'Elast.')", {}));
  for (int k = 1; k <= d.K(); ++k) {
    const int v = codes[static_cast<std::size_t>(k)];
    if (v == 1) continue;
    const double m = means[static_cast<std::size_t>(k)];
    const double b = p[static_cast<std::size_t>(k)];
    double slope = b * std::pow(yhat, 1.0 - theta);
    if (k <= d.KT) slope *= std::pow(m, lambda - 1.0);
    EngineName name;
    GetVariableName(v, name);
    WriteOutputLine(recio::FormatLine("(A8,4G14.6)", {std::string(name.padded()), m, b, slope,
                                                      epsilon[static_cast<std::size_t>(k)]}));
  }
}

}  // namespace

bool BoxCoxLogLikelihood(const BoxCoxSample& d, const double* p, double& ll,
                         std::vector<double>& score, std::vector<double>* hess) {
  const int K = d.K(), P = d.P(), a = K + 1, t = K + 2, s = P;
  const double s2 = p[s];
  if (!(s2 > 0.0)) return false;
  const double l = Lambda(d, p), th = Theta(d, p);
  score.assign(static_cast<std::size_t>(P + 1), 0.0);
  if (hess != nullptr) hess->assign(static_cast<std::size_t>(P * P + 1), 0.0);
  // The parameter that carries the Jacobian (theta - 1) sum ln y.
  const int jac = d.form == 4 ? t : (d.TransformsY() ? a : 0);
  std::vector<double> de(static_cast<std::size_t>(P + 1)), dl(static_cast<std::size_t>(K + 1));
  ll = 0.0;
  for (int i = 0; i < d.N; ++i) {
    const double yi = d.y[static_cast<std::size_t>(i)];
    double e = d.TransformsY() ? BoxCoxTransform(yi, th, 0) : yi - 1.0;
    std::fill(de.begin(), de.end(), 0.0);
    double dll = 0.0;  // d2e / dlambda2
    for (int k = 1; k <= d.KT; ++k) {
      const double x = d.xt[static_cast<std::size_t>(i * d.KT + k - 1)];
      const double b = p[k];
      e -= b * BoxCoxTransform(x, l, 0);
      de[static_cast<std::size_t>(k)] = -BoxCoxTransform(x, l, 0);
      const double x1 = BoxCoxTransform(x, l, 1);
      dl[static_cast<std::size_t>(k)] = -x1;  // d2e / db_k dlambda
      de[static_cast<std::size_t>(a)] -= b * x1;
      dll -= b * BoxCoxTransform(x, l, 2);
    }
    for (int j = 1; j <= d.KU; ++j) {
      const double z = d.xu[static_cast<std::size_t>(i * d.KU + j - 1)];
      e -= p[d.KT + j] * z;
      de[static_cast<std::size_t>(d.KT + j)] = -z;
    }
    double dtt = 0.0;  // d2e / dtheta2 (form 4)
    if (d.form == 1 || d.form == 3) {
      de[static_cast<std::size_t>(a)] += BoxCoxTransform(yi, l, 1);
      dll += BoxCoxTransform(yi, l, 2);
    } else if (d.form == 4) {
      de[static_cast<std::size_t>(t)] = BoxCoxTransform(yi, th, 1);
      dtt = BoxCoxTransform(yi, th, 2);
    }
    // The variance factor g = (W^2)^(lambda) and the derivatives of ln g in lambda.
    double g = 1.0, a1 = 0.0, a2 = 0.0;
    if (!d.w2.empty()) {
      const double w2 = d.w2[static_cast<std::size_t>(i)];
      g = BoxCoxTransform(w2, l, 0);
      if (!(g > 0.0)) return false;
      a1 = BoxCoxTransform(w2, l, 1) / g;
      a2 = BoxCoxTransform(w2, l, 2) / g - a1 * a1;
    }
    const double w = 1.0 / (g * s2);  // 1 / the variance of observation i
    const double logy = d.TransformsY() ? std::log(yi) : 0.0;
    ll += -0.5 * (kLogTwoPi + std::log(s2) + std::log(g) + e * e * w) + (th - 1.0) * logy;
    for (int q = 1; q < s; ++q)
      score[static_cast<std::size_t>(q)] -= e * de[static_cast<std::size_t>(q)] * w;
    score[static_cast<std::size_t>(a)] += 0.5 * (e * e * w - 1.0) * a1;
    if (jac > 0) score[static_cast<std::size_t>(jac)] += logy;
    score[static_cast<std::size_t>(s)] += -0.5 / s2 + 0.5 * e * e * w / s2;
    if (hess == nullptr) continue;
    const Mat1<double> at(*hess, P, P);
    for (int q = 1; q < s; ++q)
      for (int r = 1; r < s; ++r)
        at(q, r) -= de[static_cast<std::size_t>(q)] * de[static_cast<std::size_t>(r)] * w;
    for (int k = 1; k <= d.KT; ++k) {
      at(k, a) -= e * dl[static_cast<std::size_t>(k)] * w;
      at(a, k) -= e * dl[static_cast<std::size_t>(k)] * w;
    }
    at(a, a) -= e * dll * w;
    if (d.form == 4) at(t, t) -= e * dtt * w;
    // The terms of the variance factor.
    for (int q = 1; q < s; ++q) {
      if (q == a) continue;
      at(q, a) += w * e * de[static_cast<std::size_t>(q)] * a1;
      at(a, q) += w * e * de[static_cast<std::size_t>(q)] * a1;
    }
    at(a, a) += -0.5 * a2 + 2.0 * e * de[static_cast<std::size_t>(a)] * a1 * w +
                0.5 * e * e * w * (a2 - a1 * a1);
    at(a, s) -= 0.5 * e * e * a1 * w / s2;
    at(s, a) -= 0.5 * e * e * a1 * w / s2;
    for (int q = 1; q < s; ++q) {
      at(q, s) += e * de[static_cast<std::size_t>(q)] * w / s2;
      at(s, q) += e * de[static_cast<std::size_t>(q)] * w / s2;
    }
    at(s, s) += 0.5 / (s2 * s2) - e * e * w / (s2 * s2);
  }
  return std::isfinite(ll);
}

namespace {

// The regression at lambda and theta: p (1-based, P values) receives the slopes, lambda,
// theta and s2 = SSE / n; xtx_inverse (packed, 1-based) the inverse of X'X. false with error
// 141 reported when s2 is not positive, or when X'X is singular (131).
bool RegressAt(const BoxCoxSample& d, double l, double th, std::vector<double>& p,
               std::vector<double>& xtx_inverse, bool quiet = false) {
  const int K = d.K();
  std::vector<double> A(static_cast<std::size_t>(K * (K + 1) / 2 + K * K + 1), 0.0);
  std::vector<double> xz(static_cast<std::size_t>(K + 1), 0.0), x(static_cast<std::size_t>(K + 1));
  double S = 0.0;
  for (int i = 0; i < d.N; ++i) {
    const double yi = d.y[static_cast<std::size_t>(i)];
    const double z = d.TransformsY() ? BoxCoxTransform(yi, th, 0) : yi - 1.0;
    const double h =
        d.w2.empty() ? 1.0 : 1.0 / BoxCoxTransform(d.w2[static_cast<std::size_t>(i)], l, 0);
    if (!(h > 0.0) || !std::isfinite(h)) return false;
    for (int k = 1; k <= d.KT; ++k)
      x[static_cast<std::size_t>(k)] =
          BoxCoxTransform(d.xt[static_cast<std::size_t>(i * d.KT + k - 1)], l, 0);
    for (int j = 1; j <= d.KU; ++j)
      x[static_cast<std::size_t>(d.KT + j)] = d.xu[static_cast<std::size_t>(i * d.KU + j - 1)];
    for (int r = 1; r <= K; ++r) {
      xz[static_cast<std::size_t>(r)] += h * x[static_cast<std::size_t>(r)] * z;
      for (int c = 1; c <= r; ++c)
        A[static_cast<std::size_t>(PackedIndex(r, c))] +=
            h * x[static_cast<std::size_t>(r)] * x[static_cast<std::size_t>(c)];
    }
    S += h * z * z;
  }
  std::vector<double> work(static_cast<std::size_t>(K + 1), 0.0);
  double logdet = 0.0;
  int status = 0;
  InvertPackedSymmetricMatrix(logdet, K, A.data(), work.data(), 0, 0, status);
  int err = 0;
  if (status != 0) {
    if (!quiet) ReportError(131, err);
    return false;
  }
  xtx_inverse.assign(A.begin(), A.begin() + K * (K + 1) / 2 + 1);
  p.assign(static_cast<std::size_t>(d.P() + 1), 0.0);
  double bxz = 0.0;
  for (int r = 1; r <= K; ++r) {
    double b = 0.0;
    for (int c = 1; c <= K; ++c)
      b += A[static_cast<std::size_t>(PackedIndex(r, c))] * xz[static_cast<std::size_t>(c)];
    p[static_cast<std::size_t>(r)] = b;
    bxz += b * xz[static_cast<std::size_t>(r)];
  }
  const double s2 = (S - bxz) / d.N;
  if (!(s2 > 0.0) || !std::isfinite(s2)) {
    if (!quiet) ReportError(141, err);
    return false;
  }
  p[static_cast<std::size_t>(K + 1)] = l;
  if (d.form == 4) p[static_cast<std::size_t>(K + 2)] = th;
  p[static_cast<std::size_t>(d.P())] = s2;
  return true;
}

// The log-likelihood the grid and the report use: under ;Fixed without the Jacobian.
double ReportedLogLikelihood(const BoxCoxSample& d, const std::vector<double>& p) {
  const double s2 = p[static_cast<std::size_t>(d.P())];
  double ll = -0.5 * d.N * (std::log(s2) + 1.0 + kLogTwoPi);
  for (double w2 : d.w2) ll -= 0.5 * std::log(BoxCoxTransform(w2, Lambda(d, p.data()), 0));
  if (!d.fixed && d.TransformsY()) {
    const double th = Theta(d, p.data());
    for (double yi : d.y) ll += (th - 1.0) * std::log(yi);
  }
  return ll;
}

// The transformation parameters (lambda, and theta in form 4) that maximise the profile
// log-likelihood (the slopes and s2 at their least-squares values), by a Nelder-Mead search
// from q; the optimiser then starts at the maximum of the full likelihood.
// Moves every vertex of the simplex x but the best halfway towards it, its value f anew.
template <typename Value>
void ShrinkTowardsBest(std::vector<std::vector<double>>& x, std::vector<double>& f, int best,
                       Value& value) {
  const int m = static_cast<int>(x.size()) - 1;
  for (int i = 0; i <= m; ++i) {
    if (i == best) continue;
    for (int k = 0; k < m; ++k)
      x[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)] =
          0.5 * (x[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)] +
                 x[static_cast<std::size_t>(best)][static_cast<std::size_t>(k)]);
    f[static_cast<std::size_t>(i)] = value(x[static_cast<std::size_t>(i)]);
  }
}

std::vector<double> MaximiseProfile(const BoxCoxSample& d, std::vector<double> q) {
  const int m = static_cast<int>(q.size());
  auto value = [&](const std::vector<double>& t) {
    std::vector<double> p, inv;
    const double th = m == 2 ? t[1] : (d.form == 2 ? 1.0 : t[0]);
    if (!RegressAt(d, t[0], th, p, inv, true)) return 1e300;
    double ll = 0.0;
    std::vector<double> score;
    if (!BoxCoxLogLikelihood(d, p.data(), ll, score, nullptr)) return 1e300;
    return -ll;
  };
  std::vector<std::vector<double>> x(static_cast<std::size_t>(m + 1), q);
  for (int i = 0; i < m; ++i)
    x[static_cast<std::size_t>(i + 1)][static_cast<std::size_t>(i)] += 0.25;
  std::vector<double> f(static_cast<std::size_t>(m + 1));
  for (int i = 0; i <= m; ++i)
    f[static_cast<std::size_t>(i)] = value(x[static_cast<std::size_t>(i)]);
  for (int iteration = 0; iteration < 2000; ++iteration) {
    std::vector<int> order(static_cast<std::size_t>(m + 1));
    for (int i = 0; i <= m; ++i) order[static_cast<std::size_t>(i)] = i;
    std::sort(order.begin(), order.end(), [&](int a, int b) {
      return f[static_cast<std::size_t>(a)] < f[static_cast<std::size_t>(b)];
    });
    const int best = order[0], worst = order[static_cast<std::size_t>(m)];
    const int second = order[static_cast<std::size_t>(m - 1)];
    double spread = 0.0;
    for (int i = 0; i <= m; ++i)
      for (int k = 0; k < m; ++k)
        spread = std::max(
            spread, std::fabs(x[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)] -
                              x[static_cast<std::size_t>(best)][static_cast<std::size_t>(k)]));
    if (spread < 1e-10) break;
    std::vector<double> centre(static_cast<std::size_t>(m), 0.0);
    for (int i = 0; i <= m; ++i)
      if (i != worst)
        for (int k = 0; k < m; ++k)
          centre[static_cast<std::size_t>(k)] +=
              x[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)] / m;
    auto along = [&](double t) {
      std::vector<double> y(static_cast<std::size_t>(m));
      for (int k = 0; k < m; ++k)
        y[static_cast<std::size_t>(k)] =
            centre[static_cast<std::size_t>(k)] +
            t * (x[static_cast<std::size_t>(worst)][static_cast<std::size_t>(k)] -
                 centre[static_cast<std::size_t>(k)]);
      return y;
    };
    std::vector<double> r = along(-1.0);
    const double fr = value(r);
    if (fr < f[static_cast<std::size_t>(best)]) {
      std::vector<double> e = along(-2.0);
      const double fe = value(e);
      x[static_cast<std::size_t>(worst)] = fe < fr ? e : r;
      f[static_cast<std::size_t>(worst)] = std::min(fe, fr);
    } else if (fr < f[static_cast<std::size_t>(second)]) {
      x[static_cast<std::size_t>(worst)] = r;
      f[static_cast<std::size_t>(worst)] = fr;
    } else {
      std::vector<double> c = along(fr < f[static_cast<std::size_t>(worst)] ? -0.5 : 0.5);
      const double fc = value(c);
      if (fc < std::min(fr, f[static_cast<std::size_t>(worst)])) {
        x[static_cast<std::size_t>(worst)] = c;
        f[static_cast<std::size_t>(worst)] = fc;
      } else {
        ShrinkTowardsBest(x, f, best, value);
      }
    }
  }
  int best = 0;
  for (int i = 1; i <= m; ++i)
    if (f[static_cast<std::size_t>(i)] < f[static_cast<std::size_t>(best)]) best = i;
  return x[static_cast<std::size_t>(best)];
}

// Room for P parameters and the optimiser's (P + 2)^2 Hessian area.
std::size_t Room(int P) {
  return static_cast<std::size_t>(P + 2) * static_cast<std::size_t>(P + 2) + 1;
}

// Restrictions without ;Start=: the start is the regression at the transformation the
// restrictions leave (lambda or theta may be fixed away from ;Lambda=), carried to the free
// parameters b(1..nfree). The start stays as it is when that regression fails.
void StartWithinRestrictions(const BoxCoxSample& d, const FreeParameterSearch& search,
                             std::vector<double>& b) {
  const int P = d.P();
  std::vector<double> full(b), work(b.size(), 0.0), regression, inverse;
  ExpandRestrictedParameters(search.restrictions, full.data(), work.data(), P, 1);
  if (!RegressAt(d, full[static_cast<std::size_t>(d.K() + 1)], Theta(d, full.data()), regression,
                 inverse, true))
    return;
  regression.resize(b.size(), 0.0);
  MapToFreeParameters(search.restrictions, regression.data(), P, work.data(), search.nfree, 0);
  std::copy(regression.begin() + 1, regression.begin() + search.nfree + 1, b.begin() + 1);
}

// The numbers of a comma-separated value (empty when the key is absent).
std::vector<double> Values(std::string_view key, bool& present) {
  std::vector<double> v;
  std::string_view text;
  present = FindSubcommandValue(key, text);
  if (!present) return v;
  std::string s(text);
  const char* c = s.c_str();
  while (*c != '\0') {
    char* end = nullptr;
    const double x = std::strtod(c, &end);
    if (end == c) break;
    v.push_back(x);
    c = end;
    while (*c == ',' || *c == ' ') ++c;
  }
  return v;
}

// A line inside the results box, above its closing border.
void AddBoxLine(std::string text) {
  OutputPageBufferRecord& page = OutputPageBuffer;
  if (page.count < 1 || page.count >= kPageBufferLines) return;
  if (text.size() < 50) text.resize(50, ' ');
  const std::string border = page.line[At(page.count)];
  page.line[At(page.count)] = OutputLine("| " + text + " |");
  page.line[At(++page.count)] = border;
}

}  // namespace

void ComputeBoxCoxCriterion(const CriterionRequest& request, Vec1<const double> b,
                            CriterionOutput& out, const BoxCoxSample& d) {
  constexpr int kNotComputable = 137;
  constexpr int kVarianceNotPositive = 141;
  const int n = b.size();
  out.err = kNotComputable;
  if (n != d.P()) return;
  if (!(b[n] > 0.0)) {
    out.err = kVarianceNotPositive;
    return;
  }
  double ll = 0.0;
  std::vector<double> score, hess;
  if (!BoxCoxLogLikelihood(d, b.base(), ll, score, request.curvature ? &hess : nullptr)) return;
  out.F = -ll;
  for (int k = 1; k <= n; ++k) out.g[k] = -score[static_cast<std::size_t>(k)];
  if (request.curvature) {
    const PackedSym<double> H = out.hessian();
    const Mat1<const double> full(hess, n, n);
    for (int r = 1; r <= n; ++r)
      for (int c = 1; c <= r; ++c) H(r, c) = -full(r, c);
  }
  out.err = 0;
}

namespace {

// The state of one BOXCOX run: the form and the requests, the lists, the sample, the
// transformation and the estimates, their covariance and the fit measures, as the stages
// below fill them in.
struct BoxCoxRun {
  BoxCoxSample d;
  bool mle = false;
  bool start_given = false;
  bool restrictions_given = false;
  int y = 0;
  std::vector<int> transformed, untransformed;
  bool one = false;
  int K = 0, P = 0;
  int wv = 0;
  double lambda = 1.0, theta = 1.0;
  std::vector<double> p, xtx_inverse;
  int maxit = 0;
  bool lm_at_start = false;
  double lm_statistic = -1.0;
  bool steered = false;
  FreeParameterSearch search;
  bool concentrated = true;  // p is the regression at its transformation
  std::vector<double> V;
  double s2 = 0.0;
  bool ols_covariance = false;
  double n = 0.0, ybar = 0.0, s_y = 0.0, r2 = 0.0, s = 0.0, logl = 0.0;
  std::vector<double> means, epsilon;
  double fitted = 0.0;
};

// The form (;Model=), ;Fixed and ;MLE, and the requests that need the search over all
// parameters. false (error reported) for a form not built.
bool ReadBoxCoxForm(BoxCoxRun& run) {
  BoxCoxSample& d = run.d;
  std::string_view model_text;
  if (FindSubcommandValue("MOD", model_text)) d.form = std::atoi(std::string(model_text).c_str());
  if (d.form < 1 || d.form > 4) d.form = 1;
  d.fixed = FindShortSubcommand("FIX");
  run.mle = FindShortSubcommand("MLE");
  // ;Start=, ;Rst= and ;Cml: belong to the maximum likelihood search over all parameters: they
  // need ;MLE without ;Fixed, and ;Start= takes the place of the grid's start.
  run.start_given = FindShortSubcommand("STA");
  run.restrictions_given = FindShortSubcommand("RST") || FindShortSubcommand("CML");
  std::string unbuilt;
  for (const auto& [key, name] : {std::pair{"STA", "Start"}, {"RST", "Rst"}, {"CML", "Cml"}}) {
    if (!unbuilt.empty() || !FindShortSubcommand(key)) continue;
    if (!run.mle)
      unbuilt = std::string(name) + " without ;MLE";
    else if (d.fixed)
      unbuilt = std::string(name) + " with ;Fixed";
    else if (key[0] == 'S' && FindShortSubcommand("PTS"))
      unbuilt = std::string(name) + " with ;Pts";
  }
  if (unbuilt.empty())
    unbuilt = FindUnbuiltOptimizerSubcommand({"LHS", "RHS", "RH2", "LAM", "THE", "PTS", "MOD",
                                              "MLE", "FIX", "WTS", "TIT", "TAB", "MAR", "PAR",
                                              "TES", "KEE", "RES", "LIS", "IMP"});
  if (!unbuilt.empty()) {
    ReportFormNotAvailable("BOXCOX;" + unbuilt);
    return false;
  }
  return true;
}

// The lists: ONE is never transformed and goes last; form 1 transforms no regressor. false
// when the workspace is too small or there is no regressor.
bool ReadBoxCoxLists(BoxCoxRun& run) {
  ModelVariableListRecord& L = ModelVariableList;
  BoxCoxSample& d = run.d;
  run.y = L.Entry(1);
  const int lhs = std::max(L.lhs_count, 1);
  bool one = false;
  for (int i = 1; i <= L.rhs_count; ++i) {
    const int v = L.Entry(lhs + i);
    if (v == 1)
      one = true;
    else
      (d.form == 1 ? run.untransformed : run.transformed).push_back(v);
  }
  for (int i = 1; i <= L.instrument_count; ++i) {
    const int v = L.Entry(lhs + L.rhs_count + i);
    if (v == 1)
      one = true;
    else
      run.untransformed.push_back(v);
  }
  if (one) run.untransformed.push_back(1);
  run.one = one;
  d.KT = static_cast<int>(run.transformed.size());
  d.KU = static_cast<int>(run.untransformed.size());
  run.K = d.K();
  run.P = d.P();
  int status = 0;
  CheckWorkspace(run.P, 150, status);
  return status == 0 && run.K >= 1;
}

// The data, checked: y (unless form 2) and the transformed regressors must be positive.
// false (error reported) at the first value out of range, or with too few observations.
bool LoadBoxCoxSample(BoxCoxRun& run) {
  const ModelVariableListRecord& L = ModelVariableList;
  BoxCoxSample& d = run.d;
  const int y = run.y;
  const double lower = d.fixed ? -1e-7 : 0.0;
  // The heteroscedasticity variable, unscaled.
  run.wv = std::abs(L.weight_variable);
  const int wv = run.wv;
  int err = 0;
  int ordinal = 0;
  bool bad = false;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    if (bad) return;
    ++ordinal;
    auto check = [&](int v, double x) {
      if (x > lower && x <= kUpperBound) return true;
      EngineName name;
      GetVariableName(v, name);
      ReportError(394);
      int err = 0;
      ReportErrorText(601,
                      recio::FormatLine("('Obs:',I6,', ',A,'=',F12.4,'. Gradient not computable.')",
                                        {ordinal, std::string(name.trimmed()), x}),
                      err);
      SetExitCode(ExitCode::kCriterionNotComputable);
      bad = true;
      return false;
    };
    const double yi = CurrentObservation[At(y)];
    if (d.TransformsY() && !check(y, yi)) return;
    if (wv > 1) {
      const double W = CurrentObservation[At(wv)];
      if (!(W > 1.0 + lower && W <= kUpperBound)) {
        ReportError(397);
        ReportErrorText(
            601,
            recio::FormatLine("('Obs:',I6,', Weight=',F12.4,'. Gradient not computable.')",
                              {ordinal, W}),
            err);
        SetExitCode(ExitCode::kCriterionNotComputable);
        bad = true;
        return;
      }
      d.w2.push_back(W * W);
    }
    for (int v : run.transformed)
      if (!check(v, CurrentObservation[At(v)])) return;
    d.y.push_back(yi);
    for (int v : run.transformed) d.xt.push_back(CurrentObservation[At(v)]);
    for (int v : run.untransformed) d.xu.push_back(CurrentObservation[At(v)]);
    ++d.N;
  });
  if (bad) return false;
  if (d.N - run.K < 1) {
    ReportError(130);
    return false;
  }
  return true;
}

// The grid over lambda (;Pts=): the regression at each point, the best log-likelihood's
// lambda kept. false (error reported) when the grid is not given or a regression fails.
bool SearchLambdaGrid(BoxCoxRun& run, const std::vector<double>& v, int points) {
  const BoxCoxSample& d = run.d;
  if (static_cast<int>(v.size()) < (d.form == 4 ? 3 : 2)) {
    SetExitCode(ExitCode::kSettingUp);
    ReportError(396);
    return false;
  }
  const double step = (v[1] - v[0]) / (points - 1);
  if (d.form == 4) run.theta = v[2];
  double best = -1e20, best_lambda = v[0];
  for (int k = 0; k < points; ++k) {
    const double l = v[0] + k * step;
    const double th = d.form == 4 ? run.theta : (d.form == 2 ? 1.0 : l);
    if (!RegressAt(d, l, th, run.p, run.xtx_inverse)) {
      ReportError(280);
      return false;
    }
    const double ll = ReportedLogLikelihood(d, run.p);
    if (ll > best) {
      best = ll;
      best_lambda = l;
    }
  }
  run.lambda = best_lambda;
  if (d.form != 4 && d.form != 2) run.theta = run.lambda;
  return true;
}

// The transformation values (;Lambda=, ;Theta=, the best point of a ;Pts= grid) and the
// regression there. false (error reported) when they are missing or the regression fails.
bool ChooseTransformation(BoxCoxRun& run) {
  const BoxCoxSample& d = run.d;
  bool given = false, theta_given = false;
  std::vector<double> v = Values("LAM", given);
  const std::vector<double> theta_value = Values("THE", theta_given);
  if (theta_given && !theta_value.empty()) v.push_back(theta_value[0]);
  // ;Start= gives lambda and theta among the start values of all parameters.
  if (!run.start_given && (v.empty() || (d.form == 4 && v.size() < 2))) {
    ReportError(395);
    return false;
  }
  bool pts_given = false;
  const std::vector<double> pts = Values("PTS", pts_given);
  const int points = pts.empty() ? 0 : static_cast<int>(pts[0]);
  run.lambda = v.empty() ? 1.0 : v[0];
  run.theta = d.form == 4 ? (v.size() > 1 ? v[1] : 1.0) : (d.form == 2 ? 1.0 : run.lambda);
  SetExitCode(ExitCode::kCriterionNotComputable);
  if (points > 1 && !SearchLambdaGrid(run, v, points)) return false;
  if (run.start_given) {
    run.p.assign(static_cast<std::size_t>(run.P + 1), 0.0);
  } else if (!RegressAt(d, run.lambda, run.theta, run.p, run.xtx_inverse)) {
    ReportError(280);
    return false;
  }
  return true;
}

// ;Start=, ;Rst= and ;Cml: (only with ;MLE): the optimiser searches the free parameters from
// the given start values, or from the regression at the given transformation. false when the
// search fails.
bool SearchFreeParameters(BoxCoxRun& run) {
  const BoxCoxSample& d = run.d;
  const int K = run.K, P = run.P;
  std::vector<double>& p = run.p;
  FreeParameterSearch& search = run.search;
  // Without ;Start= the restricted search starts near the unrestricted maximum: the
  // profile search first, as for the plain fit.
  if (!run.start_given && !run.steered) {
    std::vector<double> q = {run.lambda};
    if (d.form == 4) q.push_back(run.theta);
    q = MaximiseProfile(d, q);
    std::vector<double> inverse;
    if (!RegressAt(d, q[0], d.form == 4 ? q[1] : (d.form == 2 ? 1.0 : q[0]), p, inverse)) {
      ReportError(280);
      return false;
    }
  }
  std::vector<double> b(Room(P), 0.0);
  std::copy(p.begin() + 1, p.end(), b.begin() + 1);
  if (!SetUpFreeParameters(search, b.data())) return false;
  if (search.restricted && !run.start_given) StartWithinRestrictions(d, search, b);
  {
    const RestoreOnExit method(OptimizerSettings.method, ChosenOptimizerMethod(kMethodDfp));
    const RestoreOnExit tlf(
        OptimizerSettings.function_tolerance,
        FindShortSubcommand("TLF") ? OptimizerSettings.function_tolerance : 0.0);
    double F = 0.0;
    int opt = 0;
    RunFreeParameterSearch(search, b.data(), F, opt);
    if (opt != 0) return false;
  }
  std::copy(b.begin() + 1, b.begin() + P + 1, p.begin() + 1);
  run.lambda = p[static_cast<std::size_t>(K + 1)];
  run.theta = Theta(d, p.data());
  run.concentrated = false;
  // Free of restrictions the slopes and s2 at the estimated transformation are the
  // regression's (the least-squares covariance falls back on it); ;Maxit=0 keeps the start.
  if (!search.restricted) {
    std::vector<double> regression;
    if (!RegressAt(d, run.lambda, run.theta, regression, run.xtx_inverse)) {
      ReportError(280);
      return false;
    }
    if (run.maxit > 0) {
      p = regression;
      run.concentrated = true;
    }
  }
  return true;
}

// At the profile maximum the full gradient vanishes; the optimiser refines only when the
// convergence measure g' (-H)^-1 g says it does not.
bool AtFullMaximum(const BoxCoxRun& run) {
  const int P = run.P;
  bool converged = false;
  double ll = 0.0;
  std::vector<double> score, hess;
  if (!BoxCoxLogLikelihood(run.d, run.p.data(), ll, score, &hess)) return converged;
  std::vector<double> A(static_cast<std::size_t>(P * P + 1), 0.0),
      work(static_cast<std::size_t>(P + 1));
  const Mat1<const double> h(hess, P, P);
  const PackedSym<double> packed(A, P);
  for (int r = 1; r <= P; ++r)
    for (int c = 1; c <= r; ++c) packed(r, c) = -h(r, c);
  double logdet = 0.0;
  int st = 0;
  InvertPackedSymmetricMatrix(logdet, P, A.data(), work.data(), 1, 0, st);
  if (st == 0) {
    const Mat1<const double> inverse(A, P, P);
    double measure = 0.0;
    for (int r = 1; r <= P; ++r)
      for (int c = 1; c <= P; ++c) measure += score[Z(r)] * inverse(r, c) * score[Z(c)];
    converged = measure < 1e-12;
  }
  return converged;
}

// Maximum likelihood over all parameters: the profile search over the transformation, then
// the optimiser, then the regression at the estimated transformation. false when the
// optimiser or the regression fails.
bool MaximiseLikelihood(BoxCoxRun& run) {
  const BoxCoxSample& d = run.d;
  const int K = run.K, P = run.P;
  std::vector<double>& p = run.p;
  if (!run.steered) {
    std::vector<double> q = {run.lambda};
    if (d.form == 4) q.push_back(run.theta);
    q = MaximiseProfile(d, q);
    run.lambda = q[0];
    run.theta = d.form == 4 ? q[1] : (d.form == 2 ? 1.0 : run.lambda);
    if (!RegressAt(d, run.lambda, run.theta, p, run.xtx_inverse)) {
      ReportError(280);
      return false;
    }
  }
  // At the profile maximum the full gradient vanishes; the optimiser refines only when the
  // convergence measure g' (-H)^-1 g says it does not.
  const bool converged = !run.steered && AtFullMaximum(run);
  std::vector<double> b(p);
  const RestoreOnExit method(OptimizerSettings.method, ChosenOptimizerMethod(kMethodDfp));
  const RestoreOnExit tlf(OptimizerSettings.function_tolerance,
                          FindShortSubcommand("TLF") ? OptimizerSettings.function_tolerance : 0.0);
  int opt = 0;
  if (!converged) {
    const OptimizerOutcome outcome = RunIterativeOptimizer(
        {.start = OptimizerStart(b, P), .code = kBoxCoxCriterionCode, .data = std::as_const(d)});
    outcome.CopyEstimatesTo(b);
    opt = outcome.status;
  }
  if (opt != 0) return false;
  run.lambda = b[static_cast<std::size_t>(K + 1)];
  run.theta = Theta(d, b.data());
  if (!RegressAt(d, run.lambda, run.theta, p, run.xtx_inverse)) {
    ReportError(280);
    return false;
  }
  return true;
}

// The estimates: the regression at the chosen transformation, or maximum likelihood over all
// parameters (through the free-parameter search or the optimiser). false when it fails.
bool EstimateBoxCoxParameters(BoxCoxRun& run) {
  const BoxCoxSample& d = run.d;
  // ;Maxit=0 keeps the given transformation: the LM statistic tests it.
  run.maxit = OptimizerSettings.iteration_limit_override >= 0
                  ? OptimizerSettings.iteration_limit_override
                  : OptimizerSettings.iteration_limit;
  run.lm_at_start = run.mle && !d.fixed && run.maxit == 0;
  run.lm_statistic = -1.0;
  // A command that sets the optimiser (;Maxit=, ;Alg=, ;Output=, the tolerances) has the
  // optimiser search from the given transformation; otherwise a search of the profile
  // likelihood over the transformation parameters comes first and the optimiser refines.
  run.steered = OptimizerSettingsGiven();
  // ;Start=, ;Rst= and ;Cml: (only with ;MLE): the optimiser searches the free parameters from
  // the given start values, or from the regression at the given transformation.
  run.search.code = kBoxCoxCriterionCode;
  run.search.data = std::as_const(run.d);
  run.search.n = run.P;
  const bool searched = run.start_given || run.restrictions_given;
  run.concentrated = true;
  if (searched) return SearchFreeParameters(run);
  if (run.mle && !d.fixed && !run.lm_at_start) return MaximiseLikelihood(run);
  return true;
}

// The covariance: the inverse of the negative Hessian; under ;Fixed (and where the Hessian
// is not negative definite, away from the maximum) the least-squares one of the slopes given
// the transformation, with 2 s2^2 / n for s2. false (error reported) when a restricted
// Hessian is singular.
bool ComputeBoxCoxCovariance(BoxCoxRun& run) {
  const BoxCoxSample& d = run.d;
  const int K = run.K, P = run.P;
  std::vector<double>& V = run.V;
  V.assign(static_cast<std::size_t>(P * P + 1), 0.0);
  run.s2 = run.p[static_cast<std::size_t>(P)];
  const double s2 = run.s2;
  run.ols_covariance = d.fixed;
  if (!d.fixed) {
    double ll = 0.0;
    std::vector<double> score, hess;
    BoxCoxLogLikelihood(d, run.p.data(), ll, score, &hess);
    std::vector<double> A(Room(P), 0.0), work(static_cast<std::size_t>(P + 1));
    const Mat1<const double> h(hess, P, P);
    const PackedSym<double> packed(A, P);
    for (int r = 1; r <= P; ++r)
      for (int c = 1; c <= r; ++c) packed(r, c) = -h(r, c);
    int st = 0;
    if (run.search.restricted) {
      // Inverted over the free parameters: a fixed parameter has no variance, and there is no
      // least-squares covariance to fall back on.
      InvertOverFreeParameters(run.search, A.data(), 1, 0, st);
      if (st != 0) {
        ReportError(kSingularCovarianceError);
        return false;
      }
    } else {
      double logdet = 0.0;
      InvertPackedSymmetricMatrix(logdet, P, A.data(), work.data(), 1, 0, st);
    }
    A.resize(static_cast<std::size_t>(P * P + 1));
    if (st != 0) {
      run.ols_covariance = true;
    } else {
      V = A;
      if (run.mle) {
        std::vector<double> gl(static_cast<std::size_t>(P + 2), 0.0);
        for (int k = 1; k <= P; ++k)
          gl[static_cast<std::size_t>(k)] = score[static_cast<std::size_t>(k)];
        StoreLmStatistic(gl.data(), V.data(), P);
        run.lm_statistic = gl[static_cast<std::size_t>(P + 1)];
      }
    }
  }
  if (run.ols_covariance) {
    const Mat1<double> v(V, P, P);
    const PackedSym<const double> xtx_inverse(run.xtx_inverse, K);
    for (int r = 1; r <= K; ++r)
      for (int c = 1; c <= K; ++c) v(r, c) = s2 * xtx_inverse(r, c);
    V[static_cast<std::size_t>(P * P)] = 2.0 * s2 * s2 / d.N;
  }
  return true;
}

// Fit measures, and the elasticities at the means.
void MeasureBoxCoxFit(BoxCoxRun& run) {
  const BoxCoxSample& d = run.d;
  const int K = run.K;
  const std::vector<double>& p = run.p;
  const double s2 = run.s2;
  double sy = 0.0, syy = 0.0;
  for (double yi : d.y) {
    sy += yi;
    syy += yi * yi;
  }
  run.n = d.N;
  const double n = run.n;
  run.ybar = sy / n;
  run.s_y = std::sqrt(std::max(syy - n * run.ybar * run.ybar, 0.0) / (n - 1.0));
  run.r2 = run.s_y > 0.0 ? 1.0 - s2 / (run.s_y * run.s_y) : 0.0;
  run.s = std::sqrt(s2);
  // Away from the regression's s2 (restricted, or the start values kept) the log-likelihood
  // at the estimates.
  run.logl = ReportedLogLikelihood(d, p);
  if (!run.concentrated) {
    std::vector<double> score;
    BoxCoxLogLikelihood(d, p.data(), run.logl, score, nullptr);
  }

  // The elasticities at the means.
  std::vector<double>& means = run.means;
  means.assign(static_cast<std::size_t>(K + 1), 0.0);
  for (int i = 0; i < d.N; ++i) {
    for (int k = 1; k <= d.KT; ++k)
      means[static_cast<std::size_t>(k)] += d.xt[static_cast<std::size_t>(i * d.KT + k - 1)] / n;
    for (int j = 1; j <= d.KU; ++j)
      means[static_cast<std::size_t>(d.KT + j)] +=
          d.xu[static_cast<std::size_t>(i * d.KU + j - 1)] / n;
  }
  double fitted = 0.0;
  for (int k = 1; k <= d.KT; ++k)
    fitted += p[static_cast<std::size_t>(k)] *
              BoxCoxTransform(means[static_cast<std::size_t>(k)], run.lambda, 0);
  for (int j = 1; j <= d.KU; ++j)
    fitted += p[static_cast<std::size_t>(d.KT + j)] * means[static_cast<std::size_t>(d.KT + j)];
  run.fitted = fitted;
  const double denominator = 1.0 + run.theta * fitted;
  run.epsilon.assign(static_cast<std::size_t>(K + 1), 0.0);
  for (int k = 1; k <= K; ++k) {
    const bool constant = k == K && run.one;
    if (constant) continue;
    const double m = std::fabs(means[static_cast<std::size_t>(k)]);
    const double scale = k <= d.KT ? std::pow(m, run.lambda) : m;
    run.epsilon[static_cast<std::size_t>(k)] = p[static_cast<std::size_t>(k)] * scale / denominator;
  }
}

// The results box.
void PrintBoxCoxBox(const BoxCoxRun& run) {
  const BoxCoxSample& d = run.d;
  ClearPageBuffer();
  LeastSquaresBoxWordsRecord box;
  box.no_constant = run.one ? 0 : 1;
  OutputPageBuffer.line[1] = OutputLine("Box-Cox Nonlinear Regression Model");
  OutputPageBuffer.count = 1;
  EngineName yname;
  GetVariableName(run.y, yname);
  PrintLeastSquaresResultsBox(run.K, yname, run.ybar, run.s_y, run.r2, run.s, run.n, kNonlinearBox,
                              box);
  const char* rhs_name = d.form == 1 ? "ONE" : "Lambda";
  const char* lhs_name = d.form == 2 ? "ONE" : (d.form == 4 ? "Theta" : "Lambda");
  if (run.wv > 1) {
    EngineName wname;
    GetVariableName(run.wv, wname);
    AddBoxLine("Maximum likelihood estimator, Het.:W(i) = " + std::string(wname.trimmed()));
  }
  AddBoxLine(std::string("BxCx transformations: RHS= ") + rhs_name + ", LHS= " + lhs_name);
  AddBoxLine("Elasticities have been kept in matrix EPSILON");
  AddBoxLine(recio::FormatLine("('Log-L acctg. for ','LHS transformation =',F13.5)", {run.logl}));
  if (run.lm_at_start && run.lm_statistic >= 0.0)
    AddBoxLine(recio::FormatLine("('LM Stat. for Specified ','Lambda & Theta =',F13.5)",
                                 {run.lm_statistic}));
  if (run.ols_covariance) AddBoxLine("NOTE: Standard errors are OLS, uncorrected.");
}

// The coefficient table in three sections, the stored results (EPSILON the third matrix),
// the partial effects and the predictions.
void PublishBoxCoxResults(const BoxCoxRun& run) {
  ModelVariableListRecord& L = ModelVariableList;
  const BoxCoxSample& d = run.d;
  const int K = run.K, P = run.P;
  const std::vector<double>& p = run.p;
  const double lambda = run.lambda;
  const double theta = run.theta;
  const double n = run.n;
  const double s2 = run.s2;
  const double r2 = run.r2;
  const double s = run.s;
  const double logl = run.logl;
  EstimationResult r;
  r.label_slots = {
      {kLambdaLabelSlot, "LAMBDA"}, {kThetaLabelSlot, "THETA"}, {kVarianceLabelSlot, "S2"}};
  r.codes.assign(static_cast<std::size_t>(P + 1), 0);
  for (int k = 1; k <= d.KT; ++k)
    r.codes[static_cast<std::size_t>(k)] = run.transformed[static_cast<std::size_t>(k - 1)];
  for (int j = 1; j <= d.KU; ++j)
    r.codes[static_cast<std::size_t>(d.KT + j)] =
        run.untransformed[static_cast<std::size_t>(j - 1)];
  r.codes[static_cast<std::size_t>(K + 1)] = kLambdaLabelSlot;
  if (d.form == 4) r.codes[static_cast<std::size_t>(K + 2)] = kThetaLabelSlot;
  r.codes[static_cast<std::size_t>(P)] = kVarianceLabelSlot;
  const std::vector<int>& codes = r.codes;
  if (d.KT > 0)
    r.blocks.push_back(
        {1, kTransformedSection,
         recio::FormatLine("('Variables transformed by LAMBDA = ',F10.5)", {lambda})});
  if (d.KU > 0)
    r.blocks.push_back({d.KT + 1, kUntransformedSection, "Variables that were not transformed"});
  r.blocks.push_back({K + 1, kParameterSection, "Variance and transformation parameters"});
  r.b.assign(p.begin(), p.begin() + P + 1);
  r.V = run.V;
  r.aux.assign(static_cast<std::size_t>(P + 2), 0.0);
  // The stored results: after the last pass of an imputation run, the combined estimates.
  r.table_entry.label = "Box-Cox";
  r.table_entry.statistics = {{"Log-L", logl}, {"R-square", r2}, {"StdDev e", s}};
  r.scalars = {{kScalarSsqrd, s2, ""},
               {kScalarRsqrd, r2, ""},
               {kScalarS, s, ""},
               {kScalarSumsqdev, s2 * n, ""},
               {kScalarRho, 0.0, ""},
               {kScalarDegfrdm, n, ""},
               {kScalarSy, run.s_y, ""},
               {kScalarYbar, run.ybar, ""},
               {kScalarKreg, static_cast<double>(K), ""},
               {kScalarNreg, n, ""},
               {kScalarLogl, logl, ""},
               {kScalarLmda, lambda, "LAMBDA"},
               {kScalarTheta, theta, "THETA"}};
  r.stored.third = run.epsilon;
  r.stored.third_name = "EPSILON";
  r.labels.names.assign(static_cast<std::size_t>(P + 1), EngineName());
  for (int k = 1; k <= P; ++k)
    GetVariableName(codes[static_cast<std::size_t>(k)],
                    r.labels.names[static_cast<std::size_t>(k)]);
  // The fitted function y = (1 + theta f)^(1/theta) needs a theta.
  if (theta != 0.0) {
    r.prediction_parameters = {{1, lambda}, {2, theta}};
    r.parameters_before_reports = true;
  }
  PublishEstimates(r, [&] {
    if (FindShortSubcommand("MAR") || FindShortSubcommand("PAR")) {
      if (theta == 0.0) {
        WriteOutputLine("Implied or estimated THETA is zero. Cannot compute ME.");
      } else {
        WriteBoxCoxPartialEffects(d, p, codes, run.means, run.epsilon, lambda, theta, run.fitted);
      }
    }
    // Predictions and residuals: y = (1 + theta f)^(1/theta) of the fitted transformed value f.
    if (theta == 0.0) {
      WriteOutputLine("Theta=Lambda or estimated. Zero value. Cannot compute Y-hat");
    } else {
      const RestoreOnExit y_word(L.lhs_count, run.y);
      const RestoreOnExit transformed_count(L.rhs_count, d.KT);
      const RestoreOnExit kind_word(L.instrument_count, kPredictBoxCox);
      const RestoreOnExit untransformed_count(L.variant_word, d.KU);
      std::vector<double> none(static_cast<std::size_t>(K * K + 1), 0.0);
      ComputePredictionsAndResiduals(codes.data(), p.data(), none.data());
    }
  });
}

}  // namespace

void EstimateBoxCoxRegression(ModelCommandRecord&) {
  SetExitCode(ExitCode::kSettingUp);
  BoxCoxRun run;
  if (!ReadBoxCoxForm(run) || !ReadBoxCoxLists(run) || !LoadBoxCoxSample(run) ||
      !ChooseTransformation(run) || !EstimateBoxCoxParameters(run) || !ComputeBoxCoxCovariance(run))
    return;
  MeasureBoxCoxFit(run);
  PrintBoxCoxBox(run);
  PublishBoxCoxResults(run);
}

}  // namespace tbk

// The two-step selection form of the count models (see count_two_step.h).
#include "fsrc/count/count_two_step.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/workspace.h"
#include "fsrc/count/count_likelihood.h"
#include "fsrc/count/count_sample.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"

namespace tbk {

namespace {

// The work cells the correction may use.
constexpr int kCorrectionWorkCells = 22651;

// A := A^-1 for the probit's information A (m x m, full); false, with a trace line, when A is
// singular.
bool InvertProbitInformation(int m, Vec& A) {
  Vec work(Z(m + 1), 0.0);
  double logdet = 0.0;
  int singular = 0;
  InvertPackedSymmetricMatrix(logdet, m, A.data(), work.data(), 2, 0, singular);
  if (singular == 0) return true;
  const char* text = "Probit VC matrix is singular. No corrected VC matrix";
  WriteTraceLine(text, static_cast<int>(std::string_view(text).size()), 2);
  return false;
}

// The count model's index at the observation X (its exposure included) with the Mills ratio
// r as the last regressor; x[1..K] := the regressors.
double RatioModelIndex(const TwoStepCorrectionInputs& in, const double* X, double r, Vec& x) {
  const int K = in.K;
  double xb = 0.0;
  for (int k = 1; k < K; ++k) {
    x[Z(k)] = X[in.list[Z(k)]];
    xb += in.b[Z(k)] * x[Z(k)];
  }
  x[Z(K)] = r;
  xb += in.b[Z(K)] * r;
  if (in.exposureVariable > 1) xb += std::log(X[in.exposureVariable]);
  return xb;
}

// V := V + V (C V2 C' - R V2 C' - C V2 R') V with V2 = A^-1 (A the probit's information,
// m x m full; C and R Kp x m by rows). False, V unchanged, when A is singular.
bool MurphyTopel(int m, int Kp, Vec& A, const Vec& C, const Vec& R, Vec& V) {
  // V2 = A^-1.
  A.resize(Z(std::max(m * m, 1) + 1), 0.0);
  if (!InvertProbitInformation(m, A)) return false;
  // CV = C V2, RV = R V2 (Kp x m); Q = CV C' - RV C' - CV R' (Kp x Kp).
  const Mat1<const double> v2(A, m, m), cm(C, Kp, m), rm(R, Kp, m);
  Vec CV(Z(Kp * m + 1), 0.0), RV(Z(Kp * m + 1), 0.0);
  const Mat1<double> cv(CV, Kp, m), rv(RV, Kp, m);
  for (int a = 1; a <= Kp; ++a)
    for (int j = 1; j <= m; ++j)
      for (int l = 1; l <= m; ++l) {
        cv(a, j) += cm(a, l) * v2(l, j);
        rv(a, j) += rm(a, l) * v2(l, j);
      }
  Vec Q(Z(Kp * Kp + 1), 0.0);
  const Mat1<double> q(Q, Kp, Kp);
  for (int a = 1; a <= Kp; ++a)
    for (int c = 1; c <= Kp; ++c) {
      double v = 0.0;
      for (int j = 1; j <= m; ++j) {
        const double cj = cm(c, j), rj = rm(c, j);
        v += cv(a, j) * cj - rv(a, j) * cj - cv(a, j) * rj;
      }
      q(a, c) = v;
    }
  // V := V + V Q V.
  const Mat1<const double> vm(V, Kp, Kp);
  Vec VQ(Z(Kp * Kp + 1), 0.0);
  const Mat1<double> vq(VQ, Kp, Kp);
  for (int a = 1; a <= Kp; ++a)
    for (int c = 1; c <= Kp; ++c)
      for (int l = 1; l <= Kp; ++l) vq(a, c) += vm(a, l) * q(l, c);
  Vec out(V);
  const Mat1<double> o(out, Kp, Kp);
  for (int a = 1; a <= Kp; ++a)
    for (int c = 1; c <= Kp; ++c) {
      double v = 0.0;
      for (int l = 1; l <= Kp; ++l) v += vq(a, l) * vm(l, c);
      o(a, c) += v;
    }
  // Symmetric by construction up to rounding: made exactly so.
  for (int a = 1; a <= Kp; ++a)
    for (int c = 1; c < a; ++c) {
      const double v = 0.5 * (o(a, c) + o(c, a));
      o(a, c) = o(c, a) = v;
    }
  V = std::move(out);
  return true;
}

// The scores corrected for the estimated probit: with A the probit's information (m x m,
// packed, inverted here), G = sum d s / d gamma' (n x m), e the observations' probit scores
// (N x m) and s their model scores (N x n), u_i = s_i + G A^-1 e_i. False (u and wts cleared)
// when A is singular.
bool CombineTwoStepScores(int n, int m, int N, Vec& A, const Vec& G, const Vec& e, Vec& s, Vec& u,
                          Vec& wts) {
  if (!InvertProbitInformation(m, A)) {
    wts.clear();
    return false;
  }
  const Mat1<const double> ai(A, m, m), g(G, n, m);
  Vec GV(Z(n * m + 1), 0.0);
  const Mat1<double> gv(GV, n, m);
  for (int a = 1; a <= n; ++a)
    for (int j = 1; j <= m; ++j)
      for (int l = 1; l <= m; ++l) gv(a, j) += g(a, l) * ai(l, j);
  u = std::move(s);
  for (int k = 0; k < N; ++k)
    for (int a = 1; a <= n; ++a) {
      double v = 0.0;
      for (int j = 1; j <= m; ++j) v += gv(a, j) * e[Z(k) * Z(m) + Z(j - 1)];
      u[Z(k) * Z(n) + Z(a - 1)] += v;
    }
  return true;
}

}  // namespace

double HeldSelectionIndex() {
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  double t = 0.0;
  const std::size_t m = std::min(h.coefficient.size(), h.variable.size());
  for (std::size_t j = 0; j < m; ++j) t += h.coefficient[j] * CurrentObservation[At(h.variable[j])];
  return t;
}

double HeldRegimeMillsRatio(double index, int d) {
  double pdf = 0.0, lambda0 = 0.0, lambda1 = 0.0;
  NormalCdfPdfMills(index, pdf, lambda0, lambda1);
  return d == 0 ? lambda0 : lambda1;
}

int HeldSelectionRegime() {
  return static_cast<int>(CurrentObservation[At(HeldSelectionEquation.first_word)]);
}

namespace {

// One observation's probit side: its weight, its probit variables z, its regime d, the
// regime's Mills ratio r and delta = -r (r + t); adds its term -w delta z z' to the probit's
// information A and, when e is given, keeps its probit score r z there (m values).
struct ProbitTerms {
  double w = 0.0;
  int d = 0;
  double r = 0.0;
  double delta = 0.0;
};
ProbitTerms AddProbitTerms(int m, Vec& z, Vec& A, double* e) {
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  const ModelVariableListRecord& M = ModelVariableList;
  const double* X = CurrentObservation.base();
  ProbitTerms p;
  p.w = (M.weight_variable > 1 ? X[M.weight_variable] : 1.0) * M.weight_scale;
  for (int j = 1; j <= m; ++j) z[Z(j)] = X[h.variable[Z(j - 1)]];
  p.d = HeldSelectionRegime();
  const double t = HeldSelectionIndex();
  p.r = HeldRegimeMillsRatio(t, p.d);
  p.delta = -p.r * (p.r + t);
  const Mat1<double> info(A, m, m);
  for (int a = 1; a <= m; ++a) {
    if (e != nullptr) e[a - 1] = p.r * z[Z(a)];
    for (int q = 1; q <= m; ++q) info(a, q) -= p.w * p.delta * z[Z(a)] * z[Z(q)];
  }
  return p;
}

}  // namespace

bool CorrectTwoStepCovariance(const TwoStepCorrectionInputs& in, Vec& V) {
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  const int K = in.K;
  const int Kp = in.negbin ? K + 1 : K;
  const int m = static_cast<int>(std::min(h.coefficient.size(), h.variable.size()));
  if (m * m + (3 * std::max(m, Kp) + Kp) * Kp >= kCorrectionWorkCells) {
    const char* text = "Inadequate work space to compute corrected VC matrix.";
    WriteTraceLine(text, static_cast<int>(std::string_view(text).size()), 2);
    return false;
  }
  // A: the probit's information (full, 1-based); C and R: Kp x m by rows.
  Vec A(Z(m * m + 1), 0.0), C(Z(Kp * m + 1), 0.0), R(Z(Kp * m + 1), 0.0);
  const Mat1<double> cm(C, Kp, m), rm(R, Kp, m);
  Vec z(Z(m + 1)), g(Z(Kp + 1)), hd(Z(m + 1)), x(Z(K + 1));
  const double theta = in.negbin ? 1.0 / in.b[Z(K + 1)] : 0.0;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    const double* X = CurrentObservation.base();
    const ProbitTerms pt = AddProbitTerms(m, z, A, nullptr);
    const double w = pt.w, r = pt.r, delta = pt.delta;
    const int d = pt.d;
    if (d == 0) return;
    // The count observation: its score and the derivative of its ln L with respect to the
    // probit coefficients (through the ratio regressor).
    const double xb = RatioModelIndex(in, X, r, x);
    const double y = X[in.dependent];
    const double mu = std::exp(std::min(xb, 30.0));
    double s = y - mu;
    double dalpha = 0.0;
    if (in.negbin) {
      const double q = std::clamp(theta / (theta + mu), 0.00001, 0.99999);
      s *= q;
      double log_sum = 0.0, sum = 0.0;
      NegbinShapeSums(std::round(y), theta, log_sum, sum);
      const double dtheta = std::log(q) + (1.0 - y / mu) * (1.0 - q) + sum;
      // The covariance is that of alpha = 1/theta: the score follows it.
      dalpha = -theta * theta * dtheta;
    }
    for (int k = 1; k <= K; ++k) g[Z(k)] = s * x[Z(k)];
    if (in.negbin) g[Z(K + 1)] = dalpha;
    const double bm = in.b[Z(K)];
    for (int j = 1; j <= m; ++j) hd[Z(j)] = s * bm * delta * z[Z(j)];
    for (int a = 1; a <= Kp; ++a)
      for (int j = 1; j <= m; ++j) {
        cm(a, j) += w * g[Z(a)] * hd[Z(j)];
        rm(a, j) += w * g[Z(a)] * r * z[Z(j)];
      }
  });
  return MurphyTopel(m, Kp, A, C, R, V);
}

bool TwoStepPoissonScores(const TwoStepCorrectionInputs& in, Vec& u, Vec& wts) {
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  const int K = in.K;
  const int m = static_cast<int>(std::min(h.coefficient.size(), h.variable.size()));
  const int n = DataAreaShape.SampleCount;
  u.clear();
  wts.clear();
  // The first pass: each observation's count score s (K), probit score e (m), and the sums A
  // (the probit's information, m x m) and G (K x m, d s / d gamma').
  Vec s(Z(n) * Z(K), 0.0), e(Z(n) * Z(m), 0.0);
  Vec A(Z(m * m + 1), 0.0), G(Z(K * m + 1), 0.0), z(Z(m + 1)), x(Z(K + 1));
  const Mat1<double> gm(G, K, m);
  WalkSample(n, [&](int i) {
    const double* X = CurrentObservation.base();
    const ProbitTerms pt = AddProbitTerms(m, z, A, e.data() + Z(i - 1) * Z(m));
    const double w = pt.w, r = pt.r, delta = pt.delta;
    const int d = pt.d;
    wts.push_back(w);
    if (d == 0) return;
    const double xb = RatioModelIndex(in, X, r, x);
    const double y = X[in.dependent];
    const double mu = std::exp(std::clamp(xb, -40.0, 40.0));
    for (int k = 1; k <= K; ++k) s[Z(i - 1) * Z(K) + Z(k - 1)] = (y - mu) * x[Z(k)];
    // d s / d gamma' = (-mu b_M x + (y - mu) e_K) delta z'.
    const double bm = in.b[Z(K)];
    for (int k = 1; k <= K; ++k) {
      const double dk = -mu * bm * x[Z(k)] + (k == K ? y - mu : 0.0);
      for (int j = 1; j <= m; ++j) gm(k, j) += w * dk * delta * z[Z(j)];
    }
  });
  return CombineTwoStepScores(K, m, n, A, G, e, s, u, wts);
}

void TwoStepSandwich(int K, const Vec& u, const Vec& w, Vec& V) {
  Vec B(Z(K * K + 1), 0.0);
  const Mat1<double> bm(B, K, K);
  const std::size_t n = w.size();
  for (std::size_t i = 0; i < n; ++i)
    for (int a = 1; a <= K; ++a)
      for (int c = 1; c <= K; ++c)
        bm(a, c) += w[i] * u[i * Z(K) + Z(a - 1)] * u[i * Z(K) + Z(c - 1)];
  const Mat1<const double> vm(V, K, K);
  Vec VB(Z(K * K + 1), 0.0), out(Z(K * K + 1), 0.0);
  const Mat1<double> vb(VB, K, K), o(out, K, K);
  for (int a = 1; a <= K; ++a)
    for (int c = 1; c <= K; ++c)
      for (int l = 1; l <= K; ++l) vb(a, c) += vm(a, l) * bm(l, c);
  for (int a = 1; a <= K; ++a)
    for (int c = 1; c <= K; ++c)
      for (int l = 1; l <= K; ++l) o(a, c) += vb(a, l) * vm(l, c);
  for (int a = 1; a <= K; ++a)
    for (int c = 1; c < a; ++c) {
      const double v = 0.5 * (o(a, c) + o(c, a));
      o(a, c) = o(c, a) = v;
    }
  V = std::move(out);
}

bool CorrectTwoStepCovarianceFromScores(const CountSampleRecord& s, int K, int n,
                                        double ratio_coefficient, const Vec& score, Vec& V) {
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  const int m = static_cast<int>(std::min(h.coefficient.size(), h.variable.size()));
  if (m * m + (3 * std::max(m, n) + n) * n >= kCorrectionWorkCells) {
    const char* text = "Inadequate work space to compute corrected VC matrix.";
    WriteTraceLine(text, static_cast<int>(std::string_view(text).size()), 2);
    return false;
  }
  if (score.size() != Z(s.N) * Z(n)) return false;
  Vec A(Z(m * m + 1), 0.0), C(Z(n * m + 1), 0.0), R(Z(n * m + 1), 0.0), z(Z(m + 1));
  const Mat1<double> cm(C, n, m), rm(R, n, m);
  int i = 0;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    const ProbitTerms pt = AddProbitTerms(m, z, A, nullptr);
    const double w = pt.w, r = pt.r, delta = pt.delta;
    const int d = pt.d;
    const bool in = i < s.N && s.row[Z(i)] == DataAreaShape.CurrentRow;
    if (!in) return;
    const double* g = score.data() + Z(i) * Z(n);
    ++i;
    if (d == 0 || r <= 0.0) return;
    // d ln L / d ratio = (d ln L / d index) b_M, and the ratio's score is (d ln L / d index) r.
    const double dr = g[K - 1] / r * ratio_coefficient;
    for (int a = 1; a <= n; ++a)
      for (int j = 1; j <= m; ++j) {
        cm(a, j) += w * g[a - 1] * dr * delta * z[Z(j)];
        rm(a, j) += w * g[a - 1] * r * z[Z(j)];
      }
  });
  return MurphyTopel(m, n, A, C, R, V);
}

bool TwoStepModelScores(const CountSampleRecord& cs, int n, const Vec& score, const Vec& dscore,
                        Vec& u, Vec& wts) {
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  const int m = static_cast<int>(std::min(h.coefficient.size(), h.variable.size()));
  const int N = DataAreaShape.SampleCount;
  u.clear();
  wts.clear();
  if (score.size() != Z(cs.N) * Z(n) || dscore.size() != score.size()) return false;
  Vec s(Z(N) * Z(n), 0.0), e(Z(N) * Z(m), 0.0);
  Vec A(Z(m * m + 1), 0.0), G(Z(n * m + 1), 0.0), z(Z(m + 1));
  const Mat1<double> gm(G, n, m);
  int i = 0;
  WalkSample(N, [&](int k) {
    const ProbitTerms pt = AddProbitTerms(m, z, A, e.data() + Z(k - 1) * Z(m));
    const double w = pt.w, delta = pt.delta;
    wts.push_back(w);
    const bool in = i < cs.N && cs.row[Z(i)] == DataAreaShape.CurrentRow;
    if (!in) return;
    for (int a = 1; a <= n; ++a) {
      s[Z(k - 1) * Z(n) + Z(a - 1)] = score[Z(i) * Z(n) + Z(a - 1)];
      const double da = dscore[Z(i) * Z(n) + Z(a - 1)];
      for (int j = 1; j <= m; ++j) gm(a, j) += w * da * delta * z[Z(j)];
    }
    ++i;
  });
  return CombineTwoStepScores(n, m, N, A, G, e, s, u, wts);
}

void AccumulateTwoStepClusterSums(int n, const Vec& u, const Vec& w) {
  Vec g(Z(n + 1), 0.0);
  WalkSample(DataAreaShape.SampleCount, [&](int k) {
    if (Z(k) > w.size()) return false;
    for (int a = 1; a <= n; ++a) g[Z(a)] = w[Z(k - 1)] * u[Z(k - 1) * Z(n) + Z(a - 1)];
    AccumulateClusterSums(g.data(), n);
    return true;
  });
}

}  // namespace tbk

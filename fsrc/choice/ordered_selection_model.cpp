// The ordered probit joined to the held probit (see ordered_selection_model.h).
#include "fsrc/choice/ordered_selection_model.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/choice/choice_options.h"
#include "fsrc/choice/ordered_predictions_list.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/fitted_function.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/partials_model_setup.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/estimation/results/ordered_marginal_effects.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/mvn_probability.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

using Vec = std::vector<double>;

std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

constexpr double kInverseSqrt2 = 0.70710678118654752440;
constexpr double kInverseSqrt2Pi = 0.39894228040143267794;
constexpr double kCellFloor = 1e-6;
constexpr int kHeldEquationMissing = 217;
constexpr int kCensoringRefused = 591;
constexpr int kIndexError = 451;
constexpr int kIndexLimit = 450;
constexpr int kNoFreeParameterError = 46;
constexpr int kThresholdLabelSlot = 901;
constexpr int kBadKeepName = 403;
constexpr int kNoRoomForVariable = 264;

double Phi(double z) {
  return 0.5 * std::erfc(-z * kInverseSqrt2);
}
double phi(double z) {
  return kInverseSqrt2Pi * std::exp(-0.5 * z * z);
}

// P(X <= a, Y <= z) for correlation r.
double Phi2(double a, double z, double r) {
  return BivariateNormalUpper(-a, -z, r);
}

void NotAvailable(const std::string& form) {
  int err = 0;
  ReportErrorText(kNotAvailableError, "ORDERED;" + form + " is not available in this version.",
                  err);
}

// One term of the joint probability at boundary a: Phi2(a, z; r) with its derivatives in a,
// z and r.
struct BoundaryTerm {
  double F = 0.0, da = 0.0, dz = 0.0, dr = 0.0;
};
// The value comes from the Drezner-Wesolowsky-Genz integral, accurate to double precision, and
// the derivatives in closed form: phi(a) Phi((z - r a)/s), phi(z) Phi((a - r z)/s) and the
// density, s = sqrt(1 - r^2).
BoundaryTerm Boundary(double a, double z, double r) {
  BoundaryTerm t;
  t.F = Phi2(a, z, r);
  const double s = std::sqrt(1.0 - r * r);
  t.da = phi(a) * Phi((z - r * a) / s);
  t.dz = phi(z) * Phi((a - r * z) / s);
  t.dr = kInverseSqrt2Pi * kInverseSqrt2Pi / s *
         std::exp(-0.5 * (a * a - 2.0 * r * a * z + z * z) / (s * s));
  return t;
}

// The score of one observation: dense over n + 1 entries, with the positions it touched.
struct JointScore {
  Vec G;
  std::vector<int> touched;
  std::vector<char> mark;
  explicit JointScore(int n) : G(Z(n + 1), 0.0), mark(Z(n + 1), 0) {}
  void Clear() {
    for (int p : touched) {
      G[Z(p)] = 0.0;
      mark[Z(p)] = 0;
    }
    touched.clear();
  }
  void Add(int p, double v) {
    if (mark[Z(p)] == 0) {
      mark[Z(p)] = 1;
      touched.push_back(p);
    }
    G[Z(p)] += v;
  }
};

// Observation o at the full parameters b (r the criterion's correlation): ell = ln P and its
// score.
void JointTerms(const OrderedJointSample& s, const double* b, double r, int o, double& ell,
                JointScore& score, Vec& mu) {
  const int K = s.K;
  const int Ks = s.Ks;
  const int J2 = s.Thresholds();
  const int T = s.ThresholdsAt();
  const int G = s.GammaAt();
  const int A = s.SelectionDummiesAt();
  const int D = s.ThresholdTermsAt();
  const int n = s.Parameters();
  score.Clear();
  const double* x = s.x.data() + Z(o) * Z(K) - 1;
  const double* w = s.zs.data() + Z(o) * Z(Ks) - 1;
  double xb = 0.0, zs = 0.0;
  for (int k = 1; k <= K; ++k) xb += b[k] * x[k];
  for (int m = 1; m <= Ks; ++m) zs += b[G + m] * w[m];
  const int person = s.person.empty() ? 1 : s.person[Z(o)];
  if (person >= 2) {
    xb += b[K + person - 1];
    zs += b[A + person - 1];
  }
  const auto add_z = [&](double dz) {
    for (int m = 1; m <= Ks; ++m) score.Add(G + m, dz * w[m]);
    if (person >= 2) score.Add(A + person - 1, dz);
  };
  const int y = s.y[Z(o)];
  if (y < 0) {
    // Not selected: ln(1 - Phi(z)).
    const double q = std::max(0.5 * std::erfc(zs * kInverseSqrt2), 1e-300);
    ell = std::log(q);
    add_z(-phi(zs) / q);
    return;
  }
  // The observation's thresholds mu[0..J-2].
  const double* tz = s.hopit != 0 ? s.tz.data() + Z(o) * Z(s.kT) - 1 : nullptr;
  mu.assign(Z(J2 + 1), 0.0);
  for (int j = 1; j <= J2; ++j) {
    if (s.hopit == 0) {
      mu[Z(j)] = b[T + j];
      continue;
    }
    double e = b[T + j];
    const int first = D + (s.hopit == 2 ? (j - 1) * s.kT : 0);
    for (int q = 1; q <= s.kT; ++q) e += b[first + q] * tz[q];
    mu[Z(j)] = std::exp(std::clamp(e, -5.0, 5.0));
  }
  BoundaryTerm U, L;
  if (y >= s.J - 1) {
    U.F = Phi(zs);
    U.dz = phi(zs);
  } else {
    U = Boundary(mu[Z(y)] - xb, zs, r);
  }
  if (y >= 1) L = Boundary(mu[Z(y - 1)] - xb, zs, r);
  double P = U.F - L.F;
  double dz = U.dz - L.dz;
  if (s.form == 4 && y == 0) {
    // The regime of zeros.
    P += 0.5 * std::erfc(zs * kInverseSqrt2);
    dz -= phi(zs);
  }
  // A probability held at its floor does not move with the parameters: no score.
  const bool floored = !(P > kCellFloor);
  P = std::max(P, kCellFloor);
  ell = std::log(P);
  if (floored) return;
  const double dxb = -(U.da - L.da) / P;
  for (int k = 1; k <= K; ++k) score.Add(k, dxb * x[k]);
  if (person >= 2) score.Add(K + person - 1, dxb);
  // The thresholds at the cell's two boundaries.
  const auto threshold = [&](int j, double d) {
    if (j < 1 || j > J2) return;
    if (s.hopit == 0) {
      score.Add(T + j, d);
      return;
    }
    const double m = d * mu[Z(j)];
    score.Add(T + j, m);
    const int first = D + (s.hopit == 2 ? (j - 1) * s.kT : 0);
    for (int q = 1; q <= s.kT; ++q) score.Add(first + q, m * tz[q]);
  };
  if (y < s.J - 1) threshold(y, U.da / P);
  if (y >= 1) threshold(y - 1, -L.da / P);
  add_z(dz / P);
  const double dr = (U.dr - L.dr) / P;
  score.Add(n, s.form == 2 ? dr : -dr);
}

}  // namespace

void ComputeOrderedJointCriterion(const CriterionRequest& request, Vec1<const double> b_given,
                                  CriterionOutput& out, const OrderedJointSample& s) {
  double& F = out.F;
  int& err = out.err;
  const double* b = b_given.base();
  double* g = out.g.base();
  double* H = out.H.base();
  F = 0.0;
  const int nfree = b_given.size();
  const int n = s.Parameters();
  if (nfree < 1 || nfree > n || s.N < 1) {
    err = 137;
    return;
  }
  const bool restricted = nfree != n || CurrentParameterRestrictions.fixedInForce != 0 ||
                          CurrentParameterRestrictions.linearCount > 0;
  const std::size_t room = restricted ? Z((n + 2) * (n + 2) + 1) : 0;
  Vec b_full, g_full, H_full, map_work;
  double* const g_free = g;
  double* const H_free = H;
  if (restricted) {
    b_full.assign(room, 0.0);
    map_work.assign(room, 0.0);
    g_full.assign(room, 0.0);
    H_full.assign(room, 0.0);
    for (int i = 1; i <= nfree; ++i) b_full[Z(i)] = b[i];
    ExpandRestrictedParameters(b_full.data(), map_work.data(), n, 1);
    b = b_full.data();
    g = g_full.data();
    H = H_full.data();
  }
  // The thresholds rise from mu(0) = 0 (under ;HO1= / ;HO2= the t(j) rise, t(1) free).
  const int T = s.ThresholdsAt();
  for (int j = 1; j <= s.Thresholds(); ++j) {
    if (s.hopit != 0 && j == 1) continue;
    const double previous = j == 1 ? 0.0 : b[T + j - 1];
    if (!(b[T + j] > previous)) {
      err = 43;
      return;
    }
  }
  const double rho = b[n];
  if (!(std::fabs(rho) < 1.0)) {
    err = 142;
    return;
  }
  const double r = s.form == 2 ? rho : -rho;
  const bool hessian = request.curvature;
  CriterionBlockSums total(n, hessian);
  err = SumCriterionOverBlocks(s.N, total, [&](int first, int last, CriterionBlockSums& t) {
    JointScore score(n);
    Vec mu;
    for (int o = first; o < last; ++o) {
      const double w = s.w[Z(o)];
      double ell = 0.0;
      JointTerms(s, b, r, o, ell, score, mu);
      if (!std::isfinite(ell)) return 137;
      t.F -= w * ell;
      for (int p : score.touched) t.g[Z(p)] -= w * score.G[Z(p)];
      if (!hessian) continue;
      for (int p : score.touched)
        for (int q : score.touched)
          if (q <= p) t.H[Z(PackedIndex(p, q))] += w * score.G[Z(p)] * score.G[Z(q)];
    }
    return 0;
  });
  if (err != 0) return;
  total.CopyTo(F, g, H);
  if (!restricted) return;
  MapToFreeParameters(g, n, map_work.data(), nfree, 1);
  for (int i = 1; i <= nfree; ++i) g_free[i] = g[i];
  if (hessian) {
    MapToFreeParameters(H, n, map_work.data(), nfree, 2);
    for (int p = 1; p <= nfree * (nfree + 1) / 2; ++p) H_free[p] = H[p];
  }
}

namespace {

// ;DFE=index: integers 1..450 with every value up to the largest present. False after error
// 451.
bool CheckFixedEffectsIndex(int index) {
  int err = 0;
  bool bad = false;
  std::vector<char> seen(Z(kIndexLimit + 1), 0);
  int M = 0;
  WalkSampleSlots({index}, DataAreaShape.SampleCount, [&](int, int, const double* X) {
    const double v = X[index];
    const double i = std::floor(v + 0.1);
    if (!(std::fabs(v - i) < 0.1) || i < 1.0 || i > kIndexLimit) {
      bad = true;
      return false;
    }
    seen[Z(static_cast<int>(i))] = 1;
    M = std::max(M, static_cast<int>(i));
    return true;
  });
  if (bad) {
    ReportErrorText(kIndexError, "Index must be integers 1,... up to 450 or less", err);
    return false;
  }
  for (int i = 1; i <= M; ++i)
    if (seen[Z(i)] == 0) {
      ReportErrorText(kIndexError, "Index must take all integer values up to max", err);
      return false;
    }
  return true;
}

}  // namespace

bool ReadOrderedJointRequest(const OrderedJointChecks& c, OrderedJointRequest& q) {
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  int err = 0;
  q = OrderedJointRequest{};
  const int limits = S.limits_count();
  const bool ziop = limits == 2;
  const bool selection = limits == 1 && FindShortSubcommand("SEL");
  q.form = ziop ? 2 : (selection ? 1 : 0);
  q.correlated = ChoiceOptions.correlation != 0;
  q.dfe = S.Word(kDfeVariable);
  if (q.form == 0) {
    if (q.correlated) NotAvailable("Correlated without ZIOP");
    if (q.dfe != 0) NotAvailable("DFE without Selection");
    return !q.correlated && q.dfe == 0;
  }
  if (q.correlated && !ziop) {
    NotAvailable("Correlated with Selection");
    return false;
  }
  if (q.dfe != 0 && ziop) {
    NotAvailable("DFE with ZIOP");
    return false;
  }
  // The held equation must be one binary probit: the other kinds keep other things in the
  // dependent-variable word (a count for the two-equation kinds).
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  if (h.kind != 1 || h.count < 1 || static_cast<int>(h.coefficient.size()) < h.count ||
      static_cast<int>(h.variable.size()) < h.count) {
    ReportError(kHeldEquationMissing, err);
    return false;
  }
  if (c.censoring != 0) {
    ReportErrorText(kCensoringRefused, "Cannot censor data with selection or ZIOP model.", err);
    return false;
  }
  std::string with;
  if (!c.normal_link) with = "this link";
  if (c.grouped) with = "grouped shares";
  if (c.het) with = "Het";
  if (c.strata) with = "Str";
  if (c.panel) with = "Pds";
  if (FindShortSubcommand("RES") || FindShortSubcommand("PRO") ||
      (FindShortSubcommand("KEE") && !ziop))
    with = ziop ? "Res or Prob" : "Keep, Res or Prob";
  if (S.Word(kRobustSwitch) != 0 || ClusterSampleSpecRecord::cluster() != 0)
    with = "Robust or Cluster";
  std::string_view ckr;
  if (ChoiceOptions.ren != 0 || ChoiceOptions.bra != 0 || FindShortSubcommand("HAZ") ||
      FindSubcommandValue("CKR", ckr))
    with = "Ren, Brant, Hazard or CKR";
  if (!with.empty()) {
    NotAvailable(std::string(ziop ? "ZIOP" : "Selection") + " with " + with);
    return false;
  }
  q.held_dependent = h.first_word;
  if (q.dfe != 0 && !CheckFixedEffectsIndex(q.dfe)) return false;
  // ;ZIOP;Keep=name: the variable that receives the most probable outcome.
  std::string_view kept;
  if (ziop && FindSubcommandValue("KEEP", kept)) {
    std::string name(kept);
    name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
    if (name.empty() || name.size() > 8) {
      ReportError(kBadKeepName, err);
      return false;
    }
    q.keep_name = EngineName(name).upper();
  }
  return true;
}

double HeldProbitLogLikelihood(int weight_variable, double weight_scale) {
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  std::vector<int> slots(h.variable.begin(), h.variable.begin() + h.count);
  slots.push_back(h.first_word);
  if (weight_variable > 1) slots.push_back(weight_variable);
  double sum = 0.0;
  WalkSampleSlots(slots, DataAreaShape.SampleCount, [&](int, int, const double* X) {
    double z = 0.0;
    for (int m = 0; m < h.count; ++m) z += h.coefficient[Z(m)] * X[h.variable[Z(m)]];
    const double q = X[h.first_word] > 0.5 ? 1.0 : -1.0;
    const double w = (weight_variable > 1 ? X[weight_variable] : 1.0) * weight_scale;
    sum += w * std::log(std::max(Phi(std::clamp(q * z, -20.0, 7.9)), 1e-300));
    return true;
  });
  return sum;
}

namespace {

// The joint sample from the current sample. False after a reported error.
bool BuildJointSample(const OrderedJointStage& in, OrderedJointSample& s, int& M) {
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  const OrderedJointRequest& q = in.request;
  int err = 0;
  s.form = q.form == 1 ? 2 : 4;
  s.K = in.K;
  s.J = in.J;
  s.Ks = h.count;
  s.hopit = q.hopit;
  s.kT = static_cast<int>(q.hz.size());
  const int wv = in.weight_variable;
  std::vector<int> slots{in.y, q.held_dependent};
  if (wv > 1) slots.push_back(wv);
  if (q.dfe != 0) slots.push_back(q.dfe);
  for (int k = 1; k <= in.K; ++k) slots.push_back(in.reg[Z(k)]);
  for (int m = 0; m < h.count; ++m) slots.push_back(h.variable[Z(m)]);
  slots.insert(slots.end(), q.hz.begin(), q.hz.end());
  bool bad_outcome = false;
  M = 0;
  WalkSampleSlots(slots, DataAreaShape.SampleCount, [&](int, int, const double* X) {
    const bool selected = X[q.held_dependent] > 0.5;
    int y = -1;
    if (s.form == 4 || selected) {
      const double v = X[in.y];
      if (!(v >= 0.0) || v >= in.J) {
        bad_outcome = true;
        return false;
      }
      y = static_cast<int>(v);
    }
    if (q.dfe != 0) {
      const int i = static_cast<int>(std::floor(X[q.dfe] + 0.1));
      s.person.push_back(i);
      M = std::max(M, i);
    }
    s.y.push_back(y);
    s.w.push_back((wv > 1 ? X[wv] : 1.0) * in.weight_scale);
    for (int k = 1; k <= in.K; ++k) s.x.push_back(X[in.reg[Z(k)]]);
    for (int m = 0; m < h.count; ++m) s.zs.push_back(X[h.variable[Z(m)]]);
    for (int v : q.hz) s.tz.push_back(X[v]);
    return true;
  });
  if (bad_outcome) {
    ReportError(311, err);
    return false;
  }
  s.N = static_cast<int>(s.y.size());
  s.M = M;
  if (in.rescale && !NormaliseWeightsToCount(s.w, s.N, err)) return false;
  return true;
}

// The fit: b (full, 1-based) from the start values, V its covariance (n x n by rows), logl.
// False after a reported failure (the exit code set).
struct JointFit {
  Vec b, V;
  double logl = 0.0;
  int nfree = 0;
};

bool FitJointModel(const OrderedJointSample& s, bool fix_rho, JointFit& fit) {
  int err = 0;
  const int n = s.Parameters();
  std::size_t big = 0;
  Vec H, gg, work;
  try {
    big = Z((n + 3) * (n + 3) + 1);
    fit.V.assign(big, 0.0);
    H.assign(big, 0.0);
    gg.assign(big, 0.0);
    work.assign(big, 0.0);
  } catch (const std::bad_alloc&) {
    WriteOutputLine("Cannot allocate enough memory for DFE model");
    return false;
  }
  Vec& b = fit.b;
  b.resize(big, 0.0);
  if (fix_rho) {
    ParameterRestrictionTable.driver_fixed.push_back(n);
    ParameterRestrictionTable.driver_values.push_back(0.0);
  }
  int& nfree = fit.nfree;
  nfree = n;
  {
    Vec bfree(big, 0.0);
    int status = 0;
    ParseRestrictionList(b.data(), n, bfree.data(), nfree, status);
    ParameterRestrictionTable.driver_fixed.clear();
    ParameterRestrictionTable.driver_values.clear();
    if (status != 0) return false;
    if (nfree < 1) {
      ReportError(kNoFreeParameterError, err);
      return false;
    }
    for (int i = 1; i <= nfree; ++i) b[Z(i)] = bfree[Z(i)];
  }
  OrderedSampleRecord carrier;
  carrier.joint = &s;
  carrier.active = true;
  double F = 0.0;
  const bool dfp = OptimizerSettings.method == kMethodDfp;
  int status = 0;
  {
    const OptimizerOutcome outcome =
        RunIterativeOptimizer({.start = OptimizerStart(b, nfree),
                               .code = kOrderedChoiceCriterionCode,
                               .data = carrier,
                               .settings = {.method = dfp ? kMethodDfp : kMethodBfgs}});
    outcome.CopyEstimatesTo(b);
    F = outcome.criterion;
    status = outcome.status;
  }
  if (status != 0) {
    SetExitCode(ExitCode::kCriterionNotComputable);
    return false;
  }
  // The covariance: the inverse of the outer products of the scores at the estimates.
  CriterionOutput out{.g = Vec1<double>(gg.data(), nfree),
                      .H = Vec1<double>(H.data(), (nfree + 2) * (nfree + 2))};
  ComputeOrderedJointCriterion({.curvature = true}, Vec1<const double>(b.data(), nfree), out, s);
  F = out.F;
  if (out.err != 0) {
    ReportError(out.err == 43 || out.err == 142 ? out.err : 137, err);
    SetExitCode(ExitCode::kCriterionNotComputable);
    return false;
  }
  double logdet = 0.0;
  int singular = 0;
  InvertPackedSymmetricMatrix(logdet, nfree, H.data(), work.data(), 1, 143, singular);
  if (singular != 0) {
    SetExitCode(ExitCode::kSingularMatrix);
    return false;
  }
  fit.V.assign(H.begin(), H.begin() + static_cast<std::ptrdiff_t>(nfree * nfree + 1));
  fit.V.resize(big, 0.0);
  const bool restricted = nfree != n || CurrentParameterRestrictions.fixedInForce != 0 ||
                          CurrentParameterRestrictions.linearCount > 0;
  if (restricted) {
    PackSymmetricMatrix(fit.V.data(), nfree);
    ExpandRestrictedParameters(b.data(), work.data(), n, 1);
    ExpandRestrictedParameters(fit.V.data(), work.data(), n, 2);
    UnpackSymmetricMatrix(fit.V.data(), n);
  }
  fit.logl = -F;
  return true;
}

// The constants-only log likelihood of a binary outcome with weights.
double BinaryLogL0(const OrderedJointSample& s) {
  double n1 = 0.0, total = 0.0;
  for (int o = 0; o < s.N; ++o) {
    const bool one = s.form == 2 ? s.y[Z(o)] >= 0 : true;
    total += s.w[Z(o)];
    if (one) n1 += s.w[Z(o)];
  }
  if (!(n1 > 0.0) || !(n1 < total)) return 0.0;
  const double p = n1 / total;
  return n1 * std::log(p) + (total - n1) * std::log(1.0 - p);
}

// The fixed-effects report: the constant of each equation replaced by the average intercept,
// b_const + (sum of the M - 1 dummies)/M, with its variance, and the dummies dropped. b, V
// (n x n by rows) become the reduced vector and covariance.
bool AverageConstants(const OrderedJointSample& s, const std::vector<int>& reg, Vec& b, Vec& V) {
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  const int n = s.Parameters();
  const int M = s.M;
  int cy = 0, cs = 0;
  for (int k = 1; k <= s.K; ++k)
    if (reg[Z(k)] == 1) cy = k;
  for (int m = 1; m <= s.Ks; ++m)
    if (h.variable[Z(m - 1)] == 1) cs = s.GammaAt() + m;
  // The weight vectors: 1 at the constant and 1/M at each dummy of its equation.
  const auto weights = [&](int constant, int first) {
    Vec c(Z(n + 1), 0.0);
    c[Z(constant)] = 1.0;
    for (int i = 1; i <= M - 1; ++i) c[Z(first + i)] = 1.0 / M;
    return c;
  };
  std::vector<Vec> rows;
  std::vector<int> keep;
  for (int p = 1; p <= n; ++p) {
    const bool dummy = (p > s.K && p <= s.ThresholdsAt()) ||
                       (p > s.SelectionDummiesAt() && p <= s.ThresholdTermsAt());
    if (dummy) continue;
    keep.push_back(p);
    if (p == cy)
      rows.push_back(weights(cy, s.K));
    else if (p == cs)
      rows.push_back(weights(cs, s.SelectionDummiesAt()));
    else {
      Vec e(Z(n + 1), 0.0);
      e[Z(p)] = 1.0;
      rows.push_back(std::move(e));
    }
  }
  const int m = static_cast<int>(keep.size());
  Vec br(Z(m + 1), 0.0), Vr(Z(m * m + 1), 0.0);
  // V c for each row.
  std::vector<Vec> Vc(Z(m), Vec(Z(n + 1), 0.0));
  for (int a = 0; a < m; ++a) {
    const Vec& c = rows[Z(a)];
    double v = 0.0;
    for (int p = 1; p <= n; ++p) v += c[Z(p)] * b[Z(p)];
    br[Z(a + 1)] = v;
    for (int i = 1; i <= n; ++i) {
      double t = 0.0;
      for (int j = 1; j <= n; ++j)
        if (c[Z(j)] != 0.0) t += V[Z((i - 1) * n + j)] * c[Z(j)];
      Vc[Z(a)][Z(i)] = t;
    }
  }
  for (int a = 0; a < m; ++a)
    for (int c = 0; c < m; ++c) {
      double v = 0.0;
      for (int i = 1; i <= n; ++i) v += rows[Z(a)][Z(i)] * Vc[Z(c)][Z(i)];
      Vr[Z(a * m + c + 1)] = v;
    }
  b = std::move(br);
  V = std::move(Vr);
  return cy != 0 && cs != 0;
}

}  // namespace

namespace {

// G V G' for G (m rows by n columns) and V (n x n), both by rows; the result m x m by rows.
Vec Sandwich(const Vec& G, const Vec& V, int m, int n) {
  Vec GV(Z(m * n + 1), 0.0), out(Z(m * m + 1), 0.0);
  for (int a = 1; a <= m; ++a)
    for (int i = 1; i <= n; ++i) {
      const double ga = G[Z((a - 1) * n + i)];
      if (ga == 0.0) continue;
      for (int j = 1; j <= n; ++j) GV[Z((a - 1) * n + j)] += ga * V[Z((i - 1) * n + j)];
    }
  for (int a = 1; a <= m; ++a)
    for (int c = 1; c <= m; ++c) {
      double v = 0.0;
      for (int j = 1; j <= n; ++j) v += GV[Z((a - 1) * n + j)] * G[Z((c - 1) * n + j)];
      out[Z((a - 1) * m + c)] = v;
    }
  return out;
}

// The joint model as reported: the estimates br and covariance Vr of nr parameters (with
// fixed effects the average constants in place of the dummies), beta at 1..K, the thresholds
// after them, gamma after the thresholds (at Gr + 1), the threshold terms, rho last.
struct JointReport {
  const OrderedJointStage* in = nullptr;
  const OrderedJointSample* s = nullptr;
  Vec br, Vr;
  int nr = 0;
  int Gr = 0;
  int nfree = 0;
  double rho = 0.0;
  double logl = 0.0;
};

// The start values: the plain fit's beta and thresholds (t(j) = ln mu(j) under ;HO1= /
// ;HO2=), the held coefficients; dummies, d and rho at 0. False when the room cannot be had.
bool StartJointFit(const OrderedJointStage& in, const OrderedJointSample& s, JointFit& fit) {
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  const int n = s.Parameters();
  try {
    fit.b.assign(Z((n + 3) * (n + 3) + 1), 0.0);
  } catch (const std::bad_alloc&) {
    WriteOutputLine("Cannot allocate enough memory for DFE model");
    return false;
  }
  const int T = s.ThresholdsAt();
  for (int k = 1; k <= in.K; ++k) fit.b[Z(k)] = in.b[Z(k)];
  for (int j = 1; j <= in.J - 2; ++j)
    fit.b[Z(T + j)] = s.hopit != 0 ? std::log(in.b[Z(in.K + j)]) : in.b[Z(in.K + j)];
  for (int m = 1; m <= s.Ks; ++m) fit.b[Z(s.GammaAt() + m)] = h.coefficient[Z(m - 1)];
  return true;
}

// The reported vector after the fit: the selection model's rho turned over (Corr(u,e)), the
// held equation given the joint gamma and rho, the fixed effects' average constants.
void ReportedEstimates(const OrderedJointStage& in, const OrderedJointSample& s, JointFit& fit,
                       JointReport& rep) {
  HeldSelectionEquationRecord& h = HeldSelectionEquation;
  const int n = s.Parameters();
  Vec& b = fit.b;
  Vec& V = fit.V;
  if (s.form == 2) {
    b[Z(n)] = -b[Z(n)];
    for (int i = 1; i < n; ++i) {
      V[Z((i - 1) * n + n)] = -V[Z((i - 1) * n + n)];
      V[Z((n - 1) * n + i)] = -V[Z((n - 1) * n + i)];
    }
  }
  rep.in = &in;
  rep.s = &s;
  rep.rho = b[Z(n)];
  rep.logl = fit.logl;
  rep.nfree = fit.nfree;
  for (int m = 1; m <= s.Ks; ++m) h.coefficient[Z(m - 1)] = b[Z(s.GammaAt() + m)];
  h.variance = rep.rho;
  rep.br.assign(b.begin(), b.begin() + n + 1);
  rep.Vr.assign(V.begin(), V.begin() + n * n + 1);
  if (s.M > 0) AverageConstants(s, in.reg, rep.br, rep.Vr);
  rep.nr = static_cast<int>(rep.br.size()) - 1;
  rep.Gr = in.K + in.J - 2;
}

// The results box of the joint model.
void WriteJointHeader(const JointReport& rep, double logl0) {
  const OrderedJointSample& s = *rep.s;
  const bool fixed_effects = s.M > 0;
  const std::string title = fixed_effects ? "FE Ordered Probit Model with Selection."
                            : s.form == 4 ? "Zero Inflated Ordered Probit Model."
                                          : "Ordered Probit Model with Selection.";
  OutputPageBuffer.line[At(1)] = OutputLine(title);
  PrintModelResultsHeader(rep.nfree,
                          std::max(rep.nfree - s.Thresholds() - s.ThresholdTerms() - 1, 0), logl0,
                          rep.logl, rep.in->lhs);
  if (s.hopit == 1) AddResultsBoxLine("Variable Thresholds:muij=exp(tj+d*zi)");
  if (s.hopit == 2) AddResultsBoxLine("Variable Thresholds:muij=exp(tj+dj*zi)");
  if (fixed_effects) {
    AddResultsBoxLine(recio::FormatLine(
        "('Ordered Probit Fixed Effects (1 dropped, 4 -',I4,' not reported)')", {s.M - 1}));
    AddResultsBoxLine(recio::FormatLine(
        "('Selection Equation Fixed Effects (1 dropped, 4 -',I4,' not reported)')", {s.M - 1}));
  }
}

// The threshold-covariate rows: form 1 by the variables' names, form 2 as d<j>_<name>; slot is
// the next free label slot.
void LabelThresholdTerms(const JointReport& rep, EstimationResult& r,
                         std::vector<EngineName>& labels, int& slot) {
  const OrderedJointSample& s = *rep.s;
  const std::vector<int>& hz = rep.in->request.hz;
  const int terms = s.ThresholdTerms();
  if (terms == 0) return;
  const int Dr = rep.Gr + s.Ks;
  EngineName zname;
  for (int p = 1; p <= terms; ++p) {
    const int v = hz[Z((p - 1) % s.kT)];
    if (s.hopit == 1) {
      r.codes[Z(Dr + p)] = v;
      continue;
    }
    GetVariableName(v, zname);
    const std::string label =
        recio::FormatLine("('d',I1,'_',A5)", {(p - 1) / s.kT + 1, zname.str().substr(0, 5)});
    r.label_slots.push_back({slot, label});
    r.codes[Z(Dr + p)] = slot++;
    labels[Z(Dr + p)] = EngineName(label);
  }
  if (s.hopit == 1 || s.Thresholds() >= 6) {
    r.blocks.push_back({Dr + 1, 4, "Heterogeneity in threshold parameters"});
    return;
  }
  for (int j = 1; j <= s.Thresholds(); ++j)
    r.blocks.push_back(
        {Dr + (j - 1) * s.kT + 1, 4 + j,
         recio::FormatLine("('Heterogeneity in threshold parameter mu(',I1,')')", {j})});
}

// The table: the index, the thresholds, the probit, the threshold terms, rho.
void LabelJointTable(const JointReport& rep, EstimationResult& r, std::vector<EngineName>& labels) {
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  const OrderedJointSample& s = *rep.s;
  const int K = s.K;
  const int nr = rep.nr;
  const bool fixed_effects = s.M > 0;
  r.b = rep.br;
  r.V = rep.Vr;
  r.results_header = false;
  r.door = TableDoor::kPlain;
  r.stores_in_quiet_pass = true;
  r.codes.assign(Z(nr + 2), 0);
  labels.assign(Z(nr + 1), EngineName());
  for (int k = 1; k <= K; ++k) r.codes[Z(k)] = rep.in->reg[Z(k)];
  r.blocks.push_back({1, 1,
                      fixed_effects ? "Index Function for Ordered Probability"
                                    : "Index function for probability"});
  for (int j = 1; j <= s.Thresholds(); ++j) {
    const int slot = kThresholdLabelSlot + j - 1;
    std::string row = s.hopit != 0 ? recio::FormatLine("('Theta(',I1,')')", {j})
                                   : recio::FormatLine("('Mu(',I2.2,')',2X)", {j});
    r.label_slots.push_back({slot, row});
    r.codes[Z(K + j)] = slot;
    row.erase(std::remove(row.begin(), row.end(), ' '), row.end());
    labels[Z(K + j)] = EngineName(row);
    if (j == 1) r.blocks.push_back({K + 1, 2, "Threshold parameters for index"});
  }
  for (int m = 1; m <= s.Ks; ++m) r.codes[Z(rep.Gr + m)] = h.variable[Z(m - 1)];
  r.blocks.push_back({rep.Gr + 1, 3,
                      fixed_effects ? "Probit Sample Selection Equation"
                      : s.form == 4 ? "Zero inflation probit probability "
                                    : "Selection equation"});
  int slot = kThresholdLabelSlot + s.Thresholds();
  LabelThresholdTerms(rep, r, labels, slot);
  const std::string rho_label = "Rho(u,e)";
  r.label_slots.push_back({slot, rho_label});
  r.codes[Z(nr)] = slot;
  labels[Z(nr)] = EngineName(rho_label);
  r.blocks.push_back({nr, 20, "Cor[u(probit),e(ordered probit)]"});
  r.aux.assign(Z(nr + 4), 0.0);
  for (int o = 0; o < s.N; ++o)
    for (int k = 1; k <= K; ++k) r.aux[Z(k)] += s.x[Z(o) * Z(K) + Z(k - 1)] / s.N;
}

// The stored results, the ;Table= entry and the set-up for PARTIALS: the probability of an
// outcome and of d = 1 (401) or of the ordered regime (402); the list holds the regressors,
// the probit's variables, Ks and J-2.
void PublishJointModel(const JointReport& rep, double logl0) {
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  const OrderedJointSample& s = *rep.s;
  const OrderedJointStage& in = *rep.in;
  const int K = s.K;
  const int nr = rep.nr;
  const int Gr = rep.Gr;
  EstimationResult r;
  std::vector<EngineName> labels;
  LabelJointTable(rep, r, labels);
  r.clear_first = kScalarSsqrd;
  r.clear_last = kScalarTheta;
  r.scalars = {{kScalarNreg, static_cast<double>(s.N)},
               {kScalarKreg, static_cast<double>(s.M > 0 ? s.Parameters() : K)},
               {kScalarLogl, rep.logl},
               {kScalarRho, rep.rho},
               {kScalarTheta, rep.Vr[Z(nr * nr)], "VARRHO"}};
  if (s.Thresholds() > 0) {
    r.stored.third.assign(rep.br.begin() + K, rep.br.begin() + K + s.Thresholds() + 1);
    r.stored.third_name = "MU";
  }
  r.labels.list.assign(Z(nr + 1), 0);
  for (int k = 1; k <= K; ++k) r.labels.list[Z(k)] = in.reg[Z(k)];
  for (int m = 1; m <= s.Ks; ++m) r.labels.list[Z(Gr + m)] = h.variable[Z(m - 1)];
  r.labels.prefixed.push_back({1, K, "B", "", 1});
  r.labels.prefixed.push_back({Gr + 1, s.Ks, "G", "", 1});
  if (s.hopit == 1) {
    for (int p = 1; p <= s.kT; ++p) r.labels.list[Z(Gr + s.Ks + p)] = in.request.hz[Z(p - 1)];
    r.labels.prefixed.push_back({Gr + s.Ks + 1, s.kT, "D", "", 1});
  }
  r.labels.names = std::move(labels);
  r.table_entry.label = "OrdPrSel";
  r.table_entry.statistics = {{"Log-L   ", rep.logl}, {"Log-L(0)", logl0}};
  r.table_entry.after_table = true;
  const bool partials = s.hopit == 0;
  if (partials) {
    PartialsSetup& p = r.partials;
    p.b = rep.br;
    p.list.assign(Z(nr + 4), 0);
    for (int k = 1; k <= K; ++k) p.list[Z(k)] = in.reg[Z(k)];
    for (int m = 1; m <= s.Ks; ++m) p.list[Z(K + m)] = h.variable[Z(m - 1)];
    p.list[Z(nr + 1)] = s.Ks;
    p.list[Z(nr + 2)] = s.Thresholds();
    p.type = s.form == 4 ? FittedFunctionCode(FittedFunction::kZeroInflatedOrderedProbit)
                         : FittedFunctionCode(FittedFunction::kOrderedProbitSelection);
    p.m1 = K;
    p.m2 = nr;
  }
  PublishEstimates(r, [&] {
    if (partials) {
      PartialsModelSetup.y1 = in.y;
      PartialsModelSetup.outcome = 1;
    } else {
      PartialsModelSetup.type = 0;
    }
  });
}

// The zero-inflated model's effects of the ordered regime, with the thresholds at the means of
// their covariates (mu(j) = exp(t(j) + d(j)'zbar) with their delta-method covariance).
void ZeroInflatedEffects(const JointReport& rep) {
  const OrderedJointSample& s = *rep.s;
  const int K = s.K;
  const int nr = rep.nr;
  const int m = K + s.Thresholds();
  Vec bm(Z(m + 1), 0.0);
  for (int i = 1; i <= m; ++i) bm[Z(i)] = rep.br[Z(i)];
  // The Jacobian of (beta, mu) in the reported parameters: m rows, nr columns.
  Vec G(Z(m * nr + 1), 0.0);
  for (int i = 1; i <= m; ++i) G[Z((i - 1) * nr + i)] = 1.0;
  if (s.hopit != 0) {
    Vec zbar(Z(s.kT + 1), 0.0);
    for (int o = 0; o < s.N; ++o)
      for (int q = 1; q <= s.kT; ++q) zbar[Z(q)] += s.tz[Z(o) * Z(s.kT) + Z(q - 1)] / s.N;
    const int Dr = rep.Gr + s.Ks;
    for (int j = 1; j <= s.Thresholds(); ++j) {
      const int first = Dr + (s.hopit == 2 ? (j - 1) * s.kT : 0);
      double e = rep.br[Z(K + j)];
      for (int q = 1; q <= s.kT; ++q) e += rep.br[Z(first + q)] * zbar[Z(q)];
      const double mu = std::exp(e);
      bm[Z(K + j)] = mu;
      G[Z((K + j - 1) * nr + K + j)] = mu;
      for (int q = 1; q <= s.kT; ++q) G[Z((K + j - 1) * nr + first + q)] += mu * zbar[Z(q)];
    }
  }
  const Vec Vm = Sandwich(G, rep.Vr, m, nr);
  int mode = 0;
  PrintOrderedMarginalEffects(bm.data(), bm.data() + K, Vm.data(), rep.in->reg.data(), K, s.J - 1,
                              0, mode);
  const OrderedEffectsStoreRecord& store = OrderedEffectsStore;
  if (mode == 0 && store.count > 0) {
    int e = 0;
    StoreNamedMatrix(store.effect, EngineName("ORDE_ME"), store.count, store.outcomes, e);
  }
}

// ;Keep=name's variable: found, or made as the next variable, every row missing; 0 after
// error 264.
int PrepareKeepVariable(const EngineName& name) {
  DataAreaShapeRecord& shape = DataAreaShape;
  int keep = FindVariable(name);
  if (keep <= 1) {
    if (shape.VariableCount + 2 > shape.ColumnsPerRow) {
      int err = 0;
      ReportError(kNoRoomForVariable, err);
      return 0;
    }
    ++shape.VariableCount;
    keep = shape.VariableCount + 1;
    SetVariableName(keep, name);
  }
  for (int row = 1; row <= std::max(shape.DataRowMark - 1, 0); ++row)
    SetDataCellMissing(row, keep - 1);
  return keep;
}

// The zero-inflated model's probabilities of the outcomes 0..J-1 at one observation.
void ZeroInflatedProbabilities(const JointReport& rep, const double* X, Vec& mu, Vec& P) {
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  const OrderedJointSample& s = *rep.s;
  const std::vector<int>& reg = rep.in->reg;
  const std::vector<int>& hz = rep.in->request.hz;
  const Vec& br = rep.br;
  double xb = 0.0, zs = 0.0;
  for (int k = 1; k <= s.K; ++k) xb += br[Z(k)] * X[reg[Z(k)]];
  for (int m = 1; m <= s.Ks; ++m) zs += br[Z(rep.Gr + m)] * X[h.variable[Z(m - 1)]];
  const int Dr = rep.Gr + s.Ks;
  for (int j = 1; j <= s.Thresholds(); ++j) {
    double e = br[Z(s.K + j)];
    const int first = Dr + (s.hopit == 2 ? (j - 1) * s.kT : 0);
    for (int q = 1; q <= (s.hopit != 0 ? s.kT : 0); ++q) e += br[Z(first + q)] * X[hz[Z(q - 1)]];
    mu[Z(j)] = s.hopit != 0 ? std::exp(e) : e;
  }
  double lower = 0.0;
  for (int c = 0; c < s.J; ++c) {
    const double upper = c == s.J - 1 ? Phi(zs) : Phi2(mu[Z(c)] - xb, zs, -rep.rho);
    P[Z(c)] = std::max(upper - lower, 0.0);
    lower = upper;
  }
  P[0] += Phi(-zs);
}

// ;Keep=name on the zero-inflated model: the most probable outcome of each observation.
void KeepMostProbableOutcome(const JointReport& rep) {
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  const OrderedJointStage& in = *rep.in;
  const int keep = PrepareKeepVariable(in.request.keep_name);
  if (keep <= 1) return;
  std::vector<int> slots{in.y};
  for (int k = 1; k <= in.K; ++k) slots.push_back(in.reg[Z(k)]);
  for (int m = 0; m < h.count; ++m) slots.push_back(h.variable[Z(m)]);
  slots.insert(slots.end(), in.request.hz.begin(), in.request.hz.end());
  Vec mu(Z(in.J), 0.0), P(Z(in.J), 0.0);
  WalkSampleSlots(slots, DataAreaShape.SampleCount, [&](int, int row, const double* X) {
    for (int v : slots)
      if (IsMissingValue(X[v])) return true;
    ZeroInflatedProbabilities(rep, X, mu, P);
    const int best = static_cast<int>(std::max_element(P.begin(), P.end()) - P.begin());
    StoreDataCell(row, keep - 1, static_cast<double>(best));
    return true;
  });
}

// ;List and ;Crosstab: the joint probabilities (selection) or those of the two regimes.
void ListJointPredictions(const JointReport& rep) {
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  const OrderedJointSample& s = *rep.s;
  const OrderedJointStage& in = *rep.in;
  OrderedSelectionTerms sel;
  sel.form = s.form == 2 ? 1 : 4;
  sel.dependent = in.request.held_dependent;
  sel.count = s.Ks;
  std::vector<int> held(Z(s.Ks + 1), 0);
  for (int m = 1; m <= s.Ks; ++m) held[Z(m)] = h.variable[Z(m - 1)];
  sel.variables = held.data();
  sel.gamma = rep.br.data() + rep.Gr;
  sel.r = -rep.rho;
  OrderedThresholdCovariates tc;
  std::vector<int> tz_list(Z(s.kT + 1), 0);
  for (int q = 1; q <= s.kT; ++q) tz_list[Z(q)] = in.request.hz[Z(q - 1)];
  tc.form = s.hopit;
  tc.count = s.kT;
  tc.variables = tz_list.data();
  tc.d = rep.br.data() + rep.Gr + s.Ks;
  ListOrderedPredictions(in.y, in.reg.data(), in.K, rep.br.data(), rep.br.data() + in.K,
                         kListNormal, in.J, &tc, &sel);
}

// LOGL_OBS (when the pre-scan made it): each observation's log likelihood at the estimates,
// unweighted, from the fitted criterion's terms (b the full estimates before rho is turned).
void KeepJointLogLikelihoods(const OrderedJointSample& s, const Vec& b) {
  const int logl_obs = FindVariable(EngineName("LOGL_OBS"));
  if (logl_obs <= 1) return;
  const int n = s.Parameters();
  const double r = s.form == 2 ? b[Z(n)] : -b[Z(n)];
  JointScore score(n);
  Vec mu;
  StoreObservationTerms(DataAreaShape.SampleCount, logl_obs, false, n,
                        [&](int k, ObservationTermsOut& out) {
                          if (k > s.N) return false;
                          JointTerms(s, b.data(), r, k - 1, out.logl, score, mu);
                          return true;
                        });
}

}  // namespace

void EstimateOrderedJointModel(const OrderedJointStage& in) {
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  OrderedJointSample s;
  int M = 0;
  if (!BuildJointSample(in, s, M)) return;
  if (s.hopit != 0 && in.J < 3) {
    NotAvailable(s.hopit == 1 ? "HO1 with two outcomes" : "HO2 with two outcomes");
    return;
  }
  // The fixed effects' average constants need ONE in both equations.
  if (s.M > 0) {
    bool ones = false, held_one = false;
    for (int k = 1; k <= in.K; ++k) ones = ones || in.reg[Z(k)] == 1;
    for (int m = 0; m < s.Ks; ++m) held_one = held_one || h.variable[Z(m)] == 1;
    if (!ones || !held_one) {
      NotAvailable("DFE without ONE in both equations");
      return;
    }
  }
  JointFit fit;
  if (!StartJointFit(in, s, fit)) return;
  if (!FitJointModel(s, s.form == 4 && !in.request.correlated, fit)) return;
  KeepJointLogLikelihoods(s, fit.b);
  JointReport rep;
  ReportedEstimates(in, s, fit, rep);
  const double logl0 = in.logl0 + BinaryLogL0(s);
  WriteJointHeader(rep, logl0);
  PublishJointModel(rep, logl0);
  if (s.M > 0) return;
  // ;Marginal effects: the selection model's direct, indirect and full effects; the zero
  // inflated model's effects of the ordered regime.
  if (ModelCommandSwitches.Word(kMarketsPosition) != 0) {
    if (s.form == 2)
      PrintSelectionPartialEffects(in.y, in.reg, in.K, in.J, rep.br, rep.Vr);
    else
      ZeroInflatedEffects(rep);
  }
  if (!in.request.keep_name.blank()) KeepMostProbableOutcome(rep);
  ListJointPredictions(rep);
}

void PrintSelectionPartialEffects(int y, const std::vector<int>& reg, int K, int J, const Vec& b,
                                  const Vec& V) {
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  const int Ks = h.count;
  const int NP = K + (J - 2) + Ks + 1;
  const int d = h.first_word;
  // The means of the selected observations.
  Vec xbar(Z(K + 1), 0.0), wbar(Z(Ks + 1), 0.0);
  std::vector<int> slots{d};
  for (int k = 1; k <= K; ++k) slots.push_back(reg[Z(k)]);
  for (int m = 0; m < Ks; ++m) slots.push_back(h.variable[Z(m)]);
  int count = 0;
  WalkSampleSlots(slots, DataAreaShape.SampleCount, [&](int, int, const double* X) {
    if (!(X[d] > 0.5)) return true;
    ++count;
    for (int k = 1; k <= K; ++k) xbar[Z(k)] += X[reg[Z(k)]];
    for (int m = 1; m <= Ks; ++m) wbar[Z(m)] += X[h.variable[Z(m - 1)]];
    return true;
  });
  if (count == 0) return;
  for (double& v : xbar) v /= count;
  for (double& v : wbar) v /= count;
  // The full effects: regressors (not ONE) also in the selection list.
  std::vector<std::pair<int, int>> both;
  for (int k = 1; k <= K; ++k)
    for (int m = 1; m <= Ks; ++m)
      if (reg[Z(k)] != 1 && reg[Z(k)] == h.variable[Z(m - 1)]) both.emplace_back(k, m);
  const int E = K + Ks;
  EngineName yname, dname;
  GetVariableName(y, yname);
  GetVariableName(d, dname);
  // The effects on Phi2(a_hi, z; r) - Phi2(a_lo, z; r) at the parameters p (r = -rho).
  const auto effects = [&](const double* p, int j, Vec& e) {
    double a0 = 0.0, z = 0.0;
    for (int k = 1; k <= K; ++k) a0 += p[k] * xbar[Z(k)];
    for (int m = 1; m <= Ks; ++m) z += p[K + J - 2 + m] * wbar[Z(m)];
    const double r = -p[NP];
    const double s = 1.0 / std::sqrt(1.0 - r * r);
    const auto mu = [&](int c) { return c == 0 ? 0.0 : p[K + c]; };
    double D = 0.0, Gz = 0.0;
    if (j <= J - 2) {
      const double a = mu(j) - a0;
      D += phi(a) * Phi((z - r * a) * s);
      Gz += Phi((a - r * z) * s);
    } else {
      Gz += 1.0;
    }
    if (j >= 1) {
      const double a = mu(j - 1) - a0;
      D -= phi(a) * Phi((z - r * a) * s);
      Gz -= Phi((a - r * z) * s);
    }
    Gz *= phi(z);
    e.assign(Z(E + 1), 0.0);
    for (int k = 1; k <= K; ++k) e[Z(k)] = reg[Z(k)] == 1 ? 0.0 : -p[k] * D;
    for (int m = 1; m <= Ks; ++m)
      e[Z(K + m)] = h.variable[Z(m - 1)] == 1 ? 0.0 : p[K + J - 2 + m] * Gz;
  };
  for (int j = 0; j <= J - 1; ++j) {
    Vec e;
    effects(b.data(), j, e);
    // The Jacobian by central differences (E x NP by rows).
    Vec Jac(Z(E * NP + 1), 0.0);
    Vec p(b.begin(), b.begin() + NP + 1);
    for (int c = 1; c <= NP; ++c) {
      const double keep = p[Z(c)];
      const double step = 1e-6 * std::max(1.0, std::fabs(keep));
      Vec up, down;
      p[Z(c)] = keep + step;
      effects(p.data(), j, up);
      p[Z(c)] = keep - step;
      effects(p.data(), j, down);
      p[Z(c)] = keep;
      for (int a = 1; a <= E; ++a) Jac[Z((a - 1) * NP + c)] = (up[Z(a)] - down[Z(a)]) / (2 * step);
    }
    // The effects' covariance J V J'.
    const Vec C = Sandwich(Jac, V, E, NP);
    const int rows = E + static_cast<int>(both.size());
    EstimationResult t;
    t.b.assign(Z(rows + 1), 0.0);
    t.V.assign(Z(rows + 1), 0.0);
    t.form = CovarianceForm::kVariances;
    t.codes.assign(Z(rows + 1), 0);
    t.aux.assign(Z(rows + 4), 0.0);
    for (int a = 1; a <= E; ++a) {
      t.b[Z(a)] = e[Z(a)];
      t.V[Z(a)] = C[Z((a - 1) * E + a)];
    }
    for (int k = 1; k <= K; ++k) {
      t.codes[Z(k)] = reg[Z(k)];
      t.aux[Z(k)] = xbar[Z(k)];
    }
    for (int m = 1; m <= Ks; ++m) {
      t.codes[Z(K + m)] = h.variable[Z(m - 1)];
      t.aux[Z(K + m)] = wbar[Z(m)];
    }
    int row = E;
    for (const auto& [k, m] : both) {
      ++row;
      t.b[Z(row)] = e[Z(k)] + e[Z(K + m)];
      t.V[Z(row)] =
          C[Z((k - 1) * E + k)] + C[Z((K + m - 1) * E + K + m)] + 2.0 * C[Z((k - 1) * E + K + m)];
      t.codes[Z(row)] = reg[Z(k)];
      t.aux[Z(row)] = xbar[Z(k)];
    }
    t.blocks.push_back({1, 1, "Direct partial effect in ordered choice equation"});
    t.blocks.push_back({K + 1, 2, "Indirect partial effect in sample selection equation"});
    if (!both.empty())
      t.blocks.push_back({E + 1, 3, "Full partial effect = direct effect + indirect effect"});
    t.results_header = false;
    t.door = TableDoor::kPartialEffects;
    t.marker = 0;
    ClearPageBuffer();
    WriteOutputLine(recio::FormatLine("('+',69('-'),'+')"));
    WriteOutputLine(
        recio::FormatLine("('Partial effects of variables on P[',A8,' = ',I2,',',A8,' = 1]')",
                          {yname.padded(), j, dname.padded()}));
    PublishTable(t);
  }
}

int OrderedSelectionFittedValue(const PartialsModelSetupRecord& s, const double* b, double xb,
                                double& v) {
  const int K1 = s.K1;
  const int top = s.second_counts[1];  // the highest outcome J - 1
  const int j = s.outcome;
  if (top < 1 || j < 0 || j > top) return kFittedOutOfRange;
  const int J2 = top - 1;
  double zg = 0.0;
  if (!FittedIndex(b, K1 + J2 + 1, K1 + 1, s.K2, zg)) return kFittedMissing;
  if (!WithinFittedBound(zg) || !WithinFittedBound(xb)) return kFittedOutOfRange;
  const double r = -b[s.K];
  if (!(std::fabs(r) < 1.0)) return kFittedOutOfRange;
  const auto mu = [&](int c) {
    if (c < 0) return -kFittedIndexBound;
    if (c > J2) return kFittedIndexBound;
    return c == 0 ? 0.0 : b[K1 + c];
  };
  v = Phi2(mu(j) - xb, zg, r) - Phi2(mu(j - 1) - xb, zg, r);
  return 0;
}

}  // namespace tbk

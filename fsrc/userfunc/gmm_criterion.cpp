// The code-9 criterion of the user-function commands (see gmm_criterion.h).
#include "fsrc/userfunc/gmm_criterion.h"

#include <algorithm>
#include <cmath>

#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/prescan.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/userfunc/user_function_blocks.h"
#include "fsrc/userfunc/user_function_evaluator.h"

namespace tbk {

UserCriterionSettingsRecord UserCriterionSettings;
UserCriterionResultsRecord UserCriterionResults;

namespace {

constexpr int kNotComputable = 137;
constexpr double kValueLimit = 1e40;

// The criterion's work vectors (no allocation per call).
struct CriterionWorkRecord {
  Table<double, kUserParameterLimit> b{};
  Table<double, kUserParameterLimit> d{};
  Table<double, kUserParameterLimit> up{};
  Table<double, kUserParameterLimit> down{};
};
CriterionWorkRecord Work;

bool Computable(int err, double f) {
  return err == 0 && std::fabs(f) <= kValueLimit;
}

double ObservationWeight() {
  const ModelVariableListRecord& l = ModelVariableList;
  const int w = l.weight_variable;
  const double value = w > 1 && w <= kObservationSlots ? CurrentObservation[At(w)] : 1.0;
  return value * l.weight_scale;
}

// The full parameter vector from the optimiser's free parameters.
int ExpandParameters(const UserCriterionSettingsRecord& s, int n, const double* b) {
  const int K = std::min(CompiledUserFunctions.ParameterCount, kUserParameterLimit);
  for (int k = 1; k <= K; ++k) Work.b[At(k)] = s.start[At(k)];
  for (int i = 1; i <= n && i <= K; ++i) {
    const int k = s.free_parameter[At(i)] > 0 ? s.free_parameter[At(i)] : i;
    if (k <= K) Work.b[At(k)] = b[i];
  }
  return K;
}

int FreeParameter(const UserCriterionSettingsRecord& s, int i) {
  const int k = s.free_parameter[At(i)];
  return k > 0 ? k : i;
}

// FUNCTION: the values into the ;Keep variable, the derivatives into the namelist, the total.
void EvaluateFunctionMode(const UserCriterionSettingsRecord& s, int K, double& F) {
  if (RunFunctionModeInBlocks(s, K, Work.b.base(), F)) return;
  const int keep = s.keep_variable - 1;
  const int list = s.derivative_list;
  double total = 0.0;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    const int row = DataAreaShape.CurrentRow;
    double f = 0.0;
    int err = 0;
    EvaluateUserFunction(f, Work.b.base(), err);
    const bool ok = Computable(err, f);
    StoreDataCell(row, keep, ok ? f : MissingValueCode);
    if (ok) total += ObservationWeight() * f;
    if (list == 0) return;
    if (ok) UserFunctionDerivatives(Work.b.base(), K, Work.d.base());
    const auto& member = NamelistTable.member[At(list)];
    for (int k = 1; k <= K && k <= NamelistTable.size[At(list)]; ++k) {
      const double d = Work.d[At(k)];
      StoreDataCell(row, member[At(k)] - 1, ok && !std::isnan(d) ? d : MissingValueCode);
    }
  });
  SetResultScalar(kScalarLogl, total);
  F = total;
}

// The Hessian of f at the current observation by differences of its central-difference
// gradient (steps of order 2), added with weight w to the packed H over the free parameters.
bool AddSecondDerivatives(const UserCriterionSettingsRecord& s, int n, int K, double w, double* H) {
  for (int j = 1; j <= n; ++j) {
    const int kj = FreeParameter(s, j);
    const double keep = Work.b[At(kj)];
    const double h = CentralDifferenceStep(keep, 2);
    Work.b[At(kj)] = keep + h;
    const int e1 = UserFunctionDerivatives(Work.b.base(), K, Work.up.base());
    Work.b[At(kj)] = keep - h;
    const int e2 = UserFunctionDerivatives(Work.b.base(), K, Work.down.base());
    Work.b[At(kj)] = keep;
    if (e1 != 0 || e2 != 0) return false;
    for (int i = j; i <= n; ++i) {
      const int ki = FreeParameter(s, i);
      H[i * (i - 1) / 2 + j] += w * (Work.up[At(ki)] - Work.down[At(ki)]) / (2.0 * h);
    }
  }
  return true;
}

inline int Packed(int i, int j) {
  return i >= j ? i * (i - 1) / 2 + j : j * (j - 1) / 2 + i;
}

double Instrument(const UserCriterionSettingsRecord& s, int l) {
  const int v = s.instruments[static_cast<std::size_t>(l)];
  return v >= 1 && v <= kObservationSlots ? CurrentObservation[At(v)] : 0.0;
}

// One dependent variable: F = 0.5 sum w e^2, g = -sum w e d, H = sum w d d' (requested),
// White's middle matrix sum w e^2 d d' (;Het).
void EvaluateLeastSquares(UserCriterionRun& run, bool hessian, int n, int K, double& F, double* g,
                          int& err, double* H) {
  if (SumLeastSquaresInBlocks(run, hessian, n, K, Work.b.base(), F, g, err, H)) return;
  const UserCriterionSettingsRecord& s = run.settings;
  UserCriterionResultsRecord& r = run.results;
  const bool white = hessian && s.white != 0;
  if (white) r.white.assign(static_cast<std::size_t>(n * (n + 1) / 2 + 1), 0.0);
  double total = 0.0, sw = 0.0;
  int count = 0;
  const int y = s.lhs_variable;
  WalkSample(DataAreaShape.SampleCount, [&](int) -> bool {
    double f = 0.0;
    int e1 = 0;
    EvaluateUserFunction(f, Work.b.base(), e1);
    if (!Computable(e1, f) || UserFunctionDerivatives(Work.b.base(), K, Work.d.base()) != 0) {
      err = kNotComputable;
      return false;
    }
    const double w = ObservationWeight();
    const double e = CurrentObservation[At(y)] - f;
    total += w * e * e;
    sw += w;
    ++count;
    for (int i = 1; i <= n; ++i) g[i] -= w * e * Work.d[At(FreeParameter(s, i))];
    if (!hessian) return true;
    for (int i = 1; i <= n; ++i) {
      const double di = Work.d[At(FreeParameter(s, i))];
      for (int j = 1; j <= i; ++j) {
        const double dd = w * di * Work.d[At(FreeParameter(s, j))];
        H[i * (i - 1) / 2 + j] += dd;
        if (white) r.white[static_cast<std::size_t>(i * (i - 1) / 2 + j)] += e * e * dd;
      }
    }
    return true;
  });
  if (err != 0) return;
  F = 0.5 * total;
  r.sum_squares = total;
  r.weight_sum = sw;
  r.observations = count;
}

// The residual of the instrument forms and its derivatives: r = y - f (dr = -d) with a
// dependent variable, r = f (dr = d) without. false when f cannot be computed.
bool InstrumentResidual(const UserCriterionSettingsRecord& s, int K, double& r, double& f) {
  const int y = s.lhs_variable;
  int e = 0;
  EvaluateUserFunction(f, Work.b.base(), e);
  if (!Computable(e, f) || UserFunctionDerivatives(Work.b.base(), K, Work.d.base()) != 0)
    return false;
  if (y > 0) {
    r = CurrentObservation[At(y)] - f;
    for (int k = 1; k <= K; ++k) Work.d[At(k)] = -Work.d[At(k)];
  } else {
    r = f;
  }
  return true;
}

// The weighting matrix of the run, built at the first call: the inverse of sum w z z'
// (fixed) or of sum w r^2 z z' (GMM, at the current parameters). false after err is set.
bool BuildWeighting(UserCriterionRun& run, int K, int& err) {
  const UserCriterionSettingsRecord& s = run.settings;
  UserCriterionResultsRecord& res = run.results;
  const int L = s.instrument_count;
  const std::size_t size = static_cast<std::size_t>(L * (L + 1) / 2 + 1);
  std::vector<double> fixed(size, 0.0), moments(size, 0.0);
  bool failed = false;
  WalkSample(DataAreaShape.SampleCount, [&](int) -> bool {
    double r = 0.0, f = 0.0;
    if (!InstrumentResidual(s, K, r, f)) {
      failed = true;
      return false;
    }
    const double w = ObservationWeight();
    for (int l = 1; l <= L; ++l)
      for (int m = 1; m <= l; ++m) {
        const double zz = w * Instrument(s, l) * Instrument(s, m);
        fixed[static_cast<std::size_t>(Packed(l, m))] += zz;
        moments[static_cast<std::size_t>(Packed(l, m))] += r * r * zz;
      }
    return true;
  });
  if (failed) {
    err = kNotComputable;
    return false;
  }
  std::vector<double> work(static_cast<std::size_t>(L + 1), 0.0);
  double logdet = 0.0;
  int status = 0;
  if (s.estimated_weighting != 0) {
    InvertPackedSymmetricMatrix(logdet, L, moments.data(), work.data(), 0, 0, status);
    if (status == 0) {
      res.weighting = moments;
      res.weighting_ready = 1;
      return true;
    }
    WriteOutputLine("Warning. Singular GMM wt. matrix. Changing to NL3SLS.");
    res.weighting_singular = 1;
  }
  status = 0;
  InvertPackedSymmetricMatrix(logdet, L, fixed.data(), work.data(), 0, 0, status);
  if (status != 0) {
    WriteOutputLine("Singular GMM weighting matrix. Cannot continue.");
    if (s.estimated_weighting != 0)
      WriteOutputLine("Possibly too few observations in sum of M(b)*M(b)t");
    err = kNotComputable;
    return false;
  }
  res.weighting = fixed;
  res.weighting_ready = 1;
  return true;
}

// Instruments: F = 0.5 h'A h, g = D'A h, H = D'A D (requested), h = sum w z r, D = dh/db.
void EvaluateInstrumentForm(UserCriterionRun& run, bool hessian, int n, int K, double& F, double* g,
                            int& err, double* H) {
  const UserCriterionSettingsRecord& s = run.settings;
  UserCriterionResultsRecord& res = run.results;
  const int L = s.instrument_count;
  if (res.weighting_ready == 0 && !BuildWeighting(run, K, err)) return;
  std::vector<double> h(static_cast<std::size_t>(L + 1), 0.0);
  std::vector<double> D(static_cast<std::size_t>(L * n + 1), 0.0);  // D(l, i) at (l-1) n + i
  double ss = 0.0, sf2 = 0.0, sw = 0.0;
  int count = 0;
  WalkSample(DataAreaShape.SampleCount, [&](int) -> bool {
    double r = 0.0, f = 0.0;
    if (!InstrumentResidual(s, K, r, f)) {
      err = kNotComputable;
      return false;
    }
    const double w = ObservationWeight();
    ss += w * r * r;
    sf2 += w * f * f;
    sw += w;
    ++count;
    for (int l = 1; l <= L; ++l) {
      const double wz = w * Instrument(s, l);
      h[static_cast<std::size_t>(l)] += wz * r;
      for (int i = 1; i <= n; ++i)
        D[static_cast<std::size_t>((l - 1) * n + i)] += wz * Work.d[At(FreeParameter(s, i))];
    }
    return true;
  });
  if (err != 0) return;
  const std::vector<double>& A = res.weighting;
  std::vector<double> Ah(static_cast<std::size_t>(L + 1), 0.0);
  for (int l = 1; l <= L; ++l)
    for (int m = 1; m <= L; ++m)
      Ah[static_cast<std::size_t>(l)] +=
          A[static_cast<std::size_t>(Packed(l, m))] * h[static_cast<std::size_t>(m)];
  double q = 0.0;
  for (int l = 1; l <= L; ++l)
    q += h[static_cast<std::size_t>(l)] * Ah[static_cast<std::size_t>(l)];
  F = 0.5 * q;
  for (int i = 1; i <= n; ++i)
    for (int l = 1; l <= L; ++l)
      g[i] += D[static_cast<std::size_t>((l - 1) * n + i)] * Ah[static_cast<std::size_t>(l)];
  if (hessian) {
    // AD(l, j) = sum over m of A(l, m) D(m, j).
    std::vector<double> AD(static_cast<std::size_t>(L * n + 1), 0.0);
    for (int l = 1; l <= L; ++l)
      for (int m = 1; m <= L; ++m) {
        const double a = A[static_cast<std::size_t>(Packed(l, m))];
        for (int j = 1; j <= n; ++j)
          AD[static_cast<std::size_t>((l - 1) * n + j)] +=
              a * D[static_cast<std::size_t>((m - 1) * n + j)];
      }
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= i; ++j) {
        double v = 0.0;
        for (int l = 1; l <= L; ++l)
          v += D[static_cast<std::size_t>((l - 1) * n + i)] *
               AD[static_cast<std::size_t>((l - 1) * n + j)];
        H[i * (i - 1) / 2 + j] += v;
      }
  }
  res.sum_squares = ss;
  res.sum_f2 = sf2;
  res.weight_sum = sw;
  res.observations = count;
}

// Panel functions: every group's term at b and at b +- h_k for each free parameter k, each
// variant carrying its own accumulation state through the group's rows.
void EvaluatePanelForm(UserCriterionRun& run, bool hessian, int n, int K, double& F, double* g,
                       int& err, double* H) {
  const UserCriterionSettingsRecord& s = run.settings;
  CompiledUserFunctionsRecord& c = CompiledUserFunctions;
  UserFunctionGroupRecord& group = UserFunctionGroup;
  const int variants = 2 * n + 1;
  std::vector<Table<double, kUserFunctionSlots>> state(static_cast<std::size_t>(variants),
                                                       c.FunctionValue);
  std::vector<double> value(static_cast<std::size_t>(variants), 0.0);
  std::vector<double> step(static_cast<std::size_t>(n + 1), 0.0);
  std::vector<double> bv(static_cast<std::size_t>(K + 1), 0.0);
  for (int i = 1; i <= n; ++i)
    step[static_cast<std::size_t>(i)] = CentralDifferenceStep(Work.b[At(FreeParameter(s, i))], 1);
  double total = 0.0, sw = 0.0;
  int groups = 0;
  const RestoreOnExit active(group.active, 1);
  group.position = 0;
  group.size = 0;
  WalkSample(DataAreaShape.SampleCount, [&](int) -> bool {
    if (group.position >= group.size) {
      group.position = 0;
      group.size = s.panel_periods > 0 ? s.panel_periods
                                       : static_cast<int>(CurrentObservation[At(-s.panel_periods)]);
      if (group.size < 1) group.size = 1;
    }
    ++group.position;
    for (int v = 0; v < variants; ++v) {
      for (int k = 1; k <= K; ++k) bv[static_cast<std::size_t>(k)] = Work.b[At(k)];
      if (v > 0) {
        const int i = (v + 1) / 2;
        const double h = step[static_cast<std::size_t>(i)];
        bv[static_cast<std::size_t>(FreeParameter(s, i))] += v % 2 == 1 ? h : -h;
      }
      c.FunctionValue = state[static_cast<std::size_t>(v)];
      int e = 0;
      double f = 0.0;
      EvaluateUserFunction(f, bv.data(), e);
      state[static_cast<std::size_t>(v)] = c.FunctionValue;
      if (e != 0 || std::fabs(f) > kValueLimit) {
        err = kNotComputable;
        return false;
      }
      value[static_cast<std::size_t>(v)] = f;
    }
    if (group.position < group.size) return true;
    const double w = ObservationWeight();
    ++groups;
    sw += w;
    total += w * value[0];
    for (int i = 1; i <= n; ++i) {
      const double d =
          (value[static_cast<std::size_t>(2 * i - 1)] - value[static_cast<std::size_t>(2 * i)]) /
          (2.0 * step[static_cast<std::size_t>(i)]);
      Work.d[At(i)] = d;
      g[i] += w * d;
    }
    if (hessian)
      for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) H[i * (i - 1) / 2 + j] += w * Work.d[At(i)] * Work.d[At(j)];
    return true;
  });
  if (err != 0) return;
  F = total;
  run.results.weight_sum = sw;
  run.results.observations = groups;
  if (s.sign < 0.0) {
    F = -F;
    for (int i = 1; i <= n; ++i) g[i] = -g[i];
  }
}

// NLSURE: several equations; see the header.
void EvaluateSystemForm(UserCriterionRun& run, bool hessian, int n, double& F, double* g, int& err,
                        double* H) {
  const UserCriterionSettingsRecord& s = run.settings;
  UserCriterionResultsRecord& r = run.results;
  const int M = s.equation_count;
  const auto Z = [](int i) { return static_cast<std::size_t>(i); };
  const std::vector<double>& W = s.equation_weight;
  std::vector<double> f(Z(M + 1)), up(Z(M + 1)), down(Z(M + 1)), e(Z(M + 1)), We(Z(M + 1));
  std::vector<double> D(Z(M * n + 1), 0.0);  // D(j, i) at (j - 1) n + i
  std::vector<double> S(Z(M * M + 1), 0.0), sy(Z(M + 1), 0.0), syy(Z(M * M + 1), 0.0);
  double total = 0.0, sw = 0.0;
  int count = 0;
  // With instruments: h(k, l) = sum of w z_l e_k, its derivatives and sum of w z z'.
  const int L = s.instrument_count;
  std::vector<double> h(Z(M * L + 1), 0.0), dh(Z(M * L * n + 1), 0.0), zz(Z(L * L + 1), 0.0);
  // GMM (estimated weighting): the moments z (x) e of the first call, at the start values,
  // give the weighting: the inverse of sum of w (e e' (x) z z'), moment (k, l) at (k-1) L + l.
  const int ML = M * L;
  const bool gmm = L > 0 && s.estimated_weighting != 0 && r.weighting_singular == 0;
  const bool build = gmm && r.weighting_ready == 0;
  std::vector<double> mm(build ? Z(ML * (ML + 1) / 2 + 1) : 1, 0.0);
  auto values = [&](std::vector<double>& out) {
    double v = 0.0;
    int bad = 0;
    EvaluateUserFunction(v, Work.b.base(), bad);
    if (bad != 0) return false;
    for (int j = 1; j <= M; ++j) {
      out[Z(j)] = CompiledUserFunctions.FunctionValue[At(j)];
      if (!Computable(0, out[Z(j)])) return false;
    }
    return true;
  };
  WalkSample(DataAreaShape.SampleCount, [&](int) -> bool {
    if (!values(f)) {
      err = kNotComputable;
      return false;
    }
    for (int i = 1; i <= n; ++i) {
      const int k = FreeParameter(s, i);
      const double keep = Work.b[At(k)];
      const double h = CentralDifferenceStep(keep, 1);
      Work.b[At(k)] = keep + h;
      const bool ok_up = values(up);
      Work.b[At(k)] = keep - h;
      const bool ok_down = ok_up && values(down);
      Work.b[At(k)] = keep;
      if (!ok_down) {
        err = kNotComputable;
        return false;
      }
      for (int j = 1; j <= M; ++j) D[Z((j - 1) * n + i)] = (up[Z(j)] - down[Z(j)]) / (2.0 * h);
    }
    const double w = ObservationWeight();
    for (int j = 1; j <= M; ++j) {
      const int y = s.equation_lhs[Z(j)];
      const double yj = y > 0 ? CurrentObservation[At(y)] : 0.0;
      e[Z(j)] = yj - f[Z(j)];
      sy[Z(j)] += w * yj;
    }
    if (L > 0) {
      for (int l = 1; l <= L; ++l) {
        const double zl = Instrument(s, l);
        for (int m = 1; m <= L; ++m) zz[Z((l - 1) * L + m)] += w * zl * Instrument(s, m);
        for (int k = 1; k <= M; ++k) {
          h[Z((k - 1) * L + l)] += w * zl * e[Z(k)];
          for (int i = 1; i <= n; ++i)
            dh[Z(((k - 1) * L + l - 1) * n + i)] -= w * zl * D[Z((k - 1) * n + i)];
        }
      }
    }
    for (int j = 1; j <= M; ++j) {
      double v = 0.0;
      for (int l = 1; l <= M; ++l) {
        v += W[Z((j - 1) * M + l)] * e[Z(l)];
        S[Z((j - 1) * M + l)] += w * e[Z(j)] * e[Z(l)];
        const int yj = s.equation_lhs[Z(j)], yl = s.equation_lhs[Z(l)];
        syy[Z((j - 1) * M + l)] += w * (yj > 0 ? CurrentObservation[At(yj)] : 0.0) *
                                   (yl > 0 ? CurrentObservation[At(yl)] : 0.0);
      }
      We[Z(j)] = v;
      total += w * e[Z(j)] * v;
    }
    if (build)
      for (int p = 1; p <= ML; ++p)
        for (int q = 1; q <= p; ++q) {
          const int k = (p - 1) / L + 1, l = (p - 1) % L + 1;
          const int j = (q - 1) / L + 1, m = (q - 1) % L + 1;
          mm[Z(p * (p - 1) / 2 + q)] += w * e[Z(k)] * e[Z(j)] * Instrument(s, l) * Instrument(s, m);
        }
    if (L > 0) {
      sw += w;
      ++count;
      return true;
    }
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= M; ++j) g[i] -= w * D[Z((j - 1) * n + i)] * We[Z(j)];
    if (hessian)
      for (int i = 1; i <= n; ++i)
        for (int k = 1; k <= i; ++k) {
          double v = 0.0;
          for (int j = 1; j <= M; ++j)
            for (int l = 1; l <= M; ++l)
              v += D[Z((j - 1) * n + i)] * W[Z((j - 1) * M + l)] * D[Z((l - 1) * n + k)];
          H[i * (i - 1) / 2 + k] += w * v;
        }
    sw += w;
    ++count;
    return true;
  });
  if (err != 0) return;
  F = 0.5 * total;
  if (build) {
    std::vector<double> work(Z(ML + 1), 0.0);
    double logdet = 0.0;
    int status = 0;
    InvertPackedSymmetricMatrix(logdet, ML, mm.data(), work.data(), 0, 0, status);
    if (status == 0) {
      r.weighting = mm;
      r.weighting_ready = 1;
    } else {
      WriteOutputLine("Warning. Singular GMM wt. matrix. Changing to NL3SLS.");
      r.weighting_singular = 1;
    }
  }
  if (gmm && r.weighting_ready == 1) {
    // F = 0.5 h'A h over the M L moments, g = dh'A h, H = dh'A dh.
    const std::vector<double>& A = r.weighting;
    const auto a = [&](int p, int q) {
      return A[Z(p >= q ? p * (p - 1) / 2 + q : q * (q - 1) / 2 + p)];
    };
    std::vector<double> Ah(Z(ML + 1), 0.0), Adh(Z(ML * n + 1), 0.0);
    for (int p = 1; p <= ML; ++p)
      for (int q = 1; q <= ML; ++q) {
        const double v = a(p, q);
        Ah[Z(p)] += v * h[Z(q)];
        for (int i = 1; i <= n; ++i) Adh[Z((p - 1) * n + i)] += v * dh[Z((q - 1) * n + i)];
      }
    double q2 = 0.0;
    for (int p = 1; p <= ML; ++p) {
      q2 += h[Z(p)] * Ah[Z(p)];
      for (int i = 1; i <= n; ++i) g[i] += dh[Z((p - 1) * n + i)] * Ah[Z(p)];
    }
    if (hessian)
      for (int i = 1; i <= n; ++i)
        for (int c = 1; c <= i; ++c) {
          double v = 0.0;
          for (int p = 1; p <= ML; ++p) v += dh[Z((p - 1) * n + i)] * Adh[Z((p - 1) * n + c)];
          H[i * (i - 1) / 2 + c] += v;
        }
    F = 0.5 * q2;
  } else if (L > 0) {
    // F = 0.5 sum over k, l of W(k, l) h_k'A h_l with A = (sum of w z z')^-1.
    std::vector<double> A(Z(L * L + 1), 0.0), work(Z(L + 1), 0.0);  // packed in, full out
    for (int l = 1; l <= L; ++l)
      for (int m = 1; m <= l; ++m) A[Z(l * (l - 1) / 2 + m)] = zz[Z((l - 1) * L + m)];
    double logdet = 0.0;
    int status = 0;
    InvertPackedSymmetricMatrix(logdet, L, A.data(), work.data(), 1, 0, status);
    if (status != 0) {
      WriteOutputLine("Singular GMM weighting matrix. Cannot continue.");
      err = kNotComputable;
      return;
    }
    // Ah(k) = A h_k, Adh(k, i) = A dh_k/db_i.
    std::vector<double> Ah(Z(M * L + 1), 0.0), Adh(Z(M * L * n + 1), 0.0);
    for (int k = 1; k <= M; ++k)
      for (int l = 1; l <= L; ++l)
        for (int m = 1; m <= L; ++m) {
          const double a = A[Z((l - 1) * L + m)];
          Ah[Z((k - 1) * L + l)] += a * h[Z((k - 1) * L + m)];
          for (int i = 1; i <= n; ++i)
            Adh[Z(((k - 1) * L + l - 1) * n + i)] += a * dh[Z(((k - 1) * L + m - 1) * n + i)];
        }
    double q = 0.0;
    for (int k = 1; k <= M; ++k)
      for (int j = 1; j <= M; ++j) {
        const double wkj = W[Z((k - 1) * M + j)];
        if (wkj == 0.0) continue;
        for (int l = 1; l <= L; ++l) {
          q += wkj * h[Z((k - 1) * L + l)] * Ah[Z((j - 1) * L + l)];
          for (int i = 1; i <= n; ++i)
            g[i] += wkj * dh[Z(((k - 1) * L + l - 1) * n + i)] * Ah[Z((j - 1) * L + l)];
        }
        if (!hessian) continue;
        for (int i = 1; i <= n; ++i)
          for (int c = 1; c <= i; ++c) {
            double v = 0.0;
            for (int l = 1; l <= L; ++l)
              v += dh[Z(((k - 1) * L + l - 1) * n + i)] * Adh[Z(((j - 1) * L + l - 1) * n + c)];
            H[i * (i - 1) / 2 + c] += wkj * v;
          }
      }
    F = 0.5 * q;
  }
  r.residual_covariance.assign(Z(M * M + 1), 0.0);
  r.lhs_covariance.assign(Z(M * M + 1), 0.0);
  for (int j = 1; j <= M; ++j)
    for (int l = 1; l <= M; ++l) {
      const std::size_t p = Z((j - 1) * M + l);
      r.residual_covariance[p] = sw > 0.0 ? S[p] / sw : 0.0;
      r.lhs_covariance[p] = sw > 1.0 ? (syy[p] - sy[Z(j)] * sy[Z(l)] / sw) / (sw - 1.0) : 0.0;
    }
  r.sum_squares = total;
  r.weight_sum = sw;
  r.observations = count;
}

// GMME: the q functions are moments; see the header.
void EvaluateMomentForm(UserCriterionRun& run, bool hessian, int n, double& F, double* g, int& err,
                        double* H) {
  const UserCriterionSettingsRecord& s = run.settings;
  UserCriterionResultsRecord& r = run.results;
  const int q = s.moment_count;
  const auto Q = static_cast<std::size_t>(q);
  std::vector<double> m(Q + 1, 0.0), up(Q + 1, 0.0), mean(Q + 1, 0.0);
  std::vector<double> G(static_cast<std::size_t>(n) * Q + 1, 0.0), S(Q * Q + 1, 0.0);
  double sw = 0.0;
  int count = 0;
  auto moments = [&](std::vector<double>& out) {
    double f = 0.0;
    int e = 0;
    EvaluateUserFunction(f, Work.b.base(), e);
    if (e != 0) return false;
    for (int j = 1; j <= q; ++j) {
      out[static_cast<std::size_t>(j)] = CompiledUserFunctions.FunctionValue[At(j)];
      if (!Computable(0, out[static_cast<std::size_t>(j)])) return false;
    }
    return true;
  };
  WalkSample(DataAreaShape.SampleCount, [&](int) -> bool {
    if (!moments(m)) {
      err = kNotComputable;
      return false;
    }
    const double w = ObservationWeight();
    for (int i = 1; i <= n; ++i) {
      const int k = FreeParameter(s, i);
      const double keep = Work.b[At(k)];
      const double h = CentralDifferenceStep(keep, 1);
      Work.b[At(k)] = keep + h;
      const bool ok_up = moments(up);
      Work.b[At(k)] = keep - h;
      std::vector<double> down(Q + 1, 0.0);
      const bool ok_down = ok_up && moments(down);
      Work.b[At(k)] = keep;
      if (!ok_down) {
        err = kNotComputable;
        return false;
      }
      for (int j = 1; j <= q; ++j)
        G[static_cast<std::size_t>((i - 1) * q + j)] +=
            w * (up[static_cast<std::size_t>(j)] - down[static_cast<std::size_t>(j)]) / (2.0 * h);
    }
    for (int j = 1; j <= q; ++j) {
      mean[static_cast<std::size_t>(j)] += w * m[static_cast<std::size_t>(j)];
      for (int l = 1; l <= q; ++l)
        S[static_cast<std::size_t>((j - 1) * q + l)] +=
            w * m[static_cast<std::size_t>(j)] * m[static_cast<std::size_t>(l)];
    }
    sw += w;
    ++count;
    return true;
  });
  if (err != 0) return;
  if (!(sw > 0.0)) {
    err = kNotComputable;
    return;
  }
  for (std::size_t j = 1; j <= Q; ++j) mean[j] /= sw;
  for (std::size_t i = 1; i < G.size(); ++i) G[i] /= sw;
  for (std::size_t i = 1; i < S.size(); ++i) S[i] /= sw * sw;
  const std::vector<double>& W = s.moment_weight;
  std::vector<double> Wm(Q + 1, 0.0);
  double quad = 0.0;
  for (int j = 1; j <= q; ++j) {
    double v = 0.0;
    for (int l = 1; l <= q; ++l)
      v += W[static_cast<std::size_t>((j - 1) * q + l)] * mean[static_cast<std::size_t>(l)];
    Wm[static_cast<std::size_t>(j)] = v;
    quad += mean[static_cast<std::size_t>(j)] * v;
  }
  F = 0.5 * quad;
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= q; ++j)
      g[i] += G[static_cast<std::size_t>((i - 1) * q + j)] * Wm[static_cast<std::size_t>(j)];
  if (hessian)
    for (int i = 1; i <= n; ++i)
      for (int k = 1; k <= i; ++k) {
        double v = 0.0;
        for (int j = 1; j <= q; ++j)
          for (int l = 1; l <= q; ++l)
            v += G[static_cast<std::size_t>((i - 1) * q + j)] *
                 W[static_cast<std::size_t>((j - 1) * q + l)] *
                 G[static_cast<std::size_t>((k - 1) * q + l)];
        H[i * (i - 1) / 2 + k] += v;
      }
  r.moment_mean = mean;
  r.moment_jacobian = G;
  r.moment_covariance = S;
  r.weight_sum = sw;
  r.observations = count;
}

}  // namespace

void EvaluateGmmCriterion(const CriterionRequest& request, Vec1<const double> b,
                          CriterionOutput& out, UserCriterionRun& run) {
  const UserCriterionSettingsRecord& s = run.settings;
  double& F = out.F;
  int& err = out.err;
  double* g = out.g.base();
  double* H = out.H.base();
  const int n = b.size();
  const bool hessian = request.curvature;
  F = 0.0;
  err = 0;
  const int K = ExpandParameters(s, n, b.base());
  if (s.function_mode != 0) {
    EvaluateFunctionMode(s, K, F);
    return;
  }
  if (s.moment_count > 0) {
    EvaluateMomentForm(run, hessian, n, F, g, err, H);
    return;
  }
  if (s.equation_count > 0) {
    EvaluateSystemForm(run, hessian, n, F, g, err, H);
    return;
  }
  if (s.instrument_count > 0) {
    EvaluateInstrumentForm(run, hessian, n, K, F, g, err, H);
    return;
  }
  if (s.lhs_variable != 0) {
    EvaluateLeastSquares(run, hessian, n, K, F, g, err, H);
    return;
  }
  if (s.panel_periods != 0) {
    EvaluatePanelForm(run, hessian, n, K, F, g, err, H);
    return;
  }
  const bool newton = OptimizerSettings.method == kMethodNewton;
  double total = 0.0, sw = 0.0;
  int count = 0;
  // Newton's second derivatives stay with the walk over the rows.
  const bool blocks = !(hessian && newton) && SumFunctionInBlocks(s, hessian, n, K, Work.b.base(),
                                                                  total, sw, count, g, err, H);
  WalkSample(blocks ? 0 : DataAreaShape.SampleCount, [&](int) -> bool {
    double f = 0.0;
    int e = 0;
    EvaluateUserFunction(f, Work.b.base(), e);
    if (!Computable(e, f)) {
      err = kNotComputable;
      return false;
    }
    const double w = ObservationWeight();
    total += w * f;
    sw += w;
    ++count;
    if (UserFunctionDerivatives(Work.b.base(), K, Work.d.base()) != 0) {
      err = kNotComputable;
      return false;
    }
    for (int i = 1; i <= n; ++i) g[i] += w * Work.d[At(FreeParameter(s, i))];
    if (!hessian) return true;
    if (newton) {
      if (!AddSecondDerivatives(s, n, K, w, H)) {
        err = kNotComputable;
        return false;
      }
      return true;
    }
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= i; ++j)
        H[i * (i - 1) / 2 + j] +=
            w * Work.d[At(FreeParameter(s, i))] * Work.d[At(FreeParameter(s, j))];
    return true;
  });
  if (err != 0) return;
  F = total;
  run.results.weight_sum = sw;
  run.results.observations = count;
  if (s.sign < 0.0) {
    F = -F;
    for (int i = 1; i <= n; ++i) g[i] = -g[i];
    if (hessian && newton)
      for (int i = 1; i <= n * (n + 1) / 2; ++i) H[i] = -H[i];
  }
}

void ResetUserCriterionSettings() {
  UserCriterionSettings = UserCriterionSettingsRecord{};
  UserCriterionResults = UserCriterionResultsRecord{};
}

}  // namespace tbk

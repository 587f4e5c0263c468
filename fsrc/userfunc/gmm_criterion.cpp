// The code-9 criterion of the user-function commands (see gmm_criterion.h).
#include "fsrc/userfunc/gmm_criterion.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"
#include "fsrc/userfunc/user_function_blocks.h"
#include "fsrc/userfunc/user_function_evaluator.h"

namespace tbk {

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

// FUNCTION with panel groups (;Pds=): the function runs over each group's rows, its sums
// carried through them as the panel criterion carries them, and the group's value (at its last
// row) goes into every row of the group, its derivatives likewise. A computable value adds
// w f to the total; a group whose value cannot be computed gets the missing-value code.
void EvaluatePanelFunctionMode(const UserCriterionSettingsRecord& s, int K, double& F) {
  CompiledUserFunctionsRecord& c = CompiledUserFunctions;
  UserFunctionGroupRecord& group = UserFunctionGroup;
  const int keep = s.keep_variable - 1;
  const int list = s.derivative_list;
  const int stored = list == 0 ? 0 : std::min(K, NamelistTable.size[At(list)]);
  const std::size_t variants = static_cast<std::size_t>(2 * stored + 1);
  std::vector<Table<double, kUserFunctionSlots>> state(variants, c.FunctionValue);
  std::vector<double> value(variants, 0.0);
  std::vector<bool> failed(variants, false);
  std::vector<double> step(static_cast<std::size_t>(K + 1), 0.0);
  std::vector<double> bv(static_cast<std::size_t>(K + 1), 0.0);
  for (int k = 1; k <= stored; ++k)
    step[static_cast<std::size_t>(k)] = CentralDifferenceStep(Work.b[At(k)], 1);
  std::vector<int> rows;
  double total = 0.0;
  const RestoreOnExit active(group.active, 1);
  group.position = 0;
  group.size = 0;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    if (group.position >= group.size) {
      group.position = 0;
      group.size = s.panel_periods > 0 ? s.panel_periods
                                       : static_cast<int>(CurrentObservation[At(-s.panel_periods)]);
      if (group.size < 1) group.size = 1;
      rows.clear();
    }
    ++group.position;
    rows.push_back(DataAreaShape.CurrentRow);
    for (std::size_t v = 0; v < variants; ++v) {
      for (int k = 1; k <= K; ++k) bv[static_cast<std::size_t>(k)] = Work.b[At(k)];
      if (v > 0) {
        const std::size_t k = (v + 1) / 2;
        bv[k] += v % 2 == 1 ? step[k] : -step[k];
      }
      c.FunctionValue = state[v];
      int e = 0;
      double f = 0.0;
      EvaluateUserFunction(f, bv.data(), e);
      state[v] = c.FunctionValue;
      // The evaluator holds a failure inside a group until the group's last row.
      failed[v] = !Computable(e, f);
      value[v] = f;
    }
    if (group.position < group.size) return;
    const bool ok = !failed[0];
    for (int row : rows) StoreDataCell(row, keep, ok ? value[0] : MissingValueCode);
    if (ok) total += ObservationWeight() * value[0];
    if (list == 0) return;
    const auto& member = NamelistTable.member[At(list)];
    for (int k = 1; k <= stored; ++k) {
      const std::size_t up = static_cast<std::size_t>(2 * k - 1), down = up + 1;
      const bool dk = ok && !failed[up] && !failed[down];
      const double d =
          dk ? (value[up] - value[down]) / (2.0 * step[static_cast<std::size_t>(k)]) : 0.0;
      for (int row : rows) StoreDataCell(row, member[At(k)] - 1, dk ? d : MissingValueCode);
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

// ------------------------------------------------------------ criteria that form their own terms

// One row's values as the walk over the rows forms them, with the row evaluator at the current
// observation (the block routine forms the same values for many rows at once).
struct RowScratch {
  std::vector<double> x, f, up, down, d, diff, step;
};

RowScratch SizedScratch(const UserCriterionSettingsRecord& s, const UserFunctionRowsRequest& r) {
  const auto Count = [](int i) {  // a size, a negative one taken as 0
    return static_cast<std::size_t>(std::max(i, 0));
  };
  const int q = std::max(r.q, 1);
  RowScratch w;
  w.x.assign(r.variables.size() + 1, 0.0);
  w.f.assign(Count(q + 1), 0.0);
  w.up.assign(Count(q + 1), 0.0);
  w.down.assign(Count(q + 1), 0.0);
  w.d.assign(Count(std::max(r.K, kUserParameterLimit) + 1), 0.0);
  w.diff.assign(Count(r.n * q + 1), 0.0);
  w.step.assign(Count(r.n + 1), 0.0);
  for (int i = 1; r.q > 0 && i <= r.n; ++i)
    w.step[Z(i)] = CentralDifferenceStep(Work.b[At(FreeParameter(s, i))], 1);
  return w;
}

// Functions 1..q at Work.b into out[1..q]; false when the evaluation fails or a value cannot
// be used.
bool FunctionValuesHere(int q, std::vector<double>& out) {
  double v = 0.0;
  int bad = 0;
  EvaluateUserFunction(v, Work.b.base(), bad);
  if (bad != 0) return false;
  for (int j = 1; j <= q; ++j) {
    out[static_cast<std::size_t>(j)] = CompiledUserFunctions.FunctionValue[At(j)];
    if (!Computable(0, out[static_cast<std::size_t>(j)])) return false;
  }
  return true;
}

// Functions 1..q at Work.b and their differences in the free parameters, stopping at the
// first value that fails.
bool DifferencesHere(const UserCriterionSettingsRecord& s, const UserFunctionRowsRequest& r,
                     RowScratch& w) {
  if (!FunctionValuesHere(r.q, w.f)) return false;
  for (int i = 1; i <= r.n; ++i) {
    const int k = FreeParameter(s, i);
    const double keep = Work.b[At(k)];
    const double h = w.step[static_cast<std::size_t>(i)];
    Work.b[At(k)] = keep + h;
    const bool ok_up = FunctionValuesHere(r.q, w.up);
    Work.b[At(k)] = keep - h;
    const bool ok_down = ok_up && FunctionValuesHere(r.q, w.down);
    Work.b[At(k)] = keep;
    if (!ok_down) return false;
    for (int j = 1; j <= r.q; ++j)
      w.diff[static_cast<std::size_t>((i - 1) * r.q + j)] =
          w.up[static_cast<std::size_t>(j)] - w.down[static_cast<std::size_t>(j)];
  }
  return true;
}

// The current observation's values; false when the row fails (the evaluator has reported it).
bool RowValuesHere(const UserCriterionSettingsRecord& s, const UserFunctionRowsRequest& r,
                   RowScratch& w, UserFunctionRowValues& v) {
  if (r.q == 0) {
    double f = 0.0;
    int e = 0;
    EvaluateUserFunction(f, Work.b.base(), e);
    if (!Computable(e, f) || UserFunctionDerivatives(Work.b.base(), r.K, w.d.data()) != 0)
      return false;
    w.f[1] = f;
    v.d = w.d.data();
  } else if (!DifferencesHere(s, r, w)) {
    return false;
  }
  for (std::size_t k = 0; k < r.variables.size(); ++k) {
    const int var = r.variables[k];
    w.x[k + 1] = var >= 1 && var <= kObservationSlots ? CurrentObservation[At(var)] : 0.0;
  }
  v.weight = ObservationWeight();
  v.x = w.x.data();
  v.f = w.f.data();
  v.diff = w.diff.data();
  v.step = w.step.data();
  return true;
}

// total := the terms of the current sample's observations: in blocks on the pool when the
// functions and variables suit them, else over the rows one at a time. false after err is set.
bool SumFunctionRows(const UserCriterionSettingsRecord& s, const UserFunctionRowsRequest& r,
                     const UserFunctionRowTerms& terms, CriterionBlockSums& total, int& err) {
  RowScratch w = SizedScratch(s, r);
  const auto replay = [&] {
    UserFunctionRowValues v;
    RowValuesHere(s, r, w, v);
  };
  if (!SumFunctionRowsInBlocks(s, r, Work.b.base(), terms, replay, total, err)) {
    WalkSample(DataAreaShape.SampleCount, [&](int) -> bool {
      UserFunctionRowValues v;
      if (!RowValuesHere(s, r, w, v)) {
        err = kNotComputable;
        return false;
      }
      terms(v, total);
      return true;
    });
  }
  return err == 0;
}

// The instrument forms read the dependent variable at x[1] (0 without one) and instrument l at
// x[1 + l]; their residual is r = y - f with derivatives -d, or f and d without y.
UserFunctionRowsRequest InstrumentRequest(const UserCriterionSettingsRecord& s, int n, int K) {
  UserFunctionRowsRequest r;
  r.q = 0;
  r.n = n;
  r.K = K;
  r.variables.push_back(s.lhs_variable);
  for (int l = 1; l <= s.instrument_count; ++l)
    r.variables.push_back(s.instruments[static_cast<std::size_t>(l)]);
  return r;
}

double InstrumentResidual(const UserCriterionSettingsRecord& s, const UserFunctionRowValues& v) {
  return s.lhs_variable > 0 ? v.x[1] - v.f[1] : v.f[1];
}

// GMM's lag terms (UserCriterionSettingsRecord::gmm_lags) added to the packed moments'
// cross-products S (P moments, S[PackedIndex(p, q)]): one pass over the current sample in its order
// at Work.b, moment(p) giving observation t's moments m_t[1..P] (false: the row fails). false
// when a row fails.
bool AddMomentLagTerms(int lags, int P, std::vector<double>& S,
                       const std::function<bool(std::vector<double>&)>& moment) {
  if (lags <= 0) return true;
  std::vector<std::vector<double>> rows;
  std::vector<double> weights;
  bool ok = true;
  WalkSample(DataAreaShape.SampleCount, [&](int) -> bool {
    std::vector<double> m(static_cast<std::size_t>(P) + 1, 0.0);
    if (!moment(m)) {
      ok = false;
      return false;
    }
    rows.push_back(std::move(m));
    weights.push_back(ObservationWeight());
    return true;
  });
  if (!ok) return false;
  const int T = static_cast<int>(rows.size());
  for (int j = 1; j <= lags && j < T; ++j) {
    const double omega = 1.0 - static_cast<double>(j) / (lags + 1);
    for (int t = j; t < T; ++t) {
      const std::vector<double>& a = rows[static_cast<std::size_t>(t)];
      const std::vector<double>& c = rows[static_cast<std::size_t>(t - j)];
      const double w = omega * weights[static_cast<std::size_t>(t)];
      for (int p = 1; p <= P; ++p)
        for (int q = 1; q <= p; ++q)
          S[static_cast<std::size_t>(PackedIndex(p, q))] +=
              w * (a[static_cast<std::size_t>(p)] * c[static_cast<std::size_t>(q)] +
                   c[static_cast<std::size_t>(p)] * a[static_cast<std::size_t>(q)]);
    }
  }
  return true;
}

// The weighting matrix of the run, built at the first call: the inverse of sum w z z'
// (fixed) or of sum w r^2 z z' (GMM, at the current parameters, with its lag terms). false
// after err is set.
bool BuildWeighting(UserCriterionRun& run, int n, int K, int& err) {
  const UserCriterionSettingsRecord& s = run.settings;
  UserCriterionResultsRecord& res = run.results;
  const int L = s.instrument_count;
  const int packed = L * (L + 1) / 2;
  // extra: sum w z z' at PackedIndex(l, m), sum w r^2 z z' at packed + PackedIndex(l, m).
  CriterionBlockSums total(0, false, 2 * packed);
  const auto terms = [&](const UserFunctionRowValues& v, CriterionBlockSums& sums) {
    const double r = InstrumentResidual(s, v);
    const double w = v.weight;
    double* x = sums.extra.data();
    for (int l = 1; l <= L; ++l)
      for (int m = 1; m <= l; ++m) {
        const double zz = w * v.x[1 + l] * v.x[1 + m];
        x[PackedIndex(l, m)] += zz;
        x[packed + PackedIndex(l, m)] += r * r * zz;
      }
  };
  if (!SumFunctionRows(s, InstrumentRequest(s, n, K), terms, total, err)) return false;
  const auto from = total.extra.begin();
  std::vector<double> fixed(from, from + packed + 1), moments(1, 0.0);
  moments.insert(moments.end(), from + packed + 1, from + 2 * packed + 1);
  if (s.estimated_weighting != 0 &&
      !AddMomentLagTerms(s.gmm_lags, L, moments, [&](std::vector<double>& m) {
        double f = 0.0;
        int e = 0;
        EvaluateUserFunction(f, Work.b.base(), e);
        if (!Computable(e, f)) return false;
        const double y = s.lhs_variable > 0 ? CurrentObservation[At(s.lhs_variable)] : 0.0;
        const double r = s.lhs_variable > 0 ? y - f : f;
        for (int l = 1; l <= L; ++l)
          m[static_cast<std::size_t>(l)] =
              r * CurrentObservation[At(s.instruments[static_cast<std::size_t>(l)])];
        return true;
      })) {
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

// H += D'A D over the free parameters (A packed, D(l, i) at (l - 1) n + i).
void AddInstrumentCurvature(const std::vector<double>& A, const double* D, int L, int n,
                            double* H) {
  const Mat1<const double> d(D, L, n);
  const PackedSym<const double> a(A, L);
  // AD(l, j) = sum over m of A(l, m) D(m, j).
  std::vector<double> AD(Z(L * n + 1), 0.0);
  const Mat1<double> ad(AD, L, n);
  for (int l = 1; l <= L; ++l)
    for (int m = 1; m <= L; ++m) {
      const double alm = a(l, m);
      for (int j = 1; j <= n; ++j) ad(l, j) += alm * d(m, j);
    }
  const PackedSym<double> hp(H, n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= i; ++j) {
      double v = 0.0;
      for (int l = 1; l <= L; ++l) v += d(l, i) * ad(l, j);
      hp(i, j) += v;
    }
}

// Instruments: F = 0.5 h'A h, g = D'A h, H = D'A D (requested), h = sum w z r, D = dh/db.
void EvaluateInstrumentForm(UserCriterionRun& run, bool hessian, int n, int K, double& F, double* g,
                            int& err, double* H) {
  const UserCriterionSettingsRecord& s = run.settings;
  UserCriterionResultsRecord& res = run.results;
  const int L = s.instrument_count;
  if (res.weighting_ready == 0 && !BuildWeighting(run, n, K, err)) return;
  // extra: h(l) at l, D(l, i) at L + (l - 1) n + i, then sum w r^2, sum w f^2, sum w, rows.
  const int sums_at = L + L * n;
  CriterionBlockSums total(0, false, sums_at + 4);
  const bool negated = s.lhs_variable > 0;
  const auto terms = [&](const UserFunctionRowValues& v, CriterionBlockSums& sums) {
    const double f = v.f[1];
    const double r = InstrumentResidual(s, v);
    const double w = v.weight;
    double* x = sums.extra.data();
    x[sums_at + 1] += w * r * r;
    x[sums_at + 2] += w * f * f;
    x[sums_at + 3] += w;
    x[sums_at + 4] += 1.0;
    const Mat1<double> dx(x + L, L, n);
    for (int l = 1; l <= L; ++l) {
      const double wz = w * v.x[1 + l];
      x[l] += wz * r;
      for (int i = 1; i <= n; ++i) {
        const double d = v.d[FreeParameter(s, i)];
        dx(l, i) += wz * (negated ? -d : d);
      }
    }
  };
  if (!SumFunctionRows(s, InstrumentRequest(s, n, K), terms, total, err)) return;
  const double* h = total.extra.data();
  const double* D = total.extra.data() + L;  // D(l, i) at (l - 1) n + i
  const Mat1<const double> d(D, L, n);
  const std::vector<double>& A = res.weighting;
  const PackedSym<const double> a(A, L);
  std::vector<double> Ah(Z(L + 1), 0.0);
  for (int l = 1; l <= L; ++l)
    for (int m = 1; m <= L; ++m) Ah[Z(l)] += a(l, m) * h[m];
  double q = 0.0;
  for (int l = 1; l <= L; ++l) q += h[l] * Ah[Z(l)];
  F = 0.5 * q;
  for (int i = 1; i <= n; ++i)
    for (int l = 1; l <= L; ++l) g[i] += d(l, i) * Ah[Z(l)];
  if (hessian) AddInstrumentCurvature(A, D, L, n, H);
  res.sum_squares = h[sums_at + 1];
  res.sum_f2 = h[sums_at + 2];
  res.weight_sum = h[sums_at + 3];
  res.observations = static_cast<int>(h[sums_at + 4]);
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

// NLSURE's sums, kept in CriterionBlockSums::extra: element p (1-based) of each at its offset
// + p. With instruments: h(k, l) = sum of w z_l e_k, its derivatives and sum of w z z'; under
// GMM weighting built at this call, the moments z (x) e at the start values give the
// weighting: the inverse of sum of w (e e' (x) z z'), moment (k, l) at (k - 1) L + l. Equation
// j's dependent variable is read at x[j] (0 without one), instrument l at x[M + l].
struct SystemLayout {
  int M = 0, n = 0, L = 0, ML = 0;
  bool gmm = false, build = false, hessian = false;
  int S = 0, sy = 0, syy = 0, h = 0, dh = 0, zz = 0, mm = 0, sw = 0, count = 0;
};

SystemLayout SystemLayoutOf(const UserCriterionRun& run, bool hessian, int n) {
  const UserCriterionSettingsRecord& s = run.settings;
  SystemLayout y;
  y.M = s.equation_count;
  y.n = n;
  y.L = s.instrument_count;
  y.ML = y.M * y.L;
  y.gmm = y.L > 0 && s.estimated_weighting != 0 && run.results.weighting_singular == 0;
  y.build = y.gmm && run.results.weighting_ready == 0;
  y.hessian = hessian;
  y.S = 0;                  // sum of w e e', M x M
  y.sy = y.S + y.M * y.M;   // sum of w y, M
  y.syy = y.sy + y.M;       // sum of w y y', M x M
  y.h = y.syy + y.M * y.M;  // h, M L
  y.dh = y.h + y.ML;        // dh(k, l, i) at ((k - 1) L + l - 1) n + i
  y.zz = y.dh + y.ML * n;   // sum of w z z', L x L
  y.mm = y.zz + y.L * y.L;  // the GMM moments' cross-products, packed
  y.sw = y.mm + (y.build ? y.ML * (y.ML + 1) / 2 : 0) + 1;
  y.count = y.sw + 1;
  return y;
}

UserFunctionRowsRequest SystemRequest(const UserCriterionSettingsRecord& s, const SystemLayout& y,
                                      int K) {
  UserFunctionRowsRequest r;
  r.q = y.M;
  r.n = y.n;
  r.K = K;
  for (int j = 1; j <= y.M; ++j) r.variables.push_back(s.equation_lhs[static_cast<std::size_t>(j)]);
  for (int l = 1; l <= y.L; ++l) r.variables.push_back(s.instruments[static_cast<std::size_t>(l)]);
  return r;
}

// One row's residuals and derivatives: e(j), D(j, i) at (j - 1) n + i, We = W e.
struct SystemRow {
  std::vector<double> D, e, We;
};
thread_local SystemRow SystemRowWork;

// The instrument sums of one row: sum of w z z', h and dh.
void AddSystemInstrumentTerms(const SystemLayout& y, const UserFunctionRowValues& v,
                              const SystemRow& t, double* x) {
  const int M = y.M, L = y.L, n = y.n;
  const double w = v.weight;
  const Mat1<double> zz(x + y.zz, L, L), h(x + y.h, M, L);
  const Mat1<double> dh(x + y.dh, M * L, n);  // row (k - 1) L + l
  const Mat1<const double> D(t.D, M, n);
  for (int l = 1; l <= L; ++l) {
    const double zl = v.x[M + l];
    for (int m = 1; m <= L; ++m) zz(l, m) += w * zl * v.x[M + m];
    for (int k = 1; k <= M; ++k) {
      h(k, l) += w * zl * t.e[Z(k)];
      for (int i = 1; i <= n; ++i) dh((k - 1) * L + l, i) -= w * zl * D(k, i);
    }
  }
}

// The GMM moments' cross-products of one row.
void AddSystemMomentTerms(const SystemLayout& y, const UserFunctionRowValues& v, const SystemRow& t,
                          double* x) {
  const int M = y.M, L = y.L, ML = y.ML;
  const double w = v.weight;
  for (int p = 1; p <= ML; ++p)
    for (int q = 1; q <= p; ++q) {
      const int k = (p - 1) / L + 1, l = (p - 1) % L + 1;
      const int j = (q - 1) / L + 1, m = (q - 1) % L + 1;
      x[y.mm + p * (p - 1) / 2 + q] += w * t.e[static_cast<std::size_t>(k)] *
                                       t.e[static_cast<std::size_t>(j)] * v.x[M + l] * v.x[M + m];
    }
}

// The Gauss-Newton terms of one row: sum of w D'W D.
void AddSystemCurvature(const SystemLayout& y, const std::vector<double>& W, double w,
                        const SystemRow& t, double* H) {
  const int M = y.M, n = y.n;
  const Mat1<const double> D(t.D, M, n), wm(W, M, M);
  const PackedSym<double> hp(H, n);
  for (int i = 1; i <= n; ++i)
    for (int k = 1; k <= i; ++k) {
      double v = 0.0;
      for (int j = 1; j <= M; ++j) {
        const double dj = D(j, i);
        for (int l = 1; l <= M; ++l) v += dj * wm(j, l) * D(l, k);
      }
      hp(i, k) += w * v;
    }
}

// One row's terms of the system form.
void AddSystemRow(const SystemLayout& y, const UserCriterionSettingsRecord& s,
                  const UserFunctionRowValues& v, CriterionBlockSums& sums) {
  const int M = y.M, n = y.n;
  const std::vector<double>& W = s.equation_weight;
  SystemRow& t = SystemRowWork;
  t.D.resize(Z(M * n + 1));
  t.e.resize(Z(M + 1));
  t.We.resize(Z(M + 1));
  const Mat1<double> D(t.D, M, n);
  const Mat1<const double> diff(v.diff, n, M), wm(W, M, M);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= M; ++j) D(j, i) = diff(i, j) / (2.0 * v.step[i]);
  const double w = v.weight;
  double* x = sums.extra.data();
  for (int j = 1; j <= M; ++j) {
    t.e[Z(j)] = v.x[j] - v.f[j];
    x[y.sy + j] += w * v.x[j];
  }
  if (y.L > 0) AddSystemInstrumentTerms(y, v, t, x);
  const Mat1<double> S(x + y.S, M, M), syy(x + y.syy, M, M);
  for (int j = 1; j <= M; ++j) {
    double u = 0.0;
    for (int l = 1; l <= M; ++l) {
      u += wm(j, l) * t.e[Z(l)];
      S(j, l) += w * t.e[Z(j)] * t.e[Z(l)];
      syy(j, l) += w * v.x[j] * v.x[l];
    }
    t.We[Z(j)] = u;
    sums.F += w * t.e[Z(j)] * u;
  }
  if (y.build) AddSystemMomentTerms(y, v, t, x);
  if (y.L == 0) {
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= M; ++j) sums.g[Z(i)] -= w * D(j, i) * t.We[Z(j)];
    if (y.hessian) AddSystemCurvature(y, W, w, t, sums.H.data());
  }
  x[y.sw] += w;
  x[y.count] += 1.0;
}

// Under GMM weighting built at this call: A := the inverse of the moments' cross-products
// (with the lag terms of gmm_lags), or the warning and fixed weighting from here on when they
// are singular. false when a row fails in the lag terms' pass.
bool BuildSystemWeighting(const SystemLayout& y, const UserCriterionSettingsRecord& s,
                          const CriterionBlockSums& total, UserCriterionResultsRecord& r) {
  const auto from = total.extra.begin() + y.mm;
  std::vector<double> mm(from, from + y.ML * (y.ML + 1) / 2 + 1);
  mm[0] = 0.0;
  std::vector<double> f(static_cast<std::size_t>(y.M) + 1, 0.0);
  if (!AddMomentLagTerms(s.gmm_lags, y.ML, mm, [&](std::vector<double>& m) {
        if (!FunctionValuesHere(y.M, f)) return false;
        for (int k = 1; k <= y.M; ++k) {
          const int lhs = s.equation_lhs[static_cast<std::size_t>(k)];
          const double e =
              (lhs > 0 ? CurrentObservation[At(lhs)] : 0.0) - f[static_cast<std::size_t>(k)];
          for (int l = 1; l <= y.L; ++l)
            m[static_cast<std::size_t>((k - 1) * y.L + l)] =
                e * CurrentObservation[At(s.instruments[static_cast<std::size_t>(l)])];
        }
        return true;
      }))
    return false;
  std::vector<double> work(static_cast<std::size_t>(y.ML + 1), 0.0);
  double logdet = 0.0;
  int status = 0;
  InvertPackedSymmetricMatrix(logdet, y.ML, mm.data(), work.data(), 0, 0, status);
  if (status == 0) {
    r.weighting = mm;
    r.weighting_ready = 1;
  } else {
    WriteOutputLine("Warning. Singular GMM wt. matrix. Changing to NL3SLS.");
    r.weighting_singular = 1;
  }
  return true;
}

// GMM: F = 0.5 h'A h over the M L moments, g = dh'A h, H = dh'A dh.
void FinishSystemGmm(const SystemLayout& y, const double* h, const double* dh,
                     const std::vector<double>& A, double& F, double* g, double* H) {
  const int ML = y.ML, n = y.n;
  const PackedSym<const double> a(A, ML);
  const Mat1<const double> dhm(dh, ML, n);
  std::vector<double> Ah(Z(ML + 1), 0.0), Adh(Z(ML * n + 1), 0.0);
  const Mat1<double> adh(Adh, ML, n);
  for (int p = 1; p <= ML; ++p)
    for (int q = 1; q <= ML; ++q) {
      const double v = a(p, q);
      Ah[Z(p)] += v * h[q];
      for (int i = 1; i <= n; ++i) adh(p, i) += v * dhm(q, i);
    }
  double q2 = 0.0;
  for (int p = 1; p <= ML; ++p) {
    q2 += h[p] * Ah[Z(p)];
    for (int i = 1; i <= n; ++i) g[i] += dhm(p, i) * Ah[Z(p)];
  }
  const PackedSym<double> hp(H, n);
  for (int i = 1; y.hessian && i <= n; ++i)
    for (int c = 1; c <= i; ++c) {
      double v = 0.0;
      for (int p = 1; p <= ML; ++p) v += dhm(p, i) * adh(p, c);
      hp(i, c) += v;
    }
  F = 0.5 * q2;
}

// Equation pair (k, j) of the instrument form: q += W(k, j) h_k'A h_j, its gradient and
// Gauss-Newton terms.
void AddSystemEquationPair(const SystemLayout& y, int k, int j, double wkj, const double* h,
                           const double* dh, const std::vector<double>& Ah,
                           const std::vector<double>& Adh, double& q, double* g, double* H) {
  const int M = y.M, L = y.L, n = y.n;
  const Mat1<const double> hm(h, M, L), ah(Ah, M, L);
  const Mat1<const double> dhm(dh, M * L, n), adh(Adh, M * L, n);  // row (k - 1) L + l
  for (int l = 1; l <= L; ++l) {
    q += wkj * hm(k, l) * ah(j, l);
    for (int i = 1; i <= n; ++i) g[i] += wkj * dhm((k - 1) * L + l, i) * ah(j, l);
  }
  const PackedSym<double> hp(H, n);
  for (int i = 1; y.hessian && i <= n; ++i)
    for (int c = 1; c <= i; ++c) {
      double v = 0.0;
      for (int l = 1; l <= L; ++l) v += dhm((k - 1) * L + l, i) * adh((j - 1) * L + l, c);
      hp(i, c) += wkj * v;
    }
}

// Fixed weighting: F = 0.5 sum over k, j of W(k, j) h_k'A h_j with A = (sum of w z z')^-1.
// false after the singular message.
bool FinishSystemInstruments(const SystemLayout& y, const std::vector<double>& W, const double* h,
                             const double* dh, const double* zz, double& F, double* g, double* H) {
  const int M = y.M, L = y.L, n = y.n;
  std::vector<double> A(Z(L * L + 1), 0.0), work(Z(L + 1), 0.0);  // packed in, full out
  const Mat1<const double> zzm(zz, L, L);
  const PackedSym<double> packed(A, L);
  for (int l = 1; l <= L; ++l)
    for (int m = 1; m <= l; ++m) packed(l, m) = zzm(l, m);
  double logdet = 0.0;
  int status = 0;
  InvertPackedSymmetricMatrix(logdet, L, A.data(), work.data(), 1, 0, status);
  if (status != 0) {
    WriteOutputLine("Singular GMM weighting matrix. Cannot continue.");
    return false;
  }
  // Ah(k) = A h_k, Adh(k, i) = A dh_k/db_i.
  std::vector<double> Ah(Z(M * L + 1), 0.0), Adh(Z(M * L * n + 1), 0.0);
  const Mat1<const double> full(A, L, L), hm(h, M, L), dhm(dh, M * L, n);
  const Mat1<double> ah(Ah, M, L), adh(Adh, M * L, n);  // rows of dh and Adh: (k - 1) L + l
  for (int k = 1; k <= M; ++k)
    for (int l = 1; l <= L; ++l)
      for (int m = 1; m <= L; ++m) {
        const double a = full(l, m);
        ah(k, l) += a * hm(k, m);
        for (int i = 1; i <= n; ++i) adh((k - 1) * L + l, i) += a * dhm((k - 1) * L + m, i);
      }
  const Mat1<const double> wm(W, M, M);
  double q = 0.0;
  for (int k = 1; k <= M; ++k)
    for (int j = 1; j <= M; ++j) {
      const double wkj = wm(k, j);
      if (wkj != 0.0) AddSystemEquationPair(y, k, j, wkj, h, dh, Ah, Adh, q, g, H);
    }
  F = 0.5 * q;
  return true;
}

// The residual covariance, the dependent variables' covariance and the sums for the driver.
void StoreSystemResults(const SystemLayout& y, const CriterionBlockSums& total,
                        UserCriterionResultsRecord& r) {
  const int M = y.M;
  const double* x = total.extra.data();
  const double sw = x[y.sw];
  r.residual_covariance.assign(static_cast<std::size_t>(M * M + 1), 0.0);
  r.lhs_covariance.assign(static_cast<std::size_t>(M * M + 1), 0.0);
  const Mat1<double> residual(r.residual_covariance, M, M), lhs(r.lhs_covariance, M, M);
  const Mat1<const double> S(x + y.S, M, M), syy(x + y.syy, M, M);
  for (int j = 1; j <= M; ++j)
    for (int l = 1; l <= M; ++l) {
      residual(j, l) = sw > 0.0 ? S(j, l) / sw : 0.0;
      lhs(j, l) = sw > 1.0 ? (syy(j, l) - x[y.sy + j] * x[y.sy + l] / sw) / (sw - 1.0) : 0.0;
    }
  r.sum_squares = total.F;
  r.weight_sum = sw;
  r.observations = static_cast<int>(x[y.count]);
}

// NLSURE: several equations; see the header.
void EvaluateSystemForm(UserCriterionRun& run, bool hessian, int n, int K, double& F, double* g,
                        int& err, double* H) {
  const UserCriterionSettingsRecord& s = run.settings;
  UserCriterionResultsRecord& r = run.results;
  const SystemLayout y = SystemLayoutOf(run, hessian, n);
  CriterionBlockSums total(n, hessian && y.L == 0, y.count);
  const auto terms = [&](const UserFunctionRowValues& v, CriterionBlockSums& sums) {
    AddSystemRow(y, s, v, sums);
  };
  if (!SumFunctionRows(s, SystemRequest(s, y, K), terms, total, err)) return;
  total.CopyTo(F, g, H);
  F = 0.5 * total.F;
  if (y.build && !BuildSystemWeighting(y, s, total, r)) {
    err = kNotComputable;
    return;
  }
  const double* x = total.extra.data();
  if (y.gmm && r.weighting_ready == 1) {
    FinishSystemGmm(y, x + y.h, x + y.dh, r.weighting, F, g, H);
  } else if (y.L > 0 &&
             !FinishSystemInstruments(y, s.equation_weight, x + y.h, x + y.dh, x + y.zz, F, g, H)) {
    err = kNotComputable;
    return;
  }
  StoreSystemResults(y, total, r);
}

// GMME's sums in CriterionBlockSums::extra: G(i, j) at (i - 1) q + j, the moments' sum at
// n q + j, their cross-products at n q + q + (j - 1) q + l, then sum w and the rows.
void AddMomentRow(int q, int n, const UserFunctionRowValues& v, CriterionBlockSums& sums) {
  const double w = v.weight;
  double* x = sums.extra.data();
  const Mat1<double> G(x, n, q);
  const Mat1<const double> diff(v.diff, n, q);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= q; ++j) G(i, j) += w * diff(i, j) / (2.0 * v.step[i]);
  double* mean = x + n * q;
  double* S = mean + q;
  const Mat1<double> s(S, q, q);
  for (int j = 1; j <= q; ++j) {
    mean[j] += w * v.f[j];
    for (int l = 1; l <= q; ++l) s(j, l) += w * v.f[j] * v.f[l];
  }
  S[q * q + 1] += w;
  S[q * q + 2] += 1.0;
}

// H += G W G' (G n x q by rows, W q x q by rows).
void AddMomentCurvature(int q, int n, const std::vector<double>& G, const std::vector<double>& W,
                        double* H) {
  const Mat1<const double> g(G, n, q), wm(W, q, q);
  const PackedSym<double> hp(H, n);
  for (int i = 1; i <= n; ++i)
    for (int k = 1; k <= i; ++k) {
      double v = 0.0;
      for (int j = 1; j <= q; ++j) {
        const double gij = g(i, j);
        for (int l = 1; l <= q; ++l) v += gij * wm(j, l) * g(k, l);
      }
      hp(i, k) += v;
    }
}

// GMME: the q functions are moments; see the header.
void EvaluateMomentForm(UserCriterionRun& run, bool hessian, int n, int K, double& F, double* g,
                        int& err, double* H) {
  const UserCriterionSettingsRecord& s = run.settings;
  UserCriterionResultsRecord& r = run.results;
  const int q = s.moment_count;
  const auto Q = static_cast<std::size_t>(q);
  const std::size_t NQ = static_cast<std::size_t>(n) * Q;
  UserFunctionRowsRequest request;
  request.q = q;
  request.n = n;
  request.K = K;
  CriterionBlockSums total(0, false, static_cast<int>(NQ + Q + Q * Q + 2));
  const auto terms = [&](const UserFunctionRowValues& v, CriterionBlockSums& sums) {
    AddMomentRow(q, n, v, sums);
  };
  if (!SumFunctionRows(s, request, terms, total, err)) return;
  const auto x = total.extra.begin();
  std::vector<double> G(x, x + NQ + 1), mean(1, 0.0), S(1, 0.0);
  mean.insert(mean.end(), x + NQ + 1, x + NQ + Q + 1);
  S.insert(S.end(), x + NQ + Q + 1, x + NQ + Q + Q * Q + 1);
  const double sw = x[static_cast<std::ptrdiff_t>(NQ + Q + Q * Q + 1)];
  const int count = static_cast<int>(x[static_cast<std::ptrdiff_t>(NQ + Q + Q * Q + 2)]);
  if (!(sw > 0.0)) {
    err = kNotComputable;
    return;
  }
  for (std::size_t j = 1; j <= Q; ++j) mean[j] /= sw;
  for (std::size_t i = 1; i < G.size(); ++i) G[i] /= sw;
  for (std::size_t i = 1; i < S.size(); ++i) S[i] /= sw * sw;
  const std::vector<double>& W = s.moment_weight;
  std::vector<double> Wm(Q + 1, 0.0);
  const Mat1<const double> wm(W, q, q), gm(G, n, q);
  double quad = 0.0;
  for (int j = 1; j <= q; ++j) {
    double v = 0.0;
    for (int l = 1; l <= q; ++l) v += wm(j, l) * mean[Z(l)];
    Wm[Z(j)] = v;
    quad += mean[Z(j)] * v;
  }
  F = 0.5 * quad;
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= q; ++j) g[i] += gm(i, j) * Wm[Z(j)];
  if (hessian) AddMomentCurvature(q, n, G, W, H);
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
    if (s.panel_periods != 0)
      EvaluatePanelFunctionMode(s, K, F);
    else
      EvaluateFunctionMode(s, K, F);
    return;
  }
  if (s.moment_count > 0) {
    EvaluateMomentForm(run, hessian, n, K, F, g, err, H);
    return;
  }
  if (s.equation_count > 0) {
    EvaluateSystemForm(run, hessian, n, K, F, g, err, H);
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

}  // namespace tbk

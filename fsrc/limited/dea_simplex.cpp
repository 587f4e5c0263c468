// The simplex of the efficiency programs (see dea_simplex.h).
#include "fsrc/limited/dea_simplex.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "fsrc/datafiles/engine_files.h"
#include "fsrc/numerics/index.h"
#include "platform/recio/units.h"

namespace tbk {

namespace {}  // namespace

double InitSimplexTolerances(SimplexTableau& t, double user_tolerance, int model_iterations) {
  t.zero = 0.0;
  t.one = 1.0;
  t.pivot_floor = 1e-15;
  t.tolerance = user_tolerance > 0.0 ? user_tolerance : 1e-4;
  t.iteration_limit = model_iterations >= 26 && model_iterations != 100 ? model_iterations : 100;
  return t.tolerance;
}

bool ResizeSimplexTableau(SimplexTableau& t, int M1, int M2, int M3, int N) {
  const int M = M1 + M2 + M3;
  if (M1 < 0 || M2 < 0 || M3 < 0 || N < 1 || M + 2 > kSimplexMaxRows || N + 1 > kSimplexMaxColumns)
    return false;
  t.M1 = M1;
  t.M2 = M2;
  t.M3 = M3;
  t.M = M;
  t.N = N;
  t.rows = M + 2;
  t.a.assign(Z(t.rows) * Z(N + 1), 0.0);
  t.nonbasic.assign(Z(N) + 1, 0);
  t.candidates.assign(Z(N) + 1, 0);
  t.basic.assign(Z(M) + 1, 0);
  t.ge_marks.assign(Z(M2) + 1, 0);
  return true;
}

bool SetupSimplexTableau(SimplexTableau& t, const DeaProgramData& d, int nFirst, int nSecond,
                         int nUnits, int vrs, int scaleKind, int mode, int unit) {
  const bool le_scale = vrs == 0 && scaleKind == 1;
  const bool ge_scale = vrs == 0 && scaleKind == 2;
  const bool eq_scale = vrs == 1 && scaleKind == 0;
  const int N = mode == kDeaCostMode ? nUnits + nFirst : nUnits + 1;
  if (!ResizeSimplexTableau(t, nFirst + (le_scale ? 1 : 0), nSecond + (ge_scale ? 1 : 0),
                            eq_scale ? 1 : 0, N))
    return false;
  const int score = nUnits + 1;  // the column of theta or phi (variable N, tableau column N+1)
  // Objective row.
  if (mode == kDeaCostMode) {
    for (int k = 1; k <= nFirst; ++k) t.At(1, nUnits + k + 1) = -d.v[Z(k - 1)];
  } else {
    t.At(1, score + 1) = mode == kDeaInputMode || mode == kDeaPointInputMode ? -1.0 : 1.0;
  }
  int r = 1;  // the tableau row last written
  auto scale_row = [&] {
    ++r;
    t.At(r, 1) = 1.0;
    for (int j = 1; j <= nUnits; ++j) t.At(r, j + 1) = -1.0;
  };
  if (le_scale) scale_row();
  for (int k = 1; k <= nFirst; ++k) {
    ++r;
    const double xo = d.X(k, unit);
    if (mode == kDeaOutputMode || mode == kDeaReplicateMode) t.At(r, 1) = xo;
    if (mode == kDeaDistanceMode) t.At(r, 1) = d.v[Z(k - 1)];
    for (int j = 1; j <= nUnits; ++j) t.At(r, j + 1) = -d.X(k, j);
    if (mode == kDeaInputMode) t.At(r, score + 1) = xo;
    if (mode == kDeaPointInputMode) t.At(r, score + 1) = d.v[Z(k - 1)];
    if (mode == kDeaCostMode) t.At(r, nUnits + k + 1) = 1.0;
  }
  if (ge_scale) scale_row();
  for (int k = 1; k <= nSecond; ++k) {
    ++r;
    const double yo = d.X(nFirst + k, unit);
    if (mode == kDeaInputMode || mode == kDeaCostMode) t.At(r, 1) = yo;
    if (mode == kDeaPointInputMode) t.At(r, 1) = d.v[Z(nFirst + k - 1)];
    for (int j = 1; j <= nUnits; ++j) t.At(r, j + 1) = -d.X(nFirst + k, j);
    if (mode == kDeaOutputMode || mode == kDeaReplicateMode) t.At(r, score + 1) = yo;
    if (mode == kDeaDistanceMode) t.At(r, score + 1) = d.v[Z(nFirst + k - 1)];
  }
  if (eq_scale) scale_row();
  return true;
}

void FindPivotColumn(const SimplexTableau& t, int row, const std::vector<int>& list, int count,
                     bool absolute, int& column, double& value) {
  column = 0;
  value = 0.0;
  if (count <= 0) return;
  column = list[1];
  value = absolute ? std::fabs(t.At(row, column + 1)) : t.At(row, column + 1);
  for (int k = 2; k <= count; ++k) {
    const double e = t.At(row, list[Z(k)] + 1);
    const double test = absolute ? std::fabs(e) : e;
    if (test > value) {
      value = test;
      column = list[Z(k)];
    }
  }
}

void FindPivotRow(const SimplexTableau& t, int& row, int column, bool& failed) {
  row = 0;
  failed = false;
  const int kc = column + 1;
  for (int i = 1; i <= t.M; ++i) {
    const double ai = t.At(i + 1, kc);
    if (!(ai < -t.tolerance)) continue;
    if (std::fabs(ai) <= t.pivot_floor) {
      failed = true;
      row = 0;
      return;
    }
    if (row == 0) {
      row = i;
      continue;
    }
    const double ap = t.At(row + 1, kc);
    const double q = -t.At(i + 1, 1) / ai;
    const double q1 = -t.At(row + 1, 1) / ap;
    if (q < q1) {
      row = i;
    } else if (q == q1) {
      // Equal ratios: the first column where the ratios differ decides, the smaller wins.
      double qp = 0.0, q0 = 0.0;
      for (int k = 1; k <= t.N; ++k) {
        qp = -t.At(row + 1, k + 1) / ap;
        q0 = -t.At(i + 1, k + 1) / ai;
        if (q0 != qp) break;
      }
      if (q0 < qp) row = i;
    }
  }
}

void ExchangePivot(SimplexTableau& t, int last_row, int last_column, int row, int column,
                   bool& failed) {
  const int pr = row + 1;       // tableau row of the pivot
  const int pc = column + 1;    // tableau column of the pivot
  const int nr = last_row + 1;  // rows 1..nr take part
  const double pivot = t.At(pr, pc);
  failed = std::fabs(pivot) <= t.pivot_floor;
  if (failed) return;
  const double p = 1.0 / pivot;
  double* col_c = &t.At(1, pc);
  for (int i = 1; i <= nr; ++i)
    if (i != pr) col_c[i - 1] *= p;
  for (int k = 1; k <= last_column + 1; ++k) {
    if (k == pc) continue;
    double* col = &t.At(1, k);
    const double apk = col[pr - 1];
    if (apk != 0.0) {
      for (int i = 1; i <= nr; ++i)
        if (i != pr) col[i - 1] -= apk * col_c[i - 1];
    }
    col[pr - 1] = -apk * p;
  }
  col_c[pr - 1] = p;
}

namespace {

// The variable numbers of the columns and rows at the start, every column a candidate.
void StartBasis(SimplexTableau& t) {
  for (int k = 1; k <= t.N; ++k) {
    t.candidates[Z(k)] = k;
    t.nonbasic[Z(k)] = k;
  }
  t.candidate_count = t.N;
  for (int i = 1; i <= t.M; ++i) t.basic[Z(i)] = t.N + i;
  for (int i = 1; i <= t.M2; ++i) t.ge_marks[Z(i)] = 1;
}

void SwapBasis(SimplexTableau& t, int ip, int kp) {
  const int is = t.nonbasic[Z(kp)];
  t.nonbasic[Z(kp)] = t.basic[Z(ip)];
  t.basic[Z(ip)] = is;
}

// The auxiliary row: minus the sum of the >= and = rows over every column.
void BuildAuxiliaryRow(SimplexTableau& t) {
  for (int k = 1; k <= t.N + 1; ++k) {
    double q1 = 0.0;
    for (int i = t.M1 + 1; i <= t.M; ++i) q1 += t.At(i + 1, k);
    t.At(t.M + 2, k) = -q1;
  }
}

// An = row whose artificial is still basic and whose largest entry over the candidates
// exceeds the tolerance: its row and that column (false when none is left).
bool ArtificialToExchange(const SimplexTableau& t, int& ip, int& kp) {
  for (int r = t.M1 + t.M2 + 1; r <= t.M; ++r) {
    if (t.basic[Z(r)] != r + t.N) continue;
    int kq = 0;
    double amax = 0.0;
    FindPivotColumn(t, r + 1, t.candidates, t.candidate_count, true, kq, amax);
    if (amax > t.tolerance) {
      ip = r;
      kp = kq;
      return true;
    }
  }
  return false;
}

// The >= rows whose artificial never left change sign for phase 2.
void NegateMarkedRows(SimplexTableau& t) {
  for (int i = t.M1 + 1; i <= t.M1 + t.M2; ++i) {
    if (t.ge_marks[Z(i - t.M1)] != 1) continue;
    for (int k = 1; k <= t.N + 1; ++k) t.At(i + 1, k) = -t.At(i + 1, k);
  }
}

// The bookkeeping of a phase-1 exchange in row ip and column kp, before the basis swap.
void AfterPhaseOneExchange(SimplexTableau& t, int ip, int kp) {
  const int leaving = t.basic[Z(ip)];
  if (leaving >= t.N + t.M1 + t.M2 + 1) {
    // An artificial of an = row left: its column never enters again.
    std::vector<int>& l1 = t.candidates;
    int k = 1;
    while (k <= t.candidate_count && l1[Z(k)] != kp) ++k;
    if (k > t.candidate_count) return;
    --t.candidate_count;
    for (int s = k; s <= t.candidate_count; ++s) l1[Z(s)] = l1[Z(s + 1)];
    return;
  }
  const int kh = leaving - t.M1 - t.N;
  if (kh < 1 || kh > t.M2 || t.ge_marks[Z(kh)] != 1) return;
  // The slack of a >= row left for the first time: it turns into the row's surplus.
  t.ge_marks[Z(kh)] = 0;
  t.At(t.M + 2, kp + 1) += 1.0;
  for (int i = 1; i <= t.M + 2; ++i) t.At(i, kp + 1) = -t.At(i, kp + 1);
}

// The entering column and leaving row of a ratio-test step; false with the outcome when the
// test fails or finds no row (no_row the outcome then).
bool RatioStep(const SimplexTableau& t, int kp, int& ip, int no_row, int& outcome) {
  bool failed = false;
  FindPivotRow(t, ip, kp, failed);
  if (failed) {
    outcome = kSimplexRatioTestFailed;
    return false;
  }
  if (ip == 0) {
    outcome = no_row;
    return false;
  }
  return true;
}

// Phase 1: false with the outcome when it ends the solve (infeasible, a failed step, the
// iteration limit), true when phase 2 may begin.
bool PhaseOne(SimplexTableau& t, int& outcome) {
  BuildAuxiliaryRow(t);
  const int aux = t.M + 2;
  for (;;) {
    int kp = 0, ip = 0;
    double bmax = 0.0;
    FindPivotColumn(t, aux, t.candidates, t.candidate_count, false, kp, bmax);
    if (bmax <= t.tolerance) {
      if (t.At(aux, 1) < -t.tolerance) {
        outcome = kSimplexInfeasible;
        return false;
      }
      if (!ArtificialToExchange(t, ip, kp)) {
        NegateMarkedRows(t);
        return true;
      }
    } else if (!RatioStep(t, kp, ip, kSimplexInfeasible, outcome)) {
      return false;
    }
    if (t.phase1_iterations >= t.iteration_limit) {
      outcome = kSimplexIterationLimit;
      return false;
    }
    bool failed = false;
    ExchangePivot(t, t.M + 1, t.N, ip, kp, failed);
    if (failed) {
      outcome = kSimplexSmallPivot;
      return false;
    }
    ++t.phase1_iterations;
    AfterPhaseOneExchange(t, ip, kp);
    SwapBasis(t, ip, kp);
  }
}

// Phase 2: the outcome (0 at the optimum).
int PhaseTwo(SimplexTableau& t) {
  for (;;) {
    int kp = 0, ip = 0, outcome = 0;
    double bmax = 0.0;
    FindPivotColumn(t, 1, t.candidates, t.candidate_count, false, kp, bmax);
    if (bmax <= t.tolerance) return kSimplexOptimum;
    if (!RatioStep(t, kp, ip, kSimplexUnbounded, outcome)) return outcome;
    if (t.phase2_iterations >= t.iteration_limit) return kSimplexIterationLimit;
    bool failed = false;
    ExchangePivot(t, t.M, t.N, ip, kp, failed);
    if (failed) return kSimplexSmallPivot;
    ++t.phase2_iterations;
    SwapBasis(t, ip, kp);
  }
}

// The score and the peers of a solved tableau.
void ReadOut(const SimplexTableau& t, int mode, double& score, std::vector<int>& peers,
             int& nPeers) {
  double value = t.At(1, 1);
  if (mode == kDeaInputMode || mode == kDeaCostMode || mode == kDeaPointInputMode)
    value = -value;
  else
    value = value != 0.0 ? 1.0 / value : 0.0;
  if (mode != kDeaCostMode) value = std::max(value, 0.0);
  if (mode == kDeaInputMode || mode == kDeaOutputMode) value = std::min(value, 1.0);
  score = value;
  if (mode != kDeaInputMode && mode != kDeaOutputMode) return;
  for (int i = 1; i <= t.M; ++i) {
    const int b = t.basic[Z(i)];
    if (b >= 1 && b <= t.N - 1) peers.push_back(b);
  }
  nPeers = static_cast<int>(peers.size());
}

}  // namespace

void SolveSimplexPhase(SimplexTableau& t, double& score, int mode, std::vector<int>& peers,
                       int& nPeers, int& status, int& outcome) {
  score = 0.0;
  nPeers = 0;
  peers.clear();
  status = -1;
  t.phase1_iterations = 0;
  t.phase2_iterations = 0;
  if (t.M1 + t.M2 + t.M3 != t.M) {
    outcome = kSimplexBadCounts;
    return;
  }
  for (int i = 1; i <= t.M; ++i) {
    if (t.At(i + 1, 1) < 0.0) {
      outcome = kSimplexNegativeRhs;
      return;
    }
  }
  StartBasis(t);
  outcome = kSimplexOptimum;
  const bool phase_two = t.M2 + t.M3 == 0 || PhaseOne(t, outcome);
  if (phase_two) outcome = PhaseTwo(t);
  if (outcome == kSimplexUnbounded) status = 1;
  if (outcome != kSimplexOptimum && outcome != kSimplexIterationLimit) return;
  status = 0;
  ReadOut(t, mode, score, peers, nPeers);
}

int WriteQuotedCsvField(std::string_view text, int length) {
  if (ExportUnit == 0 || !recio::IsUnitOpen(ExportUnit)) return 0;
  std::string_view s = text.substr(0, std::min<std::size_t>(text.size(), Z(std::max(length, 0))));
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (s.size() > 78) s = s.substr(0, 78);
  std::string line;
  line.reserve(s.size() + 2);
  line += '"';
  line += s;
  line += '"';
  return recio::WriteLine(ExportUnit, line);
}

}  // namespace tbk

// The two-step (Murphy-Topel) covariance correction (see first_step_scores.h).
#include "fsrc/estimation/results/first_step_scores.h"

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/engine_name.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/records/first_step_scores.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/workspace.h"
#include "fsrc/numerics/normal_logistic.h"

namespace tbk {

namespace {

// Corrects a second-step covariance for a regressor generated from a held first-step equation. The
// set-up finds that regressor in the parameter list and switches the correction on, each
// observation then adds to two K2 x K1 sums, and the finish combines the sums with the held
// covariance and rewrites V2 in place. The state is one record shared by all the steps, so one
// correction is live at a time, and the held equation must stay unchanged until the finish because
// each step reads it again.
constexpr int kTwoStepNameError = 320;

// The correction of the current model command (from the pre-scan's ClearFirstStepScores to
// the coefficient table that applies it).
FirstStepScoreBuffersRecord FirstStepScoreBuffers;

FirstStepScoreBuffersRecord& B() {
  return FirstStepScoreBuffers;
}

bool KindServed(int kind) {
  return kind == 1 || kind == 2 || kind == 88 || kind == 99;
}

bool SetUpFails() {
  int err = 0;
  ReportError(kTwoStepNameError, err);
  B().generated_regressor_position = 0;
  return false;
}

double Value(int variable) {
  return CurrentObservation[static_cast<std::size_t>(variable)];
}

// The held covariance as a full K1 x K1 matrix by rows (0-based). The writers keep the packed
// lower triangle; a regression's region may hold the full matrix, told apart by its size.
std::vector<double> HeldCovarianceFull(int K1) {
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  std::vector<double> V(static_cast<std::size_t>(K1) * K1, 0.0);
  const auto& c = h.covariance;
  const std::size_t full = static_cast<std::size_t>(K1) * K1;
  // With K1 = 3 the packed triangle has 6 values and the full matrix 9, so the size decides. At K1
  // = 1 both hold the same single value and the packed path serves. Entries beyond the end of a
  // short region read as 0.
  if ((h.kind == 99 || h.kind == 88) && K1 > 1 && c.size() == full) return c;
  std::size_t p = 0;
  for (int r = 0; r < K1; ++r)
    for (int s = 0; s <= r; ++s, ++p) {
      const double v = p < c.size() ? c[p] : 0.0;
      V[static_cast<std::size_t>(r) * K1 + s] = v;
      V[static_cast<std::size_t>(s) * K1 + r] = v;
    }
  return V;
}

// V2 (K2 x K2 by rows, 0-based) := V2 + V2 W V2 with W = C V1 C' - C V1 R' - R V1 C'.
void Correct(std::vector<double>& V2, int K2) {
  // With K1 = K2 = 1, V2 = 2, V1 = 0.5, C = 3 and R = 1: CV = 1.5 and RV = 0.5, so W = 4.5 - 1.5 -
  // 1.5 = 1.5 and V2 becomes 2 + 2 * 1.5 * 2 = 8.
  const FirstStepScoreBuffersRecord& b = B();
  const int K1 = b.columns;
  const std::vector<double> V1 = HeldCovarianceFull(K1);
  auto at = [](int n, int r, int c) { return static_cast<std::size_t>(r) * n + c; };
  // CV = C V1, RV = R V1 (K2 x K1).
  std::vector<double> CV(static_cast<std::size_t>(K2) * K1, 0.0), RV(CV.size(), 0.0);
  for (int j = 0; j < K2; ++j)
    for (int i = 0; i < K1; ++i) {
      double sc = 0.0, sr = 0.0;
      for (int l = 0; l < K1; ++l) {
        sc += b.cross_derivative_sums[at(K1, j, l)] * V1[at(K1, l, i)];
        sr += b.score_cross_products[at(K1, j, l)] * V1[at(K1, l, i)];
      }
      CV[at(K1, j, i)] = sc;
      RV[at(K1, j, i)] = sr;
    }
  std::vector<double> W(static_cast<std::size_t>(K2) * K2, 0.0);
  for (int j = 0; j < K2; ++j)
    for (int k = 0; k < K2; ++k) {
      double cc = 0.0, cr = 0.0, rc = 0.0;
      for (int i = 0; i < K1; ++i) {
        cc += CV[at(K1, j, i)] * b.cross_derivative_sums[at(K1, k, i)];
        cr += CV[at(K1, j, i)] * b.score_cross_products[at(K1, k, i)];
        rc += RV[at(K1, j, i)] * b.cross_derivative_sums[at(K1, k, i)];
      }
      W[at(K2, j, k)] = cc - cr - rc;
    }
  std::vector<double> VW(W.size(), 0.0);
  for (int j = 0; j < K2; ++j)
    for (int k = 0; k < K2; ++k) {
      double s = 0.0;
      for (int l = 0; l < K2; ++l) s += V2[at(K2, j, l)] * W[at(K2, l, k)];
      VW[at(K2, j, k)] = s;
    }
  std::vector<double> out(V2);
  for (int j = 0; j < K2; ++j)
    for (int k = 0; k < K2; ++k) {
      double s = 0.0;
      for (int l = 0; l < K2; ++l) s += VW[at(K2, j, l)] * V2[at(K2, l, k)];
      out[at(K2, j, k)] += s;
    }
  V2.swap(out);
}

// Leaves the regressor's position alone: the correction stays on, and the zero row count makes the
// next accumulation allocate fresh sums.
void EmptySums() {
  FirstStepScoreBuffersRecord& b = B();
  b.cross_derivative_sums.clear();
  b.score_cross_products.clear();
  b.rows = 0;
  b.columns = 0;
  b.sums_pending = 0;
}

// The row count must match K2 because Correct indexes the sums by it; on a mismatch the sums stay
// pending for a later finish of the right size.
bool Pending(int K2) {
  const FirstStepScoreBuffersRecord& b = B();
  return b.generated_regressor_position > 0 && b.sums_pending == 1 && b.rows == K2 && K2 > 0;
}

}  // namespace

bool SetUpFirstStepScores(int name_position, const int* list, int K2) {
  B().generated_regressor_position = 0;
  if (!KindServed(HeldSelectionEquation.kind)) return SetUpFails();
  // NAME runs to the first '$' within nine characters, or failing that the first ';'.
  const int from = name_position;
  int end = 0;
  for (int p = from; p <= from + 8 && p <= kCommandBufferLength; ++p)
    if (CommandBuffer[p] == '$') {
      end = p;
      break;
    }
  if (end == 0)
    for (int p = from; p <= from + 8 && p <= kCommandBufferLength; ++p)
      if (CommandBuffer[p] == ';') {
        end = p;
        break;
      }
  if (end <= from) return SetUpFails();
  std::string name(CommandBuffer.View(from, end - 1));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  const int v = FindVariable(EngineName(name));
  // Variable 1 is ONE and lower values mean the name was not found; neither can be a generated
  // regressor.
  if (v <= 1) return SetUpFails();
  int position = 0;
  for (int j = 1; j <= K2; ++j)
    if (std::abs(list[j]) == v) {
      position = j;
      break;
    }
  if (position == 0) return SetUpFails();
  EmptySums();
  B().generated_regressor_position = position;
  B().generated_regressor_variable = v;
  return true;
}

bool FirstStepCorrectionOn() {
  return B().generated_regressor_position > 0;
}

int GeneratedRegressorPosition() {
  return B().generated_regressor_position;
}

EngineName GeneratedRegressorName() {
  if (B().generated_regressor_position <= 0) return {};
  return VariableNameTable[static_cast<std::size_t>(B().generated_regressor_variable)];
}

void AccumulateFirstStepScores(const double* g2, double dz, double w, int K2) {
  FirstStepScoreBuffersRecord& b = B();
  if (b.generated_regressor_position <= 0 || K2 <= 0) return;
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  const int K1 = h.count;
  // The first sample row restarts the sums, so repeated passes do not add up and the last one
  // counts. A change of either dimension restarts them too, since the old layout would be indexed
  // wrongly.
  if (DataAreaShape.SampleOrdinal == 1 || b.rows != K2 || b.columns != K1) {
    b.rows = K2;
    b.columns = K1;
    b.cross_derivative_sums.assign(static_cast<std::size_t>(K2) * K1, 0.0);
    b.score_cross_products.assign(static_cast<std::size_t>(K2) * K1, 0.0);
    b.sums_pending = 1;
  }
  double index = 0.0;
  for (int i = 0; i < K1; ++i)
    index +=
        h.coefficient[static_cast<std::size_t>(i)] * Value(h.variable[static_cast<std::size_t>(i)]);
  const double y1 = Value(h.first_word);
  double c = 0.0, u = 0.0;
  switch (h.kind) {
    case 1: {
      // q is 1 or -1 for y1 of 1 or 0. The density is symmetric, so its value at q * index also
      // serves as c. With y1 = 0 and index 0.5, P is about 0.3085 and pdf 0.3521, giving u of
      // about -1.141.
      const double q = 2.0 * y1 - 1.0;
      double pdf = 0.0, l0 = 0.0, l1 = 0.0;
      const double P = NormalCdfPdfMills(q * index, pdf, l0, l1);
      c = pdf;
      u = q * pdf / P;
      break;
    }
    case 2: {
      const double L = 1.0 / (1.0 + std::exp(-index));
      c = L * (1.0 - L);
      u = y1 - L;
      break;
    }
    case 88:
      c = std::exp(index);
      u = y1 - c;
      break;
    // Kind 99 arrives here, the set-up having refused kinds outside the four served; the held
    // variance is a divisor and must not be zero.
    default:
      c = 1.0;
      u = (y1 - index) / h.variance;
      break;
  }
  for (int j = 0; j < K2; ++j) {
    const double gj = g2[j + 1];
    for (int i = 0; i < K1; ++i) {
      const double x1 = Value(h.variable[static_cast<std::size_t>(i)]);
      const std::size_t at = static_cast<std::size_t>(j) * K1 + i;
      // Reversing the signs of both g2 and dz leaves this sum unchanged but reverses the next one,
      // and with it both cross terms of the correction. Hence both must be derivatives of ln L.
      b.cross_derivative_sums[at] += w * x1 * gj * dz * c;
      b.score_cross_products[at] += w * x1 * gj * u;
    }
  }
}

bool FinishFirstStepScores(double* V2, int K2) {
  if (!Pending(K2)) return false;
  std::vector<double> V(V2 + 1, V2 + 1 + static_cast<std::ptrdiff_t>(K2) * K2);
  Correct(V, K2);
  for (std::size_t i = 0; i < V.size(); ++i) V2[i + 1] = V[i];
  // Emptying the sums keeps a second finish from correcting the same covariance twice.
  EmptySums();
  return true;
}

bool FinishFirstStepScoresPacked(double* V2, int K2) {
  if (!Pending(K2)) return false;
  std::vector<double> V(static_cast<std::size_t>(K2) * K2, 0.0);
  // The packed triangle is 1-based: for K2 = 2, V2[1] is element (1,1), V2[2] is (2,1) and V2[3]
  // is (2,2).
  int p = 1;
  for (int r = 0; r < K2; ++r)
    for (int s = 0; s <= r; ++s, ++p) {
      V[static_cast<std::size_t>(r) * K2 + s] = V2[p];
      V[static_cast<std::size_t>(s) * K2 + r] = V2[p];
    }
  Correct(V, K2);
  p = 1;
  // Writing back the lower triangle loses nothing, as the correction keeps a symmetric matrix
  // symmetric.
  for (int r = 0; r < K2; ++r)
    for (int s = 0; s <= r; ++s, ++p) V2[p] = V[static_cast<std::size_t>(r) * K2 + s];
  EmptySums();
  return true;
}

void ClearFirstStepScores() {
  EmptySums();
  B().generated_regressor_position = 0;
  B().generated_regressor_variable = 0;
}

// A negative mode carries the name's position, which must therefore be positive. Only a failed
// set-up sets err; a finish that finds nothing pending passes silently.
void AccumulateFirstStepScores(const double* g2, double dz, double w, double* V2, const int* list,
                               int K2, int mode, int& err) {
  err = 0;
  if (mode < 0) {
    if (!SetUpFirstStepScores(-mode, list, K2)) err = 1;
  } else if (mode == 0) {
    AccumulateFirstStepScores(g2, dz, w, K2);
  } else if (mode == 1) {
    FinishFirstStepScores(V2, K2);
  }
}

}  // namespace tbk

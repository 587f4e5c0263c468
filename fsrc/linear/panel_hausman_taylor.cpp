// The Hausman-Taylor estimator of the panel regression (see panel_run.h): random effects by
// instrumental-variables GLS when some regressors are correlated with u(i), with the variance
// components given in ;H&T=KX1,KX2,KZ1,KZ2,s2e,s2u.
//   set-up: the six values and their checks, ONE replaced by a variable Constant
//   estimator: partial demeaning with theta(i) = 1 - sqrt(s2e / (T(i) s2u + s2e)); instruments
//   the within deviations of X1 and X2, F1 and the group means of X1 -> b, V = s2e W^-1 -> box
//   -> posting -> stored results
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/linear/panel_groups.h"
#include "fsrc/linear/panel_run.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/transform/delete_command.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr int kSpecificationError = 609;
constexpr int kCollinearError = 131;

// Returns false in every case, so a failed check can report its text, set the exit code and leave
// the set-up in one return statement.
bool Refuse(const std::string& text) {
  int err = 0;
  ReportErrorText(kSpecificationError, text, err);
  SetExitCode(ExitCode::kSettingUp);
  return false;
}

// The variable Constant, 1.0 at every observation of the sample: a new column (created is
// set), or a variable of that name that already holds 1.0 there. 0 when neither is possible.
int ConstantVariable(int nobs, bool& created) {
  const EngineName name("Constant");
  int v = FindVariable(name);
  created = false;
  if (v > 1) {
    bool ones = true;
    WalkSample(nobs, [&](int) {
      ones = CurrentObservation[Z(v)] == 1.0;
      return ones;
    });
    // An existing Constant is never overwritten: one that fails the exact test against 1.0 gives
    // 0, which the set-up turns into a refusal.
    return ones ? v : 0;
  }
  DataAreaShapeRecord& s = DataAreaShape;
  // The row index sits in columns NVAR+3 and NVAR+4, and NVAR is about to grow by one. With 95
  // variables the last index column becomes 96 + 4 = 100, so 100 columns per row are enough and 99
  // are not.
  if (s.VariableCount + 4 + 1 > s.ColumnsPerRow) return 0;  // the row index still fits
  // Variable v lives in data column v - 1 because variable 1 is ONE, hence the extra 1 here and
  // the v - 1 in the cell calls below.
  v = ++s.VariableCount + 1;
  SetVariableName(v, name);
  const int rows = s.DataRowMark > 1 ? s.DataRowMark - 1 : 0;
  // Every row is set to missing first, so that rows outside the current sample do not keep
  // whatever the column held before. The walk then writes 1.0 in the sample rows only.
  for (int r = 1; r <= rows; ++r) SetDataCellMissing(r, v - 1);
  WalkSample(nobs, [&](int) { StoreDataCell(DataAreaShape.CurrentRow, v - 1, 1.0); });
  created = true;
  return v;
}

}  // namespace

// Fills run.ht and may change rhs in place. A refusal can come after Constant was created; its
// number is already in created_constant by then, so RemoveHausmanTaylorConstant can still find it.
bool SetUpHausmanTaylor(PanelRun& run, std::vector<int>& rhs) {
  std::string_view value;
  FindSubcommandValue("H&T", value);
  // A value that is not a number gives no numbers.
  const std::vector<double> v = CommaSeparatedNumbers(value);
  if (v.size() != 6) return Refuse("Hausman/Taylor: ;H&T= must give six values.");
  HausmanTaylorSpec& h = run.ht;
  // The four counts are truncated to integers, so 2.9 counts as 2.
  h.kx1 = static_cast<int>(v[0]);
  h.kx2 = static_cast<int>(v[1]);
  h.kz1 = static_cast<int>(v[2]);
  h.kz2 = static_cast<int>(v[3]);
  h.s2e = v[4];
  h.s2u = v[5];
  const int K = static_cast<int>(rhs.size());
  // The regressors must be listed in the order X1, X2, F1, F2, since the counts alone assign them
  // to blocks. Counts 2,1,2,1 need K = 6 and put F1 at positions 4 and 5.
  if (h.kx1 + h.kx2 + h.kz1 + h.kz2 != K || h.kx2 < 0 || h.kz1 < 0 || h.kz2 < 0)
    return Refuse("Bad setup for Haus/Tay estimator.kx1+kx2+kz1+kz2 not =#rhs");
  if (h.kx1 <= 0) return Refuse("Hausman/Taylor estimator: KX1 must be positive");
  for (int p = 1; p <= K; ++p) {
    if (rhs[Z(p) - 1] != 1) continue;
    if (p <= h.kx1 + h.kx2 || p > h.kx1 + h.kx2 + h.kz1)
      return Refuse("ONE must be included in time invariant exogenous vars");
    bool created = false;
    const int c = ConstantVariable(run.nobs, created);
    if (c == 0) return Refuse("No room for the variable Constant, or it is not 1.0 throughout.");
    rhs[Z(p) - 1] = c;
    // Only a column made here is recorded, so a Constant that existed before the run is not
    // deleted afterwards.
    if (created) h.created_constant = c;
  }
  // This is the order condition L >= K: 2 KX1 + KX2 + KZ1 instruments against KX1 + KX2 + KZ1 +
  // KZ2 regressors. Counts 2,1,2,1 give 7 against 6.
  if (h.kx1 < h.kz2) return Refuse("Model is not identified. KX1 must be >= KZ2.");
  // The negated comparisons also refuse a NaN.
  if (!(h.s2e > 0.0) || !(h.s2u > 0.0))
    return Refuse("Hausman/Taylor. Must provide s2e,s2u, both positive.");
  h.on = true;
  return true;
}

// Deletes the column by running the clean-up of the delete command on a command text built here;
// the caller's command buffer and command number come back on exit.
void RemoveHausmanTaylorConstant(const PanelRun& run) {
  const int c = run.ht.created_constant;
  if (c <= 1) return;
  EngineName name;
  GetVariableName(c, name);
  // The number is trusted only while it still carries the name Constant, so that another variable
  // now at that number is not deleted.
  if (!(name == EngineName("Constant"))) return;
  const RestoreOnExit command(CommandBuffer);
  const RestoreOnExit number(CurrentCommandNumber, kVerbDelete);
  CommandBuffer.Assign("Constant$");
  CleanUpAfterDataChange(1);
}

// Returns false only when Z'Z or W cannot be inverted. The variance components are taken as given,
// so no residual variance is computed.
bool FitHausmanTaylor(PanelRun& run) {
  const HausmanTaylorSpec& h = run.ht;
  const int K = run.K;
  const int kx = h.kx1 + h.kx2;
  const int L = 2 * h.kx1 + h.kx2 + h.kz1;
  const std::size_t rows = run.yv.size();
  SetResultScalar(kScalarLmda, h.s2e);
  SetResultScalar(kScalarTheta, h.s2u);
  // Z'X*, Z'Z, Z'y*.
  std::vector<double> zx(Z(L) * Z(K) + 1, 0.0), zz(Z(L) * Z(L) + 1, 0.0), zy(Z(L) + 1, 0.0);
  std::vector<double> xs(Z(K)), z(Z(L));
  for (std::size_t r = 0; r < rows; ++r) {
    const int g = run.group[r];
    const double T = run.gw[Z(g)];
    // With s2e = 1, s2u = 0.75 and T = 4, theta = 1 - sqrt(1 / 4) = 0.5. It is worked out per row
    // because T differs between groups in an unbalanced panel.
    const double theta = 1.0 - std::sqrt(h.s2e / (T * h.s2u + h.s2e));
    const double* x = run.x.data() + r * Z(K);
    const double* xm = run.gx.data() + Z(g) * Z(K);
    for (int k = 0; k < K; ++k) xs[Z(k)] = x[k] - theta * xm[k];
    const double ys = run.yv[r] - theta * run.gy[Z(g)];
    int l = 0;
    // The order is kx deviations, kz1 levels, then kx1 means, L in all. F2 gets no instrument of
    // its own; the means of X1 identify it.
    for (int k = 0; k < kx; ++k) z[Z(l++)] = x[k] - xm[k];
    for (int k = kx; k < kx + h.kz1; ++k) z[Z(l++)] = x[k];
    for (int k = 0; k < h.kx1; ++k) z[Z(l++)] = xm[k];
    // The weight enters each cross product once; the rows themselves stay unweighted.
    const double w = run.w[r];
    for (int i = 0; i < L; ++i) {
      zy[Z(i) + 1] += w * z[Z(i)] * ys;
      for (int k = 0; k < K; ++k) zx[Z(i) * Z(K) + Z(k) + 1] += w * z[Z(i)] * xs[Z(k)];
      for (int j = 0; j <= i; ++j) zz[Z(i) * Z(L) + Z(j) + 1] += w * z[Z(i)] * z[Z(j)];
    }
  }
  for (int i = 0; i < L; ++i)
    for (int j = 0; j < i; ++j) zz[Z(j) * Z(L) + Z(i) + 1] = zz[Z(i) * Z(L) + Z(j) + 1];
  auto collinear = [] {
    int err = 0;
    ReportError(kCollinearError, err);
    SetExitCode(ExitCode::kSingularMatrix);
    return false;
  };
  // From here on zz holds the inverse. The matrices passed to InvertPanelMatrix start at element
  // 1, while A and Ay start at 0, so the + 1 in the index differs between them.
  if (!InvertPanelMatrix(zz, L)) return collinear();
  // A = X*'Z (Z'Z)^-1 (K x L); W = A Z'X*; b = W^-1 A Z'y*.
  std::vector<double> A(Z(K) * Z(L), 0.0);
  for (int k = 0; k < K; ++k)
    for (int j = 0; j < L; ++j) {
      double s = 0.0;
      // zx is stored with instruments as rows, so running i down column k reads its transpose,
      // X*'Z.
      for (int i = 0; i < L; ++i) s += zx[Z(i) * Z(K) + Z(k) + 1] * zz[Z(i) * Z(L) + Z(j) + 1];
      A[Z(k) * Z(L) + Z(j)] = s;
    }
  std::vector<double> W(Z(K) * Z(K) + 1, 0.0), Ay(Z(K), 0.0);
  for (int k = 0; k < K; ++k) {
    for (int j = 0; j < L; ++j) Ay[Z(k)] += A[Z(k) * Z(L) + Z(j)] * zy[Z(j) + 1];
    for (int m = 0; m < K; ++m) {
      double s = 0.0;
      for (int j = 0; j < L; ++j) s += A[Z(k) * Z(L) + Z(j)] * zx[Z(j) * Z(K) + Z(m) + 1];
      W[Z(k) * Z(K) + Z(m) + 1] = s;
    }
  }
  for (int k = 0; k < K; ++k)  // symmetric up to rounding
    for (int m = 0; m < k; ++m) {
      const double s = 0.5 * (W[Z(k) * Z(K) + Z(m) + 1] + W[Z(m) * Z(K) + Z(k) + 1]);
      W[Z(k) * Z(K) + Z(m) + 1] = W[Z(m) * Z(K) + Z(k) + 1] = s;
    }
  // W now holds its own inverse, which serves both b and V below.
  if (!InvertPanelMatrix(W, K)) return collinear();
  std::vector<double> b(Z(K) + 1, 0.0), V(Z(K) * Z(K) + 1, 0.0);
  for (int k = 0; k < K; ++k)
    for (int m = 0; m < K; ++m) b[Z(k) + 1] += W[Z(k) * Z(K) + Z(m) + 1] * Ay[Z(m)];
  for (int i = 1; i <= K * K; ++i) V[Z(i)] = h.s2e * W[Z(i)];

  // The box.
  DrawBoxFrame(12, 52);
  const char* component = "(A12,A6,A10,'    =',F14.6)";
  const std::string blanks(12, ' '), suffix(10, ' ');
  AddPanelBoxRow("Random Effects Model: v(i,t)    = e(i,t) + u(i)");
  AddPanelBoxRow(recio::FormatLine(component, {"Estimates:  ", "Var[e]", suffix, h.s2e}));
  AddPanelBoxRow(recio::FormatLine(component, {blanks, "SD.[e]", suffix, std::sqrt(h.s2e)}));
  AddPanelBoxRow(recio::FormatLine(component, {blanks, "Var[u]", suffix, h.s2u}));
  AddPanelBoxRow(recio::FormatLine(component, {blanks, "SD.[u]", suffix, std::sqrt(h.s2u)}));
  // The ten characters passed for A10 complete the label to Corr[v(i,t),v(i,s)]. With s2u = 0.75
  // and s2e = 1 the value is 0.75 / 1.75 = 0.428571.
  AddPanelBoxRow(recio::FormatLine("(12X,'Corr[v(',A10,')] =',F14.6)",
                                   {"i,t),v(i,s", h.s2u / (h.s2u + h.s2e)}));
  AddPanelBoxRow("Estimates of Var[e] and Var[u] user provided");
  AddPanelBoxRow("Estimated using Hausman and Taylor IV estimator");
  AddPanelBoxRow("Variance components provided by ; H&T =  values");
  if (h.kx2 == 0) AddPanelBoxRow("No time varying variables correlated with  u(i)");
  if (h.kz1 == 0) AddPanelBoxRow("No time invariant vars. uncorrelated with  u(i)");
  if (h.kz2 == 0) AddPanelBoxRow("No time invariant vars. correlated   with  u(i)");
  if (h.kx2 == 0 && h.kz2 == 0) {
    AddPanelBoxRow("KX2 = KZ2 = 0.This IV estimator is inefficient.");
    AddPanelBoxRow("You should be using simple FGLS for this model.");
  }
  CloseBoxedTable();
  FlushPageBuffer();
  ClearPageBuffer();
  // The block headings of the coefficient table.
  static const char* const kBlocks[] = {
      "X1 = time varying variables uncorrelated with u(i)",
      "X2 = time varying variables assumed correlated with u(i)",
      "F1 = time invariant variables uncorrelated with u(i)",
      "F2 = time invariant variables assumed correlated with u(i)"};
  const int sizes[] = {h.kx1, h.kx2, h.kz1, h.kz2};
  EstimationResult r;
  FillPanelListResult(run, b, V, K, "b", r);
  // Copies elements 0 to K, so that codes lines up with the 1-based b.
  r.codes.assign(run.list.begin(), run.list.begin() + K + 1);
  int first = 1;
  for (int block = 0; block < 4; ++block) {
    // An empty block gets no heading but keeps its number. Sizes 2,0,2,1 give headings 1, 3 and 4
    // at coefficients 1, 3 and 5.
    if (sizes[block] > 0) r.blocks.push_back({first, block + 1, kBlocks[block]});
    first += sizes[block];
  }
  r.scalars = {{kScalarLmda, h.s2e, "SSQRDE"}, {kScalarTheta, h.s2u, ""}};
  r.table_entry.label = "RndmFcts";
  r.table_entry.statistics = {
      {"S.D.[e]", std::sqrt(h.s2e)}, {"S.D.[u]", std::sqrt(h.s2u)}, {"S.D.[w]", 0.0}};
  const bool published = PublishEstimates(r);
  int err = 0;
  SetScalarByName(EngineName("S2E"), h.s2e, err);
  SetScalarByName(EngineName("S2U"), h.s2u, err);
  // The fit itself succeeded, so the result is still true; S2E and S2U are set, but NGROUP and the
  // predictions are skipped.
  if (!published) return true;
  SetScalarByName(EngineName("NGROUP"), run.groups_with_data, err);
  // The fit x'b over the K regressors (Constant among them), as for every random-effects model.
  StorePanelLinearPredictions(run, run.list.data(), K, b.data(), V.data(), K, h.s2u + h.s2e);
  return true;
}

}  // namespace tbk

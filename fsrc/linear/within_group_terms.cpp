// Fixed effects with group-specific terms (see within_group_terms.h). One pass loads the
// groups' rows; the projection is applied through the K x K and K x KZ moments of each group,
// never as a T x T matrix.
#include "fsrc/linear/within_group_terms.h"

#include <cmath>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/linear/dense_algebra.h"

namespace tbk {
namespace {

using Matrix = Eigen::MatrixXd;
using Vector = Eigen::VectorXd;

constexpr double kSingularRatio = 1e-12;

// One group's rows: y, X (T x K), Z (T x KZ) and the data rows they came from.
struct GroupRows {
  Vector y;
  Matrix X, Z;
  std::vector<int> row;
};

}  // namespace

void AccumulateWithinGroupMoments(const WithinGroupRequest& request, double& n, double& ssr,
                                  double* V, double* b, int& npar, int& err) {
  const int K = request.K, KZ = request.KZ;
  const int NG = static_cast<int>(request.rows.size());
  n = 0.0;
  ssr = 0.0;
  err = 1;
  ModelVariableListRecord& L = ModelVariableList;
  const int yv = L.Entry(1);
  std::vector<int> xv, zv;
  for (int k = 1; k <= K; ++k) xv.push_back(L.Entry(1 + k));
  for (int k = 1; k <= KZ; ++k) zv.push_back(L.Entry(1 + K + k));

  // Load every group's rows (the next T(i) observations of the sample, group after group).
  std::vector<GroupRows> groups(static_cast<std::size_t>(NG));
  int ordinal = 0;
  const RestoreOnExit ordinal_guard(DataAreaShape.SampleOrdinal);
  for (int g = 0; g < NG; ++g) {
    GroupRows& G = groups[static_cast<std::size_t>(g)];
    const int T = request.rows[static_cast<std::size_t>(g)];
    G.y.resize(T);
    G.X.resize(T, K);
    G.Z.resize(T, KZ);
    for (int t = 0; t < T; ++t) {
      DataAreaShape.SampleOrdinal = ordinal + t + 1;
      if (!NextObservation()) break;
      const double* X = CurrentObservation.base();
      G.y(t) = X[yv];
      for (int k = 0; k < K; ++k) G.X(t, k) = X[xv[static_cast<std::size_t>(k)]];
      for (int k = 0; k < KZ; ++k) G.Z(t, k) = X[zv[static_cast<std::size_t>(k)]];
      G.row.push_back(DataAreaShape.CurrentRow);
    }
    ordinal += T;
  }

  // First pass: X'MX and X'My over the usable groups.
  Matrix XMX = Matrix::Zero(K, K);
  Vector XMy = Vector::Zero(K);
  int used = 0, left_out = 0;
  std::vector<char> usable(static_cast<std::size_t>(NG), 0);
  for (int g = 0; g < NG; ++g) {
    const GroupRows& G = groups[static_cast<std::size_t>(g)];
    const int T = static_cast<int>(G.row.size());
    if (request.excluded[static_cast<std::size_t>(g)] == 1 || T <= KZ) {
      ++left_out;
      continue;
    }
    n += T;
    Matrix ZZi;
    if (!InvertPositiveDefinite(G.Z.transpose() * G.Z, ZZi, kSingularRatio)) continue;
    const Matrix ZX = G.Z.transpose() * G.X;
    const Vector Zy = G.Z.transpose() * G.y;
    XMX.noalias() += G.X.transpose() * G.X - ZX.transpose() * ZZi * ZX;
    XMy.noalias() += G.X.transpose() * G.y - ZX.transpose() * (ZZi * Zy);
    usable[static_cast<std::size_t>(g)] = 1;
    ++used;
  }
  int e = 0;
  if (used <= KZ) {
    ReportErrorText(601, "Too few useable groups for FE model.", e);
    return;
  }
  Matrix XMXi;
  if (!InvertPositiveDefinite(XMX, XMXi, kSingularRatio)) {
    ReportErrorText(601, "XtMZX matrix is collinear", e);
    return;
  }
  const Vector bb = XMXi * XMy;
  for (int i = 0; i < K; ++i) {
    b[i + 1] = bb(i);
    for (int j = 0; j < K; ++j) V[i * K + j + 1] = XMXi(i, j);
  }

  // Second pass: each group's own terms, the residuals and ;Keep / ;Res.
  const bool keep = request.keep_column > 0, res = request.residual_column > 0;
  auto store = [&](int row, double fitted, double residual) {
    if (keep) StoreDataCell(row, request.keep_column, fitted);
    if (res) StoreDataCell(row, request.residual_column, residual);
  };
  for (int g = 0; g < NG; ++g) {
    const GroupRows& G = groups[static_cast<std::size_t>(g)];
    if (usable[static_cast<std::size_t>(g)] == 0) {
      if (keep || res)
        for (int row : G.row) store(row, MissingValueCode, MissingValueCode);
      continue;
    }
    const Vector u = G.y - G.X * bb;
    const Vector gi = (G.Z.transpose() * G.Z).ldlt().solve(G.Z.transpose() * u);
    const Vector resid = u - G.Z * gi;
    ssr += resid.squaredNorm();
    if (keep || res)
      for (std::size_t t = 0; t < G.row.size(); ++t) {
        const auto i = static_cast<Eigen::Index>(t);
        bool missing = IsMissingValue(G.y(i));
        for (int k = 0; k < K; ++k) missing = missing || IsMissingValue(G.X(i, k));
        for (int k = 0; k < KZ; ++k) missing = missing || IsMissingValue(G.Z(i, k));
        if (missing)
          store(G.row[t], MissingValueCode, MissingValueCode);
        else
          store(G.row[t], G.y(i) - resid(i), resid(i));
      }
  }
  npar = (NG - left_out) * KZ + K;
  err = 0;
}

}  // namespace tbk

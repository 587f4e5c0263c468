// MTMD (see minimum_distance.h).
#include "fsrc/estimation/optimizer/minimum_distance.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/posting.h"
#include "fsrc/estimation/results/result_matrix_display.h"
#include "fsrc/numerics/index.h"
#include "fsrc/transform/create_command.h"

namespace tbk {

namespace {

// Fits k vectors B1..Bk by one common vector beta and one factor theta per vector, alternating two
// closed-form least-squares steps. EstimateMinimumDistance drives the whole run: it creates the
// result variable, checks and loads the matrices, iterates, then displays and stores the results.
// Only after that come the fitted index per observation and, on request, the coefficient table.
// Arrays whose names match the algebra are filled from slot 1, while fetched matrices are read
// from 0. A failed shape check reports an error and returns before anything is fitted.
constexpr int kShapeError = 451;
constexpr int kNoKeepError = 801;
// Caps the theta updates, so the loop ends even when the convergence test is not met.
constexpr int kMaxUpdates = 5;
constexpr double kConvergence = 1.0e-5;

// A workspace matrix by its slot: its values by rows and its shape (false when it cannot be
// fetched).
bool FetchMatrix(int slot, std::vector<double>& values, int& rows, int& columns) {
  // One fixed-size buffer takes a matrix of whatever shape; rows and columns tell how much of it
  // is filled. limit comes back as 0 on success.
  values.assign(50000, 0.0);
  rows = columns = 0;
  int limit = 3;
  MoveNamedMatrix(EngineName(), slot, values, rows, columns, limit);
  return limit == 0;
}

// ;Keep=name: CREATE name=0 and the variable's column; -1 when there is none (the index is
// then not stored anywhere).
int CreateKeepVariable() {
  const int pos = ModelCommandSwitches.keep();
  if (pos <= 1) {
    // A missing name is reported but does not stop the estimation, which goes on with -1 and skips
    // the fitted index.
    int err = 0;
    ReportErrorText(kNoKeepError, "Expected ;Keep=<name> in MTMD command. Not found.", err);
    return -1;
  }
  std::string name;
  bool ended = false;
  // Nine characters are scanned, so a name has at most eight plus its ; or $. A longer one leaves
  // ended false and yields -1.
  for (int p = pos; p < pos + 9 && p <= kCommandBufferLength; ++p) {
    const char c = CommandBuffer[p];
    if (c == ';' || c == '$') {
      ended = true;
      break;
    }
    name += c;
  }
  if (!ended || name.empty()) return -1;
  {
    // The CREATE text overwrites the command being run, so this block puts that command back as
    // soon as the variable exists.
    const RestoreOnExit command(CommandBuffer);
    CommandBuffer.Assign(name + "=0$");
    RunCreateCommand();
  }
  const int v = FindVariable(EngineName(name).upper());
  return v > 1 ? v - 1 : -1;
}

// A matrix through the result display with numbered rows and columns.
void Show(const std::vector<double>& values, int rows, const char* title) {
  // With a single Rhs variable Gamma is empty, and its display is skipped here.
  if (rows < 1) return;
  DisplayResultMatrix(values, rows, 1, {}, {}, EngineName(title));
}

}  // namespace

void EstimateMinimumDistance(ModelCommandRecord&) {
  ModelVariableListRecord& list = ModelVariableList;
  const int n = list.lhs_count;
  const int m = list.rhs_count;
  // The Rhs entries follow all n Lhs entries, so they are read with the full n, before lhs_count
  // is cut down to k.
  std::vector<int> rhs(Z(m) + 1, 0);
  for (int j = 1; j <= m; ++j) rhs[Z(j)] = list.Entry(n + j);

  if (m < 1) {
    ReportErrorText(kShapeError, "MTMD needs at least one Rhs variable.");
    return;
  }
  // 1-3: the ;Keep variable, the heading and the form.
  const int keep_column = CreateKeepVariable();
  WriteOutputLine(" ");
  WriteOutputLine("Decomposing set of scaled estimated vectors");
  const bool table = ModelCommandSwitches.Word(kTablePosition) != 0;
  int k = n;
  if (table) {
    // Six matrices give k = 3, three vectors and three variances; five give k = 2, and 2 * 2 != 5
    // is rejected.
    k = n / 2;
    if (2 * k != n) {
      ReportErrorText(kShapeError, "Expecting Lhs=B1,...,Bk,V1,...,Vk. Wrong # of matrices.");
      return;
    }
    WriteOutputLine("Statistical results for (gamma,alpha) to be reported.");
  }
  if (k > kMinimumDistanceVectors) {
    ReportErrorText(kShapeError, "MTMD takes at most 20 vectors in Lhs.");
    return;
  }
  list.lhs_count = k;

  // 4-5: the vectors, and the covariance matrices' shapes.
  const int L = m + 1;
  int L0 = 0;
  std::vector<double> B;  // L0 x k, column i = Bi
  std::vector<double> values;
  for (int i = 1; i <= k; ++i) {
    EngineName name;
    GetMatrixName(list.Entry(i), name);
    WriteOutputFormat("('Vector',I3,' = ',A8)", {i, name.padded()});
    int rows = 0, columns = 0;
    if (!FetchMatrix(list.Entry(i), values, rows, columns) || columns != 1) {
      ReportErrorText(kShapeError, "Expecting column vector in Lhs for MTMD");
      return;
    }
    // The first vector sets the row count of B. Later vectors are cut to it or leave zeros below
    // their end, which does no harm because the fit reads only the first L rows.
    if (i == 1) {
      L0 = rows;
      if (L0 > kMinimumDistanceElements) {
        ReportErrorText(kShapeError, "MTMD vectors may have at most 50 elements.");
        return;
      }
      B.assign(Z(L0) * Z(k), 0.0);
    }
    // Every vector must hold the elements that take part.
    if (rows < L) {
      ReportErrorText(kShapeError, "Lhs vectors are too short for #Rhs list + 1");
      return;
    }
    for (int r = 0; r < std::min(rows, L0); ++r) B[Z(r) * Z(k) + Z(i - 1)] = values[Z(r)];
    if (table) {
      // This fetch overwrites values, so Bi has to be copied into B first. Vi stays in the
      // workspace and is fetched again for the table.
      if (!FetchMatrix(list.Entry(k + i), values, rows, columns) || rows != columns || rows < L) {
        ReportErrorText(kShapeError, "Expecting variance matrices.");
        return;
      }
    }
  }
  auto b = [&](int r, int i) { return B[Z(r - 1) * Z(k) + Z(i - 1)]; };

  // 6: alternating least squares.
  std::vector<double> theta(Z(k) + 1, 1.0), previous(Z(k) + 1), beta(Z(L) + 1, 0.0);
  int c = 0;
  for (;;) {
    // Beta step with theta fixed: beta(r) = sum of b(r,i) theta(i) / theta'theta. Since theta
    // starts at ones, the first beta is the plain mean: elements 2 and 4 give (2 + 4) / 2 = 3.
    double t = 0.0;
    for (int i = 1; i <= k; ++i) t += theta[Z(i)] * theta[Z(i)];
    for (int r = 1; r <= L; ++r) {
      double s = 0.0;
      for (int i = 1; i <= k; ++i) s += b(r, i) / t * theta[Z(i)];
      beta[Z(r)] = s;
    }
    // A single vector is fitted exactly with theta = 1 and beta = B1, so there is nothing to
    // iterate.
    if (k == 1) break;
    double criterion = 0.0;
    for (int r = 1; r <= L; ++r)
      for (int i = 1; i <= k; ++i) {
        const double d = b(r, i) - beta[Z(r)] * theta[Z(i)];
        criterion += d * d;
      }
    WriteOutputFormat("('Iteration=',I2,'  criterion=',D22.7)", {c, criterion});
    previous = theta;
    // Theta step with beta fixed: theta(i) = Bi'beta / beta'beta. For B1 = (2,2), B2 = (4,4) and
    // beta = (3,3) this gives 12/18 and 24/18, and the next pass changes neither.
    double g = 0.0;
    for (int r = 1; r <= L; ++r) g += beta[Z(r)] * beta[Z(r)];
    for (int i = 1; i <= k; ++i) {
      double s = 0.0;
      for (int r = 1; r <= L; ++r) s += b(r, i) / g * beta[Z(r)];
      theta[Z(i)] = s;
    }
    ++c;
    double conv = 0.0;
    for (int i = 1; i <= k; ++i) {
      const double d = theta[Z(i)] - previous[Z(i)];
      conv += d * d;
    }
    WriteOutputFormat("('Iteration=',I2,', Convergence criterion=',F10.5)", {c, conv});
    if (conv <= kConvergence || c >= kMaxUpdates) break;
  }

  // 7: display and storage.
  const std::vector<double> theta_out(theta.begin() + 1, theta.end());
  // The end iterator is exclusive: with m = 3 and L = 4, Gamma is elements 1 and 2, Alpha is 3 and
  // Sigma is 4.
  const std::vector<double> gamma(beta.begin() + 1, beta.begin() + L - 1);    // 1..m-1
  const std::vector<double> gamma_alpha(beta.begin() + 1, beta.begin() + L);  // 1..m
  Show(theta_out, k, "Theta   ");
  Show(gamma, m - 1, "Gamma   ");
  Show({beta[Z(m)]}, 1, "Alpha   ");
  Show({beta[Z(L)]}, 1, "Sigma   ");
  StoreNamedMatrix(theta_out, EngineName("THETA_HC"), k, 1);
  StoreNamedMatrix(gamma_alpha, EngineName("GAMMA_HC"), m, 1);
  int err = 0;
  SetScalarByName(EngineName("SIGMA_HC"), beta[Z(L)], err);

  // 8: the fitted index, in each observation's own row.
  if (keep_column >= 0) {
    WalkSample(DataAreaShape.SampleCount, [&](int) {
      const double* X = CurrentObservation.base();
      double value = 0.0;
      // The sum stops at m, so Sigma does not enter the index.
      for (int j = 1; j <= m; ++j) value += X[rhs[Z(j)]] * beta[Z(j)];
      StoreDataCell(DataAreaShape.CurrentRow, keep_column, value);
    });
  }

  // 9: the statistical results.
  if (!table) return;
  // Theta has been updated since the last beta step, so its sum of squares is formed again.
  double tt = 0.0;
  for (int i = 1; i <= k; ++i) tt += theta[Z(i)] * theta[Z(i)];
  std::vector<double> V(Z(m) * Z(m) + 1, 0.0);
  for (int i = 1; i <= k; ++i) {
    // Beta is the sum of w(i) Bi, so its variance is the sum of w(i)^2 Var(Bi), with theta taken
    // as fixed and the vectors as uncorrelated. Two weights of 0.5 on variances 0.04 and 0.08 give
    // 0.03. Only diagonal cells are filled; the covariances stay zero.
    const double w = theta[Z(i)] / tt;
    int rows = 0, columns = 0;
    FetchMatrix(list.Entry(k + i), values, rows, columns);
    for (int j = 1; j <= m; ++j)
      V[Z(j - 1) * Z(m) + Z(j)] += w * w * values[Z(j - 1) * Z(columns) + Z(j - 1)];
  }
  OutputPageBuffer.count = 0;
  WriteOutputLine("Statistical results for [Gamma(.),Alpha)]");
  EstimationResult r;
  r.b.assign(Z(m) + 1, 0.0);
  for (int j = 1; j <= m; ++j) r.b[Z(j)] = beta[Z(j)];
  r.V = std::move(V);
  r.aux = theta;
  // Slot 0 is unused as in b, and the appended zero fills slot m + 1.
  r.codes = rhs;
  r.codes.push_back(0);
  r.results_header = false;
  r.door = TableDoor::kDirect;
  PublishTable(r);
}

const ModelOptionTable& MinimumDistancePrescanRules() {
  // Built on the first call and kept for the rest of the program, so the returned reference stays
  // valid.
  static const ModelOptionTable rules = [] {
    ModelOptionTable t;
    t.no_rhs_models = {kModelMtmd};
    t.missing_values_models = {kModelMtmd};
    return t;
  }();
  return rules;
}

}  // namespace tbk

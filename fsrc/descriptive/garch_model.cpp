// REGRESS;Model=GARCH (see garch_model.h): the settings, the least-squares start, the fit on
// the shared optimiser, the robust covariance, the Wald test, the equilibrium variance, the
// posting and the kept conditional variances.
#include "fsrc/descriptive/garch_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/engine_name.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/descriptive/descriptive_support.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/partials_model_setup.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/estimation/results/parameter_labels.h"
#include "fsrc/estimation/results/results_boxes.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Fits a regression whose disturbance variance follows a GARCH recursion. EstimateGarchModel
// drives the steps in a fixed order: orders, data, least squares, restrictions, search, scoring
// steps, one last evaluation, covariance, output and kept series. A GarchRun carries the data and
// the least-squares results between them, and its GarchSample is what the criterion reads and
// writes back to, so its information matrix and sum of squares belong to the latest evaluation.
// Parameters run from 1 as slopes, the in-mean term if present, alpha0, the deltas, then the
// alphas; restrictions shrink this to a shorter free vector for the search.
constexpr int kParameterLimit = 150;
constexpr int kScoringSteps = 50;
// Compared with g'I^-1 g, which does not depend on the units of the parameters, unlike the length
// of the gradient.
constexpr double kScoringTolerance = 1e-12;
constexpr int kGarchError = 671;
constexpr int kNegativeOrderWarning = 1284;
constexpr int kCollinear = 131;
constexpr int kSingularCovariance = 143;
// Half of log(2 pi) plus one half: the part of a normal log-likelihood per observation that
// remains once the variance is set to sse/n.
constexpr double kLogTwoPiPlusOneHalf = 1.4189385175704956;

// The values of GARCH(P,Q[,M]) at pos: up to ")", ";" or "$". False when one is unreadable.
bool ReadOrders(int pos, int& P, int& Q, int& M) {
  // Collects characters into an item and converts it at a comma or terminator. Blanks are skipped,
  // so "1, 1" reads like "1,1"; an empty item, as in "1,,1", or trailing letters make the read
  // fail.
  std::vector<double> v;
  std::string item;
  for (int i = pos;; ++i) {
    const char ch = CommandBuffer[i];
    if (ch == ',' || ch == ')' || ch == ';' || ch == '$' || ch == '\0') {
      char* end = nullptr;
      const double x = std::strtod(item.c_str(), &end);
      if (item.empty() || end == item.c_str() || *end != '\0') return false;
      v.push_back(x);
      item.clear();
      if (ch != ',') break;
    } else if (ch != ' ') {
      item += ch;
    }
    // Bounds the scan when no terminator turns up.
    if (i > pos + 200) return false;
  }
  // P and Q are both required; values after the third are read but have no effect.
  if (v.size() < 2) return false;
  // A negative order is taken as 0, and the run is told which model it fits.
  P = std::max(static_cast<int>(std::clamp(v[0], -1.0, 1.0e6)), 0);
  // The clamp keeps the cast to int in range, and the cast drops a fraction: 1.7 becomes order 1.
  // Very large orders survive as large numbers and are refused by the caller's limit.
  Q = std::max(static_cast<int>(std::clamp(v[1], -1.0, 1.0e6)), 0);
  if (v[0] < 0.0 || v[1] < 0.0) {
    char text[64];
    std::snprintf(text, sizeof text, "GARCH(P,Q): a negative order is 0: GARCH(%d,%d) fitted.", P,
                  Q);
    int err = 0;
    ReportErrorText(kNegativeOrderWarning, text, err);
  }
  // The in-mean form is chosen by a third value of 1; another number there leaves the plain model.
  M = v.size() >= 3 && std::fabs(v[2] - 1.0) <= 1e-6 ? 1 : 0;
  return true;
}

// Inserts lines before the closing line of the box in the page buffer.
void InsertBeforeClosingLine(const std::vector<std::string>& lines) {
  OutputPageBufferRecord& pb = OutputPageBuffer;
  if (pb.count < 1) return;
  // The closing line is copied because the first inserted line takes over its slot.
  const std::string closing = pb.line[At(pb.count)];
  --pb.count;
  // The test keeps one slot back for the closing line; lines that no longer fit are dropped.
  for (const std::string& l : lines)
    if (pb.count + 2 < kPageBufferLines) pb.line[At(++pb.count)] = OutputLine(l);
  pb.line[At(++pb.count)] = closing;
}

// The inverse of the packed symmetric n x n A as a full matrix by rows (1-based); false when
// A is singular.
bool InvertToFull(const std::vector<double>& packed, int n, std::vector<double>& full) {
  // The inversion works in place: the packed triangle sits at the front of an array large enough
  // for the full result. For n = 3 that is 7 elements, slot 0 included, copied into 10. The result
  // has element (i,j) at (i-1)n + j.
  full.assign(Z(n) * Z(n) + 1, 0.0);
  std::copy(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(Z(n) * Z(n + 1) / 2 + 1),
            full.begin());
  std::vector<double> work(Z(n) + 1, 0.0);
  double logdet = 0.0;
  int status = 0;
  InvertPackedSymmetricMatrix(logdet, n, full.data(), work.data(), 1, 0, status);
  return status == 0;
}

// State of one GARCH command. The sample is given a pointer to the restriction table held here, so
// a GarchRun must stay in place once that pointer is set: a copy would still refer to the first
// object's table.
struct GarchRun {
  GarchSample d;
  // The fit's ;Rst= and ;Cml:, which d hands the criterion.
  ParameterRestrictionTable restrictions;
  int yv = 0;
  std::vector<int> reg;  // 1-based
  // The data row of each observation in sample order, needed to write the kept series back to the
  // rows they came from.
  std::vector<int> rows;
  std::vector<double> ols;  // 1-based
  // s2 divides by n - K and starts alpha0; logL0 uses sse/n and is the log-likelihood the GARCH
  // fit is compared with.
  double s2 = 0.0, sse = 0.0, ybar = 0.0, sy = 0.0, logL0 = 0.0;
  std::vector<double> means;  // 1-based
};

bool ReadData(GarchRun& run) {
  ModelVariableListRecord& L = ModelVariableList;
  // The dependent variable takes one entry even if the count is 0, so the regressors start at
  // entry 2 or later.
  const int lhs = std::max(L.lhs_count, 1);
  run.yv = L.Entry(1);
  run.reg.assign(1, 0);
  for (int i = 1; i <= L.rhs_count; ++i) run.reg.push_back(L.Entry(lhs + i));
  GarchSample& d = run.d;
  d.K = L.rhs_count;
  run.means.assign(Z(d.K) + 2, 0.0);
  // y, x and rows grow together, one observation at a time, which puts regressor i of observation
  // t (from 0) at x[tK + i - 1], the layout the criterion expects.
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    d.y.push_back(CurrentObservation[At(run.yv)]);
    for (int i = 1; i <= d.K; ++i) {
      const double v = CurrentObservation[At(run.reg[Z(i)])];
      d.x.push_back(v);
      run.means[Z(i)] += v;
    }
    run.rows.push_back(DataAreaShape.CurrentRow);
  });
  d.n = static_cast<int>(d.y.size());
  // With an empty sample the divisor is 1 and the means stay 0; the least-squares step then
  // refuses the sample.
  for (int i = 1; i <= d.K; ++i) run.means[Z(i)] /= std::max(d.n, 1);
  return true;
}

// Least squares with White's covariance, shown as the start values. False after a report.
bool LeastSquaresStart(GarchRun& run) {
  // Solves the normal equations, then passes over the data again for the residuals, since White's
  // middle sum needs the finished coefficients. The results serve as start values and are also
  // published as a table of their own.
  const GarchSample& d = run.d;
  const int K = d.K, n = d.n;
  std::vector<double> XX(Z(K) * Z(K + 1) / 2 + 1, 0.0), Xy(Z(K) + 1, 0.0);
  double sum_y = 0.0, yy = 0.0;
  for (int t = 0; t < n; ++t) {
    const double* x = d.x.data() + Z(t) * Z(K) - 1;  // x[1] the first regressor
    std::size_t m = 0;
    for (int i = 1; i <= K; ++i) {
      // m walks the lower triangle by rows, (1,1), (2,1), (2,2), (3,1) and so on, the packed order
      // the inversion reads.
      for (int j = 1; j <= i; ++j) XX[++m] += x[i] * x[j];
      Xy[Z(i)] += x[i] * d.y[Z(t)];
    }
    sum_y += d.y[Z(t)];
    yy += d.y[Z(t)] * d.y[Z(t)];
  }
  std::vector<double> XXi;
  // Requiring n > K before anything else also keeps the divisor n - K below positive.
  if (K < 1 || n <= K || !InvertToFull(XX, K, XXi)) {
    ReportError(kCollinear);
    return false;
  }
  run.ols.assign(Z(K) + 1, 0.0);
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= K; ++j) run.ols[Z(i)] += XXi[Z(i - 1) * Z(K) + Z(j)] * Xy[Z(j)];
  // Residuals and White's middle sum.
  std::vector<double> S(Z(K) * Z(K) + 1, 0.0);
  double sse = 0.0;
  for (int t = 0; t < n; ++t) {
    const double* x = d.x.data() + Z(t) * Z(K) - 1;
    double e = d.y[Z(t)];
    for (int i = 1; i <= K; ++i) e -= run.ols[Z(i)] * x[i];
    sse += e * e;
    for (int i = 1; i <= K; ++i)
      for (int j = 1; j <= K; ++j) S[Z(i - 1) * Z(K) + Z(j)] += e * e * x[i] * x[j];
  }
  run.sse = sse;
  run.s2 = sse / (n - K);
  run.ybar = sum_y / n;
  // Rounding can push the difference slightly below zero when y hardly varies, so it is held at 0
  // before the root.
  run.sy = n > 1 ? std::sqrt(std::max(0.0, (yy - n * run.ybar * run.ybar) / (n - 1))) : 0.0;
  // The normal log-likelihood at the variance sse/n. With n = 100 and sse = 100 the logarithm is 0
  // and the result is -141.894.
  run.logL0 = -n * (0.5 * std::log(sse / n) + kLogTwoPiPlusOneHalf);
  std::vector<double> W(Z(K) * Z(K) + 1, 0.0);
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= K; ++j) {
      // Element (i,j) of the sandwich (X'X)^-1 S (X'X)^-1, with S the sum of e^2 x x'.
      double v = 0.0;
      for (int a = 1; a <= K; ++a)
        for (int b = 1; b <= K; ++b)
          v +=
              XXi[Z(i - 1) * Z(K) + Z(a)] * S[Z(a - 1) * Z(K) + Z(b)] * XXi[Z(b - 1) * Z(K) + Z(j)];
      W[Z(i - 1) * Z(K) + Z(j)] = v;
    }
  const double tss = yy - n * run.ybar * run.ybar;
  // A dependent variable without variation has no total sum of squares, and R-squared is then set
  // to 0.
  const double r2 = tss > 0.0 ? 1.0 - sse / tss : 0.0;

  EngineName lhs;
  GetVariableName(run.yv, lhs);
  ClearPageBuffer();
  OutputPageBuffer.line[1] = OutputLine("OLS Starting Values for GARCH Model");
  OutputPageBuffer.count = 1;
  LeastSquaresBoxWordsRecord words;
  // Variable number 1 among the regressors counts as the constant term.
  words.no_constant = std::find(run.reg.begin() + 1, run.reg.end(), 1) != run.reg.end() ? 0 : 1;
  PrintLeastSquaresResultsBox(K, lhs, run.ybar, run.sy, r2, std::sqrt(run.s2), n,
                              kOrdinaryLeastSquares, words);
  const std::string& closing = OutputPageBuffer.line[At(OutputPageBuffer.count)];
  const std::size_t width = closing.find_last_not_of(' ') + 1;
  // Pads or cuts the text so that its right-hand bar falls under that of the box already in the
  // buffer, whose width is taken from the closing line.
  auto boxed = [&](const std::string& text) {
    std::string row = "| " + text;
    row.resize(width > 2 ? width - 1 : row.size(), ' ');
    return row + "|";
  };
  std::vector<std::string> lines = {boxed("White heteroscedasticity consistent Asy.Cov matrix")};
  if (d.M == 1) lines.push_back(boxed("GARCH (m) model.  Mean coefficient starts at zero."));
  // The extra lines have to go in while the box is still in the page buffer, before the header is
  // written.
  InsertBeforeClosingLine(lines);
  WriteResultsHeader(0);
  // Position i of the estimates, codes and means refers to the same regressor, and W is stored by
  // rows from element 1.
  EstimationResult start;
  start.b = run.ols;
  start.V = W;
  start.codes.assign(run.reg.begin(), run.reg.end());
  start.aux = run.means;
  start.results_header = false;
  start.door = TableDoor::kPlain;
  PublishTable(start);
  return true;
}

// Labels, codes and blocks of the table (np parameters and EquilVar).
void LabelTable(const GarchRun& run, EstimationResult& r) {
  // Ties table rows to names. A positive code is a data variable; a negative one refers to a label
  // slot of the same size. With P = Q = 1, alpha0 has code -901, delta(1) -902 and alpha(1) -903,
  // and the equilibrium variance takes the row after the last parameter.
  const int K = run.d.K, M = run.d.M, P = run.d.P, Q = run.d.Q;
  const int np = run.d.P_count();
  r.codes.assign(Z(np) + 2, 0);
  for (int i = 1; i <= K; ++i) r.codes[Z(i)] = run.reg[Z(i)];
  if (M == 1) r.codes[Z(K + 1)] = -925;
  const int a0 = K + M + 1;
  r.codes[Z(a0)] = -901;
  for (int i = 1; i <= P; ++i) r.codes[Z(a0 + i)] = -(901 + i);
  for (int j = 1; j <= Q; ++j) r.codes[Z(a0 + P + j)] = -(901 + P + j);
  r.codes[Z(np + 1)] = -999;
  r.label_slots.push_back({901, "Alpha(0)"});
  for (int i = 1; i <= P; ++i)
    r.label_slots.push_back({901 + i, recio::FormatLine("(A6,I1,')')", {"Delta(", i})});
  for (int j = 1; j <= Q; ++j)
    r.label_slots.push_back({901 + P + j, recio::FormatLine("(A6,I1,')')", {"Alpha(", j})});
  if (M == 1) r.label_slots.push_back({925, "GRCHMean"});
  r.label_slots.push_back({999, "EquilVar"});
  // The first number of a block is the row where it starts, so these must follow the parameter
  // layout; the lagged variance block is left out when P is 0.
  r.blocks.push_back({1, 1, "Regression parameters"});
  r.blocks.push_back({a0, 2, "Unconditional Variance"});
  if (P > 0) r.blocks.push_back({a0 + 1, 3, "Lagged Variance Terms"});
  r.blocks.push_back({a0 + P + 1, 4, "Lagged Squared Disturbance Terms"});
  if (M == 1) r.blocks.push_back({K + 1, 5, "GARCH in Mean Term"});
  r.blocks.push_back({np + 1, 6, "Equilibrium variance, a0/[1-D(1)-A(1)]"});
  r.labels.names.assign(Z(np) + 2, EngineName());
  // Names are filled in two passes: codes below 900 from the data variables here, the rest from
  // the label slots in the loop after it.
  for (int i = 1; i <= np + 1; ++i) {
    const int code = std::abs(r.codes[Z(i)]);
    if (code < 900) {
      EngineName name;
      GetVariableName(code, name);
      r.labels.names[Z(i)] = name;
    }
  }
  for (const LabelSlot& s : r.label_slots)
    for (int i = 1; i <= np + 1; ++i)
      if (std::abs(r.codes[Z(i)]) == s.slot) r.labels.names[Z(i)] = EngineName(s.name);
  r.labels.prefix1 = "b";
  r.labels.mode = 0;
}

// Scoring steps b := b - I^-1 g from where the search stopped, halving a step that does not
// lower F, until g'I^-1 g falls below 1e-12: the search's quasi-Newton matrix can stall on the
// narrow ridge of the variance parameters (the in-mean form above all), where the expected
// information still points the way.
void PolishByScoring(GarchSample& d, int nfree, std::vector<double>& b, double& F) {
  const int np = d.P_count();
  const std::size_t room = Z(np + 2) * Z(np + 2) + 1;
  std::vector<double> g(room, 0.0), H(room, 0.0), work(room, 0.0), info(room, 0.0), Iinv, trial(b);
  const ParameterRestrictionTable& table = d.Restrictions();
  // Without restrictions the free and full parameters coincide, and the information can be used as
  // it stands.
  const bool restricted = nfree != np || RestrictionsInForce(table);
  // Evaluates the criterion at a point and returns false if it cannot be computed there. The
  // gradient lands in g, and with curvature the expected information lands in the sample.
  auto evaluate = [&](const std::vector<double>& at, bool curvature, double& value) {
    CriterionOutput out{.g = Vec1<double>(g.data(), nfree), .H = Vec1<double>(H)};
    EvaluateModelCriterion(kGarchCriterionCode, {.curvature = curvature},
                           Vec1<const double>(at.data(), nfree), out, d);
    value = out.F;
    return out.err == 0;
  };
  double current = 0.0;
  for (int step = 0; step < kScoringSteps; ++step) {
    // Each step starts with a fresh evaluation at b, because the trial points of the step before
    // have overwritten the gradient.
    if (!evaluate(b, true, current)) return;
    // The information comes back over the full parameters and is mapped to the free ones in this
    // working copy, which leaves the sample's own matrix as it was.
    std::fill(info.begin(), info.end(), 0.0);
    std::copy(d.information.begin(), d.information.end(), info.begin());
    if (restricted) MapToFreeParameters(table, info.data(), np, work.data(), nfree, 2);
    if (!InvertToFull(info, nfree, Iinv)) return;
    std::vector<double> delta(Z(nfree) + 1, 0.0);
    double size = 0.0;
    for (int i = 1; i <= nfree; ++i) {
      // delta is -I^-1 g, and size adds up g'I^-1 g. To second order, half of size is the fall in
      // F still to be had from a full step.
      for (int j = 1; j <= nfree; ++j) delta[Z(i)] -= Iinv[Z(i - 1) * Z(nfree) + Z(j)] * g[Z(j)];
      size -= delta[Z(i)] * g[Z(i)];
    }
    if (size < kScoringTolerance) break;
    bool improved = false;
    // Tries the full step, then 1/2, 1/4 and so on, 20 lengths at most, before giving up on the
    // direction.
    for (double lambda = 1.0; lambda > 1e-6 && !improved; lambda *= 0.5) {
      for (int i = 1; i <= nfree; ++i) trial[Z(i)] = b[Z(i)] + lambda * delta[Z(i)];
      double value = 0.0;
      // A point where the criterion cannot be computed, such as one with a nonpositive variance,
      // counts as no improvement and leads to a shorter step.
      improved = evaluate(trial, false, value) && value < current;
    }
    if (!improved) break;
    b = trial;
  }
  // The last trial may have been a rejected one, so the criterion is computed once more at the
  // accepted b.
  evaluate(b, false, F);
}

// The results box: the likelihood header, the model line and the Wald test of the GARCH
// terms (delta, alpha and, in mean, gamma) before its closing line.
void WriteGarchBox(const GarchRun& run, const std::vector<double>& p, const std::vector<double>& Vp,
                   double logL) {
  const int K = run.d.K, M = run.d.M, P = run.d.P, Q = run.d.Q;
  const int np = run.d.P_count();
  const int a0 = K + M + 1;
  auto V = [&](int i, int j) { return Vp[Z(i - 1) * Z(np) + Z(j)]; };
  EngineName lhs;
  GetVariableName(run.yv, lhs);
  ClearPageBuffer();
  OutputPageBuffer.line[1] = OutputLine(M == 1 ? "GARCH IN MEAN MODEL" : "GARCH MODEL");
  OutputPageBuffer.count = 1;
  PrintModelResultsHeader(np, P + Q + M, run.logL0, logL, lhs);
  std::vector<std::string> lines = {
      M == 1 ? recio::FormatLine("('| GARCH in mean model, P =',I2,', Q =',I2,11X,'|')", {P, Q})
             : recio::FormatLine("('| GARCH Model, P =',I2,', Q =',I2,19X,'|')", {P, Q})};
  std::vector<int> w;
  // Lists the positions tested: the deltas and alphas that follow alpha0, then gamma, which lies
  // among the mean parameters before it.
  for (int i = 1; i <= P + Q; ++i) w.push_back(a0 + i);
  if (M == 1) w.push_back(K + 1);
  {
    const int m = static_cast<int>(w.size());
    std::vector<double> Wp(Z(m) * Z(m + 1) / 2 + 1, 0.0), Wi;
    std::size_t k = 0;
    for (int i = 0; i < m; ++i)
      for (int j = 0; j <= i; ++j) {
        // Covariances between gamma and the variance terms enter the test as zero, so gamma adds
        // its own squared t-ratio to the statistic. Its variance on the diagonal is kept, since
        // there both positions are the same.
        const bool mean_pair = M == 1 && (w[Z(i)] == K + 1) != (w[Z(j)] == K + 1);
        Wp[++k] = mean_pair ? 0.0 : V(w[Z(i)], w[Z(j)]);
      }
    // A restricted term can have a zero row and column, which makes this matrix singular; the box
    // then goes out without a Wald line.
    if (InvertToFull(Wp, m, Wi)) {
      double wald = 0.0;
      // Sums p'W^-1 p. i and j run from 0 here while the inverse is stored from 1, hence the added
      // 1.
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j)
          wald += p[Z(w[Z(i)])] * Wi[Z(i) * Z(m) + Z(j) + 1] * p[Z(w[Z(j)])];
      lines.push_back(recio::FormatLine("('| Wald statistic for GARCH = ',F12.3,5X,'|')", {wald}));
    }
  }
  InsertBeforeClosingLine(lines);
}

// The predictions of the mean equation (the in-mean form keeps none: its fitted values need
// h), with ;Cvar=name the conditional variances, and each observation's ln L in LOGL_OBS.
void KeepGarchSeries(GarchRun& run, const std::vector<double>& p, const std::vector<double>& Vp,
                     const std::vector<double>& b, int nfree) {
  GarchSample& d = run.d;
  const int K = d.K, M = d.M, n = d.n;
  const int np = d.P_count();
  auto V = [&](int i, int j) { return Vp[Z(i - 1) * Z(np) + Z(j)]; };
  std::vector<double> g(Z(np) + 3, 0.0), H(Z(np) + 3, 0.0);
  const bool asked =
      KeepSlot(1) != 0 || KeepSlot(2) != 0 || ModelCommandSwitches.Word(kListSwitch) != 0;
  // The message is given just when fitted values, residuals or a listing were asked for; the
  // variances and likelihood terms below are still kept for this form.
  if (M == 1 && asked) {
    int err = 0;
    ReportErrorText(kNotAvailableError, "GARCH in mean: fitted values and residuals not available.",
                    err);
  }
  if (M == 0) {
    // Cuts the mean equation out of the full results, renumbering the K x K corner of the
    // covariance by rows of K.
    std::vector<double> bm(Z(K) + 2, 0.0), Vm(Z(K) * Z(K) + 1, 0.0);
    for (int i = 1; i <= K; ++i) {
      bm[Z(i)] = p[Z(i)];
      for (int j = 1; j <= K; ++j) Vm[Z(i - 1) * Z(K) + Z(j)] = V(i, j);
    }
    // Two counts of the variable list are borrowed to hand over the dependent variable and the
    // kind of prediction. Both are restored when this block ends.
    const RestoreOnExit y_word(ModelVariableList.lhs_count, run.yv);
    const RestoreOnExit kind_word(ModelVariableList.instrument_count, kPredictLinearRegression);
    ComputePredictionsAndResiduals(run.reg.data(), bm.data(), Vm.data());
  }
  // ;Cvar=name: the conditional variances; LOGL_OBS (when the pre-scan made it): each
  // observation's ln L term, which sum to LOGL. One evaluation in keep mode gives both.
  int cvar = 0;
  std::string_view value;
  int pos = 0;
  if (FindSubcommandValue("CVAR", value, &pos) && !value.empty())
    cvar =
        PrepareKeptVariable(std::string(value.substr(0, std::min<std::size_t>(value.size(), 8))));
  const int logl_obs = FindVariable(EngineName("LOGL_OBS"));
  // Without a variable to receive either series, the extra evaluation is skipped.
  if (cvar <= 1 && logl_obs <= 1) return;
  // In keep mode the criterion fills the sample's h and logl and returns F as 0, so out.F is no
  // likelihood here. The flag is put back on leaving the function, after the series have been
  // stored.
  const RestoreOnExit keep(d.keep, true);
  CriterionOutput out{.g = Vec1<double>(g.data(), nfree), .H = Vec1<double>(H.data(), nfree)};
  EvaluateModelCriterion(kGarchCriterionCode, {}, Vec1<const double>(b.data(), nfree), out, d);
  if (out.err != 0) return;
  for (int t = 0; t < n; ++t) {
    // t counts observations of the sample, not data rows; rows translates, so observations outside
    // the sample keep their cells untouched.
    if (cvar > 1) StoreDataCell(run.rows[Z(t)], cvar - 1, d.h[Z(t)]);
    if (logl_obs > 1) StoreDataCell(run.rows[Z(t)], logl_obs - 1, d.logl[Z(t)]);
  }
}

}  // namespace

void EstimateGarchModel() {
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  GarchRun run;
  GarchSample& d = run.d;
  // The switch holds the position of the orders in the command buffer with its sign reversed.
  if (!ReadOrders(-S.form(3), d.P, d.Q, d.M)) {
    ReportErrorText(kGarchError, "GARCH(P,Q) needs P and Q, and may add 1 (GARCH in mean).");
    return;
  }
  if (d.P > kGarchLagLimit || d.Q > kGarchLagLimit) {
    ReportErrorText(kGarchError, "GARCH orders P and Q must be at most 20.");
    return;
  }
  // The number of regressors becomes known here, so the limit on the parameter count can be
  // checked no sooner.
  ReadData(run);
  if (d.P_count() > kParameterLimit) {
    ReportErrorText(kGarchError, "GARCH model has too many parameters (at most 150).");
    return;
  }
  if (!LeastSquaresStart(run)) return;
  // Tested after the least-squares table has been published, so the user still gets those results.
  if (d.Q == 0) {
    ReportErrorText(kGarchError, "GARCH model with Q=0 is fit by OLS.");
    return;
  }
  const int K = d.K, M = d.M, P = d.P, Q = d.Q, n = d.n;
  const int np = d.P_count();
  const int a0 = K + M + 1;
  // Large enough for a full matrix counted from 1 with two rows and columns to spare, which lets
  // packed matrices be mapped and unpacked in place.
  const std::size_t room = Z(np + 2) * Z(np + 2) + 1;
  std::vector<double> theta(room, 0.0), bfree(room, 0.0);
  for (int i = 1; i <= K; ++i) theta[Z(i)] = run.ols[Z(i)];
  // Gamma, the deltas and the alphas start at 0, so the search sets out from a constant variance
  // s2, the least-squares model itself.
  theta[Z(a0)] = run.s2;
  int nfree = 0, status = 0;
  ParameterRestrictionTable& table = run.restrictions;
  ParseRestrictionList(table, theta.data(), np, bfree.data(), nfree, status);
  if (status != 0 || nfree < 1) return;
  // Must be set before the first evaluation, as the criterion expands the free parameters through
  // this table.
  d.restrictions = &table;

  // The fit.
  std::vector<double> b(room, 0.0), g(room + 3, 0.0);
  for (int i = 1; i <= nfree; ++i) b[Z(i)] = bfree[Z(i)];
  double F = 0.0;
  {
    // The start position is zero while the optimiser runs and gets its old value back when the
    // block ends.
    const RestoreOnExit start(S.start_position(), 0);
    status = 0;
    const OptimizerOutcome outcome = RunIterativeOptimizer(
        {.start = OptimizerStart(b, nfree), .code = kGarchCriterionCode, .data = d});
    outcome.CopyEstimatesTo(b);
    F = outcome.criterion;
    status = outcome.status;
  }
  if (status != 0) return;
  PolishByScoring(d, nfree, b, F);
  // This evaluation supplies what the remaining steps use at the final estimates: the gradient,
  // the outer product of the scores in H, the expected information and the sum of squares. An
  // evaluation at other values placed after it would spoil the last two.
  std::vector<double> H(room, 0.0);
  {
    CriterionOutput out{.g = Vec1<double>(g.data(), nfree), .H = Vec1<double>(H)};
    EvaluateModelCriterion(kGarchCriterionCode, {.curvature = true},
                           Vec1<const double>(b.data(), nfree), out, d);
    F = out.F;
    if (out.err != 0) {
      SetExitCode(ExitCode::kCriterionNotComputable);
      return;
    }
  }
  std::vector<double> Hinv;
  if (!InvertToFull(H, nfree, Hinv)) {
    ReportError(kSingularCovariance);
    SetExitCode(ExitCode::kSingularMatrix);
    return;
  }
  // Uses the gradient and the inverse outer product over the free parameters, before the expansion
  // to the full set.
  StoreLmStatistic(g.data(), Hinv.data(), nfree);
  // The information over the free parameters.
  std::vector<double> info(room, 0.0), work(room, 0.0);
  std::copy(d.information.begin(), d.information.end(), info.begin());
  const bool restricted = nfree != np || RestrictionsInForce(table);
  if (restricted) MapToFreeParameters(table, info.data(), np, work.data(), nfree, 2);
  std::vector<double> Iinv;
  if (!InvertToFull(info, nfree, Iinv)) ReportError(kSingularCovariance);
  // V = I^-1 H I^-1 = (I H^-1 I)^-1.
  std::vector<double> Ifull(info);
  UnpackSymmetricMatrix(Ifull.data(), nfree);
  // Holds I H^-1 I, the inverse of the wanted covariance, as a packed lower triangle because it is
  // symmetric.
  std::vector<double> A(Z(nfree) * Z(nfree + 1) / 2 + 1, 0.0);
  {
    auto at = [&](const std::vector<double>& m, int i, int j) {
      return m[Z(i - 1) * Z(nfree) + Z(j)];
    };
    std::size_t k = 0;
    for (int i = 1; i <= nfree; ++i)
      for (int j = 1; j <= i; ++j) {
        double v = 0.0;
        for (int a = 1; a <= nfree; ++a)
          for (int c = 1; c <= nfree; ++c) v += at(Ifull, i, a) * at(Hinv, a, c) * at(Ifull, c, j);
        A[++k] = v;
      }
  }
  std::vector<double> Vfree;
  if (!InvertToFull(A, nfree, Vfree)) {
    ReportError(kSingularCovariance);
    SetExitCode(ExitCode::kSingularMatrix);
    return;
  }
  // The full parameters and V (restricted parameters: zero rows and columns).
  std::vector<double> p(room, 0.0), Vp(room, 0.0);
  // The free estimates go in first and are then spread over the full positions in place, with the
  // restricted values filled in.
  for (int i = 1; i <= nfree; ++i) p[Z(i)] = b[Z(i)];
  ExpandRestrictedParameters(table, p.data(), work.data(), np, 1);
  {
    std::size_t k = 0;
    // Packs the lower triangle again, since the expansion works on packed matrices; the result is
    // unpacked to full rows afterwards.
    for (int i = 1; i <= nfree; ++i)
      for (int j = 1; j <= i; ++j) Vp[++k] = Vfree[Z(i - 1) * Z(nfree) + Z(j)];
  }
  ExpandRestrictedParameters(table, Vp.data(), work.data(), np, 2);
  UnpackSymmetricMatrix(Vp.data(), np);
  auto V = [&](int i, int j) { return Vp[Z(i - 1) * Z(np) + Z(j)]; };
  // The criterion is the negative of the log-likelihood.
  const double logL = -F;

  WriteGarchBox(run, p, Vp, logL);

  // The equilibrium variance and its delta-method variance.
  double sum_lags = 0.0;
  // Deltas and alphas lie next to each other after alpha0, so one loop sums both. With alpha0 =
  // 0.1, delta = 0.8 and alpha = 0.1 the denominator is 0.1 and the equilibrium variance 1.
  for (int i = 1; i <= P + Q; ++i) sum_lags += p[Z(a0 + i)];
  const double denom = 1.0 - sum_lags;
  const double equil = p[Z(a0)] / denom;
  std::vector<double> grad(Z(np) + 1, 0.0);
  // Derivatives of a0/(1 - sum): 1/denom by alpha0 and a0/denom^2 by a lag term. At 0.1, 0.8 and
  // 0.1 both come to 10.
  grad[Z(a0)] = 1.0 / denom;
  for (int i = 1; i <= P + Q; ++i) grad[Z(a0 + i)] = p[Z(a0)] / (denom * denom);
  double equil_var = 0.0;
  for (int i = 1; i <= np; ++i)
    for (int j = 1; j <= np; ++j) equil_var += grad[Z(i)] * V(i, j) * grad[Z(j)];

  EstimationResult r;
  // The table has one row more than the model has parameters, for the equilibrium variance. Its
  // covariances with the parameters stay 0; its own variance goes to the last element, k*k.
  const int k = np + 1;
  r.b.assign(Z(k) + 1, 0.0);
  r.V.assign(Z(k) * Z(k) + 1, 0.0);
  for (int i = 1; i <= np; ++i) {
    r.b[Z(i)] = p[Z(i)];
    for (int j = 1; j <= np; ++j) r.V[Z(i - 1) * Z(k) + Z(j)] = V(i, j);
  }
  r.b[Z(k)] = equil;
  r.V[Z(k) * Z(k)] = equil_var;
  LabelTable(run, r);
  // Means are given for the regressors, and the other rows keep 0.
  r.aux.assign(Z(k) + 2, 0.0);
  for (int i = 1; i <= K; ++i) r.aux[Z(i)] = run.means[Z(i)];
  // B and VARB: the mean equation.
  const int km = K + M;
  r.stored.k = km;
  r.stored.b.assign(Z(km) + 1, 0.0);
  r.stored.V.assign(Z(km) * Z(km) + 1, 0.0);
  for (int i = 1; i <= km; ++i) {
    r.stored.b[Z(i)] = p[Z(i)];
    for (int j = 1; j <= km; ++j) r.stored.V[Z(i - 1) * Z(km) + Z(j)] = V(i, j);
  }
  // Slot 0 is a filler. The variance parameters follow in table order, then the equilibrium
  // variance.
  r.stored.third.assign(1, 0.0);
  for (int i = a0; i <= np; ++i) r.stored.third.push_back(p[Z(i)]);
  r.stored.third.push_back(equil);
  r.stored.third_name = "VARIANCE";
  r.table_entry.label = "GARCH_PQ";
  r.table_entry.statistics = {{"Log-L", logL}, {"Log-L(0)", run.logL0}};
  double sum_delta = 0.0;
  for (int i = 1; i <= P; ++i) sum_delta += p[Z(a0 + i)];
  // The average squared residual of the mean equation at the final estimates; the in-mean form
  // takes gamma times the equilibrium variance off as well.
  const double S0 = d.sum_of_squares / n;
  const double sumsq = d.sum_of_squares;
  // R-squared compares the residual sum of squares with (n - 1) sy^2, the total sum of squares
  // about the mean.
  r.scalars = {{kScalarSsqrd, S0 / (1.0 - sum_delta)},
               {kScalarS, std::sqrt(S0 / (1.0 - sum_delta))},
               {kScalarSumsqdev, sumsq},
               {kScalarRho, 0.0},
               {kScalarRsqrd, 1.0 - sumsq / ((n - 1) * run.sy * run.sy)},
               {kScalarSy, run.sy},
               {kScalarYbar, run.ybar},
               {kScalarDegfrdm, static_cast<double>(n - M - K)},
               {kScalarNreg, static_cast<double>(n)},
               {kScalarLmda, 0.0},
               {kScalarTheta, 0.0},
               {kScalarKreg, static_cast<double>(K + M)},
               {kScalarLogl, logL}};
  r.exit_code = ExitCode::kFinished;
  // PARTIALS and SIMULATE: the mean equation as a linear function, with s after it. The
  // in-mean form keeps none: its function needs h(t), which no data variable holds.
  if (M == 0) {
    r.partials.type = kPartialsLinearFunction;
    r.partials.b.assign(r.stored.b.begin(), r.stored.b.end());
    // Without the in-mean term the stored vector holds slots 0 to K, so s lands in slot K + 1.
    r.partials.b.push_back(std::sqrt(S0 / (1.0 - sum_delta)));
    r.partials.V = r.stored.V;
    r.partials.list = run.reg;
    r.partials.m1 = K;
    r.partials.m2 = K;
  }
  if (!PublishEstimates(r)) return;

  // Comes after the publishing, so a run whose estimates could not be published leaves the data
  // variables as they were.
  KeepGarchSeries(run, p, Vp, b, nfree);
}

}  // namespace tbk

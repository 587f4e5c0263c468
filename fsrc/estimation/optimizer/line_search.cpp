// The line search, the step choice, the convergence test and the iteration trace of the
// shared optimiser (optimizer.cpp), with the iteration display they feed. Lines are written
// only at the output levels that ask for them, so an ordinary search formats nothing.
#include "fsrc/estimation/optimizer/line_search.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr double kInvalid = std::numeric_limits<double>::infinity();
constexpr int kTryLinePageLimit = 50;

std::string Rule(char c) {
  return std::string(57, c);
}

// A try line of the line search (output level 4), on a fresh page when this one is full.
void WriteTryLine(int try_number, double F, double t, double s) {
  if (OutputFileState.lines_written > kTryLinePageLimit) WriteResultsHeader(0);
  WriteOutputFormat("('Try =',I3,' F=',D11.4,' Step=',D11.4,' Slope=',D11.4)",
                    {try_number, F, t, s});
}

double Dot(const double* x, const double* y, int n) {
  double sum = 0.0;
  for (int i = 1; i <= n; ++i) sum += x[i] * y[i];
  return sum;
}

// btrial := b + t * dir.
void StepTo(int n, const double* b, double t, const double* dir, double* btrial) {
  for (int i = 1; i <= n; ++i) btrial[i] = b[i] + t * dir[i];
}

// One evaluation of the search. A value or slope that is not a finite number counts as a
// failed evaluation: the search must never step on towards it.
void Evaluate(int n, const double* btrial, double& Fnew, double* gtrial, const double* dir,
              int& err, double* H, const CriterionData& data, int code, double& slope) {
  CriterionOutput out{.g = Vec1<double>(gtrial, n), .H = Vec1<double>(H, n)};
  EvaluateModelCriterion(code, {}, Vec1<const double>(btrial, n), out, data);
  Fnew = out.F;
  err = out.err;
  slope = 0.0;
  if (err != 0) return;
  slope = Dot(gtrial, dir, n);
  if (!std::isfinite(Fnew) || !std::isfinite(slope)) err = 1;
}

}  // namespace

bool SearchOutputOn() {
  return OutputSwitches.OutputSuppressed == 0;
}

// ---------------------------------------------------------------- step choice

void CubicInterpolationStep(const LineSearchPoint& P, const LineSearchPoint& Q,
                            LineSearchPoint& out, int& fail) {
  fail = 1;
  const double h = Q.t - P.t;
  if (std::fabs(h) < 1e-100) return;
  const double z = 3.0 * (P.F - Q.F) / h + P.s + Q.s;
  double t;
  if (std::fabs(2.0 * z + P.s + Q.s) < 5e-6 || z * z - P.s * Q.s <= 0.0) {
    const double d = Q.s - P.s;  // secant step on the slopes
    if (std::fabs(d) < 1e-100) return;
    t = P.t - h * P.s / d;
  } else {
    const double w = std::sqrt(z * z - P.s * Q.s);
    const double d = Q.s - P.s + 2.0 * w;
    if (std::fabs(d) < 1e-100) return;
    t = P.t + h * (1.0 - (Q.s - z + w) / d);
  }
  if (!std::isfinite(t)) return;
  out.t = t;
  fail = 0;
}

int ChooseLineSearchStep(const LineSearchPoint& R0, LineSearchPoint& R1, LineSearchPoint& R2,
                         LineSearchPoint& R3, LineSearchPoint& D, int& bracket, double& step,
                         bool interpolate) {
  const double t = D.t;
  const bool small = std::fabs(D.s) < 0.1 * std::fabs(R0.s);
  const bool rose = D.F > R0.F;
  const bool positive = D.s > 0.0;
  const bool rising_slopes = D.s > R2.s && R1.s <= R2.s;
  int fail = 0;
  if ((small || positive) && rose) {
    R1 = R0;
    R2 = R0;
    if (!positive || !interpolate) {
      bracket = 0;
      D.t = 0.75 * t;
      return kLineSearchTryAgain;
    }
    // Overshot: the minimum lies between 0 and t. The cubic through both ends places it, kept
    // between a hundredth and three quarters of t; shrinking a quarter at a time would take
    // ten or more tries to reach a step a tenth as long.
    bracket = 1;
    R3 = D;
    LineSearchPoint estimate = D;
    CubicInterpolationStep(R0, R3, estimate, fail);
    D.t = fail != 0 ? 0.75 * t : std::clamp(estimate.t, 0.01 * t, 0.75 * t);
    return kLineSearchTryAgain;
  }
  if (small) {
    step = t;
    return kLineSearchAccept;
  }
  if (positive) {
    bracket = 1;
    R3 = D;
    CubicInterpolationStep(R2, R3, D, fail);
    if (fail != 0) D.t = 2.0 * t;
    return kLineSearchTryAgain;
  }
  R1 = R2;
  R2 = D;
  fail = 1;
  if (bracket == 1)
    CubicInterpolationStep(R2, R3, D, fail);
  else if (rising_slopes)
    CubicInterpolationStep(R1, R2, D, fail);
  if (fail != 0) D.t = 2.0 * t;
  return kLineSearchTryAgain;
}

// ---------------------------------------------------------------- line search

void RunLineSearch(int n, const double* b, double* btrial, const double* g, double* gtrial,
                   double* dir, double F0, double& Fnew, int& err, double* H,
                   const CriterionData& data, int code, double& step, bool interpolate) {
  err = 0;
  const double dd = std::max(Dot(dir, dir, n), 1e-40);
  const double scale = 1.0 / std::sqrt(dd);
  for (int i = 1; i <= n; ++i) dir[i] *= scale;

  const bool show = OptimizerSettings.output_level >= 4 && SearchOutputOn();
  const LineSearchPoint R0{0.0, Dot(g, dir, n), F0};
  LineSearchPoint R1 = R0, R2 = R0, R3 = R0, D = R0;
  int bracket = 0;
  bool have_good = false;
  double last_good = 0.0;
  double t = step;
  double slope = 0.0;

  OptimizerSettings.line_search_try = 0;
  SendIterationRecord(1, 0, "", R0.t, R0.s, R0.F);
  if (show) {
    WriteOutputLine("Line Search" + std::string(46, '-'));
    WriteTryLine(0, F0, 0.0, R0.s);
  }
  for (int attempt = 1; attempt <= kLineSearchTries; ++attempt) {
    OptimizerSettings.line_search_try = attempt;
    StepTo(n, b, t, dir, btrial);
    if (StopFlag.load() == 1) {
      err = 1;
      Fnew = kInvalid;
      return;
    }
    Evaluate(n, btrial, Fnew, gtrial, dir, err, H, data, code, slope);
    if (StopFlag.load() == 1) {
      // The stop request ends the search; the point is not taken.
      err = 1;
      Fnew = kInvalid;
      return;
    }
    if (err != 0) {
      SendIterationRecord(2, attempt, "", t, 0.0, 0.0);
      if (show) WriteTryLine(attempt, 0.0, t, 0.0);
      if (have_good) {
        StepTo(n, b, last_good, dir, btrial);
        Evaluate(n, btrial, Fnew, gtrial, dir, err, H, data, code, slope);
        if (err != 0) Fnew = kInvalid;
        return;
      }
      t *= 0.5;
      continue;
    }
    have_good = true;
    last_good = t;
    D = LineSearchPoint{t, slope, Fnew};
    SendIterationRecord(1, attempt, "", D.t, D.s, D.F);
    if (show) WriteTryLine(attempt, Fnew, t, slope);
    // The accepted point is the one just evaluated: its value, gradient and curvature stand.
    if (ChooseLineSearchStep(R0, R1, R2, R3, D, bracket, step, interpolate) == kLineSearchAccept)
      return;
    t = D.t;
  }
  // Out of tries: the last evaluation stands when it succeeded.
  if (err != 0) Fnew = kInvalid;
  err = 2;
}

// ---------------------------------------------------------------- convergence test

int TestOptimizerConvergence(const double* b, const double* g, const double* dir, double& Fold,
                             double Fnew, int n) {
  const OptimizerSettingsRecord& s = OptimizerSettings;
  // A measure that is not a number never passes its test.
  const double gn = std::sqrt(std::fabs(Dot(dir, g, n)));
  const bool gradient_met = gn <= s.gradient_tolerance;
  const double fc = std::fabs(Fold - Fnew);
  const bool function_met = s.function_tolerance >= 1e-12 && fc <= s.function_tolerance;
  double pc = 0.0;
  bool parameters_met = s.parameter_tolerance >= 1e-12;
  for (int i = 1; i <= n; ++i) {
    const double r = std::fabs(dir[i]) / std::max(std::fabs(b[i]), 1e-6);
    if (!(r <= s.parameter_tolerance)) parameters_met = false;
    if (!(r <= pc)) pc = r;
  }
  const bool converged = gradient_met || function_met || parameters_met;

  OptimizerSettings.convergence_values[1] = gn;
  OptimizerSettings.convergence_values[2] = fc;
  OptimizerSettings.convergence_values[3] = pc;
  SendIterationRecord(4, s.current_iteration, "", gn, fc, pc);

  if (s.output_level > 0 && SearchOutputOn()) {
    auto mark = [](bool met, std::string_view text) {
      return met ? text : std::string_view("                 ");
    };
    WriteOutputFormat("('Convergence criteria at iteration',I4,'...')", {s.current_iteration});
    WriteOutputFormat("(A25,D15.6,A17)",
                      {"Gradient norm            ", gn, mark(gradient_met, "[Grdnt Converged]")});
    WriteOutputFormat("(A25,D15.6,A17)",
                      {"Function change          ", fc, mark(function_met, "[Funcn Converged]")});
    WriteOutputFormat("(A25,D15.6,A17)",
                      {"Maximum parameter change ", pc, mark(parameters_met, "[Parms Converged]")});
  }
  if (converged && SearchOutputOn()) {
    WriteOutputLine("Iterative procedure has converged");
    if (s.output_level > 0) WriteOutputLine(Rule('-'));
  }
  Fold = Fnew;
  return converged ? 1 : 0;
}

// ---------------------------------------------------------------- iteration trace

void TraceOptimizerIteration(const double* b, double* g, int n, int iteration, double F) {
  g[n + 1] = F;
  SendIterationRecord(3, iteration, "", g[n + 1], g[n + 2], g[n + 3]);
  if (OptimizerSettings.output_level < 2 || !SearchOutputOn()) return;
  WriteOutputLine(Rule('='));
  WriteOutputFormat("('Current iteration',I5)", {iteration});
  if (n <= 10) {
    WriteOutputLine("Parameter          Value      Derivative");
    for (int i = 1; i <= n; ++i) WriteOutputFormat("('B(',I3.3,')',D18.6,D16.6)", {i, b[i], g[i]});
  } else {
    auto block = [n](std::string_view title, const double* x) {
      WriteOutputLine(std::string(title) + std::string(52, '-'));
      for (int first = 1; first <= n; first += 4) {
        std::array<recio::FormatItem, 4> items{0.0, 0.0, 0.0, 0.0};
        const int count = std::min(4, n - first + 1);
        for (int k = 0; k < count; ++k) items[static_cast<std::size_t>(k)] = x[first + k];
        WriteOutputFormat("(4D12.5)", std::span<const recio::FormatItem>(
                                          items.data(), static_cast<std::size_t>(count)));
      }
    };
    block("Parms", b);
    block("Dervs", g);
  }
  WriteOutputFormat("('Function value          ',D16.6)", {F});
}

}  // namespace tbk

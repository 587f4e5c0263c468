// The decomposition of a change in an average function.
#include "fsrc/estimation/effects/decomposition.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/number_formats.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "fsrc/estimation/effects/predictions.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

DecompositionAverages LastAverages;  // of the last decomposition, for LastDecomposition

constexpr int kSmallestSample = 3;  // a sample needs more observations than this
constexpr double kRoundingLevel = 1e-12;

bool Weighted(double w) {
  return w > 0.0 && w < 1.0;
}

// The 12-character number of a value.
std::string Number(double x) {
  std::string s = FormatNumber12(x);
  s.resize(12, ' ');
  return s;
}

}  // namespace

const DecompositionAverages& LastDecomposition() {
  return LastAverages;
}

void InstallDecompositionSetup(int i, double w) {
  PartialsModelSetupRecord& s = PartialsModelSetup;
  const TwoSampleSetupStoreRecord& t = s.two_sample;
  auto slot = [&](int k) -> const std::vector<double>& { return t.b[static_cast<std::size_t>(k)]; };
  auto theta = [&](const Table<double, kTwoSamples>& v, int k) {
    return v[static_cast<std::size_t>(k)];
  };
  const int kept = std::min(s.K, kPartialsCoefficientLimit);
  if (static_cast<int>(s.b.size()) < kept + 1) s.b.resize(static_cast<std::size_t>(kept + 1), 0.0);
  auto coefficient = [](const std::vector<double>& v, int j) {
    return j < static_cast<int>(v.size()) ? v[static_cast<std::size_t>(j)] : 0.0;
  };
  if (i == 3 && Weighted(w)) {
    s.theta1 = w * theta(t.theta1, 1) + (1.0 - w) * theta(t.theta1, 2);
    s.theta2 = w * theta(t.theta2, 1) + (1.0 - w) * theta(t.theta2, 2);
    for (int j = 1; j <= kept; ++j)
      s.b[static_cast<std::size_t>(j)] =
          w * coefficient(slot(1), j) + (1.0 - w) * coefficient(slot(2), j);
    return;
  }
  const int k = std::clamp(i, 1, kTwoSamples);
  s.theta1 = theta(t.theta1, k);
  s.theta2 = theta(t.theta2, k);
  for (int j = 1; j <= kept; ++j) s.b[static_cast<std::size_t>(j)] = coefficient(slot(k), j);
}

void DecomposeAverageFunction(int variable, int va, int vb, double w, int& err) {
  err = 0;
  PartialsModelSetupRecord& s = PartialsModelSetup;
  if (s.two_sample.sample != kTwoSamples || s.two_sample.b[kTwoSamples].empty()) {
    ReportErrorText(784, "DECOMPOSE must be preceded by model setup", err);
    return;
  }
  DecompositionAverages a;
  std::string label;
  for (int c = 1; c <= 3; ++c) {
    InstallDecompositionSetup(c, w);
    LabelModelFunction(1, 0, 0, label);
    for (int sample = 1; sample <= 2; ++sample) {
      const int want = sample == 1 ? va : vb;
      WalkSample(DataAreaShape.SampleCount, [&](int) {
        const double v = CurrentObservation[static_cast<std::size_t>(variable)];
        if (!(std::fabs(v) < 2e9) || static_cast<int>(std::trunc(v)) != want) return;
        if (PredictionHooks.evaluate_user_function == nullptr) return;
        double f = 0.0;
        int e = 0;
        PredictionHooks.evaluate_user_function(f, s.b.data(), e);
        if (e != 0) return;
        a.F[c][sample] += f;
        if (c == 3) ++(sample == 1 ? a.Na : a.Nb);
      });
    }
  }
  if (a.Na <= kSmallestSample || a.Nb <= kSmallestSample) {
    ReportErrorText(784, "Sample size too small for decomposition", err);
    return;
  }
  for (int c = 1; c <= 3; ++c) {
    a.F[c][1] /= a.Na;
    a.F[c][2] /= a.Nb;
  }
  LastAverages = a;

  EngineName name;
  GetVariableName(variable, name);
  const std::string nm(name.padded());
  const std::string ya(1, va >= 0 && va <= 9 ? static_cast<char>('0' + va) : '1');
  const std::string yb(1, vb >= 0 && vb <= 9 ? static_cast<char>('0' + vb) : '0');
  const std::string close = ")";
  auto F = [&](int c, int sample) { return a.F[c][sample]; };
  const std::string mark[4] = {"", "(a,", "(b,", "(*,"};

  WriteOutputLine("");
  ClearPageBuffer();
  const std::string rule = recio::FormatLine("(67('-'),13X)");
  PutPageBufferLine(rule);
  PutPageBufferLine("Decomposition of Changes in Average Functions");
  PutPageBufferLine(
      recio::FormatLine("('Model Used in Computations = ',A40)", {label.substr(0, 40)}));
  PutPageBufferLine(recio::FormatLine("(15X,'Sample is',1X,A8,'=',I2,9X,A8,'=',I2,5X,'Sample')",
                                      {nm, va, nm, vb}));
  PutPageBufferLine(recio::FormatLine(
      "('Estimates Based on',16X,'(',A1,')',17X,'(',A1,')',6X,'Size')", {ya, yb}));
  for (int c = 1; c <= 3; ++c) {
    const std::string fa = Number(F(c, 1)), fb = Number(F(c, 2));
    if (c < 3) {
      const std::string& letter = c == 1 ? ya : yb;
      PutPageBufferLine(recio::FormatLine("(A8,' =',I2,' (',A1,')',3X,2(A12,1X,A3,2A1,2X),I8)",
                                          {nm, c == 1 ? va : vb, letter, fa, mark[c], ya, close, fb,
                                           mark[c], yb, close, c == 1 ? a.Na : a.Nb}));
    } else {
      PutPageBufferLine(recio::FormatLine("(A8,8X,3X,2(A12,1X,A3,2A1,2X),I8)",
                                          {Weighted(w) ? "Weighted" : "Pooled  ", fa, mark[3], ya,
                                           close, fb, mark[3], yb, close, a.Na + a.Nb}));
    }
  }
  const TwoSampleSetupStoreRecord& t = s.two_sample;
  PutPageBufferLine("Wald Test of Difference in the Two Coefficient Vectors");
  PutPageBufferLine(recio::FormatLine("('Chi squared[',I3,'] = ',F15.4,3X,', P Value = ',F6.4)",
                                      {t.df, t.wald, t.p_value}));
  PutPageBufferLine(rule);

  const double T = F(1, 1) - F(2, 2);
  // A total change at the rounding level of the averages counts as none: its percentages
  // are not defined and are left blank.
  const bool shown =
      std::fabs(T) > kRoundingLevel * std::max({1.0, std::fabs(F(1, 1)), std::fabs(F(2, 2))});
  auto pct = [&](double part) { return shown ? 100.0 * part / T : 0.0; };
  // The percentage field is left blank when the total change is 0.
  auto blank_percent = [&](std::string line) {
    if (shown) return line;
    const std::size_t open = line.rfind('(');
    const std::size_t end = line.rfind("%)");
    if (open != std::string::npos && end != std::string::npos && end > open)
      for (std::size_t q = open + 1; q < end; ++q) line[q] = ' ';
    return line;
  };
  PutPageBufferLine(blank_percent(recio::FormatLine(
      "('Total Change in Function    (a,',A1,') - (b,',A1,') = ',A12,' ( 100.00%)')",
      {ya, yb, Number(T)})));
  // (label, data or beta, first mark c/s, second mark c/s, value, joiner)
  auto part = [&](const char* lab, const char* what, int c1, const std::string& s1, int c2,
                  const std::string& s2, double value, const char* joiner) {
    PutPageBufferLine(blank_percent(recio::FormatLine(
        "(A9,' | ','Due to ',A8,1X,A3,2A1,' - ',A3,A1,A4,A12,1X,'(',F7.2,'%)')",
        {lab, what, mark[c1], s1, close, mark[c2], s2, joiner, Number(value), pct(value)})));
  };
  const char* data = "data is ";
  const char* beta = "beta is ";
  part("Oaxaca   ", data, 1, ya, 1, yb, F(1, 1) - F(1, 2), ") = ");
  part("Blinder  ", beta, 1, yb, 2, yb, F(1, 2) - F(2, 2), ") = ");
  part("Daymont  ", data, 2, ya, 2, yb, F(2, 1) - F(2, 2), ") = ");
  part("Andrisani", beta, 1, ya, 2, ya, F(1, 1) - F(2, 1), ") = ");
  part("Daymont  ", data, 2, ya, 2, yb, F(2, 1) - F(2, 2), ") = ");
  part("Andrisani", beta, 1, yb, 2, yb, F(1, 2) - F(2, 2), ") = ");
  const double function = F(1, 1) - F(2, 1) - F(1, 2) + F(2, 2);
  PutPageBufferLine(
      recio::FormatLine("(A9,' | ','Due to ',A8,1X,A3,2A1,' - ',A3,2A1)",
                        {"(3 Fold) ", "function", mark[1], ya, close, mark[2], ya, close}));
  PutPageBufferLine(blank_percent(recio::FormatLine(
      "(A9,' | ','               ',1X,A3,2A1,' - ',A3,2A1,' = ',A12,1X,'(',F7.2,'%)')",
      {"         ", mark[1], yb, close, mark[2], yb, close, Number(function), pct(function)})));
  part("Ransom   ", data, 3, ya, 3, yb, F(3, 1) - F(3, 2), ") = ");
  const double neumark = (F(1, 1) - F(3, 1)) + (F(3, 2) - F(2, 2));
  part("Oaxaca   ", beta, 1, ya, 3, ya, neumark, ") + ");
  PutPageBufferLine(recio::FormatLine("(A9,' | ','       ',A8,1X,A3,2A1,' - ',A3,2A1)",
                                      {"Neumark  ", beta, mark[3], yb, close, mark[2], yb, close}));
  PutPageBufferLine(rule);
  FlushPageBuffer();
}

}  // namespace tbk

// The correlation step (see correlations.h).
#include "fsrc/descriptive/correlations.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

bool IsExcluded(double x) {
  return IsMissingValue(x) || (x > -888.01 && x < -887.99);
}

// A name with its blanks squeezed out, right-justified in 8 characters.
std::string Squeezed(const std::string& name) {
  std::string s;
  for (char c : name)
    if (c != ' ') s += c;
  s.resize(8, ' ');
  RightJustifyText(std::span<char>(s.data(), 8));
  return s;
}

std::string NameOf(int v) {
  EngineName name;
  GetVariableName(v, name);
  return std::string(name.padded());
}

}  // namespace

void PrintCorrelationMatrix(std::span<const double> a, int nr, int nc, std::span<const int> rowidx,
                            std::span<const int> colidx, std::span<const std::string> names,
                            const std::string& title, int mode) {
  auto name = [&](int index) {
    return index >= 1 && index <= static_cast<int>(names.size()) ? names[At(index - 1)]
                                                                 : std::string();
  };
  const int rb = (nr - 1) / 8 + 1, cb = (nc - 1) / 8 + 1;
  if (mode == 1 && title.find_first_not_of(' ') != std::string::npos) WriteOutputLine(title);
  std::string corner = mode == 0 ? std::string("Cor.Mat.") : name(nr + nc + 1).substr(0, 8);
  corner.resize(8, ' ');
  for (int r = 1; r <= rb; ++r) {
    for (int c = 1; c <= (mode == 0 ? r : cb); ++c) {
      const int c0 = 8 * c - 7, c1 = std::min(8 * c, nc), m = c1 - c0 + 1;
      const std::string rule = "--------+" + std::string(static_cast<std::size_t>(9 * m - 1), '-');
      std::string head = corner + "|";
      for (int j = c0; j <= c1; ++j)
        head += (j == c0 ? "" : " ") + Squeezed(name(colidx[At(j - 1)]));
      WriteOutputLine(rule);
      WriteOutputLine(head);
      WriteOutputLine(rule);
      for (int i = 8 * r - 7; i <= std::min(8 * r, nr); ++i) {
        std::string line = Squeezed(name(rowidx[At(i - 1)])) + "|";
        for (int j = c0; j <= c1; ++j) {
          const double v = a[static_cast<std::size_t>((i - 1) * nc + (j - 1))];
          line += recio::FormatLine(
              j == c0 ? (mode == 0 ? "(F8.5)" : "(F8.4)") : (mode == 0 ? "(F9.5)" : "(F9.4)"), {v});
        }
        WriteOutputLine(line);
      }
    }
  }
  WriteOutputLine("");
}

void PrintCovarianceMatrix(std::span<const double> a, int n, std::span<int> idx,
                           const std::string& label) {
  const bool covariance = n > 0;
  n = std::abs(n);
  for (int& v : idx) v = std::abs(v);
  std::string corner = label.substr(0, std::min<std::size_t>(label.size(), 8));
  if (corner.find_first_not_of(' ') == std::string::npos) {
    EngineName third;
    GetMatrixName(3, third);
    corner = third.upper().trimmed() == "SIGMA" ? "   Sigma" : "Matrix  ";
  }
  corner.resize(8, ' ');
  // Fields of 12 characters over columns 9-20, 21-32, ..., the "|" in column 9.
  auto fields = [&](const std::string& first, const std::vector<std::string>& cells) {
    std::string line = first;
    line.resize(8, ' ');
    for (const std::string& cell : cells) {
      std::string t = cell;
      while (!t.empty() && t.back() == ' ') t.pop_back();
      while (!t.empty() && t.front() == ' ') t.erase(t.begin());
      if (t.size() > 12) t.resize(12);
      line += std::string(12 - t.size(), ' ') + t;
    }
    if (line.size() < 9) line.resize(9, ' ');
    line[8] = '|';
    return line;
  };
  const int blocks = (n - 1) / 6 + 1;
  const std::string rule = "--------+" + std::string(71, '-');
  bool first = true;
  for (int r = 1; r <= blocks; ++r) {
    const int r0 = 6 * r - 5, r1 = std::min(6 * r, n);
    for (int c = 1; c <= r; ++c) {
      const int c0 = 6 * c - 5, c1 = std::min(6 * c, n);
      // A fresh page before the first block and before a block that would not fit.
      if (first ||
          (OutputFileState.open != 0 && OutputFileState.lines_written + (r1 - r0 + 6) > 53))
        WriteResultsHeader(0);
      if (!first) WriteOutputLine("");
      WriteOutputFormat("(A12,'matrix ',A12)",
                        {std::string(covariance ? "Covariance  " : "Correlation "),
                         std::string(first ? "            " : "continued   ")});
      first = false;
      std::vector<std::string> names;
      for (int j = c0; j <= c1; ++j) names.push_back(Squeezed(NameOf(idx[At(j - 1)])));
      WriteBlankLineToFile();
      WriteOutputLine(rule);
      WriteOutputLine(fields(corner, names));
      WriteOutputLine(rule);
      for (int i = r0; i <= r1; ++i) {
        std::vector<std::string> cells;
        const int last = r == c ? std::min(i, c1) : c1;
        for (int j = c0; j <= last; ++j)
          cells.push_back(recio::FormatLine(covariance ? "(G12.4)" : "(F12.5)",
                                            {a[static_cast<std::size_t>((i - 1) * n + (j - 1))]}));
        WriteOutputLine(fields(Squeezed(NameOf(idx[At(i - 1)])), cells));
      }
    }
  }
}

std::vector<double> ComputeCorrelations(std::vector<int>& vars, const std::vector<int>& counts,
                                        int weight_variable, double factor, int request) {
  if (request == 0) return {};
  const int listed = static_cast<int>(vars.size());
  std::vector<int> kept;
  for (int i = 0; i < listed; ++i)
    if (counts[At(i)] > 2) kept.push_back(vars[At(i)]);
  const bool dropped = static_cast<int>(kept.size()) < listed;
  vars = kept;
  WriteOutputLine("");
  WriteOutputFormat("('Correlations computed for ',I3,' variables.')", {listed});
  if (static_cast<int>(vars.size()) < DataAreaShape.VariableCount) {
    if (vars.size() <= 1) {
      WriteOutputLine("No variables have more than 2 useable observations");
      return {};
    }
    if (dropped) WriteOutputLine("See DSTAT for (dropped) variables with no valid observations.");
  }
  if (vars.size() > 220) {
    WriteOutputLine("Can only compute correlations for up to 220 variables.");
    vars.resize(220);
  }
  const int k = static_cast<int>(vars.size());
  std::vector<double> mean(static_cast<std::size_t>(k), 0.0);
  std::vector<char> included;
  int excluded = 0, used = 0;
  double sw = 0.0;
  auto weight_of = [&](double& w) {
    if (weight_variable <= 1) {
      w = 1.0;
      return true;
    }
    const double raw = CurrentObservation[At(weight_variable)];
    if (IsExcluded(raw)) return false;
    w = raw * factor;
    return true;
  };
  const int observations = WalkSample(DataAreaShape.SampleCount, [&](int) {
    double w = 0.0;
    bool ok = weight_of(w);
    for (int i = 0; ok && i < k; ++i)
      if (IsExcluded(CurrentObservation[At(vars[At(i)])])) ok = false;
    included.push_back(ok ? 1 : 0);
    if (!ok) {
      ++excluded;
      return;
    }
    ++used;
    sw += w;
    for (int i = 0; i < k; ++i) mean[At(i)] += w * CurrentObservation[At(vars[At(i)])];
  });
  if (weight_variable <= 1)
    WriteOutputFormat("('Used',I7,' observations. ')", {used});
  else
    WriteOutputFormat("('Used',I7,' observations. ',A17,F12.4)", {used, "Sum of weights = ", sw});
  if (excluded > 0) {
    WriteOutputLine("Covariances and/or Correlations Using Listwise Deletion");
    WriteOutputFormat("('Missing values removed',I7,' of',I7,' observations.')",
                      {excluded, observations});
  }
  if (used <= 2) {
    const std::string stars(57, '*');
    WriteOutputLine(stars);
    WriteOutputLine("After listwise deletion, your sample has no observations.");
    WriteOutputLine("Use DSTAT;Rhs=<your list>$ to see counts of missing data.");
    WriteOutputLine("Note:This can occur even if all variables have some data.");
    WriteOutputLine(stars);
    return {};
  }
  for (double& m : mean) m /= sw;
  std::vector<double> a(static_cast<std::size_t>(k) * k, 0.0);
  WalkSample(DataAreaShape.SampleCount, [&](int t) {
    if (included[At(t - 1)] == 0) return;
    double w = 0.0;
    weight_of(w);
    for (int i = 0; i < k; ++i) {
      const double di = CurrentObservation[At(vars[At(i)])] - mean[At(i)];
      for (int j = 0; j <= i; ++j)
        a[static_cast<std::size_t>(i * k + j)] +=
            w * di * (CurrentObservation[At(vars[At(j)])] - mean[At(j)]);
    }
  });
  for (int i = 0; i < k; ++i)
    for (int j = 0; j <= i; ++j) {
      double& v = a[static_cast<std::size_t>(i * k + j)];
      v /= sw - 1.0;
      a[static_cast<std::size_t>(j * k + i)] = v;
    }
  if (request == 1 || request == 3) {
    std::vector<int> idx = vars;
    PrintCovarianceMatrix(a, k, idx, "CovMatrx");
  }
  if (request == 1) return a;
  std::vector<double> s(static_cast<std::size_t>(k));
  for (int i = 0; i < k; ++i)
    s[At(i)] = std::sqrt(std::fabs(a[static_cast<std::size_t>(i * k + i)]));
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j) {
      const double d = s[At(i)] * s[At(j)];
      double& v = a[static_cast<std::size_t>(i * k + j)];
      v = d > 1e-60 ? v / d : 0.0;
    }
  // The names of the variables by variable number (index v names variable v).
  std::vector<std::string> names(
      static_cast<std::size_t>(*std::max_element(vars.begin(), vars.end())));
  for (int v : vars) names[At(v - 1)] = NameOf(v);
  PrintCorrelationMatrix(a, k, k, vars, vars, names, "", 0);
  return a;
}

}  // namespace tbk

// The Phillips-Perron test (see unit_root_test.h). With e the residuals, n the sample size,
// gamma_j = (1/n) sum e_t e_(t-j), lambda^2 = gamma_0 + 2 sum_(j=1..L) (1 - j/(L+1)) gamma_j,
// rho^ the last coefficient with variance v and s2 the regression's residual variance:
//   Z(rho) = n (rho^ - 1) - n^2 (v/s2) (lambda^2 - gamma_0) / 2,
//   Z(tau) = sqrt(gamma_0/lambda^2) (rho^ - 1)/sqrt(v) - (lambda^2 - gamma_0) n sqrt(v/(s2
//   lambda^2)) / 2.
#include "fsrc/linear/unit_root_test.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/workspace.h"
#include "fsrc/linear/regress_command.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

// W. A. Fuller (1976), Introduction to Statistical Time Series, Table 8.5.2 (the tau
// statistic) and Table 8.5.1 (the normalized bias), for samples of 25, 50, 100, 250, 500 and
// infinitely many observations, at 1%, 5% and 10%; the tables hold magnitudes (the critical
// values are negative).
const DickeyFullerTable kDickeyFullerTau = {{
    // no constant
    {{2.66, 1.95, 1.60},
     {2.62, 1.95, 1.61},
     {2.60, 1.95, 1.61},
     {2.58, 1.95, 1.62},
     {2.58, 1.95, 1.62},
     {2.58, 1.95, 1.62}},
    // constant
    {{3.75, 3.00, 2.63},
     {3.58, 2.93, 2.60},
     {3.51, 2.89, 2.58},
     {3.46, 2.88, 2.57},
     {3.44, 2.87, 2.57},
     {3.43, 2.86, 2.57}},
    // constant and trend
    {{4.38, 3.60, 3.24},
     {4.15, 3.50, 3.18},
     {4.04, 3.45, 3.15},
     {3.99, 3.43, 3.13},
     {3.98, 3.42, 3.13},
     {3.96, 3.41, 3.12}},
}};
const DickeyFullerTable kDickeyFullerBias = {{
    {{11.9, 7.3, 5.3},
     {12.9, 7.7, 5.5},
     {13.3, 7.9, 5.6},
     {13.6, 8.0, 5.7},
     {13.7, 8.0, 5.7},
     {13.8, 8.1, 5.7}},
    {{17.2, 12.5, 10.2},
     {18.9, 13.3, 10.7},
     {19.8, 13.7, 11.0},
     {20.3, 14.0, 11.2},
     {20.5, 14.0, 11.2},
     {20.7, 14.1, 11.3}},
    {{22.5, 17.9, 15.6},
     {25.7, 19.8, 16.8},
     {27.4, 20.7, 17.5},
     {28.4, 21.3, 18.0},
     {28.9, 21.5, 18.1},
     {29.5, 21.8, 18.3}},
}};

int DickeyFullerRow(int n) {
  if (n <= 38) return 0;
  if (n <= 75) return 1;
  if (n <= 175) return 2;
  if (n <= 375) return 3;
  if (n <= 500) return 4;
  return 5;
}

PhillipsPerronResult RunPhillipsPerronTest(int y, const int* reg, int K, int lags) {
  const RegressionFitRecord& f = RegressionFit;
  const int L = std::clamp(lags, 1, 100);
  std::vector<double> e;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    double r = CurrentObservation[At(y)];
    for (int k = 1; k <= K; ++k) r -= f.b[At(k)] * CurrentObservation[At(reg[k])];
    e.push_back(r);
  });
  PhillipsPerronResult result;
  const int count = static_cast<int>(e.size());
  result.n = count;
  const double n = f.n;
  double gamma0 = 0.0;
  for (double r : e) gamma0 += r * r;
  gamma0 /= n;
  double lambda2 = gamma0;
  for (int j = 1; j <= L && j < count; ++j) {
    double g = 0.0;
    for (int t = j; t < count; ++t)
      g += e[static_cast<std::size_t>(t)] * e[static_cast<std::size_t>(t - j)];
    lambda2 += 2.0 * (1.0 - static_cast<double>(j) / (L + 1)) * g / n;
  }
  const double rho = f.b[At(K)];
  const double v = Mat1<const double>(f.V, K, K)(K, K);
  const double s2 = f.s2;
  result.z_rho = n * (rho - 1.0) - 0.5 * n * n * (v / s2) * (lambda2 - gamma0);
  result.z_tau = std::sqrt(gamma0 / lambda2) * (rho - 1.0) / std::sqrt(v) -
                 0.5 * (lambda2 - gamma0) * n * std::sqrt(v / (s2 * lambda2));

  ClearPageBuffer();
  OutputPageBufferRecord& page = OutputPageBuffer;
  auto put = [&](const std::string& line) { page.line[At(++page.count)] = OutputLine(line); };
  const std::string rule = recio::FormatLine("('+',69('-'),'+')");
  put(rule);
  put(recio::FormatLine("('| Phillips - Perron tests for unit root',31X,'|')"));
  put(recio::FormatLine("('| Sample size  =',I6,', Number of regressors =',I5,19X,'|')",
                        {count, K}));
  put(recio::FormatLine(
      "('| Sample statistics:        Z(tau) =',F11.4,' |','Z(rho) =',F11.4,'  |')",
      {result.z_tau, result.z_rho}));
  put(recio::FormatLine("('|',27X,'------[Z(tau)]------+------[Z(rho)]------ |')"));
  put(recio::FormatLine(
      "('| 3 cases (models)',10X,'  99%    95%    90% | 99%    95%    90%   |')"));
  const char* const labels[3] = {"| 1. y(t)=ry(t-1)+u(t)     ", "| 2. y(t)=a+ry(t-1)+u(t)   ",
                                 "| 4. y(t)=a+ry(t-1)+dt+u(t)"};
  const int row = DickeyFullerRow(count);
  for (int c = 0; c < 3; ++c) {
    const double* tau = kDickeyFullerTau.value[c][row];
    const double* bias = kDickeyFullerBias.value[c][row];
    put(recio::FormatLine("(A27,3F7.2,'|',F6.2,2F7.2,' |')",
                          {labels[c], -tau[0], -tau[1], -tau[2], -bias[0], -bias[1], -bias[2]}));
  }
  put(rule);
  FlushPageBuffer();
  return result;
}

}  // namespace tbk

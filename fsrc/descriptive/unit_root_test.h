// The augmented Dickey-Fuller test of one variable over the current sample, reached through
// CALC's ADF(variable, type, lags): the regression of y(t) on y(t-1), a constant (type 2 and
// 3), a trend (type 3) and L lagged differences, and a box with DF(tau), DF(gamma) and the
// critical values of the sample-size class.
#pragma once

namespace tbk {

// The test's outcomes: done, an unstable lag polynomial, a perfect fit, too few observations,
// a singular moment matrix.
enum AdfStatus : int {
  kAdfDone = 0,
  kAdfUnstable = 2,
  kAdfPerfectFit = 3,
  kAdfTooFewObservations = 4,
  kAdfSingular = 5,
};

// variable: the slot of the tested variable; type 1 random walk, 2 with drift, 3 with drift
// and trend; lags 0..10. result is 0.0 (the statistics reach the user through the box).
// Returns the status; the box is written only for kAdfDone. During an imputation replication
// nothing is done and kAdfDone is returned.
int ComputeAugmentedDickeyFullerTest(int variable, int type, int lags, double& result);

// The statistics of the last call that returned kAdfDone (for tests and callers that want
// the numbers): DF(tau), DF(gamma) and n' = T - L - 1.
struct AdfStatistics {
  double tau = 0.0;
  double gamma = 0.0;
  int n = 0;
};
AdfStatistics LastAdfStatistics();

}  // namespace tbk

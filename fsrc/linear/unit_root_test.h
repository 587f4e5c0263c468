// The Phillips-Perron unit-root test of REGRESS;...;PPT;Pds=L$: from the residuals of the
// regression and its last coefficient (the lagged dependent variable) the statistics
// Z(tau) and Z(rho), with the Dickey-Fuller critical values for the three cases.
#pragma once

namespace tbk {

// The Dickey-Fuller critical values (magnitudes) of one statistic: by case (0 no constant,
// 1 constant, 2 constant and trend), sample-size row (25, 50, 100, 250, 500, infinity) and
// level (1%, 5%, 10%).
struct DickeyFullerTable {
  double value[3][6][3];
};
// Fuller's table of the tau statistic and of the normalized bias n (rho^ - 1).
extern const DickeyFullerTable kDickeyFullerTau;
extern const DickeyFullerTable kDickeyFullerBias;

// The row of the tables for a sample of n observations: up to 38 row 25, 39 to 75 row 50,
// 76 to 175 row 100, 176 to 375 row 250, 376 to 500 row 500, above 500 infinity (0-based).
int DickeyFullerRow(int n);

struct PhillipsPerronResult {
  double z_tau = 0.0;
  double z_rho = 0.0;
  int n = 0;
};
// The statistics after the ordinary fit of y on reg[1..K] (RegressionFit's b, V, s2, SS, n)
// with L lags (1..100), and their box written through the page buffer.
PhillipsPerronResult RunPhillipsPerronTest(int y, const int* reg, int K, int lags);

}  // namespace tbk

// The receiver operating characteristic of a fitted binary model: the shares of ones and of
// zeros that the model predicts correctly at 201 cutoffs from 1 down to 0, plotted as the ROC
// curve (with its area in the title) and against the cutoff, and kept as the matrix OPERCHAR
// (201 x 3: cutoff, share of ones predicted one, share of zeros predicted zero). Nothing goes
// to the output window.
#pragma once

#include "fsrc/core/records/plot_request_block.h"

namespace tbk {

// Links of ComputeRocCurve.
inline constexpr int kRocProbit = 1;
inline constexpr int kRocLogit = 2;
inline constexpr int kRocComplementaryLogLog = 3;
inline constexpr int kRocLogLog = 4;
inline constexpr int kRocScobit = 5;
inline constexpr int kRocArctangent = 6;

// The largest sample the curve is computed for; a larger one is error 783.
inline constexpr int kRocSampleLimit = 375000;

// b: 1-based coefficients, K index coefficients then (heteroscedastic probit or logit) the K2
// of the variance function, or (Scobit) the power after the K index coefficients. list: the
// 1-based variable numbers in the same order. count_code: K + 1000 K2 (K2 read only for the
// probit and logit links). dependent: the variable number of y (a one when y > 0.5). texts:
// the model command's plot texts (its subtitle and vertical axis text go on both plots). Over
// the current sample; nothing while an imputation replication runs.
void ComputeRocCurve(const double* b, const int* list, int count_code, int dependent, int link,
                     const PlotRequestBlockRecord& texts);

}  // namespace tbk

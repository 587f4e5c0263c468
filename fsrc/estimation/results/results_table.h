// The stored model results and the MAKE results table. StoreModelInTable keeps the current
// model's coefficient table in the model-results store (fsrc/core/records/) under the name
// that the model command gave with ;TABLE=name; the pre-scan keeps that sub-command's
// position. MAKE (verb 4) prints up to three stored models side by side in a ruled box and,
// with ;CSV and an open export file, writes all the listed models there as comma-separated
// lines (horizontal, or vertical with ;VERT).
#pragma once

#include <span>
#include <string_view>

#include "fsrc/core/engine_name.h"

namespace tbk {

// A statistic an estimator stores with its model ("Rsqrd", "Log-L"); a blank name leaves its
// slot blank.
struct ModelTableStatistic {
  std::string_view name;
  double value = 0.0;
};

// Stores the current model under the ;TABLE= name when the model command has one (nothing
// happens otherwise). label is the estimator's short label, statistics up to three (name,
// value) pairs. b[1..|k|] are the estimates (base pointer); with k > 0, v_or_s is the k x k
// covariance by rows (v_or_s[(i - 1) k + j]), with k < 0 the standard errors s[1..|k|].
// labels[1..] is the caller's name table and codes[i] the entry of parameter i in it (a
// lagged code above 1000 in magnitude stands for its entry mod 1000; ONE is stored as
// "Constant"). A ;TABLE without "=", or without a name, reports error 738 and stores nothing.
void StoreModelInTable(std::string_view label, std::span<const ModelTableStatistic> statistics,
                       int k, const double* b, const double* v_or_s, const EngineName* labels,
                       const int* codes);

// The MAKE command: MAKE;DELETE names$ removes stored models; MAKE;names;TITLE=...;STAN;VERT;
// CSV;SIGNFOOT;FOOT=a\b$ prints the listed models. Nothing happens while the store is empty.
void BuildResultsTable();

}  // namespace tbk

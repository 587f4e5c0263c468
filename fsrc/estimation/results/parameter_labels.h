// Two services that estimators call after the optimiser returns. StoreLmStatistic turns the
// gradient and the inverse Hessian at the start values (a run with MAXIT 0) into the
// Lagrange multiplier statistic g'Vg and keeps it as the scalar LMSTAT. BuildParameterLabels
// makes the 8-character labels of the model's parameters from a short prefix and the
// variable names and keeps them as label list 1 (LSTMODEL) of LabelListTable, the labels of
// the last model; it also takes the model's title for the model header.
#pragma once

#include <string>
#include <string_view>

#include "fsrc/core/engine_name.h"

namespace tbk {

inline constexpr int kParameterLabelLimit = 150;

// The 20-character title of the last model that built its labels (ModelTitleEntry of its
// model number; blank until one has, and again after ClearCurrentModelTitle).
const std::string& CurrentModelTitle();
void ClearCurrentModelTitle();

// g[1..n] the gradient, V[1..n*n] the inverse Hessian by rows (base pointers: element 1
// first; g holds n + 1 values). LM = g'Vg (g[1] itself when n <= 0) goes to g[n + 1] and to
// the scalar LMSTAT, whose slot a second call reuses. When the scalar table is full and holds
// no LMSTAT, warning 1170 says so and the value is kept only in g[n + 1]. V is not changed.
void StoreLmStatistic(double* g, const double* V, int n);

// For i = 1..count, v = |list[i]| (a variable number): mode 1 writes label i as
// prefix1 (one character), '_' and the first six characters of variable v's name; mode 2 as
// prefix2 (two characters), '_' and the first five; any other mode keeps the caller's label.
// The labels (labels[1..count], in/out) become the first count entries of LSTMODEL (at most
// 150), whose size is set to count, and the label-list count becomes at least 1. With count
// 0 only the title changes.
void BuildParameterLabels(const int* list, int count, EngineName* labels, std::string_view prefix1,
                          std::string_view prefix2, int mode);

}  // namespace tbk

// The heteroscedastic extreme value (HEV) model: every alternative j has its own extreme-value
// scale, entered as its inverse s_j (a larger s_j, a smaller variance). The probability of i
// is the integral over u > 0 of exp(-u) times the product over j != i of
// exp(-exp(-s_j (V_i - V_j - ln(u)/s_i))), evaluated on the engine's Gauss-Laguerre rule
// (CurrentQuadratureRule: DEFAULTS and ;Lpt= set its size, 20 points unless set).
//
// Parameters in the layout's order: the betas, the NALT scales after iv_first (labels "s_"
// and the alternative's name, start 1, the last held at 1; ;IVSET groups them by alternative
// names), then hev_g scale heterogeneity coefficients: with them every scale is multiplied by
// exp(delta'z), z the chooser's variables of ;HF1= (or, without it, ;HFN=) other than ONE.
#pragma once

#include <vector>

#include "fsrc/discrete/nested_logit.h"

namespace tbk {

// The largest exponent the quadrature forms: every N_j and the sum in the exponent are held
// within +-kHevExponentBound, so nothing overflows.
inline constexpr double kHevExponentBound = 100.0;

// P[i] (0-based, i < n) and the derivatives D: row i holds 2n entries, dP_i/dV_k (k < n) and
// then dP_i/ds_k. work1 and work2 hold n doubles each.
void ComputeHevProbabilities(const double* V, const double* s, int n, double* P, double* D,
                             double* work1, double* work2);

// The HEV layout after the betas: the scales, the heterogeneity coefficients, ;IVSET over the
// scales and the free map F. err := 0, 79 when no scale stays fixed, or the number of another
// failure (its text in the message slot).
void AddHevParameters(ChoiceModelParameterLayoutRecord& layout, const ChoiceSetTablesRecord& tables,
                      ParameterFreeMapRecord& F, int& err);

// One stored situation under HEV: the kernel's contract (nested_logit.h) with the outer
// products of the score for its second derivatives.
void ComputeHevSituation(const ChoiceModelParameterLayoutRecord& layout,
                         const ChoiceSetTablesRecord& tables, const NestedSituationStoreRecord& m,
                         int s, const double* theta, int request, NestedKernelResult& out);

// 141 when an HEV scale is at or below 0, 142 when a GNL nest parameter lies outside
// 0.01..100, else 0 (theta the full vector, 1-based; nalt the model's alternatives).
int ExtendedFormRangeError(const ChoiceModelParameterLayoutRecord& layout, int nalt,
                           const double* theta);

// A row the results table derives from the estimates: its value and its slope over the full
// vector (parameter, derivative) for the delta method.
struct DerivedResultRow {
  EngineName label;
  double value = 0.0;
  std::vector<std::pair<int, double>> slope;
};

// The rows of the HEV or GNL results table: the layout's parameters shown (rows), the group
// headings (first row, group number, text) and the derived rows after them. False when the
// model is neither.
struct ExtendedResultRows {
  std::vector<int> rows;
  struct Block {
    int first = 1, number = 1;
    std::string heading;
  };
  std::vector<Block> blocks;
  std::vector<DerivedResultRow> derived;
};
bool BuildExtendedResultRows(const ChoiceModelParameterLayoutRecord& layout,
                             const ChoiceSetTablesRecord& tables,
                             const std::vector<double>& estimates, ExtendedResultRows& out);

}  // namespace tbk

// The results of the bivariate probit driver (bivariate_probit.h): the title, the results box,
// the coefficient table with its sections, the stored results (B, VARB, B_BPROBT, RHO, VARRHO,
// S, LOGL, KREG, NREG), the set-up for PARTIALS, the ;TABLE= entry and the equation held by
// ;Hold.
#pragma once

#include <vector>

#include "fsrc/estimation/results/coefficient_table.h"

namespace tbk {

// The form of a bivariate probit model and its two equations: w 0 for the binary family (code
// 8), 1 for incidental truncation (code 10); the outcomes y1 and y2, each equation's regressors
// and variance variables, and the parameter count n.
struct BivariateEquations {
  int w = 0;
  bool treatment = false;
  bool tetrachoric = false;
  bool shares = false;
  bool selection = false;
  bool partial = false;
  bool choice_based = false;
  bool hold = false;
  int y1 = 0, y2 = 0;
  std::vector<int> rhs1, rhs2, hf1, hf2;
  int n = 0;
};

// The fitted model as the driver leaves it: the equations in their final order (y1 the first
// equation's outcome; for INCIDENTAL y1 is the regression's y), the estimates b(1..n) and their
// covariance V (n x n by rows), rho in b(n) (INCIDENTAL: sigma in b(n - 1)).
struct BivariateFitView : BivariateEquations {
  bool recursive = false;
  int N = 0;
  const std::vector<double>* b = nullptr;
  const std::vector<double>* V = nullptr;
  const std::vector<double>* means = nullptr;
  double logl = 0.0;
  int selected = 0;
};

// The label column of the model's coefficient tables: the two outcomes (INCIDENTAL: its one;
// cell shares: the row and column variables).
TableHeadingLabels BivariateTableHeading(const BivariateFitView& f);

// Everything after the fit: the box, the table, the stored results and the hold.
void PostBivariateProbitResults(const BivariateFitView& f);

// ;Hold: both equations and rho (kind -1), or the treatment equation (kind 1); a model too
// large for the record keeps nothing (warning 1171). Clears what was held before.
void StoreBivariateHold(const BivariateFitView& f);

}  // namespace tbk

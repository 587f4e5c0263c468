// The selection equation kept by ;Hold of a binary choice or other first-step model, for the
// later SELECT, MATCH and selection-model commands. One equation is held at a time; a new hold
// replaces the old one. Kind codes: 0 nothing held; 1 a binary probit; -1 the two equations
// of a bivariate probit and their correlation; -2 the two index equations of the
// partial-observability probit and their correlation; 2 a binary logit; 20 + L a multinomial
// logit with L + 1 outcomes; 88 a count regression; 99 a linear regression; -9 and -8 the
// frontier family's forms. SAVE and LOAD carry it; DELETE renumbers its variables, or drops
// it when one of them goes.
// Written by the binary choice and first-step models (fsrc/choice, fsrc/linear, fsrc/count).
#pragma once

#include <vector>

namespace tbk {

// The capacity of the record: coefficients (the last slot doubles as the auxiliary value),
// listed variables, and values of the covariance region (the packed triangle of 150
// coefficients plus one). A writer whose model does not fit keeps nothing.
inline constexpr int kHeldCoefficientCapacity = 150;
inline constexpr int kHeldVariableCapacity = 148;
inline constexpr int kHeldCovarianceCapacity = 11326;

struct HeldSelectionEquationRecord {
  int kind = 0;
  // The held equation's dependent variable (kinds 1, 2, 20 + L, 88, 99); kinds -1 and -2: the
  // number K1 of coefficients of the first equation.
  int first_word = 0;
  // The number of coefficients (kind 20 + L: J K); kinds -1 and -2: the number K2 of
  // coefficients of the second equation.
  int count = 0;
  // Kinds -1 and -2: the dependent variables of the first and second equation (for the
  // partial-observability probit both are the observed outcome).
  int selection_variable1 = 0;
  int selection_variable2 = 0;
  std::vector<double> coefficient;  // the coefficients, in order
  std::vector<int> variable;        // the variables they multiply (1 is ONE)
  // The covariance region: the packed lower triangle (by rows) of the coefficients'
  // covariance (kind 99: the full matrix by rows).
  std::vector<double> covariance;
  // The vectors the region keeps behind the covariance: kinds 1, 2 and -1 the regressor means
  // (empty when the writer stores none).
  std::vector<double> means;
  // The auxiliary value: the correlation of kinds -1 and -2, the disturbance variance s2 of
  // kind 99.
  double variance = 0.0;
};
extern HeldSelectionEquationRecord HeldSelectionEquation;

// Calls visit(int&) on every word of h that holds a variable number: the dependent variable
// (for kinds -1 and -2 the two selection variables instead of the first word, which is then a
// count) and the listed variables.
template <typename Visit>
void VisitHeldVariables(HeldSelectionEquationRecord& h, Visit&& visit) {
  if (h.kind == -1 || h.kind == -2) {
    visit(h.selection_variable1);
    visit(h.selection_variable2);
  } else {
    visit(h.first_word);
  }
  for (int& v : h.variable) visit(v);
}

// The header of a two-equation hold, kept apart from the record because the model pre-scan
// reuses the record's selection-variable words for the treatment sub-command: the two
// equation sizes, the two dependent variables and the K1 + K2 listed variables. Two-step
// selection restores the record's counts, selection variables and list from it. Not kept in
// project files.
struct HeldHeaderCopyRecord {
  int first_count = 0;
  int second_count = 0;
  int first_dependent = 0;
  int second_dependent = 0;
  std::vector<int> variable;
};
extern HeldHeaderCopyRecord HeldHeaderCopy;

}  // namespace tbk

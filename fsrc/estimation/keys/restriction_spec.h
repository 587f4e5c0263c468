// Linear restrictions on a model's coefficients, written after ;Cls: (imposed) or ;Test:
// (tested only): the parser that turns the text into R b = q with a relation per row, the
// Wald statistic of the restrictions at b with covariance V, the Wald statistics of groups
// of restrictions separated by "|", and, when imposing, the restricted estimates
//   b* = b - V R' (R V R')^-1 (R b - q),  V* = V - V R' (R V R')^-1 R V.
// REGRESS imposes ;Cls: restrictions with it; the coefficient table tests a ;Test: list
// after any model.
//
// Two forms of a restriction, chosen per restriction: the coefficient-number form
// (B(2)+B(3)=1, 2*B(4)-B(5)>=0) when a "(" stands before its first operator, else the
// variable form (X1-X2=0, 2*X1+3*X2=1, a namelist or wildcard for one restriction per
// member). A restriction without "=" means "= 0".
#pragma once

#include <string>
#include <vector>

namespace tbk {

inline constexpr int kRestrictionModeImpose = 1;
inline constexpr int kRestrictionModeTest = 2;

// The groups of a specification (restrictions separated by "|") as the parser finds them,
// with their tests, and in test mode the specification as typed.
struct RestrictionSpecStateRecord {
  std::string test_text;  // in test mode, the specification as typed
  int group_count = 0;
  // 1-based, one entry per group: its restrictions, their degrees of freedom, the Wald
  // chi-squared and its P-value (1.0 until computed).
  std::vector<int> group_size;
  std::vector<double> group_df;
  std::vector<double> group_chi2;
  std::vector<double> group_p;
};

// The pre-scan's words: 0 none, 1 impose, 2 test; the first character of the specification
// and the ";" or "$" that ends it.
int RestrictionMode();
void SetRestrictionMode(int mode);
int RestrictionStart();
int RestrictionEnd();

// The restrictions R b = q as the parser returns them (1-based vectors).
struct RestrictionSystem {
  int J = 0;
  std::vector<double> R;            // J x K by rows: R[(i-1)*K + k]
  std::vector<double> q;            // J
  std::vector<double> rel;          // J: 0 "=", +1 ">=", -1 "<="
  std::vector<double> d;            // J: R b - q once computed
  std::vector<double> multipliers;  // J: (R V R')^-1 (R b - q) once computed
  RestrictionSpecStateRecord groups;
  bool HasInequality() const;
};

// Parses the current specification for a model of K coefficients whose variables are
// coefficient_variables[1..K] (variable slots, lag codes removed) and, unless parse_only,
// computes the Wald statistic (at least 1e-6) and the group tests at b (K values, b[1]
// first) with V (packed lower triangle, K(K+1)/2 values, V[1] first); in impose mode b and V
// are replaced by the restricted estimates. Returns with J = 0 at once when the mode is 0.
// err: 0, or 1 after the error has been reported. The command text is left as it was.
void ParseRestrictionSpec(int K, const int* coefficient_variables, RestrictionSystem& sys,
                          double* b, double* V, double& wald, bool parse_only, int& err);

}  // namespace tbk

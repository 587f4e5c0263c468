// The coefficient table the frontier estimators publish, built a row at a time under its
// block headings, the variance lines of its results box and the stored results every frontier
// table carries.
#pragma once

#include <string>
#include <vector>

#include "fsrc/estimation/results/estimation_result.h"

namespace tbk {

// The rows of a frontier's coefficient table in order: a variable's coefficient, labelled by
// the variable's name, or a named parameter, labelled through a name slot of its own (901 on).
class FrontierTableRows {
 public:
  // The table of n parameters in r: its codes, means and stored names sized, none filled.
  FrontierTableRows(EstimationResult& r, int n);
  // A block heading, numbered in turn, above the next row.
  void Heading(std::string text);
  // The next row: the coefficient of variable v, with the regressor's mean.
  void Variable(int v, double mean = 0.0);
  // The next row: an ancillary parameter shown as `label` and stored as `stored`.
  void Named(const std::string& label, const std::string& stored);
  // A heading and a row for each variable of `list`; nothing for an empty list.
  void List(std::string heading, const std::vector<int>& list);
  // A heading, even above an empty list, and a row for each variable of `list`.
  void Section(std::string heading, const std::vector<int>& list);
  // The blocks the cross-section and panel forms share: the exponential and gamma forms'
  // theta (P for the gamma form) and sigma(v) with the list of theta's heterogeneity, and
  // the Rayleigh form's ln sigma(v) and ln sigma(u) with their heteroscedasticity lists.
  void ExponentialVariances(bool gamma, const std::vector<int>& hfu);
  void RayleighVariances(const std::vector<int>& hfv, const std::vector<int>& hfu);
  // The rows added so far.
  int Rows() const { return at_; }

 private:
  EstimationResult& r_;
  int at_ = 0;
  int block_ = 0;
  int next_slot_;
};

// The lines of the results box on the variances of v and u: each variance, its square root and
// sigma; with `shares`, gamma = su2 / (su2 + sv2) and the share of Var[u] in the total variance
// (the forms whose u is half normal or truncated normal).
void PutFrontierVarianceLines(double sv2, double su2, bool shares);

// The stored scalars of a frontier (s from the variances of v and u, the dependent variable's
// deviation and mean, K, N, log L and lambda), its ;TABLE= entry, and EXITCODE left as it is.
// Returns s.
double StoreFrontierResults(EstimationResult& r, double sv2, double su2, double sdy, double ybar,
                            int K, int N, double logL);

}  // namespace tbk

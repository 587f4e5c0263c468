// GROUPED with selection: the first dependent variable is the cell (1 .. m + 1) among the
// ;Limits= values L1 < ... < Lm in which the outcome y* = beta'x + sigma e lies, observed only
// where the second, z, is positive; z* = gamma'w + u on the second list, (e, u) standard
// bivariate normal with correlation rho. Per observation (criterion code 20):
//   selected in cell j: P = Phi2(e_j, gamma'w; -rho) - Phi2(e_(j-1), gamma'w; -rho),
//     e_j = (L_j - beta'x)/sigma (the open ends give Phi(gamma'w) and 0);
//   not selected: P = Phi(-gamma'w);
// every observation adds w ln max(P, 1e-20). The search runs over beta* = beta/sigma, gamma,
// theta = 1/sigma and rho from least-squares starts (the cells' midpoints on x, a linear
// probability on w); the covariance is the inverse of the outer products of the observations'
// gradients, carried to (beta, gamma, sigma, rho).
#pragma once

#include <vector>

#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/numerics/views.h"

namespace tbk {

inline constexpr int kGroupedSelectionCode = 20;

struct GroupedSelectionSample {
  int N = 0;
  int K = 0;                   // regressors of the grouped regression
  int K2 = 0;                  // regressors of the selection equation
  std::vector<double> limits;  // L[0] = -1e20, L[1..m], L[m + 1] = 1e20
  std::vector<double> X, W;    // by observation
  std::vector<double> cell, z, w;
  std::vector<int> rows;
  std::vector<double> logl;  // each observation's weighted ln L at the last evaluation
  // With keep_scores, each observation's weighted gradient at the last evaluation (n values by
  // observation, the criterion's parameters), for cluster sums.
  bool keep_scores = false;
  std::vector<double> score;
  // The parameters are (beta, gamma, sigma, rho) as reported (the search under ;Rst= or ;Cml:),
  // not (beta*, gamma, theta, rho); the scores kept are then in them too.
  bool reported = false;

  int Parameters() const { return K + K2 + 2; }
};

// The registered routine: parameters (beta*, gamma, theta, rho), or as reported.
void EvaluateGroupedSelectionLikelihood(const CriterionRequest& request, Vec1<const double> b,
                                        CriterionOutput& out, GroupedSelectionSample& s);

// GROUPED with two dependent variables or a second list: the estimation and its results;
// reports its own errors (47, 48, 49, 54, 98, 141, 142, 143, 215). ;Start= gives (beta, gamma,
// sigma, rho); ;Rst= and ;Cml: restrict them as reported, the search then running over them.
void FitGroupedDataRegression();

}  // namespace tbk

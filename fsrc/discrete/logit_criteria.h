// Two criteria of the LOGIT command's later forms.
//
// Model code 29 (ComputeLogitCriterion29), the semiparametric binary choice model: the
// probability that y = 1 is a kernel-weighted average of all the observed outcomes as a
// function of the index, P_i = sum_j y_j k((x_i - x_j)'b / h) / sum_j k((x_i - x_j)'b / h),
// with the logistic or the normal distribution function as k and bandwidth h (the
// observation's own outcome enters with k(0) = 0.5). Its cost is N^2 kernel evaluations, summed
// in blocks of observations on the worker pool.
//
// Model code 54 (ComputeLogitCriterion54), the sequential (continuation-ratio) logit of an
// ordered outcome 0..L: stage h = 1..L has its own coefficients b_h (positions (h-1)K+1..hK),
// P(y = j) = prod_{h<=j} Lambda(b_h'x) * (1 - Lambda(b_{j+1}'x)), Lambda(b_{L+1}'x) = 0.
#pragma once

#include <vector>

#include "fsrc/estimation/optimizer/criterion_dispatch.h"

namespace tbk {

inline constexpr int kSemiparametricLogitCriterionCode = 29;
inline constexpr int kSequentialLogitCriterionCode = 54;

// The kernel functions of criterion 29.
inline constexpr int kLogisticKernel = 1;
inline constexpr int kNormalKernel = 2;

// A kernel probability outside (1e-9, 1 - 1e-9), or a kernel sum below 1e-9: error 137.
inline constexpr double kKernelProbabilityFloor = 1e-9;

struct SemiparametricLogitSampleRecord {
  int K = 0;
  double bandwidth = 1.0;
  int kernel = kLogisticKernel;
  // The data table: built from the current sample (dependent, regressors) when built is
  // false; a semiparametric estimation clears it first (StartSemiparametricEstimation).
  bool built = false;
  int dependent = 0;            // variable number
  std::vector<int> regressors;  // K variable numbers
  int N = 0;
  std::vector<double> x;  // N x K by observation
  std::vector<double> y;  // N outcomes
  std::vector<int> row;   // data row of each observation
  std::vector<double> xbar;

  // The fitted-value pass: no F or g; the named variables (numbers; 0: none) receive P_i, 1[P_i >=
  // 0.5] and y_i - P_i.
  bool fitted_pass = false;
  int probability_column = 0;
  int outcome_column = 0;
  int residual_column = 0;

  // What an evaluation leaves: the mean fitted probability, and, with curvature asked for, the
  // derivative of the kernel regression at the mean index (1 when it cannot be formed); the
  // fitted probabilities of the fitted-value pass.
  double mean_probability = 0.0;
  double scale = 1.0;
  std::vector<double> fitted;
};

// Clears the table's build flag, so that the next evaluation reads the current sample.
void StartSemiparametricEstimation(SemiparametricLogitSampleRecord& sample);

// Model code 29: F = minus the log likelihood of the kernel probabilities, g its gradient and,
// with curvature, H the sum of the outer products of the observations' scores. err 137 for a
// degenerate kernel probability.
void ComputeLogitCriterion29(const CriterionRequest& request, Vec1<const double> b,
                             CriterionOutput& out, SemiparametricLogitSampleRecord& sample);

struct SequentialLogitSampleRecord {
  int K = 0;
  int L = 0;  // stages; outcomes 0..L
  int N = 0;
  std::vector<double> x;  // N x K by observation
  std::vector<double> y;  // N outcomes
  std::vector<int> row;   // data row of each observation
  // When true, -F of the next evaluation becomes logl0 and the flag is cleared.
  bool first_evaluation = false;
  double logl0 = 0.0;
  // With curvature asked for: each observation's ln P_y goes to this variable (its number;
  // 0: none), and
  // its score (K*L values by observation) is kept for the cluster sums.
  int contribution_column = 0;
  std::vector<double> scores;
};

// Model code 54: F = minus the log likelihood, g its gradient and, with curvature, H its
// Hessian (packed). err 137 for an outcome outside 0..L.
void ComputeLogitCriterion54(const CriterionRequest& request, Vec1<const double> b,
                             CriterionOutput& out, SequentialLogitSampleRecord& sample);

}  // namespace tbk

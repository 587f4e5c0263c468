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
#include "fsrc/estimation/records/logit_criteria_records.h"

namespace tbk {

// Clears the table's build flag, so that the next evaluation reads the current sample.
void StartSemiparametricEstimation(SemiparametricLogitSampleRecord& sample);

// Model code 29: F = minus the log likelihood of the kernel probabilities, g its gradient and,
// with curvature, H the sum of the outer products of the observations' scores. err 137 for a
// degenerate kernel probability.
void ComputeLogitCriterion29(const CriterionRequest& request, Vec1<const double> b,
                             CriterionOutput& out, SemiparametricLogitSampleRecord& sample);

// Model code 54: F = minus the log likelihood, g its gradient and, with curvature, H its
// Hessian (packed). err 137 for an outcome outside 0..L.
void ComputeLogitCriterion54(const CriterionRequest& request, Vec1<const double> b,
                             CriterionOutput& out, SequentialLogitSampleRecord& sample);

}  // namespace tbk

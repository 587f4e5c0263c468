// The last steps of a likelihood fit whose criterion gives the outer products of the
// observations' gradients (BHHH) as its curvature: from the optimiser's estimates, steps
// b := b - H^-1 g with halving until a step is negligible, so that the estimates satisfy the
// first-order conditions to the accuracy other packages reach. And the covariance at the
// estimates of a search over the reported parameters.
#pragma once

#include <functional>
#include <vector>

#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/optimizer/free_parameter_search.h"

namespace tbk {

// evaluate(b, curvature, F, g, H): F, g(1..n) and, with curvature, the packed outer-product
// sum in H (room for (n + 2)^2 + 1 values); false when the criterion fails at b.
using OuterProductEvaluation =
    std::function<bool(const std::vector<double>& b, bool curvature, double& F,
                       std::vector<double>& g, std::vector<double>& H)>;

// The criterion of code at b(1..n) with the driver's data: F, g(1..n) and, with curvature, the
// packed outer products in H (sized here); false when the evaluation fails.
bool EvaluateAtParameters(int code, const CriterionData& data, int n, const std::vector<double>& b,
                          bool curvature, double& F, std::vector<double>& g,
                          std::vector<double>& H);

// EvaluateAtParameters of the criterion of code with the driver's data over n parameters.
OuterProductEvaluation CriterionEvaluation(int code, const CriterionData& data, int n);

// b(1..n) (1-based) refined in place. True when the steps end where a step gains nothing in the
// criterion's digits (NewtonGainWithinPrecision on the outer products).
bool RefineByOuterProductSteps(int n, std::vector<double>& b,
                               const OuterProductEvaluation& evaluate);

// The covariance at the estimates p(1..n) of a search over the reported parameters: the
// criterion's Hessian there (F and g as it leaves them; g and H with room for (n + 2)^2 + 1
// values), then after_evaluation when given, then the Hessian inverted over the free
// parameters (error 143 reported when singular) into V (n x n by rows, 1-based). false, with
// the exit code set, when the criterion is not computable there or the matrix is singular.
bool CovarianceAtReportedParameters(FreeParameterSearch& search, int n, std::vector<double>& p,
                                    double& F, std::vector<double>& g, std::vector<double>& H,
                                    std::vector<double>& V,
                                    const std::function<void()>& after_evaluation = {});

// The covariance at the criterion's own estimates b(1..n) of a search over the free
// parameters: the outer products there (F and g as the criterion leaves them), inverted over
// the free parameters (error 143 reported when singular) into V (n x n by rows, 1-based).
// false, with the exit code set, when the criterion is not computable there or the matrix is
// singular.
bool OuterProductCovariance(const FreeParameterSearch& search, const std::vector<double>& b,
                            const OuterProductEvaluation& evaluate, double& F,
                            std::vector<double>& g, std::vector<double>& V);

}  // namespace tbk

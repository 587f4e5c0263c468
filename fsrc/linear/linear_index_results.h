// What HREG and TSCS hand the results door and the predictions: vectors and matrices in the
// door's 1-based layout, and the predictions and residuals of a linear index b'x; and how they
// refuse a command. It brings in Eigen, so only the .cpp files that compute with Eigen include
// it.
#pragma once

#include <Eigen/Dense>
#include <string_view>
#include <vector>

#include "fsrc/core/stored_results.h"

namespace tbk {

// Reports error `code` (with `text` when given, else the code's registered text) and leaves
// `exitcode` as EXITCODE.
void RefuseWithExitCode(int code, ExitCode exitcode, std::string_view text = {});

// v, m (by rows) and list with an unused element 0 in front.
std::vector<double> OneBased(const Eigen::VectorXd& v);
std::vector<double> OneBased(const Eigen::MatrixXd& m);
std::vector<int> OneBased(const std::vector<int>& list);

// ;Keep=, ;Res=, ;List for y = b'x (x the regressors' variable numbers, V the covariance of b).
// The ;Group(s)= word names the estimator's groups, not a variable to keep: it is set aside
// while the predictions run.
void PredictLinearIndex(int y, const std::vector<int>& x, const Eigen::VectorXd& b,
                        const Eigen::MatrixXd& V);

}  // namespace tbk

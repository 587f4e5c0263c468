// REGRESS;Model=Logistic and ;Model=Student: the linear regression y = b'x + e whose
// disturbance is logistic with scale sigma, or Student t with scale sigma and 2 nu degrees
// of freedom, fitted by maximum likelihood from the least-squares start. The parameters are
// (b, sigma) and, for the t, nu; ;RST= fixes or equates them.
#pragma once

#include <vector>

#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"

namespace tbk {

// The model code of the criterion.
inline constexpr int kNonnormalRegressionCriterionCode = 57;

// Disturbance types.
inline constexpr int kLogisticDisturbances = 0;
inline constexpr int kStudentDisturbances = 1;

// The data of one fit, shared by the driver and the criterion (the criterion's data).
struct NonnormalRegressionSetup {
  int K = 0;
  int type = kStudentDisturbances;
  int N = 0;
  int logl_variable = 0;  // LOGL_OBS, when it exists: ln f of each observation goes there
  std::vector<double> y, w;
  std::vector<double> x;  // N x K by rows
  std::vector<int> row;   // the data row of each observation
  // Left by the Hessian pass: the sum of squared residuals.
  double sum_of_squares = 0.0;
  // The fit's ;RST= restrictions; none when not set.
  const ParameterRestrictionTable* restrictions = nullptr;
  int P() const { return K + 1 + type; }
};

// The criterion of code 57: F the negative log-likelihood at the n free parameters b (of the
// setup's restrictions), g its
// gradient and, with curvature asked for, H the Hessian of F (packed). The curvature pass also
// writes LOGL_OBS and the sum of squares into the setup. err 141 when sigma <= 0 or nu <= 2;
// 137 when the value is not finite or the setup holds no sample.
void EvaluateNonnormalRegressionCriterion(const CriterionRequest& request, Vec1<const double> b,
                                          CriterionOutput& out, NonnormalRegressionSetup& setup);

// The REGRESS hand-over (type: kLogisticDisturbances or kStudentDisturbances).
void EstimateNonnormalErrorRegression(int type);

}  // namespace tbk

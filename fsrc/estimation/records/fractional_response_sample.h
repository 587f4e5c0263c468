// The data of the panel fractional probit's criterion (model code 45, computed by the choice
// family), filled by FRAC in count. Kept on the estimation floor so that the count family
// reaches the criterion through the dispatcher.
#pragma once

#include <vector>

namespace tbk {

struct ParameterRestrictionTable;

// The model code of the criterion (fsrc/choice/fractional_response_criterion.h).
inline constexpr int kFractionalResponseCriterionCode = 45;

struct FractionalResponseSample {
  int np = 0;              // parameters: the K regressors and the M group means
  std::vector<int> first;  // group g holds rows first[g] .. first[g + 1] - 1
  std::vector<double> x;   // np per row, missing values allowed
  std::vector<double> y;   // the fraction of each row
  std::vector<double> b0;  // the first-step coefficients (np)
  double rho = 0.0;        // the working correlation
  // The restrictions of the fit (;Rst=, ;Cml:; none when null): the criterion works on its
  // free parameters.
  const ParameterRestrictionTable* restrictions = nullptr;
  // Left by an evaluation with curvature: the meat, full np x np by rows (1-based), over
  // the free parameters.
  std::vector<double> meat;
  int groups() const { return first.empty() ? 0 : static_cast<int>(first.size()) - 1; }
};

}  // namespace tbk

// The NB-X row of the random-parameters likelihood: the two-part negative binomial of a count
// index (equation 1) and a logarithmic index (equation 2), either holding random parameters,
// and its start values, the coefficients of the fixed-parameter NB-X fit the count command ran
// first.
#include <cmath>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/mixed/random_parameters_criterion.h"
#include "fsrc/mixed/random_parameters_fit.h"
#include "fsrc/numerics/negbin_x_terms.h"

namespace tbk {

double TwoIndexPeriodLogDensity(const PeriodDensityForm& form, double y, double a1, double a2,
                                double& dlda1, double& dlda2) {
  dlda1 = dlda2 = 0.0;
  if (form.density != PeriodDensity::kNegbinX) return 0.0;
  const NegbinXTerms o = NegbinXLogDensity(y, a1, a2);
  dlda1 = o.dEta1;
  dlda2 = o.dEta2;
  return o.logf;
}

bool PreviousNegbinXModel(const RandomParametersModelRecord& M, std::vector<double>& b, int& K0) {
  const ModelVariableListRecord& L = ModelVariableList;
  const int K1 = L.rhs_count, K2 = L.instrument_count;
  const int KX = static_cast<int>(M.regressors.size());
  const std::vector<double> B = RandomParametersNamedMatrix("B");
  const auto fail = [] {
    int err = 0;
    ReportErrorText(697, "Did not find appropriate B from previous model.", err);
    return false;
  };
  if (KX != K1 + K2 || static_cast<int>(B.size()) != KX) return fail();
  for (int k = 1; k <= KX; ++k) {
    const auto i = static_cast<std::size_t>(k - 1);
    const int v = M.regressors[i];
    const bool second = M.equation[i] == 2;
    const int first = L.lhs_count + (second ? K1 : 0), count = second ? K2 : K1;
    int at = 0;
    for (int j = 1; j <= count && at == 0; ++j)
      if (L.entry[static_cast<std::size_t>(first + j)] == v) at = j;
    if (at == 0) return fail();
    b[static_cast<std::size_t>(k)] = B[static_cast<std::size_t>((second ? K1 : 0) + at - 1)];
  }
  K0 = KX;
  return true;
}

}  // namespace tbk

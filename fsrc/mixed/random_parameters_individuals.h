// The individual results of a random-parameters fit: each individual's conditional means and
// standard deviations of its random parameters (the tables the last evaluation with curvature
// leaves, the single-precision copy of the means, the matrices BETA_I and SDBETA_I), and the
// post-estimation pass that evaluates the base model at each individual's own parameters:
// the fitted value (probability or density of the observed outcome), the prediction and the
// residual of every kept period, stored in the ;Prob, ;Keep and ;Res variables and listed
// under ;List.
#pragma once

#include <string>
#include <vector>

#include "fsrc/mixed/random_parameters_fit.h"
#include "fsrc/mixed/random_parameters_model.h"

namespace tbk {

// The tables from the fit's last evaluation (fit.sample.mean and .sd) and BETA_I and SDBETA_I
// (the marked columns only when some random parameters carry the dot mark), each stored when
// it fits the capacity.
void StoreRandomParameterIndividuals(const RandomParametersModelRecord& M,
                                     const RandomParametersFit& fit);

// The base models the pass evaluates (the others answer 890 to ;Keep, ;Res, ;Prob and ;List).
bool IndividualPassIsBuilt(const RandomParametersModelRecord& M);

// The first of ;Keep, ;Res, ;Prob, ;List the model cannot serve, or ;PAR= (empty: none).
std::string UnbuiltIndividualRequest(const RandomParametersModelRecord& M);

// The values of one kept period t (0-based in the sample) at the parameters beta[1..KX] (in
// the estimation's scale): the fitted value, the prediction and the residual; y the observed
// outcome. Not kept: a period without values (the selection model's unselected rows); a value
// the form does not define holds the missing-value code.
struct IndividualPeriodValues {
  double y = 0.0, index = 0.0, fitted = 0.0, prediction = 0.0, residual = 0.0;
  bool kept = true;
};
IndividualPeriodValues EvaluateIndividualPeriod(const RandomParametersModelRecord& M,
                                                const RandomParametersFit& fit, int t,
                                                const std::vector<double>& beta);

// The individual's parameters b[1..KX] in the estimation's scale: the estimates with its
// conditional means in place of the random ones while the copy holds them, else the means
// shifted by the heterogeneity in means.
std::vector<double> IndividualParameters(const RandomParametersModelRecord& M,
                                         const RandomParametersFit& fit, int i);

// The kept variables from values the model formed itself (the random-parameters and
// latent-class forms): aux by the sample's ordinal (element 1 first) holds N observed values, N
// predictions (;Keep), N residuals (;Res), N indices and N probabilities (;Prob).
void StoreSuppliedPredictions(const RandomParametersModelRecord& M, const std::vector<double>& aux);

// The post-estimation pass: the requested variables and the listing.
void RunIndividualPass(const RandomParametersModelRecord& M, const RandomParametersFit& fit);

}  // namespace tbk

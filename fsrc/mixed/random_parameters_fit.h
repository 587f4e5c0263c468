// The estimation stage of the random-parameters driver: the fit of the forms this version
// estimates (the binary choice, Poisson, negative binomial and linear bases) and their results.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fsrc/estimation/optimizer/start_value_model.h"
#include "fsrc/mixed/latent_class_fit.h"
#include "fsrc/mixed/random_parameters_criterion.h"
#include "fsrc/mixed/random_parameters_model.h"

namespace tbk {

// What the fit leaves for the results.
struct RandomParametersFit {
  RandomParametersSample sample;
  std::vector<double> start;           // the full start vector (1..K)
  std::vector<double> b, V;            // the full estimates and covariance (K x K by rows)
  std::vector<double> free_b, free_V;  // the free parameters and their packed covariance
  std::vector<double> gradient;        // at the estimates (free)
  int nfree = 0;
  bool robust = false;  // the covariance is the robust sandwich
  int K0 = 0;
  double sign = 1.0;  // -1: a regression censored or truncated from above, estimated for -y
  double logL0 = 0.0, logl = 0.0;
};

// The optimiser (BFGS unless ;Alg= chose another) on the criterion of `code` with `data` over
// the n free parameters b(1..n), the estimates left in b and the criterion there in F; returns
// the optimiser's status.
int SearchFreeParameters(int code, std::vector<double>& b, int n, const CriterionData& data,
                         double& F);

// The criterion with its outer products at the free estimates b(1..n): F, the gradient in
// g(1..n) and the packed outer products in H (g and H with room for (n + 2)^2 values). false
// when the criterion cannot be computed there.
bool RandomParametersCurvature(const std::vector<double>& b, int n, const CriterionData& data,
                               double& F, std::vector<double>& g, std::vector<double>& H);

// The position (1..KX) of variable v among the KX regressors of the previous model's list
// (ModelVariableList); 0 when it is not there.
int PreviousModelPosition(int v, int KX);

// The elements of a named matrix (empty when it does not exist).
std::vector<double> RandomParametersNamedMatrix(std::string_view name);

// The thresholds of the previous ORDERED fit (its MU, which ends its B after the KX
// coefficients); empty when the last model left none.
std::vector<double> RandomParametersPreviousThresholds(int KX);

// NB-X: the coefficients b[1..KX] of the previous (fixed-parameter) NB-X fit, B, taken in the
// main list's order by variable and equation; false after 697 when B does not hold both lists.
bool PreviousNegbinXModel(const RandomParametersModelRecord& M, std::vector<double>& b, int& K0);

// ;Start= of the forms that take every parameter from it (the two-equation probits and the
// two-part forms): the K values into b(1..K), as the command gave them. True when there is
// none (b untouched) or it was read; false after error 32 (unreadable, or not K values).
bool ReadGivenStartVector(int K, std::vector<double>& b);

// The start-value model of the given kind (FitStartValueModel) of the dependent variable on
// the KX regressors: its coefficients in b[1 .. KX] (b holds at least KX + 1 values) and its
// log likelihood in logL. False when the fit failed (error 633 reported; the caller reports
// its own after it).
bool FitRegressorStartModel(const RandomParametersModelRecord& M, int KX, int kind, double* b,
                            double& logL, const StartValueSettingsRecord& settings = {});

// True when ;Start= gave the start of every parameter, the scales of the random parameters
// among them (they then keep their given values).
bool StartVectorGiven(const RandomParametersSample& S);

// Per-individual result tables are stored while they hold at most this many values; the
// single-precision copy of the means is kept while it holds fewer than this many.
inline constexpr int kIndividualResultCapacity = 50000;
inline constexpr int kIndividualMeansCopyCapacity = 200000;

// What the last final evaluation left, in the user's scale (the censored and truncated
// regressions' coefficients, not theirs over sigma). The copy's entries of individual i are at
// (i - 1) NRP .. i NRP - 1, for the individuals i <= copied whose likelihood did not vanish.
struct RandomParametersIndividualsRecord {
  int N = 0, NRP = 0;
  std::vector<double> mean, sd;  // N x NRP by rows (missing: no kept period, vanished)
  std::vector<float> copy;
  int copied = 0;
};

// What the driver's last run leaves until the next model command: the fit of a random-parameters
// form or of a latent-class form, and the individual results of the last final evaluation. The
// results stage and the later commands' start values read them.
struct RandomParametersLastRunRecord {
  RandomParametersFit fit;
  LatentClassFit latent_class;
  RandomParametersIndividualsRecord individuals;
};
extern RandomParametersLastRunRecord RandomParametersLastRun;

// True when this version estimates the model the set-up left.
bool RandomParametersFormIsBuilt(const RandomParametersModelRecord& M);

// The individuals' kept periods of the base model (S; its layout K counts the coefficients and
// the tail) and its start values b(1..K) from the base model's own fit (the censored and
// truncated regressions' in (sign beta/sigma, 1/sigma), sign -1 for a limit from above), K0 and
// logL0. false after a reported error.
bool LoadBaseModelSample(RandomParametersModelRecord& M, RandomParametersSample& S,
                         std::vector<double>& b, double& sign, int& K0, double& logL0);

// The individuals' kept periods of the list M.dependent, the weight, M.regressors (S.layout.KX
// values in x) without limits, cells or second equations: the sample's rows in the panel's
// groups, a period with a missing value left out. false when the panel's group sizes do not
// fit the sample (S.N >= 0) or no individual is left.
bool LoadPlainIndividuals(const RandomParametersModelRecord& M, RandomParametersSample& S);

// LOGL_OBS, when the data hold it: each kept period of individual i takes S.logl[i - 1] / T_i.
void KeepObservationLogLikelihoods(const RandomParametersSample& S);

// True when the base model's density is in the table (its latent-class form is then built).
bool BaseModelDensityIsBuilt(const RandomParametersModelRecord& M);

// The individuals, start values, optimisation and covariance. false after a reported error,
// or when the optimiser failed (it reports itself); nothing is posted then.
bool EstimateRandomParametersForm(RandomParametersModelRecord& M, RandomParametersFit& fit);

// The header, the coefficient table in the reported parameterisation, the implied covariance
// of the random parameters and the stored results. false when a label would collide (451).
bool CheckRandomParametersLabels(const RandomParametersModelRecord& M);
void ReportRandomParametersResults(RandomParametersModelRecord& M, RandomParametersFit& fit);

// The reported parameterisation of the censored and truncated regressions: b (1..K) and V (K x
// K by rows, 1-based) from (c beta/sigma, theta) to (beta, sigma) by the delta method; sign c
// is -1 for a limit from above. theta sits at theta_at (0: the last parameter, K; the
// frontiers' lambda follows it); the parameters after it stay as they are.
// V := G V G', the delta method's covariance (both K x K by rows, 1-based).
void CarryCovariance(int K, const std::vector<double>& G, std::vector<double>& V);

void ReportRegressionScale(const RandomParametersLayout& Y, double sign, std::vector<double>& b,
                           std::vector<double>& V, int theta_at = 0);

// The title row of an ordered base model by its link (the ordered model's form word; 5 and
// above Gompertz, 4 the probit's).
std::string SetOrderedModelTitle(int link);

}  // namespace tbk

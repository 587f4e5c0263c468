// The record of one LOGLINEAR command and the stages its files share (loglinear_model.cpp
// drives them; the set-up, fit and reports files hold them).
#ifndef FSRC_DURATION_LOGLINEAR_MODEL_INTERNAL_H_
#define FSRC_DURATION_LOGLINEAR_MODEL_INTERNAL_H_

#include <cstddef>
#include <string>
#include <vector>

#include "fsrc/core/output.h"
#include "fsrc/core/records/model_command.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/records/plot_request_block.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/table.h"
#include "fsrc/core/workspace.h"
#include "fsrc/duration/loglinear_criterion.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/optimizer/start_value_model.h"
#include "fsrc/estimation/records/exp_mean_panel.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/partials_model_setup.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace loglinear_model_internal {

constexpr int kParameterLimit = 150;
constexpr int kFirstAncillarySlot = 997;  // 997..999: the ancillary parameters' labels
constexpr double kLogTwoPiPlusOne = 2.8378770664093453;
constexpr double kHalfLogTwoPi = 0.9189385332046727;
constexpr double kLogHalfPi = 0.451583;
constexpr double kSurvivalLogBound = 10.0;
constexpr double kGridStep = 0.0010000000474974513;
constexpr double kNotReached = 1e20;

// The message texts of the data checks.
constexpr std::string_view kNoTrials = "You must provide ;TRIALS=spec. for binomial model.";
constexpr std::string_view kTrialsNotPositive = "Fixed number of trials must be a positive integer";

struct FormText {
  int form;
  const char* title;
  const char* block2;
};
constexpr FormText kForms[] = {
    {kLoglinExponential, "Exponential (Loglinear) Regression Model", ""},
    {kLoglinWeibull, "Weibull (Loglinear) Regression Model", "Scale parameter for Weibull model"},
    {kLoglinInverseGaussian, "Inverse Gaussian Regression Model",
     "Scale parameter for inverse gaussian model"},
    {kLoglinGamma, "Gamma (Loglinear) Regression Model", "Scale parameter for gamma model"},
    {kLoglinBinomial, "Binomial (Loglinear) Regression Model", ""},
    {kLoglinBeta, "Beta (Loglinear) Regression Model", "Parameters in BETA"},
    {kLoglinPower, "Power (Loglinear) Regression Model", ""},
    {kLoglinGeometric, "Geometric (Loglinear) Regression Model", ""},
    {kLoglinLogNormal, "Log Normal Regression/Exponential Mean", ""},
    {kLoglinRayleigh, "Rayleigh (Loglinear) Regression Model", ""},
    {kLoglinConditionalMean, "Exponential Cond. Mean Regression", ""},
    {kLoglinGeneralizedGamma, "Generalized Gamma Regression Model",
     "Scale and shape parameters for gamma models."},
    {kLoglinGeneralizedBeta, "Generalized Beta 2nd Kind Regr. Model",
     "Shape and scale parameters of beta model"},
};

inline const FormText& TextOf(int form) {
  for (const FormText& t : kForms)
    if (t.form == form) return t;
  return kForms[0];
}

// The restricted GB2 forms: label, the fixed parameters (a, p, q = 1, 2, 3) and the start
// values of a, p, q.
struct Gb2Restriction {
  const char* label;
  std::vector<int> fixed;
  double a, p, q;
};
const Gb2Restriction kGb2Forms[] = {
    {"     SM ", {2}, 1.0, 1.0, 25.0},   {"  Dagum ", {3}, 2.0, 1.0, 1.0},
    {"  Beta2 ", {1}, 1.0, 1.0, 25.0},   {"  Lomax ", {1, 2}, 1.0, 1.0, 25.0},
    {"   Fisk ", {2, 3}, 2.0, 1.0, 1.0},
};

// One LOGLINEAR (or SURVIVAL;Model=InverseGauss) command.
struct LoglinearRun {
  bool survival = false;
  std::string verb = "LOGLINEAR";
  // A copy of the command's record: its deleted rows (the panel form's groups), its plot texts
  // (SURVIVAL's plots); the random-parameters driver takes it over with ;RPM or ;LCM.
  ModelCommandRecord command;
  LoglinearSample s;
  // The random-effects binomial (;Pds with the binomial form, code 18) and the refit with a
  // normal group effect (;Rem, code 41) over the panel's groups.
  bool panel = false;
  bool rem = false;
  int groups = 0;
  ExpMeanPanel groups_data;
  int form = kLoglinExponential;
  int gb2_code = 0;  // 1..5: the restricted GB2 form
  int y_var = 0;
  int censor_var = 1;
  int K = 0, E = 0, n = 0;
  std::vector<int> list;    // 1-based: the K regressors
  std::vector<int> second;  // 1-based: the ;Hfn or ;Zib list
  int constant_at = 0;
  double fixed_trials = 0.0;
  int trials_var = 0;
  // Moments over the sample (each observation 1/N).
  double ybar = 0.0, y2bar = 0.0, lnybar = 0.0, v = 0.0;
  Vec xbar, zbar;
  double tmin = 0.0, tmax = 0.0;
  // The fit, with its restrictions (handed to the criterion with its data).
  ParameterRestrictionTable restrictions;
  Vec b, V;  // b(1..n), V n x n by rows
  double F = 0.0, L0 = 0.0;
  int df = 0;
  bool has_l0 = false;
  int nfree = 0;
  // Least-squares forms.
  double ls_s2 = 0.0, ls_r2 = 0.0, ls_sy2 = 0.0, ls_ee = 0.0;
  Vec ls_cov;
  // As reported: the log likelihood, the conditional mean's sigma, the table's estimates and
  // their covariance.
  double logL = 0.0, sigma_ecm = 0.0;
  Vec est, Vr;
};

// loglinear_model.cpp
void Fail(int code, std::string_view text);
void NotAvailable(const std::string& verb, const std::string& form);
std::string KeyWord(const char* key);
std::string FormWord(int form);
std::string Name(int v);

// loglinear_model_setup.cpp
bool LoadPanel(LoglinearRun& run);
bool Prepare(LoglinearRun& run);

// loglinear_model_fit.cpp
void StartValues(LoglinearRun& run);
bool PooledBinomialStart(LoglinearRun& run);
bool LogLeastSquares(LoglinearRun& run);
bool FreeParameters(LoglinearRun& run);
bool Fit(LoglinearRun& run, int code, const CriterionData& data);
void LogNormalFit(LoglinearRun& run);
bool RefitWithGroupEffect(LoglinearRun& run);

// loglinear_model_reports.cpp
void KeepObservationTerms(const LoglinearRun& run);
void SurvivalReports(const LoglinearRun& run);
void ReportedParameters(LoglinearRun& run);
std::string Title(const LoglinearRun& run);
void PrintHeader(const LoglinearRun& run);
void TableRows(const LoglinearRun& run, EstimationResult& r);
void ResultScalars(const LoglinearRun& run, EstimationResult& r);
void PartialsFor(const LoglinearRun& run, PartialsSetup& p);

}  // namespace loglinear_model_internal

}  // namespace tbk

#endif  // FSRC_DURATION_LOGLINEAR_MODEL_INTERNAL_H_

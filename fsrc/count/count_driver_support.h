// The pieces of the count command shared by its drivers (count_command.cpp for the Poisson,
// negative binomial and gamma fits; zero_inflated_model.cpp for the models that treat the
// zeros apart): the fit of a model through the code-14 criterion, the lines added to the
// results box, the stored sample moments and a variable's name.
#pragma once

#include <string>
#include <vector>

#include "fsrc/count/count_criterion_data.h"
#include "fsrc/estimation/optimizer/free_parameter_search.h"

namespace tbk {

// The weighted sums of the count over the sample.
struct CountSampleMoments {
  double sw = 0.0, sy = 0.0, syy = 0.0;
};

// What a fit of the count criterion reports. A fit that only prepares values for the
// user's model (the null negative binomial, the NB2 stage of NB-P) keeps the warnings of its
// trial points out of the output: kNoWarnings. kQuiet also ends a search that cannot
// improve the function without a report, for a caller that goes on without the fit.
enum class CountFitReports { kAll, kNoWarnings, kQuiet };

// Minimises the code-14 criterion over data from b (n parameters); on success V holds the
// inverse of the outer-product matrix at the estimates (n x n by rows, 1-based) and F the
// criterion. Returns 0, 1 (optimiser failure, reported unless kQuiet), 4 (criterion failed at
// the estimates) or 2 (singular curvature).
// code: the criterion's model code (14, 37 for the generalized Poisson and Polya-Aeppli
// forms, 43 for the Poisson-inverse Gaussian).
int FitCountCriterion(int n, std::vector<double>& b, std::vector<double>& V, double& F,
                      std::vector<double>& g, CountCriterionData& data, int code = 14,
                      CountFitReports reports = CountFitReports::kAll);

// FitCountCriterion for the criterion of any model code and its data (the panel count models
// on codes 18 and 21).
int FitCriterionOfCode(int n, std::vector<double>& b, std::vector<double>& V, double& F,
                       std::vector<double>& g, const CriterionData& data, int code,
                       CountFitReports reports = CountFitReports::kAll);

// The covariance G V G' of effects with Jacobian G (K x n by rows) and parameter covariance V
// (n x n by rows), all 1-based.
std::vector<double> EffectsCovariance(const std::vector<double>& G, const std::vector<double>& V,
                                      int K, int n);

// One row of the tests of a count model's restrictions: label (13 characters), the model's
// log likelihood, the chi-squared against the restricted model and its degrees of freedom.
std::string CountRestrictionRow(const char* label, double logl, double chi, int df);

// FitCountCriterion under the command's ;Start=, ;Rst= and ;Cml:, which give the parameters as
// reported: `reported` (1-based, n + 1 entries) says how each criterion parameter follows
// from its reported value. fixed (0: none) is a parameter the driver holds at fixed_value, as
// reported. b holds the criterion's start values in and its estimates out, V the covariance of
// the criterion's parameters (a fixed one has none). Returns as FitCountCriterion, or 5 after a
// reported error of the restrictions or start values.
int FitRestrictedCountCriterion(int n, std::vector<double>& b, std::vector<double>& V, double& F,
                                std::vector<double>& g, CountCriterionData& data, int code,
                                const std::vector<ReportedForm>& reported, int fixed = 0,
                                double fixed_value = 0.0);

// The end of a command whose fit returned fit (not 0): error 137 (4) or 131 (2) unless the
// optimiser (1) or the restrictions (5) reported already, "Abnormal Exit. See earlier
// diagnostic." and EXITCODE: a singular curvature kSingularMatrix, a failure of the restrictions
// or start values kSettingUp, and a failed search like a criterion that fails at the estimates,
// kCriterionNotComputable.
void ReportFailedCountFit(int fit);

// The criterion of code (14, 37 or 43) at b(1..n) without curvature, keeping each
// observation's ln L and score in terms. Returns the criterion's error word.
int EvaluateCountObservationTerms(int code, int n, const std::vector<double>& b,
                                  CountCriterionData& data, CountObservationTermsRecord& terms);

// The negative binomial's theta, estimate p of n, reported as alpha = 1/theta: its row and
// column of V (n x n by rows, 1-based) carried by d alpha / d theta = -alpha^2.
void CarryCovarianceToAlpha(std::vector<double>& V, int n, int p, double alpha);

// Adds the lines to the results box that PrintModelResultsHeader left in the page buffer.
void AddCountBoxLines(const std::vector<std::string>& lines);

// Clears the result scalars and stores YBAR, SY, NREG, LOGL and KREG.
void StoreCountScalars(const CountSampleMoments& m, int K, double logl);

// At the estimates, over the current sample: each observation's weighted ln L into LOGL_OBS
// (when the pre-scan made it) and, when clustered, its weighted score (n values) into the
// cluster sums. logl[i] and score[i*n ..] belong to observation i of the count sample s; a
// sample observation that is not in it (outside a truncation limit) adds a zero score.
void StoreCountObservationTerms(const CountSampleRecord& s, const std::vector<double>& logl,
                                const std::vector<double>& score, int n, bool clustered);

}  // namespace tbk

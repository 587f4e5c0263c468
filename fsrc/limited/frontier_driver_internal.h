// The record of one FRONTIER command on a cross section and what its stage files share
// (frontier_driver.cpp drives them; the set-up, fit, reports and keep files hold them).
#ifndef FSRC_LIMITED_FRONTIER_DRIVER_INTERNAL_H_
#define FSRC_LIMITED_FRONTIER_DRIVER_INTERNAL_H_

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/records/model_command.h"
#include "fsrc/estimation/optimizer/free_parameter_search.h"
#include "fsrc/limited/frontier_criterion.h"
#include "fsrc/limited/frontier_options.h"
#include "fsrc/limited/frontier_panel.h"
#include "fsrc/limited/limited_text.h"
#include "fsrc/numerics/index.h"
#include "platform/recio/format.h"

namespace tbk {

namespace frontier_driver_internal {

constexpr int kParameterLimit = 150;
constexpr int kFrontierSetupError = 665;
constexpr double kLn2Pi = 1.8378770664093454836;

// The name slots of the ancillary parameters' labels.
constexpr int kFirstLabelSlot = 901;

// Forms of ;Model=.
constexpr int kHalfNormalForm = 0;
constexpr int kTruncatedForm = 1;
constexpr int kColsForm = 2;
constexpr int kExponentialForm = 4;
constexpr int kGammaForm = 6;
constexpr int kScalingForm = 9;
constexpr int kTiedScalingForm = 10;
constexpr int kBc92Form = 8;
constexpr int kBc95Form = 11;
constexpr int kRayleighForm = 14;

// The command's form and lists: the first refusal it meets, reported (false).
struct FrontierCommand {
  std::vector<int> listwise_deleted_rows;  // the command's (ModelCommandRecord)
  FrontierOptionsRecord keys;              // the command's keys (ModelCommandRecord)
  int form = kHalfNormalForm;
  double S = 1.0;
  bool het = false;
  // ;Pds= or ;Panel (the random-effects and Battese-Coelli panel stage follows the pooled
  // fit); ;PDE (the pairwise-difference estimator follows the cross-section fit).
  bool panel = false, pde = false;
  FrontierPanelLists panel_lists;
  bool strata_ignored = false;  // ;Str= with a panel
  std::vector<int> reg, rh2, hfu, hfv;
  // The SC form's list of the scale function (the mean's and sigma(u)'s at once).
  std::vector<int> tied;
  // ;Str=: the variable, its name and the stratum shifts (strata 1..s-1; 0 unstratified).
  int strata_var = 0, shifts = 0;
  EngineName strata_name;
  int y = 0;
  EngineName lhs;
  FrontierSample d;
  std::vector<int> rows;
  // The loaded observation of each position k of the sample (-1: skipped), k = 1..count.
  std::vector<int> loaded_at;
  Vec means;
  // Least squares and the moments of its residuals.
  Vec ols;
  double m3_ols = 0.0;
  double s2ml = 0.0, m3 = 0.0, emin = 0.0, emax = 0.0, lnL_ls = 0.0, sdy = 0.0, ybar = 0.0;
  bool wrong_skew = false;
  // The fit.
  int n = 0;
  Vec b;
  double logL = 0.0;
  Vec V;  // full n x n, 1-based, of the criterion's parameters
  // ;Start=, ;Rst= and ;Cml: over the reported parameters.
  FreeParameterSearch search;
  bool restricted = false;
  // The reported parameterisation.
  Vec est, Vest;
};

// The sample averages of the variance components at the estimates.
struct FrontierAverages {
  double sv2 = 0.0, su2 = 0.0, sv = 0.0, su = 0.0, scale_u = 0.0, scale_mu = 0.0;
};

// frontier_driver.cpp
int FrontierCode(const FrontierSample& d);
void NotAvailable(const std::string& form);

// frontier_driver_setup.cpp
void RemoveOne(std::vector<int>& list);
bool ReadFrontierCommand(FrontierCommand& c, const ModelCommandRecord& command);
bool SetUpFrontierForm(FrontierCommand& c);
bool LoadFrontierSample(FrontierCommand& c);
bool CheckFrontierStrata(FrontierCommand& c);

// frontier_driver_fit.cpp
bool FitLeastSquaresMoments(FrontierCommand& c);
void CorrectedLeastSquares(FrontierCommand& c);
int ConstantIndex(const FrontierCommand& c);
bool CheckSkewness(FrontierCommand& c);
void FrontierStartValues(FrontierCommand& c);
bool FitFrontier(FrontierCommand& c);
void SwitchToRayleigh(FrontierCommand& c);
void BackTransform(FrontierCommand& c);

// frontier_driver_reports.cpp
void RepeatTiedCoefficients(FrontierCommand& c);
FrontierAverages AverageComponents(const FrontierCommand& c);
void ReportFrontierModel(const FrontierCommand& c, const FrontierAverages& a, int nfree);
int ResultVariable(std::string_view name);
std::string_view SubcommandText(std::string_view key);
int InefficiencyVariable(const FrontierCommand& c);
int EfficiencyVariable(const FrontierCommand& c);
void FrontierEfficiencies(const FrontierCommand& c);
void StoreSelectionEfficiencies(const FrontierOptionsRecord& keys, const std::vector<int>& rows,
                                const std::vector<double>& u);

// frontier_driver_keep.cpp
void HoldFrontierEquation(const FrontierCommand& c);
void KeepFrontierObservationTerms(const FrontierCommand& c);
void PublishFrontier(FrontierCommand& c, const FrontierAverages& a);
void PublishCorrectedLeastSquares(FrontierCommand& c);

}  // namespace frontier_driver_internal

}  // namespace tbk

#endif  // FSRC_LIMITED_FRONTIER_DRIVER_INTERNAL_H_

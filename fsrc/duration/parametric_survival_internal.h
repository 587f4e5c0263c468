// The record of one parametric SURVIVAL command and the stages its files share
// (parametric_survival.cpp drives them; the set-up, fit and reports files hold them).
#ifndef FSRC_DURATION_PARAMETRIC_SURVIVAL_INTERNAL_H_
#define FSRC_DURATION_PARAMETRIC_SURVIVAL_INTERNAL_H_

#include <cstddef>
#include <string>
#include <vector>

#include "fsrc/core/command_reader.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/records/model_command.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/records/plot_request_block.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/duration/parametric_criterion.h"
#include "fsrc/duration/step_hazard.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/results_boxes.h"

namespace tbk {

namespace parametric_survival_internal {

constexpr int kParameterLimit = 150;
constexpr int kSigmaLabelSlot = 901;
constexpr int kThetaLabelSlot = 902;
constexpr int kShapeLabelSlot = 903;
constexpr int kM1LabelSlot = 904;
constexpr int kM2LabelSlot = 905;
constexpr int kHeterogeneityLabelSlot = 906;
constexpr int kRhoLabelSlot = 907;
constexpr int kHazardBlock = 1;
constexpr int kSplitBlock = 2;
constexpr int kVarianceBlock = 3;
constexpr int kAncillaryBlock = 4;
constexpr double kLogBound = 15.0;
constexpr const char* kTypeNames[] = {"LOGISTIC   ", "WEIBULL    ", "NORMAL     ", "EXPONENTIAL",
                                      "GOMPERTZ   ", "GENRL.GAMMA", "GENRLIZED F"};

// The state of one parametric survival command, shared by its stages: the request, the loaded
// sample, the fit and the parameters as reported.
struct SurvivalRun {
  // A copy of the command's record: its deleted rows, its plot texts (the plots of ;Plot); the
  // random-parameters driver takes it over with ;RPM, ;REM or ;LCM.
  ModelCommandRecord command;
  // The request.
  int type = 0;
  bool ph_form = false;
  int d_var = 1;
  int y_var = 0;
  bool gompertz = false;
  bool gen_gamma = false;
  int limit_count = 0;
  bool upper_only = false;
  bool truncated = false;
  std::vector<int> hfn;
  int V = 0;
  bool start_from_fit = false;
  int R = 0;
  double failure_share = 0.0;
  bool split_logit = false;
  bool het = false;
  bool theta_estimated = true;
  double fixed_theta = 1.0;
  // The generalized F model: its shapes, estimated (fm = 2, one of them perhaps held at its
  // value: f_held 1 for m1, 2 for m2) or fixed (fm = 0).
  bool genf = false;
  int fm = 0;
  int f_held = 0;
  double m1 = 1.0, m2 = 1.0;
  // The step-hazard form: the records of each individual from a variable or a fixed count.
  bool step = false;
  StepHazardRecords records;
  std::string records_label;
  StepHazardStart step_start;
  // ;Normal (normal_form 1) and ;Select (2): s after b, then with selection the held probit's
  // msel coefficients and rho; extra counts them (A = K + extra).
  int normal_form = 0;
  int msel = 0;
  int extra = 0;
  int K = 0;
  std::vector<int> list;
  int h = 0;
  int g6 = 0;
  int A = 0;
  std::vector<int> split_list;
  int n = 0;
  // The truncation limits.
  double lo_value = 0.0001, up_value = 1000000.0;
  int lo_var = 1, up_var = 1;
  std::string lo_label = "0.0", up_label = "inf";
  // The sample.
  SurvivalModelSetup m;
  int wv = 0;
  double sw = 0.0;
  std::vector<double> xbar, zbar, wbar;
  double ybar = 0.0;
  double sdy = 0.0;
  // The start values and the fit, with the fit's restrictions (;Rst=, ;Cml: and a shape the
  // generalized F form holds), handed to the criterion with the sample.
  ParameterRestrictionTable restrictions;
  std::vector<double> ols, ols_cov;
  double s0 = 1.0, r2 = 0.0;
  std::size_t square = 0;
  std::vector<double> b, g, H;
  int nfree = 0;
  double F = 0.0;
  std::vector<double> full;
  double logL = 0.0;
  // The parameters as reported.
  int nr = 0;
  std::vector<double> est, Vr;
  double sigma = 1.0;
  double theta = 0.0;
  int sigma_at = 0;
  bool clustered = false;
  double average_p = 0.0;
  // The density's parameters at the data means, for the curves.
  double lambda = 0.0, P = 0.0;
};

// parametric_survival.cpp
std::string ModelWord();
void PutBoxNote(std::string note);

// parametric_survival_fit.cpp
bool PrintStartRegression(SurvivalRun& run);
void SetSurvivalStartValues(SurvivalRun& run);
bool FreeSurvivalParameters(SurvivalRun& run);
bool FitSurvivalModel(SurvivalRun& run);
void ReportedSurvivalParameters(SurvivalRun& run);

// parametric_survival_reports.cpp
void StoreSurvivalObservationTerms(SurvivalRun& run);
void DropStepRecordsWithMissingData(const SurvivalRun& run);
void PrintSurvivalModelBox(SurvivalRun& run);
void SurvivalTable(SurvivalRun& run, EstimationResult& r);
void PrintHazardRepresentation(const SurvivalRun& run);
void PrintDensityAtMeans(SurvivalRun& run, EstimationResult& r);
void KeepSurvivalPredictions(SurvivalRun& run);
void PlotSurvivalCurves(const SurvivalRun& run);

// parametric_survival_setup.cpp
bool ReadSurvivalForm(SurvivalRun& run);
bool CheckSurvivalOptions(SurvivalRun& run);
bool ReadSurvivalLists(SurvivalRun& run);
void ReadTruncationLimits(SurvivalRun& run);
bool LoadSurvivalSample(SurvivalRun& run);
SurvivalModelSetup StartSample(const SurvivalModelSetup& m);

}  // namespace parametric_survival_internal

}  // namespace tbk

#endif  // FSRC_DURATION_PARAMETRIC_SURVIVAL_INTERNAL_H_

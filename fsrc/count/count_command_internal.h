// The record of one run of the count model command and the stages its files share
// (count_command.cpp drives them; the options, set-up, fit and reports files hold them).
#ifndef FSRC_COUNT_COUNT_COMMAND_INTERNAL_H_
#define FSRC_COUNT_COUNT_COMMAND_INTERNAL_H_

#include <string>
#include <vector>

#include "fsrc/core/output.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/records/model_command.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/count/count_driver_support.h"
#include "fsrc/count/count_effects.h"
#include "fsrc/count/count_keep.h"
#include "fsrc/count/count_limits.h"
#include "fsrc/count/count_model_form.h"
#include "fsrc/count/count_options.h"
#include "fsrc/count/count_sample.h"
#include "fsrc/count/count_two_step.h"
#include "fsrc/count/hurdle.h"
#include "fsrc/count/panel_count_model.h"
#include "fsrc/count/poisson_fit.h"
#include "fsrc/count/zero_inflation.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/numerics/index.h"

namespace tbk {

namespace count_command_internal {

constexpr int kParameterLimit = 150;
// The name slot of the label of the ancillary parameter.
constexpr int kAlphaLabelSlot = 901;
constexpr int kPowerLabelSlot = 902;
constexpr int kDispersionBlock = 1;
constexpr int kHeterogeneityBlock = 2;
// The name slots of the ;EPA= category dummies: 500 + k.
constexpr int kCategorySlotBase = 500;
constexpr int kPowerBlock = 3;
constexpr int kSplittingBlock = 4;

// The sample design (;Cluster, ;Stratum, ;FPC) is put aside while the Poisson start and the
// models before the last one are posted, and put back for the last one.
struct SampleDesignWords {
  int cluster = ClusterSampleSpecRecord::cluster();
  int stratum = ClusterSampleSpecRecord::stratum();
  int fpc = ClusterSampleSpecRecord::fpc();
  bool on() const { return cluster != 0 || stratum != 0 || fpc != 0; }
  void Clear() const {
    ClusterSampleSpecRecord::cluster() = 0;
    ClusterSampleSpecRecord::stratum() = 0;
    ClusterSampleSpecRecord::fpc() = 0;
  }
  void Restore() const {
    ClusterSampleSpecRecord::cluster() = cluster;
    ClusterSampleSpecRecord::stratum() = stratum;
    ClusterSampleSpecRecord::fpc() = fpc;
  }
};

// The state of one count model command, shared by its stages: the request, the loaded sample,
// the Poisson model and the second model fitted from it.
struct CountCommand {
  std::vector<int> listwise_deleted_rows;  // the command's (ModelCommandRecord)
  CountOptionsRecord keys;                 // the command's count keys (ModelCommandRecord)
  int support_points = 0;                  // the command's ;Pts= value (ModelCommandRecord)
  // The request.
  int requested_form = 0;
  int form = 0;  // GP1 and GP2 read as the P form
  bool gp = false;
  int nb_form = 0;
  int K = 0;  // the count regressors
  int yv = 0;
  std::vector<int> list;
  bool has_one = false;
  int zip_link = 0;
  bool hurdle = false;
  std::vector<int> split_list;
  int Msplit = 0;
  std::vector<int> dispersion;
  int L = 0;
  int count = 0;
  bool selection = false;
  bool heterogeneity = false;     // handed to the heterogeneity models
  bool selection_models = false;  // handed to the selection, treatment and truncation models
  SampleDesignWords design;
  bool effects = false;
  // The settings of this command, its loaded sample, and what the count criteria read: both
  // with the form of the command.
  CountCriterionSettingsRecord settings;
  CountSampleRecord sample;
  CountCriterionData count_data{.sample = sample, .settings = settings};
  Vec dispersion_means;
  Vec split_means;
  int Mheld = 0;
  Vec held_means;
  int zeros = 0;
  CountSampleMoments moments;
  Vec means;
  int epa_first = 0, epa_count = 0;  // the category dummies' first position and number
  // The Poisson model.
  bool second = false;
  bool hold = false;
  PoissonFitResult p;
  Vec pb, pV;
  TwoStepCorrectionInputs two_step;
  Vec two_step_u, two_step_w;
  bool poisson_corrected = false;
  EngineName lhs;
  std::vector<std::string> limit_lines;
  std::string exposure_line;
  bool truncated_low_above = false;
  ZeroInflatedInputs zi;
  // The second model.
  int n = 0;
  bool negbin = false;
  double start = 0.0;
  bool polya = false;
  bool pform = false;
  bool free_p = false;
  bool pig = false;
  int criterion = 0;
  double null_logl = 0.0;
  bool gpp_zip = false;
  int Mz = 0;
  Vec b, V, g;
  double F = 0.0;
  bool nbp = false;
  double LM = 0.0;
  Vec est;
  double pa_theta = 0.0;
  bool corrected = false;
  Vec nb_u, nb_w;
  bool nb_clusters = false;
  std::vector<int> ncodes;
  CountObservationTermsRecord terms;
  bool last = false;
  // The panel form that follows the pooled models.
  PanelCountKind panel = PanelCountKind::kNone;
};

// count_command_options.cpp
void NotAvailable(const std::string& what);
bool RestrictionsGiven();
bool CheckCountRequest(CountCommand& run, const ModelCommandRecord& command);

// count_command_setup.cpp
bool ReadCountLists(CountCommand& run);
bool CheckCountData(CountCommand& run);
bool ReadCountLimits(CountCommand& run);
bool LoadCountSample(CountCommand& run);
bool AddCategoryDummies(CountCommand& run);
bool FinishCountMeans(CountCommand& run);

// count_command_reports.cpp
void HoldCountEquation(int y, int k, int n, const Vec& b, const Vec& V,
                       const std::vector<int>& vars);
void KeepCountPredictions(int y, const std::vector<int>& list, const Vec& b, int negbin,
                          int exposure);
void ReportSelectionEffects(const CountCommand& run, const Vec& b, const Vec& V, int n);
bool PrintCountOlsBox(const CountCommand& run);
void PrintPoissonBox(CountCommand& run);
bool PublishPoisson(CountCommand& run);
void ReportedSecondEstimates(CountCommand& run);
void AccumulateNegbinFirstStepScores(CountCommand& run);
void PrintSecondModelBox(const CountCommand& run);
void SecondModelTable(CountCommand& run, EstimationResult& r);
void StoreSecondModelTerms(CountCommand& run);
bool PublishSecondModel(CountCommand& run, EstimationResult& r);
void ReportSecondModelEffects(const CountCommand& run);
void KeepSecondModelPredictions(const CountCommand& run);

// count_command_fit.cpp
bool FitCountPoisson(CountCommand& run);
void PrepareZeroInflated(CountCommand& run);
bool RunZeroInflatedStage(CountCommand& run);
double MomentTheta(const CountSampleRecord& s, int K, const Vec& pb);
void RunCountHurdle(CountCommand& run);
void FinishPoissonModel(const CountCommand& run);
void StartSecondModel(CountCommand& run);
void FitNullNegbin(CountCommand& run);
bool FitSecondModel(CountCommand& run);
bool NegbinScores(CountCommand& run, Vec& out);
void CorrectSecondTwoStep(CountCommand& run);

}  // namespace count_command_internal

}  // namespace tbk

#endif  // FSRC_COUNT_COUNT_COMMAND_INTERNAL_H_

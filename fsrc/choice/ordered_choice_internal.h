// The record of one ORDERED command and the stages its files share (ordered_choice_model.cpp
// drives them; the set-up, fit and reports files hold them).
#ifndef FSRC_CHOICE_ORDERED_CHOICE_INTERNAL_H_
#define FSRC_CHOICE_ORDERED_CHOICE_INTERNAL_H_

#include <cstddef>
#include <string>
#include <vector>

#include "fsrc/choice/choice_options.h"
#include "fsrc/choice/ordered_choice_model.h"
#include "fsrc/choice/ordered_predictions_list.h"
#include "fsrc/choice/probit_command.h"
#include "fsrc/core/command_buffer.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/ordered_marginal_effects.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "platform/recio/format.h"

namespace tbk {

namespace ordered_choice_internal {

constexpr double kInverseSqrt2 = 0.70710678118654752440;
constexpr double kInverseSqrt2Pi = 0.39894228040143267794;
constexpr double kCellFloor = 1e-6;

// Headings of the coefficient table's parameter groups and the first name slot of the
// threshold rows.
constexpr int kIndexBlock = 1;
constexpr int kThresholdBlock = 2;
constexpr int kVarianceBlock = 3;
constexpr int kThresholdCovariateBlock = 4;

// Errors of the censored model: censoring refused with this form, an indicator that is not
// 0 or 1, too few uncensored observations.
constexpr int kCensoringRefused = 591;
constexpr int kBadCensoringValue = 592;
constexpr int kTooFewUncensored = 593;
constexpr int kThresholdLabelSlot = 901;

// ;Rst= that leaves no parameter free.
constexpr int kNoFreeParameterError = 46;

// Scratch vectors of one observation's terms (n + 1 entries each).
struct OrderedTermsWork {
  Vec du, dl, Gc;
  Vec mu;  // the observation's own thresholds (thresholds with covariates)
  explicit OrderedTermsWork(int n) : du(Z(n + 1), 0.0), dl(Z(n + 1), 0.0), Gc(Z(n + 1), 0.0) {}
};

// The state of one ORDERED command, stage to stage: the command's lists and forms, the sample,
// the outcome cells, the parameters and the fit.
struct OrderedCommand {
  std::vector<int> listwise_deleted_rows;         // the command's (ModelCommandRecord)
  RandomParametersSetupRecord random_parameters;  // the command's too
  // The choice keys the fit runs on, its own copy: a request the fit drops is cleared here.
  ChoiceOptionsRecord keys;
  OrderedLink link = OrderedLink::kNormal;
  bool grouped = false;
  int censoring = 0;
  int y = 0;
  int K = 0;
  std::vector<int> reg;
  std::vector<int> hfn;
  int kH = 0;
  bool listing = false;
  bool panel = false;  // ;Pds=: the random-effects model follows the pooled fit
  int hopit = 0;
  std::vector<int> hz;
  int kT = 0;
  int strat = 0;
  int selected_on = 0;  // ;Selection: the held probit's d (the plain fit takes d > .5 only)
  bool keep = false;
  int wv = 0;
  bool rescale = false;
  double scale = 0.0;
  // The sample.
  OrderedSampleRecord s;
  // The fit's restrictions, handed to the criterion with s.
  ParameterRestrictionTable restrictions;
  bool clustered = false;
  int count = 0;
  Vec means;
  int largest = 0;
  double uncensored = 0.0;
  double censored_total = 0.0;
  std::vector<int> stratum_count;
  int J = 0;
  double N = 0.0;
  int n = 0;
  // The outcome cells.
  Vec cell;
  double total = 0.0;
  EngineName lhs;
  double logl0 = 0.0;
  // The parameters and the fit.
  std::size_t big = 0;
  Vec b, V;
  int nfree = 0;
  bool restricted = false;
  double logl = 0.0;
  // The positions of the thresholds and of their covariates among the parameters.
  int T = 0;
  int D = 0;
  bool partials = false;
  // Thresholds with covariates: the thresholds at the covariates' means, and (beta, those
  // thresholds) with their covariance for the marginal effects.
  Vec mu_at_means, b_at_means, V_at_means;
};

// ordered_choice_model.cpp
bool TranslateLink(int form, OrderedLink& link);
void NotAvailable(const std::string& form);
int PredictionLinkCode(OrderedLink link);
std::string UnbuiltOrderedForm();

// ordered_choice_fit.cpp
bool OrderedObservationTerms(const OrderedSampleRecord& s, const double* b,
                             const std::vector<Vec>& common_mu, int n, int o, double& ell, Vec& G,
                             double* H, double w, OrderedTermsWork& work);
bool OrderedThresholds(const OrderedSampleRecord& s, const double* b, std::vector<Vec>& mu);
bool StartOrderedParameters(OrderedCommand& cmd);
bool FitOrderedModel(OrderedCommand& cmd);

// ordered_choice_reports.cpp
void KeepOrderedObservationTerms(OrderedCommand& cmd);
void ReportOrderedModel(const OrderedCommand& cmd);
void PublishOrderedResult(OrderedCommand& cmd);
void KeepOrderedPredictions(OrderedCommand& cmd, bool effects_wanted, bool predictions);

// ordered_choice_setup.cpp
bool ReadOrderedLists(OrderedCommand& cmd);
bool ReadThresholdsAndStrata(OrderedCommand& cmd);
void PrepareOrderedSample(OrderedCommand& cmd);
bool PassOverOrderedSample(OrderedCommand& cmd);
bool CountOrderedOutcomes(OrderedCommand& cmd);

}  // namespace ordered_choice_internal

}  // namespace tbk

#endif  // FSRC_CHOICE_ORDERED_CHOICE_INTERNAL_H_

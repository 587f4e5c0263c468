// The record of one PROBIT command and the stages its files share (probit_command.cpp drives
// them; the set-up, fit, reports and random-effects files hold them).
#ifndef FSRC_CHOICE_PROBIT_COMMAND_INTERNAL_H_
#define FSRC_CHOICE_PROBIT_COMMAND_INTERNAL_H_

#include <cstddef>
#include <string>
#include <vector>

#include "fsrc/choice/binary_choice_reports.h"
#include "fsrc/choice/choice_options.h"
#include "fsrc/choice/probit_command.h"
#include "fsrc/choice/probit_partial_effects.h"
#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"

namespace tbk {

namespace probit_command_internal {

// The fitted functions of the partial-effects set-up.
constexpr int kPartialsProbit = 3;
constexpr int kPartialsProbitHet = 31;
constexpr int kPartialsCompLogLog = 32;
constexpr int kPartialsGompertz = 33;

// Headings of the coefficient table's parameter groups.
constexpr int kIndexBlock = 1;
constexpr int kVarianceBlock = 2;
constexpr int kSecondIndexBlock = 3;
constexpr int kCorrelationBlock = 4;

// The variable-name slot that labels the correlation of the partial-observability model.
constexpr int kRhoLabelSlot = 901;

// ;Rst= that leaves no parameter free.
constexpr int kNoFreeParameterError = 46;

// The random-effects form: its refusals, its set-up for PARTIALS, the pooled fit's iteration
// limit and the notes of a random effect estimated as nil.
constexpr int kPanelOptionsError = 369;
constexpr int kStartValuesError = 134;
constexpr int kCorrelationRangeError = 142;
constexpr int kPartialsRandomEffectsProbit = 34;
constexpr double kNilRandomEffect = 0.001;

constexpr double kInverseSqrt2 = 0.70710678118654752440;
constexpr double kInverseSqrt2Pi = 0.39894228040143267794;

// The rows of the current sample in ;Hold(IMR=name)'s variable (0: none) receive the inverse
// Mills ratio of the held probit equation: phi/Phi where y = 1, -phi/(1 - Phi) where y = 0.
void FillInverseMillsRatio(int imr_variable);

// The state of one PROBIT command, stage to stage: the command's lists and forms, the sample,
// the parameters and the fit.
struct ProbitCommand {
  std::vector<int> listwise_deleted_rows;         // the command's (ModelCommandRecord)
  RandomParametersSetupRecord random_parameters;  // the command's too
  // The command's choice keys, the run's own copy: a request the run takes over is cleared here.
  ChoiceOptionsRecord keys;
  int y = 0;
  int K = 0;
  std::vector<int> reg;
  int link = 0;
  std::vector<int> hfn;
  int kH = 0;
  std::vector<int> rh2;
  int k2 = 0;
  bool correlated = false;
  int n = 0;
  bool robust = false;
  bool choice_based = false;
  bool clustered = false;
  int wv = 0;
  bool rescale = false;
  double scale = 0.0;
  bool hold = false;
  int imr_variable = 0;
  // The sample.
  ProbitSampleRecord s;
  // The fit's restrictions, handed to the criterion with s (the random-effects fit reads them
  // again for its own parameters).
  ParameterRestrictionTable restrictions;
  int count = 0;
  Vec means;
  bool grouped = false;
  double N = 0.0;
  double logl0 = 0.0;
  EngineName lhs;
  // The parameters and the fit.
  std::size_t big = 0;
  Vec b, V;
  int nfree = 0;
  int singular = 0;
  bool restricted = false;
  double logl = 0.0;
  bool held_two_equations = false;
  // ;Pds=: the panel set-up (T, or minus the group-size variable; 0 none), each row's
  // group size value, and the LM statistic of the pooled fit when it was computed.
  int panel = 0;
  Vec sizes;
  bool lm_ran = false;
  double lm = 0.0;
};

// probit_command.cpp
void NotAvailable(const std::string& form);
std::string UnbuiltForm();

// probit_command_fit.cpp
bool LinkTerms(int link, double a, double y, double& ell, double& d1, double& d2);
bool ObservationTerms(const ProbitSampleRecord& s, const double* b, int o, double& ell, double* G,
                      double* H, double factor);
bool PartialObservabilityTerms(const ProbitSampleRecord& s, const double* b, int o, double& ell,
                               double* G, int& err);
bool StartProbitParameters(ProbitCommand& cmd);
bool FitProbitModel(ProbitCommand& cmd);

// probit_command_reports.cpp
void LoadHeldProbit(int y, const std::vector<int>& reg, int K, int imr_variable);
void KeepProbitObservationTerms(const ProbitCommand& cmd);
void AccumulateProbitFirstStepScores(const ProbitCommand& cmd);
void ReportProbitModel(const ProbitCommand& cmd);
void LabelProbitParameters(const ProbitCommand& cmd, EstimationResult& r);
void StoreProbitResults(ProbitCommand& cmd, EstimationResult& r);
void ReportProbitEffects(ProbitCommand& cmd, EstimationResult& r);
void KeepProbitPredictions(const ProbitCommand& cmd);

// probit_command_setup.cpp
bool ReadProbitCommand(ProbitCommand& cmd);
bool PassOverProbitSample(ProbitCommand& cmd);

// probit_command_random_effects.cpp
void RandomEffectsLmTest(ProbitCommand& cmd);
void RandomEffectsProbit(ProbitCommand& cmd);

}  // namespace probit_command_internal

}  // namespace tbk

#endif  // FSRC_CHOICE_PROBIT_COMMAND_INTERNAL_H_

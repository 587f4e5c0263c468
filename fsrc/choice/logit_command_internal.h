// The record of one LOGIT command and the stages its files share (logit_command.cpp drives
// them; the set-up, fit, reports and keep files hold them).
#ifndef FSRC_CHOICE_LOGIT_COMMAND_INTERNAL_H_
#define FSRC_CHOICE_LOGIT_COMMAND_INTERNAL_H_

#include <cstddef>
#include <string>
#include <vector>

#include "fsrc/choice/binary_choice_reports.h"
#include "fsrc/choice/choice_options.h"
#include "fsrc/choice/logit_command.h"
#include "fsrc/choice/logit_outcome_reports.h"
#include "fsrc/choice/logit_start_values.h"
#include "fsrc/choice/nested_mlogit_kernel.h"
#include "fsrc/choice/sequential_logit.h"
#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/numerics/index.h"

namespace tbk {

namespace logit_command_internal {

// Dependent values above this are outcomes 26 and on, which the command does not take.
constexpr double kLargestOutcome = 25.0;
// A value strictly between these marks proportions data.
constexpr double kProportionLow = 0.001;
constexpr double kProportionHigh = 0.999;
// The error that carries the command's own texts on the outcome coding.
constexpr int kLogitDataError = 543;
// The capacity of the held equation (packed covariance and means).
constexpr int kHeldVariableLimit = 148;
constexpr int kHeldTooLargeWarning = 1171;
// The third stored matrix, named for the logit's coefficient blocks.
constexpr int kThirdMatrixSlot = 3;
// Dependent variables the command takes (the shares of as many outcomes).
constexpr int kLogitLhsLimit = 20;
// Parameters the command estimates, and those it stores as B and VARB.
constexpr int kLogitParameterLimit = 300;
constexpr int kLogitStoredParameterLimit = 150;
constexpr int kLogitWorkspaceError = 215;
// Coefficient blocks that carry their outcome's title in the table.
constexpr int kLogitBlockTitles = 10;
// Coefficients K (J - 1) of a multinomial model that ;Hold keeps.
constexpr int kHeldMultinomialLimit = 100;
// The errors of the Scobit and arctangent forms, and of the heteroscedastic one.
constexpr int kLogitFormError = 544;
constexpr int kLogitHetError = 547;
// The variable-name slot that labels the Scobit shape.
constexpr int kShapeLabelSlot = 901;
// ;Rst= that leaves no parameter free.
constexpr int kNoFreeParameterError = 46;

// The per-observation work of the criterion: utilities, probabilities, observed shares and
// the weights of the Hessian blocks, sized once per evaluation.
struct ObservationWork {
  explicit ObservationWork(int J) : u(Z(J)), P(Z(J)), Y(Z(J)), c(Z(J * J)) {}
  Vec u, P, Y, c;
  NestedMlogitTerms nested;
};

// The single-index forms of the binary model beside the logit.
enum LogitForm : int { kPlainLogit = 0, kScobitForm = 1, kArctangentForm = 2, kHetLogitForm = 3 };

// Utilities beyond this are clamped before exponentiation.
constexpr double kUtilityBound = 300.0;

// The state of one LOGIT command, stage to stage: the command's lists and forms, the sample and
// its outcomes, the parameters and the fit.
struct LogitCommand {
  std::vector<int> listwise_deleted_rows;         // the command's (ModelCommandRecord)
  RandomParametersSetupRecord random_parameters;  // the command's too
  // The command's choice keys, the run's own copy: a request the run takes over is cleared here.
  ChoiceOptionsRecord keys;
  bool nested = false;  // ;Tree=: the nested multinomial logit
  int kind = 0;
  bool sequential = false;                // SEQL: the sequential (continuation-ratio) logit
  int gme = 0;                            // ;GME[=M]: the support points of the entropy terms
  std::array<double, 7> gme_constants{};  // the fit statistics of the constants-only fit
  bool panel = false;
  int nlhs = 0;
  int y = 0;
  int K = 0;
  std::vector<int> reg;
  bool has_one = false;
  bool robust = false;
  bool choice_based = false;
  bool clustered = false;
  int wv = 0;
  double scale = 0.0;
  int hold_pos = 0;
  bool marginal = false;
  bool load = false;
  std::vector<int> vlist;
  int Hn = 0;
  // The sample and its outcomes.
  LogitSampleRecord s;
  // The fit's restrictions, handed to the criterion with s.
  ParameterRestrictionTable restrictions;
  int count = 0;
  Vec means;
  bool proportions = false;
  int J = 0;
  int Lb = 0;
  int n = 0;
  double N = 0.0;
  Vec p;
  double logl0 = 0.0;
  EngineName lhs;
  std::vector<std::string> outcome;
  // The nested form's branch labels, branch 1 first.
  std::vector<std::string> branch_label;
  // The parameters and the fit.
  std::size_t big = 0;
  Vec b, V;
  int nfree = 0;
  bool restricted = false;
  int singular = 0;
  double logl = 0.0;
  bool binary = false;
  bool odds = false;
  bool stored = false;
};

// logit_command.cpp
void NotAvailable(const std::string& form);
int TypedForm();
std::string UnbuiltForm(int form);
void Logistic(double a, double& P, double& Q);
double Softplus(double a);

// logit_command_fit.cpp
bool ObservationTerms(const LogitSampleRecord& s, const double* b, int o, double& ell, double* G,
                      double* H, double w, ObservationWork& t);
bool SingleIndexTerms(const LogitSampleRecord& s, const double* b, int o, double& ell, double* G);
bool StartLogitParameters(LogitCommand& cmd);
bool FitLogitModel(LogitCommand& cmd);
bool FitGmeConstants(LogitCommand& cmd);

// logit_command_keep.cpp
void LoadHeldLogit(int y, const std::vector<int>& reg, int K, int J, bool proportions,
                   const Vec& means);
void KeepLogitObservationTerms(const LogitCommand& cmd);
void KeepSequentialObservationTerms(const LogitCommand& cmd);
void AccumulateLogitFirstStepScores(const LogitCommand& cmd);
void KeepLogitPredictions(const LogitCommand& cmd);
void KeepLogitHeldEquation(const LogitCommand& cmd);

// logit_command_setup.cpp
bool ReadLogitCommand(LogitCommand& cmd);
bool PassOverLogitSample(LogitCommand& cmd);
bool CountLogitOutcomes(LogitCommand& cmd);
void NameLogitOutcomes(LogitCommand& cmd);

// logit_command_reports.cpp
void ReportLogitModel(LogitCommand& cmd);
void LabelLogitParameters(const LogitCommand& cmd, EstimationResult& r);
void StoreLogitResults(LogitCommand& cmd, EstimationResult& r);
void ReportLogitEffects(LogitCommand& cmd, const EstimationResult& r);

}  // namespace logit_command_internal

}  // namespace tbk

#endif  // FSRC_CHOICE_LOGIT_COMMAND_INTERNAL_H_

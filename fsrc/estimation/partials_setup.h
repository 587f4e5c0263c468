// The model set-up store for partial effects. After posting its results, an estimator that
// supports later partial effects, simulations and decompositions calls
// SaveModelSetupForPartials with its estimates, their covariance, its variable list, two
// counts and a type code that names the fitted function. PartialsModelSetup then describes
// the last such model for PARTIALS and SIMULATE, the per-observation effects, DECOMPOSE, the
// LASTMODEL report and the model pre-scan (estimator -> posting -> this store -> PARTIALS).
// Every posting through AccumulateReplicationEstimates clears the type first, so a model that
// does not store a set-up leaves none. LabelModelFunction gives the label that heads the
// tables of a stored type, and ParseOutcomeProbabilitySpec reads the ;Prob(...) sub-command
// of PARTIALS that chooses the probability of a two-outcome model.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/table.h"
#include "fsrc/estimation/fitted_function.h"

namespace tbk {

// The fitted function of a linear index, the set-up of every linear model.
inline constexpr int kPartialsLinearFunction = FittedFunctionCode(FittedFunction::kLinearIndex);
inline constexpr int kPartialsCoefficientLimit = 300;
inline constexpr int kPartialsCodeLimit = 150;
inline constexpr int kTwoSamples = 3;  // sample a, sample b, the pooled sample

// The outcome analysed for a two-outcome model (the analysis mode).
enum OutcomeAnalysisMode : int {
  kJointOutcomes = 0,
  kFirstGivenSecond = 1,
  kSecondGivenFirst = 2,
  kMarginalFirst = 3,
  kMarginalSecond = 4,
};

// The estimates kept per sample during a DECOMPOSE run, and the Wald test of their difference.
struct TwoSampleSetupStoreRecord {
  int mode = 0;    // 1 while a DECOMPOSE run estimates on its samples (set by its driver)
  int sample = 0;  // 1 sample a, 2 sample b, 3 pooled (set by its driver)
  Table<double, kTwoSamples> theta1{};
  Table<double, kTwoSamples> theta2{};
  Table<std::vector<double>, kTwoSamples> b{};  // the first 300 coefficients, 1-based
  int n = 0;                                    // n': the coefficients the test compares
  std::vector<double> d;                        // 1-based: b(sample a) - b(sample b)
  std::vector<double> S;                        // 1-based n' x n': V(a) + V(b)
  double wald = 0.0;
  int df = 0;
  double p_value = 0.0;
};

struct PartialsModelSetupRecord {
  int type = 0;                   // the fitted function (0: no set-up stored)
  int outcome_count = 1;          // the model's outcome count for types 2, 21..26, 221, 222
  int K = 0;                      // coefficients stored
  int K1 = 0;                     // coefficients of the first index (or a variable code, by type)
  int K2 = 0;                     // the second block (variance, inflation, selection), by type
  Table<int, 2> second_counts{};  // further blocks (second equation, thresholds), by type;
                                  // types 4, 473, 7, 77 and 132 read them as the caller set them;
                                  // the hazards: the split-population and variance counts
  int code_word = 0;  // the hazards: 1 the Gompertz proportional-hazards form or a logit split
  double theta1 = 0.0;
  double theta2 = 0.0;
  Table<double, 3> extra_set{};  // types 25, 26, 221, 222; type 277 a pair
  // The exposure variable of a count model (types 2, 21..26, 221, 222), 0 when there is none:
  // its logarithm enters the index.
  int exposure = 0;
  std::vector<double> b;  // 1-based
  std::vector<double> V;  // 1-based K x K by rows
  int code_count = 0;
  Table<int, kPartialsCodeLimit> codes{};  // the variable list, non-negative, lags removed
  // The two variable lists of the inefficiency part of a frontier model (count, then codes),
  // written by the frontier estimator before the call.
  std::array<std::vector<int>, 2> frontier_lists;
  // The three block counts of the misreporting model (type 399), set by its estimator.
  Table<int, 3> block_counts{};
  // Outcome settings: the outcome form word (0 by the pre-scan for every command but
  // PARTIALS; 1 after the bivariate probit; 2 after the binary probit and logit), the
  // variables of the two outcomes (y1 alone, the dependent variable, for form 2), the
  // analysis mode, the outcome values and the switch that forbids joint and conditional forms.
  int outcome_form = 0;
  int y1 = 0;
  int y2 = 0;
  int analysis_mode = kJointOutcomes;
  int value1 = 1;
  int value2 = 1;
  int joint_forbidden = 0;
  int two_sample_index = 0;
  TwoSampleSetupStoreRecord two_sample;
  // Where the function of the running PARTIALS / SIMULATE / DECOMPOSE command comes from:
  // 0 the stored model, 1 ;Function=, -1 ;Model=, -2 while the stored model's own function is
  // evaluated (the user-function evaluator then hands every call to it). Set by the command
  // and put back to 0 when it ends.
  int source = 0;
  // Difference in differences (SIMULATE;DiD): mode 3 while the stored-model function runs its
  // four passes over the three dummies (post-treated, post-controls, pre-treated).
  int did_mode = 0;
  Table<int, 3> did_variables{};
  // The outcome whose probability the stored function gives for the multinomial logit (6),
  // 0 to J; set by PARTIALS and SIMULATE for each outcome they analyse.
  int outcome = 0;
  // The stored parameter labels (LASTMODEL and the user-function estimators, type 99), 1-based.
  std::vector<EngineName> labels;

  // The type word as the fitted function it names.
  FittedFunction fitted_function() const { return static_cast<FittedFunction>(type); }
  void set_fitted_function(FittedFunction f) { type = FittedFunctionCode(f); }
};
extern PartialsModelSetupRecord PartialsModelSetup;

// The model's outcome-count word: the pre-scan sets it to 1 for every command; a model with
// several outcome counts raises it.
extern int ModelOutcomeCount;

// Stores the set-up of type `type`: b[1..] the estimates, V[1..] their covariance by rows
// (m2 x m2 for types 1, 2, 3, 17, 18, 21, 101 and 211, whose leading m1 x m1 block is kept;
// K x K otherwise), list[1..] the estimator's variable list, m1 and m2 counts whose meaning
// depends on the type. A misreporting model (399) with badly ordered thresholds reports error
// 140 and leaves the type 0. The hazards (271..280) keep b and V whole: m1 regressors, m2
// parameters with sigma (and theta) last, the duration variable at list(m1 + 1) (K2).
void SaveModelSetupForPartials(const double* b, const double* V, const int* list, int m1, int m2,
                               int type);

// The 44-character label of the stored type. a1 is the outcome (below 0: all outcomes), a2
// the second outcome of the bivariate ordered probit, a3 a selector: for type 47 1 gives the
// ATE and 2 the ATET label, for types 7 and 77 1 the conditional separator "|", for type 399
// the label 1..10 (4 when 0).
void LabelModelFunction(int a1, int a2, int a3, std::string& label);

// Reads ;Prob(name=v) or ;Prob(name=v,name=v) / (name=v|name=v) at position pos of
// CommandBuffer (the first character after "(") into the outcome settings. err 0; otherwise
// 1 no ")", 2 a value not 0 or 1, 3 a name that is no variable, 4 a name not among the two
// outcomes (or the same twice), 5 a joint or conditional form the model forbids, with the text
// of error 451 in MessageBuffer.
void ParseOutcomeProbabilitySpec(int& err, int pos);

// Back to the reset state: no set-up stored.
void ResetPartialsModelSetup();

}  // namespace tbk

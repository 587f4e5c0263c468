// The latent class form of the choice model (LCLO, SLCL, LCRR, or VOSKAR with ;LCM): C classes,
// each with its own utility coefficients; a person's class is unknown and the class
// probabilities are logits of the person's characteristics (;LCM=list, ONE always first).
//
// A person (a panel group of ;PDS, else one situation) has the likelihood
//   L_i = sum_c pi_ic prod_t P_c(response_it),  pi_ic = exp(z_i'th_c) / sum_d exp(z_i'th_d),
// computed on the log scale, so long panels lose nothing. Classes use the logit form, or the
// random regret form (LCRR: the generic attributes through regret, as in RRLO). The scaled form
// (SLCL, ;SLC) multiplies class c's coefficients by exp(s_c).
//
// The parameter vector: the class blocks (K0 coefficients each, labels "name  |c"), the class
// model (nz per class, "ONE___c", the last class held at 0), then for the scaled form the C log
// scales "Cls#_Scl". ;FIX=n ties classes 2..n+1 to class 1, ;FIX=labels ties those
// coefficients of every class to class 1; ;Pts=102..104 is the endogenous attribute form (4, 8
// or 16 classes whose first v coefficients are the common one or 0 by a fixed pattern).
//
// The individuals are the mixed logit's (the command's MixedLogitModelRecord): the driver notes its
// situations as it does for the mixed logit.
#pragma once

#include <string>
#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/records/choice_model_switches.h"
#include "fsrc/discrete/mixed_logit.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"

namespace tbk {

inline constexpr int kLatentClassLogitCriterionCode = 81;
inline constexpr int kMaxLatentClasses = 30;
// The class letters (no T).
inline constexpr const char* kLatentClassLetters = "123456789ABCDEFGHIJKLMNOPQRSUV";

struct LatentClassLogitSetupRecord {
  int C = 0;   // classes
  int K0 = 0;  // utility coefficients per class
  int nz = 0;  // class-model variables (ONE first)
  std::vector<int> z_variable;
  std::vector<EngineName> z_name;      // their names (the driver lends the name slots to labels)
  std::vector<EngineName> base_label;  // 1..K0: the utility coefficients' own labels
  int membership_first = 0;            // the parameter before the class model's first: C K0
  int scale_first = 0;                 // scaled form: the parameter before the first log scale
  int scaled = 0;
  int regret = 0;        // every class takes the random regret form
  int regret_count = 0;  // its coefficients through regret: the first ones
  int endogenous = 0;    // v of ;Pts=100 + v, else 0
  int panel = 0;         // as the mixed logit's
  EngineName group_size_name;
  int individual_results = 0;        // ;PAR: CLASSP_I and CLASS_I
  std::vector<int> classp_variable;  // ;CLASSP=list that survived its checks
  // LCRP, ;LCR: every class block is a mixed logit layout of K0 parameters (means, spreads, ...);
  // the persons' z hold the ;RPL variables first, the class model's from z_offset on.
  // ;PAR=namelist(labels): each listed variable keeps the person's posterior-weighted
  // coefficient par_coefficient[j] (1..K0) in every row of the person.
  std::vector<int> par_variable, par_coefficient;
  int random_parameters = 0;
  int z_offset = 0;
  // ;Cml: (its command position): read over the free parameters of the class map by the fit
  // alone, not by the start fit of the utility coefficients.
  int cml_position = 0;
};
// The current command's class blocks (set by the latent class set-up).
const LatentClassLogitSetupRecord& LatentClassSetup();

struct ChoiceModelSwitchesRecord;
// Whether the command fits the latent class logit (not the LC-RP form).
bool LatentClassLogitInForce(const ChoiceModelSwitchesRecord& c);
// The request a latent class command makes that this version cannot carry out (error 890's
// name); empty when there is none.
std::string UnbuiltLatentClassForm(const ChoiceModelSwitchesRecord& form);

// Appends the class blocks, the class model and the scales to the utility coefficients and
// builds the free map F (;FIX ties, the endogenous attribute patterns). options, err and unbuilt
// as AddMixedLogitParameters'.
void AddLatentClassParameters(ChoiceModelParameterLayoutRecord& layout,
                              const ChoiceSetTablesRecord& tables, MixedLogitSetupRecord& m,
                              ParameterFreeMapRecord& F, const DiscreteOptionsRecord& options,
                              int& err, std::string& unbuilt);

// The start fit's coefficients named in the variable-name slots by their labels (the latent
// class form's by the utility coefficients' own labels, not class 1's).
void NameChoiceStartCoefficients(const ChoiceModelParameterLayoutRecord& layout);

// The driver's data pass: the data rows of every kept situation, in order (for ;CLASSP).
void ClearLatentClassRows();
void NoteLatentClassRows(const ChoiceSituationDataRecord& s);

// One person's evaluation at the full parameters theta (1..K).
struct LatentClassUnitResult {
  double logl = 0.0;
  std::vector<double> g;   // 1..K: the gradient of ln L_i
  std::vector<double> pi;  // 0..C-1: prior class probabilities
  std::vector<double> w;   // 0..C-1: posterior class probabilities
};
void EvaluateLatentClassUnit(const ChoiceModelParameterLayoutRecord& layout,
                             const MixedLogitModelRecord& model, const MixedLogitUnit& u,
                             const double* theta, bool gradient, LatentClassUnitResult& out);

// The criterion: F = minus the weighted log likelihood, g, and with curvature the outer
// products of the persons' scores.
void ComputeLatentClassLogitCriterion(const CriterionRequest& request, Vec1<const double> b,
                                      CriterionOutput& out, const MixedCriterionData& data);

// The class start values from the multinomial logit's coefficients mnl[1..K0]: class c takes
// 0.98^(c-1) times them (equal classes would stay equal: the search could not part them); the
// class model at 0; the scales k x 0.025 (the last 0).
std::vector<double> LatentClassStartValues(const ChoiceModelParameterLayoutRecord& layout,
                                           const std::vector<double>& mnl);

// Fits the model from the multinomial logit's estimates (mnl[1..K0]), prints and stores the
// results (with the individuals' ratios of fit.wtp); the estimates and log likelihood go into
// fit.full.
void FitLatentClassLogit(ChoiceFitRecord& fit, const std::vector<double>& mnl, int& error);

}  // namespace tbk

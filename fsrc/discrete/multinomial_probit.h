// The multinomial probit form of the choice model (MNPR, or VOSKAR;MNP): utilities with
// jointly normal disturbances whose covariance is estimated. Its parameters follow the
// utility coefficients: the NALT standard deviations s (the last two held at 1), the
// correlations r(i, j), j < i, by rows (those of the last alternative held at 0), with panel
// data (;PDS) the random effects' deviations and correlations (;REM) and the AR(1)
// coefficients (;AR1), and the coefficients c of the variance function (;HFN=variables), which
// scale the whole covariance by exp(c'w). ;EQC=list[value] holds the correlations of every
// pair of listed alternatives at value; the value lists (choice_value_lists.h) set the blocks.
//
// The probability of an individual's observed choices (all T of them with panel data) is the
// normal rectangle probability of the chosen-minus-other utility differences under their
// covariance, simulated by GHK with the model's replications on Halton points fixed per
// individual, so that it is smooth in the parameters; its derivatives are central differences
// under the same points. The criterion sums over individuals on the worker pool in fixed blocks
// (the same numbers with any number of threads); its curvature is the outer products of the
// individuals' scores.
#pragma once

#include <string>
#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/records/choice_model_switches.h"
#include "fsrc/discrete/choice_fit_record.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"

namespace tbk {

inline constexpr int kMultinomialProbitCriterionCode = 67;
// The positions of one panel individual: T x NALT may not exceed this.
inline constexpr int kMaxProbitPositions = 500;

// The probit's parameter blocks (each "first" is the layout parameter before the block's
// first) and settings.
struct MultinomialProbitSetupRecord {
  int nalt = 0;
  int nb = 0;
  int sd_first = 0;
  int cor_first = 0;
  int panel = 0;  // periods per individual; < 0: minus the variable that holds them; 0: none
  EngineName group_size_name;  // the name of that variable
  int random_effects = 0;
  int re_sd_first = 0;
  int re_cor_first = 0;
  int ar1 = 0;
  int ar_first = 0;
  int q = 0;  // variance-function variables
  int het_first = 0;
  std::vector<int> het_variable;
  int replications = 100;
};
// The current command's blocks (set by AddProbitParameters).
const MultinomialProbitSetupRecord& ProbitSetup();

struct ChoiceModelSwitchesRecord;
// Whether the command fits the probit: ;MNP (or MNPR) with no form that clears it.
bool ProbitFormInForce(const ChoiceModelSwitchesRecord& c);
// The request a probit command makes that this version cannot carry out, named as the error
// 890 names it; empty when there is none.
std::string UnbuiltProbitForm(const ChoiceModelSwitchesRecord& form);

// The covariance parameters (after the betas): NALT(NALT+1)/2 (1 + RE) + AR NALT.
int ProbitCovarianceCount(int nalt, bool random_effects, bool ar1);

// Appends the probit's blocks to the layout after the utility coefficients, applies ;EQC and
// the value lists, ;USET, and builds the free map F; rp gives the command's ;Pts= draws. err: 0, or
// the choice-model error number with its text in the slot (20 for more than 30 alternatives, 72-75,
// 76, 60).
void AddProbitParameters(ChoiceModelParameterLayoutRecord& layout,
                         const ChoiceSetTablesRecord& tables, ParameterFreeMapRecord& F,
                         const RandomParametersSetupRecord& rp, int& err);

// One individual's data: its situations (periods), each with its present alternatives, their
// attributes and the chosen one.
struct ChoiceProbitUnit {
  int ordinal = 0;     // the individual's number (the seed of its simulation points)
  int first_kept = 0;  // its first situation among the kept ones (its cluster's)
  double weight = 1.0;
  std::vector<int> period_first;  // period t's positions: period_first[t] .. [t + 1] - 1
  std::vector<int> alt;           // the alternative number of each position
  std::vector<int> chosen;        // per period, the position of its chosen alternative
  std::vector<double> x;          // nb attributes per position
  std::vector<char> absent;       // nb flags: the attribute was coded -888 in some period
  std::vector<double> w;          // q variance-function values
};

// The individuals of the current command.
struct ChoiceProbitSampleRecord {
  std::vector<ChoiceProbitUnit> units;
  int skipped_groups = 0;  // groups left out because one of their situations was bad
};
// The current command's individuals (set by BuildProbitUnits).
const ChoiceProbitSampleRecord& ProbitSample();

// The driver's data pass: a fresh record, then every situation of the data in order, kept
// (after KeepAssembledSituation) or skipped.
void ClearProbitSituations();
void NoteProbitSituation(int ordinal, bool kept);
// Groups the noted situations into individuals (one situation each without panel data).
// err: 0, or 20 when an individual's T x NALT exceeds kMaxProbitPositions, or 97 when no
// individual is usable.
void BuildProbitUnits(int& err);

// The probability of unit's observed choices, under the blocks m, at the full parameters theta
// (1-based) and, with derivatives, d(1..nb + covariance count + q): the derivatives of the
// probability with respect to the utility coefficients, the covariance parameters (0 for those
// free_map holds, when it is given) and the variance-function coefficients. status 1 when the
// unit cannot be evaluated.
double ComputeMultinomialProbitProbability(const ChoiceModelParameterLayoutRecord& layout,
                                           const MultinomialProbitSetupRecord& m,
                                           const ChoiceProbitUnit& unit, const double* theta,
                                           bool derivatives, std::vector<double>* d, int& status,
                                           const ParameterFreeMapRecord* free_map = nullptr);

// What the criterion reads: the command's individuals, the free/full map and the layout.
using ProbitCriterionData = ChoiceCriterionData<ChoiceProbitSampleRecord>;

// The criterion: F = minus the weighted log likelihood over the individuals, g, and with
// curvature the outer products of their scores. err 141 (a standard deviation at or below 0,
// or a negative effect deviation) or 142 (a correlation or AR(1) coefficient outside (-1, 1)).
void ComputeMultinomialProbitCriterion(const CriterionRequest& request, Vec1<const double> b,
                                       CriterionOutput& out, const ProbitCriterionData& data);

// Fits the probit from the full start vector start[1..K] (the multinomial logit's betas, the
// layout's other starts), prints and stores the results (OMEGA among them). error: 0 or the
// choice-model error number. fit: the data pass's counts in, the estimates out.
void FitMultinomialProbit(ChoiceFitRecord& fit, const std::vector<double>& start, int& error);

}  // namespace tbk

// The nonlinear-utility mixed logit (NLRP): utilities written as functions of labelled
// parameters and the alternatives' attributes. Its specification is checked here, in the order
// the command is read: ;Labels=list, ;Start=values (one per label), ;FIX=labels, the functions
// ;Fn1=name=definition,..., Model:U(alts)=name[list]/..., ;888:(variable,label)/... and
// ;WTP=[-][alt[]attribute/cost,... (variables of the model). A fault is reported as choice-model
// error 1121..1144 with its message.
#pragma once

#include <string>
#include <vector>

#include "fsrc/discrete/choice_fit_record.h"

namespace tbk {

// One ;WTP item: the alternative (0: the chosen one), the attribute and the income/cost
// variable (the ratio is minus the attribute's marginal utility over the cost's).
struct NonlinearWtpItem {
  int alternative = 0;
  std::string alternative_name, attribute, cost;
  double sign = 1.0;
};

// What the check read.
struct NonlinearUtilitySpecRecord {
  std::vector<std::string> labels, functions;
  std::vector<double> start;
  std::vector<int> fixed;                           // per label, 1 when ;FIX names it
  std::vector<std::string> definitions;             // per function, the text after its "="
  std::vector<int> alternative_function;            // per alternative 1..NALT (0 unused)
  std::vector<std::vector<char>> included;          // per alternative, per function
  std::vector<std::pair<std::string, int>> absent;  // ;888 pairs: variable, label number
  int wtp_count = 0;
  std::vector<NonlinearWtpItem> wtp;
};
// The record the last check filled.
const NonlinearUtilitySpecRecord& NonlinearUtilitySpecification();

// Checks the specification (its ;Labels= list read into the layout's labels); false after the
// error has been reported.
bool CheckNonlinearUtilitySpecification(ChoiceModelParameterLayoutRecord& layout);

// The estimation's set-up after the check: the labels as the utility coefficients with their
// starts and ;FIX, the functions compiled, and the random parameters and blocks after the
// labels as the mixed logit lays them out (;FCN, ;RPL, ;COR, ;AR1, ;ECM, ;HF2; none: one draw),
// with the utilities' scale of ;HFN=list and ;SMN ("sd..." and "TauScale"), and the free map F.
// options: the command's choice keys. err: 0, a choice-model error (its message placed), -1
// with unbuilt naming the form not built, or kChoiceSetUpReported.
void SetUpNonlinearUtilityModel(ChoiceModelParameterLayoutRecord& layout,
                                const ChoiceSetTablesRecord& tables, MixedLogitSetupRecord& m,
                                ParameterFreeMapRecord& F, const DiscreteOptionsRecord& options,
                                int& err, std::string& unbuilt);

// Fits the model from the ;Start values by simulated maximum likelihood (the mixed logit's fit,
// its utilities the functions), then keeps WTP_I and SDWTP_I for the ;WTP items. The estimates
// and log likelihood go into fit.full.
void FitNonlinearUtilityModel(ChoiceFitRecord& fit, int& err);

// The individual willingness to pay at the full estimates theta: per individual and item the
// mean over its situations of the draws' mean of -dV/dattribute / dV/dcost (derivatives in the
// data by central differences; a draw with |dV/dcost| <= 1e-8 adds nothing), and likewise of
// the draws' standard deviation. mean and sd hold rows individuals x items.
void NonlinearIndividualWtp(const ChoiceModelParameterLayoutRecord& layout,
                            const MixedLogitModelRecord& model, const std::vector<double>& theta,
                            std::vector<double>& mean, std::vector<double>& sd);

}  // namespace tbk

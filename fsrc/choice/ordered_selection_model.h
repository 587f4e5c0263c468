// ORDERED joined to the binary probit that PROBIT;Hold kept (a held equation of kind 1):
// ;Selection, the ordered probit observed only where the probit's outcome d is 1, and ;ZIOP,
// the zero-inflated ordered probit, in which the probit decides between a regime of zeros and
// the ordered regime; ;DFE=index adds a dummy for each individual 2..M to both equations of
// the selection model. The plain ordered fit (on the selected observations for ;Selection)
// gives the start values; the joint model is then estimated under criterion code 4 with the
// held coefficients as the probit's start, rho from 0 (fixed at 0 for ;ZIOP without
// ;Correlated), BFGS and the covariance from the outer products of the scores.
//
// Parameters: beta(1..K), [alpha_y(2..M)], mu(1..J-2) (with ;HO1= / ;HO2= on ;ZIOP the t(j) of
// mu(j) = exp[t(j) + d'z]), gamma(1..Ks), [alpha_s(2..M)], [d], rho. The joint probability of
// outcome j and of d = 1 is Phi2(mu(j) - x'b, z'g; r) - Phi2(mu(j-1) - x'b, z'g; r), with r
// the correlation of the fitted criterion; the reported Corr(u,e) is -r in both forms (the
// selection model's last parameter is turned over after the fit, the zero-inflated criterion
// is written in -rho).
#pragma once

#include <vector>

#include "fsrc/choice/ordered_choice_model.h"
#include "fsrc/core/engine_name.h"

namespace tbk {

struct PartialsModelSetupRecord;

// The observations of the joint model, all rows of the current sample: the outcome (-1 for
// an observation that is not selected), the weight, the K regressors, the Ks probit
// variables, the individual 1..M (fixed effects) and the threshold covariates, row by row.
struct OrderedJointSample {
  int form = 2;  // 2 selection, 4 zero inflation
  int K = 0;
  int J = 0;
  int Ks = 0;
  int N = 0;
  int M = 0;      // fixed effects: the individuals (0: none)
  int hopit = 0;  // zero inflation: 1 mu(j) = exp[t(j) + d'z], 2 exp[t(j) + d(j)'z]
  int kT = 0;
  std::vector<int> y;
  std::vector<double> w, x, zs, tz;
  std::vector<int> person;  // 1..M
  int Dummies() const { return M > 1 ? M - 1 : 0; }
  int Thresholds() const { return J > 2 ? J - 2 : 0; }
  int ThresholdTerms() const { return hopit == 1 ? kT : (hopit == 2 ? Thresholds() * kT : 0); }
  // The first position of each block less one.
  int ThresholdsAt() const { return K + Dummies(); }
  int GammaAt() const { return ThresholdsAt() + Thresholds(); }
  int SelectionDummiesAt() const { return GammaAt() + Ks; }
  int ThresholdTermsAt() const { return SelectionDummiesAt() + Dummies(); }
  int Parameters() const { return ThresholdTermsAt() + ThresholdTerms() + 1; }
};

// The criterion of the joint model, reached from ComputeOrderedChoiceCriterion when the
// sample record carries a joint sample: F = minus the weighted log likelihood, g and, with
// curvature, the outer products of the weighted scores. err 43 when the thresholds are not
// ordered (t(j) rising under ;HO1= / ;HO2=), 142 when |rho| >= 1. The free parameters of the
// fit's restrictions t expand to the full vector.
void ComputeOrderedJointCriterion(const CriterionRequest& request, Vec1<const double> b,
                                  CriterionOutput& out, const OrderedJointSample& s,
                                  const ParameterRestrictionTable& t);

// What the command asks of the joint model, read before the plain fit: form 1 ;Selection,
// 2 ;ZIOP (0: neither).
struct OrderedJointRequest {
  int form = 0;
  bool correlated = false;  // ;ZIOP;Correlated
  int dfe = 0;              // ;DFE=index
  int held_dependent = 0;   // the held probit's d
  int hopit = 0;            // ;ZIOP with ;HO1= / ;HO2=: moved here from the plain fit
  std::vector<int> hz;
  EngineName keep_name;  // ;ZIOP;Keep=name: the variable of the most probable outcome
};

// Reads and checks the request from the fit's choice keys (errors 217, 591, 890). censoring: the
// command's second LHS variable; the other words say which forms the plain fit carries. False after
// a reported error.
struct OrderedJointChecks {
  int censoring = 0;
  bool grouped = false;
  bool het = false;
  bool strata = false;
  bool panel = false;
  bool normal_link = true;
};
bool ReadOrderedJointRequest(const OrderedJointChecks& checks, const ChoiceOptionsRecord& keys,
                             OrderedJointRequest& request);

// What the plain fit hands the joint model.
struct OrderedJointStage {
  OrderedJointRequest request;
  int y = 0;
  int K = 0;
  int J = 0;
  std::vector<int> reg;  // 1-based
  EngineName lhs;
  int weight_variable = 0;
  double weight_scale = 1.0;
  bool rescale = false;
  std::vector<double> b;  // beta(1..K), mu(1..J-2)
  double logl0 = 0.0;     // the plain fit's LogL(0)
};

// Fits, reports and stores the joint model, and runs its effects and list.
void EstimateOrderedJointModel(const OrderedJointStage& stage);

// The first fit's extra term with ;Selection: sum over the sample of w ln Phi(q z'g), q = 2d - 1,
// at the held coefficients (w the weight variable's value times scale).
double HeldProbitLogLikelihood(int weight_variable, double weight_scale);

// The partial effects on the joint probability of each outcome j and of selection at the
// means of the selected observations: the direct effects of the ordered equation's variables,
// the indirect effects of the selection equation's, and the full effect of a variable in both.
// b[1..NP] = (beta, mu, gamma, rho) as reported, V[1..NP*NP] its covariance by rows.
void PrintSelectionPartialEffects(int y, const std::vector<int>& reg, int K, int J,
                                  const std::vector<double>& b, const std::vector<double>& V);

// The set-up types of the stored-model function: the joint probability of the stored outcome
// and of d = 1 (401) or of the ordered regime (402), Phi2 at minus the stored correlation.
int OrderedSelectionFittedValue(const PartialsModelSetupRecord& s, const double* b, double xb,
                                double& v);

}  // namespace tbk

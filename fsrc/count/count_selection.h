// The Poisson and negative binomial models whose count equation shares a normal heterogeneity
// term with a probit equation (criterion code 25): sample selection (the count is observed only
// where the probit outcome d is 1), endogenous treatment (the treatment dummy d among the count
// regressors is the probit outcome) and incidental truncation (d = 0 gives a zero count).
//
// Parameters, 1-based, P = K1 + negbin + Ksel + 2:
//   1..K1            beta, the count index (plus ln exposure; the treatment dummy last);
//   K1+1..K1+Ksel    gamma* = gamma / sqrt(1 - rho^2), the probit index;
//   P-2              theta, the negative binomial shape (negative binomial only);
//   P-1              s = sqrt(2) sigma, the heterogeneity scale;
//   P                theta_rho = sqrt(2) rho / sqrt(1 - rho^2).
// With e = sqrt(2) v, each observation's likelihood is (1/sqrt(pi)) sum_j w_j t(v_j) over both
// signs of the Hermite half rule, t = f(y | eta + s v) Phi(theta_rho v + zeta) (the probability
// of the observed treatment status in the treatment form); a non-selected observation of the
// selection form gives 1 - Phi(...); incidental truncation f Phi + (1 - Phi)(1 - d).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "fsrc/count/count_heterogeneity.h"
#include "fsrc/count/count_options.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"

namespace tbk {

inline constexpr int kCountSelectionCriterionCode = 25;

// The words the driver settles and the criterion reads.
struct CountSelectionShape {
  int negbin = 0;                      // 1: the negative binomial count part
  int TreatmentSwitch = 0;             // endogenous treatment form
  int TreatmentVariable = 0;           // its dummy
  int IncidentalTruncationSwitch = 0;  // incidental truncation form
  int SelectionVariable = 0;           // d, the held probit's dependent variable
  int K1 = 0, Ksel = 0;
  int Parameters() const { return K1 + negbin + Ksel + 2; }
  // Whether observation with indicator d enters the count part.
  bool Selected(double d) const {
    return TreatmentSwitch != 0 || IncidentalTruncationSwitch != 0 || d > 0.5;
  }
};

// What code 25 reads: the sample (x the K1 count regressors, z the Ksel probit variables),
// the indicator d of each observation, the Hermite half rule and, when set, the places that
// receive each observation's ln L and score (P values a row, the criterion's parameters).
struct CountSelectionData {
  const CountHeterogeneitySample& sample;
  const std::vector<double>& d;
  CountSelectionShape shape{};
  int N1 = 0;  // the selected observations (the averages' divisor)
  std::vector<double> nodes{}, weights{};
  KeptObservationTerms kept{};
  // The fit's restrictions, under which the criterion is given the free parameters; none: it
  // is given all P.
  const ParameterRestrictionTable* restrictions = nullptr;
};

void EvaluateCountSelectionLikelihood(const CriterionRequest& request, Vec1<const double> b,
                                      CriterionOutput& out, CountSelectionData& data);

// The averages of the partial effects at the full parameters b (1-based): the count scale A,
// the probit scale B and the average E printed in the box.
struct CountSelectionScales {
  double A = 0.0, B = 0.0, mean = 0.0;
};
CountSelectionScales AverageCountSelection(const CountSelectionData& data, const double* b);

// E_i of each observation of the sample (the listing); observations that the selection form
// leaves out get no value (NaN).
std::vector<double> CountSelectionExpectations(const CountSelectionData& data, const double* b);

// The request the count command hands over.
enum class CountSelectionForm { kSelection, kTreatment, kIncidentalTruncation };
struct CountSelectionInputs {
  CountSelectionForm form = CountSelectionForm::kSelection;
  bool negbin = false;
  int dependent = 0;
  std::vector<int> countList;      // [1..K1]
  int treatment = 0;               // the treatment dummy (0: the held probit's dependent variable)
  std::vector<int> treatmentList;  // ;Rh2= [1..]: the treatment probit's variables
  int exposure = 0;
  bool clustered = false;
  std::function<void()> restoreDesign;
};
void EstimateCountSelectionModels(const CountSelectionInputs& in,
                                  const CountCriterionSettingsRecord& settings);

// Whether the count command hands the request over: ;Treatment, ;IncTrunc, or ;Selection with
// ;MLE (;Selection alone is the two-step form).
bool CountSelectionRequested(const CountOptionsRecord& o);
// The part of such a request this version does not carry out (empty: none).
std::string UnbuiltCountSelectionRequest(int form, int nb_form, const CountOptionsRecord& o);

}  // namespace tbk

// ORDERED (and OLOG, OPRO): the ordered-choice model y = j when mu(j-1) < x'b + e <= mu(j),
// mu(-1) = -infinity, mu(0) = 0, mu(J-1) = +infinity, with e from one of five links: normal,
// logistic, extreme value (complementary log-log), arctangent and Gompertz (log-log). The
// parameters are b(1..K) followed by the free thresholds mu(1..J-2). The stage is reached from
// EstimateProbitOrOrderedModel; it checks the outcome cells, starts from the thresholds of the
// cumulative shares and the least-squares fit of the indicator of y not 0 (its box always
// written, its table with ;OLS), maximises the likelihood through the shared optimiser with
// criterion code 4 (a gradient method that stops short of the gradient criterion is finished
// by Newton steps), and writes the cell-frequency table, the results box and coefficient
// table, and the stored results B, VARB (the inverse of the exact Hessian), MU (the free
// thresholds), NREG, KREG, LOGL and EXITCODE. ;Rst= fixes or equates parameters and ;Cml:
// restricts them linearly: the optimiser and the criterion work on the free parameters, and
// the estimates and covariance are expanded back. ;HO1=list and ;HO2=list put covariates in
// the thresholds, mu(j) = exp[t(j) + d'z] or exp[t(j) + d(j)'z] (mu(0) = 0), whose parameters
// follow the thresholds t(j). ;Str=variable gives each stratum 1..9 (the variable's value) its
// own thresholds, stratum after stratum; the covariance then comes from the outer products of
// the scores. ;Keep, ;Res and ;Prob keep the most probable outcome, its probability and that
// of the observed outcome. Separated outcomes raise warning 1220 or 1221 after the fit, the
// results kept (separation_check.h). Forms not carried out yet answer error 890 before any
// estimate.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/records/partials_model_setup.h"

namespace tbk {

struct ChoiceOptionsRecord;
struct RandomParametersSetupRecord;
struct OrderedJointSample;
struct MisreportingSample;

// The criterion code of the ordered family.
inline constexpr int kOrderedChoiceCriterionCode = 4;

// The ORDERED stage of the PROBIT and ORDERED driver, with the rows the command's listwise
// deletion took out (ModelCommandRecord), which the random-effects form's groups keep, and the
// choice keys the fit runs on (the command's, or a nested fit's own), and the random-parameter
// set-up the driver gets under ;RPM, ;REM or ;LCM.
void EstimateOrderedChoiceModel(const std::vector<int>& listwise_deleted_rows,
                                const ChoiceOptionsRecord& keys,
                                const RandomParametersSetupRecord& random_parameters);

// The links of the model (the command's form word 3): 0 normal, 1 logistic, 2 extreme value,
// 3 arctangent, 5 and above Gompertz.
enum class OrderedLink { kNormal, kLogistic, kExtremeValue, kArctangent, kGompertz };
// The link as the reports name it, eight characters ("Normal  ", "Logistic", ...).
const char* OrderedLinkName(OrderedLink link);
// The stored-model function of the link's Prob[y = j] that PARTIALS and SIMULATE evaluate.
FittedFunction OrderedFittedFunction(OrderedLink link);

// The observations an ORDERED command estimates from: outcome cell y(i) in 0..J-1, weight w(i),
// the K regressors and the kH variance-function variables row by row; with censoring the
// observation's flag (1: the outcome is y or higher); grouped data the J outcome shares of each
// row. The driver fills it and hands it to the criterion.
struct OrderedSampleRecord {
  bool active = false;  // filled: the criterion fails with 137 until it is
  int K = 0;
  int kH = 0;
  int J = 0;
  int N = 0;
  bool grouped = false;
  OrderedLink link = OrderedLink::kNormal;
  std::vector<int> y;
  std::vector<char> censored;  // empty without a censoring variable
  std::vector<double> w;
  std::vector<double> x;
  std::vector<double> z;      // kH per row
  std::vector<double> share;  // J per row (grouped data)
  bool outer = false;         // ;Robust: outer_products receives the outer products of the scores
  mutable std::vector<double> outer_products;  // packed, 1-based, left by the last Hessian
  // Thresholds with covariates (;HO1=list: mu(j) = exp[t(j) + d'z], form 1; ;HO2=list:
  // exp[t(j) + d(j)'z], form 2): the form (0 none), the kT variables z of each row.
  int hopit = 0;
  int kT = 0;
  std::vector<double> tz;  // kT per row
  // Strata (;Str=variable): S sets of thresholds, each observation's stratum 0..S-1 (empty
  // when S is 1).
  int S = 1;
  std::vector<int> stratum;
  int Stratum(int o) const { return stratum.empty() ? 0 : stratum[static_cast<std::size_t>(o)]; }
  int Thresholds() const { return S * std::max(J - 2, 0); }
  int ThresholdTerms() const {
    return hopit == 1 ? kT : (hopit == 2 ? std::max(J - 2, 0) * kT : 0);
  }
  int Parameters() const { return K + kH + Thresholds() + ThresholdTerms(); }
  // The model joined to the held probit (ordered_selection_model.h): when set, the criterion
  // is that of the joint model over its sample.
  const OrderedJointSample* joint = nullptr;
  // The self-assessed-health model with misreporting (misreporting_ordered.h): when set, the
  // criterion is that model's over its sample.
  const MisreportingSample* misreporting = nullptr;
  // The fit's restrictions (;Rst=, ;Cml: and the driver's fixed parameters), set by the driver
  // before its search; none: every parameter free.
  const ParameterRestrictionTable* restrictions = nullptr;
  const ParameterRestrictionTable& Restrictions() const { return RestrictionsOrNone(restrictions); }
  // The exact Hessian serves the plain model; the others take the outer products of the scores.
  bool Plain() const { return kH == 0 && censored.empty() && hopit == 0 && S == 1; }
};

// F = minus the weighted log likelihood of the ordered model over the observations of sample,
// g its gradient and, with curvature asked for, H the exact Hessian of F (packed lower
// triangle by rows) of the plain model, the outer products of the scores with a variance
// function, censoring, strata or threshold covariates. err = 43 when the thresholds are not
// ordered (mu(1) <= 0 or mu(j-1) >= mu(j)); 137 when the sample is not filled. Cell
// probabilities are floored at 1e-6. b holds the free parameters of the sample's restrictions,
// g and H are formed for them.
void ComputeOrderedChoiceCriterion(const CriterionRequest& request, Vec1<const double> b,
                                   CriterionOutput& out, const OrderedSampleRecord& sample);

}  // namespace tbk

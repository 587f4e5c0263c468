// LOGIT (model 7): the binary and multinomial logit by maximum likelihood through the shared
// optimiser, whose criterion is model code 2 (ComputeLogitFamilyCriterion). One dependent
// variable coded 0, 1, ..., J-1 (J at most 26) gives the logit of J outcomes, outcome 0 the
// base with coefficients 0 ("Binary Logit Model for Binary Choice" for J = 2, "Multinomial
// Logit Model" otherwise); one with a value strictly between 0.001 and 0.999 the binary logit
// for proportions data; 2 to 20 dependent variables hold the shares of as many outcomes.
// Weights, ;Robust (the sandwich with the outer products of the scores), ;Cluster= (the
// cluster sandwich of the coefficient table), ;Odds (binary: exp(b) in the table, b kept in
// B), ;Hosmer, ;Summary (binary: fit measures and prediction tables; more outcomes: the
// frequencies of actual and predicted outcomes), ;Marginal effects (and ;Margin=), ;Prob
// (the probability variables of J >= 3 outcomes) and ;Hold (held equation of kind 2, or
// 20 + J - 1; ;Load;Start= holds the given values without an estimate). ;Start= gives start
// values, ;Rst= and ;Cml: restrict the parameters (the shared restriction map), ;OLS shows the
// least-squares stage, ;Match= makes its variable on binary data. The covariance is the
// inverse of the exact Hessian. Stored: B, VARB, B_LOGIT
// (J x K, a first row of zeros for outcome 0), NREG, KREG, LOGL and EXITCODE; a model of more
// than 150 parameters is estimated but not stored. Separated outcomes on individual data raise
// warning 1220 or 1221 after the fit, the results kept (separation_check.h). ;Tree= fits the
// nested multinomial logit of the outcomes' branches (nested_mlogit_kernel.h), its inclusive-
// value parameters after the coefficients ("Nested Multinomial Logit Model"). The other forms of
// the command answer error 890 before any estimate; the data checks answer 88, 101, 103 and 543.
#pragma once

#include <array>
#include <vector>

#include "fsrc/core/records/model_command.h"
#include "fsrc/core/uninitialized_vector.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"

namespace tbk {

struct RandomEffectsLogitPanelRecord;

// The fit statistics of the last logit of J outcomes (the binary and multinomial model), at
// its estimates: A[0] its log likelihood, A[1] the log likelihood at the outcome shares,
// A[2] at equal shares 1/J, A[3] the entropy of the fitted probabilities, A[4] of the
// outcome shares, A[5] of equal shares (all weighted), A[6] the percentage of observations
// (individual data) whose most probable outcome is the observed one; and the average fitted
// probability of each outcome, outcome 0 first.
struct LogitFitStatisticsRecord {
  std::array<double, 7> A{};
  std::vector<double> average_probability;
};
extern LogitFitStatisticsRecord LogitFitStatistics;

// The criterion code of the logit family.
inline constexpr int kLogitFamilyCriterionCode = 2;

// Model routine of LOGIT; no arguments.
void EstimateLogitModel(ModelCommandRecord& command);

// The observations a LOGIT command estimates from: y(i) (the outcome value, or the share of
// outcome 1 of one proportions variable), the J shares of each observation when several
// dependent variables hold them, the weight w(i), the K regressors and the H variance variables
// of each observation, row by row. The driver fills it and hands it to the criterion, which
// leaves the outer products of the scores in it.
struct LogitSampleRecord {
  bool active = false;  // filled: the criterion fails with 137 until it is
  int K = 0;
  int J = 2;
  int N = 0;
  bool shares = false;  // several dependent variables: Y holds J shares per observation
  bool outer = false;   // fill the outer products of the scores with the Hessian
  int form = 0;         // the binary Scobit, arctangent or heteroscedastic model; 0 plain
  int H = 0;            // variance variables of the heteroscedastic model
  // (Sized without zeros: the data pass writes every value, on the pool's lanes.)
  UninitializedVector<double> y;
  UninitializedVector<double> Y;
  UninitializedVector<double> v;  // their values, H per observation
  UninitializedVector<double> w;
  UninitializedVector<double> x;
  std::vector<double> outer_products;  // packed, 1-based
  // The GME logit: the M support values (empty: no GME terms). Each observation adds
  // w sum_j ln S_j to F, S_j = sum_m exp(v_m u_j) at the utility u_j of outcome j (0 for the
  // base).
  std::vector<double> gme_support;
  // The random-effects panel form (panel_logit.h): its groups over the rows; K + 1 parameters.
  RandomEffectsLogitPanelRecord* panel = nullptr;
  // The nested form (;Tree=, nested_mlogit_kernel.h): the branch (1..branches) of each outcome
  // 0..J-1; the branches' inclusive-value parameters follow the K (J - 1) coefficients.
  std::vector<int> branch;
  int branches = 0;
  // The fit's restrictions (;Rst=, ;Cml:), set by the driver before its search; none: every
  // parameter free.
  const ParameterRestrictionTable* restrictions = nullptr;
  const ParameterRestrictionTable& Restrictions() const { return RestrictionsOrNone(restrictions); }
};

// F = minus the weighted log likelihood of the logit of J outcomes over the observations of
// sample (n = K (J - 1) parameters, and the branches' parameters of the nested form), g its
// gradient and, with curvature asked for, H the exact Hessian (packed lower triangle by rows) and,
// with the sample's outer switch, the outer products of the scores in sample.outer_products. b
// holds the free parameters of the sample's restrictions. Fails with 137 when the sample is not
// filled.
void ComputeLogitFamilyCriterion(const CriterionRequest& request, Vec1<const double> b,
                                 CriterionOutput& out, LogitSampleRecord& sample);

}  // namespace tbk

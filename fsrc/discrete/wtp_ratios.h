// Willingness-to-pay ratios of the conditional logit: ;WTP=spec,spec,... (at most 5), each
// spec [-][alt[]num/den[]] with num and den parameter labels; without an alternative the ratio
// is taken at the chosen one. Per situation the ratio is -b_num/b_den in the linear form and
// (b_num f_num)/(b_den f_den) in the random regret form, f the regret derivative factor at the
// alternative; its absolute value (0 when the denominator is 0) is kept in single precision and
// stored as the matrix WTP_I (one row per situation, one column per spec) after a plain fit.
#pragma once

#include <string>
#include <vector>

#include "fsrc/discrete/mnl.h"

namespace tbk {

// Reads ;WTP (where the command's keys in options place its text) against the layout's labels
// and the alternatives of tables into requests. err := 138 (a ;WTP term of the wrong form), 139
// (an unknown alternative), 140 or 141 (an unknown numerator or denominator label), with the text
// in the message slot. Without ;WTP the list is left empty.
void ReadWtpRequests(const ChoiceModelParameterLayoutRecord& layout,
                     const ChoiceSetTablesRecord& tables, const DiscreteOptionsRecord& options,
                     std::vector<WtpRequest>& requests, int& err);

// The regret derivative factor of coefficient value b: the sum over the available slots j
// other than i of t/(1 + t), t = exp(b (X(j) - X(i))), X the attribute of each slot (stride
// apart); 1 when regret is 0.
double ComputeRegretDerivativeSum(int i, int J, double b, const double* X, int stride,
                                  const int* available, int regret);

// The ratios of the requests in every kept situation at the full coefficients b[1..], into
// SituationWtpStore, and the matrix WTP_I (the layout's regret coefficients enter through
// regret; under its ;888 a denominator coded absent gives 0).
void StoreSituationWtp(const std::vector<WtpRequest>& requests, const MnlSituationStoreRecord& m,
                       const ChoiceModelParameterLayoutRecord& layout,
                       const std::vector<double>& b);

}  // namespace tbk

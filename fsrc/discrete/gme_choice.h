// The generalized maximum entropy (GME) form of the conditional logit (;GME=M, M support points
// 2..9): the criterion adds, for every available alternative j of a situation, minus
// ln Z_j = ln sum_m exp(s_m V_j), s the support -c..c with c = 1/sqrt(N), to the log
// likelihood, so that the fit maximises sum y ln P - sum ln Z; the evaluation also keeps the
// sums of the information box: the criterion and the entropy at the fitted probabilities, at
// the sample shares q (the constants only) and with no model, and the percentages predicted
// correctly.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "fsrc/discrete/mnl.h"

namespace tbk {

// The support points of M: v(M) = c, the inner ones at c/2, 2c/3 and c/3, 3c/4, c/2 and c/4 for
// M of 4-5, 6-7 and 8-9, 0 elsewhere, v(m) = -v(M + 1 - m).
std::vector<double> GmeChoiceSupport(int M, double c);

// The set-up (m.gme) before the fit from the ;GME request and the kept situations of a model
// of nalt alternatives. false after error 1050 (data other than individual choices); M = 0
// without the request.
bool SetUpGmeChoice(int nalt, MnlSituationStoreRecord& m);

// Situation i: V[0..count-1] the bounded utilities, P the probabilities. Adds the entropy term
// to the returned value, its gradient to grad[1..k1] and score[0..k1-1] (when not null) and its
// second derivatives of minus the criterion to H (packed, element 1 first; null when not asked).
double AddGmeSituation(const MnlSituationStoreRecord& m, int i, const double* V, const double* P,
                       int k1, const char* absent, double* grad, double* H, double* score);

// The information box after the fit (nalt alternatives, K estimated parameters).
std::vector<std::string> GmeInformationBox(const GmeChoiceRecord& g, int nalt, int K);

}  // namespace tbk

// Ranked and best/worst responses of the conditional logit. Ranks (;Ranks): each present
// alternative carries its rank 1, 2, ...; only alternatives tied at the largest rank may share
// one. The exploded logit chooses rank r among the alternatives ranked r or lower, r = 1 up to
// the largest rank less one. Best/worst (;Bestworst, BWMN): 1 marks the best alternative, 2 or
// more the worst, 0 the others; the best is a logit of x over the set, the worst a logit of -x,
// both over the whole set, or in sequence (;Seq=BW: the worst without the best; ;Seq=WB: the
// best without the worst). Neither weights nor choice-based weights enter.
#pragma once

#include "fsrc/core/records/choice_model_switches.h"
#include "fsrc/discrete/mnl.h"

namespace tbk {

// The command gives ranks or best/worst responses.
bool RankedChoiceData(const ChoiceModelSwitchesRecord& form);
bool BestWorstChoiceData(const ChoiceModelSwitchesRecord& form);

// The marks of every kept situation, checked before the fit: false after error 1050 (its text
// in the message buffer), with the ranked-data word set to -1.
bool CheckRankedChoiceData(ChoiceModelSwitchesRecord& form, const ChoiceSetTablesRecord& tables,
                           const MnlSituationStoreRecord& m);

// Situation i of the store: its log likelihood, with grad[1..k1] gaining the score and score[0..
// k1-1] (when not null) the score again; H (packed, order k1, element 1 first; null when not
// asked) gains the second derivatives of minus the log likelihood. full[1..k1] the utility
// coefficients, U the utility bound, absent the situation's -888 flags (null when none).
double AddRankedSituation(const ChoiceModelSwitchesRecord& form, const MnlSituationStoreRecord& m,
                          int i, const double* full, int k1, double U, const char* absent,
                          double* grad, double* H, double* score);

}  // namespace tbk

// The panel forms of POISSON and NEGBIN (;Pds=): after the pooled model, the fixed-effects
// models conditional on each group's total (;Fixed), the random-effects models (;Random, with a
// gamma effect or, with ;Normal, a normal one) on the panel exponential-mean criterion of code
// 18, and the semiparametric panel Poisson with support points (;Pts=n) on code 21.
//
// Reported parameterisation: the gamma-effect Poisson's theta and the normal-effect negative
// binomial's r as alpha = 1/theta (covariances with the slopes times -alpha^2, variance times
// alpha^4); a normal effect's scale theta as sigma = |theta|/sqrt(2) (its row times 1/sqrt(2),
// variance halved). Stored: B, VARB, LOGL, and ALPHA, SIGMAU, AN and BN, or NSP and KSP; the
// fixed-effects Poisson keeps each group's effect ln(sum y / sum lambda) in ALPHAFE (-1e20 for
// a group whose counts are all zero).
#pragma once

#include <string>
#include <vector>

#include "fsrc/count/count_driver_support.h"

namespace tbk {

enum class PanelCountKind { kNone, kFixed, kRandom, kPoints };

// The panel form the command asks for: kNone without a panel (;Pds= of two periods or more);
// support_points is the command's ;Pts= value (RandomParametersSetupRecord::draws_or_points).
PanelCountKind RequestedPanelCountKind(int support_points);

// The request of a panel command that this version does not carry out (empty: none).
std::string UnbuiltPanelCountRequest(PanelCountKind kind, bool negbin, int mixing_form);

// What the pooled models give the panel form.
struct PanelCountInputs {
  PanelCountKind kind = PanelCountKind::kNone;
  bool normal_mixing = false;  // ;Normal: the random effects are normal
  bool negbin = false;
  int y = 0;
  std::vector<int> list;    // 1..K, the regressors
  std::vector<int> second;  // 1..R, the class-varying variables of ;Pts (;Rh2=)
  int exposure = 0;         // above 1: the exposure variable
  std::vector<double> b;    // 1..K: the pooled Poisson's slopes
  double theta = 5.0;       // the start of theta (gamma effect) or of r (normal NB)
  CountSampleMoments moments;
  std::vector<int> listwise_deleted_rows;  // the command's (ModelCommandRecord)
  int support_points = 0;                  // the command's ;Pts= value
};

// Fits, reports and stores the panel form. false after a reported error.
bool EstimatePanelCountModel(const PanelCountInputs& in);

}  // namespace tbk

// The frontier's wrong-skewness test (see frontier_skewness.h).
#include "fsrc/limited/frontier_skewness.h"

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"

namespace tbk {

// Compares the sign of the residuals' third moment with the sign an inefficiency term implies, and
// records the answer in WRNGSKEW. On a mismatch, an exact zero included, it warns and lets the
// ;315Fix= choice rewrite m3 in place or end the fit. wrong_skew stays true after a rewrite, so
// the caller can still tell an adjusted m3 from a genuine one.
bool CheckFrontierSkewness(double S, double& m3, bool& wrong_skew) {
  int err = 0;
  wrong_skew = S * m3 >= 0.0;
  SetScalarByName(EngineName("WRNGSKEW"), wrong_skew ? 1.0 : 0.0, err);
  if (!wrong_skew) return true;
  const bool quiet = SubcommandGiven("NOW") || ModelCommandSwitches.Word(kQuietSwitch) != 0;
  if (!quiet) ReportError(315, err);
  WriteOutputLine("WARNING! OLS residuals have the wrong skewness for SFM");
  WriteOutputLine("Other forms of the model may also behave poorly.");
  WriteOutputLine("In this case, one MLE for the half normal model is OLS");
  WriteOutputLine("for beta and sigma and zero for the inefficiency term.");
  switch (ModelCommandSwitches.Word(kCode315)) {
    case 2:
      WriteOutputLine("315Fix=0; Skewness coefficient for starting setup set to 0.0");
      m3 = 0.0;
      return true;
    case 3:
      WriteOutputLine("315Fix=small: Skewness coefficient for start setup set to 0.0001");
      // With S = -1 this gives m3 = 0.0001, so S m3 is -0.0001 for either kind of frontier.
      m3 = -0.0001 * S;
      return true;
    case 4:
      WriteOutputLine("315Fix=neg.: Sign of skewness for starting values is reversed.");
      m3 = -m3;
      return true;
    default:
      WriteOutputLine("315Fix=Exit:No alternative strategy was specified. Exiting proc.");
      return false;
  }
}

}  // namespace tbk

// The wrong-skewness test of the least-squares residuals that every maximum likelihood frontier
// (the plain forms and FRONTIER;Select) runs before its start values.
#pragma once

namespace tbk {

// S +1 production, -1 cost; m3 the third moment of the residuals. Sets the scalar WRNGSKEW;
// when S m3 >= 0 reports 315 (unless quiet), writes the warning lines and applies the
// ;315Fix= strategy to m3. wrong_skew says whether the sign was wrong. False when the strategy
// is to exit (the command then ends).
bool CheckFrontierSkewness(double S, double& m3, bool& wrong_skew);

}  // namespace tbk

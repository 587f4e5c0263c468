// The generalized maximum entropy (GME) form of LOGIT (;GME[=M]): the support values of the
// entropy terms the logit criterion adds, and the information statistics box that compares
// the model (M) with the constants-only model (MC) and with no model (M0, equal shares).
#pragma once

#include <array>
#include <string>
#include <vector>

namespace tbk {

// The M support values, symmetric about 0 with the largest d: -d, d (M = 2); -d, 0, d (3);
// M = 4, 6, 8 in steps of d/2, d/3, d/4 without 0; M = 5, 7, 9 the same with 0.
std::vector<double> GmeSupportValues(int M, double d);

// What the box prints: the sample size, J, df = (K - 1) L, the fit statistics A1..A7 of the
// model and of the constants-only model (A[0..6]), the outcome shares and the average fitted
// probabilities (J each).
struct GmeInformation {
  double N = 0.0;
  int J = 2;
  int df = 0;
  std::array<double, 7> model{};
  std::array<double, 7> constants{};
  std::vector<double> shares;
  std::vector<double> fitted;
};

// The box, line by line, as the output writes it.
std::vector<std::string> GmeInformationLines(const GmeInformation& in);

}  // namespace tbk

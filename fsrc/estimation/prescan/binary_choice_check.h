// Whether the data of the current sample can carry a binary choice model: the dependent
// variable must be binary (0 or 1 within 1e-4), and no regressor may separate the
// observations with outcome 1 from those with outcome 0. A non-binary dependent variable is
// error 461; every separating regressor is described in a boxed note. The CHK function of
// CALC calls it with the variables of its list (the last one the dependent variable) and
// returns the flag, e.g.
//   std::vector<double> lo0(K + 1), hi0(K + 1), lo1(K + 1), hi1(K + 1);
//   int flag = 0;
//   CheckBinaryChoiceData(y, 1, lo0.data(), hi0.data(), lo1.data(), hi1.data(), list, K, flag);
#pragma once

namespace tbk {

// y: the dependent variable's slot; reference: the outcome that forms group 1; low0, high0,
// low1, high1 [1..K]: work, the range of each regressor in groups 0 and 1; list[1..K]: the
// regressors' slots (ONE, slot 1, is not tested). flag := 0 when the data pass, 1 otherwise.
void CheckBinaryChoiceData(int y, int reference, double* low0, double* high0, double* low1,
                           double* high1, const int* list, int K, int& flag);

}  // namespace tbk

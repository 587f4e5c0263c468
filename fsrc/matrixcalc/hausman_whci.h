// Two MATRIX functions that compare or simulate estimates: the Hausman chi-squared test of
// an efficient estimator (b1, v1) against an inefficient one (b2, v2), which the statement
// HSMN(b1,v1,b2,v2) calls, and WHCI(b,V,M,alpha), M draws from N(b, V) inside the 1 - alpha
// confidence ellipsoid, whose rows give simultaneous intervals for functions of estimates.
#pragma once

#include <span>
#include <string_view>

#include "fsrc/matrixcalc/matrix_records.h"

namespace tbk {

// Tests and prints the box of the Hausman statistic for the MatrixTable slots of b1, v1, b2
// and v2, in that order. A nonpositive statistic prints one line and is no error. Returns 0,
// or matrixcalc::kAlreadyReported after error 451 with its text.
int HausmanTestFunction(std::span<const int, 4> slots);

// WHCI's argument list "b,V,M,alpha" (the text after "WHCI(" without the closing ")"): M
// accepted draws, M x K, go to st's result buffer and the scalar WHCI_MS receives the number
// of draws made. Returns 0, or matrixcalc::kAlreadyReported after error 701 with the text of
// the step that failed (WHCI_MS then keeps its value).
int ComputeWhciIntervals(MatrixStatement& st, std::string_view args);

}  // namespace tbk

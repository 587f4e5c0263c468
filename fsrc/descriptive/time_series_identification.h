// IDENTIFY and SPECTRAL: the autocorrelations of a series over the current sample.
// IDENTIFY;Rhs=x;Pds=p$ prints the autocorrelations and partial autocorrelations of up to
// min(p, 25, N/4) lags (Yule-Walker, or Burg with ;Alg=B) with the Box-Pierce and Ljung-Box
// statistics and a character chart, and stores ACF_PACF, NLAG and LASTIDEN. SPECTRAL;Rhs=x$
// estimates the spectral density at N/2 frequencies from all N - 1 autocorrelations, with an
// optional lag window (;Window=Bartlett, Tukey or Parzen) and truncation at 2 sqrt(N) lags
// (;Truncate), stores FREQ_SDF and plots it. A series with a missing value or without
// variation is refused with error 500 and the next listed series follows.
#pragma once

#include "fsrc/core/records/model_command.h"

#include <span>
#include <vector>

namespace tbk {

// The command routines (model verbs IDENTIFY and SPECTRAL, after the model pre-scan).
void RunIdentifyCommand(ModelCommandRecord& command);
void RunSpectralCommand(ModelCommandRecord& command);

// Burg's recursion over the series (deviations from its mean): the reflection coefficients
// of orders 1..lags (the partial autocorrelations).
std::vector<double> ComputeBurgCoefficients(std::span<const double> series, int lags);

// The lag window's weight at lag k of a series of n observations: code 1 none, 2 Bartlett,
// 3 Tukey, 4 Parzen.
double LagWindowWeight(int code, int k, int n);

}  // namespace tbk

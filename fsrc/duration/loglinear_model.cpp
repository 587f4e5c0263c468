// LOGLINEAR and the inverse Gaussian duration model (see loglinear_model.h).
#include "fsrc/duration/loglinear_model.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/duration/loglinear_model_internal.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/numerics/views.h"

namespace tbk {

using namespace loglinear_model_internal;

namespace loglinear_model_internal {

void Fail(int code, std::string_view text) {
  int err = 0;
  ReportErrorText(code, text, err);
  SetExitCode(ExitCode::kOptimizerStopped);
}

void NotAvailable(const std::string& verb, const std::string& form) {
  ReportFormNotAvailable(verb + ";" + form);
  SetExitCode(ExitCode::kOptimizerStopped);
}

// A three-letter key as a word of the command: "FEM" gives "Fem".
std::string KeyWord(const char* key) {
  std::string k = key;
  std::transform(k.begin() + 1, k.end(), k.begin() + 1, [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  return k;
}

// The form as ;Model= names it, for the messages.
std::string FormWord(int form) {
  switch (form) {
    case kLoglinWeibull:
      return "Weibull";
    case kLoglinInverseGaussian:
      return "InverseGauss";
    case kLoglinGamma:
      return "Gamma";
    case kLoglinBinomial:
      return "Binomial";
    case kLoglinBeta:
      return "Beta";
    case kLoglinPower:
      return "Power";
    case kLoglinGeometric:
      return "Geometric";
    case kLoglinLogNormal:
      return "Normal";
    case kLoglinRayleigh:
      return "Rayleigh";
    case kLoglinConditionalMean:
      return "Z";
    case kLoglinGeneralizedGamma:
      return "GG";
    case kLoglinGeneralizedBeta:
      return "GB2";
    default:
      return "Exponential";
  }
}

std::string Name(int v) {
  EngineName n;
  GetVariableName(v, n);
  return std::string(n.padded());
}

namespace {

void Estimate(LoglinearRun& run) {
  if (!Prepare(run)) return;
  SetExitCode(ExitCode::kFinished);
  // The panel criteria wrote LOGL_OBS themselves at the estimates.
  if (!run.panel && !run.rem) KeepObservationTerms(run);
  ReportedParameters(run);
  PrintHeader(run);
  EstimationResult r;
  r.b = run.est;
  r.V = run.Vr;
  TableRows(run, r);
  // B with the criterion's index (the survival form as reported); VARB the covariance as the
  // table used it (after a cluster correction, whose scores are those of b).
  r.stored.b = run.survival ? run.est : run.b;
  r.stored.k = run.n;
  if (run.rem) {
    // B and VARB: the K index coefficients.
    const int K = run.K;
    r.stored.b.resize(Z(K + 1));
    r.stored.V.assign(Z(K * K + 1), 0.0);
    const Mat1<double> v(r.stored.V, K, K);
    const Mat1<const double> vr(run.Vr, run.n, run.n);
    for (int i = 1; i <= K; ++i)
      for (int j = 1; j <= K; ++j) v(i, j) = vr(i, j);
    r.stored.k = K;
  }
  ResultScalars(run, r);
  r.table_entry.label = Title(run).substr(0, 8);
  r.table_entry.statistics = {{"Log-L   ", run.logL}};
  if (!run.survival) PartialsFor(run, r.partials);
  const bool notice = !run.survival && (FindShortSubcommand("MAR") || FindShortSubcommand("KEE") ||
                                        FindShortSubcommand("RES") || FindShortSubcommand("LIS"));
  PublishEstimates(r, [&] {
    if (notice) {
      WriteOutputLine("+--------------------------------------------------------------+");
      WriteOutputLine("| Use PARTIALS to obtain partial effects for LOGLINEAR models. |");
      WriteOutputLine("| Use SIMULATE;Keep=<name>$ to obtain predicted values.        |");
      WriteOutputLine("+--------------------------------------------------------------+");
    }
    if (run.survival) SurvivalReports(run);
  });
}

}  // namespace

}  // namespace loglinear_model_internal

void EstimateLoglinearModel(ModelCommandRecord& command) {
  LoglinearRun run;
  run.command = command;
  Estimate(run);
}

void EstimateInverseGaussianSurvival(const ModelCommandRecord& command) {
  LoglinearRun run;
  run.command = command;
  run.survival = true;
  run.verb = "SURVIVAL";
  Estimate(run);
}

}  // namespace tbk

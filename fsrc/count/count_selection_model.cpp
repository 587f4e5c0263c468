// The count models with sample selection, endogenous treatment or incidental truncation:
// set-up, Poisson start, fit on criterion code 25, results, partial effects, predictions and
// stored results (see count_selection.h).
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/count/count_driver_support.h"
#include "fsrc/count/count_keep.h"
#include "fsrc/count/count_model_form.h"
#include "fsrc/count/count_options.h"
#include "fsrc/count/count_sample.h"
#include "fsrc/count/count_selection.h"
#include "fsrc/count/poisson_fit.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/start_value_model.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/transforms.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Carries one command for a count model tied to a probit from the request to the printed and
// stored results. A SelectionRun passes through the stages in a fixed order: form and held probit,
// sample, Poisson start, joint fit, reported parameters, then box, table, effects and predictions.
// The stages up to the fit return false on failure, which ends the command. The global
// HeldSelectionEquation supplies the probit's variables and starting coefficients, and the
// treatment form may replace it first. The fit works in transformed parameters, and the Jacobian
// in the run links them to sigma, rho and gamma as reported.
constexpr int kParameterLimit = 150;
// Codes for the table rows that belong to no data variable; TableRows pairs each with its label
// through label_slots.
constexpr int kSigmaSlot = 901;
constexpr int kRhoSlot = 902;
constexpr int kThetaSlot = 904;
constexpr double kNoLimit = 327600.0;

// The state of one command, shared by its stages.
struct SelectionRun : HeterogeneityFitStages {
  SelectionRun(const CountSelectionInputs& i, const CountCriterionSettingsRecord& c)
      : in(i), settings(c) {}
  // Both are held by reference, so the request and the settings must outlive the run.
  const CountSelectionInputs& in;
  const CountCriterionSettingsRecord& settings;  // the count command's
  bool treatment = false, truncation = false, negbin = false;
  std::vector<int> countList;  // [1..K1]
  std::vector<int> heldList;   // [1..Ksel]
  int K1 = 0, Ksel = 0, P = 0, d = 0;
  CountHeterogeneitySample s;  // all observations; z the held probit's variables
  // The probit outcome of each row of s, in the same order; the two are indexed together by i.
  Vec dvalue;
  int N1 = 0;
  double probitLogL = 0.0, meanY = 0.0;
  // Both stay 0 until ReportedParameters sets them, so StoredResults must come after it.
  double sigma = 0.0, rho = 0.0;
};

const char* ModelName(const SelectionRun& run) {
  return run.negbin ? "Neg.Bin" : "Poisson";
}

// The treatment form's probit of d on the ;Rh2= list, held as kind 1 (without a list, the
// probit of d held already), and d made the last count regressor. false after a report.
bool SettleTreatment(SelectionRun& run) {
  const CountSelectionInputs& in = run.in;
  HeldSelectionEquationRecord& h = HeldSelectionEquation;
  // Element 0 of the lists is unused, so three variables make a size of 4. An empty vector gives
  // -1, which counts as no list.
  const int n = static_cast<int>(in.treatmentList.size()) - 1;
  // The held probit is reused only when no list was given, and only if its dependent variable is
  // the named dummy or no dummy was named.
  const bool held_d = n < 1 && h.kind == 1 && !h.coefficient.empty() &&
                      (in.treatment == 0 || h.first_word == in.treatment);
  const int d = in.treatment != 0 ? in.treatment : (held_d ? h.first_word : 0);
  // Code 1 is the constant ONE, so d must lie above it. A dummy without either a variable list or
  // a matching held probit is refused too, as there would be no second equation.
  if (d <= 1 || (!held_d && n < 1)) {
    ReportError(217);
    return false;
  }
  if (!held_d) {
    Vec b(Z(n + 1), 0.0), V(Z(n * n + 1), 0.0), g(Z(n + 1), 0.0), step(Z(n + 1), 0.0),
        xbar(Z(n + 1), 0.0);
    double ybar = 0.0, logL = 0.0, logL0 = 0.0;
    // type goes in as the kind of model to fit and comes back as the status, where 0 means
    // success.
    int type = kStartProbit;
    FitStartValueModel(d, in.treatmentList.data(), n, b.data(), V.data(), g.data(), step.data(),
                       xbar.data(), ybar, logL, logL0, type);
    if (type != 0) return false;
    // The probit goes into the global record and not into the run, because SettleForm,
    // LoadSelectionSample and FitSelection read it there. Resetting the record first keeps fields
    // of an earlier equation from staying behind.
    h = HeldSelectionEquationRecord{};
    h.kind = 1;
    h.first_word = d;
    h.count = n;
    // The record is 0-based while b, the list and xbar start at 1, so element 0 is dropped.
    // Readers of the record therefore use k - 1.
    h.coefficient.assign(b.begin() + 1, b.end());
    h.variable.assign(in.treatmentList.begin() + 1, in.treatmentList.end());
    const Mat1<const double> v(V, n, n);
    // The covariance is kept as its lower triangle by rows: for n = 2 the order is v(1,1), v(2,1),
    // v(2,2).
    for (int r = 1; r <= n; ++r)
      for (int c = 1; c <= r; ++c) h.covariance.push_back(v(r, c));
    h.means.assign(xbar.begin() + 1, xbar.end());
  }
  std::vector<int> list;
  // d is taken out wherever it stands and then added once at the end: with d = 7 the list {0, 1,
  // 7, 4} becomes {0, 1, 4, 7}. The box, the table block and TreatmentVariable all find the dummy
  // at position K1, so this order must hold.
  for (int k = 1; k < static_cast<int>(run.countList.size()); ++k)
    if (run.countList[Z(k)] != d) list.push_back(run.countList[Z(k)]);
  list.push_back(d);
  run.countList.assign(1, 0);
  run.countList.insert(run.countList.end(), list.begin(), list.end());
  return true;
}

// The form, the lists and the held probit. false after a report.
bool SettleForm(SelectionRun& run) {
  const CountSelectionInputs& in = run.in;
  run.treatment = in.form == CountSelectionForm::kTreatment;
  run.truncation = in.form == CountSelectionForm::kIncidentalTruncation;
  run.negbin = in.negbin;
  run.countList = in.countList;
  // Has to run before the held record is read below, since it may refit that probit and reorders
  // countList.
  if (run.treatment && !SettleTreatment(run)) return false;
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  // The check covers all three forms, because each one takes its second equation from this record.
  if (h.kind != 1 || h.coefficient.empty() || h.first_word <= 1) {
    ReportError(217);
    return false;
  }
  run.d = h.first_word;
  run.heldList.assign(1, 0);
  run.heldList.insert(run.heldList.end(), h.variable.begin(), h.variable.end());
  run.K1 = static_cast<int>(run.countList.size()) - 1;
  run.Ksel = static_cast<int>(run.heldList.size()) - 1;
  // Must agree with CountSelectionShape::Parameters. With K1 = 3, a negative binomial and Ksel =
  // 2, P is 8: beta at 1..3, gamma* at 4..5, theta at 6, s at 7 and theta_rho at 8.
  run.P = run.K1 + (run.negbin ? 1 : 0) + run.Ksel + 2;
  int status = 0;
  CheckWorkspace(run.P, kParameterLimit, status);
  return status == 0;
}

// Every observation of the sample: y, x, z and d; the selected count N1, the mean of y over
// them and the held probit's log-likelihood. false after a report.
bool LoadSelectionSample(SelectionRun& run) {
  const int K1 = run.K1, Ksel = run.Ksel;
  const int y = run.in.dependent, exposure = run.in.exposure;
  // Lists the columns that the callback below reads, since it indexes X by these variable numbers.
  std::vector<int> slots{y, run.d};
  if (exposure > 1) slots.push_back(exposure);
  slots.insert(slots.end(), run.countList.begin() + 1, run.countList.end());
  slots.insert(slots.end(), run.heldList.begin() + 1, run.heldList.end());
  const std::vector<double>& gamma = HeldSelectionEquation.coefficient;
  CountHeterogeneitySample& s = run.s;
  s = CountHeterogeneitySample{};
  s.K1 = K1;
  s.K2 = Ksel;
  // Only the switches are set. Going through Selected here makes the loader and the criterion
  // agree on which rows enter the count part.
  CountSelectionShape shape;
  shape.TreatmentSwitch = run.treatment ? 1 : 0;
  shape.IncidentalTruncationSwitch = run.truncation ? 1 : 0;
  bool bad = false;
  double sumy = 0.0;
  WalkSampleSlots(slots, DataAreaShape.SampleCount, [&](int, int row, const double* X) {
    const double d = X[run.d];
    const bool selected = shape.Selected(d);
    // The dependent variable of a non-selected row is not looked at, so whatever stands there
    // cannot fail the count check; a 0 fills its place.
    const double yv = selected ? X[y] : 0.0;
    // A count may be off a whole number by up to 0.001 and is then rounded: 2.0004 is stored as 2,
    // while 2.01 or a negative value ends in error 203.
    if (selected && (yv < 0.0 || std::fabs(yv - std::round(yv)) > 0.001)) {
      bad = true;
      return false;
    }
    // The columns grow for non-selected rows as well, so that y, the exposure, x, z and dvalue
    // keep a common index i.
    s.y.push_back(std::round(yv));
    s.w.push_back(1.0);
    s.logExposure.push_back(selected && exposure > 1 ? std::log(X[exposure]) : 0.0);
    s.row.push_back(row);
    run.dvalue.push_back(d);
    for (int k = 1; k <= K1; ++k) s.x.push_back(X[run.countList[Z(k)]]);
    double zeta = 0.0;
    for (int k = 1; k <= Ksel; ++k) {
      const double v = X[run.heldList[Z(k)]];
      s.z.push_back(v);
      zeta += gamma[Z(k - 1)] * v;
    }
    // Phi(-zeta) equals 1 - Phi(zeta), so flipping the sign covers both outcomes: d = 0 and zeta =
    // 0.5 add ln Phi(-0.5), about -1.18. The floor keeps the logarithm finite when the probability
    // underflows. Non-selected rows count here too.
    run.probitLogL += std::log(std::max(NormalCdf((d > 0.5 ? 1.0 : -1.0) * zeta), 1e-300));
    if (selected) {
      ++run.N1;
      sumy += std::round(yv);
    }
    return true;
  });
  if (bad) {
    ReportError(203);
    return false;
  }
  s.N = static_cast<int>(s.y.size());
  // With four count regressors at least five selected observations are needed. The test also
  // catches N1 = 0 before the division below.
  if (run.N1 <= K1) {
    ReportErrorText(507, "Insufficient selected observations to fit Poisson.");
    SetExitCode(ExitCode::kCriterionNotComputable);
    return false;
  }
  run.meanY = sumy / run.N1;
  return true;
}

// The count sample of the observations of s for which keep(i) holds (the Poisson start fit,
// the cluster sums and the listing read it).
template <typename Keep>
CountSampleRecord CountSampleOf(const CountHeterogeneitySample& s, Keep&& keep) {
  CountSampleRecord c;
  c.K = s.K1;
  for (int i = 0; i < s.N; ++i) {
    if (!keep(i)) continue;
    c.y.push_back(s.y[Z(i)]);
    c.w.push_back(1.0);
    c.logExposure.push_back(s.logExposure[Z(i)]);
    // These columns take the same filler on each row, as the models fitted here have no limits;
    // UnbuiltCountSelectionRequest names requests with limits as not carried out.
    c.limit.push_back(kNoLimit);
    c.integerLimit.push_back(1);
    c.direction.push_back(0);
    // The data row number travels along, because keep may drop observations and the position in c
    // then no longer tells the row.
    c.row.push_back(s.row[Z(i)]);
    c.x.insert(c.x.end(), s.X(i), s.X(i) + s.K1);
  }
  c.N = static_cast<int>(c.y.size());
  return c;
}

// The Poisson start fit over the selected observations, sigma0, the start box and table.
// false after a report.
bool FitSelectionStart(SelectionRun& run) {
  const CountSelectionShape shape{.TreatmentSwitch = run.treatment ? 1 : 0,
                                  .IncidentalTruncationSwitch = run.truncation ? 1 : 0};
  const auto selected = [&](int i) { return shape.Selected(run.dvalue[Z(i)]); };
  const int perr =
      FitPoissonRegression(CountSampleOf(run.s, selected), run.settings, 50, 0, run.p, false);
  // Only a positive code is an error number to report; a negative one just sets the exit code.
  // Both end the command.
  if (perr != 0) {
    if (perr > 0) ReportError(perr);
    SetExitCode(perr > 0 ? ExitCode::kSingularMatrix : ExitCode::kSettingUp);
    return false;
  }
  // A second copy of the selected rows, in the type that SigmaStartScale takes. Only y, exposure
  // and x are filled; the probit variables stay empty.
  CountHeterogeneitySample chosen;
  chosen.K1 = run.K1;
  for (int i = 0; i < run.s.N; ++i) {
    if (!selected(i)) continue;
    chosen.y.push_back(run.s.y[Z(i)]);
    chosen.logExposure.push_back(run.s.logExposure[Z(i)]);
    chosen.x.insert(chosen.x.end(), run.s.X(i), run.s.X(i) + run.K1);
  }
  chosen.N = static_cast<int>(chosen.y.size());
  run.sigma0 = SigmaStartScale(chosen, run.p.b);
  run.lhs = EngineName(PaddedVariableName(run.in.dependent));
  ClearPageBuffer();
  OutputPageBuffer.line[At(1)] = OutputLine("Unrestricted Poisson Regression Start Values");
  {
    // The start fit's header counts the observations it used.
    const RestoreOnExit used(DataAreaShape.SampleCount, run.N1);
    PrintModelResultsHeader(run.K1, run.K1 - 1, run.p.logL0, run.p.logL, run.lhs);
  }
  AddCountBoxLines({recio::FormatLine("('Sample size=',I8,'; selected',I9)", {run.s.N, run.N1}),
                    recio::FormatLine("('Estd sigma for heterogeneity =',F9.3)", {run.sigma0})});
  PublishStartTable(run.p, run.K1, run.countList);
  return true;
}

// The fit from the start vector, and each observation's ln L and (for the cluster sums)
// score at the estimates. false after a report.
bool FitSelection(SelectionRun& run, CountSelectionData& data) {
  const int P = run.P, K1 = run.K1, Ksel = run.Ksel;
  Vec start(Z(P + 1), 0.0);
  for (int k = 1; k <= K1; ++k) start[Z(k)] = run.p.b[Z(k)];
  const std::vector<double>& gamma = HeldSelectionEquation.coefficient;
  // rho starts at 0: gamma* = gamma, theta_rho = 0.
  for (int k = 1; k <= Ksel; ++k) start[Z(K1 + k)] = gamma[Z(k - 1)];
  // The starting shape must be positive, since the criterion rejects a theta at or below zero.
  if (run.negbin) start[Z(P - 2)] = 5.0;
  // The criterion works with s = sqrt(2) sigma, so a sigma0 of 0.5 starts at about 0.707.
  start[Z(P - 1)] = std::sqrt(2.0) * run.sigma0;
  FittedCountParameters& f = run.f;
  f.n = P;
  data.restrictions = &run.restrictions;
  const int fit = FitAllParameters(f, run.restrictions, start, CriterionData(data),
                                   kCountSelectionCriterionCode, 0);
  if (fit != 0) {
    ReportFitFailure(fit);
    return false;
  }
  // The criterion is the negative log-likelihood, so the sign is turned back.
  run.logL = -f.F;
  Vec g(Z(P + 1), 0.0), H(Z(P + 1), 0.0);
  CriterionOutput out{.g = Vec1<double>(g), .H = Vec1<double>(H)};
  // (At all P parameters: the restrictions are not applied again.)
  data.restrictions = nullptr;
  // The criterion runs once more at the estimates only to fill the terms of each observation; the
  // sums it leaves in out are not used. The scores are wanted just for clustered fits.
  run.KeepObservationTerms(data, run.in.clustered, [&] {
    EvaluateCountSelectionLikelihood({}, Vec1<const double>(f.b.data(), P), out, data);
  });
  return true;
}

// The reported parameters: gamma = gamma* sqrt(1 - rho^2), 1/theta, sigma = |s|/sqrt 2,
// rho = theta_rho / sqrt(theta_rho^2 + 2); V := J V J'.
void ReportedParameters(SelectionRun& run) {
  const int P = run.P, K1 = run.K1, Ksel = run.Ksel;
  const Vec& b = run.f.b;
  run.StartReportedParameters();
  const Mat1<double> j(run.J, P, P);
  const double t = b[Z(P)];
  const double root = std::sqrt(t * t + 2.0);
  // A finite theta_rho maps to a correlation within -1..1, so the optimizer needs no bound on it.
  // For t = sqrt(2), root is 2, rho is about 0.707 and c is about 0.707.
  run.rho = t / root;
  const double c = std::sqrt(1.0 - run.rho * run.rho);
  // Only entries of J that this function changes are written. Those of beta keep what
  // StartReportedParameters put there.
  for (int k = K1 + 1; k <= K1 + Ksel; ++k) {
    run.est[Z(k)] = b[Z(k)] * c;
    j(k, k) = c;
    // gamma also moves with theta_rho through c, whose derivative is -c rho / root. At t = sqrt(2)
    // this entry is -0.25 times gamma*. These are the only entries off the diagonal, which the
    // solvers below rely on.
    j(k, P) = -b[Z(k)] * c * run.rho / root;
  }
  if (run.negbin) {
    // The table shows the reciprocal of the shape: theta = 5 is reported as 0.2, with derivative
    // -0.04.
    const double inv = 1.0 / b[Z(P - 2)];
    run.est[Z(P - 2)] = inv;
    j(P - 2, P - 2) = -inv * inv;
  }
  const double s = b[Z(P - 1)];
  run.sigma = std::fabs(s) / std::sqrt(2.0);
  run.est[Z(P - 1)] = run.sigma;
  j(P - 1, P - 1) = (s < 0.0 ? -1.0 : 1.0) / std::sqrt(2.0);
  run.est[Z(P)] = run.rho;
  // The derivative of t / root is 2 / root^3, which equals (1 - rho^2) / root because 1 - rho^2 =
  // 2 / root^2. At t = sqrt(2) it is 0.25.
  j(P, P) = (1.0 - run.rho * run.rho) / root;
  // Comes last because it needs the finished J to carry the covariance over.
  run.FinishReportedParameters();
}

// x := J^-1 x for the reported parameters' Jacobian (x[1..P]); a parameter whose derivative
// is 0 gets 0.
void SolveReportedJacobian(const SelectionRun& run, double* x) {
  const int P = run.P;
  const Mat1<const double> j(run.J, P, P);
  // J has entries only on its diagonal and in column P, so one step of back substitution is
  // enough. x[P] must be solved first, as the other rows subtract their share of it.
  x[P] = j(P, P) != 0.0 ? x[P] / j(P, P) : 0.0;
  for (int k = 1; k < P; ++k) {
    const double v = x[k] - j(k, P) * x[P];
    x[k] = j(k, k) != 0.0 ? v / j(k, k) : 0.0;
  }
}

// Each observation's score carried to the reported parameters: J' h = g.
void ReportedScores(SelectionRun& run) {
  const int P = run.P;
  const Mat1<const double> j(run.J, P, P);
  for (int i = 0; i < run.s.N; ++i) {
    // The scores lie row after row, P to an observation, counted from 0; the -1 makes g 1-based.
    // With P = 8, g[1] of observation 2 is scores[16].
    double* g = run.scores.data() + Z(i) * Z(P) - 1;  // g[1..P]
    // In the transpose, column P of J becomes its last row, so the order is the reverse of
    // SolveReportedJacobian: the first P - 1 values are solved first, and their solved values, not
    // the old scores, are subtracted here before the last is divided.
    double last = g[P];
    for (int k = 1; k < P; ++k) {
      g[k] = j(k, k) != 0.0 ? g[k] / j(k, k) : 0.0;
      last -= j(k, P) * g[k];
    }
    g[P] = j(P, P) != 0.0 ? last / j(P, P) : 0.0;
  }
}

// The covariance of the criterion's parameters behind the reported V: J^-1 V J'^-1.
Vec CriterionCovariance(const SelectionRun& run, const Vec& V) {
  const int P = run.P;
  // The copy leaves the reported V untouched; the extra element is the unused one at 0.
  Vec A(V.begin(), V.begin() + P * P + 1), col(Z(P + 1), 0.0);
  const Mat1<double> a(A, P, P);
  // Each pass applies J^-1 to the columns and then transposes. As V is symmetric, the first pass
  // leaves V J'^-1, and the second puts J^-1 in front of it.
  for (int pass = 0; pass < 2; ++pass) {
    for (int c = 1; c <= P; ++c) {
      for (int r = 1; r <= P; ++r) col[Z(r)] = a(r, c);
      SolveReportedJacobian(run, col.data());
      for (int r = 1; r <= P; ++r) a(r, c) = col[Z(r)];
    }
    for (int r = 1; r <= P; ++r)
      for (int c = 1; c < r; ++c) std::swap(a(r, c), a(c, r));
  }
  return A;
}

// The title and the results box.
void PrintSelectionBox(const SelectionRun& run) {
  ClearPageBuffer();
  const std::string name = ModelName(run);
  std::string title = name + " Model with Sample Selection.";
  if (run.treatment) title = name + " Model with Endogenous Treatment";
  if (run.truncation) title = "Poisson Model with Inci. Truncation.";
  OutputPageBuffer.line[At(1)] = OutputLine(title);
  // The restricted value is the sum of the two separate fits. For the Poisson selection and
  // treatment forms, the joint likelihood splits into just these two when s and theta_rho are 0.
  PrintModelResultsHeader(run.f.nfree, 2, run.p.logL + run.probitLogL, run.logL, run.lhs);
  std::vector<std::string> rows = {
      recio::FormatLine("('Mean of LHS Variable = ',F16.5)", {run.meanY}),
      "Restr. Log-L is Poisson+Probit (indep).",
      recio::FormatLine("('LogL for initial ',A7,'=',F14.4)", {"probit ", run.probitLogL}),
      recio::FormatLine("('LogL for initial ',A7,'=',F14.4)", {"Poisson", run.p.logL})};
  if (!run.treatment && !run.truncation) {
    rows.emplace_back("Means for Psn/Neg.Bin. use selected data.");
    rows.emplace_back("Means for Probit based on all observations.");
  }
  // Relies on SettleTreatment having put the dummy last among the count regressors.
  if (run.treatment)
    rows.push_back(recio::FormatLine("('Endogenous Treatment Indicator ',A8)",
                                     {PaddedVariableName(run.countList[Z(run.K1)])}));
  if (run.in.exposure > 1)
    rows.push_back(recio::FormatLine("('Exposure variable for count data = ',A8)",
                                     {PaddedVariableName(run.in.exposure)}));
  AddCountBoxLines(rows);
}

// The coefficient table's rows, labels and headings.
void TableRows(const SelectionRun& run, EstimationResult& r) {
  const int P = run.P, K1 = run.K1, Ksel = run.Ksel;
  std::vector<int> codes(Z(P + 1), 0);
  for (int k = 1; k <= K1; ++k) codes[Z(k)] = run.countList[Z(k)];
  for (int k = 1; k <= Ksel; ++k) codes[Z(K1 + k)] = run.heldList[Z(k)];
  codes[Z(P - 1)] = kSigmaSlot;
  codes[Z(P)] = kRhoSlot;
  r.label_slots = {{kSigmaSlot, "Sigma"}, {kRhoSlot, "Rho(e,u)"}};
  r.b = run.est;
  r.V = run.V;
  // PrintSelectionBox has already printed the header, so the table leaves it out.
  r.results_header = false;
  r.blocks.push_back({1, 1, "Parameters of Poisson/Neg. Binomial Probability"});
  if (run.treatment) r.blocks.push_back({K1, 6, "Endogenous Treatment Indicator"});
  r.blocks.push_back({K1 + 1, 2,
                      run.treatment
                          ? recio::FormatLine("('Estimated Probit Treatment Equation for ',A8)",
                                              {PaddedVariableName(run.d)})
                          : std::string("Parameters of Probit Selection Model")});
  // Position P - 2 belongs to theta only in the negative binomial. In a Poisson model with K1 = 3
  // and Ksel = 2, P is 7 and position 5 is the last probit coefficient, whose code must not be
  // overwritten.
  if (run.negbin) {
    codes[Z(P - 2)] = kThetaSlot;
    r.label_slots.push_back({kThetaSlot, "Theta"});
    r.blocks.push_back({P - 2, 5, "Overdispersion Parameter for Negative Binomial"});
  }
  r.blocks.push_back({P - 1, 3, "Standard Deviation of Heterogeneity(e)"});
  r.blocks.push_back({P, 4,
                      run.treatment ? "Correlation of Heterogeneity(e) and Treatment(u)."
                                    : "Correlation of Heterogeneity(e) & Selection(u)"});
  r.codes = codes;
}

// The stored results: B and VARB (all P), the scalars, the labels, the ;TABLE entry.
void StoredResults(const SelectionRun& run, EstimationResult& r) {
  const int P = run.P, K1 = run.K1, Ksel = run.Ksel;
  r.clear_first = kScalarSsqrd;
  r.clear_last = kScalarTheta;
  r.scalars = {{kScalarKreg, static_cast<double>(P)},
               {kScalarS, run.sigma},
               {kScalarRho, run.rho},
               {kScalarNreg, static_cast<double>(run.s.N)},
               {kScalarLogl, run.logL}};
  r.labels.names.resize(Z(P + 1));
  // The names come from r.codes, so TableRows must have filled r before this runs.
  for (int k = 1; k <= P; ++k) GetVariableName(r.codes[Z(k)], r.labels.names[Z(k)]);
  r.labels.list = r.codes;
  r.labels.prefixed.push_back({1, K1, "B", "B", 1});
  r.labels.prefixed.push_back({K1 + 1, Ksel, "A", "A", 1});
  r.table_entry.label = "PsnSelct";
  r.table_entry.statistics = {
      {"Log-L   ", run.logL}, {"Rho     ", run.rho}, {"Sigma   ", run.sigma}};
  // Counts the coefficients of the two equations only; theta, sigma and rho are left out.
  r.table_entry.k = K1 + Ksel;
}

// The partial effects: the count coefficients times A, the probit coefficients times B (the
// criterion's gamma*, of which zeta is the index), their covariance scaled alike, and the
// combined rows of the variables other than ONE in both equations.
void ReportSelectionEffects(const SelectionRun& run, const CountSelectionData& data,
                            const Vec& Vi) {
  const int K1 = run.K1, Ksel = run.Ksel, m = K1 + Ksel, P = run.P;
  const CountSelectionScales sc = AverageCountSelection(data, run.f.b.data());
  Vec e(Z(m + 1), 0.0), Ve(Z(m * m + 1), 0.0);
  auto scale = [&](int k) { return k <= K1 ? sc.A : sc.B; };
  const Mat1<const double> vi(Vi, P, P);
  const Mat1<double> ve(Ve, m, m);
  for (int a = 1; a <= m; ++a) {
    e[Z(a)] = run.f.b[Z(a)] * scale(a);
    // The scales are taken as constants, so the standard errors leave out the change of A and B
    // with the parameters. A covariance between the equations is multiplied by A B, one within the
    // count part by A squared.
    for (int c = 1; c <= m; ++c) ve(a, c) = vi(a, c) * scale(a) * scale(c);
  }
  // Each pair holds the two table positions of a shared variable. With count list 1, 4, 7 and
  // probit list 1, 4, variable 4 gives the pair (2, 5), while the constant, code 1, gives none.
  std::vector<std::pair<int, int>> pairs;
  for (int k = 1; k <= K1; ++k)
    for (int l = 1; l <= Ksel; ++l)
      if (run.countList[Z(k)] != 1 && run.countList[Z(k)] == run.heldList[Z(l)])
        pairs.emplace_back(k, K1 + l);
  std::vector<int> codes(Z(m + 1), 0);
  for (int k = 1; k <= K1; ++k) codes[Z(k)] = run.countList[Z(k)];
  for (int k = 1; k <= Ksel; ++k) codes[Z(K1 + k)] = run.heldList[Z(k)];
  // One further code per pair, in the order of pairs, so that the labels line up with the combined
  // rows added after row m.
  for (const auto& pr : pairs) codes.push_back(run.countList[Z(pr.first)]);
  std::vector<ParameterBlock> blocks;
  if (!pairs.empty()) blocks.push_back({m + 1, 4, "Combined effect of two terms"});
  int rows = m;
  AddCombinedEffectRows(e, Ve, rows, pairs);
  WriteCountEffectsBox(
      {"+--------------------------------------------+",
       "| Partial derivatives of expected val. with  |",
       "| respect to the vector of characteristics.  |",
       "| They are computed at the means of the var- |",
       "| iables.  Separate effects are shown first  |",
       "| followed by the sum of the two effects for |",
       "| variables which appear in both Poisson and |",
       run.truncation ? "| Probit models.  Estimated value of E[y|x,z]|"
                      : "| Probit models.  Estimated value of E[y|D=1]|",
       recio::FormatLine("('| using sample mean =',F9.5,'.              |')", {sc.mean}),
       "| Note, std. errs. assume fixed rho & sigma. |",
       "+--------------------------------------------+"});
  PostCountEffectsTable(e, Ve, codes, blocks);
}

// ;Keep=, ;Res=, ;Prob= and ;List: E[y_i] of the count part (the selected observations).
void KeepSelectionPredictions(const SelectionRun& run, const CountSelectionData& data) {
  ModelCommandSwitchesRecord& sw = ModelCommandSwitches;
  // Returns early when neither a listing nor a kept variable is asked for, which spares another
  // integration over the whole sample.
  if (sw.Word(kListSwitch) == 0 && KeepSlot(1) == 0 && KeepSlot(2) == 0 && KeepSlot(3) == 0) return;
  const Vec E = CountSelectionExpectations(data, run.f.b.data());
  const auto selected = [&](int i) { return !std::isnan(E[Z(i)]); };
  // Takes all rows, non-selected ones included, so that the index i given to the callback fits E
  // and run.s as well.
  const CountSampleRecord all = CountSampleOf(run.s, [](int) { return true; });
  // Element 0 and the K1 count coefficients only; the probit and ancillary parameters that follow
  // them are cut off.
  std::vector<double> b(run.f.b.begin(), run.f.b.begin() + run.K1 + 1);
  KeepSuppliedCountPredictions(all, run.in.dependent, run.countList, b, [&](int i) {
    SuppliedCountValues v;
    v.fitted = selected(i) ? E[Z(i)] : MissingValueCode;
    v.index = MissingValueCode;
    // The index is rebuilt from exposure and beta without the bound that the likelihood puts on
    // it. A non-selected row keeps the missing value for both the fit and the index.
    if (selected(i)) {
      v.index = run.s.logExposure[Z(i)];
      for (int k = 0; k < run.K1; ++k) v.index += b[Z(k + 1)] * run.s.X(i)[k];
    }
    v.probability = MissingValueCode;
    return v;
  });
}

}  // namespace

bool CountSelectionRequested(const CountOptionsRecord& o) {
  ModelCommandSwitchesRecord& sw = ModelCommandSwitches;
  if (sw.Word(kTreatmentSwitch) != 0 || o.incidental_truncation != 0) return true;
  return FindShortSubcommand("SEL") && FindShortSubcommand("MLE");
}

std::string UnbuiltCountSelectionRequest(int form, int nb_form, const CountOptionsRecord& o) {
  // The first check that applies supplies the text, so a request with both ZIP and limits names
  // only ZIP.
  if (form != kCountPoisson && form != kCountNegativeBinomial) return "Selection with this ;Model=";
  if (nb_form != 0) return "Selection;MLE with NB1 or NB-P";
  if (o.zero_altered != 0 || o.hurdle != 0) return "Selection with ZIP";
  if (o.truncation != 0 || ModelCommandSwitches.limits_entries > 0 ||
      ModelVariableList.lhs_count != 1)
    return "Selection;MLE with limits";
  if (o.het != 0) return "Selection;MLE with Het";
  if (NonlinearModelType != 0) return "Panel";
  // Reached only when no check above applied; the result is handed on as it is, and an empty one
  // lets the request run.
  return FindUnbuiltOptimizerSubcommand({"LHS", "RHS", "RH2", "EXP", "MOD", "SEL", "MLE", "TRE",
                                         "INC", "ALL", "WTS", "TAB", "MAR", "PAR", "KEE", "RES",
                                         "PRO", "LIS", "CLU", "STR", "FPC", "RST", "CML", "STA"});
}

void EstimateCountSelectionModels(const CountSelectionInputs& in,
                                  const CountCriterionSettingsRecord& settings) {
  SelectionRun run(in, settings);
  // The order matters: the sample is read through the lists that SettleForm settles, and the start
  // fit needs the loaded sample. The first failure skips the stages after it.
  if (!SettleForm(run) || !LoadSelectionSample(run) || !FitSelectionStart(run)) return;
  // data refers to the run's sample and outcome vectors without copying them, so run must stay in
  // place for as long as data is used.
  CountSelectionData data{.sample = run.s, .d = run.dvalue};
  CountSelectionShape& sh = data.shape;
  sh.negbin = run.negbin ? 1 : 0;
  sh.TreatmentSwitch = run.treatment ? 1 : 0;
  sh.TreatmentVariable = run.treatment ? run.countList[Z(run.K1)] : 0;
  sh.IncidentalTruncationSwitch = run.truncation ? 1 : 0;
  sh.SelectionVariable = run.d;
  sh.K1 = run.K1;
  sh.Ksel = run.Ksel;
  data.N1 = run.N1;
  {
    // A temporary record that serves only to fetch the Hermite rule; its nodes and weights must be
    // in data before the first evaluation.
    CountHeterogeneityData rule{.sample = run.s};
    TakeCountHermiteRule(rule);
    data.nodes = rule.nodes;
    data.weights = rule.weights;
  }
  if (!FitSelection(run, data)) return;
  // The sample design goes back for the table, which takes the cluster sums of the scores.
  if (in.clustered && in.restoreDesign) in.restoreDesign();
  ReportedParameters(run);
  PrintSelectionBox(run);
  EstimationResult r;
  TableRows(run, r);
  StoredResults(run, r);
  const CountSampleRecord all = CountSampleOf(run.s, [](int) { return true; });
  if (in.clustered) {
    // Uses the J that ReportedParameters built, and overwrites the scores in place, so it may run
    // only once, after that stage and before the scores are stored.
    ReportedScores(run);
    r.stored.V.clear();
  }
  // The terms are stored only if there is one for each observation of the sample.
  if (run.logl.size() == Z(run.s.N))
    StoreCountObservationTerms(all, run.logl, run.scores, run.P, in.clustered);
  // The effects start from r.V as it stands when PublishEstimates calls back, not from run.V.
  // CriterionCovariance takes it back to the fit's parameters, since the effects scale gamma* and
  // not the reported gamma.
  PublishEstimates(r, [&] {
    ResetPartialsModelSetup();
    if (ModelCommandSwitches.Word(kMarketsPosition) != 0 && !IsImputationRunActive())
      ReportSelectionEffects(run, data, CriterionCovariance(run, r.V));
    KeepSelectionPredictions(run, data);
  });
}

}  // namespace tbk

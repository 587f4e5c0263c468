// The least-squares results box and the analysis-of-variance table (see results_boxes.h).
// Both are composed line by line in OutputPageBuffer from their edit-descriptor formats.
#include "fsrc/estimation/results/results_boxes.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// This is 1 + ln(2 pi). With sse / N as the variance estimate, the normal log likelihood reduces
// to -N/2 * (ln(sse / N) + this constant), the form used by both the box and the table.
constexpr double kLogTwoPiPlusOne = 2.8378770664093453;
constexpr int kDfLimit = 32760;
// Indexed by type - 1, so the order follows the type numbers 1 to 7. Every text is padded to 11
// characters to fill its A11 field and keep the right edge of the box in line.
constexpr const char* kTypeText[] = {"Ordinary   ", "Two stage  ", "Generalized", "InstVar/GLS",
                                     "Nonlinear  ", "Two step   ", "LmtdInfoMLE"};

// The text is taken by value and shifted inside that copy, so the caller's string stays as it was
// and the length does not change.
std::string RightJustified(std::string text) {
  std::span<char> s(text.data(), text.size());
  RightJustifyText(s);
  return text;
}

bool MlSwitch() {
  return ModelCommandSwitches.Word(kMlSwitch) == 1;
}
// This switch has two effects: it rules out the analysis-of-variance table, and it adds two more
// criteria to the box. Those two lines sit inside the MlSwitch block, so they also need that
// switch.
bool IcSwitch() {
  return ModelCommandSwitches.Word(kInformationCriteriaSwitch) == 1;
}

// A count of observations as a whole number. With ;Wts=w,N (weights not scaled) it is a sum
// of weights, which may pass the 32-bit range: it is held in 64 bits, and bounded where even
// those would not hold it.
long long WholeCount(double n, double add = 0.0) {
  // Both tests are written as negations so that NaN, which fails every comparison, is caught by
  // the first one and gives the upper bound instead of reaching the cast.
  constexpr double kLimit = 1e15;
  if (!(n < kLimit)) return static_cast<long long>(kLimit);
  if (!(n > -kLimit)) return -static_cast<long long>(kLimit);
  // The caller chooses the rounding through add. With 0.4, a sum of 99.7 becomes 100 and 99.5
  // becomes 99; with the default 0, both become 99.
  return static_cast<long long>(std::trunc(n + add));
}

// Degrees of freedom as the distribution routines take them.
int BoundedDf(long long df) {
  // The clamp works in 64 bits before the narrowing cast, so a very large count cannot wrap. A
  // negative value keeps its sign, down to -kDfLimit.
  return static_cast<int>(std::clamp<long long>(df, -kDfLimit, kDfLimit));
}

// The F test against the previous model: false when it does not apply.
bool PreviousModelTest(const LeastSquaresBoxWordsRecord& w, int K, double N, double sse, int& q,
                       long long& d2, double& F, double& P) {
  // The previous model's size, sample and sum of squares come from the result scalars, so those
  // must still describe the previous model when this runs. The outputs q, d2, F and P are
  // meaningful only when the result is true.
  if (w.previous_test != 1) return false;
  const int Kp = static_cast<int>(ResultScalar(kScalarKreg));
  const long long Np = WholeCount(ResultScalar(kScalarNreg));
  const double ssep = ResultScalar(kScalarSumsqdev);
  const long long n = WholeCount(N);
  // Models of equal size leave no restrictions to test, and models fitted on different sample
  // sizes are not compared. The count here is cut to a whole number without the 0.4 used for the
  // printed one.
  if (Kp == K || Np != n) return false;
  // The larger model must have the strictly smaller sum of squares, whichever of the two was
  // fitted first. Any other combination would give a zero or negative numerator.
  if (!((K > Kp && ssep > sse) || (K < Kp && ssep < sse))) return false;
  const double D = std::fabs(ssep - sse);
  if (!(D > 1e-8)) return false;
  q = std::abs(Kp - K);
  // The denominator takes the degrees of freedom of the larger, unrestricted model, and the
  // smaller of the two sums of squares belongs to that same model.
  d2 = n - std::max(K, Kp);
  if (d2 <= 0) return false;
  // With Kp = 3, K = 5, n = 100, ssep = 120 and sse = 100: D = 20, q = 2, d2 = 95 and F = 10 /
  // (100 / 95) = 9.5.
  F = (D / q) / (std::min(ssep, sse) / static_cast<double>(d2));
  FTailProbability(F, q, BoundedDf(d2), P);
  return true;
}

}  // namespace

bool LeastSquaresAnovaApplies(int K, double r2, double s, double N, int type,
                              const LeastSquaresBoxWordsRecord& w) {
  // A weight variable of 1 means no weighting, and a negative word fails here as well. The bounds
  // on K, r2 and s are what let the table divide by K - 1, N - K and 1 - r2 and take the logarithm
  // of sse without checks of its own, so loosening one of them means adding a guard there.
  return type == kOrdinaryLeastSquares && std::abs(ModelVariableList.weight_variable) == 1 &&
         ModelVariableList.weight_variable == 1 && ImputationRunState.replication_mode == 0 &&
         w.white_switch == 0 && K > 1 && r2 > 0.0 && r2 < 1.0 && s > 0.0 && K < N && !IcSwitch() &&
         w.dw_switch == 0 && w.two_step == 0 && w.no_constant == 0;
}

void PrintLeastSquaresResultsBox(int K, const EngineName& lhs, double mean, double sd, double r2,
                                 double s, double N, int type,
                                 const LeastSquaresBoxWordsRecord& w) {
  // These are set before the choice of layout, so the last fit is recorded whether the box or the
  // table is built.
  LastLeastSquaresFit.s = s;
  LastLeastSquaresFit.n = N;
  // The caller's type is tested before it is clamped below. A type of 0 therefore gets the box,
  // though it is labelled there as ordinary.
  if (LeastSquaresAnovaApplies(K, r2, s, N, type, w)) {
    PrintLeastSquaresAnovaTable(K, lhs, mean, sd, r2, s, N, w);
    return;
  }
  // The clamp keeps the index into kTypeText within its seven entries.
  type = std::clamp(type, 1, 7);
  const long long nint = WholeCount(N, 0.4);
  // Types 2, 5 and 7 divide the sum of squares by N unless ;DFC asks for N - K.
  const bool by_n = type == 2 || type == 5 || type == 7;
  // c is 1 just for a type that divides by N while ;DFC is on. With N = 100 and K = 4, type 2
  // gives df = 100 without ;DFC and 96 with it; type 1 gives 96 either way.
  const double c = (by_n && w.dfc_switch == 1) ? 1.0 : 0.0;
  const double df = by_n ? std::max(1.0, N - K * c) : std::max(1.0, N - K);
  // Unlike df, this is not held at 1 or more: it is the N - K that the box prints and the F test
  // uses.
  const long long dfe = nint - K;
  // The floor of 1 keeps the F statistic from dividing by zero when the model has a single
  // parameter.
  const int J = std::max(1, K - 1);
  // The sum of squares is rebuilt from s, so df has to be the same divisor the estimator used for
  // s. The total sum of squares is rebuilt in the same way from sd with N - 1.
  const double sse = s * s * df;
  const double sst = sd * sd * (N - 1.0);
  WaldFormState.f_form = 1;
  WaldFormState.residual_df = std::min(BoundedDf(dfe), kDfLimit);

  const std::string saved = OutputPageBuffer.line[1];
  for (int i = 1; i <= 49; ++i) OutputPageBuffer.line[At(i)] = OutputLine("");
  OutputPageBuffer.count = 0;
  // The border is 54 characters wide: 52 dashes and two corners. The row formats below add up to
  // the same width, for example 1 + 5 + 8 + 5 + 17 + 1 + 15 + 1 + 1 for the LHS row.
  const std::string border = "+" + std::string(52, '-') + "+";
  PutPageBufferLine(border);
  std::string title = saved.substr(0, std::min<std::size_t>(saved.size(), 80));
  // Leading blanks go first, and the result is then cut to 50 characters. A title that is entirely
  // blank gets no line. The stripped title is used again near the end, where its first eight
  // characters are compared.
  const std::size_t first = title.find_first_not_of(' ');
  if (first != std::string::npos) {
    title = title.substr(first);
    title = title.substr(0, std::min<std::size_t>(At(TrimmedLength(title)), 50));
    std::string line = "| " + title;
    while (line.size() < 51) line += '.';
    PutPageBufferLine(line + " |");
  }
  const std::string bar = "|";
  if (type == 7)
    PutPageBufferLine(recio::FormatLine("(A1,1X,A11,'  for linear sim eqn model',1X,12('.'),1X,A1)",
                                        {bar, kTypeText[6], bar}));
  else
    PutPageBufferLine(recio::FormatLine("(A1,1X,A11,'  least squares regression',1X,12('.'),1X,A1)",
                                        {bar, kTypeText[type - 1], bar}));
  PutPageBufferLine(recio::FormatLine("(A1,' LHS=',A8,' Mean',17X,'=',F15.5,1X,A1)",
                                      {bar, lhs.padded(), mean, bar}));
  PutPageBufferLine(
      recio::FormatLine("(A1,14X,'Standard deviation   =',F15.5,1X,A1)", {bar, sd, bar}));
  // The sign of the weight word is a flag for the log likelihood block, so the absolute value is
  // used to find the variable. A value of 1 means no weights and gives the line without a name.
  const int wv = std::abs(ModelVariableList.weight_variable);
  if (wv > 1) {
    EngineName wname;
    GetVariableName(wv, wname);
    PutPageBufferLine(recio::FormatLine("(A1,1X,'WTS=',A8,' Number of observs.   =',I15,1X,A1)",
                                        {bar, wname.padded(), nint, bar}));
  } else {
    PutPageBufferLine(
        recio::FormatLine("(A1,13X,' Number of observs.   =',I15,1X,A1)", {bar, nint, bar}));
  }
  PutPageBufferLine(
      recio::FormatLine("(A1,' Model size   Parameters',11X,'=',I15,1X,A1)", {bar, K, bar}));
  PutPageBufferLine(
      recio::FormatLine("(A1,14X,'Degrees of freedom   =',I15,1X,A1)", {bar, dfe, bar}));
  // G editing leaves blanks after a number it prints without an exponent. Right-justifying the
  // text brings its last digit under those of the F15.5 rows.
  PutPageBufferLine(
      recio::FormatLine("(A1,' Residuals    Sum of squares',7X,'=',A15,1X,A1)",
                        {bar, RightJustified(recio::FormatLine("(g15.6)", {sse})), bar}));
  PutPageBufferLine(
      recio::FormatLine("(A1,14X,'Standard error of e  =',F15.5,1X,A1)", {bar, s, bar}));
  // For type 7 some arguments carry other things: r2 is the smallest root and dw_switch the number
  // of overidentifying instruments. The fit, likelihood and diagnostic rows of the other branch
  // are therefore skipped.
  if (type == 7) {
    PutPageBufferLine(recio::FormatLine("(A1,' Spec.Test',4X,'Smallest root <W1>W0 =',F15.5,1X,A1)",
                                        {bar, r2, bar}));
    // A root of 1.05 with N = 200 gives 0.05 * 200 = 10.
    const double chi2 = (r2 - 1.0) * N;
    PutPageBufferLine(
        recio::FormatLine("(A1,14X,A22,F15.5,1X,A1)", {bar, "Chi sqd. test overID =", chi2, bar}));
    const int count = w.dw_switch;
    PutPageBufferLine(
        recio::FormatLine("(A1,14X,'No. of over ID insts.=',I15,1X,A1)", {bar, count, bar}));
    // With no overidentifying instruments the chi-squared test has no degrees of freedom, so the P
    // line is left out.
    if (count > 0) {
      double P = 0.0;
      ChiSquaredProbability(count, chi2, P);
      if (P <= 1e-6) P = 0.0;
      if (P >= 0.999999) P = 1.0;
      PutPageBufferLine(
          recio::FormatLine("(A1,14X,A22,F15.5,1X,A1)", {bar, "P value for chi-sqd. =", P, bar}));
    }
  } else {
    // The adjusted R-squared takes N - K degrees of freedom even where the sum of squares was
    // divided by N (two-stage least squares without ;DFC); the nonlinear box keeps its own.
    const double rbar_df = type == 5 ? df : std::max(1.0, N - K);
    // With r2 = 0.5, N = 101 and K = 5, the divisor is 96 and the result is 1 - 0.5 / 96 * 100 =
    // 0.47917.
    const double rbar = 1.0 - (1.0 - r2) / rbar_df * (N - 1.0);
    PutPageBufferLine(
        recio::FormatLine("(A1,' Fit',10X,'R-squared',12X,'=',F15.5,1X,A1)", {bar, r2, bar}));
    PutPageBufferLine(
        recio::FormatLine("(A1,14X,'Adjusted R-squared   =',F15.5,1X,A1)", {bar, rbar, bar}));
    // An R-squared outside the open interval from 0 to 1, which these estimators can produce,
    // would make F negative, zero or a division by zero, so the test line is dropped.
    if (r2 > 0.0 && r2 < 1.0) {
      // With r2 = 0.5, dfe = 96 and J = 4, F = 0.5 * 96 / (0.5 * 4) = 24.
      const double F = r2 * static_cast<double>(dfe) / ((1.0 - r2) * J);
      double P = 1.0;
      FTailProbability(F, J, BoundedDf(dfe), P);
      PutPageBufferLine(
          recio::FormatLine("(A1,' Model test   F[',I3,',',I6,'] (prob) =',F8.1,'(',F5.4,') ',A1)",
                            {bar, J, dfe, F, P, bar}));
    }
    int q = 0;
    long long d2 = 0;
    double F = 0.0, P = 0.0;
    if (PreviousModelTest(w, K, N, sse, q, d2, F, P))
      PutPageBufferLine(
          recio::FormatLine("(A1,' Test v prev. F[',I3,',',I6,'] (prob) =',F8.1,'(',F5.4,') ',A1)",
                            {bar, q, d2, F, P, bar}));
    if (MlSwitch()) {
      // During an imputation run the two notes take the place of the whole likelihood block,
      // including the information criteria.
      if (ImputationRunState.replication_mode == 1 && ImputationRunState.current_data_set > 0) {
        PutPageBufferLine(
            recio::FormatLine("('| Results based on',I4,' imputations for missing data   |')",
                              {ImputationRunState.number_of_passes - 1}));
        PutPageBufferLine("| Likelihood based stats are unreliable w/ imputation |");
      } else if (sse > 0.0 && sst > 0.0 && w.white_switch == 0) {
        // With N = 100 and sse = 100 the logarithm is zero and logl = -50 * 2.83788 = -141.89. The
        // restricted value replaces sse by sst, which is the fit of a constant alone.
        double logl = -N / 2.0 * (std::log(sse / N) + kLogTwoPiPlusOne);
        double logl0 = -N / 2.0 * (std::log(sst / N) + kLogTwoPiPlusOne);
        // A negative weight word means the estimator supplies its own log likelihood. logl0 is
        // moved by the same amount, so the chi-squared statistic below does not change. It must be
        // shifted before logl is overwritten, because the shift uses the old value.
        if (ModelVariableList.weight_variable < 0) {
          logl0 += w.log_likelihood - logl;
          logl = w.log_likelihood;
        }
        PutPageBufferLine(recio::FormatLine(
            "(A1,' Diagnostic   Log likelihood       =',F15.5,1X,A1)", {bar, logl, bar}));
        PutPageBufferLine(
            recio::FormatLine("(A1,14X,'Restricted(b=0)      =',F15.5,1X,A1)", {bar, logl0, bar}));
        if (logl0 < logl) {
          const double chi2 = 2.0 * (logl - logl0);
          double P = 0.0;
          ChiSquaredProbability(J, chi2, P);
          PutPageBufferLine(
              recio::FormatLine("(A1,14X,'Chi-sq [',I3,']  (prob) =',F6.1,'(',F7.4,') ',A1)",
                                {bar, J, chi2, P, bar}));
        }
        // Subtracting the constant leaves ln(sse / N) + 2K / N when logl was computed from sse.
        // The analysis-of-variance table keeps the constant in its criterion, so the two layouts
        // differ by 2.83788 for the same fit.
        const double aic = (2.0 * K - 2.0 * logl) / N - kLogTwoPiPlusOne;
        PutPageBufferLine(recio::FormatLine(
            "(A1,1X,'Info criter. ','Akaike Info. Criter. =',F15.5,1X,A1)", {bar, aic, bar}));
        if (IcSwitch()) {
          const double amemiya = std::log(s * s * (1.0 + K / N));
          // This is built from sse rather than logl, so a log likelihood supplied by the estimator
          // does not enter it.
          const double bic = std::log(sse / N) + K * std::log(N) / N;
          PutPageBufferLine(recio::FormatLine("(A1,14X,'LogAmemiya Prd. Crt. =',F15.5,1X,A1)",
                                              {bar, amemiya, bar}));
          PutPageBufferLine(
              recio::FormatLine("(A1,14X,'Bayes Info. Criter.  =',F15.5,1X,A1)", {bar, bic, bar}));
        }
      }
    }
    if (w.dw_switch == 1) {
      PutPageBufferLine(recio::FormatLine(
          "(A1,1X,'Autocorrel   Durbin-Watson Stat.  =',F15.5,1X,A1)", {bar, w.dw, bar}));
      PutPageBufferLine(
          recio::FormatLine("(A1,14X,'Rho = cor[e,e(-1)]   =',F15.5,1X,A1)", {bar, w.rho, bar}));
    }
    if (w.restriction_switch == 1)
      PutPageBufferLine(recio::FormatLine(
          "(A1,' Restrictns.  F[',I3,',',I6,'] (prob) =',F8.1,'(',F5.4,') ',A1)",
          {bar, w.restriction_count, w.restriction_df, w.restriction_f, w.restriction_p, bar}));
    // Either switch opens the block, and the number of periods then decides the wording: zero
    // reports the White matrix, any other value Newey-West. The Breusch-Pagan line goes with the
    // White wording for type 1.
    if (w.white_switch != 0 || w.robust_switch == 1) {
      if (w.newey_west_periods == 0) {
        PutPageBufferLine("| White heteroscedasticity robust covariance matrix. |");
        if (type == 1 && w.breusch_pagan > 0.0 && w.breusch_pagan_df > 0) {
          double P = 0.0;
          ChiSquaredProbability(w.breusch_pagan_df, w.breusch_pagan, P);
          PutPageBufferLine(recio::FormatLine(
              "(A1,' Br./Pagan LM ','Chi-sq [',I3,']  (prob) =',F7.2,' (',F5.4,') ',A1)",
              {bar, w.breusch_pagan_df, w.breusch_pagan, P, bar}));
        }
      } else {
        PutPageBufferLine(
            recio::FormatLine("(A1,1X,'Robust VC    Newey-West, Periods  =',I15,1X,A1)",
                              {bar, w.newey_west_periods, bar}));
      }
    }
    if (w.two_step == 1)
      PutPageBufferLine("| Covariance matrix corrected for two step using M&T |");
    // The title was stripped of leading blanks above, so this prefix test works wherever the
    // caller placed the text in its line.
    if (type != 1 || title.substr(0, 8) == "Linearly" || w.no_constant == 1)
      PutPageBufferLine("| Not using OLS or no constant. Rsqrd & F may be < 0 |");
    if (w.restriction_switch == 1)
      PutPageBufferLine("| Note, with restrictions imposed, Rsqrd may be <= 0 |");
  }
  PutPageBufferLine(border);
  // The sign of the weight word is cleared last because the likelihood block above still needs it.
  // After the box is built, the word is a plain variable number again.
  ModelVariableList.weight_variable = std::abs(ModelVariableList.weight_variable);
}

void PrintLeastSquaresAnovaTable(int K, const EngineName& lhs, double mean, double sd, double r2,
                                 double s, double N, const LeastSquaresBoxWordsRecord& w) {
  // There are no guards here against zero divisors: K must be above 1 and below N, with r2
  // strictly between 0 and 1. LeastSquaresAnovaApplies tests this, so call it first.
  const int nint = static_cast<int>(std::trunc(N + 0.4));
  const int dfe = nint - K, dft = nint - 1, dfr = K - 1;
  const double sse = s * s * dfe;
  const double sst = sd * sd * (nint - 1);
  // The regression sum is obtained by subtraction, so the regression and residual rows add up to
  // the total row.
  const double ssr = sst - sse;
  const double rbar = 1.0 - (1.0 - r2) * dft / dfe;
  // F comes from r2 and not from the mean squares. With K = 3, N = 43 and r2 = 0.5: dfr = 2, dfe =
  // 40 and F = 0.25 / 0.0125 = 20, while rbar = 1 - 0.5 * 42 / 40 = 0.475.
  const double F = (r2 / dfr) / ((1.0 - r2) / dfe);
  double P = 1.0;
  FTailProbability(F, dfr, std::min(dfe, kDfLimit), P);
  WaldFormState.f_form = 1;
  WaldFormState.residual_df = std::min(dfe, kDfLimit);

  ClearPageBuffer();
  PutPageBufferLine(std::string(77, '-'));
  PutPageBufferLine(recio::FormatLine("(A10,3X,'least squares regression ............')",
                                      {w.restriction_switch == 1 ? "Restricted" : "Ordinary  "}));
  PutPageBufferLine(recio::FormatLine("('LHS=',A8,1X,'Mean',17X,'=',F15.5)", {lhs.padded(), mean}));
  PutPageBufferLine(recio::FormatLine("(13X,'Standard deviation',3X,'=',F15.5)", {sd}));
  PutPageBufferLine(recio::FormatLine(
      "(10('-'),3X,'No. of observations',2X,'=',I15,2X,'DegFreedom   Mean square')", {nint}));
  // Formats one row of the variance analysis. F14.5 has room for eight digits before the point, so
  // a mean square of 1e8 or more changes to G editing. The names are ten characters long to fill
  // the A10 field.
  auto sums = [&](const char* name, double ss, int df) {
    const double ms = ss / df;
    const std::string mstext =
        ms < 1e8 ? recio::FormatLine("(F14.5)", {ms}) : recio::FormatLine("(G14.5)", {ms});
    PutPageBufferLine(
        recio::FormatLine("(A10,3X,'Sum of Squares',7X,'=',A15,I12,A14)",
                          {name, RightJustified(recio::FormatLine("(G15.6)", {ss})), df, mstext}));
  };
  sums("Regression", ssr, dfr);
  sums("Residual  ", sse, dfe);
  sums("Total     ", sst, dft);
  // The two figures use different divisors: s divides by N - K, the root MSE by N. With s = 2, dfe
  // = 90 and nint = 100, sse = 360 and the root MSE is sqrt(3.6) = 1.897.
  PutPageBufferLine(
      recio::FormatLine("(10('-'),3X,'Standard error of e',2X,'=',F15.5,'  Root MSE   ',F13.5)",
                        {s, std::sqrt(sse / nint)}));
  PutPageBufferLine(recio::FormatLine(
      "('Fit',10X,'R-squared',12X,'=',F15.5,'  R-bar squared  ',F9.5)", {r2, rbar}));
  // Shared by the model, previous-model and restriction tests. Their labels are padded to 12
  // characters to suit A12; those of the chi-squared format below are padded to 13.
  const char* kFLine = "(A12,1X,'F[',I3,',',I6,']',8X,'=',F15.5,'  Prob F > F*',3X,' ',F9.5)";
  PutPageBufferLine(recio::FormatLine(kFLine, {"Model test  ", dfr, dfe, F, P}));
  int q = 0;
  long long d2 = 0;
  double Fp = 0.0, Pp = 0.0;
  if (PreviousModelTest(w, K, N, sse, q, d2, Fp, Pp))
    PutPageBufferLine(recio::FormatLine(kFLine, {"Test v prev.", q, d2, Fp, Pp}));
  const char* kChiLine = "(A13,'Chi squared [',I3,']',4X,'=',F15.5,'  Prob C2 > C2* =',F9.5)";
  // The box's special cases are not needed here: LeastSquaresAnovaApplies has already excluded
  // imputation runs, negative weight words and the White covariance, and s > 0 keeps the logarithm
  // of sse defined.
  if (MlSwitch()) {
    const double logl = -N / 2.0 * (std::log(sse / N) + kLogTwoPiPlusOne);
    const double logl0 = -N / 2.0 * (std::log(sst / N) + kLogTwoPiPlusOne);
    const double aic = 2.0 * (K - logl) / N;
    const double bic = (K * std::log(N) - 2.0 * logl) / N;
    const double chi2 = 2.0 * (logl - logl0);
    double Pc = 0.0;
    ChiSquaredProbability(dfr, chi2, Pc);
    PutPageBufferLine(recio::FormatLine(
        "('Diagnostic',3X,'Log likelihood',7X,'=',F15.5,'  Akaike I.C.',3X,'=',F9.5)",
        {logl, aic}));
    PutPageBufferLine(recio::FormatLine(
        "(13X,'Restricted (b=0)',5X,'=',F15.5,'  Bayes  I.C.',3X,'=',F9.5)", {logl0, bic}));
    PutPageBufferLine(recio::FormatLine(kChiLine, {"             ", dfr, chi2, Pc}));
  }
  // Zero degrees of freedom or a zero statistic means there is no Breusch-Pagan result to show, so
  // the line is left out.
  if (w.breusch_pagan_df > 0 && w.breusch_pagan > 0.0) {
    double Pb = 0.0;
    ChiSquaredProbability(w.breusch_pagan_df, w.breusch_pagan, Pb);
    PutPageBufferLine(
        recio::FormatLine(kChiLine, {"B-P test     ", w.breusch_pagan_df, w.breusch_pagan, Pb}));
  }
  if (w.reset_switch == 1)
    PutPageBufferLine(
        recio::FormatLine(kChiLine, {"RESET test   ", 3, w.reset_statistic, w.reset_p}));
  if (w.restriction_switch == 1)
    PutPageBufferLine(recio::FormatLine(
        kFLine,
        {"Restrictions", w.restriction_count, w.restriction_df, w.restriction_f, w.restriction_p}));
  ++OutputPageBuffer.count;  // one beyond the last line
  OutputPageBuffer.line[At(OutputPageBuffer.count)] = OutputLine("");
}

// The width counts the borders: 54 gives 52 dashes and 50 characters of text. Longer lines are cut
// and shorter ones padded. The width must be at least 4, because the subtractions are unsigned.
void WriteFramedBox(const std::vector<std::string>& lines, std::size_t width) {
  const std::string rule = "+" + std::string(width - 2, '-') + "+";
  WriteOutputLine(rule);
  for (std::string line : lines) {
    line.resize(width - 4, ' ');
    WriteOutputLine("| " + line + " |");
  }
  WriteOutputLine(rule);
}

// The limit of 50 is the box width of 54 less the "| " and " |" at its sides.
void AddLeastSquaresBoxLine(const std::string& text) {
  AddBoxFootLine(text, 50);
}

}  // namespace tbk

// MIMIC's set-up (see mimic_model.h).
#include "fsrc/limited/mimic_model.h"
#include "fsrc/estimation/records/family_handovers.h"

#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/engine_name.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/records/random_parameters_hooks.h"
#include "fsrc/limited/limited_hooks.h"
#include "fsrc/limited/mimic_setup.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/normal_logistic.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Error number that RefuseWithText is given at each refusal in these checks; the text tells the
// cases apart.
constexpr int kMimicError = 591;
constexpr int kMimicModelType = 34;
// The test is n <= 10, so 11 valid values are the fewest that pass.
constexpr int kFewestObservations = 10;
constexpr double kLastParameterStart = 0.00001;

// Returns the name with its padding kept, so that the A8 fields of the messages and of the listing
// stay aligned.
std::string NameOf(int v) {
  EngineName name;
  GetVariableName(v, name);
  return std::string(name.padded());
}

// The ;Model= letters: kinds[0..] in the order given. False after error 591.
bool ReadKinds(int J, std::vector<int>& kinds) {
  // A position of 0 after the search means the key is absent from the command.
  int pos = 0, end = 0;
  FindSubcommand("MOD", pos, end);
  if (pos == 0) return RefuseWithText(kMimicError, "MIMIC Model requires ;MODEL=list of specs.");
  int p = pos;
  while (p < end && CommandBuffer[p] != '=') ++p;
  // The scan stops on the equals sign, and this step moves p to the first letter.
  ++p;
  const int limit = kCommandBufferLength;
  while (true) {
    // Beyond the buffer's last position the character is taken as '$', which is no valid letter,
    // so a list running off the end is refused instead of being read out of bounds.
    const char c = p <= limit ? static_cast<char>(std::toupper(CommandBuffer[p])) : '$';
    // The order of the letters is the numbering of the kinds: a letter's position plus 1 is its
    // kMimic constant. R gives 1 (linear), P 2, L 3, C 4 and T 5, so ;Model=P,C yields kinds 2 and
    // 4. Reordering the string would silently change the models fitted.
    const std::string letters = "RPLCT";
    const std::size_t kind = letters.find(c);
    if (kind == std::string::npos || c == '\0')
      return RefuseWithText(kMimicError,
                            "Model type must be one of L, P, C, R or T in ;Model=list");
    // Tested before the push, so the 20th letter is accepted and the 21st refused.
    if (static_cast<int>(kinds.size()) == kMimicIndicatorLimit)
      return RefuseWithText(kMimicError, "MIMIC model is limited to 20 indicator variables");
    kinds.push_back(static_cast<int>(kind) + 1);
    // The character after a letter must end the list or be a comma. A blank there is refused as a
    // missing comma, since nothing here skips blanks.
    const char next = p + 1 <= limit ? CommandBuffer[p + 1] : '$';
    if (next == ';' || next == '$') break;
    if (next != ',')
      return RefuseWithText(kMimicError, "Expected comma after specification in ;Model=list");
    // Steps over the letter and its comma. After a trailing comma the loop reads the terminator as
    // a letter and refuses it.
    p += 2;
  }
  // kinds and the left-hand variables are matched by position, so their counts must agree before
  // an index is used in both.
  if (static_cast<int>(kinds.size()) != J)
    return RefuseWithText(kMimicError, "Number of models in ;Model=... must match number of LHS");
  return true;
}

// The value tests and moments of indicator j. False after error 591.
bool CheckIndicator(MimicSpecificationRecord& s, int j) {
  const int v = s.indicator[Z(j)];
  const int kind = s.kind[Z(j)];
  const bool discrete = kind == kMimicProbit || kind == kMimicLogit || kind == kMimicPoisson;
  const bool binary = kind == kMimicProbit || kind == kMimicLogit;
  double n = 0.0, sum = 0.0, sum2 = 0.0;
  // Carries a refusal out of the walk: the callback's own return value goes to the walker, so the
  // result is tested again after it.
  bool good = true;
  WalkSampleValues({v}, DataAreaShape.SampleCount, [&](int k, int, const double* X) {
    const double y = X[0];
    // Missing values are passed over before any test and stay out of n, so the moments describe
    // the valid values only.
    if (IsMissingValue(y)) return true;
    const double t = std::trunc(y);
    if (y < 0.0 && kind != kMimicLinear) {
      good = RefuseWithText(
          kMimicError, recio::FormatLine("('Variable ',A8,' Obs=',I6,' < 0, invalid for model.')",
                                         {NameOf(v), k}));
      return false;
    }
    // Negative values of the discrete kinds are already refused, so y - t is the fractional part.
    // 2.00005 passes as an integer, 2.01 does not.
    if (discrete && y - t > 0.0001) {
      good = RefuseWithText(
          kMimicError,
          recio::FormatLine("('Noninteger values found for discrete variable ',A8)", {NameOf(v)}));
      return false;
    }
    // The truncated value is tested, so 1.00005, which passed the integer test, counts as one
    // here.
    if (binary && (t < 0.0 || t > 1.0)) {
      good = RefuseWithText(
          kMimicError,
          recio::FormatLine("('Value for binary ',A8,' must be zero or one.')", {NameOf(v)}));
      return false;
    }
    n += 1.0;
    sum += y;
    sum2 += y * y;
    return true;
  });
  if (!good) return false;
  // Comes before the moments, which divide by n and by n - 1.
  if (n <= kFewestObservations)
    return RefuseWithText(kMimicError, "Sample is too small to fit a MIMIC model");
  const double mean = sum / n;
  // Sample variance with divisor n - 1. For a constant column, rounding can leave it slightly
  // below zero, and the max below keeps the square root from giving NaN.
  const double var = (sum2 - n * mean * mean) / (n - 1.0);
  const double sd = std::sqrt(std::max(var, 0.0));
  // BuildParameters takes the inverse normal or the log odds of this mean, which are infinite at 0
  // and 1. With 5000 observations and 4 ones the mean is 0.0008 and the indicator is refused.
  if (binary && (mean < 0.001 || mean > 0.999))
    return RefuseWithText(kMimicError,
                          recio::FormatLine("('Not enough variation in ',A7,' variable ',A8)",
                                            {std::string("binary "), NameOf(v)}));
  // Start values that would take the log of 0 or divide by 0.
  if (kind == kMimicPoisson && !(mean > 0.0))
    return RefuseWithText(
        kMimicError,
        recio::FormatLine("('Count variable ',A8,' is zero in every observation.')", {NameOf(v)}));
  // BuildParameters divides by sd for these two kinds. Written as a negated comparison, the test
  // also refuses a NaN.
  if ((kind == kMimicLinear || kind == kMimicCensored) && !(sd > 1e-10))
    return RefuseWithText(
        kMimicError,
        recio::FormatLine("('Not enough variation in ',A7,' variable ',A8)",
                          {std::string(kind == kMimicLinear ? "linear " : "censrd "), NameOf(v)}));
  s.count[Z(j)] = static_cast<int>(n);
  s.mean[Z(j)] = mean;
  s.sd[Z(j)] = sd;
  return true;
}

// The fixed-effects estimator's panel scan of each indicator under its base kind; false when
// a scan did not pass (it has reported).
bool ScanIndicators(const MimicSpecificationRecord& s) {
  ModelVariableListRecord& L = ModelVariableList;
  if (FamilyHandovers.random_parameters.scan_fixed_effects_panel == nullptr) {
    ReportCommandNotAvailable();
    return false;
  }
  // The scan takes no indicator or kind as an argument: both are placed in shared state, the first
  // list entry and the model type. They are saved here and put back on the failing exit and the
  // normal one, because FitMimicModel still works from them.
  const int saved_first = L.Entry(1);
  const int saved_type = NonlinearModelType;
  for (int j = 0; j < s.J; ++j) {
    // Indexed by kind, with entry 0 as filler. Probit and logit share a base code, while Poisson
    // (kind 4) takes 2.
    static const int kBase[] = {0, 6, 0, 0, 2, 3};
    NonlinearModelType = kBase[s.kind[Z(j)]];
    L.Entry(1) = s.indicator[Z(j)];
    FixedEffectsPanelScanRecord found;
    if (!FamilyHandovers.random_parameters.scan_fixed_effects_panel(found)) {
      NonlinearModelType = saved_type;
      L.Entry(1) = saved_first;
      return false;
    }
  }
  NonlinearModelType = saved_type;
  L.Entry(1) = saved_first;
  return true;
}

// Prints the box that shows each indicator as a function of the causes. It only reads the record,
// so it must run after kinds, indicators and causes are filled.
void ListModel(const MimicSpecificationRecord& s) {
  static const char* const kNames[] = {"",         "Linear  ", "Probit  ",
                                       "Logit   ", "Poisson ", "Censored"};
  const std::string rule = recio::FormatLine("('+',68('-'),'+')", {});
  WriteOutputLine(rule);
  WriteOutputLine("| Multiple Indicators and Multiple Causes of a Latent Variable       |");
  WriteOutputLine("| ------------------------------------------------------------       |");
  WriteOutputLine(recio::FormatLine("('| There are ',I2,' indicator equations:',34X,'|')", {s.J}));
  std::vector<std::string> names;
  // At most four causes are named; the bracketed count m still gives them all.
  for (std::size_t i = 0; i < s.cause.size() && i < 4; ++i) names.push_back(NameOf(s.cause[i]));
  std::string causes;
  for (const std::string& n : names) causes += recio::FormatLine("(A8,A1)", {n, std::string(",")});
  // Each name with its comma takes 9 characters, so four fill the 36 of the A36 field. Two causes
  // give 18 characters and are padded with 18 blanks, which keeps the box's right edge in line.
  causes.resize(36, ' ');
  const int m = static_cast<int>(s.cause.size());
  for (int j = 0; j < s.J; ++j)
    WriteOutputLine(recio::FormatLine(
        "('| ',A8,' = ',A8,'[',I2,'](',A36,'...)   |')",
        {NameOf(s.indicator[Z(j)]), std::string(kNames[s.kind[Z(j)]]), m, causes}));
  WriteOutputLine(rule);
}

// The start values and the fixed-parameter map: per indicator (constant, loading, third
// parameter), the causes' coefficients at 0, the last parameter at 0.00001. The last
// loading is fixed at 1. The third parameter is ln(1/sigma) of a linear or censored
// indicator, estimated from ln(1/s); the probit, logit and Poisson indicators have no scale,
// and theirs is held at 1 (the estimation does not read it).
void BuildParameters(MimicSpecificationRecord& s) {
  const int J = s.J, m = static_cast<int>(s.cause.size());
  // With J = 2 indicators and m = 1 cause NP is 8: positions 0 to 2 and 3 to 5 (0-based) belong to
  // the indicators, 6 to the cause and 7 is the last parameter.
  const int NP = 3 * J + m + 1;
  s.start.assign(Z(NP), 0.0);
  std::vector<char> fixed(Z(NP), 0);
  for (int j = 0; j < J; ++j) {
    const double mean = s.mean[Z(j)], sd = s.sd[Z(j)];
    double alpha = 0.0, third = 1.0;
    bool scale = false;
    // Each constant reproduces the indicator's mean with no other effect: a logit mean of 0.25
    // gives ln(1/3) = -1.099. Linear and censored indicators are in units of sigma, so mean 6 and
    // sd 2 give 3 and a third parameter of ln(0.5) = -0.693. CheckIndicator has already refused
    // the means and deviations that would make these infinite.
    switch (s.kind[Z(j)]) {
      case kMimicProbit:
        alpha = InverseNormalCdfRaw(mean);
        break;
      case kMimicLogit:
        alpha = std::log(mean / (1.0 - mean));
        break;
      case kMimicPoisson:
        alpha = std::log(mean);
        break;
      default:  // linear and censored
        alpha = mean / sd;
        third = std::log(1.0 / sd);
        scale = true;
        break;
    }
    s.start[Z(3 * j)] = alpha;
    s.start[Z(3 * j + 1)] = 1.0;
    s.start[Z(3 * j + 2)] = third;
    fixed[Z(3 * j + 2)] = scale ? 0 : 1;
  }
  // For J = 2 this is position 4. Its start value is already 1 from the loop, which agrees with
  // the fixed value stored below.
  fixed[Z(3 * J - 2)] = 1;  // the last indicator's loading
  s.start[Z(NP - 1)] = kLastParameterStart;
  s.map.assign(Z(NP + 1), 0);
  // One filler entry, so that the first fixed parameter gets index 1 and its map entry, -1, cannot
  // be confused with 0.
  s.fixed_value.assign(1, 0.0);
  int free = 0;
  for (int i = 1; i <= NP; ++i) {
    // Both sorts of fixed parameter are held at 1, so the same value is pushed for each. A linear
    // then a probit indicator with one cause give map[1..8] = 1, 2, 3, 4, -1, -2, 5, 6.
    if (fixed[Z(i - 1)] != 0) {
      s.fixed_value.push_back(1.0);
      s.map[Z(i)] = -static_cast<int>(s.fixed_value.size() - 1);
    } else {
      s.map[Z(i)] = ++free;
    }
  }
}

}  // namespace

// Runs the checks and the listing first, while the shared variable list still holds the command's
// own variables, then rewrites that list for the estimation. Any refusal returns before the
// rewrite.
void FitMimicModel(ModelCommandRecord& command) {
  ModelVariableListRecord& L = ModelVariableList;
  MimicSpecificationRecord s;
  s.listwise_deleted_rows = command.listwise_deleted_rows;
  s.random_parameters = command.random_parameters;
  if (L.lhs_count > kMimicIndicatorLimit) {
    RefuseWithText(kMimicError, "MIMIC model is limited to 20 indicator variables");
    return;
  }
  s.J = L.lhs_count;
  if (!ReadKinds(s.J, s.kind)) return;
  for (int j = 1; j <= s.J; ++j) s.indicator.push_back(L.Entry(j));
  for (int i = 1; i <= L.rhs_count; ++i) {
    const int v = L.Entry(L.lhs_count + i);
    // Variable 1 is ONE; it is dropped because every indicator equation has a constant of its own.
    if (v > 1) s.cause.push_back(v);
  }
  // Sized before the checks, since CheckIndicator writes its results by index.
  s.count.assign(Z(s.J), 0);
  s.mean.assign(Z(s.J), 0.0);
  s.sd.assign(Z(s.J), 0.0);
  for (int j = 0; j < s.J; ++j)
    if (!CheckIndicator(s, j)) return;
  command.choice_switches.latent_class = 0;
  // Without a panel every observation is a group of its own.
  if (L.periods_word == 0 && PanelSetup.period_word == 0) L.periods_word = 1;
  if (!ScanIndicators(s)) return;
  ListModel(s);
  BuildParameters(s);
  // The estimation's variable list: the causes, the indicators, ONE; the dependent word ONE.
  L.lhs_count = 1;
  // Overwrites the slot of the first indicator, which is why the numbers were copied into the
  // record earlier. With two indicators and one cause the list becomes ONE, cause, indicator,
  // indicator, ONE, so k ends at 5 and rhs_count is 4.
  L.Entry(1) = 1;
  int k = 1;
  for (int v : s.cause) L.Entry(++k) = v;
  for (int v : s.indicator) L.Entry(++k) = v;
  L.Entry(++k) = 1;
  L.rhs_count = k - 1;
  L.instrument_count = 0;
  NonlinearModelType = kMimicModelType;
  if (LimitedModelHandovers.estimate_mimic != nullptr) {
    LimitedModelHandovers.estimate_mimic(s);
  } else {
    // No estimation is installed: the set-up stands, the estimation is refused.
    ReportFormNotAvailable("MIMIC estimation");
  }
  // Reached whether or not an estimation was installed, so the model type does not carry over to
  // the next command.
  NonlinearModelType = 0;
}

}  // namespace tbk

// The evaluation of the user's functions, the operands that are not fetched inline: the class
// of a decoded operand, the linear and bilinear forms, the three-value functions, the random
// terms of an observation and the report of a failed evaluation.
#include "fsrc/userfunc/user_function_evaluator.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/records/simulation_draw_settings.h"
#include "fsrc/numerics/bivariate_normal.h"
#include "fsrc/numerics/halton.h"
#include "fsrc/numerics/mvn_probability.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/random.h"
#include "fsrc/numerics/special_functions.h"
#include "fsrc/transform/create_command.h"
#include "fsrc/transform/expression_blocks.h"
#include "fsrc/userfunc/user_function_evaluator_internal.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// The failed evaluations of the current model command (see the header): this file's
// report counts them, the pre-scan's hook and the workspace reset clear them.
UserFunctionErrorCountsRecord FailedEvaluationCounts;

}  // namespace

// The counts go out by value, so a copy taken before an evaluation does not follow the failures
// counted after it.
UserFunctionErrorCountsRecord UserFunctionErrorCounts() {
  return FailedEvaluationCounts;
}

void ResetUserFunctionErrorCounts() {
  FailedEvaluationCounts = UserFunctionErrorCountsRecord{};
}

namespace user_function_evaluator_internal {

// The class of an operand code taken with its step function.
OperandClass ClassOf(int code, int function, int& index) {
  // A form is recognised by its function code and operand code together. It is tested before the
  // plain ranges, so that its operand is not taken for a plain one, and it leaves with index 0.
  const bool linear = function % kLinearFormStride == kLinearFormFunction && function >= 14 &&
                      ((code > kNamelistCodeBase && code <= kNamelistCodeLast) ||
                       (code > kMatrixCodeBase && code <= kMatrixCodeLast));
  index = 0;
  if (linear) return OperandClass::kOther;
  // Each range excludes its own base, so the index starts at 1: kVariableCodeBase + 1 is variable
  // 1. Codes that fit none of the ranges end as kOther with index 0.
  if (code > kVariableCodeBase && code <= kVariableCodeLast) {
    index = code - kVariableCodeBase;
    return OperandClass::kVariable;
  }
  if (code > kConstantCodeBase && code <= kSubexpressionCodeBase) {
    index = code - kConstantCodeBase;
    return OperandClass::kConstant;
  }
  if (code > kSubexpressionCodeBase && code <= kParameterCodeBase) {
    index = code - kSubexpressionCodeBase;
    return OperandClass::kSubexpression;
  }
  if (code > kParameterCodeBase && code <= kFunctionCodeBase) {
    index = code - kParameterCodeBase;
    return OperandClass::kParameter;
  }
  if (code > kFunctionCodeBase && code <= kMatrixCodeBase) {
    index = code - kFunctionCodeBase;
    return OperandClass::kFunctionValue;
  }
  return OperandClass::kOther;
}

// Bilinear form of pool constant c*10000 + q1*100 + q2.
int BilinearForm(double spec, const double* b, double& value) {
  // Integer division unpacks the digits: 30512 gives form c = 3, with the left parameters starting
  // at b[5] and the right ones at b[12].
  const int code = static_cast<int>(spec);
  const int c = code / 10000;
  const int q1 = (code / 100) % 100;
  const int q2 = code % 100;
  if (c < 1 || c > U().BilinearFormCount) return kBadValue;
  const int matrix = U().BilinearMatrix[At(c)];
  double sum = 0.0;
  // Numbers up to 25 are namelists of variables and larger ones are matrices, so 27 means slot 2
  // of MatrixTable.
  if (matrix <= kNamelistMatrixOffset) {
    const int r = U().BilinearBlockRows[At(c)];
    if (r <= 0) return kBadValue;
    // The namelist is read row by row as r rows of k variables: size 6 with r = 2 gives k = 3, and
    // element (2,1) is member 4. The test on r above keeps this from dividing by zero.
    const int k = NamelistTable.size[At(matrix)] / r;
    const auto& member = NamelistTable.member[At(matrix)];
    for (int i = 1; i <= r; ++i)
      for (int j = 1; j <= k; ++j) {
        const double a = CurrentObservation[At(member[At((i - 1) * k + j)])];
        // The caller's value is written only once the whole sum is done, so this return leaves it
        // untouched.
        if (IsMissingValue(a)) return kMissingOperand;
        sum += b[q1 - 1 + i] * a * b[q2 - 1 + j];
      }
  } else {
    const int slot = matrix - kNamelistMatrixOffset;
    const int r = MatrixTable.rows[At(slot)];
    const int k = MatrixTable.columns[At(slot)];
    // Elements lie row by row from start: with start = 10 and k = 3, element (2,1) is at 13.
    const int start = MatrixTable.start[At(slot)];
    for (int i = 1; i <= r; ++i)
      for (int j = 1; j <= k; ++j)
        sum += b[q1 - 1 + i] * GetMatrixWorkElement(start + (i - 1) * k + j - 1) * b[q2 - 1 + j];
  }
  value = sum;
  return 0;
}

// The three-value function n of the current function, of the given kind.
int ThreeValueFunction(int kind, int n, const double* b, double& value) {
  CompiledUserFunctionsRecord& c = U();
  const int f = c.CurrentFunction;
  if (n < 1 || n > kThreeValueRoom) return kBadValue;
  const int arguments = (kind == kMin || kind == kMax) ? 2 : 3;
  double a[3] = {0.0, 0.0, 0.0};
  for (int k = 1; k <= arguments; ++k) {
    // Arguments are plain operands without a function or sign of their own. A subexpression among
    // them is looked up under CurrentFunction, which must therefore be set before the call. The
    // first argument that fails ends the evaluation with its error kind.
    const int e = FetchPlain(c.ThreeValueArgument(n, k, f), b, a[k - 1]);
    if (e != 0) return e;
  }
  switch (kind) {
    case kBvn:
      // Genz's bivariate normal routine, accurate to about 1e-15 inside |r| < 1 (the engine's
      // 15-point rule is off by up to 1.4e-7 near the origin); the degenerate correlations
      // are exact in BivariateNormalCdfRho.
      value = std::fabs(a[2]) < 1.0 ? BivariateNormalUpper(-a[0], -a[1], a[2])
                                    : BivariateNormalCdfRho(a[0], a[1], a[2]);
      return 0;
    case kBvd: {
      const double r = a[2];
      // At |r| = 1 the s below would be 0, and both the division and the logarithm would break
      // down.
      if (std::fabs(r) >= 1.0) return kBadParameter;
      const double s = 1.0 - r * r;
      const double q = (a[0] * a[0] - 2.0 * r * a[0] * a[1] + a[1] * a[1]) / s;
      // z is the logarithm of the density, the last constant being ln(2 pi). With both arguments
      // and r at 0, z = -1.8379 and the density is 0.1592.
      const double z = -(q + std::log(s)) / 2.0 - 1.8378770664093453;
      // The exponential is taken only for |z| < 10, so a density under about 4.5e-5 comes back as
      // exactly 0.
      value = std::fabs(z) < 10.0 ? std::exp(z) : 0.0;
      return 0;
    }
    case kBds: {
      const double x = a[0];
      const double p = a[1];
      const double q = a[2];
      // The condition is written as a negated range so that a NaN in p or q is rejected too.
      if (!(p > 0.0 && p <= 40.0 && q > 0.0 && q <= 40.0)) return kBadParameter;
      // A negative x selects the complete beta function of p and q instead of a probability.
      if (x < 0.0)
        value = BetaFunction(p, q);
      else if (x == 0.0)
        value = 0.0;
      else if (x >= 1.0)
        value = 1.0;
      else
        value = IncompleteBetaRatio(x, p, q);
      return 0;
    }
    case kGmp: {
      const double x = a[0];
      const double P = a[1];
      const double theta = a[2];
      if (P > 70.0 || theta < 0.0) return kBadParameter;
      // Negative theta has already been rejected, so the second test catches theta = 0 only. Both
      // cases give 1 whatever x is, even an x that is not positive.
      if (P <= 0.0 || theta <= 0.0)
        value = 1.0;
      else
        value = x <= 0.0 ? 0.0 : IncompleteGammaP(P, theta * x);
      return 0;
    }
    case kMin:
      value = std::min(a[0], a[1]);
      return 0;
    // kMax has no case of its own and is handled here.
    default:
      value = std::max(a[0], a[1]);
      return 0;
  }
}

// The seed of the current observation for the simulation modes.
double ObservationSeed() {
  const int ordinal = DataAreaShape.SampleOrdinal;
  // The seed depends only on the observation and the base seed, so the same draws can be started
  // again at each evaluation. With base 0, observations 1, 2 and 3 get 123, 245 and 369.
  return 123.0 * ordinal + U().Simulation.base_seed - (ordinal % 2 == 0 ? 1.0 : 0.0);
}

// The random terms of point r of R (mode 4).
void SetRandomTerms(int r, int R, const double* b) {
  CompiledUserFunctionsRecord& c = U();
  const UserFunctionSimulationRecord& s = c.Simulation;
  const int K = std::min(c.RandomTermCount, kRandomTermLimit);
  double d[kRandomTermLimit + 1] = {};
  const int type = SimulationDrawSettings.drawType;
  if (type <= 0) {
    // Type -1 draws antithetic pairs: halfway through, the seed is set back and the repeated draws
    // are negated, so with R = 100 point 51 mirrors point 1. It holds only if the points are taken
    // in order and the stream stood at this same seed before point 1.
    if (type == -1 && r == R / 2 + 1) SetRandomSeed(ObservationSeed());
    for (int k = 1; k <= K; ++k) DrawRandom(d[k], 0);
    if (type == -1 && r > R / 2)
      for (int k = 1; k <= K; ++k) d[k] = -d[k];
  } else {
    // Each observation has its own stretch of R * K indices: with R = 100 and K = 2, point 1 of
    // observation 3 uses 411. The cast comes before the products so that they are formed in 64
    // bits.
    const long long index =
        static_cast<long long>(DataAreaShape.SampleOrdinal - 1) * R * K + r + 10;
    for (int k = 1; k <= K; ++k) {
      double h = 0.5;
      int status = 0;
      HaltonValue(index, HaltonPrimeTable[At(k)], h, status);
      double z = 0.0;
      double pdf = 0.0;
      InverseNormalCdf(h, z, pdf, status);
      d[k] = z;
    }
  }
  // The last E parameters hold the S scales and then the below-diagonal terms row by row. With P =
  // 10, E = 6 and S = 3, the scales are b[5] to b[7] and the correlation terms start at b[8].
  const int P = s.parameter_count;
  const int E = s.extra_count;
  const int S = s.scale_count;
  int correlation = 0;
  int scale = 0;
  for (int k = 1; k <= K; ++k) {
    double v = d[k];
    // The sum uses the raw draws d[m], not the finished terms, and is added before scaling, so the
    // scale multiplies the whole of v. A term that is not scaled uses up no scale parameter.
    if (s.correlated == 1)
      for (int m = 1; m < k; ++m) v += b[P - E + S + (++correlation)] * d[m];
    if (s.scaled[At(k)] == 1) v *= b[P - E + (++scale)];
    c.RandomTermValues[At(k)] = v;
  }
}

// Reports a failed evaluation of function f with error kind e.
void ReportEvaluationFailure(int e, int& err) {
  UserFunctionErrorCountsRecord& n = FailedEvaluationCounts;
  // Counting comes before the quiet return, so a missing value passed over under SKIP still uses
  // up one of the five reports.
  ++n.evaluation_errors;
  if (e == kMissingOperand) ++n.missing_value_errors;
  err = 1;
  if (e == kMissingOperand && CommandReaderState.skip_switch == 1) return;
  int reported = 0;
  if (n.evaluation_errors <= kReportedEvaluationErrors) {
    const std::string_view kind = e == kMissingOperand ? kMissingOperandText
                                  : (e >= 1 && e <= kEvaluationErrorKinds)
                                      ? EvaluationErrorKindName(e)
                                      : EvaluationErrorKindName(kBadValue);
    ReportErrorText(kEvaluationErrorCode,
                    recio::FormatLine("('Obs.=',I6,' Cannot compute function: ',A8,14X)",
                                      {DataAreaShape.SampleOrdinal, std::string(kind)}),
                    reported);
  } else if (n.evaluation_errors == kReportedEvaluationErrors + 1) {
    ReportErrorText(kEvaluationErrorCode, "Additional errors are occurring....", reported);
  }
}

bool InsideGroup() {
  const UserFunctionGroupRecord& g = UserFunctionGroup;
  // True while more observations of the group follow: in a group of size 3, positions 1 and 2 give
  // true and position 3 gives false.
  return g.active != 0 && g.position < g.size;
}

}  // namespace user_function_evaluator_internal

}  // namespace tbk

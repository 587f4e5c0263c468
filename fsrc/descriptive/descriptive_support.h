// Small helpers shared by the descriptive commands: failure reports with their own texts, the
// missing-value rule, the exit code, a plot axis scaled over an even spread and the parts of a
// model term.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/stored_results.h"

namespace tbk {

// The scale of a plot axis as ComputeAxisScale lays it out over the kSpreadAxisPoints evenly
// spaced points lo, lo + step, ...: its ends, intervals and minor ticks, the tick labels and the
// scale text.
inline constexpr int kSpreadAxisPoints = 300;
struct SpreadAxisScale {
  float low = 0.0F, high = 0.0F;
  int intervals = 0, minor = 0;
  std::vector<std::string> labels;
  std::string text;
};
SpreadAxisScale ScaleAxisOverSpread(double lo, double step);

// Missing to the descriptive commands: the missing-value code, or a value within 0.01 of -888.
bool IsDescribedMissing(double x);

// The names of ;Labels=, at most limit of them (none when the option is absent).
std::vector<std::string> ReadDescriptiveLabels(int limit);

// ;Keep=name: the name of the variable a command keeps its values in, empty when the option is
// absent, its name does not end within 21 characters, or the name may not be used (the check
// has said why).
std::string KeptVariableName();

// The kept variable name, made by CREATE (or set again) with the missing-value code in every
// row; returns its slot.
int PrepareKeptVariable(const std::string& name);

// The result scalar EXITCODE.
void SetDescriptiveExitCode(ExitCode code);

// The parts of a constructed term of the model list (a product, ratio or power of variables):
// the first factor, the second (at most 1 for a power of one variable) and the operator's code.
struct ModelTermParts {
  int base = 0;
  int operand = 0;
  int code = 0;
};
// The parts of the term in slot v; false when v is not a term slot.
bool FindModelTermParts(int v, ModelTermParts& parts);

}  // namespace tbk

// Small helpers shared by the descriptive commands: failure reports with their own texts, the
// missing-value rule and the exit code.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tbk {

// Reports code with text (the command then ends).
void FailDescriptive(int code, std::string_view text);

// Missing to the descriptive commands: the missing-value code, or a value within 0.01 of -888.
bool IsDescribedMissing(double x);

// The names of ;Labels=, at most limit of them (none when the option is absent).
std::vector<std::string> ReadDescriptiveLabels(int limit);

// The result scalar EXITCODE.
void SetDescriptiveExitCode(double value);

}  // namespace tbk

// The nonlinear command driver: RunUserFunctionCommand serves every command whose model is a
// function written by the user (MINIMIZE, MAXIMIZE, NLSQ, FUNCTION, RPMIN, RPMAX, RPNLSQ,
// FPLOT, CPLOT, SOLVE, WALD, FINTEGRATE, NLSURE, GMME), and PARTIALS, SIMULATE and DECOMPOSE,
// which it hands to their own drivers (partial_effects_command.h, decomposition_command.h).
// The command loop calls it after the model pre-scan (reader -> pre-scan -> this driver -> the
// command's own computation). It tells the commands apart, runs their entry checks, reads the
// function text and its subfunctions, the parameter labels, start values, fixed parameters and
// a given covariance matrix, and hands every function to the compiler; each command then does
// its own computation.
#pragma once

#include <string>
#include <string_view>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/records/model_command.h"
#include "fsrc/core/table.h"
#include "fsrc/userfunc/compiled_user_functions.h"
#include "fsrc/userfunc/random_parameter_setup.h"

namespace tbk {

inline constexpr int kDerivativeGroupLimit = 9;
inline constexpr int kFixedParameterLimit = 20;

// What the set-up read from the command, for the command's own computation.
struct UserFunctionSetupRecord {
  int model = 0;               // the model number as it arrived (20, 36, 39, 42, 43, 59)
  int solve = 0;               // 1: SOLVE (recoded to 36)
  int function_only = 0;       // 1: FUNCTION
  int no_standard_errors = 0;  // 1: ;NOS on MINIMIZE (no covariance matrix)
  // The command's random-parameter set-up: the RPMIN/RPMAX/RPNLSQ forms, WALD;K&R's draws.
  RandomParametersSetupRecord random_parameters;
  Table<double, kUserParameterLimit> start{};  // b: the start values
  // ;Fix: 0 none, 1 ;Fix=ALL (or every parameter listed), 2 ;Fix without "=", 3 a list.
  int fix_mode = 0;
  Table<int, kUserParameterLimit> fixed{};  // 1 for a fixed parameter
  int free_count = 0;
  int keep_position = 0;    // FUNCTION: where the ;Keep name starts
  EngineName keep_name;     // FUNCTION: the variable that receives the values
  int derivative_list = 0;  // FUNCTION: the ;Derivatives namelist
  // _D(...'namelist) derivative groups g1..g9: the namelist and the label it belongs to.
  int derivative_group_count = 0;
  Table<int, kDerivativeGroupLimit> derivative_group_list{};
  Table<int, kDerivativeGroupLimit> derivative_group_label{};
  // A given covariance matrix (;Covariance=), by rows, parameter_count squared values.
  int covariance_given = 0;
  DynamicTable<double> covariance;
  std::string title;  // the first 80 characters of the ;Fcn text
  std::string lhs_name = "Function";
};

// The sub-command of the current command whose name begins with key (matched on key's
// letters): true when present, with the position of its value (0 when no "=" follows it) and
// the value's text.
bool FindUserFunctionSubcommand(std::string_view key, int& value_position, std::string& value);

// The whole text of the sub-command whose name begins with key (as above), without its ";":
// true when present.
bool FindUserFunctionSubcommandText(std::string_view key, std::string& text);

// The GMM lag order of ;Lags=value (digits, at most 999; the model pre-scan has refused an
// unreadable value with error 753).
int ReadGmmLagOrder(std::string_view value);

// PARTIALS and SIMULATE ;Function=: compiles the text of the ;Function= sub-command as the
// command's one function, with the parameters already named in CompiledUserFunctions. saved is
// the command text. Returns false after a reported error.
bool CompilePartialsFunction(const std::string& saved);

// ;Covariance= for the ParameterCount parameters of CompiledUserFunctions (a K x K matrix,
// NAME[list], or K(K+1)/2 or K*K values) into covariance (1-based, by rows). Returns false
// after a reported error.
bool ReadUserFunctionCovariance(DynamicTable<double>& covariance);

// The command driver (no arguments; see the file comment). The number of parameters is 0
// again at every exit.
void RunUserFunctionCommand(ModelCommandRecord& command);

}  // namespace tbk

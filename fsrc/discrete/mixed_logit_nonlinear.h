// The nonlinear-utility mixed logit (NLRP): utilities written as functions of labelled
// parameters and the alternatives' attributes. Its specification is checked here, in the order
// the command is read: ;Labels=list, ;Start=values (one per label), ;FIX=labels, the functions
// ;Fn1=name=definition,..., Model:U(alts)=name[list]/..., ;888:(variable,label)/... and
// ;WTP=[-][alt[]attribute/cost,... (variables of the model). A fault is reported as choice-model
// error 1121..1144 with its message.
#pragma once

#include <string>
#include <vector>

namespace tbk {

// What the check read.
struct NonlinearUtilitySpecRecord {
  std::vector<std::string> labels, functions;
  std::vector<double> start;
  std::vector<int> fixed;                           // per label, 1 when ;FIX names it
  std::vector<std::string> definitions;             // per function, the text after its "="
  std::vector<int> alternative_function;            // per alternative 1..NALT (0 unused)
  std::vector<std::vector<char>> included;          // per alternative, per function
  std::vector<std::pair<std::string, int>> absent;  // ;888 pairs: variable, label number
  int wtp_count = 0;
};
extern NonlinearUtilitySpecRecord NonlinearUtilitySpec;

// Checks the specification; false after the error has been reported.
bool CheckNonlinearUtilitySpecification();

}  // namespace tbk

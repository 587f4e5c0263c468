// The names CREATE's special forms and functions look up or make: a variable, namelist or
// matrix named by a text, and whether a text may name a new object; and their refusal.
#pragma once

#include <string_view>

namespace tbk {

// The numbered refusals of the names: a name in conflict with another object (or unusable),
// and no room for another object of its kind.
inline constexpr int kNameConflictError = 402;
inline constexpr int kNoRoomError = 52;

// The slot of the namelist or matrix named by text (0 when the text is no such name, or is
// empty or longer than 8 characters); a variable's is the core's VariableNamed.
int NamelistNamed(std::string_view text);
int MatrixNamed(std::string_view text);

// True when text may name a new object of kind; otherwise the name check (or error 402 for a
// name that is empty or longer than 8 characters) has reported.
bool NameIsUsable(std::string_view text, int kind);

// Reports code with text and sets status to 1: the form or function is refused.
void RefuseCreateForm(int code, std::string_view text, int& status);

}  // namespace tbk

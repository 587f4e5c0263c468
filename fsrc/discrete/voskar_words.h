// Small words and text helpers shared by the readers of the choice-model command.
#pragma once

#include <string>
#include <string_view>

namespace tbk {

// The position in CommandBuffer of the value of the sub-command whose key begins with key3
// (the first character after its "="); 0 when the command has no such sub-command, -1 when
// it has one without "=". The scan stops at the "$" and at the buffer's end.
int SubcommandValuePosition(std::string_view key3);
// The text of that value up to its ";" or "$" (empty when the sub-command is absent or has no
// "=").
std::string SubcommandValueText(std::string_view key3);

// The response form of the choice column: 0 individual choices (0/1), 1 frequencies, -1
// proportions (as the data check of the current command found it).
int ChoiceResponseForm();

}  // namespace tbk

// The registry of message texts for codes above 450: one list for every subsystem, so that
// a code's text is written once and a new code can be checked against those in use.
//
// How to add a text: append {code, "text"} in code order (a test keeps the list sorted and
// every text within the 59 characters shown). A code used by several routines with
// different texts (498 and the like) may appear once per text; ReportRegisteredError takes
// the first, other callers pass their own text with ReportErrorText. Warnings are the codes
// above 1150.
#include <array>

#include "fsrc/core/errors.h"

namespace tbk {
namespace {

constexpr std::array kRegistered = {
    RegisteredMessage{489, "Names N, PI and ONE are reserved for use by the program."},
    RegisteredMessage{489, "LASTOUTP,LASTDSTA,COV.[B^] reserved for matrix display."},
    RegisteredMessage{540, "EXPAND(name) is not a valid form in this context."},
    RegisteredMessage{540, "Var list in command is > 150. Too large for models."},
    RegisteredMessage{541, "Only DSTAT and WRITE;list... may exceed 150 vars."},
    RegisteredMessage{585, "Matrix being moved is too large for target."},
    RegisteredMessage{600, "Simplify expression or separate WALD functions."},
    RegisteredMessage{818, "Did not find expected equals sign."},
    RegisteredMessage{818, "Unreadable value given in DEFAULT command."},
};

}  // namespace

const std::span<const RegisteredMessage> RegisteredMessageTable(kRegistered);

}  // namespace tbk

// The names of CREATE's special forms and functions (see create_names.h).
#include "fsrc/transform/create_names.h"

#include "fsrc/core/engine_name.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/workspace.h"

namespace tbk {

namespace {

bool FitsName(std::string_view text) {
  return !text.empty() && text.size() <= 8;
}

}  // namespace

// A text that cannot be a name gives 0 without a search, the same answer as an unknown name, so
// callers need one test. MatrixNamed does the same.
int NamelistNamed(std::string_view text) {
  return FitsName(text) ? FindNamelist(EngineName(text)) : 0;
}

int MatrixNamed(std::string_view text) {
  return FitsName(text) ? FindMatrix(EngineName(text)) : 0;
}

bool NameIsUsable(std::string_view text, int kind) {
  if (!FitsName(text)) {
    // The error number stays local; callers learn of the refusal from the false result alone and
    // must not report it again.
    int err = 0;
    ReportError(kNameConflictError, err);
    return false;
  }
  int conflict = 0, err = 0;
  CheckNameValidity(EngineName(text), kind, conflict, err);
  return err == 0;
}

void RefuseCreateForm(int code, std::string_view text, int& status) {
  int err = 0;
  ReportErrorText(code, text, err);
  status = 1;
}

}  // namespace tbk

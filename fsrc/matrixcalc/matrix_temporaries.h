// The MATRIX evaluator's count of unnamed result matrices placed in the slots after the
// named ones while it evaluates an expression; MoveNamedMatrix accepts those slots.
#pragma once

namespace tbk {

extern int TemporaryMatrixCount;

}  // namespace tbk

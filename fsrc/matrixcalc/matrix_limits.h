// The largest result the MATRIX evaluator may build, in elements (50,000 after a reset).
#pragma once

namespace tbk {

inline constexpr int kDefaultMatrixResultLimit = 50000;
extern int MatrixResultLimit;

}  // namespace tbk

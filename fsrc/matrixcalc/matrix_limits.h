// The largest result the MATRIX evaluator may build, in elements: 50,000, the size of the
// result and work buffers (matrix_records.h).
#pragma once

namespace tbk {

inline constexpr int kDefaultMatrixResultLimit = 50000;
inline constexpr int MatrixResultLimit = kDefaultMatrixResultLimit;

}  // namespace tbk

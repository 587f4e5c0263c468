// ;CKR=name: the user's covariance matrix in place of the estimated one.
#include "fsrc/choice/covariance_replacement.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/output.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/workspace.h"

namespace tbk {

bool ReplaceCovarianceFromUserMatrix(int n, std::vector<double>& V) {
  std::string_view name;
  if (!FindSubcommandValue("CKR", name)) return false;
  const EngineName matrix(name.substr(0, 8));
  const auto cells = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  // Room for any matrix the work area holds, so that one of another size is refused here, not
  // by the copy.
  constexpr std::size_t kLargestMatrix = 50000;
  std::vector<double> M(std::max(cells, kLargestMatrix), 0.0);
  int rows = 0, columns = 0, failed = 3;
  if (n > 0 && FindMatrix(matrix.upper()) > 0)
    MoveNamedMatrix(matrix.upper(), 0, M, rows, columns, failed);
  if (failed != 0 || rows != n || columns != n) {
    WriteOutputLine(std::string(matrix.padded()) + " is the wrong matrix in ;CKR=matrix");
    return false;
  }
  if (V.size() < cells + 1) V.resize(cells + 1, 0.0);
  for (std::size_t e = 1; e <= cells; ++e) V[e] = M[e - 1];
  WriteOutputLine("Replaced matrix for subsequent computations");
  return true;
}

}  // namespace tbk

// The plotting commands' 8-character names (see plot_names.h).
#include "fsrc/plotdata/plot_names.h"

namespace tbk {

std::string Name8(const EngineName& name) {
  return std::string(name.padded().substr(0, 8));
}

}  // namespace tbk

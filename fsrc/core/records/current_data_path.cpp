// The current data path record (see current_data_path.h).
#include "fsrc/core/records/current_data_path.h"

namespace tbk {

namespace {

std::string InitialDataPath() {
  std::string text = "No path set yet";
  text.resize(kCurrentDataPathLength, ' ');
  return text;
}

}  // namespace

CurrentDataPathRecord CurrentDataPath{InitialDataPath()};

}  // namespace tbk

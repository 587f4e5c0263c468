// The current data path: 255 characters, blank-padded, "No path set yet" until the desktop
// application's command editor writes the path the user chose into it (in double quotes).
// Written only by the desktop application, while no run is busy; a reset leaves it.
#pragma once

#include <string>

namespace tbk {

inline constexpr int kCurrentDataPathLength = 255;

struct CurrentDataPathRecord {
  std::string text;  // always kCurrentDataPathLength characters
};
extern CurrentDataPathRecord CurrentDataPath;

}  // namespace tbk

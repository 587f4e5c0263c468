// Formatted and list-directed input (filled in below).
#include "platform/recio/format.h"

namespace tbk::recio {

int ReadRecords(std::string_view, std::span<const std::string>, std::span<const ReadTarget>,
                std::string* message) {
  if (message != nullptr) *message = "formatted input is not available yet";
  return kFormatError;
}

int ReadListDirected(std::string_view, std::span<double>, int& count) {
  count = 0;
  return kBadField;
}

}  // namespace tbk::recio

#include "download/run_messages.h"

namespace kalvora {

std::string section_not_found_line() { return "Section 'links' not found."; }

std::string listing_failure_line(std::string_view folder, std::string_view reason) {
  return "Error listing the folder '" + std::string(folder) + "': " + std::string(reason);
}

std::string opening_failure_line(std::string_view path, std::string_view reason) {
  return "Error opening '" + std::string(path) + "': " + std::string(reason);
}

}  // namespace kalvora

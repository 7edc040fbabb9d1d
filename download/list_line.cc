#include "download/list_line.h"

namespace kalvora {

std::string quoted_literal(std::string_view link) { return "'" + std::string(link) + "'"; }

std::string list_line(const std::vector<std::string>& links) {
  std::string line = "[";
  for (std::size_t i = 0; i < links.size(); ++i) {
    if (i > 0) line += ", ";
    line += quoted_literal(links[i]);
  }
  return line + "]";
}

}  // namespace kalvora

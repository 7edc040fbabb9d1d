#include "links/link_list_file.h"

namespace kalvora {

link_list read_links() { return {}; }

void append_link(const std::string&) {}

}  // namespace kalvora

#include "download/zip_extraction.h"

namespace kalvora {

void extract_zip(const std::filesystem::path&, const std::filesystem::path&,
                 const member_problem_reporter&) {}

}  // namespace kalvora

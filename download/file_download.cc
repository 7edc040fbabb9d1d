#include "download/file_download.h"

namespace kalvora {

struct download_session::handle {};
download_session::download_session() : handle_(std::make_unique<handle>()) {}
download_session::~download_session() = default;

std::string file_name_from_link(const std::string& url) {
  const auto separator = url.find_last_of("/\\");
  return separator == std::string::npos ? url : url.substr(separator + 1);
}

void download_file(const std::string& url, const std::string& destination_folder) {
  download_session session;
  download_file(url, destination_folder, session);
}

void download_file(const std::string&, const std::string&, download_session&,
                   const progress_observer&) {}

void trust_certificate_authority_for_tests(const std::filesystem::path&) {}

}  // namespace kalvora

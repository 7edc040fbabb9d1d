// Fetching one link over HTTP or HTTPS into a folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kalvora {

// How far the transfer of one link has come; `total` is known only when the
// server announced the body's length.
struct transfer_progress {
  std::uint64_t received = 0;
  std::optional<std::uint64_t> total;
};

// Called after each chunk of the body has been written to the file, so the
// growth of `received` between calls is the chunk's size. Returning false
// abandons the transfer, which then counts as broken off.
using progress_observer = std::function<bool(const transfer_progress&)>;

// One connection cache kept across the links of a run, so that consecutive
// links on one server reuse its connection. Not thread-safe.
class download_session {
 public:
  download_session();
  ~download_session();
  download_session(const download_session&) = delete;
  download_session& operator=(const download_session&) = delete;

  struct handle;
  handle& get() { return *handle_; }

 private:
  std::unique_ptr<handle> handle_;
};

// Returns the name that a download of `url` is saved under: the part after
// its last "/" or "\", verbatim, or all of `url` when it holds neither.
std::string file_name_from_link(const std::string& url);

// Fetches `url` into `destination_folder` (both UTF-8) and prints one console
// line on success or failure; never throws. The file is named after the part
// of `url` after its last "/" or "\".
void download_file(const std::string& url, const std::string& destination_folder);

// As above, reusing `session`'s connections and telling `observer` (if set)
// how far the body has come.
void download_file(const std::string& url, const std::string& destination_folder,
                   download_session& session,
                   const progress_observer& observer = {});

// Makes HTTPS trust the certificate authority in `pem_file` instead of the
// system's roots; an empty path restores the system's roots. Only tests call
// this: no program input reaches it.
void trust_certificate_authority_for_tests(const std::filesystem::path& pem_file);

}  // namespace kalvora

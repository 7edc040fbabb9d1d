// Fetching one link over HTTP or HTTPS into a folder.
#pragma once

#include <chrono>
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

// Called as the body is written to the file, once for every 8192 bytes or
// fewer that have reached it, so the growth of `received` between calls is
// at most 8192 bytes; and about ten times a second while the transfer waits
// for the server (resolving, connecting, the TLS handshake, the status line,
// a body that stops), so a window can stay painted and closable. Returning
// false abandons the transfer, which then counts as broken off.
using progress_observer = std::function<bool(const transfer_progress&)>;

// A link from which no byte arrives for this long, while connecting or in
// the body, is given up; a slow transfer that keeps moving is never cut.
inline constexpr std::chrono::minutes stall_limit{2};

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

// Returns the name that a download of `url` is saved under: the part of its
// path after the last "/" or "\", without the "?query" and "#fragment" that
// follow the path, verbatim otherwise (percent-escapes stay as they are).
std::string file_name_from_link(const std::string& url);

// Fetches `url` into `destination_folder` (both UTF-8) and prints one console
// line on success or failure; never throws. The body is written to a
// temporary file beside its target and takes the target's place only once
// the transfer is complete, so a failure leaves an earlier file of that name
// as it was.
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

// Gives up links after `limit` without a byte instead of stall_limit;
// nullopt puts stall_limit back. Only tests call this.
void shorten_stall_limit_for_tests(std::optional<std::chrono::milliseconds> limit);

}  // namespace kalvora

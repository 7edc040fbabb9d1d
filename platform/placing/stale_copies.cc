#include "platform/placing/stale_copies.h"

#include "platform/files/folders.h"
#include "platform/files/long_path.h"
#include "platform/text/file_names.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include "platform/placing/held_files.h"
#endif

namespace kalvora::platform {
namespace {

// Taken as the program starts, before any file of its own is written.
const std::chrono::system_clock::time_point process_start = std::chrono::system_clock::now();

// File systems stamp a write with a clock that lags the one read here by up
// to a tick (4 ms on Linux, about 16 ms on Windows), so a file written just
// after the start may carry an earlier time; a margin keeps it.
constexpr std::chrono::seconds clock_margin{2};

bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The random part of a staged file's name is written in lower case.
bool all_lower_hex(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

template <typename number>
std::optional<number> parse(std::string_view digits) {
  number value = 0;
  if (!all_digits(digits) ||
      std::from_chars(digits.data(), digits.data() + digits.size(), value).ec != std::errc())
    return std::nullopt;
  return value;
}

// The owner in ".kalvora-<id>-<started>-<n>.old" or ".kalvora-<id>-<n>.old",
// or nothing for another name.
std::optional<process_mark> backup_owner(std::string_view name) {
  constexpr std::string_view prefix = ".kalvora-";
  constexpr std::string_view suffix = ".old";
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return std::nullopt;
  std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  std::vector<std::string_view> fields;
  for (std::size_t dash; (dash = middle.find('-')) != std::string_view::npos;
       middle.remove_prefix(dash + 1))
    fields.push_back(middle.substr(0, dash));
  fields.push_back(middle);
  if (fields.size() < 2 || fields.size() > 3 || !all_digits(fields.back())) return std::nullopt;
  const auto id = parse<unsigned long>(fields[0]);
  const auto started = fields.size() == 3 ? parse<std::uint64_t>(fields[1]) : std::uint64_t{0};
  if (!id || !started) return std::nullopt;
  return process_mark{*id, *started};
}

bool is_partial_download(std::string_view name) {
  constexpr std::string_view prefix = ".kalvora-";
  constexpr std::string_view suffix = ".part";
  return name.size() == prefix.size() + 12 + suffix.size() && name.starts_with(prefix) &&
         name.ends_with(suffix) && all_lower_hex(name.substr(prefix.size(), 12));
}

bool is_stale(const folder_entry& entry, const std::function<bool(const process_mark&)>& running) {
  if (!entry.regular_file) return false;
  const std::string name = utf8_from_path(entry.name);
  if (const auto owner = backup_owner(name)) {
    const process_mark self = this_process();
    const bool ours =
        owner->id == self.id && (owner->started == 0 || owner->started == self.started);
    return ours || !running(*owner);
  }
  return is_partial_download(name) && entry.last_written < process_start - clock_margin;
}

}  // namespace

std::string old_copy_name(const process_mark& owner, unsigned n) {
  return ".kalvora-" + std::to_string(owner.id) + "-" + std::to_string(owner.started) + "-" +
         std::to_string(n) + ".old";
}

void remove_stale_copies(const std::filesystem::path& folder, sweep_depth depth,
                         const std::function<bool(const process_mark&)>& running,
                         const system_calls& system) {
  std::error_code error;
  for (const folder_entry& entry : folder_entries(folder, error)) {
    if (entry.folder && depth == sweep_depth::with_subfolders)
      remove_stale_copies(folder / entry.name, depth, running, system);
    if (!is_stale(entry, running)) continue;
    // One attempt: a copy that can't go (its installer runs again) waits
    // for a later run, and there is nothing the user could do about it now.
#ifdef _WIN32
    const std::wstring file = long_path(folder / entry.name).native();
    clear_read_only(file);
    static_cast<void>(system.files.remove(file));
#else
    static_cast<void>(system.delete_file(folder / entry.name));
#endif
  }
}

}  // namespace kalvora::platform

#include "platform/placing/file_replace.h"

#include "platform/placing/held_files.h"

#include <optional>
#include <system_error>

#ifdef _WIN32
#include "platform/files/long_path.h"
#include "platform/files/what_stands.h"
#include "platform/placing/stale_copies.h"
#include "platform/process/owned_handle.h"
#include "platform/text/file_names.h"
#include "platform/text/system_message.h"

#include <windows.h>

#include <atomic>
#include <string>
#endif

namespace kalvora::platform {

#ifdef _WIN32
namespace {

bool exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Beside the target, so the old file never has to leave its volume. Its
// name is one that remove_stale_copies knows.
std::filesystem::path backup_of(const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  return target.parent_path() / path_from_utf8(old_copy_name(this_process(), ++counter));
}

// A name for the old file that the user is told about, which
// remove_stale_copies leaves alone: the target's own name with ".old", or
// ".old-N" where that is taken. Empty when every one is taken or the move
// fails.
std::wstring keep_for_the_user(const std::wstring& backup, const std::wstring& old_file,
                               const file_calls& calls) {
  constexpr int most_tries = 100;
  for (int attempt = 1; attempt <= most_tries; ++attempt) {
    std::wstring kept = old_file + L".old";
    if (attempt > 1) kept += L"-" + std::to_wstring(attempt);
    const unsigned long error = calls.move(backup, kept, 0);
    if (error == 0) return kept;
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return {};
  }
  return {};
}

// ReplaceFileW and MoveFileExW sum up a file held by another program in
// words of their own ("unable to remove the file to be replaced", "access
// denied"); opening the file as they would tells whether it is in use, which
// is what the user can act on.
unsigned long why_held(unsigned long error, const std::wstring& file) {
  if (in_use(error)) return error;
  const owned_handle handle(
      CreateFileW(file.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle && in_use(GetLastError())) return GetLastError();
  return error;
}

[[noreturn]] void fail(const std::string& what, unsigned long error,
                       const std::filesystem::path& source, const std::filesystem::path& target) {
  throw std::filesystem::filesystem_error(what, source, target, windows_error(error));
}

struct replace_paths {
  std::wstring new_file;
  std::wstring old_file;
  std::wstring backup;
};

// One attempt: 0 once the new file stands in the old one's place, else the
// error, with the old file back under its name.
unsigned long replace_once(const replace_paths& paths, const file_calls& calls,
                           const std::filesystem::path& source,
                           const std::filesystem::path& target) {
  const unsigned long error = calls.replace(paths.old_file, paths.new_file, paths.backup);
  if (error == 0) return 0;
  // ReplaceFileW only replaces: a first write is a plain move.
  if (error == ERROR_FILE_NOT_FOUND && !exists(paths.old_file) && !exists(paths.backup))
    return calls.move(paths.new_file, paths.old_file,
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  // With ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 the old file already stands,
  // intact, under the backup name and the target is gone; moving it back
  // keeps the target untouched.
  // Where it can't go back, the line names where it is, under a name that
  // no later run's clean-up takes.
  if (!exists(paths.old_file) && exists(paths.backup)) {
    if (const unsigned long put_back = calls.move(paths.backup, paths.old_file, 0)) {
      std::wstring kept = keep_for_the_user(paths.backup, paths.old_file, calls);
      if (kept.empty()) kept = paths.backup;
      fail("cannot replace the file, and the old file is left as " +
               utf8_from_path(std::filesystem::path(kept)),
           put_back, source, target);
    }
  }
  return error;
}

// ReplaceFileW's documentation says nothing of a link in the place of the
// file it replaces (Wine's opens that file as programs do, through the link
// to its target), and a folder's link, a junction among them, is a folder to
// it. A rename moves the entry it names, a link itself, so the link goes
// aside under the backup name and the new file takes the free place: the
// link is replaced as rename() replaces one elsewhere, and its target is
// never opened. 0 once the new file stands in the link's place, else the
// error, with the link back under its name.
unsigned long replace_link_once(const replace_paths& paths, const file_calls& calls,
                                const std::filesystem::path& source,
                                const std::filesystem::path& target) {
  if (const unsigned long error = calls.move(paths.old_file, paths.backup, 0)) return error;
  const unsigned long error = calls.move(paths.new_file, paths.old_file, MOVEFILE_WRITE_THROUGH);
  if (error == 0) return 0;
  if (const unsigned long put_back = calls.move(paths.backup, paths.old_file, 0))
    fail("cannot replace the link, which is left as " +
             utf8_from_path(std::filesystem::path(paths.backup)),
         put_back, source, target);
  return error;
}

// The link moved aside is removed as a link: DeleteFileW and
// RemoveDirectoryW remove a link itself, never its target, and a folder's
// link (a junction among them) is removed as a folder is. A link that stays
// holds no bytes of the user's.
void remove_link(const std::wstring& link, const file_calls& calls) {
  const DWORD attributes = GetFileAttributesW(link.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    static_cast<void>(RemoveDirectoryW(link.c_str()));
  else
    static_cast<void>(calls.remove(link));
}

// The backup is the old file, no longer needed. An installer that is still
// running can be renamed but not removed (access denied, for as long as it
// runs): it is then left to be removed at restart where the process may ask
// for that, and by remove_stale_copies at a later run either way. A stray
// file is no failed replace; returns whether the copy stays.
bool remove_backup(const std::wstring& backup, const file_calls& calls) {
  // ReplaceFileW gave the backup the old file's attributes.
  clear_read_only(backup);
  unsigned long error = calls.remove(backup);
  // A scanner that holds the fresh backup lets go within moments; a running
  // installer answers access denied for as long as it runs, not worth
  // waiting for.
  if (in_use(error)) error = retry_while_held([&] { return calls.remove(backup); }, calls);
  if (error == 0 || error == ERROR_FILE_NOT_FOUND) return false;
  // Anyone but an elevated administrator is refused, so nobody else asks.
  // A request that is refused all the same changes nothing: the next run's
  // start removes the copy.
  if (calls.may_remove_at_restart())
    static_cast<void>(calls.move(backup, std::wstring(), MOVEFILE_DELAY_UNTIL_REBOOT));
  return true;
}

}  // namespace
#endif

#ifdef _WIN32
std::optional<std::filesystem::path> replace_file(const std::filesystem::path& source,
                                                  const std::filesystem::path& target,
                                                  const system_calls& system) {
  const file_calls& calls = system.files;
  // Wine's ReplaceFileW refuses relative paths, a backup name beside a
  // relative target would depend on the working folder twice, and a long
  // path is only taken whole in its extended form.
  std::error_code new_error;
  std::error_code old_error;
  const std::filesystem::path new_file = std::filesystem::absolute(source, new_error);
  const std::filesystem::path old_file = std::filesystem::absolute(target, old_error);
  if (new_error || old_error)
    throw std::filesystem::filesystem_error("cannot replace the file", source, target,
                                            new_error ? new_error : old_error);
  const std::filesystem::path backup = backup_of(old_file);
  const replace_paths paths{extended_form(new_file.native()), extended_form(old_file.native()),
                            extended_form(backup.native())};
  // Wine's ReplaceFileW moves a folder aside as it would a file, and the
  // folder would be left under the backup name; a file never takes a
  // folder's place. A link in the place, to a folder or not, is replaced
  // itself.
  std::error_code unknown;
  const standing_kind place = what_stands_at(old_file, unknown).kind;
  if (unknown)
    throw std::filesystem::filesystem_error("cannot replace the file", source, target, unknown);
  if (place == standing_kind::folder)
    throw std::filesystem::filesystem_error("cannot replace the file", source, target,
                                            std::make_error_code(std::errc::is_a_directory));
  if (place == standing_kind::link) {
    const unsigned long failure = retry_while_held(
        [&] { return replace_link_once(paths, calls, source, target); }, calls);
    if (failure != 0) fail("cannot replace the link", failure, source, target);
    remove_link(paths.backup, calls);
    return std::nullopt;
  }

  // ReplaceFileW keeps the target's identity and security descriptor. It
  // also copies over the old file's named streams that the new one lacks, so
  // an unmarked file would inherit the old mark of the internet and its
  // stale address; that stream is removed again afterwards. A volume without
  // named streams (FAT, exFAT, many shares) has no mark to inherit, and
  // answers a name with ':' as an invalid name; Wine's volumes say they keep
  // none and would take such a name for a file of its own. The volume is
  // asked once, through the new file, which stands beside the target.
  const bool named_streams = calls.named_streams(paths.new_file);
  const std::wstring new_mark = extended_form(new_file.native() + L":Zone.Identifier");
  const std::wstring old_mark = extended_form(old_file.native() + L":Zone.Identifier");
  const bool new_file_marked = named_streams && exists(new_mark);

  const unsigned long failure =
      retry_while_held([&] { return replace_once(paths, calls, source, target); }, calls);
  if (failure != 0) {
    unsigned long reason = why_held(failure, paths.old_file);
    if (reason == failure) reason = why_held(failure, paths.new_file);
    fail(in_use(reason) ? "cannot replace the file, which another program has open"
                        : "cannot replace the file",
         reason, source, target);
  }
  const bool old_copy_stays = remove_backup(paths.backup, calls);
  // Clearing the old mark is best effort: whatever the volume answers (no
  // such stream, or a share that claims streams and then refuses the name),
  // the new file is in place, and that is what the caller asked for.
  if (named_streams && !new_file_marked) static_cast<void>(calls.remove(old_mark));
  if (!old_copy_stays) return std::nullopt;
  return backup;
}

void keep_permissions(const std::filesystem::path&, const std::filesystem::path&) {}
#else
std::optional<std::filesystem::path> replace_file(const std::filesystem::path& source,
                                                  const std::filesystem::path& target,
                                                  const system_calls& system) {
  if (const std::error_code error = system.rename_file(source, target))
    throw std::filesystem::filesystem_error("cannot replace the file", source, target, error);
  return std::nullopt;
}

void keep_permissions(const std::filesystem::path& target, const std::filesystem::path& source) {
  std::error_code unknown;
  const std::filesystem::file_status existing = std::filesystem::status(target, unknown);
  if (unknown || !std::filesystem::exists(existing)) return;
  std::filesystem::permissions(source, existing.permissions(), unknown);
}
#endif

}  // namespace kalvora::platform

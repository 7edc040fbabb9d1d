/*
 * Wraps calls of a system_calls value so that a test can see what was synced or placed. Each
 * wrapper holds the callable that it replaces, makes its record first and then, unless told to
 * fail, passes the call on with the same arguments. Because of that order, a call that fails is
 * recorded too, and one wrapped system can be wrapped again.
 */
#include "tests/support/recorded_syncs.h"

#include "tests/support/file_contents.h"

namespace kalvora::testing {

platform::system_calls recording_syncs(platform::system_calls system,
                                       const std::filesystem::path& target,
                                       std::vector<recorded_sync>& syncs,
                                       std::optional<std::error_code> failure) {
  platform::file_syncer real = system.sync_file;
  // `target` is read at the moment of the sync, which shows the order: with "old" in place and
  // "new" staged, the record is "new" over "old", while a replace done too early would give "new"
  // over "new".
  system.sync_file = [real, target, &syncs, failure](int descriptor,
                                                     const std::filesystem::path& file) {
    // The staged file has no buffer of its own and is flushed before its
    // sync, so its name reads what its descriptor wrote.
    syncs.push_back({read_bytes(file).value_or("(unreadable)"), read_bytes(target)});
    if (failure) return *failure;
    return real(descriptor, file);
  };
  return system;
}

platform::system_calls recording_placements(platform::system_calls system,
                                            recorded_placements& record) {
  // The capture is set up before the assignment, so `real` is the former callable and the wrapper
  // doesn't call itself.
  system.sync_file = [real = system.sync_file, &record](int descriptor,
                                                       const std::filesystem::path& file) {
    record.synced.push_back(file);
    return real(descriptor, file);
  };
#ifdef _WIN32
  // The target is recorded as the place; the source and the backup name are just passed on.
  system.files.replace = [real = system.files.replace, &record](
                             const std::wstring& target, const std::wstring& source,
                             const std::wstring& backup) {
    record.placed.emplace_back(target);
    return real(target, source, backup);
  };
  system.files.move = [real = system.files.move, &record](
                          const std::wstring& from, const std::wstring& to, unsigned long flags) {
    // An empty destination removes a file: nothing is placed.
    if (!to.empty()) record.placed.emplace_back(to);
    return real(from, to, flags);
  };
#else
  system.rename_file = [real = system.rename_file, &record](const std::filesystem::path& from,
                                                           const std::filesystem::path& to) {
    record.placed.push_back(to);
    return real(from, to);
  };
#endif
  return system;
}

// Declared in the namespace of recorded_sync, where GoogleTest finds it by argument-dependent
// lookup. An empty replaced file prints as '' and a missing one as nothing.
void PrintTo(const recorded_sync& sync, std::ostream* out) {
  *out << "synced '" << sync.synced << "' over "
       << (sync.replaced ? "'" + *sync.replaced + "'" : std::string("nothing"));
}

}  // namespace kalvora::testing

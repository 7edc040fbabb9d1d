// The Windows calls on files that the platform code makes, which tests
// replace, and what their answers mean: another program (an antivirus
// scanner, the search indexer, Explorer's preview, a running installer) may
// hold a file for a moment or for good.
#pragma once

#ifdef _WIN32
#include <functional>
#include <string>
#endif

namespace kalvora::platform {

#ifdef _WIN32
// The Windows calls on files that the platform code makes, each returning 0
// or its GetLastError code. Each default is the real call; tests put in one
// that fails as Windows does on some machines and not under Wine.
struct file_calls {
  // ReplaceFileW(target, source, backup), keeping the target's identity.
  std::function<unsigned long(const std::wstring& target, const std::wstring& source,
                              const std::wstring& backup)>
      replace;
  // MoveFileExW(from, to, flags); an empty `to` removes `from`, which with
  // MOVEFILE_DELAY_UNTIL_REBOOT happens at the next restart.
  std::function<unsigned long(const std::wstring& from, const std::wstring& to,
                              unsigned long flags)>
      move;
  // DeleteFileW(path).
  std::function<unsigned long(const std::wstring& path)> remove;
  // Whether the volume that holds `file` keeps named streams, where the
  // mark of the internet lives; false when it can't be asked.
  std::function<bool(const std::wstring& file)> named_streams;
  // Waits `milliseconds` between two attempts; returns false where the
  // waiting is to end (a run's bound spent, its window closed), and the
  // held file's answer then stands.
  std::function<bool(unsigned long milliseconds)> pause;
  // Whether Windows would take a request to remove a file at the next
  // restart: it writes the request where only an elevated administrator
  // may write.
  std::function<bool()> may_remove_at_restart;

  file_calls();
};

// True for the answers Windows gives while another program holds a file:
// a sharing or lock violation, a mapped view, or access denied (a file
// being scanned, or one whose removal is pending).
bool held_for_now(unsigned long error);

// True for the answers that mean another program has the file open, which
// a message calls "in use": held_for_now less access denied, which a
// read-only file gives too.
bool in_use(unsigned long error);

// Clears the read-only attribute of the file `path`, if it has one: Windows
// (and Wine) refuse to delete a read-only file, and ReplaceFileW gives the
// old copy the replaced file's attributes, so the old copy of a read-only
// file is read-only too. Call it only on Kalvora's own files. A clear that
// fails leaves the removal that follows to say why.
void clear_read_only(const std::wstring& path);

#endif

}  // namespace kalvora::platform

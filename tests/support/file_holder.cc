// A second process for the Windows tests, doing what other programs do to
// Kalvora's files on a real machine:
//   file_holder hold MILLISECONDS PATH...
//     opens each PATH as a virus scanner or a running program has it open,
//     sharing reading and writing but not removal or renaming, writes
//     "held" and a line end to standard output, keeps the files open for
//     MILLISECONDS and ends;
//   file_holder
//     started without arguments, as the shell starts an installer: writes
//     its working folder, in UTF-8, to its own path followed by ".folder".
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using handle = std::unique_ptr<void, decltype(&CloseHandle)>;

bool write_all(HANDLE file, const std::string& bytes) {
  DWORD written = 0;
  return WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

std::string utf8_of(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size,
                      nullptr, nullptr);
  return result;
}

int hold(const wchar_t* milliseconds, wchar_t** paths, int count) {
  std::vector<handle> files;
  for (int index = 0; index < count; ++index) {
    files.emplace_back(CreateFileW(paths[index], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr),
                       CloseHandle);
    if (files.back().get() == INVALID_HANDLE_VALUE) return 2;
  }
  if (!write_all(GetStdHandle(STD_OUTPUT_HANDLE), "held\n")) return 3;
  Sleep(static_cast<DWORD>(std::wcstoul(milliseconds, nullptr, 10)));
  return 0;
}

int tell_folder() {
  std::wstring own(32768, L'\0');
  const DWORD own_length = GetModuleFileNameW(nullptr, own.data(), static_cast<DWORD>(own.size()));
  if (own_length == 0 || own_length >= own.size()) return 4;
  own.resize(own_length);
  std::wstring folder(32768, L'\0');
  const DWORD folder_length = GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data());
  if (folder_length == 0 || folder_length >= folder.size()) return 5;
  folder.resize(folder_length);
  const handle out(CreateFileW((own + L".folder").c_str(), GENERIC_WRITE, 0, nullptr,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr),
                   CloseHandle);
  if (out.get() == INVALID_HANDLE_VALUE) return 6;
  return write_all(out.get(), utf8_of(folder)) ? 0 : 7;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 1) return tell_folder();
  if (argc >= 4 && std::wstring(argv[1]) == L"hold") return hold(argv[2], argv + 3, argc - 3);
  return 1;
}

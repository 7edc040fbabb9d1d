// A fresh folder for one test.
#pragma once

#include <filesystem>

namespace kalvora::testing {

// Creates an empty folder and removes it with all in it when destroyed; the
// working directory is never changed.
class temporary_folder {
 public:
  enum class place {
    // Under the system's temporary folder; path() is absolute.
    system_temporary,
    // In the working directory, for tests of relative paths; path() is the
    // folder's name, relative to the working directory.
    working_directory,
  };

  explicit temporary_folder(place where = place::system_temporary);
  ~temporary_folder();
  temporary_folder(const temporary_folder&) = delete;
  temporary_folder& operator=(const temporary_folder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace kalvora::testing

// A fresh folder for one test, made the working directory while it lives.
#pragma once

#include <filesystem>

namespace kalvora::testing {

// Creates an empty folder under the system's temporary folder and changes
// into it; the destructor changes back and removes the folder with all in it.
class temporary_folder {
 public:
  temporary_folder();
  ~temporary_folder();
  temporary_folder(const temporary_folder&) = delete;
  temporary_folder& operator=(const temporary_folder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_working_directory_;
};

}  // namespace kalvora::testing

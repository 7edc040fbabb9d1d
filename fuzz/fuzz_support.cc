/*
 * Gives the fuzz targets their scratch directory, their abort on a broken property and their input
 * splitter. The directory hangs on a function-local static, so its destructor clears it at normal
 * exit. The splitter shortens the caller's view, so repeated calls walk through one input.
 */
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace kalvora::fuzzing {
namespace {

class owned_folder {
 public:
  owned_folder() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("kalvora-fuzz-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~owned_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace

const std::filesystem::path& scratch_folder() {
  static const owned_folder folder;
  return folder.path();
}

void require(bool holds, std::string_view what) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

std::string take_text(std::string_view& input) {
  std::string text;
  while (!input.empty()) {
    char next = input.front();
    input.remove_prefix(1);
    // A "\" that is the very last byte has no partner and stays as text. The bytes `a\\b\xc` give
    // `a\b` and leave `c`.
    if (next == '\\' && !input.empty()) {
      next = input.front();
      input.remove_prefix(1);
      if (next != '\\') break;
    }
    text += next;
  }
  return text;
}

}  // namespace kalvora::fuzzing

// What a download's name promises it is, and whether the bytes that arrive
// keep that promise: a sign-in or block page sent with status 200 in an
// installer's place is no installer, and must not take an earlier good
// copy's place.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kalvora {

enum class promised_kind { anything, program, installer_package, zip_archive };

// Returns what a file named `file_name` must be: a program for ".exe", an
// installer package for ".msi", a ZIP archive for ".zip", in any letter
// case, and anything for every other name.
promised_kind kind_promised_by(std::string_view file_name);

// Returns the kind in the user's words: "program", "installer package",
// "ZIP archive".
std::string_view kind_name(promised_kind kind);

// Watches a body as it passes and keeps what the check of its kind needs:
// its first bytes and, for an archive, its last ones.
class kind_watch {
 public:
  explicit kind_watch(promised_kind kind) : kind_(kind) {}

  // Takes the next piece of the body, in order.
  void take(std::string_view piece);

  // Whether the body so far is what the name promises: a program starts with
  // "MZ", an installer package with the compound-file signature, a ZIP
  // archive holds an end-of-central-directory record where a ZIP reader
  // looks for one, so that an archive with a program before it (a
  // self-extractor) is one still.
  bool promise_kept() const;

 private:
  promised_kind kind_;
  std::string head_;
  std::string tail_;
};

}  // namespace kalvora

/*
 * Maps a file name's ending to a kind and tests a streamed body against that kind without holding
 * all of it. Pieces must reach take in order, since it builds a head and, for archives, a rolling
 * tail. promise_kept then judges by those two alone.
 */
#include "download/fetch/promised_kind.h"

#include <algorithm>

#include "download/zip/byte_source.h"
#include "download/zip/central_directory.h"
#include "platform/text/ascii_case.h"

namespace kalvora {
namespace {

constexpr std::string_view program_signature = "MZ";
// The compound file that every Windows Installer package is.
constexpr std::string_view installer_package_signature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
// The longer signature sets how much of the start is kept: 8 bytes, which also cover the two of
// "MZ".
constexpr std::size_t head_size = installer_package_signature.size();

}  // namespace

promised_kind kind_promised_by(std::string_view file_name) {
  const auto ends_with = [file_name](std::string_view ending) {
    return platform::ends_with_ignoring_ascii_case(file_name, ending);
  };
  if (ends_with(".exe")) return promised_kind::program;
  if (ends_with(".msi")) return promised_kind::installer_package;
  if (ends_with(".zip")) return promised_kind::zip_archive;
  return promised_kind::anything;
}

std::string_view kind_name(promised_kind kind) {
  switch (kind) {
    case promised_kind::program:
      return "program";
    case promised_kind::installer_package:
      return "installer package";
    case promised_kind::zip_archive:
      return "ZIP archive";
    case promised_kind::anything:
      break;
  }
  return "file";
}

void kind_watch::take(std::string_view piece) {
  // A signature may be split across pieces: with 5 bytes held, at most 3 more are taken.
  if (head_.size() < head_size)
    head_.append(piece.substr(0, std::min(piece.size(), head_size - head_.size())));
  if (kind_ != promised_kind::zip_archive) return;
  // Kept to twice the span between trims, so that each byte is moved about
  // once however small the pieces come.
  if (piece.size() >= end_record_search_span) {
    // A piece this long holds the whole span by itself, so the older tail can go.
    tail_.assign(piece.substr(piece.size() - end_record_search_span));
    return;
  }
  tail_.append(piece);
  if (tail_.size() >= 2 * end_record_search_span)
    tail_.erase(0, tail_.size() - end_record_search_span);
}

bool kind_watch::promise_kept() const {
  switch (kind_) {
    case promised_kind::program:
      // An empty or one-byte body fails here, as starts_with needs the whole signature.
      return head_.starts_with(program_signature);
    case promised_kind::installer_package:
      return head_.starts_with(installer_package_signature);
    case promised_kind::zip_archive:
      return ends_as_zip_archive(*memory_source(tail_));
    case promised_kind::anything:
      break;
  }
  return true;
}

}  // namespace kalvora

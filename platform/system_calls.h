// The calls into the system that tests replace, handed down as one value.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "platform/files/origin_mark.h"
#include "platform/files/read_only_file.h"
#include "platform/network/system_proxy.h"

#ifdef _WIN32
#include "platform/files/file_calls.h"
#endif

namespace kalvora::platform {

class unfinished_files;

// Opens `file` with the desktop's default action and returns at once; returns
// a one-line reason when it can't be started.
using file_opener = std::function<std::optional<std::string>(const std::filesystem::path& file)>;


// Marks `file` with `mark`; returns nothing once it is marked, else why not.
using file_marker = std::function<std::optional<std::string>(const std::filesystem::path& file,
                                                              const origin_mark& mark)>;

// Waits until the bytes written to `file`, open as the C runtime's
// `descriptor`, are on the disk; returns the error, or an empty code.
using file_syncer =
    std::function<std::error_code(int descriptor, const std::filesystem::path& file)>;

// Returns the bytes free to the user on the volume that holds `folder`, or
// nothing when the system can't tell.
using space_asker = std::function<std::optional<std::uint64_t>(const std::filesystem::path& folder)>;

// Writes `size` bytes from `data` to `file`, a staged file's stream, which
// has no buffer of its own; returns how many were written, errno set where
// fewer.
using file_writer =
    std::function<std::size_t(std::FILE* file, const char* data, std::size_t size)>;
// Reads the whole of `file` into `bytes`; returns the error, or an empty
// code.
using file_reader = std::function<std::error_code(const std::filesystem::path& file, std::string& bytes)>;
// Opens the file in place that new bytes are held against, keeping other
// programs from writing it while it is open; throws
// std::filesystem::filesystem_error where it can't, as read_only_file does.
using compared_file_opener =
    std::function<std::unique_ptr<read_only_file>(const std::filesystem::path& file)>;
// Reads the user's proxy settings, once for a run.
using proxy_reader = std::function<std::unique_ptr<system_proxy>()>;
#ifndef _WIN32
// Renames `from` to `to`, replacing any file there in one step; returns the
// error, or an empty code.
using file_renamer =
    std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)>;
// Removes `file`; returns the error, or an empty code once it is gone (also
// when it was never there).
using file_deleter = std::function<std::error_code(const std::filesystem::path& file)>;
#endif

// What the program asks of the system where a test needs another answer: a
// recorder in the desktop opener's place, Windows' file calls answering as a
// file held by a scanner or a volume without named streams does, a file
// system without room for marks, a disk that fills up or has little room
// left, a sync or a rename that fails or tells when it happened, a link list
// file that can't be read, a file in place that other programs may write
// while it is compared. The program's entry hands down real_system()
// (system/real_system.h); tests hand down a copy with a member changed.
struct system_calls {
  file_opener open_file;
#ifdef _WIN32
  file_calls files;
#endif
  // Marks a file as coming from the internet; returns why it could not be
  // marked, as mark_origin does.
  file_marker mark_file;
  // Syncs a file before it takes the place of an earlier one, so that a
  // power cut can't leave the earlier file's name on an empty one.
  file_syncer sync_file;
  // Asked before a download of announced length and before an archive is
  // unpacked, so that what can't fit is refused before its first byte.
  space_asker free_space;
#ifndef _WIN32
  // Puts a finished file in its place; Windows' replace is `files`' own.
  file_renamer rename_file;
  // Removes one of Kalvora's own files; Windows' removal is `files`' own.
  file_deleter delete_file;
#endif
  // Writes a staged file's bytes; a full disk says so here.
  file_writer write_file;
  // Reads the link list file.
  file_reader read_file;
  // Opens the file that a download or an archive's member may leave in
  // place: where its bytes are the new ones, it stays only if no other
  // program could have written it while they were compared.
  compared_file_opener open_compared;
  // Where a run's links go through a proxy: the user's settings.
  proxy_reader read_proxy;
  // The temporary files being written, which the session's end removes
  // before Windows ends the program; every copy of the system shares it.
  std::shared_ptr<unfinished_files> unfinished;
};

}  // namespace kalvora::platform

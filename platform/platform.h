// The few things that differ between Windows and the other systems: text
// encoding of files, file-name rules, replacing a file in one step, the
// downloaded-from-the-internet mark and the desktop's default action.
#pragma once

#include <QString>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kalvora::platform {

#ifdef _WIN32
inline constexpr char path_separator = '\\';
inline constexpr std::string_view line_ending = "\r\n";
#else
inline constexpr char path_separator = '/';
inline constexpr std::string_view line_ending = "\n";
#endif

// Converts between the program's UTF-8 strings and filesystem paths; on
// Windows a narrow path would otherwise be read in the ANSI code page.
std::filesystem::path path_from_utf8(std::string_view utf8);
std::string utf8_from_path(const std::filesystem::path& path);

// Text files are stored in the platform's default encoding: UTF-8 here, the
// ANSI code page on Windows. Returns nothing when `text` holds a character
// that the encoding can't represent.
std::optional<std::string> encode_file_text(const QString& text);

// One UTF-8 sequence at the start of `text`: its code point and length, or a
// length of 0 when it is not well-formed. Overlong forms, surrogates and code
// points past U+10FFFF are not well-formed: each is a second spelling of some
// text, or none at all.
struct utf8_sequence {
  char32_t code_point = 0;
  std::size_t length = 0;
};
utf8_sequence read_utf8_sequence(std::string_view text);

// Result of decoding a text file; `first_invalid_byte` is the offset of the
// first byte of the first sequence that is not valid in the encoding, and
// `text` is empty then.
struct decoded_text {
  QString text;
  std::optional<std::size_t> first_invalid_byte;
};
decoded_text decode_file_text(std::string_view bytes);

// Names the encoding that text files must be saved in, for messages that tell
// the user how to mend a file: "UTF-8", or the ANSI code page on Windows.
std::string file_text_encoding_name();

// Returns why `name` (UTF-8) can't be a file name under Windows' rules, which
// apply everywhere so that every build accepts and refuses the same names;
// returns nothing for a good name.
std::optional<std::string> windows_file_name_problem(std::string_view name);

// Moves `source` over `target` in one step, so a reader sees either the old
// or the new file. The target keeps no mark of the internet that `source`
// lacks. Throws std::filesystem::filesystem_error on failure, with `target`
// untouched.
void replace_file(const std::filesystem::path& source,
                  const std::filesystem::path& target);

#ifdef _WIN32
// The ReplaceFileW call that replace_file makes (target, source, backup),
// its error left for GetLastError. Tests put in one that fails half-way, as
// Windows does now and then; an empty function puts ReplaceFileW back. Only
// tests call this: no program input reaches it.
using replace_call = std::function<bool(const std::wstring& target, const std::wstring& source,
                                        const std::wstring& backup)>;
void replace_replace_call_for_tests(replace_call call);
#endif

// Where a file came from: the security zone (3 is the Internet) and the
// address its bytes were fetched from. Only Windows keeps the zone; other
// systems read back zone 3.
struct origin_mark {
  int zone = 3;
  std::string url;
};

// Marks `file` as downloaded from the internet at `url` (the Zone.Identifier
// stream on Windows, the user.xdg.origin.url attribute elsewhere), any
// "user:password@" of the address left out. Returns false when the file
// system can't hold the mark.
bool write_origin_mark(const std::filesystem::path& file, std::string_view url);

// Gives `file` the same mark as another file had, as when a member is
// unpacked from a marked archive. Returns false when it can't be written.
bool write_origin_mark(const std::filesystem::path& file, const origin_mark& mark);

// Returns the mark that `file` carries, or nothing if it is unmarked.
std::optional<origin_mark> read_origin(const std::filesystem::path& file);

// Returns the address that `file` was marked with, or nothing if unmarked.
std::optional<std::string> read_origin_mark(const std::filesystem::path& file);

// Opens `file` with the desktop's default action, as the file manager would,
// and returns at once. Returns a one-line reason when it can't be started.
std::optional<std::string> open_with_default_action(
    const std::filesystem::path& file);

// Replaces the opener used by open_with_default_action; an empty function
// puts the real one back. Only tests call this: no program input reaches it.
using file_opener =
    std::function<std::optional<std::string>(const std::filesystem::path&)>;
void replace_opener_for_tests(file_opener opener);

// Returns `text` (UTF-8) with its control characters, line breaks included,
// written as escapes such as "\n" and "\x1b", and bytes that are not UTF-8 as
// "\xNN", so that it always prints as one line.
std::string one_line(std::string_view text);

// Prints `utf8_line` as one line (see one_line) on standard output and
// flushes, so the line is seen at once even when output goes to a pipe or a
// file.
void print_console_line(std::string_view utf8_line);

}  // namespace kalvora::platform

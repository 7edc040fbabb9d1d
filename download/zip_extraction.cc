#include "download/zip_extraction.h"

#include "download/member_path.h"
#include "download/staged_file.h"
#include "platform/platform.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <locale.h>
#endif

namespace kalvora {
namespace {

using archive_reader = std::unique_ptr<archive, decltype(&archive_read_free)>;

// Members are copied in blocks of this size; no member is held whole.
constexpr std::size_t block_size = 64 * 1024;

// libarchive converts member names into the charset of the calling thread's
// locale, and the "C" locale can't hold non-ASCII names; the names are read
// under a UTF-8 locale instead. Windows takes the wide-character names.
class utf8_names_scope {
 public:
#ifdef _WIN32
  utf8_names_scope() = default;
#else
  utf8_names_scope()
      : utf8_(newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(nullptr))),
        previous_(utf8_ ? uselocale(utf8_) : nullptr) {}
  ~utf8_names_scope() {
    if (!utf8_) return;
    uselocale(previous_);
    freelocale(utf8_);
  }

 private:
  locale_t utf8_;
  locale_t previous_;
#endif
  utf8_names_scope(const utf8_names_scope&) = delete;
  utf8_names_scope& operator=(const utf8_names_scope&) = delete;
};

std::string one_line(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

std::string reason_of(archive* reader) {
  const char* text = archive_error_string(reader);
  return one_line(text ? text : "unknown error");
}

// Returns the member's name as UTF-8; empty when libarchive could not
// convert it (bytes that are not UTF-8 under bit 11), for it keeps none of
// the stored bytes then.
std::string name_of(archive_entry* entry) {
#ifdef _WIN32
  if (const wchar_t* name = archive_entry_pathname_w(entry))
    return platform::utf8_from_path(std::filesystem::path(name));
#else
  if (const char* name = archive_entry_pathname_utf8(entry)) return name;
#endif
  return std::string();
}

// A member that can't be extracted; the archive reads on.
struct member_failure {
  std::string reason;
};

class zip_extraction {
 public:
  zip_extraction(const std::filesystem::path& archive_path,
                 const std::filesystem::path& folder,
                 const member_problem_reporter& report)
      : archive_path_(archive_path),
        archive_name_(platform::utf8_from_path(archive_path)),
        folder_(folder),
        report_(report),
        reader_(archive_read_new(), archive_read_free),
        block_(block_size) {}

  void run() {
    archive* reader = reader_.get();
    if (!reader) throw archive_failure("out of memory");
    // The seekable reader takes the members from the central directory and
    // walks them by local-header offset, which is central-directory order in
    // every archive whose members were written one after another.
    if (archive_read_support_format_zip_seekable(reader) != ARCHIVE_OK)
      throw archive_failure(reason_of(reader));
    // Without bit 11 a ZIP name is in code page 437, whatever the system's.
    if (archive_read_set_format_option(reader, "zip", "hdrcharset", "CP437") != ARCHIVE_OK)
      throw archive_failure(reason_of(reader));
#ifdef _WIN32
    const int opened = archive_read_open_filename_w(reader, archive_path_.c_str(), block_size);
#else
    const int opened = archive_read_open_filename(reader, archive_path_.c_str(), block_size);
#endif
    if (opened != ARCHIVE_OK) throw archive_failure(reason_of(reader));
    origin_ = platform::read_origin_mark(archive_path_);

    for (;;) {
      archive_entry* entry = nullptr;
      const int status = archive_read_next_header(reader, &entry);
      if (status == ARCHIVE_EOF) break;
      if (status == ARCHIVE_FATAL) throw archive_failure(reason_of(reader));
      const std::string name = entry ? name_of(entry) : std::string();
      if (status != ARCHIVE_OK) {
        // A warning here is a name that can't be converted or local and
        // central headers that disagree: the member is not trusted.
        report_member(name, reason_of(reader));
        continue;
      }
      try {
        extract_member(entry, name);
      } catch (const member_failure& failure) {
        report_member(name, failure.reason);
      } catch (const std::filesystem::filesystem_error& error) {
        report_member(name, one_line(error.code().message()));
      }
    }
  }

 private:
  archive_error archive_failure(const std::string& reason) const {
    return archive_error("Error reading archive '" + archive_name_ + "': " + reason);
  }

  std::string member_line(const std::string& name, const std::string& reason) const {
    return "Error extracting '" + name + "' from '" + archive_name_ + "': " + reason;
  }

  void report_member(const std::string& name, const std::string& reason) const {
    report_(member_line(name, reason));
  }

  void extract_member(archive_entry* entry, const std::string& name) {
    const member_path path = member_path_of(name);
    if (path.parts.empty()) throw member_failure{"nothing is left of its path"};
    std::filesystem::path target = folder_;
    for (const std::string& part : path.parts) target /= platform::path_from_utf8(part);

    if (path.is_folder) {
      std::filesystem::create_directories(target);
      if (!std::filesystem::is_directory(target))
        throw member_failure{"a file of that name is in the way"};
      return;
    }
    std::filesystem::create_directories(target.parent_path());
    if (std::filesystem::is_directory(target))
      throw member_failure{"a folder of that name is in the way"};
    // Windows can't replace the archive while it is open, and elsewhere the
    // archive would be gone from the folder afterwards.
    std::error_code not_the_same;
    if (std::filesystem::equivalent(target, archive_path_, not_the_same))
      throw member_failure{"it would replace the archive itself"};

    staged_file file(target);
    if (archive_entry_filetype(entry) == AE_IFLNK) {
      // libarchive hands a link's stored bytes over as its target; they are
      // written as the file's content, so no link ever points out of the
      // folder for a later member to write through.
      const char* link = archive_entry_symlink_utf8(entry);
      if (!link) throw member_failure{"its link target can't be read"};
      file.write(link, std::char_traits<char>::length(link));
    } else {
      copy_data(file, name);
    }
    file.close();
    if (origin_ && !platform::write_origin_mark(file.temporary_path(), *origin_))
      throw member_failure{"the file can't be marked as downloaded from the internet"};
    file.move_into_place();
  }

  // The CRC-32 is checked by libarchive when the data ends, so a mismatch
  // shows up as a warning on the last read.
  void copy_data(staged_file& file, const std::string& name) {
    archive* reader = reader_.get();
    for (;;) {
      const la_ssize_t size = archive_read_data(reader, block_.data(), block_.size());
      if (size == 0) return;
      if (size == ARCHIVE_FATAL) throw archive_error(member_line(name, reason_of(reader)));
      if (size < 0) throw member_failure{reason_of(reader)};
      file.write(block_.data(), static_cast<std::size_t>(size));
    }
  }

  const std::filesystem::path& archive_path_;
  const std::string archive_name_;
  const std::filesystem::path& folder_;
  const member_problem_reporter& report_;
  archive_reader reader_;
  std::vector<char> block_;
  std::optional<std::string> origin_;
};

}  // namespace

void extract_zip(const std::filesystem::path& archive,
                 const std::filesystem::path& folder,
                 const member_problem_reporter& report) {
  // Windows has no locale to switch, so the scope is empty there.
  [[maybe_unused]] utf8_names_scope names;
  zip_extraction(archive, folder, report).run();
}

}  // namespace kalvora

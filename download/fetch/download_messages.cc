#include "download/fetch/download_messages.h"

#include "platform/text/file_names.h"
#include "platform/text/message_line.h"
#include "platform/text/system_message.h"

namespace kalvora {

std::string shown_link(std::string_view link) { return "'" + platform::one_line(link) + "'"; }

std::string duration_text(std::chrono::milliseconds duration) {
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(duration).count();
  if (seconds >= 60 && seconds % 60 == 0) {
    const auto minutes = seconds / 60;
    return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
  }
  return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

std::runtime_error file_failure(const std::string& what, const std::string& file_path,
                                std::string_view url,
                                const std::filesystem::filesystem_error& error) {
  return std::runtime_error(what + " '" + file_path + "' for " + shown_link(url) + ": " +
                            platform::error_text(error.code()));
}

std::string success_line(const std::string& filename, const std::string& destination_folder) {
  return "File '" + filename + "' downloaded successfully to '" + destination_folder + "'";
}

std::string unmarked_line(const std::string& filename, const std::string& destination_folder,
                          const std::string& reason) {
  return "File '" + filename + "' in '" + destination_folder +
         "' was saved without the mark of the internet: " + reason;
}

std::string unexpected_error_line(std::string_view reason) {
  return "An unexpected error occurred: " + std::string(reason);
}

std::string old_copy_line(const std::string& filename, const std::string& destination_folder,
                          const std::filesystem::path& old_copy) {
  return "The old copy of '" + filename + "' in '" + destination_folder +
         "' is still in use and stays as '" + platform::utf8_from_path(old_copy.filename()) +
         "' until a later run removes it";
}

std::string failure_line(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const error_downloading_file& error) {
    return std::string("Error downloading file: ") + error.what();
  } catch (const std::exception& error) {
    return unexpected_error_line(error.what());
  } catch (...) {
    return unexpected_error_line("an unknown failure");
  }
}

}  // namespace kalvora

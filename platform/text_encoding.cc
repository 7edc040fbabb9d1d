#include "platform/platform.h"

namespace kalvora::platform {

// TODO(links): validate, and use the ANSI code page on Windows.
std::optional<std::string> encode_file_text(const QString& text) {
  return text.toStdString();
}

decoded_text decode_file_text(std::string_view bytes) {
  return {QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())), std::nullopt};
}

}  // namespace kalvora::platform

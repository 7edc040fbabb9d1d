#include "platform/text_encoding.h"

#include <QStringDecoder>

#include <cstdint>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

namespace kalvora::platform {

utf8_sequence read_utf8_sequence(std::string_view text) {
  const auto byte_at = [&](std::size_t index) { return static_cast<unsigned char>(text[index]); };
  const unsigned char lead = byte_at(0);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t code_point = 0;
  unsigned char lowest_second = 0x80;
  unsigned char highest_second = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code_point = lead & 0x0F;
    if (lead == 0xE0) lowest_second = 0xA0;
    if (lead == 0xED) highest_second = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code_point = lead & 0x07;
    if (lead == 0xF0) lowest_second = 0x90;
    if (lead == 0xF4) highest_second = 0x8F;
  } else {
    return {};
  }
  for (std::size_t following = 1; following < length; ++following) {
    // A sequence cut short by the end of the text: its lead is at fault.
    if (following >= text.size()) return {};
    const unsigned char byte = byte_at(following);
    const unsigned char lowest = following == 1 ? lowest_second : 0x80;
    const unsigned char highest = following == 1 ? highest_second : 0xBF;
    if (byte < lowest || byte > highest) return {};
    code_point = (code_point << 6) | (byte & 0x3F);
  }
  return {code_point, length};
}

namespace {

std::optional<std::size_t> first_invalid_utf8_byte(std::string_view bytes) {
  constexpr std::uint64_t high_bits = 0x8080808080808080;
  for (std::size_t index = 0; index < bytes.size();) {
    // Links are mostly ASCII, which needs no sequence read: a long list is
    // checked eight bytes at a time, for a byte with its high bit set.
    std::uint64_t eight = 0;
    if (bytes.size() - index >= sizeof eight) {
      std::memcpy(&eight, bytes.data() + index, sizeof eight);
      if ((eight & high_bits) == 0) {
        index += sizeof eight;
        continue;
      }
    }
    if (static_cast<unsigned char>(bytes[index]) < 0x80) {
      ++index;
      continue;
    }
    const utf8_sequence sequence = read_utf8_sequence(bytes.substr(index));
    // The sequence's first byte is the one to point at: with Latin-1 text
    // in the file, that is the accented letter, not the byte after it.
    if (sequence.length == 0) return index;
    index += sequence.length;
  }
  return std::nullopt;
}

std::optional<std::string> encode_utf8(const QString& text) {
  // QString::toUtf8 would silently turn a lone surrogate into "?", which
  // would then be stored as if the user had typed it. Most texts hold no
  // surrogate at all, which a scan without branches finds quickly.
  bool surrogates = false;
  for (const QChar unit : text) surrogates |= (unit.unicode() & 0xF800) == 0xD800;
  for (qsizetype index = 0; surrogates && index < text.size(); ++index) {
    const QChar unit = text[index];
    if (unit.isHighSurrogate() && index + 1 < text.size() &&
        text[index + 1].isLowSurrogate()) {
      ++index;
    } else if (unit.isSurrogate()) {
      return std::nullopt;
    }
  }
  return text.toStdString();
}

decoded_text decode_utf8(std::string_view bytes) {
  if (const auto invalid = first_invalid_utf8_byte(bytes)) return {QString(), invalid};
  // QString::fromUtf8 would drop a byte-order mark, hiding it from the
  // reader that must refuse it.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
  return {decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size()))),
          std::nullopt};
}

}  // namespace

#ifdef _WIN32

std::optional<std::string> encode_file_text(const QString& text) {
  // With the "Beta: use UTF-8" system option the ANSI code page is UTF-8, and
  // WideCharToMultiByte refuses the used-default-char flag for it.
  if (GetACP() == CP_UTF8) return encode_utf8(text);
  if (text.isEmpty()) return std::string();
  const std::wstring wide = text.toStdWString();
  const int wide_length = static_cast<int>(wide.size());
  BOOL used_default_char = FALSE;
  // Without WC_NO_BEST_FIT_CHARS, "ł" would be stored as "l" and a link
  // would quietly point elsewhere.
  const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(),
                                         wide_length, nullptr, 0, nullptr,
                                         &used_default_char);
  if (length <= 0 || used_default_char) return std::nullopt;
  std::string encoded(static_cast<std::size_t>(length), '\0');
  if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), wide_length,
                          encoded.data(), length, nullptr,
                          &used_default_char) != length ||
      used_default_char)
    return std::nullopt;
  return encoded;
}

namespace {

// MultiByteToWideChar only says that some byte is invalid, not which one;
// converting one character at a time finds it. The ANSI code pages are
// single- or double-byte, so a lead byte tells the character's length.
std::size_t first_invalid_ansi_byte(std::string_view bytes) {
  std::size_t index = 0;
  while (index < bytes.size()) {
    const bool double_byte =
        IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(bytes[index])) != 0;
    const std::size_t length = double_byte ? 2 : 1;
    if (index + length > bytes.size()) return index;
    wchar_t unused[2];
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data() + index,
                            static_cast<int>(length), unused, 2) <= 0)
      return index;
    index += length;
  }
  // The whole text failed to convert though no single character did; the
  // first byte is as good a place to point at as any.
  return 0;
}

}  // namespace

std::string file_text_encoding_name() {
  const UINT code_page = GetACP();
  if (code_page == CP_UTF8) return "UTF-8";
  return "the ANSI code page " + std::to_string(code_page);
}

decoded_text decode_file_text(std::string_view bytes) {
  if (GetACP() == CP_UTF8) return decode_utf8(bytes);
  if (bytes.empty()) return {};
  const int byte_count = static_cast<int>(bytes.size());
  const int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(),
                                         byte_count, nullptr, 0);
  if (length <= 0) return {QString(), first_invalid_ansi_byte(bytes)};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), byte_count,
                          wide.data(), length) != length)
    return {QString(), first_invalid_ansi_byte(bytes)};
  return {QString::fromStdWString(wide), std::nullopt};
}

#else

std::optional<std::string> encode_file_text(const QString& text) {
  return encode_utf8(text);
}

decoded_text decode_file_text(std::string_view bytes) { return decode_utf8(bytes); }

std::string file_text_encoding_name() { return "UTF-8"; }

#endif

}  // namespace kalvora::platform

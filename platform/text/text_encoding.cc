#include "platform/text/text_encoding.h"

#include <cstdint>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#endif

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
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

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::size_t write_utf8(char* out, char32_t code_point) {
  std::size_t length = 0;
  if (code_point < 0x80) {
    out[0] = static_cast<char>(code_point);
    return 1;
  }
  if (code_point < 0x800) {
    out[length++] = static_cast<char>(0xC0 | (code_point >> 6));
  } else if (code_point < 0x10000) {
    out[length++] = static_cast<char>(0xE0 | (code_point >> 12));
    out[length++] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
  } else {
    out[length++] = static_cast<char>(0xF0 | (code_point >> 18));
    out[length++] = static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out[length++] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
  }
  out[length++] = static_cast<char>(0x80 | (code_point & 0x3F));
  return length;
}

namespace {

// Returns how many of the first `count` units of `in` are ASCII, having
// written them to `out` as bytes. Links are mostly ASCII, and where the
// processor has SSE2 (every x86-64 one), sixteen go at a time.
std::size_t narrow_ascii(const char16_t* in, std::size_t count, char* out) {
  std::size_t done = 0;
#if defined(__SSE2__) || defined(_M_X64)
  const __m128i beyond_ascii = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i zero = _mm_setzero_si128();
  while (count - done >= 16) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done + 8));
    const __m128i high = _mm_and_si128(_mm_or_si128(first, second), beyond_ascii);
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, zero)) != 0xFFFF) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done), _mm_packus_epi16(first, second));
    done += 16;
  }
#endif
  for (; done < count && in[done] < 0x80; ++done) out[done] = static_cast<char>(in[done]);
  return done;
}

// Returns how many of the first `count` bytes of `in` are ASCII, having
// written them to `out` as UTF-16 units; sixteen at a time where SSE2 is.
std::size_t widen_ascii(const unsigned char* in, std::size_t count, char16_t* out) {
  std::size_t done = 0;
#if defined(__SSE2__) || defined(_M_X64)
  const __m128i zero = _mm_setzero_si128();
  while (count - done >= 16) {
    const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done));
    if (_mm_movemask_epi8(sixteen) != 0) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done), _mm_unpacklo_epi8(sixteen, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done + 8), _mm_unpackhi_epi8(sixteen, zero));
    done += 16;
  }
#endif
  for (; done < count && in[done] < 0x80; ++done) out[done] = in[done];
  return done;
}

// A lone surrogate has no UTF-8 form; writing it as "?" would store
// something that the user never typed. The text is sized for all ASCII and
// grows only for the characters that take more than a byte.
std::optional<std::string> encode_utf8(std::u16string_view text) {
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  for (std::size_t index = 0; index < text.size();) {
    const std::size_t ascii = narrow_ascii(text.data() + index, text.size() - index, out.data() + length);
    index += ascii;
    length += ascii;
    if (index == text.size()) break;
    const std::size_t room = length + 4 + (text.size() - index);
    if (out.size() < room) out.resize(room + room / 2);
    const char16_t unit = text[index];
    char32_t code_point = unit;
    if (is_high_surrogate(unit) && index + 1 < text.size() && is_low_surrogate(text[index + 1])) {
      code_point = 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (text[index + 1] - 0xDC00);
      ++index;
    } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      return std::nullopt;
    }
    ++index;
    length += write_utf8(out.data() + length, code_point);
  }
  out.resize(length);
  return out;
}

}  // namespace

// Checking and converting are one pass over the bytes. UTF-16 never takes
// more units than UTF-8 takes bytes, so the text is sized once and cut to
// length.
decoded_text decode_utf8(std::string_view bytes) {
  decoded_text decoded;
  decoded.text.resize(bytes.size());
  char16_t* out = decoded.text.data();
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t index = 0; index < bytes.size();) {
    const std::size_t ascii = widen_ascii(in + index, bytes.size() - index, out);
    index += ascii;
    out += ascii;
    if (index == bytes.size()) break;
    const utf8_sequence sequence = read_utf8_sequence(bytes.substr(index));
    // The sequence's first byte is the one to point at: with Latin-1 text
    // in the file, that is the accented letter, not the byte after it.
    if (sequence.length == 0) return {std::u16string(), index};
    if (sequence.code_point >= 0x10000) {
      const char32_t above = sequence.code_point - 0x10000;
      *out++ = static_cast<char16_t>(0xD800 + (above >> 10));
      *out++ = static_cast<char16_t>(0xDC00 + (above & 0x3FF));
    } else {
      *out++ = static_cast<char16_t>(sequence.code_point);
    }
    index += sequence.length;
  }
  decoded.text.resize(static_cast<std::size_t>(out - decoded.text.data()));
  return decoded;
}

#ifdef _WIN32

// Windows' wide characters are UTF-16 code units, so text passes to its
// conversions as it stands.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::optional<std::string> encode_file_text(std::u16string_view text) {
  // With the "Beta: use UTF-8" system option the ANSI code page is UTF-8, and
  // WideCharToMultiByte refuses the used-default-char flag for it.
  if (GetACP() == CP_UTF8) return encode_utf8(text);
  if (text.empty()) return std::string();
  const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
  const int wide_length = static_cast<int>(text.size());
  BOOL used_default_char = FALSE;
  // Without WC_NO_BEST_FIT_CHARS, "ł" would be stored as "l" and a link
  // would quietly point elsewhere.
  const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, wide_length,
                                         nullptr, 0, nullptr, &used_default_char);
  if (length <= 0 || used_default_char) return std::nullopt;
  std::string encoded(static_cast<std::size_t>(length), '\0');
  if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, wide_length,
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
  if (length <= 0) return {std::u16string(), first_invalid_ansi_byte(bytes)};
  std::u16string text(static_cast<std::size_t>(length), u'\0');
  if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), byte_count,
                          reinterpret_cast<wchar_t*>(text.data()), length) != length)
    return {std::u16string(), first_invalid_ansi_byte(bytes)};
  return {std::move(text), std::nullopt};
}

#else

std::optional<std::string> encode_file_text(std::u16string_view text) {
  return encode_utf8(text);
}

decoded_text decode_file_text(std::string_view bytes) { return decode_utf8(bytes); }

std::string file_text_encoding_name() { return "UTF-8"; }

#endif

}  // namespace kalvora::platform

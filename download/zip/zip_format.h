// The ZIP format's record signatures, sizes and flag bits, and the
// little-endian numbers that its records are made of; the reader, the test
// archives and the benchmark's packer all spell them from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kalvora::zip {

inline constexpr std::uint32_t local_header_signature = 0x04034b50;
inline constexpr std::uint32_t directory_entry_signature = 0x02014b50;
inline constexpr std::uint32_t end_record_signature = 0x06054b50;
inline constexpr std::uint32_t zip64_end_record_signature = 0x06064b50;
inline constexpr std::uint32_t zip64_locator_signature = 0x07064b50;

// The fixed part of each record, before its name, extra field and comment.
inline constexpr std::size_t local_header_size = 30;
inline constexpr std::size_t directory_entry_size = 46;
inline constexpr std::size_t end_record_size = 22;
inline constexpr std::size_t zip64_locator_size = 20;
inline constexpr std::size_t zip64_end_record_size = 56;

// A 32-bit size or offset of all ones, and a 16-bit count of all ones, stand
// for the value in the Zip64 extra field or end record.
inline constexpr std::uint32_t deferred_to_zip64 = 0xFFFFFFFF;
inline constexpr std::uint16_t count_deferred_to_zip64 = 0xFFFF;
inline constexpr std::uint16_t zip64_extra_id = 0x0001;

// "Version needed to extract": 2.0 for Deflate and folders, 4.5 for Zip64,
// 6.3 for LZMA, bzip2 and Zstandard.
inline constexpr std::uint16_t version_deflate = 20;
inline constexpr std::uint16_t version_zip64 = 45;
inline constexpr std::uint16_t version_newer_methods = 63;

// General-purpose flag bits. The compression options are two bits whose
// meaning depends on the method (Deflate's level, LZMA's end marker).
inline constexpr std::uint16_t encrypted_flag = 0x0001;
inline constexpr std::uint16_t compression_option_flags = 0x0006;
inline constexpr std::uint16_t lzma_end_marker_flag = 0x0002;
inline constexpr std::uint16_t strong_encryption_flag = 0x0040;
inline constexpr std::uint16_t utf8_name_flag = 0x0800;

// Compression methods as numbered in the format; 99 marks WinZip's AES
// encryption, the real method standing in its extra field.
inline constexpr std::uint16_t stored_method = 0;
inline constexpr std::uint16_t deflate_method = 8;
inline constexpr std::uint16_t deflate64_method = 9;
inline constexpr std::uint16_t bzip2_method = 12;
inline constexpr std::uint16_t lzma_method = 14;
inline constexpr std::uint16_t zstandard_method = 93;
inline constexpr std::uint16_t aes_method = 99;

namespace detail {
template <typename number>
number read_little_endian(std::string_view bytes, std::size_t at) {
  number value = 0;
  for (std::size_t index = sizeof(number); index-- > 0;)
    value = static_cast<number>((value << 8) | static_cast<unsigned char>(bytes[at + index]));
  return value;
}

template <typename number>
void append_little_endian(std::string& out, number value) {
  for (std::size_t index = 0; index < sizeof(number); ++index)
    out += static_cast<char>((value >> (8 * index)) & 0xFF);
}
}  // namespace detail

// Return the number of that width at `at` in `bytes`, which the caller has
// checked to be long enough.
inline std::uint16_t read_u16(std::string_view bytes, std::size_t at) {
  return detail::read_little_endian<std::uint16_t>(bytes, at);
}
inline std::uint32_t read_u32(std::string_view bytes, std::size_t at) {
  return detail::read_little_endian<std::uint32_t>(bytes, at);
}
inline std::uint64_t read_u64(std::string_view bytes, std::size_t at) {
  return detail::read_little_endian<std::uint64_t>(bytes, at);
}

// Append `value` to `out` in that many bytes.
inline void append_u16(std::string& out, std::uint16_t value) {
  detail::append_little_endian(out, value);
}
inline void append_u32(std::string& out, std::uint32_t value) {
  detail::append_little_endian(out, value);
}
inline void append_u64(std::string& out, std::uint64_t value) {
  detail::append_little_endian(out, value);
}

// Writes `value` over the four bytes at `out`.
inline void overwrite_u32(char* out, std::uint32_t value) {
  for (std::size_t index = 0; index < 4; ++index)
    out[index] = static_cast<char>((value >> (8 * index)) & 0xFF);
}

}  // namespace kalvora::zip

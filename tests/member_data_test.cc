#include "download/zip/member_data.h"

#include "download/zip/byte_source.h"
#include "download/zip/central_directory.h"
#include "download/zip/zip_format.h"
#include "tests/support/zip_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace kalvora {
namespace {

// Thrown by the source below, a type that nothing in the reader knows.
struct read_broke {};
struct sink_full {};

// Serves `bytes` until a read reaches `fail_from`, which throws, as a read
// that runs out of memory would.
class failing_source : public byte_source {
 public:
  failing_source(std::string bytes, std::uint64_t fail_from)
      : bytes_(std::move(bytes)), fail_from_(fail_from) {}

  std::uint64_t size() const override { return bytes_.size(); }

  bool read(std::uint64_t offset, std::size_t count, char* out) override {
    if (offset + count > fail_from_) throw read_broke{};
    if (offset > size() || count > size() - offset) return false;
    std::memcpy(out, bytes_.data() + offset, count);
    return true;
  }

 private:
  std::string bytes_;
  std::uint64_t fail_from_;
};

// libarchive calls back for the stored bytes, and ISA-L's decoder is fed
// them a block at a time; what those reads throw must come out of the
// unpacking as it was thrown, not unwind through libarchive nor turn into a
// member's failure. What the sink throws comes out alike.
TEST(MemberData, WhatTheSourceOrSinkThrowsComesOutUnchanged) {
  // Bytes that don't compress, so that both methods store about 300 KiB and
  // their data is read block by block.
  std::string data;
  std::uint32_t state = 1;
  while (data.size() < 300 * 1024) {
    state = state * 1664525u + 1013904223u;
    data += static_cast<char>(state >> 24);
  }

  static const struct {
    const char* what;
    testing::zip_method method;
    std::uint64_t source_fails_from;  // past data_offset
    bool sink_throws;
  } cases[] = {
      {"the source's first read of stored data", testing::zip_stored, 0, false},
      {"the source's read after some stored blocks", testing::zip_stored, 100 * 1024, false},
      {"the sink on its first stored block", testing::zip_stored, ~std::uint64_t{0} / 2, true},
      {"the source's first read of Deflate data", testing::zip_deflate, 0, false},
      {"the source's read after some Deflate blocks", testing::zip_deflate, 100 * 1024, false},
      {"the sink on its first Deflate block", testing::zip_deflate, ~std::uint64_t{0} / 2, true},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.what);
    const std::string archive =
        testing::zip_archive({{.name = "data.bin", .data = data, .method = test_case.method}});
    const std::vector<directory_entry> entries =
        read_central_directory(*memory_source(archive));
    ASSERT_EQ(entries.size(), 1u);
    const std::uint64_t data_offset = zip::local_header_size + entries[0].name.size();
    failing_source source(archive, data_offset + test_case.source_fails_from);
    member_buffers buffers;
    std::uint64_t received = 0;
    const data_sink sink = [&](const char*, std::size_t size) {
      if (test_case.sink_throws) throw sink_full{};
      received += size;
    };
    const std::function<void()> unpack = [&] {
      unpack_member_data(source, data_offset, entries[0], buffers, sink);
    };
    if (test_case.sink_throws) {
      EXPECT_THROW(unpack(), sink_full);
    } else {
      EXPECT_THROW(unpack(), read_broke);
    }
    EXPECT_LT(received, data.size());
  }
}

}  // namespace
}  // namespace kalvora

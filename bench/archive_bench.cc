// Times unpacking: one large compressed member, and many small ones.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "download/zip/zip_extraction.h"
#include "platform/system/real_system.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/zip_writer.h"

namespace kalvora {
namespace {

// Generates text, packs it into ZIP archives and measures how fast extract_zip unpacks them. Each
// benchmark describes its members and hands them, with their total uncompressed size, to unpack,
// which writes the archive once and then extracts it into the same folder in every timed
// iteration. The text comes from a generator with a fixed seed, so each run works on the same
// bytes.
std::string varied_text(std::size_t size) {
  std::string text;
  std::uint32_t state = 7;
  while (text.size() < size) {
    state = state * 1664525u + 1013904223u;
    text += "row " + std::to_string(state % 100000) + "\n";
  }
  // The loop may end past the size asked for, so the last row is cut to make the byte count exact.
  text.resize(size);
  return text;
}

void unpack(benchmark::State& state, const std::vector<testing::zip_member>& members,
            std::size_t bytes) {
  testing::temporary_folder folder;
  const auto archive = folder.path() / "bench.zip";
  testing::write_bytes(archive, testing::zip_archive(members));
  for (auto _ : state) {
    extract_zip(
        archive, folder.path(), /*pinned=*/{}, [](std::string_view) {}, {},
        platform::real_system());
  }
  // The bytes are uncompressed ones, so the rate shown is of data unpacked, not of archive read.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void one_large_member(benchmark::State& state) {
  const std::size_t size = 64 << 20;
  unpack(state, {{.name = "large.bin", .data = varied_text(size), .method = testing::zip_deflate}},
         size);
}
BENCHMARK(one_large_member)->Unit(benchmark::kMillisecond);

void one_large_zstandard_member(benchmark::State& state) {
  const std::size_t size = 64 << 20;
  unpack(state,
         {{.name = "large.bin", .data = varied_text(size), .method = testing::zip_zstandard}},
         size);
}
BENCHMARK(one_large_zstandard_member)->Unit(benchmark::kMillisecond);

void many_small_members(benchmark::State& state) {
  std::vector<testing::zip_member> members;
  // The members spread over 20 folders, 100 in each: indexes 3 and 23 both land in folder3, as
  // file3.txt and file23.txt.
  for (int index = 0; index < 2000; ++index)
    members.push_back({.name = "folder" + std::to_string(index % 20) + "/file" +
                               std::to_string(index) + ".txt",
                       .data = varied_text(2048),
                       .method = testing::zip_deflate});
  unpack(state, members, 2000 * 2048);
  state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(many_small_members)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kalvora

BENCHMARK_MAIN();

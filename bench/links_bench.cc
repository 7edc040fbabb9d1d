// Times the link list file with many links, many sections, many references
// and numbers far above the count: one append (a whole rewrite) and one read.
// A stranger's file may hold any of them, so each must grow with the file's
// size alone.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "links/link_list_file.h"
#include "platform/process/freed_memory.h"
#include "platform/system/real_system.h"
#include "tests/support/temporary_folder.h"

namespace kalvora {
namespace {

void write_links(const std::filesystem::path& links_file, int count) {
  std::ofstream file(links_file, std::ios::binary);
  file << "[links]\n";
  for (int index = 1; index <= count; ++index)
    file << index << " = https://downloads.example.com/tools/setup-" << index << ".exe\n";
  file << "\n";
}

// `count` empty sections, about 9 bytes each, then one link.
void write_sections(const std::filesystem::path& links_file, int count) {
  std::ofstream file(links_file, std::ios::binary);
  for (int index = 1; index <= count; ++index) file << "[s" << index << "]\n";
  file << "[links]\n1 = https://downloads.example.com/tools/setup.exe\n";
}

// `count` links that each refer to DEFAULT's base.
void write_references(const std::filesystem::path& links_file, int count) {
  std::ofstream file(links_file, std::ios::binary);
  file << "[DEFAULT]\nbase = https://downloads.example.com/tools\n[links]\n";
  for (int index = 1; index <= count; ++index)
    file << index << " = %(base)s/setup-" << index << ".exe\n";
}

// `count` links numbered from count + 1 on, edited by hand: the next number
// is not the count plus one, nor any number up to twice the count.
void write_numbers_far_up(const std::filesystem::path& links_file, int count) {
  std::ofstream file(links_file, std::ios::binary);
  file << "[links]\n";
  for (int index = count + 1; index <= 2 * count; ++index)
    file << index << " = https://downloads.example.com/tools/setup-" << index << ".exe\n";
}

void append_to_a_long_list(benchmark::State& state) {
  testing::temporary_folder folder;
  const std::filesystem::path links_file = folder.path() / "links.ini";
  for (auto _ : state) {
    state.PauseTiming();
    write_links(links_file, static_cast<int>(state.range(0)));
    state.ResumeTiming();
    append_link(links_file, "https://downloads.example.com/tools/new.exe", platform::real_system());
  }
}
BENCHMARK(append_to_a_long_list)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void read_a_long_list(benchmark::State& state) {
  testing::temporary_folder folder;
  const std::filesystem::path links_file = folder.path() / "links.ini";
  write_links(links_file, static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(read_links(links_file, platform::real_system()));
}
BENCHMARK(read_a_long_list)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

using file_writer = void (*)(const std::filesystem::path&, int);

void read_a_file(benchmark::State& state, file_writer write) {
  testing::temporary_folder folder;
  const std::filesystem::path links_file = folder.path() / "links.ini";
  write(links_file, static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(read_links(links_file, platform::real_system()));
}

void append_to_a_file(benchmark::State& state, file_writer write) {
  testing::temporary_folder folder;
  const std::filesystem::path links_file = folder.path() / "links.ini";
  for (auto _ : state) {
    state.PauseTiming();
    write(links_file, static_cast<int>(state.range(0)));
    state.ResumeTiming();
    append_link(links_file, "https://downloads.example.com/tools/new.exe", platform::real_system());
  }
}

BENCHMARK_CAPTURE(read_a_file, many_sections, write_sections)
    ->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(append_to_a_file, many_sections, write_sections)
    ->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_a_file, many_references, write_references)
    ->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(append_to_a_file, numbers_far_up, write_numbers_far_up)
    ->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kalvora

// The program's own start-up setting, so the figures are the program's.
int main(int argc, char** argv) {
  kalvora::platform::keep_freed_memory();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

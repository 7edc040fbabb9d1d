// Times the link list file with many links: one append (a whole rewrite)
// and one read.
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

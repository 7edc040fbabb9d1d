// Times download_file against the loopback server: many small files with one
// session or a fresh one each, and one large file's throughput.
#include <benchmark/benchmark.h>

#include <QtGlobal>

#include <cstdio>
#include <string>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "download/file_download.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temporary_folder.h"

namespace kalvora {
namespace {

#ifdef _WIN32
constexpr const char* null_device = "NUL";
int duplicate_descriptor(int descriptor) { return _dup(descriptor); }
int duplicate_descriptor_to(int descriptor, int target) { return _dup2(descriptor, target); }
int close_descriptor(int descriptor) { return _close(descriptor); }
#else
constexpr const char* null_device = "/dev/null";
int duplicate_descriptor(int descriptor) { return dup(descriptor); }
int duplicate_descriptor_to(int descriptor, int target) { return dup2(descriptor, target); }
int close_descriptor(int descriptor) { return close(descriptor); }
#endif

constexpr int small_file_count = 50;
constexpr std::size_t small_file_size = 4 * 1024;
constexpr std::size_t large_file_size = 256 * 1024 * 1024;

// Sends the console line of every download to the null device while it
// lives, so the benchmark's report stays readable.
class quiet_standard_output {
 public:
  quiet_standard_output() : saved_(duplicate_descriptor(1)) {
    std::fflush(stdout);
    if (std::FILE* null = std::fopen(null_device, "w")) {
      duplicate_descriptor_to(fileno(null), 1);
      std::fclose(null);
    }
  }
  ~quiet_standard_output() {
    std::fflush(stdout);
    duplicate_descriptor_to(saved_, 1);
    close_descriptor(saved_);
  }
  quiet_standard_output(const quiet_standard_output&) = delete;
  quiet_standard_output& operator=(const quiet_standard_output&) = delete;

 private:
  int saved_;
};

testing::loopback_server& server() {
  static testing::loopback_server* const running = [] {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      qunsetenv(name);
    }
    static testing::loopback_server instance;
    trust_certificate_authority_for_tests(instance.certificate_authority_file());
    for (int i = 0; i < small_file_count; ++i) {
      instance.serve("small/" + std::to_string(i) + ".bin", std::string(small_file_size, 'k'));
    }
    instance.serve("large.bin", std::string(large_file_size, 'L'));
    return &instance;
  }();
  return *running;
}

std::string small_file_url(bool https, int index) {
  const std::string path = "small/" + std::to_string(index) + ".bin";
  return https ? server().https_url(path) : server().http_url(path);
}

void small_files_one_session(benchmark::State& state) {
  const bool https = state.range(0) != 0;
  server();
  testing::temporary_folder folder;
  for (auto _ : state) {
    quiet_standard_output quiet;
    download_session session;
    for (int i = 0; i < small_file_count; ++i) {
      download_file(small_file_url(https, i), "./Downloads", session);
    }
  }
  state.SetItemsProcessed(state.iterations() * small_file_count);
}
BENCHMARK(small_files_one_session)->ArgName("https")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void small_files_fresh_session_each(benchmark::State& state) {
  const bool https = state.range(0) != 0;
  server();
  testing::temporary_folder folder;
  for (auto _ : state) {
    quiet_standard_output quiet;
    for (int i = 0; i < small_file_count; ++i) {
      download_file(small_file_url(https, i), "./Downloads");
    }
  }
  state.SetItemsProcessed(state.iterations() * small_file_count);
}
BENCHMARK(small_files_fresh_session_each)
    ->ArgName("https")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void large_file(benchmark::State& state) {
  const bool https = state.range(0) != 0;
  const std::string url = https ? server().https_url("large.bin") : server().http_url("large.bin");
  testing::temporary_folder folder;
  download_session session;
  for (auto _ : state) {
    quiet_standard_output quiet;
    download_file(url, "./Downloads", session);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(large_file_size));
}
BENCHMARK(large_file)->ArgName("https")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Iterations(3);

}  // namespace
}  // namespace kalvora

BENCHMARK_MAIN();

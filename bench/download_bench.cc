// Times download_file against the loopback server: many small files with one
// session or a fresh one each, and one large file's throughput.
#include <benchmark/benchmark.h>

#include <QtGlobal>

#include <string>
#include <string_view>

#include "download/fetch/file_download.h"
#include "platform/system/real_system.h"
#include "platform/text/file_names.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temporary_folder.h"

namespace kalvora {
namespace {

// Downloads generated files over HTTP and HTTPS from a server in the same process and reports
// files or bytes per second. The first use of server() starts it and fills it with content, and
// the later ones share that instance. Each benchmark takes the scheme as its argument, 0 for HTTP
// and 1 for HTTPS, and saves into a temporary folder of its own.
constexpr int small_file_count = 50;
constexpr std::size_t small_file_size = 4 * 1024;
constexpr std::size_t large_file_size = 256 * 1024 * 1024;

// The line of every download is dropped, so the benchmark's report stays
// readable.
void ignore_line(std::string_view) {}

testing::loopback_server& server() {
  static testing::loopback_server* const running = [] {
    // These variables name proxies, and a client that honours them would send the loopback
    // requests there instead of straight to the server.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      qunsetenv(name);
    }
    static testing::loopback_server instance;
    for (int i = 0; i < small_file_count; ++i) {
      instance.serve("small/" + std::to_string(i) + ".bin", std::string(small_file_size, 'k'));
    }
    instance.serve("large.bin", std::string(large_file_size, 'L'));
    return &instance;
  }();
  return *running;
}

download_options trusting_the_server() {
  return {.certificate_authority_file = server().certificate_authority_file()};
}

std::string downloads_in(const testing::temporary_folder& folder) {
  return platform::utf8_from_path(folder.path() / "Downloads");
}

std::string small_file_url(bool https, int index) {
  const std::string path = "small/" + std::to_string(index) + ".bin";
  return https ? server().https_url(path) : server().http_url(path);
}

void small_files_one_session(benchmark::State& state) {
  const bool https = state.range(0) != 0;
  // Starts the server before the timing does; otherwise the first iteration would also pay for
  // filling it, the 256 MiB file included.
  server();
  testing::temporary_folder folder;
  for (auto _ : state) {
    // Built inside the timed loop, so a session's set-up is counted once per 50 files here,
    // against 50 times in small_files_fresh_session_each.
    download_session session(platform::real_system(), trusting_the_server());
    for (int i = 0; i < small_file_count; ++i) {
      download_file(small_file_url(https, i), downloads_in(folder), ignore_line, session);
    }
  }
  state.SetItemsProcessed(state.iterations() * small_file_count);
}
// Wall-clock time is what counts, since a download mostly waits, and waiting uses no processor
// time.
BENCHMARK(small_files_one_session)->ArgName("https")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void small_files_fresh_session_each(benchmark::State& state) {
  const bool https = state.range(0) != 0;
  server();
  testing::temporary_folder folder;
  for (auto _ : state) {
    for (int i = 0; i < small_file_count; ++i) {
      download_session session(platform::real_system(), trusting_the_server());
      download_file(small_file_url(https, i), downloads_in(folder), ignore_line, session);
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
  // One session serves all the iterations and is made before the loop, so its construction stays
  // out of the throughput.
  download_session session(platform::real_system(), trusting_the_server());
  for (auto _ : state) {
    download_file(url, downloads_in(folder), ignore_line, session);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(large_file_size));
}
// The count is fixed at three, 768 MiB per scheme, rather than left to the library to choose.
BENCHMARK(large_file)->ArgName("https")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Iterations(3);

}  // namespace
}  // namespace kalvora

BENCHMARK_MAIN();

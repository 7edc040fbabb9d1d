// A main that feeds a fuzz target each file named on the command line, and
// each file in the folders named there, once, in name order, as libFuzzer
// does with -runs=0; for builds without libFuzzer, so that a target's seeds
// are an ordinary test. A broken property aborts the process as it would
// under libFuzzer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

// Returns the files that `arguments` name, or nothing when one can't be
// listed.
std::vector<fs::path> inputs_of(int count, char** arguments) {
  std::vector<fs::path> inputs;
  for (int index = 1; index < count; ++index) {
    const fs::path named = arguments[index];
    std::error_code error;
    if (!fs::is_directory(named, error)) {
      inputs.push_back(named);
      continue;
    }
    std::vector<fs::path> files;
    for (fs::directory_iterator entry(named, error), end; !error && entry != end;
         entry.increment(error))
      if (entry->is_regular_file(error)) files.push_back(entry->path());
    if (error) {
      std::fprintf(stderr, "%s can't be listed: %s\n", named.string().c_str(),
                   error.message().c_str());
      return {};
    }
    std::sort(files.begin(), files.end());
    inputs.insert(inputs.end(), files.begin(), files.end());
  }
  return inputs;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<fs::path> inputs = inputs_of(argc, argv);
  if (inputs.empty()) {
    std::fprintf(stderr, "usage: %s SEED_FILE_OR_FOLDER..., naming at least one seed\n", argv[0]);
    return 2;
  }
  for (const fs::path& input : inputs) {
    std::ifstream stream(input, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    if (!stream.good() && !stream.eof()) {
      std::fprintf(stderr, "%s can't be read\n", input.string().c_str());
      return 1;
    }
    // Named first, so that the input that aborts is the last one shown.
    std::fprintf(stderr, "%s\n", input.string().c_str());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  std::fprintf(stderr, "%zu inputs replayed, every property held\n", inputs.size());
  return 0;
}

// What every fuzz target needs: a folder of its own and a way to fail on a
// broken property.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kalvora::fuzzing {

// A folder under the system's temporary folder that belongs to this process,
// made on the first call and removed, with all in it, when the process ends.
const std::filesystem::path& scratch_folder();

// Ends the process with `what` on standard error when `holds` is false, so
// libFuzzer keeps the input as a crash.
void require(bool holds, std::string_view what);

// Returns the next text of `input` and removes it there: bytes up to a "\"
// followed by any byte but another "\", which ends the text; "\\" stands
// for one "\". The same split as libFuzzer's FuzzedDataProvider makes with
// ConsumeRandomLengthString(), so seeds keep their meaning in a build
// without libFuzzer's headers.
std::string take_text(std::string_view& input);

}  // namespace kalvora::fuzzing

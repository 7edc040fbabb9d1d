// Whether a volume keeps named streams, where Windows keeps a file's mark of
// the internet: the one question that marking and replacing a file both ask.
#pragma once

#ifdef _WIN32
#include <optional>
#include <string>

namespace kalvora::platform {

// Returns why the volume that holds `file` (a path in long form) can't carry
// a named stream, in the system's words or naming the volume's kind, or
// nothing when it can.
std::optional<std::string> named_streams_problem(const std::wstring& file);

}  // namespace kalvora::platform
#endif

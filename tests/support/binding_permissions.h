// File permissions that bind the test's own thread, also when it runs as
// root.
#pragma once

#include <optional>
#include <string>

namespace kalvora::testing {

// While it lives, the calling thread is refused what the file permissions
// refuse: root's capabilities to pass them by (CAP_DAC_OVERRIDE,
// CAP_DAC_READ_SEARCH, CAP_FOWNER) are dropped from the thread's effective
// set and given back by the destructor. Capabilities belong to a thread, so
// other threads keep theirs meanwhile.
class binding_permissions {
 public:
  binding_permissions();
  ~binding_permissions();
  binding_permissions(const binding_permissions&) = delete;
  binding_permissions& operator=(const binding_permissions&) = delete;

  // Returns why the permissions may still not bind (Windows, where a
  // read-only folder takes new files all the same; a thread whose
  // capabilities can't be changed), or nothing when they do.
  const std::optional<std::string>& unavailable() const { return unavailable_; }

 private:
  std::optional<std::string> unavailable_;
  bool restore_ = false;
  unsigned effective_[2] = {0, 0};
};

}  // namespace kalvora::testing

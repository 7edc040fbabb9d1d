/*
 * On Linux, this has the kernel hold a root thread to file modes: the constructor saves the
 * effective capability words, clears three bits and writes the set back, and the destructor
 * restores the words. A thread without effective user id 0 is left as it is. On Windows the object
 * just carries its reason for being unavailable.
 */
#include "tests/support/binding_permissions.h"

#ifndef _WIN32
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace kalvora::testing {

#ifdef _WIN32
binding_permissions::binding_permissions()
    : unavailable_("Windows: a folder's read-only attribute doesn't stop new files in it") {}

binding_permissions::~binding_permissions() = default;
#else
namespace {

// The C library has no wrappers for these; libcap would be a dependency for
// two calls.
bool get_capabilities(__user_cap_data_struct (&data)[2]) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return syscall(SYS_capget, &header, data) == 0;
}

bool set_capabilities(__user_cap_data_struct (&data)[2]) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return syscall(SYS_capset, &header, data) == 0;
}

constexpr unsigned bit(int capability) { return 1u << (capability % 32); }

}  // namespace

binding_permissions::binding_permissions() {
  if (geteuid() != 0) return;
  __user_cap_data_struct data[2] = {};
  if (!get_capabilities(data)) {
    unavailable_ = "root, and this thread's capabilities can't be read";
    return;
  }
  // Saved before the bits are cleared, as the destructor restores from these words.
  effective_[0] = data[0].effective;
  effective_[1] = data[1].effective;
  // All three are below 32.
  data[0].effective &= ~(bit(CAP_DAC_OVERRIDE) | bit(CAP_DAC_READ_SEARCH) | bit(CAP_FOWNER));
  if (!set_capabilities(data)) {
    unavailable_ = "root, and this thread's capabilities can't be dropped";
    return;
  }
  // Set last, so that after an early return the destructor doesn't write back words that were not
  // dropped.
  restore_ = true;
}

binding_permissions::~binding_permissions() {
  if (!restore_) return;
  __user_cap_data_struct data[2] = {};
  // Read afresh, so that the permitted and inheritable words go back as they stand now.
  if (!get_capabilities(data)) return;
  data[0].effective = effective_[0];
  data[1].effective = effective_[1];
  set_capabilities(data);
}
#endif

}  // namespace kalvora::testing

/*
 * Holds one Windows handle, null meaning none, and hands it on by move so that it is closed once.
 */
#include "platform/process/owned_handle.h"

#ifdef _WIN32
#include <windows.h>

#include <utility>

namespace kalvora::platform {

owned_handle::owned_handle(void* handle)
    : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}

owned_handle::~owned_handle() {
  if (!handle_) return;
  const DWORD error = GetLastError();
  CloseHandle(handle_);
  SetLastError(error);
}

owned_handle::owned_handle(owned_handle&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

owned_handle& owned_handle::operator=(owned_handle&& other) noexcept {
  if (this != &other) {
    // The handle held until now goes to a local, whose destructor closes it at this block's end.
    owned_handle old(std::exchange(handle_, std::exchange(other.handle_, nullptr)));
  }
  return *this;
}

}  // namespace kalvora::platform
#endif

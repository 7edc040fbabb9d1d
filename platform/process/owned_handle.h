// A Windows handle owned from the call that opens it. CreateFileW and its
// kin answer a failure with INVALID_HANDLE_VALUE, others with a null handle;
// both count as no handle, so a failed open is never closed.
#pragma once

#ifdef _WIN32
namespace kalvora::platform {

class owned_handle {
 public:
  owned_handle() = default;
  // Takes `handle` as the call returned it, a failure's value included.
  explicit owned_handle(void* handle);
  // Closes the handle, leaving GetLastError as it was: a caller that reads
  // the code of the call that failed must not read CloseHandle's instead.
  ~owned_handle();
  owned_handle(owned_handle&& other) noexcept;
  owned_handle& operator=(owned_handle&& other) noexcept;
  owned_handle(const owned_handle&) = delete;
  owned_handle& operator=(const owned_handle&) = delete;

  void* get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  void* handle_ = nullptr;
};

}  // namespace kalvora::platform
#endif

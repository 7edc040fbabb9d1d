# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 compilers, finding
# libraries only in the Windows prefix that dependencies.sh builds.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
# The POSIX-threads flavour: Qt and the program use std::thread and
# std::mutex, which the win32 flavour of Debian's MinGW-w64 lacks.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Taken from the environment on first use; try_compile projects get it too.
if(NOT KALVORA_WINDOWS_PREFIX)
  set(KALVORA_WINDOWS_PREFIX "$ENV{KALVORA_WINDOWS_PREFIX}")
endif()
if(NOT KALVORA_WINDOWS_PREFIX)
  message(FATAL_ERROR "Set KALVORA_WINDOWS_PREFIX to the Windows libraries' prefix")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KALVORA_WINDOWS_PREFIX)
set(ENV{KALVORA_WINDOWS_PREFIX} "${KALVORA_WINDOWS_PREFIX}")

set(CMAKE_FIND_ROOT_PATH "${KALVORA_WINDOWS_PREFIX}" /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config must never answer with the Linux build's libraries.
set(ENV{PKG_CONFIG_LIBDIR} "${KALVORA_WINDOWS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# liblzma is built as a static library; without this its header declares
# every function as imported from a DLL.
set(CMAKE_C_FLAGS_INIT "-DLZMA_API_STATIC")
set(CMAKE_CXX_FLAGS_INIT "-DLZMA_API_STATIC")

# No link time in the PE header, so the same sources give the same DLLs and
# program byte for byte, whatever day they are built.
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-Wl,--no-insert-timestamp")
endforeach()

# Cross build for 64-bit ARM Linux (the processor of phones and tablets) with Debian's cross
# compiler and a sysroot of Debian's arm64 packages (scripts/setup --cross aarch64 makes one).
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
#         -DVIREON_SYSROOT=DIR
# The tests run under qemu-user: CTest starts every test program through the emulator below.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# try_compile runs this file again in projects of its own, which see only the variables named
# here and the environment.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VIREON_SYSROOT)
if(NOT VIREON_SYSROOT AND DEFINED ENV{VIREON_SYSROOT})
  set(VIREON_SYSROOT "$ENV{VIREON_SYSROOT}")
endif()
if(NOT VIREON_SYSROOT OR NOT EXISTS "${VIREON_SYSROOT}/usr/lib/aarch64-linux-gnu")
  message(FATAL_ERROR "VIREON_SYSROOT must name a sysroot of arm64 packages "
                      "(scripts/setup --cross aarch64 --sysroot DIR makes one); got '${VIREON_SYSROOT}'")
endif()
set(VIREON_SYSROOT "${VIREON_SYSROOT}" CACHE PATH "The arm64 sysroot")
set(CMAKE_SYSROOT "${VIREON_SYSROOT}")

# Libraries, headers and CMake packages only from the sysroot; programs (tools the build and the
# tests run) from the host.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the sysroot's .pc files and prefixes the paths they name with it.
set(ENV{PKG_CONFIG_DIR} "")
set(ENV{PKG_CONFIG_LIBDIR}
    "${VIREON_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${VIREON_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${VIREON_SYSROOT}")

# qemu-user loads the programs' shared libraries (and the dynamic loader) from the sysroot.
find_program(VIREON_QEMU qemu-aarch64-static qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${VIREON_QEMU};-L;${VIREON_SYSROOT}")

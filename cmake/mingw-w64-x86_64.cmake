# Cross-builds for 64-bit Windows with Debian's mingw-w64 compilers, POSIX threads flavour
# (std::thread needs it). Usage: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake ...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QUENLO_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${QUENLO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUENLO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUENLO_MINGW_TRIPLE}-windres)

# Headers and libraries only from the cross root and from prefixes given on the command line
# (CMAKE_PREFIX_PATH, e.g. the cross-built GoogleTest); build tools from the host.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${QUENLO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# 64-bit off_t, lseek, ftruncate, fseeko and stat: exports run past 2 GiB.
set(CMAKE_C_FLAGS_INIT "-D_FILE_OFFSET_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-D_FILE_OFFSET_BITS=64")

# A static build: the .exe runs without libstdc++, libgcc and winpthread DLLs next to it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# What the zip and the installer ship carries no symbols: the static programs are less than half
# the size without them.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")

# Test programs run under wine: CTest and gtest_discover_tests go through the emulator.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)

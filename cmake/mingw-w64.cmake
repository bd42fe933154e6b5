# Cross-compiling Project1.exe for 64-bit Windows with MinGW-w64 (Debian's
# g++-mingw-w64-x86-64). The posix-threads variant of the compiler has the whole
# C++ standard library (the win32 one lacks std::thread, std::mutex and friends);
# its thread library is linked statically like everything else, so the program
# needs no DLL beyond the system's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(P1_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${P1_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${P1_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${P1_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${P1_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

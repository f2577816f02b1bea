# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the -posix compilers:
# the win32 thread model has no std::thread or std::mutex).
set(ROADSHOW_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

# Cross-compiling for 32-bit Windows with Debian's mingw-w64 (compiled, not run: this
# machine's kernel runs no 32-bit programs).
set(ROADSHOW_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

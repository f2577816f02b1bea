# Cross-compiling for 32-bit Windows with Debian's mingw-w64 (compiled, not run: this
# machine's kernel runs no 32-bit programs).
set(ROADSHOW_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

# The synthesizer computes with SSE2 in double precision: the same instructions as on
# x86-64, so the same samples (x87 arithmetic would round differently), and a stack
# realigned to 16 bytes where 32-bit Windows hands over only 4.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")

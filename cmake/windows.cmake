# The Windows build, cross-compiled with mingw-w64 (scripts/build-windows.sh): the show,
# roadshow-song and roadshow-gmdls, and the unit tests that need no GL, which CTest runs
# under wine (CMAKE_CROSSCOMPILING_EMULATOR, scripts/wine.sh). The build-time compilers
# run on the build machine: the sources they generate come from the Linux build of the
# same tree (ROADSHOW_HOST_BUILD), brought up to date before anything here compiles.

set(ROADSHOW_HOST_BUILD "${CMAKE_SOURCE_DIR}/build" CACHE PATH
    "Linux (Ninja) build of this tree whose compilers generate the built-in data")
if(NOT EXISTS ${ROADSHOW_HOST_BUILD}/build.ninja)
  message(FATAL_ERROR "The Windows build needs a Ninja build of this tree for the build machine at "
                      "ROADSHOW_HOST_BUILD (now ${ROADSHOW_HOST_BUILD}); scripts/build-windows.sh makes one.")
endif()
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/scripts/wine.sh)
endif()

find_package(Threads REQUIRED)
find_program(NINJA_PROGRAM ninja REQUIRED)
enable_testing()

# ---- generated sources, from the host build -----------------------------------------
set(host_gen ${ROADSHOW_HOST_BUILD}/gen)
set(host_generated_sources
    ${host_gen}/text_table_data.cpp ${host_gen}/timeline_data.cpp ${host_gen}/patch_data.cpp
    ${host_gen}/song_data.cpp)
set(host_generated_targets)
foreach(source ${host_generated_sources})
  file(RELATIVE_PATH relative ${ROADSHOW_HOST_BUILD} ${source})
  list(APPEND host_generated_targets ${relative})
endforeach()
add_custom_target(host_generated_sources
  COMMAND ${NINJA_PROGRAM} -C ${ROADSHOW_HOST_BUILD} ${host_generated_targets} ${host_gen}/text_ids.h
  BYPRODUCTS ${host_generated_sources} ${host_gen}/text_ids.h
  COMMENT "Bringing the generated sources of the host build up to date"
  VERBATIM)

add_library(roadshow_options INTERFACE)
target_compile_options(roadshow_options INTERFACE -Wall -Wextra -Wno-unused-parameter)
target_include_directories(roadshow_options INTERFACE ${CMAKE_SOURCE_DIR} ${host_gen})
# Windows headers without min/max macros and the rarely used parts.
target_compile_definitions(roadshow_options INTERFACE NOMINMAX WIN32_LEAN_AND_MEAN)

# ---- libraries ----------------------------------------------------------------------
add_library(roadshow_gl STATIC platform/win32/gl_entry_points.cpp)
target_link_libraries(roadshow_gl PUBLIC roadshow_options opengl32)

add_library(roadshow_gsm STATIC platform/win32/gsm_acm.cpp)
target_link_libraries(roadshow_gsm PUBLIC roadshow_options msacm32)

add_library(roadshow_window STATIC platform/win32/window.cpp)
target_link_libraries(roadshow_window PUBLIC roadshow_gl gdi32 user32)

file(GLOB synth_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/synth/*.cpp)
add_library(roadshow_synth STATIC ${synth_sources})
target_link_libraries(roadshow_synth PUBLIC roadshow_options roadshow_gsm roadshow_song_data Threads::Threads)
target_compile_definitions(roadshow_synth PRIVATE ROADSHOW_HAVE_SONG_DATA=1)
# Same optimisation as on Linux; neither build contracts a multiply-add.
target_compile_options(roadshow_synth PRIVATE -O3)

add_library(roadshow_song_data STATIC ${host_gen}/patch_data.cpp ${host_gen}/song_data.cpp)
target_link_libraries(roadshow_song_data PUBLIC roadshow_options)
add_dependencies(roadshow_song_data host_generated_sources)

file(GLOB timeline_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/timeline/*.cpp)
file(GLOB render_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/render/*.cpp)
add_library(roadshow_render STATIC ${timeline_sources} ${render_sources} ${host_gen}/timeline_data.cpp
            ${host_gen}/text_table_data.cpp)
target_link_libraries(roadshow_render PUBLIC roadshow_gl)
add_dependencies(roadshow_render host_generated_sources)

add_library(roadshow_platform STATIC platform/playback_estimate.cpp platform/win32/audio_out.cpp
            platform/data_files.cpp platform/win32/data_files.cpp)
target_link_libraries(roadshow_platform PUBLIC roadshow_options winmm)

file(GLOB engine_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/engine/*.cpp)
add_library(roadshow_engine STATIC ${engine_sources})
target_link_libraries(roadshow_engine PUBLIC roadshow_synth roadshow_render roadshow_platform)

# The show's start-up and clock over the Windows back ends.
file(GLOB app_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/app/*.cpp)
list(FILTER app_sources EXCLUDE REGEX "/main\\.cpp$")
add_library(roadshow_app STATIC ${app_sources})
target_link_libraries(roadshow_app PUBLIC roadshow_engine roadshow_window)

# ---- programs -----------------------------------------------------------------------
# CLI11 is header-only: its Debian headers serve, without the rest of /usr/include.
set(cli11_include ${CMAKE_BINARY_DIR}/cli11-include)
file(MAKE_DIRECTORY ${cli11_include})
file(CREATE_LINK /usr/include/CLI ${cli11_include}/CLI SYMBOLIC)
add_library(roadshow_cli11 INTERFACE)
target_include_directories(roadshow_cli11 SYSTEM INTERFACE ${cli11_include})

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# A window program: started from Explorer it opens no console.
add_executable(roadshow WIN32 app/main.cpp)
target_link_libraries(roadshow PRIVATE roadshow_app)

# Without libebur128 (none for Windows) --report says it cannot measure.
add_executable(roadshow-song tools/song/main.cpp tools/song/stems.cpp tools/song/mix_report_unavailable.cpp)
target_link_libraries(roadshow-song PRIVATE roadshow_engine roadshow_cli11)

file(GLOB gmdls_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/gmdls/*.cpp)
list(FILTER gmdls_sources EXCLUDE REGEX "/main\\.cpp$")
add_library(gmdls_core STATIC ${gmdls_sources})
target_link_libraries(gmdls_core PUBLIC roadshow_options)
add_executable(roadshow-gmdls tools/gmdls/main.cpp)
target_link_libraries(roadshow-gmdls PRIVATE gmdls_core roadshow_cli11)

# ---- unit tests under wine ----------------------------------------------------------
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

file(GLOB patch_compiler_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/patch-compiler/*.cpp)
list(FILTER patch_compiler_sources EXCLUDE REGEX "/main\\.cpp$")
add_library(roadshow_patch_compiler STATIC ${patch_compiler_sources})
target_include_directories(roadshow_patch_compiler PUBLIC ${CMAKE_SOURCE_DIR}/tools/patch-compiler)
target_link_libraries(roadshow_patch_compiler PUBLIC roadshow_options)
add_library(roadshow_song_compiler STATIC tools/song-compiler/song_compiler.cpp)
target_include_directories(roadshow_song_compiler PUBLIC ${CMAKE_SOURCE_DIR}/tools/song-compiler)
target_link_libraries(roadshow_song_compiler PUBLIC roadshow_options)
file(GLOB timeline_compiler_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/timeline-compiler/*.cpp)
list(FILTER timeline_compiler_sources EXCLUDE REGEX "/main\\.cpp$")
add_library(timeline_compiler_lib STATIC ${timeline_compiler_sources})
target_include_directories(timeline_compiler_lib PUBLIC ${CMAKE_SOURCE_DIR}/tools/timeline-compiler)
target_link_libraries(timeline_compiler_lib PUBLIC roadshow_options)

# One CTest entry per test program; each prints its own cases.
function(roadshow_windows_test name)
  cmake_parse_arguments(PARSE_ARGV 1 test "" "" "SOURCES;LIBRARIES")
  add_executable(${name} ${test_SOURCES})
  target_link_libraries(${name} PRIVATE ${test_LIBRARIES} gtest_main)
  add_test(NAME windows.${name} COMMAND ${name})
  set_tests_properties(windows.${name} PROPERTIES TIMEOUT 600)
endfunction()

# The synth suite, less the sample-bank file: it encodes with libgsm and looks for the
# bank in Linux places. Its Windows counterparts are in tests/win32.
file(GLOB synth_test_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/synth/*.cpp)
list(FILTER synth_test_sources EXCLUDE REGEX "/test_sample_bank\\.cpp$")
roadshow_windows_test(synth_tests SOURCES ${synth_test_sources}
                      LIBRARIES roadshow_synth roadshow_patch_compiler roadshow_song_compiler)

file(GLOB timeline_test_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/timeline/*_test.cpp)
list(FILTER timeline_test_sources EXCLUDE REGEX "_gl_test\\.cpp$")
roadshow_windows_test(timeline_tests SOURCES ${timeline_test_sources}
                      LIBRARIES roadshow_render timeline_compiler_lib)

roadshow_windows_test(gmdls_tests SOURCES tests/gmdls/test_gmdls.cpp LIBRARIES gmdls_core roadshow_synth)
target_include_directories(gmdls_tests PRIVATE ${CMAKE_SOURCE_DIR}/tools/gmdls)

roadshow_windows_test(tool_common_tests SOURCES tests/tools/note_name_test.cpp LIBRARIES roadshow_options)

file(GLOB win32_test_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/win32/*.cpp)
roadshow_windows_test(win32_tests SOURCES ${win32_test_sources} LIBRARIES roadshow_app)

# Build helpers shared by every deliverable and test folder.

set(VESK_X86 OFF)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(VESK_X86 ON)
endif()

add_library(vesk_options INTERFACE)
target_compile_features(vesk_options INTERFACE cxx_std_20)
target_compile_options(vesk_options INTERFACE -Wall -Wextra -Wno-cast-function-type -fno-strict-aliasing)
# IEEE binary32/binary64 arithmetic as written: no fused multiply-add, no fast-math; on
# x86-32 in SSE2 registers rather than the x87's extended precision. Both players'
# machines must get the same bits from the deterministic maths.
target_compile_options(vesk_options INTERFACE -ffp-contract=off -fno-fast-math)
# A guarded read puts an 8-byte mark in front of its load, which pushes many small read
# loops across a 32-byte fetch boundary: such a loop then costs a second fetch every
# turn, half again its time on a core whose other thread is busy. Loops start on a
# 32-byte boundary, so one shorter than that is fetched whole.
target_compile_options(vesk_options INTERFACE -falign-loops=32)
target_compile_definitions(vesk_options INTERFACE WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE _WIN32_WINNT=0x0601)
if(VESK_X86)
  target_compile_options(vesk_options INTERFACE -msse2 -mfpmath=sse)
endif()
# A deliverable needs no runtime DLL beside it.
target_link_options(vesk_options INTERFACE -static -static-libgcc -static-libstdc++)
if(VESK_TESTS)
  target_compile_definitions(vesk_options INTERFACE VESK_TEST_SEAMS=1)
endif()

# Line coverage in the test build: the targets defined in the product's folders count
# their lines (gcov); tests and test support do not, and every target links the gcov
# runtime so that a test linking counted code runs. Each process writes its counts
# beside the objects (scripts/test.sh sets GCOV_PREFIX to the drive that maps /).
option(VESK_COVERAGE "Count line coverage of the product code in the test build" ${VESK_TESTS})
if(VESK_TESTS AND VESK_COVERAGE)
  set(vesk_counted_dirs "")
  foreach(folder common core rollback extra maps installer)
    file(GLOB_RECURSE folder_lists CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/CMakeLists.txt)
    foreach(list_file ${folder_lists})
      get_filename_component(dir ${list_file} DIRECTORY)
      list(APPEND vesk_counted_dirs ${dir})
    endforeach()
  endforeach()
  string(REPLACE ";" "$<SEMICOLON>" vesk_counted_dirs "${vesk_counted_dirs}")
  target_compile_options(vesk_options INTERFACE
    $<$<IN_LIST:$<TARGET_PROPERTY:SOURCE_DIR>,${vesk_counted_dirs}>:--coverage>)
  target_link_options(vesk_options INTERFACE --coverage)
endif()

# A module of the test build that may be left loaded at the end of its process exports the
# writer of its line counts, for the process to call before it ends.
# The writer is compiled once for them all, without the precompiled headers: it includes
# nothing, and loading them costs seconds per object.
if(VESK_TESTS AND VESK_COVERAGE)
  add_library(vesk_line_counts OBJECT ${CMAKE_SOURCE_DIR}/testsupport/line_counts.cpp)
endif()
function(vesk_line_count_writer target)
  if(VESK_TESTS AND VESK_COVERAGE)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:vesk_line_counts>)
  endif()
endfunction()

# The tests' own code (every target on the tests' precompiled header) is optimised less
# than the product it tests: it is most of what the test build compiles, and -O1 takes a
# sixth off that. The product's libraries keep the release's -O2.
set(VESK_TEST_CODE_OPTIONS -O1)

# Precompiled headers: the Windows and standard headers that nearly every file includes
# are parsed once per build, not once per file. A target reuses the header of its kind:
# "product" (built beside the product's targets, with their flags and line counting) or
# "tests" (with the test framework). The carriers are defined in common/ and testsupport/.
set(VESK_PRECOMPILED_DIR ${CMAKE_CURRENT_LIST_DIR}/precompiled)
function(vesk_precompiled_carrier kind)
  add_library(vesk_pch_${kind} OBJECT ${VESK_PRECOMPILED_DIR}/carrier.cpp)
  target_link_libraries(vesk_pch_${kind} PRIVATE vesk_options ${ARGN})
  target_precompile_headers(vesk_pch_${kind} PRIVATE ${VESK_PRECOMPILED_DIR}/${kind}.h)
  if(kind STREQUAL "tests")
    target_compile_options(vesk_pch_${kind} PRIVATE ${VESK_TEST_CODE_OPTIONS})
  endif()
endfunction()
function(vesk_precompiled target kind)
  target_precompile_headers(${target} REUSE_FROM vesk_pch_${kind})
  # The test framework's definitions and include path, and the optimisation, must match
  # the header's.
  if(kind STREQUAL "tests")
    target_link_libraries(${target} PRIVATE GTest::gtest)
    target_compile_options(${target} PRIVATE ${VESK_TEST_CODE_OPTIONS})
  endif()
endfunction()

# A plug-in: NAME.asi. It exports what its sources mark with VESK_EXPORT and nothing
# else (without a mark the linker would export every symbol). In the test build it
# gets a fixed base below 4 GiB so that its functions fit in the host's 4-byte slots.
function(vesk_plugin target output_name test_base)
  add_library(${target} SHARED ${ARGN})
  vesk_precompiled(${target} product)
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".asi" OUTPUT_NAME ${output_name})
  target_link_libraries(${target} PRIVATE vesk_options)
  target_link_options(${target} PRIVATE -Wl,--exclude-all-symbols)
  if(VESK_TESTS)
    target_link_options(${target} PRIVATE -Wl,--image-base=${test_base} -Wl,--disable-dynamicbase)
    vesk_line_count_writer(${target})
  endif()
endfunction()

# Link options that lay the host's address space into a test executable's own image.
function(vesk_host_image target)
  target_link_options(${target} PRIVATE
    -Wl,--image-base=0x400000
    -Wl,--section-start=.host=0x401000
    -Wl,--section-start=.text=0x2700000
    -Wl,--disable-dynamicbase)
endfunction()

# One CTest entry per test executable, its main taken from `main_library`.
function(vesk_test_with_main target main_library)
  add_executable(${target} ${ARGN})
  vesk_precompiled(${target} tests)
  target_link_libraries(${target} PRIVATE vesk_options vesk_text_match ${main_library})
  add_test(NAME ${target} COMMAND ${target})
  set_tests_properties(${target} PROPERTIES TIMEOUT 300)
endfunction()

function(vesk_test target)
  vesk_test_with_main(${target} GTest::gtest_main ${ARGN})
endfunction()

# A test executable that is the host: the host's address space in its own image. It ends
# as the game does, its plug-ins never unloaded (testsupport/host_test_main.cpp).
function(vesk_host_test target)
  vesk_test_with_main(${target} vesk_host_test_main ${ARGN})
  target_link_libraries(${target} PRIVATE vesk_fakehost)
  vesk_host_image(${target})
  vesk_line_count_writer(${target})
endfunction()

# Helpers shared by every folder of the tree.
#
# quillar_library(<target> DEPS <targets...>)
#   One static library per folder, made of the folder's *.cpp files.
#   Headers live beside their sources and are included from the
#   repository root: #include "engine/brain/brain.h".
#
# quillar_test(<target> [BATCH] DEPS <targets...>)
#   One GoogleTest executable per test folder, made of the folder's *.cpp
#   files, registered with CTest case by case. BATCH: compiled a batch of
#   files at a time (below).
#
# quillar_gui_test(<target> [BATCH] DEPS <targets...> [SCREEN <W>x<H>x<D>])
#   The same for window tests: linked with the window-test support
#   (tests/support: its main() runs the tests inside a wxApp). The cases of
#   one program share one Xvfb screen (1280x1024x24 unless SCREEN says
#   otherwise), started and stopped around them by CTest fixtures
#   (scripts/xvfb-server.sh), and run one after the other on it, each with
#   private HOME and XDG folders (scripts/xvfb-test.sh); different programs
#   run in parallel on their own screens. Screenshots go to <build>/artifacts.

set(QUILLAR_ROOT "${CMAKE_SOURCE_DIR}")

# Every test runs with the engine's data folder. Sanitizer builds add the
# suppression file for leaks and races inside outside libraries
# (tests/support/*.supp; nothing of ours is suppressed there); programs the
# tests start inherit it. The AddressSanitizer and ThreadSanitizer runtimes
# turn core dumps off in every program they start unless told not to; the
# tests that check which programs keep them need the limit left as it is
# (the AddressSanitizer runtime reads its common options, this one and the
# suppression file, from LSAN_OPTIONS too, after ASAN_OPTIONS).
set(QUILLAR_TEST_PROPERTIES ENVIRONMENT "QUILLAR_DATA=${QUILLAR_ROOT}/engine/data")
if(QUILLAR_ASAN)
  list(APPEND QUILLAR_TEST_PROPERTIES ENVIRONMENT_MODIFICATION
       "LSAN_OPTIONS=set:suppressions=${QUILLAR_ROOT}/tests/support/lsan.supp:print_suppressions=0:disable_coredump=0")
elseif(QUILLAR_TSAN)
  list(APPEND QUILLAR_TEST_PROPERTIES ENVIRONMENT_MODIFICATION
       "TSAN_OPTIONS=set:suppressions=${QUILLAR_ROOT}/tests/support/tsan.supp:second_deadlock_stack=1:disable_coredump=0")
endif()

# A test program declared with BATCH is compiled a batch of files at a time
# (CMake's unity build: one compiler run per QUILLAR_TEST_BATCH of its
# files). Test files include the same large headers (GoogleTest, wxWidgets,
# the engine's API), and parsing those is most of a test file's compile
# time; a batch parses them once. The files of such a program share one
# translation unit per batch, so their file-local helpers need distinct
# names. QUILLAR_TEST_BATCH=1 compiles file by file, which rebuilds less
# after an edit of one test file.
set(QUILLAR_TEST_BATCH 8 CACHE STRING "Files of a BATCH test program compiled per compiler run (1: one by one)")

function(quillar_test_batch target)
  if(QUILLAR_TEST_BATCH GREATER 1)
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ON
      UNITY_BUILD_BATCH_SIZE ${QUILLAR_TEST_BATCH})
  endif()
endfunction()

function(quillar_library target)
  cmake_parse_arguments(Q "" "" "DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_library(${target} STATIC ${_src})
  target_include_directories(${target} PUBLIC "${QUILLAR_ROOT}")
  if(Q_DEPS)
    target_link_libraries(${target} PUBLIC ${Q_DEPS})
  endif()
endfunction()

function(quillar_test target)
  cmake_parse_arguments(Q "BATCH" "" "DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_executable(${target} ${_src})
  if(Q_BATCH)
    quillar_test_batch(${target})
  endif()
  target_link_libraries(${target} PRIVATE ${Q_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${target} PRIVATE
    QUILLAR_TEST_DATA="${QUILLAR_ROOT}/tests/data"
    QUILLAR_SOURCE_ROOT="${QUILLAR_ROOT}")
  gtest_discover_tests(${target}
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${QUILLAR_TEST_PROPERTIES})
endfunction()

function(quillar_gui_test target)
  cmake_parse_arguments(Q "BATCH" "SCREEN" "DEPS" ${ARGN})
  if(NOT Q_SCREEN)
    set(Q_SCREEN 1280x1024x24)
  endif()
  file(GLOB _src CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_executable(${target} ${_src})
  if(Q_BATCH)
    quillar_test_batch(${target})
  endif()
  target_link_libraries(${target} PRIVATE ${Q_DEPS} quillar_gui_test_support GTest::gtest
                        Threads::Threads)
  target_compile_definitions(${target} PRIVATE
    QUILLAR_TEST_DATA="${QUILLAR_ROOT}/tests/data"
    QUILLAR_SOURCE_ROOT="${QUILLAR_ROOT}")
  set(_screen_dir "${CMAKE_CURRENT_BINARY_DIR}/xvfb-screen")
  set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR
               "${QUILLAR_ROOT}/scripts/xvfb-test.sh;--screen;${Q_SCREEN};--shared;${_screen_dir}")
  add_test(NAME ${target}.ScreenUp
           COMMAND bash "${QUILLAR_ROOT}/scripts/xvfb-server.sh" start "${_screen_dir}" ${Q_SCREEN})
  add_test(NAME ${target}.ScreenDown
           COMMAND bash "${QUILLAR_ROOT}/scripts/xvfb-server.sh" stop "${_screen_dir}")
  set_tests_properties(${target}.ScreenUp PROPERTIES FIXTURES_SETUP ${target}.screen TIMEOUT 60)
  set_tests_properties(${target}.ScreenDown PROPERTIES FIXTURES_CLEANUP ${target}.screen TIMEOUT 60)
  gtest_discover_tests(${target}
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${QUILLAR_TEST_PROPERTIES}
               FIXTURES_REQUIRED ${target}.screen
               RESOURCE_LOCK ${target}.screen)
endfunction()

# Helpers shared by every subsystem's CMakeLists.txt.
#
#   holvine_library(NAME SOURCES ... [DEPS ...] [PRIVATE_DEPS ...] [WRAPPER])
#     A static subsystem library. Its public headers are found as
#     <folder>/Header.h from src/. WRAPPER puts it into libHolvineWrapper.so
#     whole (so C exports defined in it survive the link).
#
#   holvine_test(NAME SOURCES ... [LIBS ...] [THREADED])
#     A GoogleTest program registered with CTest one test case at a time.
#     THREADED labels its tests "threaded": the programs whose code runs
#     threads of its own, run again under ThreadSanitizer.
#
#   holvine_fuzz_target(NAME SOURCES ... [LIBS ...] CORPUS dir)
#     A libFuzzer target (with HOLVINE_FUZZ) or, in the normal build, a plain
#     program that replays every file of its corpus as one CTest test. Both
#     drop the library's log lines (tools/quietlog), as benchmarks do.
#
#   holvine_benchmark(NAME SOURCES ... [LIBS ...])

set_property(GLOBAL PROPERTY HOLVINE_WRAPPER_LIBS "")

function(holvine_library name)
  cmake_parse_arguments(ARG "WRAPPER" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>)
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
  if(ARG_PRIVATE_DEPS)
    target_link_libraries(${name} PRIVATE ${ARG_PRIVATE_DEPS})
  endif()
  if(ARG_WRAPPER)
    set_property(GLOBAL APPEND PROPERTY HOLVINE_WRAPPER_LIBS ${name})
  endif()
endfunction()

function(holvine_test name)
  cmake_parse_arguments(ARG "THREADED" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} holvine_test_support
                        GTest::gmock GTest::gtest GTest::gtest_main Threads::Threads)
  set(labels "")
  if(ARG_THREADED)
    set(labels LABELS threaded)
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ${labels}
               ENVIRONMENT "HOLVINE_SOURCE_DIR=${PROJECT_SOURCE_DIR};HOLVINE_BINARY_DIR=${PROJECT_BINARY_DIR}"
    DISCOVERY_TIMEOUT 60)
endfunction()

function(holvine_fuzz_target name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(HOLVINE_FUZZ)
    add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tools/quietlog/DropLibraryLog.cpp)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} holvine_core)
    set_property(GLOBAL APPEND PROPERTY HOLVINE_FUZZ_TARGETS "${name}|${ARG_CORPUS}")
  elseif(HOLVINE_TESTS)
    add_executable(${name}_replay ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/ReplayMain.cpp
                   ${PROJECT_SOURCE_DIR}/tools/quietlog/DropLibraryLog.cpp)
    target_link_libraries(${name}_replay PRIVATE ${ARG_LIBS} holvine_core)
    add_test(NAME fuzz_replay.${name}
             COMMAND ${name}_replay ${ARG_CORPUS})
  endif()
endfunction()

function(holvine_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tools/quietlog/DropLibraryLog.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} holvine_core benchmark::benchmark
                        benchmark::benchmark_main)
  set_property(GLOBAL APPEND PROPERTY HOLVINE_BENCHMARKS ${name})
endfunction()

# Adds every direct sub-folder of the current source folder that has a
# CMakeLists.txt, in name order, except the ones listed.
function(holvine_add_subfolders)
  cmake_parse_arguments(ARG "" "" "EXCEPT" ${ARGN})
  file(GLOB children CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  list(SORT children)
  foreach(child ${children})
    get_filename_component(dir ${child} DIRECTORY)
    if(NOT dir IN_LIST ARG_EXCEPT)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

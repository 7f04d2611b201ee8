# qx_add_library(<name> [DEPS <targets...>] [EXCLUDE <regex>])
# Builds every .cpp of the calling folder into one static library. A folder
# without sources yet becomes an interface library, so dependants still link.
function(qx_add_library name)
  cmake_parse_arguments(ARG "" "EXCLUDE" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# qx_unity_tests(<target> <sources...>)
# Compiles a test executable's sources a few at a time in one unit: the JSON library's and
# GoogleTest's templates are then instantiated once per unit rather than once per file, which
# makes the test build several times faster. Names at file level must therefore differ between
# the test files of one executable: what several of them need goes in a header they share. A
# source that declares a trace area stays on its own, since the area belongs to its file.
# The tests' own code is compiled without optimisation, in half the time: it only drives the
# code under test, which keeps its build's level.
function(qx_unity_tests target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  target_compile_options(${target} PRIVATE -O0)
  foreach(source ${ARGN})
    file(STRINGS ${source} area REGEX "^QX_TRACE_AREA")
    if(area)
      set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# qx_add_unit_tests(<name> <folder> [PER_CASE] [DEPS <targets...>])
# One GoogleTest executable per test folder, registered as one CTest test. PER_CASE runs
# every case in a process of its own, for tests that touch process-wide state (logging,
# the kit handle, end-to-end runs).
function(qx_add_unit_tests name folder)
  cmake_parse_arguments(ARG "PER_CASE" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  qx_unity_tests(${name} ${sources})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} qx_testsupport GTest::gtest GTest::gtest_main)
  # The timeouts only catch a hang: a busy machine running the sanitizer build may take
  # several times the usual while, and must not turn a slow case into a failure.
  if(ARG_PER_CASE)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 600)
  else()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 900)
  endif()
endfunction()

# qx_add_fuzz_target(<name> [SOURCES <files...>] [DEPS <targets...>])
# Builds tests/fuzz/<name>_fuzz.cpp (plus SOURCES) into the libFuzzer target <name>_fuzz, part
# of qx_fuzz_targets; its seeds live in tests/fuzz/corpus/<name>/. Needs -DQX_FUZZ=ON (clang).
function(qx_add_fuzz_target name)
  if(NOT QX_FUZZ)
    message(FATAL_ERROR "fuzz target ${name}: configure with -DQX_FUZZ=ON")
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name}_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/${name}_fuzz.cpp ${ARG_SOURCES})
  target_include_directories(${name}_fuzz PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name}_fuzz PRIVATE ${ARG_DEPS})
  target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
  add_dependencies(qx_fuzz_targets ${name}_fuzz)
endfunction()

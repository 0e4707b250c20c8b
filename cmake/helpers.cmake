# isoliner_library(NAME DEPS...): a library from every .cpp directly in the folder.
function(isoliner_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX ".*/main\\.cpp$")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    # Nothing written yet: an empty interface so that dependants still configure.
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# isoliner_tests(PREFIX DEPS...): one GoogleTest program per test/*_test.cpp,
# each case registered with CTest on its own. Nothing without BUILD_TESTING.
# The cases are registered once the folder's CMakeLists.txt has been read, so
# that the links and dependencies it adds to the test programs decide their
# label (isoliner_register_tests).
function(isoliner_tests prefix)
  if(NOT BUILD_TESTING)
    return()
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test/*_test.cpp)
  foreach(test ${tests})
    get_filename_component(stem ${test} NAME_WE)
    set(target ${prefix}_${stem})
    add_executable(${target} ${test})
    target_link_libraries(${target} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main Threads::Threads)
    target_compile_definitions(${target} PRIVATE
      TEST_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}"
      TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/test")
    set_property(DIRECTORY APPEND PROPERTY ISOLINER_TEST_TARGETS ${target})
  endforeach()
  get_property(scheduled DIRECTORY PROPERTY ISOLINER_TESTS_SCHEDULED)
  if(NOT scheduled)
    set_property(DIRECTORY PROPERTY ISOLINER_TESTS_SCHEDULED TRUE)
    cmake_language(DEFER CALL isoliner_register_tests)
  endif()
endfunction()

# The CTest label of a test program:
#   fault     test/fault_*_test.cpp, the real programs under faults;
#   terminal  runs a program of the build (it depends on one) and is linked
#             with testing_terminal: programs on pseudo-terminals;
#   program   runs a program of the build, on pipes;
#   unit      the rest: fast, starting none of the programs.
function(isoliner_test_label target out)
  get_target_property(source ${target} SOURCES)
  get_filename_component(stem "${source}" NAME_WE)
  get_target_property(links ${target} LINK_LIBRARIES)
  get_target_property(dependencies ${target} MANUALLY_ADDED_DEPENDENCIES)
  if(stem MATCHES "^fault_")
    set(${out} fault PARENT_SCOPE)
  elseif(dependencies AND testing_terminal IN_LIST links)
    set(${out} terminal PARENT_SCOPE)
  elseif(dependencies)
    set(${out} program PARENT_SCOPE)
  else()
    set(${out} unit PARENT_SCOPE)
  endif()
endfunction()

# Registers the cases of the folder's test programs with their labels. A case
# named DISABLED_* is a long sweep, registered on its own: with
# ISOLINER_LONG_TESTS it runs under the label long alone, else it is listed
# as disabled.
function(isoliner_register_tests)
  get_property(targets DIRECTORY PROPERTY ISOLINER_TEST_TARGETS)
  foreach(target ${targets})
    isoliner_test_label(${target} label)
    set(environment "ISOLINER_BIN=${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_FILTER "-*.DISABLED_*:DISABLED_*"
      PROPERTIES LABELS ${label} ENVIRONMENT "${environment}")
    get_target_property(source ${target} SOURCES)
    set(pattern "^TEST(_F)?\\(([A-Za-z0-9_]+), *DISABLED_([A-Za-z0-9_]+)\\).*")
    file(STRINGS "${source}" lines REGEX "${pattern}")
    foreach(line ${lines})
      string(REGEX REPLACE "${pattern}" "\\2" suite "${line}")
      string(REGEX REPLACE "${pattern}" "\\3" case "${line}")
      add_test(NAME ${suite}.${case}
               COMMAND ${target} --gtest_filter=${suite}.DISABLED_${case} --gtest_also_run_disabled_tests)
      if(ISOLINER_LONG_TESTS)
        set_tests_properties(${suite}.${case} PROPERTIES LABELS long TIMEOUT 36000 ENVIRONMENT "${environment}")
      else()
        set_tests_properties(${suite}.${case} PROPERTIES DISABLED TRUE)
      endif()
    endforeach()
  endforeach()
endfunction()

# isoliner_benchmarks(PREFIX DEPS...): one Google Benchmark program per
# bench/*_bench.cpp. Nothing without BUILD_TESTING.
function(isoliner_benchmarks prefix)
  if(NOT BUILD_TESTING)
    return()
  endif()
  file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*_bench.cpp)
  foreach(bench ${benches})
    get_filename_component(stem ${bench} NAME_WE)
    add_executable(${prefix}_${stem} ${bench})
    target_link_libraries(${prefix}_${stem} PRIVATE ${ARGN} benchmark::benchmark Threads::Threads)
  endforeach()
endfunction()

# isoliner_program(NAME DEPS...): the program from main.cpp, once it exists;
# `cmake --install` puts it in bin/.
function(isoliner_program name)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
    add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
    target_link_libraries(${name} PRIVATE ${ARGN})
    install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endfunction()

# isoliner_hot(NAME): the library holds the contour run's inner loops and is
# compiled at -O3 in every optimised build, RelWithDebInfo included (about
# 15 % fewer cycles for the run; without fast-math no result changes). The
# rest, where the run spends no time, keeps the build type's level.
function(isoliner_hot name)
  target_compile_options(${name} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O3>)
endfunction()

# isoliner_false_warning(WARNING SOURCE...): g++ warns falsely about these
# files (say why where it is called); -Wno-WARNING for them alone.
function(isoliner_false_warning warning)
  set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS $<$<CXX_COMPILER_ID:GNU>:-Wno-${warning}>)
endfunction()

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
# each case registered with CTest on its own.
function(isoliner_tests prefix)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test/*_test.cpp)
  foreach(test ${tests})
    get_filename_component(stem ${test} NAME_WE)
    set(target ${prefix}_${stem})
    add_executable(${target} ${test})
    target_link_libraries(${target} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main Threads::Threads)
    target_compile_definitions(${target} PRIVATE
      TEST_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}"
      TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/test")
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "ISOLINER_BIN=${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
  endforeach()
endfunction()

# isoliner_benchmarks(PREFIX DEPS...): one Google Benchmark program per bench/*_bench.cpp.
function(isoliner_benchmarks prefix)
  file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*_bench.cpp)
  foreach(bench ${benches})
    get_filename_component(stem ${bench} NAME_WE)
    add_executable(${prefix}_${stem} ${bench})
    target_link_libraries(${prefix}_${stem} PRIVATE ${ARGN} benchmark::benchmark Threads::Threads)
  endforeach()
endfunction()

# isoliner_program(NAME DEPS...): the program from main.cpp, once it exists.
function(isoliner_program name)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
    add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
    target_link_libraries(${name} PRIVATE ${ARGN})
  endif()
endfunction()

# isoliner_hot(NAME): the library holds the contour run's inner loops and is
# compiled at -O3 in the optimised builds (about 15 % fewer cycles for the
# run; without fast-math no result changes). Not project-wide: GCC 12 warns
# falsely at -O3 in some std::string code, and warnings are errors.
function(isoliner_hot name)
  target_compile_options(${name} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O3>)
endfunction()

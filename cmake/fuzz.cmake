# Fuzz targets. Every <folder>/fuzz/*_fuzz.cpp defines LLVMFuzzerTestOneInput
# and checks its invariants with explicit traps.
#
# -DISOLINER_FUZZ=ON (with clang): each target becomes a libFuzzer program
# under AddressSanitizer and UndefinedBehaviorSanitizer, and every library
# is built with coverage instrumentation. Only the fuzzers are meant to be
# built there (target "fuzzers"); tools/fuzz.sh drives them.
#
# Otherwise: each target links the plain replay main (testing_fuzz_replay), which runs it over
# every file of its saved corpus fuzz/corpus/<name>/, registered with CTest,
# so the normal build keeps every interesting and every once-crashing input
# (label fuzz-replay). Neither without BUILD_TESTING.

option(ISOLINER_FUZZ "Build the fuzz targets as libFuzzer programs (needs clang)" OFF)

if(ISOLINER_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ISOLINER_FUZZ needs clang++ (-DCMAKE_CXX_COMPILER=clang++)")
  endif()
  # Libraries carry coverage for the fuzzer; any fault aborts at once.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(ISOLINER_FUZZ=1)
endif()

if(NOT TARGET fuzzers)
  add_custom_target(fuzzers)
endif()

# isoliner_fuzzers(PREFIX LIBS...): one program PREFIX_<stem> per
# fuzz/<stem>.cpp, linked with LIBS and testing_fuzz (testing/fuzz.h); its corpus is fuzz/corpus/<stem without
# "_fuzz">/. An entry of LIBS ending in .cpp is a source of the folder that is
# compiled into the fuzzers instead, for a target that needs one file of a
# library whose other files clang cannot build.
function(isoliner_fuzzers prefix)
  if(NOT BUILD_TESTING)
    return()
  endif()
  set(libraries ${ARGN})
  set(extra_sources ${ARGN})
  list(FILTER libraries EXCLUDE REGEX "\\.cpp$")
  list(FILTER extra_sources INCLUDE REGEX "\\.cpp$")
  list(TRANSFORM extra_sources PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*_fuzz.cpp)
  foreach(source ${sources})
    get_filename_component(stem ${source} NAME_WE)
    string(REGEX REPLACE "_fuzz$" "" name ${stem})
    set(target ${prefix}_${stem})
    set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${name})
    add_executable(${target} ${source} ${extra_sources})
    target_link_libraries(${target} PRIVATE ${libraries} testing_fuzz)
    if(ISOLINER_FUZZ)
      target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    else()
      target_link_libraries(${target} PRIVATE testing_fuzz_replay)
      add_test(NAME ${target} COMMAND ${target} ${corpus})
      set_tests_properties(${target} PROPERTIES LABELS fuzz-replay)
    endif()
    add_dependencies(fuzzers ${target})
    set_property(GLOBAL APPEND PROPERTY ISOLINER_FUZZ_MANIFEST "${target} ${corpus}")
  endforeach()
endfunction()

# The list of fuzzers and their corpus folders, one "target corpus" a line,
# written once every folder has been configured (read by tools/fuzz.sh).
function(isoliner_write_fuzz_manifest)
  get_property(lines GLOBAL PROPERTY ISOLINER_FUZZ_MANIFEST)
  list(JOIN lines "\n" text)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzzers.txt "${text}\n")
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL isoliner_write_fuzz_manifest)

# Shared build rules for our own targets.

set(VARNOLOL_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Wunused -Woverloaded-virtual -Wimplicit-fallthrough -Wno-missing-field-initializers
    # GCC 12 misreports coroutine frames allocated by Asio's own operator new.
    -Wno-mismatched-new-delete -Werror)

# Compile-wide settings of the Asio/Beast separate compilation.
set(VARNOLOL_ASIO_DEFINITIONS BOOST_ASIO_SEPARATE_COMPILATION BOOST_ASIO_NO_DEPRECATED
    BOOST_BEAST_SEPARATE_COMPILATION BOOST_BEAST_USE_STD_STRING_VIEW)

# The heavy headers most translation units pull in.
set(VARNOLOL_PCH_HEADERS <boost/asio/awaitable.hpp> <boost/asio/co_spawn.hpp>
    <boost/asio/io_context.hpp> <boost/asio/steady_timer.hpp> <boost/asio/strand.hpp>
    <boost/asio/use_awaitable.hpp> <nlohmann/json.hpp> <string> <vector> <memory> <functional>)

function(varnolol_target_options target)
  target_compile_options(${target} PRIVATE ${VARNOLOL_WARNINGS})
  target_compile_definitions(${target} PUBLIC ${VARNOLOL_ASIO_DEFINITIONS})
endfunction()

# varnolol_core_module(<name> SOURCES ... [DEPS ...] [PCH])
# Builds src/core/<name> as the static library core_<name>.
function(varnolol_core_module name)
  cmake_parse_arguments(M "PCH" "" "SOURCES;DEPS" ${ARGN})
  set(target core_${name})
  add_library(${target} STATIC ${M_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src/core)
  target_link_libraries(${target} PUBLIC ${M_DEPS})
  varnolol_target_options(${target})
  if(M_PCH)
    target_precompile_headers(${target} REUSE_FROM core_pch)
  endif()
  set_property(GLOBAL APPEND PROPERTY VARNOLOL_CORE_MODULES ${target})
endfunction()

# Asio's and Beast's heavy template code compiles several times slower with
# the sanitizers' instrumentation; the translation units that are mostly
# library code are built without it (and without their target's precompiled
# header, whose flags differ).
function(varnolol_without_sanitizers)
  if(VARNOLOL_SANITIZE)
    set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
      PROPERTIES COMPILE_OPTIONS "-fno-sanitize=all" SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()

# varnolol_test(<name> SOURCES ... DEPS ... [LABELS ...] [COST <n>])
# One CTest entry per test program: the whole program runs in one process
# (ctest -R <name>; one case with <name> --gtest_filter=<Suite.Case>). A
# process per case cost more than the cases themselves: every start of a
# sanitised program maps its shadow memory and ends with a leak scan. COST
# starts the long programs first, so they do not trail the run.
function(varnolol_test name)
  cmake_parse_arguments(T "" "COST" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_DEPS} test_support GTest::gtest GTest::gmock GTest::gtest_main)
  varnolol_target_options(${name})
  # The heavy headers every test includes, compiled once for all of them.
  target_precompile_headers(${name} REUSE_FROM test_support)
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  if(T_COST)
    set_tests_properties(${name} PROPERTIES COST ${T_COST})
  endif()
endfunction()

# Small helpers shared by every folder's CMakeLists.txt.

# torvane_library(name SOURCES ... [LIBS ...])
# One static library per subsystem folder.
function(torvane_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  if(A_LIBS)
    target_link_libraries(${name} PUBLIC ${A_LIBS})
  endif()
endfunction()

# torvane_test(name SOURCES ... [LIBS ...])
# A GoogleTest program registered with ctest. Every test runs headless, with
# the source tree, the staged home and the shared vendor data reachable
# through compile-time paths.
function(torvane_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    TORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TORVANE_STAGE_HOME="${TORVANE_STAGE_HOME}"
    TORVANE_TEST_FORMS="${TORVANE_TEST_FORMS}"
    TORVANE_SHARED_DATA="${TORVANE_SHARED_DATA}"
    TORVANE_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 600)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "TORVANE_HEADLESS=1" TIMEOUT ${A_TIMEOUT})
  add_dependencies(${name} stage)
  if(TARGET stage_testforms)
    add_dependencies(${name} stage_testforms)
  endif()
endfunction()

# torvane_stage(target): marks a target whose output belongs in the staged home.
function(torvane_stage target)
  set_property(GLOBAL APPEND PROPERTY TORVANE_STAGE_TARGETS ${target})
endfunction()

# torvane_window_program(target): a program that may open a real window. It
# exports its symbols for the SDL backend module it loads then, and builds
# that module with it.
function(torvane_window_program target)
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  add_dependencies(${target} torvane_sdl)
endfunction()

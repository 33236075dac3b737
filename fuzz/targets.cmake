# The libFuzzer targets of this folder and the libraries they link. Read by
# fuzz/CMakeLists.txt (the clang build of `make fuzz`) and by tests/fuzz (the
# same targets as plain programs that replay their kept inputs under ctest).
# shell, first, is the interpreter and all it links.
file(GLOB TORVANE_FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/fuzz_*.cpp)
list(SORT TORVANE_FUZZ_SOURCES)
set(TORVANE_FUZZ_LIBS)
foreach(lib shell twform importer converter engine store screen installcore platform)
  if(TARGET ${lib})
    list(APPEND TORVANE_FUZZ_LIBS ${lib})
  endif()
endforeach()

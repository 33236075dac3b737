# Checks that a program links no code of the screen library.
# Run as: cmake -DPROGRAM=<file> -P check_symbols.cmake
execute_process(COMMAND nm -C ${PROGRAM} OUTPUT_VARIABLE _symbols RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "nm could not read ${PROGRAM}")
endif()
string(REGEX MATCHALL "[^\n]*screen::[^\n]*" _screen "${_symbols}")
if(_screen)
  list(LENGTH _screen _n)
  list(GET _screen 0 _first)
  message(FATAL_ERROR "${PROGRAM} links ${_n} symbols of the screen library, first: ${_first}")
endif()
message(STATUS "${PROGRAM} links no screen code")

# libmovira.so exports the ten ql functions and nothing else.
# Run with -DLIBRARY=<path of the shared library>.
execute_process(COMMAND nm -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(exported)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.* " "" name "${line}")
  list(APPEND exported ${name})
endforeach()
list(SORT exported)
set(expected qlClose qlGetFrame qlGetFrameByteSize qlGetFrameCount qlGetFrameRate
             qlGetHeight qlGetTime qlGetWidth qlOpen qlSetPositionFrame)
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "exported: ${exported}\nexpected: ${expected}")
endif()

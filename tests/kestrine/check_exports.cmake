# Compares the dynamic symbols a library defines with its interface.
# Usage: cmake -DNM=<nm> -DLIBRARY=<lib.so> -P check_exports.cmake
set(expected
  tbAddKeyFrame tbClose tbDeleteSequence tbGetCurrentPos tbGetCurrentSeqData
  tbGetKeyFrameCount tbGetKeyFrameName tbGetKeyFramePosition tbGetSequenceCount
  tbGetSequenceName tbLoadSequence tbOpen tbSave tbSaveSequence)
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(found)
foreach(line IN LISTS lines)
  # "<address> <type> <name>"; absolute (A) entries are version nodes, not code.
  if(line MATCHES "^[0-9a-fA-F]+ ([A-Za-z]) ([^ @]+)" AND NOT CMAKE_MATCH_1 STREQUAL "A")
    list(APPEND found ${CMAKE_MATCH_2})
  endif()
endforeach()
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "exported: ${found}\nexpected: ${expected}")
endif()

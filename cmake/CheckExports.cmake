# A shared library exports exactly the functions its public header declares
# (a leaked C++ or dependency symbol could bind to another copy in the
# calling program), and its version script lets every one of them out.
# Usage: cmake -DLIBRARY=<lib.so> -DHEADER=<public header> [-DMAP=<version
#        script>] [-DNM=<nm>] -P CheckExports.cmake
cmake_minimum_required(VERSION 3.20)
if(NOT NM)
  set(NM nm)
endif()

# Declared: lines that begin with the header's export macro (FOO_API) and
# end their declaration with the function's name before "(".
file(READ ${HEADER} header)
string(REGEX MATCHALL "(^|\n)[A-Z][A-Z0-9_]*_API [^;(#]*\\(" declarations "${header}")
set(declared)
foreach(declaration IN LISTS declarations)
  string(REGEX REPLACE ".*[^A-Za-z0-9_]([A-Za-z_][A-Za-z0-9_]*)[ \t]*\\($" "\\1" name "${declaration}")
  list(APPEND declared ${name})
endforeach()
if(NOT declared)
  message(FATAL_ERROR "no exported declarations found in ${HEADER}")
endif()

# Exported: defined dynamic symbols; absolute (A) entries are version nodes,
# not code, and "@VERSION" suffixes are dropped.
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(exported)
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) ([^ @]+)" AND NOT CMAKE_MATCH_1 STREQUAL "A")
    list(APPEND exported ${CMAKE_MATCH_2})
  endif()
endforeach()

list(SORT declared)
list(SORT exported)
if(NOT exported STREQUAL declared)
  message(FATAL_ERROR "${LIBRARY}\nexported: ${exported}\ndeclared: ${declared}")
endif()

# The version script: every declared function matches a global pattern, and
# every plain name there is declared (the two lists cannot drift apart).
if(MAP)
  file(READ ${MAP} map)
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" map "${map}")
  if(NOT map MATCHES "global:([^}]*)local:")
    message(FATAL_ERROR "no global section in ${MAP}")
  endif()
  string(REGEX MATCHALL "[^; \t\n]+" patterns "${CMAKE_MATCH_1}")
  foreach(pattern IN LISTS patterns)
    if(NOT pattern MATCHES "[*?]" AND NOT pattern IN_LIST declared)
      message(FATAL_ERROR "${MAP} lets out ${pattern}, which ${HEADER} does not declare")
    endif()
  endforeach()
  foreach(name IN LISTS declared)
    set(covered FALSE)
    foreach(pattern IN LISTS patterns)
      string(REPLACE "*" ".*" regex "${pattern}")
      string(REPLACE "?" "." regex "${regex}")
      if(name MATCHES "^${regex}$")
        set(covered TRUE)
      endif()
    endforeach()
    if(NOT covered)
      message(FATAL_ERROR "${MAP} keeps ${name} in, which ${HEADER} declares")
    endif()
  endforeach()
endif()

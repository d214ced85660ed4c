# tamber_install_library(<target> HEADER <path> PC_NAME <name> DESCRIPTION <text> [REQUIRES_PRIVATE <pkgs>])
# Installs a shared library, its one public header and a pkg-config file.
function(tamber_install_library target)
  cmake_parse_arguments(ARG "" "HEADER;PC_NAME;DESCRIPTION;REQUIRES_PRIVATE" "" ${ARGN})
  set_target_properties(${target} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    PUBLIC_HEADER ${ARG_HEADER})
  install(TARGETS ${target}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  # The .pc file locates the prefix relative to itself, so an installed tree
  # can be moved (and tests can install into a scratch prefix).
  file(RELATIVE_PATH PC_PREFIX_FROM_PCDIR "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
  set(PC_NAME ${ARG_PC_NAME})
  set(PC_DESCRIPTION ${ARG_DESCRIPTION})
  set(PC_REQUIRES_PRIVATE ${ARG_REQUIRES_PRIVATE})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/library.pc.in
                 ${CMAKE_CURRENT_BINARY_DIR}/${ARG_PC_NAME}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${ARG_PC_NAME}.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()

# tamber_add_gtest(<name> SOURCES <files...> LIBS <libs...> [NO_MAIN] [TIMEOUT <s>]
#                  [LABELS <labels>] [ENVIRONMENT <VAR=value...>])
# One GoogleTest executable, its cases registered one by one with CTest.
# NO_MAIN: the sources bring their own main() (GUI tests set up the toolkit).
function(tamber_add_gtest name)
  cmake_parse_arguments(ARG "NO_MAIN" "TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest Threads::Threads)
  if(NOT ARG_NO_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  set(props TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  if(ARG_ENVIRONMENT)
    list(APPEND props ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# tamber_add_exports_test(<library target> NAME <test> [LABELS <labels>])
# The library exports exactly what its public header declares, and its
# version script agrees. Header and script are the ones the library is
# built with (its PUBLIC_HEADER and the .map in its LINK_DEPENDS).
function(tamber_add_exports_test target)
  cmake_parse_arguments(ARG "" "NAME" "LABELS" ${ARGN})
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(header ${target} PUBLIC_HEADER)
  get_target_property(depends ${target} LINK_DEPENDS)
  list(FILTER depends INCLUDE REGEX "\\.map$")
  if(NOT header OR NOT depends)
    message(FATAL_ERROR "${target}: no public header or version script to check against")
  endif()
  if(NOT IS_ABSOLUTE ${header})
    set(header ${dir}/${header})
  endif()
  add_test(NAME ${ARG_NAME}
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DLIBRARY=$<TARGET_FILE:${target}>
            -DHEADER=${header} -DMAP=${depends}
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckExports.cmake)
  if(ARG_LABELS)
    set_tests_properties(${ARG_NAME} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()

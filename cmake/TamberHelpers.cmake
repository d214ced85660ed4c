# tamber_install_library(<target> HEADER <path> [CXX_HEADER <path>] PC_NAME <name> DESCRIPTION <text>
#                        [REQUIRES_PRIVATE <pkgs>])
# Installs a shared library, its one public C header, beside it the C++
# owners' header (CXX_HEADER, header-only) and a pkg-config file.
function(tamber_install_library target)
  cmake_parse_arguments(ARG "" "HEADER;CXX_HEADER;PC_NAME;DESCRIPTION;REQUIRES_PRIVATE" "" ${ARGN})
  set_target_properties(${target} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    PUBLIC_HEADER ${ARG_HEADER})
  install(TARGETS ${target}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  if(ARG_CXX_HEADER)
    install(FILES ${ARG_CXX_HEADER} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  endif()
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
#                  [LABELS <labels>] [ENVIRONMENT <VAR=value...>] [PREFIX <text>]
#                  [FILTER <gtest filter>] [RESOURCE_LOCK <name>])
# One GoogleTest executable, its cases registered one by one with CTest.
# NO_MAIN: the sources bring their own main() (GUI tests set up the toolkit).
# PREFIX: put before every case's name (for shared test sources).
# FILTER: only the cases it selects are registered (others run elsewhere).
# RESOURCE_LOCK: cases holding the same lock never run at once.
function(tamber_add_gtest name)
  cmake_parse_arguments(ARG "NO_MAIN" "TIMEOUT;PREFIX;FILTER;RESOURCE_LOCK" "SOURCES;LIBS;LABELS;ENVIRONMENT"
    ${ARGN})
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
  if(ARG_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  set(filter)
  if(ARG_FILTER)
    set(filter TEST_FILTER "${ARG_FILTER}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${ARG_PREFIX}" ${filter}
    PROPERTIES ${props})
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

# tamber_add_fuzz(<name> SOURCES <files...> LIBS <libs...> CORPUS <dir>
#                 [RUNS <n>] [ARGS <libFuzzer options...>] [TIMEOUT <s>]
#                 [REPLAY_LIBS <libs...>] [NO_REPLAY])
# A libFuzzer target over the committed corpus. In the clang build with
# TAMBER_FUZZ: <name> built with -fsanitize=fuzzer and a bounded run (RUNS
# inputs, fixed seed) registered as the test <name>; new inputs go to a
# scratch folder in the build tree, never into the corpus. In every build:
# <name>_replay, a GoogleTest that runs each corpus file through the target
# (linked with REPLAY_LIBS, default LIBS); NO_REPLAY when the suite replays
# the corpus its own way.
function(tamber_add_fuzz name)
  cmake_parse_arguments(ARG "NO_REPLAY" "CORPUS;RUNS;TIMEOUT" "SOURCES;LIBS;ARGS;REPLAY_LIBS" ${ARGN})
  if(NOT ARG_RUNS)
    set(ARG_RUNS 20000)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  if(NOT ARG_REPLAY_LIBS)
    set(ARG_REPLAY_LIBS ${ARG_LIBS})
  endif()
  if(TAMBER_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set(scratch ${CMAKE_CURRENT_BINARY_DIR}/${name}-scratch)
    file(MAKE_DIRECTORY ${scratch})
    add_test(NAME ${name}
      COMMAND ${name} -runs=${ARG_RUNS} -seed=1 ${ARG_ARGS}
              -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/ ${scratch} ${ARG_CORPUS})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  endif()
  if(NOT ARG_NO_REPLAY)
    tamber_add_gtest(${name}_replay PREFIX "${name}."
      SOURCES ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/FuzzReplayTest.cpp
      LIBS ${ARG_REPLAY_LIBS} tamber_testsupport)
    target_compile_definitions(${name}_replay PRIVATE FUZZ_CORPUS_DIR="${ARG_CORPUS}")
  endif()
endfunction()

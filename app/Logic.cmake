# ---- tamber_logic: the toolkit-free logic of playing live ------------------
# Frame clock, stream output, drag editing and the performance model as plain C++ (no wxWidgets, no
# OpenGL), so the window's and canvas's handlers stay thin glue and the logic
# is tested on its own (tests/logic). Included by the top level whether or not
# the program is built, so the sanitizer build (which leaves the toolkit out)
# builds and tests it too.
set(logic_dir ${CMAKE_CURRENT_LIST_DIR})
add_library(tamber_logic STATIC
  ${logic_dir}/BitmapRows.cpp
  ${logic_dir}/CommandLine.cpp
  ${logic_dir}/SettingNumber.cpp
  ${logic_dir}/FrameClock.cpp
  ${logic_dir}/KeyframePosition.cpp
  ${logic_dir}/FramePacer.cpp
  ${logic_dir}/FrameAhead.cpp
  ${logic_dir}/FrameAheadPresenter.cpp
  ${logic_dir}/FrameAheadWorker.cpp
  ${logic_dir}/FrameMemory.cpp
  ${logic_dir}/MemoryLimit.cpp
  ${logic_dir}/StreamOutput.cpp
  ${logic_dir}/StretchRows.cpp
  ${logic_dir}/PerformanceActions.cpp
  ${logic_dir}/Performance.cpp
  ${logic_dir}/Commands.cpp
  ${logic_dir}/OscRemote.cpp
  ${logic_dir}/MidiMap.cpp
  ${logic_dir}/MidiClock.cpp
  ${logic_dir}/EventTime.cpp
  ${PROJECT_SOURCE_DIR}/display/DragEdit.cpp)
target_include_directories(tamber_logic PUBLIC
  ${logic_dir}
  ${PROJECT_SOURCE_DIR}/display
  ${PROJECT_SOURCE_DIR}/sequence/kestrine)
# The stream output sends through Vantel (stream/ is added before this).
target_link_libraries(tamber_logic PUBLIC libvantel libmovira libkestrine Threads::Threads)
# File names in the libraries' wide form (common/WideUtf8.h).
target_link_libraries(tamber_logic PUBLIC tamber_common)
set_property(SOURCE ${logic_dir}/CommandLine.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS TAMBER_VERSION="${PROJECT_VERSION}")
# The remote control reads OSC through liblo.
pkg_check_modules(LIBLO REQUIRED IMPORTED_TARGET liblo)
target_link_libraries(tamber_logic PUBLIC PkgConfig::LIBLO)
# The tempo session (Ableton Link, header-only on standalone Asio) in a
# library of its own: only LinkClock.cpp sees its headers.
find_package(AbletonLink CONFIG REQUIRED)
add_library(tamber_link STATIC ${logic_dir}/LinkClock.cpp)
target_include_directories(tamber_link PUBLIC ${logic_dir})
target_link_libraries(tamber_link PRIVATE Ableton::Link)
if(TAMBER_SANITIZE)
  # Any peer can hand the session a timeline on which the library's own beat
  # arithmetic overflows (ableton/link/Beats.hpp); its reports are let
  # through, not fatal, in the one file that holds its code, so the link
  # tests can suppress exactly those (tests/link/link_ubsan.supp) and still
  # stop at any fault of Tamber's own.
  set_property(SOURCE ${logic_dir}/LinkClock.cpp APPEND PROPERTY
    COMPILE_OPTIONS -fsanitize-recover=signed-integer-overflow)
endif()
# MIDI in and out through RtMidi (ALSA sequencer or JACK), in a library of
# its own: only MidiInput.cpp sees its header.
# JACK's own library only to quiet its messages while no server runs.
pkg_check_modules(RTMIDI REQUIRED IMPORTED_TARGET rtmidi)
pkg_check_modules(JACK REQUIRED IMPORTED_TARGET jack)
add_library(tamber_midi STATIC ${logic_dir}/MidiInput.cpp)
target_link_libraries(tamber_midi PUBLIC tamber_logic PRIVATE PkgConfig::RTMIDI PkgConfig::JACK)
# ---- end of tamber_logic ---------------------------------------------------

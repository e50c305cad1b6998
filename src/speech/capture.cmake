# The microphone side: input stream, resampler, recording, listener, WAV.
pkg_check_modules(PORTAUDIO REQUIRED IMPORTED_TARGET portaudio-2.0)
target_sources(olix_speech PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/capture_gate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/capture_library.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/listener.cpp
  ${CMAKE_CURRENT_LIST_DIR}/microphone.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pending_gate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/record_loop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/recorder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resampler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ring_buffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stream_watch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wav.cpp)
# Each resampled sample is a product and a separate sum, never a fused one.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/resampler.cpp
  PROPERTIES COMPILE_OPTIONS -ffp-contract=off)
target_link_libraries(olix_speech PRIVATE PkgConfig::PORTAUDIO)

# Tests of this side are added here.
olix_test(capture_test
  SOURCES capture_convert_test.cpp resampler_test.cpp wav_test.cpp ring_buffer_test.cpp
          recorder_test.cpp listener_test.cpp stream_watch_test.cpp
  LIBS olix_speech)
# Real capture from a private sound server's null sink.
find_program(OLIX_PULSEAUDIO pulseaudio REQUIRED)
find_program(OLIX_PACAT pacat REQUIRED)
find_program(OLIX_PACTL pactl REQUIRED)
find_program(OLIX_SOX sox REQUIRED)
olix_test(capture_pulse_test SOURCES capture_pulse_test.cpp LIBS olix_speech)
target_compile_definitions(capture_pulse_test PRIVATE
  OLIX_PULSEAUDIO="${OLIX_PULSEAUDIO}" OLIX_PACAT="${OLIX_PACAT}" OLIX_PACTL="${OLIX_PACTL}"
  OLIX_SOX="${OLIX_SOX}")
# The same through the real voice-activity gate and runtime.
find_program(OLIX_ESPEAK espeak-ng REQUIRED)
olix_test(capture_gate_test SOURCES capture_gate_test.cpp LIBS olix_speech)
target_compile_definitions(capture_gate_test PRIVATE
  OLIX_PULSEAUDIO="${OLIX_PULSEAUDIO}" OLIX_PACAT="${OLIX_PACAT}" OLIX_PACTL="${OLIX_PACTL}"
  OLIX_SOX="${OLIX_SOX}" OLIX_ESPEAK="${OLIX_ESPEAK}"
  OLIX_RUNTIME_DIR="${CMAKE_SOURCE_DIR}/.cache/runtime")
# The dictation and listener commands over the same server.
olix_test(capture_commands_test SOURCES capture_commands_test.cpp LIBS olix_app)
target_compile_definitions(capture_commands_test PRIVATE
  OLIX_PULSEAUDIO="${OLIX_PULSEAUDIO}" OLIX_PACAT="${OLIX_PACAT}" OLIX_PACTL="${OLIX_PACTL}"
  OLIX_SOX="${OLIX_SOX}")
# The real program in a fresh profile without a network: the files it comes
# with, the gate, the listener, and what the runtime leaves behind.
olix_test(offline_start_test STARTS_OLIX SOURCES offline_start_test.cpp
          LIBS olix_common CURL::libcurl nlohmann_json::nlohmann_json)
target_compile_definitions(offline_start_test PRIVATE
  OLIX_PULSEAUDIO="${OLIX_PULSEAUDIO}" OLIX_PACAT="${OLIX_PACAT}" OLIX_PACTL="${OLIX_PACTL}"
  OLIX_SOX="${OLIX_SOX}")

# The runtime, its sessions and the speech models: the real ONNX Runtime on the
# real voice-activity model and on small models generated here at build time.
set(OLIX_RUNTIME_DIR ${CMAKE_SOURCE_DIR}/.cache/runtime)
set(OLIX_TEST_MODELS ${CMAKE_CURRENT_BINARY_DIR}/inference-models)
set(OLIX_FIXTURES ${CMAKE_SOURCE_DIR}/tests/fixtures)

add_custom_command(
  OUTPUT ${OLIX_TEST_MODELS}/speech/good/vocab.txt
  COMMAND /usr/bin/python3 ${OLIX_FIXTURES}/make_speech_models.py ${OLIX_TEST_MODELS}/speech
  DEPENDS ${OLIX_FIXTURES}/make_speech_models.py ${OLIX_FIXTURES}/onnx_fixture.py
  COMMENT "Generating test speech models")
add_custom_command(
  OUTPUT ${OLIX_TEST_MODELS}/vad/echo.onnx
  COMMAND /usr/bin/python3 ${OLIX_FIXTURES}/make_vad_models.py ${OLIX_TEST_MODELS}/vad
  DEPENDS ${OLIX_FIXTURES}/make_vad_models.py ${OLIX_FIXTURES}/onnx_fixture.py
  COMMENT "Generating test voice-activity models")
add_custom_target(inference_test_models
  DEPENDS ${OLIX_TEST_MODELS}/speech/good/vocab.txt ${OLIX_TEST_MODELS}/vad/echo.onnx)

function(olix_inference_test name library)
  olix_test(${name} SOURCES ${name}.cpp LIBS ${library})
  target_compile_definitions(${name} PRIVATE
    OLIX_RUNTIME_DIR="${OLIX_RUNTIME_DIR}"
    OLIX_SPEECH_MODELS="${OLIX_TEST_MODELS}/speech"
    OLIX_VAD_MODELS="${OLIX_TEST_MODELS}/vad")
  add_dependencies(${name} inference_test_models)
endfunction()

olix_inference_test(inference_session_test olix_inference)
olix_inference_test(speech_model_test olix_speech)
olix_inference_test(inference_transcription_test olix_speech)
olix_inference_test(vad_test olix_speech)

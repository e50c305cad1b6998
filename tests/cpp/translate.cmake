# Language detection and the translator's text side: tokenizer file,
# sub-word tokenization, detokenisation and the next-token choice.
olix_test(translate_text_test
          SOURCES translate_tokenizer_file_test.cpp translate_tokenize_test.cpp
                  translate_argmax_test.cpp translate_bpe_merge_test.cpp
          LIBS olix_translate)
olix_test(language_detection_test SOURCES language_detection_test.cpp LIBS olix_translate)
# The detect_lang command; the remembered language is process-wide.
olix_test(language_command_test SOURCES language_command_test.cpp
          LIBS olix_app nlohmann_json::nlohmann_json)

# The translator's cells, files and settings, without a runtime; its hub on
# loopback.
olix_test(translator_cells_test SOURCES translator_cells_test.cpp
          LIBS olix_translate PkgConfig::LIBSSL PkgConfig::LIBCRYPTO)

# The translator on the real runtime, with small models generated here.
set(OLIX_TRANSLATOR_MODELS ${CMAKE_CURRENT_BINARY_DIR}/translator-models)
add_custom_command(
  OUTPUT ${OLIX_TRANSLATOR_MODELS}/good/decoder.onnx
  COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/fixtures/make_translator_models.py
          ${OLIX_TRANSLATOR_MODELS}
  DEPENDS ${CMAKE_SOURCE_DIR}/tests/fixtures/make_translator_models.py
          ${CMAKE_SOURCE_DIR}/tests/fixtures/onnx_fixture.py
  COMMENT "Generating test translator models")
add_custom_target(translator_test_models DEPENDS ${OLIX_TRANSLATOR_MODELS}/good/decoder.onnx)
olix_test(translator_model_test SOURCES translator_model_test.cpp LIBS olix_translate)
target_compile_definitions(translator_model_test PRIVATE
  OLIX_RUNTIME_DIR="${CMAKE_SOURCE_DIR}/.cache/runtime"
  OLIX_TRANSLATOR_MODELS="${OLIX_TRANSLATOR_MODELS}")
add_dependencies(translator_model_test translator_test_models)

# The translate_text command; nothing records the translator's directory here.
olix_test(translator_command_test SOURCES translator_command_test.cpp
          LIBS olix_app nlohmann_json::nlohmann_json)

# The real program translating with the generated models, its hub on loopback.
olix_test(translator_process_test STARTS_OLIX SOURCES translator_process_test.cpp
          LIBS CURL::libcurl nlohmann_json::nlohmann_json PkgConfig::LIBSSL PkgConfig::LIBCRYPTO)
target_compile_definitions(translator_process_test PRIVATE
  OLIX_TRANSLATOR_MODELS="${OLIX_TRANSLATOR_MODELS}")
add_dependencies(translator_process_test translator_test_models)
target_compile_definitions(translator_process_test PRIVATE
  OLIX_SPEECH_MODELS="${OLIX_TEST_MODELS}/speech")
# A listener on a private sound server, for a grab while translations wait.
target_compile_definitions(translator_process_test PRIVATE
  OLIX_PULSEAUDIO="${OLIX_PULSEAUDIO}" OLIX_PACAT="${OLIX_PACAT}" OLIX_PACTL="${OLIX_PACTL}"
  OLIX_SOX="${OLIX_SOX}")
add_dependencies(translator_process_test inference_test_models)

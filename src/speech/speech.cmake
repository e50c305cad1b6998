# The speech models: speech model, transcription, voice-activity gate.
target_sources(olix_speech PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/speech_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/speech_model_access.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transcription.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vad.cpp)

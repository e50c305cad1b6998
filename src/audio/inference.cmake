# The runtime and models side: sessions, speech model, transcription, gate.
target_sources(olix_audio PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/vad.cpp)

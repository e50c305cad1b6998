# The runtime and models side: sessions, speech model, transcription, gate.
target_sources(olix_audio PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ort_api.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ort_runtime.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sha256.cpp
  ${CMAKE_CURRENT_LIST_DIR}/speech_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/speech_model_access.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transcription.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vad.cpp)
if(NOT TARGET PkgConfig::LIBCRYPTO)
  pkg_check_modules(LIBCRYPTO REQUIRED IMPORTED_TARGET libcrypto)
endif()
# The runtime library is opened at run time, never linked.
target_link_libraries(olix_audio PRIVATE PkgConfig::LIBCRYPTO ${CMAKE_DL_LIBS})

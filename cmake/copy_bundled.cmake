# Run at build time: copies the speech runtime library and the gate model from
# FROM (the fetched runtime cache) into TO, when they are there. A copy whose
# time stamp already matches is left alone.
foreach(file libonnxruntime.so.1 silero_vad.onnx)
  if(EXISTS "${FROM}/${file}")
    file(COPY "${FROM}/${file}" DESTINATION "${TO}")
  endif()
endforeach()

# What `cmake --install` puts under the prefix, for a packager:
#
#   bin/olix                          the program; the page and the tray images
#                                     are built into it
#   lib/olix/libonnxruntime.so.1      the speech runtime library, pinned and
#                                     fetched by scripts/fetch-runtime.sh
#   share/olix/silero_vad.onnx        the voice-activity gate model, likewise
#   share/applications/<id>.desktop   the menu entry, <id> the application
#                                     identifier of olix.conf.json
#   share/icons/hicolor/<size>/apps/<id>.png
#
# The two speech files sit at fixed places beside bin/, so the program finds
# them from its own location: <bin>/../lib/olix and <bin>/../share/olix. The
# built program in the build directory finds them beside itself, where every
# build puts them, so it too copies them into a fresh models directory.

install(TARGETS olix RUNTIME DESTINATION bin)

set(runtime_cache ${CMAKE_SOURCE_DIR}/.cache/runtime)
add_custom_target(olix_bundled_files
  COMMAND ${CMAKE_COMMAND} -DFROM=${runtime_cache} -DTO=$<TARGET_FILE_DIR:olix>
          -P ${CMAKE_SOURCE_DIR}/cmake/copy_bundled.cmake
  COMMENT "Putting the speech runtime library and gate model beside the program")
add_dependencies(olix olix_bundled_files)
install(FILES ${runtime_cache}/libonnxruntime.so.1 DESTINATION lib/olix OPTIONAL)
install(FILES ${runtime_cache}/silero_vad.onnx DESTINATION share/olix OPTIONAL)
install(CODE "
foreach(file libonnxruntime.so.1 silero_vad.onnx)
  if(NOT EXISTS \"${runtime_cache}/\${file}\")
    message(WARNING \"${runtime_cache}/\${file} is missing: run scripts/fetch-runtime.sh and install again\")
  endif()
endforeach()")

set(icons 32 32x32.png 128 128x128.png 256 128x128@2x.png 512 icon.png)
while(icons)
  list(POP_FRONT icons size file)
  install(FILES ${CMAKE_SOURCE_DIR}/icons/${file} DESTINATION share/icons/hicolor/${size}x${size}/apps
          RENAME ${OLIX_IDENTIFIER}.png)
endwhile()

# The entry names the installed program by its full path, known only once the
# prefix is: it is written when installing.
set(desktop_entry ${CMAKE_BINARY_DIR}/generated/${OLIX_IDENTIFIER}.desktop)
install(CODE "
file(WRITE \"${desktop_entry}\" \"[Desktop Entry]
Type=Application
Name=${OLIX_PRODUCT}
GenericName=Clipboard History
Comment=${OLIX_DESCRIPTION}
Exec=\${CMAKE_INSTALL_PREFIX}/bin/olix
Icon=${OLIX_IDENTIFIER}
Terminal=false
Categories=Utility;
Keywords=clipboard;history;paste;dictation;
StartupNotify=false
\")
file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share/applications\" TYPE FILE
     FILES \"${desktop_entry}\")")

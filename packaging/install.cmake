# Desktop integration for `cmake --install`: the menu entry, the software-centre description
# and the icons, each where desktop environments look for it, and the manual page. The logo
# itself is not installed beside the program: its built-in copy serves.
set(VELUNOR_APP_ID com.velunor.VelunorPDF)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/${VELUNOR_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/${VELUNOR_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${CMAKE_CURRENT_LIST_DIR}/icons/hicolor
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# Compressed at the highest level and without a time stamp, as Debian's tools do.
set(MAN_PAGE ${CMAKE_BINARY_DIR}/packaging/velunorpdf.1.gz)
add_custom_command(
  OUTPUT ${MAN_PAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND gzip -9nc ${CMAKE_CURRENT_LIST_DIR}/velunorpdf.1 > ${MAN_PAGE}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/velunorpdf.1)
add_custom_target(man_page ALL DEPENDS ${MAN_PAGE})
install(FILES ${MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

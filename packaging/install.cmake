# Desktop integration for `cmake --install`: the menu entry, the software-centre description
# and the icons, each where the freedesktop.org specifications look for it. The logo itself is
# not installed beside the program: its built-in copy serves.
set(VELUNOR_APP_ID com.velunor.VelunorPDF)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/${VELUNOR_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/${VELUNOR_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${CMAKE_CURRENT_LIST_DIR}/icons/hicolor
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

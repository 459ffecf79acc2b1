# The Debian package, made by CPack's DEB generator from the same install rules as
# `cmake --install`, plus what Debian asks of every package: a changelog and a copyright file.
# `bash scripts/package.sh` builds it from a release build.
set(DEB_NAME velunorpdf)
set(DEB_MAINTAINER "VelunorPDF developers <dev@velunor.invalid>")
set(DEB_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${DEB_NAME})

# The changelog names the version of project(); it is dated by SOURCE_DATE_EPOCH when that is
# set, so that the same sources can give the same package.
string(TIMESTAMP DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(DEB_CHANGELOG ${CMAKE_BINARY_DIR}/packaging/changelog)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${DEB_CHANGELOG} @ONLY)
add_custom_command(
  OUTPUT ${DEB_CHANGELOG}.gz
  COMMAND gzip -9nc ${DEB_CHANGELOG} > ${DEB_CHANGELOG}.gz
  DEPENDS ${DEB_CHANGELOG})
add_custom_target(deb_changelog ALL DEPENDS ${DEB_CHANGELOG}.gz)

# The copyright file carries the full text of the licence, taken from LICENSE so that the two
# cannot disagree: each line indented by one space, an empty line written as " .".
set(DEB_COPYRIGHT ${CMAKE_BINARY_DIR}/packaging/copyright)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE LICENSE_TEXT)
string(REGEX REPLACE "\n$" "" LICENSE_TEXT "${LICENSE_TEXT}")
string(REPLACE "\n" "\n " LICENSE_TEXT " ${LICENSE_TEXT}")
# A match takes the line break after an empty line, so a run of them needs a second pass.
foreach(pass 1 2)
  string(REPLACE "\n \n" "\n .\n" LICENSE_TEXT "${LICENSE_TEXT}")
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${DEB_COPYRIGHT} @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)

# Debian's own files go into the package only, not into a plain `cmake --install`. MuPDF is
# linked statically, so its notices travel with the program.
find_file(MUPDF_COPYRIGHT copyright PATHS /usr/share/doc/libmupdf-dev NO_DEFAULT_PATH REQUIRED)
install(FILES ${DEB_COPYRIGHT} ${DEB_CHANGELOG}.gz
        DESTINATION ${DEB_DOC_DIR} COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${MUPDF_COPYRIGHT} RENAME mupdf-copyright
        DESTINATION ${DEB_DOC_DIR} COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${DEB_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# One package holding both the program's component and Debian's files.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified debian)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb_strip.cmake)
set(CPACK_VELUNOR_STRIP ${CMAKE_STRIP})
# The window and the document's helper, as installed under the prefix.
set(CPACK_VELUNOR_PROGRAMS ${CMAKE_INSTALL_BINDIR}/velunorpdf
    ${VELUNOR_HELPER_DIR}/velunorpdf-helper)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${DEB_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Libraries come from the binaries, the window's and the helper's; what the window only opens by
# name at run time is listed here: the Korean face, the face of the buttons' symbols and Qt's
# translations.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk, fonts-symbola, qt6-translations-l10n")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "PDF viewer with a Korean interface")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "VelunorPDF opens a PDF document in one window and shows its pages in a single
scrolling column, with page thumbnails beside them. It zooms, rotates, jumps
to a page, searches the text, saves a copy or every page as an image, extracts
selected pages into a new PDF and prints.

VelunorPDF는 한국어 화면의 PDF 뷰어입니다. 문서를 한 창에서 열어 모든
페이지를 한 줄로 스크롤하며 읽고, 확대, 회전, 페이지 이동, 텍스트 검색,
사본과 페이지 이미지 저장, 선택한 페이지 추출과 인쇄를 합니다.")
include(CPack)

# What `cmake --install` puts where, and the Debian package `cpack -G DEB` makes of it.
#
#   bin/                     vantrel and the tools beside it
#   share/vantrel/           the classifier files (found there by the program, see core/DataFiles.h)
#   share/doc/vantrel/       README.md, LICENSE, a commented sample vantrel.ini
#   share/man/man1/          vantrel.1
include(GNUInstallDirs)

set(VANTREL_PROGRAMS vantrel vantrel-cut vantrel-render vantrel-frames vantrel-score vantrel-synth vantrel-train)
foreach(program IN LISTS VANTREL_PROGRAMS)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
install(FILES data/logo.clf data/nologo.clf DESTINATION ${CMAKE_INSTALL_DATADIR}/vantrel)
install(FILES README.md LICENSE data/vantrel.ini DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES doc/vantrel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_PACKAGE_NAME vantrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Vantrel developers <vantrel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "finds the commercial breaks in recorded TV")
set(CPACK_PACKAGE_DESCRIPTION
    "Vantrel walks every frame of a recording (MPEG-TS, MP4, MKV, AVI), cuts it into shots, lets a trained classifier mark the commercial ones and writes the breaks as frame numbers, edit lists, chapters and scripts, for DVR post-processing.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The FFmpeg 5.1 and FreeType runtime libraries of Debian 12, and the font the captions use.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libavformat59, libavcodec59, libswscale6, libavutil57, libfreetype6, fonts-dejavu-core, libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1")
include(CPack)

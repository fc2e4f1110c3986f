# The Debian package: kestrova_<version>_<arch>.deb, built by `cpack` in the build folder
# (scripts/package.sh). Its dependencies are those of the binaries (dpkg-shlibdeps) plus ffmpeg.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrova)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Kestrova developers")
set(CPACK_PACKAGE_CONTACT "${KESTROVA_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Installed targets are stripped; programs installed under other names strip themselves when
# CMAKE_INSTALL_DO_STRIP is set (see kestrova_install_stripped_program).
set(CPACK_STRIP_FILES TRUE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KESTROVA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${KESTROVA_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ffmpeg")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
# gzip: xz makes the 90 MB of models a minute and a half slower to pack for 15 % less.
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "restore and enlarge old video on your own computer")
# The extended description (CPack puts the summary above it and indents it).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Kestrova restores and enlarges old or low-quality video: tape transfers,
clips from old phones and cameras, cartoons. It enlarges video four or two
times with AI super-resolution, or smooths motion with AI frame
interpolation, entirely on your own computer.

It shows a three-second before-and-after preview under a draggable
divider, renders whole videos with live progress, goes on from where an
interrupted render stopped, and keeps the source's sound tracks, text
subtitles, chapters, picture shape and colours. The same restoration runs
from the command line.")
include(CPack)

# A Debian package of the installed files: cpack -G DEB in the build folder.
set(CPACK_PACKAGE_NAME tallyfold)
set(CPACK_PACKAGE_VENDOR "Tallyfold")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
  "Tallyfold evaluates a species suitability model by partial ROC analysis: it builds
the model's ROC curve for all presence points and for bootstrap resamples of
them, integrates the partial area above a sensitivity floor and compares it
with the random model. It has a window (tallyfold), a batch program
(tallyfold-run), and tallyfold-prepare, which turns a suitability map and
occurrence records into its two input files.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# GPL-3.0-or-later: the copyright file (data/copyright) goes with the package.
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_INSTALL_DIRECTORY tallyfold)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_PACKAGE_CONTACT "${TALLYFOLD_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# The libraries the programs link come from dpkg-shlibdeps, so the Qt and
# SQLite versions are those the package was built against.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# (Qt's X11 platform plugin, loaded at run time, ships in libqt6gui6, which
# the window links.)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hicolor-icon-theme")

include(CPack)

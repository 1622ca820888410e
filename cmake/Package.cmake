# cpack -G DEB: the installed tree as a Debian package, its dependencies read from the shared
# libraries the programs link (dpkg-shlibdeps).
set(CPACK_PACKAGE_NAME quintarra)
set(CPACK_PACKAGE_VENDOR "The Quintarra developers")
set(CPACK_PACKAGE_CONTACT "${QUINTARRA_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "table lottery game with a 3D drawing machine")
# Lines of at most 80 columns, as the package tools show them on a terminal.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Quintarra runs a lottery for a small table of players, with one operator at\n"
    "the keyboard: bets are typed in, a 3D drum draws the balls, and the prize fund\n"
    "is shared among the winning bets. The package also holds quintarra-sim, the\n"
    "machine without a window.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://www.quintarra.example/")
set(CPACK_PACKAGE_INSTALL_DIRECTORY quintarra)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

# Every component but the programs' bin/ copies: the package has them in games/ instead.
get_cmake_property(components COMPONENTS)
list(REMOVE_ITEM components programs)
set(CPACK_COMPONENTS_ALL ${components})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The dialog is laid out for the Liberation faces (metric twins of the fonts it was designed
# with); the shared libraries alone would pull in just any font.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation")
# The machine window needs an OpenGL 3.3 driver at run time, which no library names; in a
# Wayland session Qt's Wayland platform lets the game run natively rather than through XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libgl1-mesa-dri, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Only what the install rules name; the tests and benchmarks install nothing.
include(CPack)

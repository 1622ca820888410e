# cpack -G DEB: the installed tree as a Debian package, its dependencies read from the shared
# libraries the programs link (dpkg-shlibdeps).
set(CPACK_PACKAGE_NAME quintarra)
set(CPACK_PACKAGE_VENDOR "The Quintarra developers")
set(CPACK_PACKAGE_CONTACT "The Quintarra developers <info@quintarra.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "table lottery game with a 3D drawing machine")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Quintarra runs a lottery for a small table of players, with one operator at the keyboard:\n"
    "bets are typed in, a 3D drum draws the balls, and the prize fund is shared among the\n"
    "winning bets. The package also holds quintarra-sim, the machine without a window.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://www.quintarra.example/")
set(CPACK_PACKAGE_INSTALL_DIRECTORY quintarra)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The machine window needs an OpenGL 3.3 driver at run time, which no library names.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libgl1-mesa-dri")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Only what the install rules name; the tests and benchmarks install nothing.
include(CPack)

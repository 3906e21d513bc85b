# The Debian package: cpack -G DEB in the build folder makes vadezaru_<version>_<arch>.deb.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies come from the libraries the binary links, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The copyright file in Debian's machine-readable form, around the text of LICENSE.txt.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE.txt vz_license)
string(STRIP "${vz_license}" vz_license)
string(REGEX REPLACE "\n\n" "\n.\n" vz_license "${vz_license}")
string(REPLACE "\n" "\n " vz_license "${vz_license}")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/copyright @ONLY CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Vadezaru
Upstream-Contact: @CPACK_PACKAGE_CONTACT@

Files: *
Copyright: 2026 the Vadezaru maintainers
License: proprietary
 @vz_license@
")

# Debian asks every package for a changelog; this one names the version the package is built
# from, dated the day of the build (or SOURCE_DATE_EPOCH, for a reproducible build).
string(TIMESTAMP vz_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/changelog @ONLY CONTENT
"vadezaru (@PROJECT_VERSION@) unstable; urgency=medium

  * Vadezaru @PROJECT_VERSION@.

 -- @CPACK_PACKAGE_CONTACT@  @vz_changelog_date@
")
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
    COMMAND gzip -9nkf ${PROJECT_BINARY_DIR}/changelog
    DEPENDS ${PROJECT_BINARY_DIR}/changelog VERBATIM)
add_custom_target(vadezaru_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)

install(FILES ${PROJECT_BINARY_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

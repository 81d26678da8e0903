# The Debian package (./setup.sh package): `cpack` in the build directory writes
# zenq-console_<version>_<architecture>.deb there. Only what the install rules name goes in.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zenq-console)
set(CPACK_PACKAGE_VENDOR "ZenqConsole maintainers")
set(CPACK_PACKAGE_CONTACT "ZenqConsole maintainers <maintainers@users.noreply.c-seed-1868bce0.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "trace console and service manager of a Zenq installation")
set(CPACK_PACKAGE_DESCRIPTION
"ZenqConsole collects the trace output of every Zenq framework program on
the machine, shows it live and mirrors it into trace files; it steers the
framework's tracing at run time, and its service manager shows and changes
the installation's applications, services, samples and tests.

The command-line tool zenq covers the same installation from scripts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${ZENQ_HOMEPAGE_URL})
# The libraries the programs link come from dpkg-shlibdeps. Qt's plugins are loaded at run time, so the
# binaries do not name them: the SQLite driver holds the samples and tests tables; the PostgreSQL one is
# needed only for an installation that keeps them on a server.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libqt6sql6-psql")

# Debian's policy files under /usr/share/doc/zenq-console: the machine-readable copyright and the changelog,
# compressed as Debian ships it (gzip -9n: no name or time stamp, so a rebuild gives the same bytes). The
# changelog is kept by hand in Debian's format; its newest entry must be this version.
set(ZENQ_PACKAGE_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME})
file(STRINGS ${PROJECT_SOURCE_DIR}/data/debian/changelog zenq_changelog_head LIMIT_COUNT 1)
if(NOT zenq_changelog_head MATCHES "^${CPACK_PACKAGE_NAME} \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "The newest entry of data/debian/changelog is not version ${PROJECT_VERSION}: "
                      "add one at its top")
endif()
string(SUBSTRING "${ZENQ_RELEASE_DATE}" 0 4 ZENQ_COPYRIGHT_YEAR)
configure_file(${PROJECT_SOURCE_DIR}/data/debian/copyright.in ${PROJECT_BINARY_DIR}/debian/copyright @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/debian/copyright DESTINATION ${ZENQ_PACKAGE_DOCDIR})
find_program(ZENQ_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.gz
  COMMAND ${ZENQ_GZIP} -9nc ${PROJECT_SOURCE_DIR}/data/debian/changelog > ${PROJECT_BINARY_DIR}/debian/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/data/debian/changelog
  COMMENT "Compressing the Debian changelog"
  VERBATIM)
add_custom_target(zenq_debian_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/debian/changelog.gz DESTINATION ${ZENQ_PACKAGE_DOCDIR})

include(CPack)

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

include(CPack)

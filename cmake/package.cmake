# Debian packages of the installed tree, made by `cpack -G DEB` (scripts/package drives it).
#
# Two packages, as Debian splits tools that have a command line and a window:
#   pagelore         the run without a window and its manual page; needs no Qt, so a database
#                    server or a cron host gets the scan without a desktop's libraries
#   pagelore-window  the window, its help page, desktop entry, icon and MIME type; depends on
#                    pagelore, which starts it
# Dependencies on shared libraries are computed by dpkg-shlibdeps from the programs themselves.

include(GNUInstallDirs)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pagelore)
set(CPACK_PACKAGE_VENDOR Vorlane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Pagelore developers <pagelore@vorlane.example>")
set(CPACK_PACKAGE_HOMEPAGE_URL https://www.vorlane.example/)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli window)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # <name>_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_CLI_PACKAGE_NAME pagelore)
set(CPACK_DEBIAN_CLI_DESCRIPTION
  "page census of InterBase and Firebird database files
Pagelore reads an InterBase or Firebird database file directly, without a
server, and counts its pages by kind: free, data, index, blob, bookkeeping,
and pages of no known kind, a sign of corruption. It names the on-disk
structure version and the server release that writes it.
.
The file is opened read-only and shared, around the system cache, so a
running server keeps using it undisturbed.
.
This package holds the command-line program, which needs no display and no
window libraries. The window is in pagelore-window.")
set(CPACK_DEBIAN_CLI_PACKAGE_SUGGESTS pagelore-window)

set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME pagelore-window)
set(CPACK_DEBIAN_WINDOW_PACKAGE_SECTION database)
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "pagelore (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_WINDOW_DESCRIPTION
  "page census of InterBase and Firebird database files (window)
Pagelore reads an InterBase or Firebird database file directly, without a
server, and counts its pages by kind: free, data, index, blob, bookkeeping,
and pages of no known kind, a sign of corruption.
.
This package holds the Qt window: the table with its bars, copying it to the
clipboard, and the page map that shows where each kind of page lies; and the
desktop entry, icon and file type for .fdb, .gdb and .ib files.")

# What Debian asks of every package beside its files: the copyright and a changelog, under
# /usr/share/doc/<package>. The changelog's date is the build's (SOURCE_DATE_EPOCH when set, so
# the package can be made again byte for byte).
option(PAGELORE_DEBIAN_DOCS "Install the copyright and changelog files of the Debian packages" OFF)
if(PAGELORE_DEBIAN_DOCS)
  find_program(PAGELORE_GZIP gzip REQUIRED)
  string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  foreach(component cli window)
    string(TOUPPER ${component} upper)
    set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
    set(changelog ${PROJECT_BINARY_DIR}/debian/${package}/changelog)
    file(WRITE ${changelog}
      "${package} (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
      "  * Built from the source tree with CPack.\n\n"
      " -- ${CPACK_PACKAGE_CONTACT}  ${changelog_date}\n")
    execute_process(COMMAND ${PAGELORE_GZIP} -9 -n -f ${changelog} COMMAND_ERROR_IS_FATAL ANY)
    install(FILES ${changelog}.gz ${PROJECT_SOURCE_DIR}/resources/copyright
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/resources/pagelore-window.lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME pagelore-window
          COMPONENT window)
endif()

include(CPack)

# What an installation holds, and the Debian package made from exactly that.
#
# `cmake --install` and the package share these rules: the package is CPack's
# DEB generator run over them (scripts/build-package), so a file is installed
# by one rule or not at all. The package's version, release and maintainer
# come from the top entry of cmake/debian/changelog, which the package also
# carries, so they cannot disagree.

include(GNUInstallDirs)

set(VINDREL_INSTALL_OUT ${CMAKE_BINARY_DIR}/install-files)
file(MAKE_DIRECTORY ${VINDREL_INSTALL_OUT})
set(VINDREL_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/vindrel)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The program, and the helper it runs through pkexec for a priority change
# or a termination the system refused the user, with the polkit action that
# names it (/usr/libexec/vindrel for the package, as the action says).
install(TARGETS vindrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS vindrel_act_on_process RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/vindrel)
install(FILES res/com.brannor.vindrel.act-on-process.policy DESTINATION ${CMAKE_INSTALL_DATADIR}/polkit-1/actions)

# The menu entry and the AppStream description of the program.
install(FILES res/vindrel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES res/com.brannor.vindrel.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The icon in the hicolor theme: the SVG itself, and PNG files drawn from it
# at build time for desktops and menus that want pixels.
install(FILES res/icons/program.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME vindrel.svg)
set(VINDREL_ICON_SIZES 16 24 32 48 64 128 256)
set(VINDREL_INSTALL_FILES)
foreach(size IN LISTS VINDREL_ICON_SIZES)
  set(png ${VINDREL_INSTALL_OUT}/icons/${size}x${size}/vindrel.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VINDREL_INSTALL_OUT}/icons/${size}x${size}
    COMMAND vindrel_svg2png ${CMAKE_SOURCE_DIR}/res/icons/program.svg ${size} ${png}
    DEPENDS vindrel_svg2png ${CMAKE_SOURCE_DIR}/res/icons/program.svg
    COMMENT "Drawing the ${size}x${size} program icon"
    VERBATIM)
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  list(APPEND VINDREL_INSTALL_FILES ${png})
endforeach()

# Compressed as Debian installs them: gzip -9, without name or time stamp.
find_program(VINDREL_GZIP gzip REQUIRED)
function(vindrel_gzipped source output)
  get_filename_component(name ${output} NAME_WLE)
  set(copy ${VINDREL_INSTALL_OUT}/${name})
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    COMMAND ${VINDREL_GZIP} -9nf ${copy}
    DEPENDS ${source}
    COMMENT "Compressing ${name}"
    VERBATIM)
endfunction()

# The manual page, vindrel(1).
vindrel_gzipped(${CMAKE_SOURCE_DIR}/res/vindrel.1 ${VINDREL_INSTALL_OUT}/vindrel.1.gz)
install(FILES ${VINDREL_INSTALL_OUT}/vindrel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
list(APPEND VINDREL_INSTALL_FILES ${VINDREL_INSTALL_OUT}/vindrel.1.gz)

# The copyright notice and the package's change log.
install(FILES cmake/debian/copyright DESTINATION ${VINDREL_DOCDIR})
vindrel_gzipped(${CMAKE_SOURCE_DIR}/cmake/debian/changelog ${VINDREL_INSTALL_OUT}/changelog.Debian.gz)
install(FILES ${VINDREL_INSTALL_OUT}/changelog.Debian.gz DESTINATION ${VINDREL_DOCDIR})
list(APPEND VINDREL_INSTALL_FILES ${VINDREL_INSTALL_OUT}/changelog.Debian.gz)

add_custom_target(vindrel_install_files ALL DEPENDS ${VINDREL_INSTALL_FILES})

# --- The Debian package --------------------------------------------------------

# "vindrel (1.5-1) unstable; urgency=medium" and " -- Name <address>  date".
file(STRINGS cmake/debian/changelog VINDREL_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT VINDREL_CHANGELOG_TOP MATCHES "^vindrel \\(([^-)]+)-([0-9]+)\\)")
  message(FATAL_ERROR "cmake/debian/changelog: the top entry does not read \"vindrel (VERSION-RELEASE) ...\"")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "cmake/debian/changelog: the top entry is for ${CMAKE_MATCH_1}, the program is ${PROJECT_VERSION}")
endif()
set(CPACK_DEBIAN_PACKAGE_RELEASE ${CMAKE_MATCH_2})
file(STRINGS cmake/debian/changelog VINDREL_CHANGELOG_SIGNATURE REGEX "^ -- " LIMIT_COUNT 1)
string(REGEX REPLACE "^ -- (.*>)  .*$" "\\1" CPACK_DEBIAN_PACKAGE_MAINTAINER "${VINDREL_CHANGELOG_SIGNATURE}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vindrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${CPACK_DEBIAN_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small process viewer")
set(CPACK_PACKAGE_DESCRIPTION
    "Vindrel lists the processes running on the machine with their priority class\n"
    "and thread count, marks each with an icon for where it comes from, and keeps\n"
    "the list current once a second. For the selected process it shows the\n"
    "details and memory figures, lists its loaded modules with their versions,\n"
    "sizes and sharing counts, changes its priority class, or terminates it.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)

# Depends: the libraries the program links, computed by dpkg-shlibdeps. Two
# packages it loads at run time are named here, as no linker records them:
#   qt6-wayland  the Wayland platform plugin (and its window decorations),
#                which Qt opens by name when the session is a Wayland one; the
#                X11 plugin comes with libqt6gui6, which the computed line has.
#   fonts-wine   the 8-point Tahoma the dialogs are measured and drawn in,
#                which the program opens by its path in that package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-wayland, fonts-wine")
# pkexec asks for an administrator when the system refuses the user a
# priority change or a termination; without it the refusal stands.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pkexec")

include(CPack)

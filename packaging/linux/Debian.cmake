# The Debian packages, built with CPack from this build tree
# (scripts/package does it from a tree of its own):
#   tavrel-control      the programs, both libraries and what the desktop needs
#   tavrel-control-dev  the headers and CMake packages, to build against the libraries
# Dependencies of the binaries come from dpkg-shlibdeps.

set(TAVREL_HOMEPAGE "https://tavrel.example/" CACHE STRING "The project's home page (packages, AppStream)")
set(TAVREL_PACKAGE_MAINTAINER "Tavrel Control developers <maintainers@tavrel.example>" CACHE STRING
  "Maintainer named in the Debian packages")

# Each package's copyright and changelog, as Debian wants them (the changelog
# compressed reproducibly).
set(_debian_dir ${CMAKE_CURRENT_SOURCE_DIR}/linux/debian)
set(_changelog ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz)
add_custom_command(OUTPUT ${_changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/debian
  COMMAND sh -c "gzip -9n < '${_debian_dir}/changelog' > '${_changelog}'"
  DEPENDS ${_debian_dir}/changelog
  VERBATIM)
add_custom_target(debian-changelog ALL DEPENDS ${_changelog})
foreach(_component runtime dev)
  set(_package tavrel-control)
  if(_component STREQUAL "dev")
    set(_package tavrel-control-dev)
  endif()
  install(FILES ${_debian_dir}/copyright ${_changelog}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${_package} COMPONENT ${_component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrel-control)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${TAVREL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev)
set(CPACK_COMPONENT_DEV_DEPENDS runtime)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TAVREL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TAVREL_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME tavrel-control)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# Qt's own translations, so that dialogs speak the window's language.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS qttranslations5-l10n)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${_debian_dir}/postinst ${_debian_dir}/postrm ${_debian_dir}/triggers)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Summary, then the long description (CPack indents its lines).
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "control centre for a robot attached by USB
Tavrel Control finds the robot when it is plugged in over USB
(${TAVREL_ROBOT_IDS_TEXT}), opens the link, shows its state
and sends the robot commands and files. This package holds the program, the
command-line client tavrelctl, the simulated robot robot-sim, the link and
utility libraries, and the udev rule that gives the user at the seat access
to the robot.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME tavrel-control-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# The CMake packages look for Qt 5 (find_dependency).
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "qtbase5-dev")
set(CPACK_COMPONENT_DEV_DESCRIPTION "Tavrel Control libraries - development files
The headers and CMake packages of the robot link library (QelRobotController)
and the utility library (NorvUtil): find_package(QelRobotController), then
link QelRobotController::QelRobotController.")

include(CPack)

# Installs the build into a fresh prefix, checks the installed layout (no
# private header, and every installed header's includes installed too), and
# builds and runs tests/look/client against that prefix alone.
# cmake -DBUILD_DIR=... -DWORK_DIR=... -DCLIENT_SOURCE=... -DLIBDIR=...
#       [-DWITH_TAVRELCTL=ON] [-DSANITIZE=...] -P InstallAndBuildClient.cmake

cmake_minimum_required(VERSION 3.16)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/RunStep.cmake)

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

run_step("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

set(expected
  bin/TavrelControl
  ${LIBDIR}/libQelRobotController.so ${LIBDIR}/libNorvUtil.so ${LIBDIR}/libktLib.so ${LIBDIR}/libNorvMyPlay.so
  include/QelRobotController/QelRobotControllerGlobal.h
  include/QelRobotController/Robot/RobotController.h
  include/QelRobotController/Robot/IMyPortInterface.h
  include/QelRobotController/RobotLink.h include/QelRobotController/RobotProtocol.h
  include/QelRobotController/RobotCommandCatalogue.h
  include/QelRobotController/RobotModel.h include/QelRobotController/RobotModelTable.h
  include/TavrelPlatform/TavrelWin32.h include/TavrelPlatform/TavrelWin32Impl.h
  include/ktLib/ktObserverSubjectBase.h include/NorvUtil/CUtil.h
  ${LIBDIR}/cmake/QelRobotController/QelRobotControllerConfig.cmake
  ${LIBDIR}/cmake/QelRobotController/QelRobotControllerConfigVersion.cmake
  ${LIBDIR}/cmake/NorvUtil/NorvUtilConfig.cmake
  lib/udev/rules.d/70-tavrel-robot.rules
  share/applications/tavrel-control.desktop
  share/icons/hicolor/48x48/apps/tavrel-control.png
  share/icons/hicolor/256x256/apps/tavrel-control.png)
if(WITH_TAVRELCTL)
  list(APPEND expected bin/tavrelctl bin/robot-sim)
endif()
foreach(file IN LISTS expected)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

# Private headers stay private: the Linux layer's internals, every header in
# a library's private/ folder, and the shared constants, which no public
# header needs.
set(source_dir ${CMAKE_CURRENT_LIST_DIR}/../..)
file(GLOB_RECURSE private_headers RELATIVE ${source_dir} ${source_dir}/*/private/*.h)
list(FILTER private_headers EXCLUDE REGEX "^(build|tests|bench)")
if(NOT private_headers)
  message(FATAL_ERROR "no private headers found under ${source_dir}: the check would check nothing")
endif()
set(private_names DeviceNotificationHub.h HotplugSource.h SysfsWatchSource.h UdevHotplugSource.h
  DeviceInterfacePath.h Win32Handle.h Win32Waitable.h TavrelCommon.h)
foreach(header IN LISTS private_headers)
  get_filename_component(name ${header} NAME)
  list(APPEND private_names ${name})
endforeach()
file(GLOB_RECURSE installed_headers RELATIVE ${prefix}/include ${prefix}/include/*.h)
foreach(header IN LISTS installed_headers)
  get_filename_component(name ${header} NAME)
  if(name IN_LIST private_names OR header MATCHES "(^|/)private/")
    message(FATAL_ERROR "a private header is installed: include/${header}")
  endif()
  # Nor does an installed header need one: what it includes is installed.
  get_filename_component(header_dir ${header} DIRECTORY)
  string(REGEX MATCH "^[^/]+" package_dir ${header})
  file(STRINGS ${prefix}/include/${header} includes REGEX "^#include \"[^\"]+\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
    set(found OFF)
    foreach(dir IN ITEMS ${header_dir} ${package_dir} QelRobotController ktLib TavrelPlatform NorvUtil)
      if(EXISTS ${prefix}/include/${dir}/${included})
        set(found ON)
      endif()
    endforeach()
    if(NOT found)
      message(FATAL_ERROR "include/${header} includes \"${included}\", which is not installed")
    endif()
  endforeach()
endforeach()

# The installed program finds its libraries beside it, not in the build tree.
run_step("ldd TavrelControl" ldd ${prefix}/bin/TavrelControl)
if(step_output MATCHES "not found")
  message(FATAL_ERROR "the installed program misses libraries:\n${step_output}")
endif()
foreach(lib QelRobotController ktLib NorvMyPlay)
  if(NOT step_output MATCHES "lib${lib}\\.so[.0-9]* => ${prefix}/")
    message(FATAL_ERROR "the installed program does not use the installed lib${lib}:\n${step_output}")
  endif()
endforeach()

set(client_flags)
if(SANITIZE)
  set(client_flags -DCMAKE_CXX_FLAGS=-fsanitize=${SANITIZE} -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=${SANITIZE})
endif()
run_step("configuring the client" ${CMAKE_COMMAND} -S ${CLIENT_SOURCE} -B ${WORK_DIR}/client
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON -DCMAKE_BUILD_TYPE=Debug ${client_flags})
file(STRINGS ${WORK_DIR}/client/CMakeCache.txt package_dir REGEX "^QelRobotController_DIR:")
if(NOT package_dir MATCHES "=${prefix}/")
  message(FATAL_ERROR "the client found QelRobotController elsewhere: ${package_dir}")
endif()
run_step("building the client" ${CMAKE_COMMAND} --build ${WORK_DIR}/client)

set(ENV{QT_QPA_PLATFORM} offscreen)
run_step("running the utility client" ${WORK_DIR}/client/norvutil_client)
message(STATUS "${step_output}")
if(WITH_TAVRELCTL)
  # The link client opens, sends and receives against the installed robot-sim.
  run_step("running the link client" bash ${CLIENT_SOURCE}/with-robot-sim.sh ${prefix}/bin/robot-sim
    ${WORK_DIR}/client/installed_client ${WORK_DIR}/sim)
  message(STATUS "${step_output}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})

# The robot models (QelRobotController/robot-models.tsv) and what the build
# makes of them. Used by the project at configure time and, with
# GenerateRobotModels.cmake, by "cmake -P" on any table (the tests do).
#
# tavrel_generate_robot_models(<table> <source dir> <output dir>)
#   writes into <output dir>:
#     RobotModelTable.h     kRobotModelCount
#     RobotModelTable.cpp   g_devidarr and g_robotModels
#     70-tavrel-robot.rules                   from packaging/linux/*.in
#     example.tavrel.TavrelControl.metainfo.xml
#   and sets TAVREL_ROBOT_IDS_TEXT ("HID 0483:5750 or USB-serial 0403:6001")
#   in the caller's scope. A table it cannot read stops with the line at fault.

# Reads the table into the lists _robot_kinds, _robot_vids, _robot_pids
# (lower-case hex), _robot_bauds (0 for hid) and _robot_labels.
function(_tavrel_read_robot_models table)
  if(NOT EXISTS "${table}")
    message(FATAL_ERROR "robot models: no table at ${table}")
  endif()
  file(STRINGS "${table}" _lines ENCODING UTF-8)
  set(_kinds)
  set(_vids)
  set(_pids)
  set(_bauds)
  set(_labels)
  set(_ids)
  set(_seen_serial FALSE)
  foreach(_line IN LISTS _lines)
    string(STRIP "${_line}" _line)
    if(_line STREQUAL "" OR _line MATCHES "^#")
      continue()
    endif()
    set(_where "robot models: ${table}: \"${_line}\"")
    if(NOT _line MATCHES "^([a-z]+)[ \t]+([0-9A-Fa-f]+)[ \t]+([0-9A-Fa-f]+)[ \t]+([0-9]+|-)[ \t]+([^\t].*)$")
      message(FATAL_ERROR "${_where}: not \"kind VID PID baud label\"")
    endif()
    set(_kind ${CMAKE_MATCH_1})
    string(TOLOWER "${CMAKE_MATCH_2}" _vid)
    string(TOLOWER "${CMAKE_MATCH_3}" _pid)
    set(_baud ${CMAKE_MATCH_4})
    string(STRIP "${CMAKE_MATCH_5}" _label)
    if(NOT _kind STREQUAL "hid" AND NOT _kind STREQUAL "serial")
      message(FATAL_ERROR "${_where}: the kind is hid or serial")
    endif()
    if(NOT _vid MATCHES "^[0-9a-f][0-9a-f][0-9a-f][0-9a-f]$" OR NOT _pid MATCHES "^[0-9a-f][0-9a-f][0-9a-f][0-9a-f]$")
      message(FATAL_ERROR "${_where}: VID and PID are four hex digits each")
    endif()
    if(_kind STREQUAL "serial")
      if(_baud STREQUAL "-" OR _baud EQUAL 0)
        message(FATAL_ERROR "${_where}: a serial model needs its line speed in baud")
      endif()
      set(_seen_serial TRUE)
    else()
      if(NOT _baud STREQUAL "-")
        message(FATAL_ERROR "${_where}: a hid model has no line speed; write -")
      endif()
      if(_seen_serial)
        # Automatic opening tries the table in order, HID first.
        message(FATAL_ERROR "${_where}: hid models come before serial ones")
      endif()
      set(_baud 0)
    endif()
    # The label is written into C++, XML and help texts as it is.
    if(_label MATCHES "[\"\\\\<>&;]")
      message(FATAL_ERROR "${_where}: the label may not hold \" \\ < > & or ;")
    endif()
    list(FIND _ids "${_kind}:${_vid}:${_pid}" _listed_at)
    if(_listed_at GREATER -1)
      message(FATAL_ERROR "${_where}: ${_kind} ${_vid}:${_pid} is listed twice")
    endif()
    list(APPEND _ids "${_kind}:${_vid}:${_pid}")
    list(APPEND _kinds ${_kind})
    list(APPEND _vids ${_vid})
    list(APPEND _pids ${_pid})
    list(APPEND _bauds ${_baud})
    list(APPEND _labels "${_label}")
  endforeach()
  if(NOT _kinds)
    message(FATAL_ERROR "robot models: ${table} lists no model")
  endif()
  foreach(_list kinds vids pids bauds labels)
    set(_robot_${_list} "${_${_list}}" PARENT_SCOPE)
  endforeach()
endfunction()

# Writes the file only when its content changes, so that a reconfigure
# rebuilds nothing that did not change.
function(_tavrel_write_if_changed path content)
  if(EXISTS "${path}")
    file(READ "${path}" _old)
    if(_old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE "${path}" "${content}")
endfunction()

function(tavrel_generate_robot_models table source_dir output_dir)
  _tavrel_read_robot_models("${table}")
  list(LENGTH _robot_kinds _count)
  math(EXPR _last "${_count} - 1")

  set(_devids)
  set(_models)
  set(_udev)
  set(_modaliases)
  set(_ids_text)
  foreach(_i RANGE ${_last})
    list(GET _robot_kinds ${_i} _kind)
    list(GET _robot_vids ${_i} _vid)
    list(GET _robot_pids ${_i} _pid)
    list(GET _robot_bauds ${_i} _baud)
    list(GET _robot_labels ${_i} _label)
    if(_kind STREQUAL "hid")
      set(_port_type 1)
      set(_kind_text "HID")
      set(_rule "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"${_vid}\", ATTRS{idProduct}==\"${_pid}\", TAG+=\"uaccess\"\n")
    else()
      set(_port_type 0)
      set(_kind_text "USB-serial")
      # ModemManager would otherwise probe the adapter with AT commands.
      set(_rule "SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"${_vid}\", ATTRS{idProduct}==\"${_pid}\", TAG+=\"uaccess\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"\n")
      string(APPEND _rule "SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"${_vid}\", ATTR{idProduct}==\"${_pid}\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"\n")
      # FTDI's adapters (ftdi_sio) hold what the robot sends for up to their
      # latency timer, 16 ms by default, before passing it on: 1 ms lets
      # replies through at once. The timer is an attribute of the usb-serial
      # port, the tty's parent ("device"), which ftdi_sio has set up by the
      # time the tty appears. Other adapters' drivers have no such timer.
      if(_vid STREQUAL "0403")
        string(APPEND _rule "SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"${_vid}\", ATTRS{idProduct}==\"${_pid}\", TEST==\"device/latency_timer\", ATTR{device/latency_timer}=\"1\"\n")
      endif()
    endif()
    string(APPEND _devids "    {${_port_type}, 0x${_vid}, 0x${_pid}},  // ${_label}\n")
    string(APPEND _models "    {${_port_type}, 0x${_vid}, 0x${_pid}, ${_baud}, \"${_label}\"},\n")
    if(_i GREATER 0)
      string(APPEND _udev "\n")
      string(APPEND _modaliases "\n")
      string(APPEND _ids_text " or ")
    endif()
    string(APPEND _udev "${_rule}")
    # The kernel writes a modalias' ids in upper case, sysfs' idVendor in lower.
    string(TOUPPER "${_vid}" _vid_upper)
    string(TOUPPER "${_pid}" _pid_upper)
    string(APPEND _modaliases "    <modalias>usb:v${_vid_upper}p${_pid_upper}d*</modalias>")
    string(APPEND _ids_text "${_kind_text} ${_vid}:${_pid}")
  endforeach()

  get_filename_component(_table_name "${table}" NAME)
  set(_banner "// Written by the build from ${_table_name}; edit that table instead.\n")
  _tavrel_write_if_changed("${output_dir}/RobotModelTable.h"
    "${_banner}#pragma once\n\n// How many robot models the table lists (g_devidarr, g_robotModels).\nconstexpr int kRobotModelCount = ${_count};\n")
  _tavrel_write_if_changed("${output_dir}/RobotModelTable.cpp"
    "${_banner}#include \"RobotModel.h\"\n\n// In the order automatic opening tries them.\nDEVIDTYPE g_devidarr[kRobotModelCount] = {\n${_devids}};\n\nconst RobotModel g_robotModels[kRobotModelCount] = {\n${_models}};\n")

  set(TAVREL_UDEV_ROBOT_RULES "${_udev}")
  set(TAVREL_METAINFO_MODALIASES "${_modaliases}")
  configure_file("${source_dir}/packaging/linux/70-tavrel-robot.rules.in" "${output_dir}/70-tavrel-robot.rules" @ONLY)
  configure_file("${source_dir}/packaging/linux/example.tavrel.TavrelControl.metainfo.xml.in"
    "${output_dir}/example.tavrel.TavrelControl.metainfo.xml" @ONLY)
  set(TAVREL_ROBOT_IDS_TEXT "${_ids_text}" PARENT_SCOPE)
endfunction()

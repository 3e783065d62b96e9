# Writes what the build makes of a robot-model table, outside a build:
#   cmake -DTABLE=<robot-models.tsv> -DOUTPUT_DIR=<dir> -P cmake/GenerateRobotModels.cmake
# (see RobotModels.cmake); prints the ids as the package description words them.
cmake_minimum_required(VERSION 3.16)
include(${CMAKE_CURRENT_LIST_DIR}/RobotModels.cmake)
if(NOT TABLE OR NOT OUTPUT_DIR)
  message(FATAL_ERROR "usage: cmake -DTABLE=<table> -DOUTPUT_DIR=<dir> -P ${CMAKE_CURRENT_LIST_FILE}")
endif()
get_filename_component(_source_dir ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
tavrel_generate_robot_models(${TABLE} ${_source_dir} ${OUTPUT_DIR})
message(STATUS "robot ids: ${TAVREL_ROBOT_IDS_TEXT}")

# Writes tavrelctl's bash completion from the program's own --help, so that
# its lists of subcommands, options and command types cannot drift from the
# program (as the manual page, linux/man/ManPage.cmake).
#   cmake -DPROGRAM=<tavrelctl> -DTEMPLATE=<tavrelctl.in> -DOUTPUT=<completion> -P Completion.cmake

include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/RunStep.cmake)

# The long options of a help text's "Options:" section (Qt's parser), or of
# its "options:" section (tavrelctl's own), in order and once each.
function(long_options text section out_var)
  string(REGEX MATCH "\n${section}:\n(([^\n]+\n)+)" _ "${text}")
  string(REGEX MATCHALL "(^|\n) *(-[a-z], )?--[a-z][a-z-]*" found "${CMAKE_MATCH_1}")
  set(options)
  foreach(option IN LISTS found)
    string(REGEX REPLACE ".*(--[a-z][a-z-]*)$" "\\1" option "${option}")
    list(APPEND options ${option})
  endforeach()
  list(REMOVE_DUPLICATES options)
  set(${out_var} ${options} PARENT_SCOPE)
endfunction()

run_step("tavrelctl --help" ${PROGRAM} --help)
set(help "${step_output}")

# The subcommands are the first words of the lines under "commands:".
string(REGEX MATCH "\ncommands:\n(([^\n]+\n)+)" _ "${help}")
string(REGEX MATCHALL "(^|\n)  [a-z][a-z-]*" commands "${CMAKE_MATCH_1}")
list(TRANSFORM commands STRIP)
if(NOT commands)
  message(FATAL_ERROR "tavrelctl --help lists no commands under \"commands:\"")
endif()
long_options("${help}" "options" global_options)
list(APPEND global_options --help)
list(REMOVE_DUPLICATES global_options)

set(command_options)
foreach(command IN LISTS commands)
  run_step("tavrelctl ${command} --help" ${PROGRAM} ${command} --help)
  long_options("${step_output}" "Options" options)
  list(JOIN options " " options)
  string(APPEND command_options "        ${command}) options+=\" ${options}\" ;;\n")
  if(command STREQUAL "cmd")
    # The lines "cmd TYPE ..." of `cmd --help`.
    string(REGEX MATCHALL "\n *cmd [0-9A-F][0-9A-F]" types "${step_output}")
    list(TRANSFORM types REPLACE "\n *cmd " "")
    list(REMOVE_DUPLICATES types)
  endif()
endforeach()
if(NOT types)
  message(FATAL_ERROR "tavrelctl cmd --help lists no command types")
endif()
string(STRIP "${command_options}" command_options)
set(command_options "        ${command_options}")

list(JOIN commands " " COMMANDS)
list(JOIN global_options " " GLOBAL_OPTIONS)
list(JOIN types " " CMD_TYPES)
set(COMMAND_OPTIONS "${command_options}")
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)

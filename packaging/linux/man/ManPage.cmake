# Writes the manual page of a program from its own --help (help2man), so the
# page cannot drift from the program; for a program with subcommands, each
# subcommand's --help becomes a subsection of COMMANDS.
#   cmake -DHELP2MAN=... -DPROGRAM=<binary> -DNAME=<one-line description> -DVERSION=...
#         -DINCLUDE=<extra sections, .h2m> -DOUTPUT=<page.1.gz> [-DSUBCOMMANDS=ON] -P ManPage.cmake

include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/RunStep.cmake)

# Help text as a preformatted roff block: backslashes and lines starting
# with a control character would otherwise be read as requests.
function(roff_block text out_var)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out_var} ".nf\n${text}.fi\n" PARENT_SCOPE)
endfunction()

get_filename_component(program_name ${PROGRAM} NAME)
get_filename_component(work_dir ${OUTPUT} DIRECTORY)
set(includes --include=${INCLUDE})

if(SUBCOMMANDS)
  # The subcommands are the first words of the lines under "commands:".
  run_step("${program_name} --help" ${PROGRAM} --help)
  string(REGEX MATCH "\ncommands:\n(([^\n]+\n)+)" _ "${step_output}")
  string(REGEX MATCHALL "(^|\n)  [a-z][a-z-]*" commands "${CMAKE_MATCH_1}")
  set(section "[COMMANDS]\n")
  foreach(command IN LISTS commands)
    string(STRIP "${command}" command)
    run_step("${program_name} ${command} --help" ${PROGRAM} ${command} --help)
    roff_block("${step_output}" block)
    string(APPEND section ".SS ${command}\n${block}")
  endforeach()
  if(NOT commands)
    message(FATAL_ERROR "${program_name} --help lists no commands under \"commands:\"")
  endif()
  file(WRITE ${work_dir}/${program_name}-commands.h2m "${section}")
  list(APPEND includes --include=${work_dir}/${program_name}-commands.h2m)
endif()

run_step("help2man ${program_name}" ${HELP2MAN} --no-info --section=1 --version-string=${VERSION}
  --name=${NAME} ${includes} --output=${work_dir}/${program_name}.1 ${PROGRAM})
# Debian installs manual pages compressed, reproducibly (no name, no time).
run_step("gzip ${program_name}.1" gzip -9nf ${work_dir}/${program_name}.1)

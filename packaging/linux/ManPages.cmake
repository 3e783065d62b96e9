# Manual pages of the three programs, written from their own --help by
# help2man at build time (linux/man/ManPage.cmake), so they follow the
# programs; linux/man/<program>.h2m adds examples, files and see-also.
# Not in sanitizer builds: those are not installed, and running their
# programs at build time would need the sanitizers' settings.

find_program(HELP2MAN help2man)
if(NOT HELP2MAN OR TAVREL_SANITIZE)
  if(NOT TAVREL_SANITIZE)
    message(WARNING "help2man not found (scripts/install-deps installs it): no manual pages")
  endif()
  return()
endif()

set(_man_dir ${CMAKE_CURRENT_BINARY_DIR}/man)
file(MAKE_DIRECTORY ${_man_dir})
set(_man_pages)
foreach(_entry
    "TavrelControl|control centre for a robot attached by USB|OFF"
    "tavrelctl|drive a robot attached by USB from the command line|ON"
    "robot-sim|simulated USB-serial robot for trying the link without a robot|OFF")
  string(REPLACE "|" ";" _entry "${_entry}")
  list(GET _entry 0 _program)
  list(GET _entry 1 _name)
  list(GET _entry 2 _subcommands)
  if(NOT TARGET ${_program})
    continue()
  endif()
  set(_page ${_man_dir}/${_program}.1.gz)
  add_custom_command(OUTPUT ${_page}
    COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${HELP2MAN} -DPROGRAM=$<TARGET_FILE:${_program}> -DNAME=${_name}
      -DVERSION=${PROJECT_VERSION} -DINCLUDE=${CMAKE_CURRENT_SOURCE_DIR}/linux/man/${_program}.h2m
      -DOUTPUT=${_page} -DSUBCOMMANDS=${_subcommands} -P ${CMAKE_CURRENT_SOURCE_DIR}/linux/man/ManPage.cmake
    DEPENDS ${_program} ${CMAKE_CURRENT_SOURCE_DIR}/linux/man/${_program}.h2m
      ${CMAKE_CURRENT_SOURCE_DIR}/linux/man/ManPage.cmake
    COMMENT "Writing the manual page of ${_program}"
    VERBATIM)
  list(APPEND _man_pages ${_page})
endforeach()
add_custom_target(man-pages ALL DEPENDS ${_man_pages})
install(FILES ${_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

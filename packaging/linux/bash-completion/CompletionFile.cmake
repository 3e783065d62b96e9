# tavrelctl's bash completion, written from the program's own --help at
# build time (Completion.cmake) and installed. Not in sanitizer builds: those
# are not installed, and running their programs at build time would need the
# sanitizers' settings.
if(NOT TARGET tavrelctl OR TAVREL_SANITIZE)
  return()
endif()
set(_completion ${CMAKE_CURRENT_BINARY_DIR}/bash-completion/tavrelctl)
add_custom_command(OUTPUT ${_completion}
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:tavrelctl>
    -DTEMPLATE=${CMAKE_CURRENT_LIST_DIR}/tavrelctl.in -DOUTPUT=${_completion}
    -P ${CMAKE_CURRENT_LIST_DIR}/Completion.cmake
  DEPENDS tavrelctl ${CMAKE_CURRENT_LIST_DIR}/tavrelctl.in ${CMAKE_CURRENT_LIST_DIR}/Completion.cmake
    ${PROJECT_SOURCE_DIR}/cmake/RunStep.cmake
  COMMENT "Writing tavrelctl's bash completion"
  VERBATIM)
add_custom_target(bash-completion ALL DEPENDS ${_completion})
install(FILES ${_completion} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# For scripts run with cmake -P: run_step(<what> <command...>) runs the
# command and stops the script with all it printed when it fails; its
# standard output is left in step_output.
function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${output}${error}")
  endif()
  set(step_output "${output}" PARENT_SCOPE)
endfunction()

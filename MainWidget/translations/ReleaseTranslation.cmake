# Checks one of the window's translations against the sources and compiles it.
#   cmake -DLUPDATE=... -DLRELEASE=... -DTS=<committed .ts> -DSOURCES_LIST=<file of sources>
#         -DLANGUAGE=<en|zh_CN> -DLANGUAGE_NAME=<English|Chinese>
#         -DWORK_TS=<copy to update> -DQM=<output> -P ReleaseTranslation.cmake
# Fails, naming the texts, when an entry has no finished translation.

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${output}")
  endif()
endfunction()

if(NOT LANGUAGE)
  set(LANGUAGE en)
  set(LANGUAGE_NAME English)
endif()

# The copy keeps the committed file untouched: the build only reads it.
get_filename_component(work_dir ${WORK_TS} DIRECTORY)
file(MAKE_DIRECTORY ${work_dir})
configure_file(${TS} ${WORK_TS} COPYONLY)
run("lupdate" ${LUPDATE} -silent -locations none -target-language ${LANGUAGE} @${SOURCES_LIST} -ts ${WORK_TS})

# One message per line, then pick those marked unfinished.
file(READ ${WORK_TS} content)
string(REPLACE "\n" " " content "${content}")
# A semicolon (as in &quot;) would split CMake's lists.
string(REPLACE ";" "@semicolon@" content "${content}")
string(REPLACE "<message" "\n<message" content "${content}")
string(REGEX MATCHALL "<message[^\n]*type=\"unfinished\"" unfinished "${content}")
set(texts)
foreach(message IN LISTS unfinished)
  string(REGEX MATCH "<source>([^<]*)</source>" _ "${message}")
  string(REPLACE "@semicolon@" ";" text "${CMAKE_MATCH_1}")
  string(APPEND texts "  \"${text}\"\n")
endforeach()
list(LENGTH unfinished count)
if(count GREATER 0)
  message(FATAL_ERROR
    "${TS}: ${count} text(s) of the window have no finished ${LANGUAGE_NAME} translation:\n${texts}"
    "Run `cmake --build <build dir> --target update-translations`, then translate the entries marked "
    "unfinished in that file (fill in <translation> and remove type=\"unfinished\").")
endif()

run("lrelease" ${LRELEASE} -silent ${WORK_TS} -qm ${QM})

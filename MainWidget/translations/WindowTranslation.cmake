# The window's English translation (included by MainWidget/CMakeLists.txt).
#
# The texts of the window and its panels are written in Chinese and pass
# through Qt's translation functions; TavrelControl_en.ts holds their English
# forms. Every build runs lupdate over the sources into a copy of that file,
# fails when the copy has an entry without a finished translation (a text
# added or changed in the sources, or one left unfinished), and compiles the
# copy with lrelease into a resource of the program.
#
# After changing texts: cmake --build build --target update-translations,
# then translate the entries it marks unfinished in TavrelControl_en.ts
# (Qt Linguist, or an editor: fill in <translation> and drop its type).

# The sources whose texts the window shows: the program's own, the panels'
# and the shared helpers' (time and size formats).
set(_tavrel_ts ${CMAKE_CURRENT_LIST_DIR}/TavrelControl_en.ts)
set(_tavrel_ts_sources)
foreach(_target TavrelShell NorvMyPlay TavrelCommon)
  get_target_property(_dir ${_target} SOURCE_DIR)
  get_target_property(_files ${_target} SOURCES)
  foreach(_file IN LISTS _files)
    if(_file MATCHES "\\.(cpp|h|ui)$")
      get_filename_component(_file ${_file} ABSOLUTE BASE_DIR ${_dir})
      list(APPEND _tavrel_ts_sources ${_file})
    endif()
  endforeach()
endforeach()
set(_tavrel_ts_list ${CMAKE_CURRENT_BINARY_DIR}/translations/sources.lst)
string(REPLACE ";" "\n" _tavrel_ts_lines "${_tavrel_ts_sources}")
file(WRITE ${_tavrel_ts_list}.in "${_tavrel_ts_lines}\n")
configure_file(${_tavrel_ts_list}.in ${_tavrel_ts_list} COPYONLY)

set(_tavrel_qm ${CMAKE_CURRENT_BINARY_DIR}/translations/TavrelControl_en.qm)
add_custom_command(OUTPUT ${_tavrel_qm}
  COMMAND ${CMAKE_COMMAND}
    -DLUPDATE=$<TARGET_FILE:Qt::lupdate> -DLRELEASE=$<TARGET_FILE:Qt::lrelease>
    -DTS=${_tavrel_ts} -DSOURCES_LIST=${_tavrel_ts_list}
    -DWORK_TS=${CMAKE_CURRENT_BINARY_DIR}/translations/TavrelControl_en.ts -DQM=${_tavrel_qm}
    -P ${CMAKE_CURRENT_LIST_DIR}/ReleaseTranslation.cmake
  DEPENDS ${_tavrel_ts} ${_tavrel_ts_sources} ${_tavrel_ts_list} ${CMAKE_CURRENT_LIST_DIR}/ReleaseTranslation.cmake
  COMMENT "Checking and compiling the English translation"
  VERBATIM)

# Embedded as :/i18n/TavrelControl_en.qm.
set(_tavrel_qrc ${CMAKE_CURRENT_BINARY_DIR}/translations/translations.qrc)
file(WRITE ${_tavrel_qrc}.in
  "<RCC><qresource prefix=\"/i18n\"><file alias=\"TavrelControl_en.qm\">${_tavrel_qm}</file></qresource></RCC>\n")
configure_file(${_tavrel_qrc}.in ${_tavrel_qrc} COPYONLY)
set_source_files_properties(${_tavrel_qrc} PROPERTIES SKIP_AUTORCC ON)
qt_add_resources(_tavrel_qrc_sources ${_tavrel_qrc})
target_sources(TavrelShell PRIVATE ${_tavrel_qrc_sources})

# Brings TavrelControl_en.ts up to date with the sources: new texts come in
# unfinished, texts no longer used go. No source locations, so that moving
# code does not touch the file.
add_custom_target(update-translations
  COMMAND Qt::lupdate -silent -locations none -no-obsolete -target-language en @${_tavrel_ts_list} -ts ${_tavrel_ts}
  COMMENT "Updating ${_tavrel_ts}"
  VERBATIM)

# The window's translations (included by MainWidget/CMakeLists.txt).
#
# The texts of the window and its panels are written in Chinese and pass
# through Qt's translation functions; TavrelControl_en.ts holds their English
# forms. Every build runs lupdate over the sources into a copy of that file,
# fails when the copy has an entry without a finished translation (a text
# added or changed in the sources, or one left unfinished), and compiles the
# copy with lrelease into a resource of the program.
#
# After changing texts: cmake --build build --target update-translations,
# then translate the entries it marks unfinished in TavrelControl_en.ts and
# TavrelControl_zh.ts
# (Qt Linguist, or an editor: fill in <translation> and drop its type).

# The library's outcome texts (the link's state, refusals, send outcomes,
# file problems) are written in English, for every client; the window shows
# them in Chinese from TavrelControl_zh.ts, checked and compiled the same way.

# The sources of the given targets whose texts pass through tr().
function(_tavrel_ts_sources_of out)
  set(sources)
  foreach(_target IN LISTS ARGN)
    get_target_property(_dir ${_target} SOURCE_DIR)
    get_target_property(_files ${_target} SOURCES)
    foreach(_file IN LISTS _files)
      if(_file MATCHES "\\.(cpp|h|ui)$")
        get_filename_component(_file ${_file} ABSOLUTE BASE_DIR ${_dir})
        list(APPEND sources ${_file})
      endif()
    endforeach()
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# One translation: lupdate's check and lrelease into NAME.qm, embedded as
# :/i18n/NAME.qm; `update-translations` brings the .ts up to date.
function(_tavrel_translation name language language_name)
  set(ts ${CMAKE_CURRENT_LIST_DIR}/${name}.ts)
  _tavrel_ts_sources_of(sources ${ARGN})
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/translations/${name}.lst)
  string(REPLACE ";" "\n" lines "${sources}")
  file(WRITE ${list_file}.in "${lines}\n")
  configure_file(${list_file}.in ${list_file} COPYONLY)
  set(qm ${CMAKE_CURRENT_BINARY_DIR}/translations/${name}.qm)
  add_custom_command(OUTPUT ${qm}
    COMMAND ${CMAKE_COMMAND}
      -DLUPDATE=$<TARGET_FILE:Qt::lupdate> -DLRELEASE=$<TARGET_FILE:Qt::lrelease>
      -DTS=${ts} -DSOURCES_LIST=${list_file} -DLANGUAGE=${language} -DLANGUAGE_NAME=${language_name}
      -DWORK_TS=${CMAKE_CURRENT_BINARY_DIR}/translations/${name}.ts -DQM=${qm}
      -P ${CMAKE_CURRENT_LIST_DIR}/ReleaseTranslation.cmake
    DEPENDS ${ts} ${sources} ${list_file} ${CMAKE_CURRENT_LIST_DIR}/ReleaseTranslation.cmake
    COMMENT "Checking and compiling the ${language_name} translation"
    VERBATIM)
  set(_tavrel_qm_files ${_tavrel_qm_files} ${qm} PARENT_SCOPE)
  # No source locations, so that moving code does not touch the file.
  add_custom_target(update-translation-${language}
    COMMAND Qt::lupdate -silent -locations none -no-obsolete -target-language ${language} @${list_file} -ts ${ts}
    COMMENT "Updating ${ts}"
    VERBATIM)
  add_dependencies(update-translations update-translation-${language})
endfunction()

# Brings the .ts files up to date with the sources: new texts come in
# unfinished, texts no longer used go.
add_custom_target(update-translations)
set(_tavrel_qm_files)
# The window's own texts and its panels' and shared helpers' (time and size
# formats), written in Chinese.
_tavrel_translation(TavrelControl_en en English TavrelShell NorvMyPlay TavrelCommon)
_tavrel_translation(TavrelControl_zh zh_CN Chinese QelRobotController)

# Embedded as :/i18n/<name>.qm.
set(_tavrel_qrc ${CMAKE_CURRENT_BINARY_DIR}/translations/translations.qrc)
set(_tavrel_qrc_text "<RCC><qresource prefix=\"/i18n\">")
foreach(_qm IN LISTS _tavrel_qm_files)
  get_filename_component(_qm_name ${_qm} NAME)
  string(APPEND _tavrel_qrc_text "<file alias=\"${_qm_name}\">${_qm}</file>")
endforeach()
file(WRITE ${_tavrel_qrc}.in "${_tavrel_qrc_text}</qresource></RCC>\n")
configure_file(${_tavrel_qrc}.in ${_tavrel_qrc} COPYONLY)
set_source_files_properties(${_tavrel_qrc} PROPERTIES SKIP_AUTORCC ON)
qt_add_resources(_tavrel_qrc_sources ${_tavrel_qrc})
target_sources(TavrelShell PRIVATE ${_tavrel_qrc_sources})

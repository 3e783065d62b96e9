# The build's translation step against a small source: it fails, naming the
# text, while an entry has no finished translation, and compiles once all
# are translated.
# cmake -DLUPDATE=... -DLRELEASE=... -DSCRIPT=<ReleaseTranslation.cmake> -DWORK_DIR=... -P TranslationCheck.cmake

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(WRITE ${WORK_DIR}/panel.cpp
  "#include <QObject>\nclass Panel : public QObject {\n    Q_OBJECT\n    void show() { tr(\"就绪\"); tr(\"新的文字 \\\"%1\\\"\"); }\n};\n")
file(WRITE ${WORK_DIR}/sources.lst "${WORK_DIR}/panel.cpp\n")

function(write_ts translation_of_new)
  file(WRITE ${WORK_DIR}/panel_en.ts [[<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Panel</name>
    <message>
        <source>就绪</source>
        <translation>Ready</translation>
    </message>
]] "${translation_of_new}" [[
</context>
</TS>
]])
endfunction()

function(release result_var output_var)
  execute_process(COMMAND ${CMAKE_COMMAND} -DLUPDATE=${LUPDATE} -DLRELEASE=${LRELEASE}
      -DTS=${WORK_DIR}/panel_en.ts -DSOURCES_LIST=${WORK_DIR}/sources.lst
      -DWORK_TS=${WORK_DIR}/build/panel_en.ts -DQM=${WORK_DIR}/build/panel_en.qm -P ${SCRIPT}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${result_var} ${result} PARENT_SCOPE)
  set(${output_var} "${output}" PARENT_SCOPE)
endfunction()

# A text the .ts does not know yet.
write_ts("")
release(result output)
if(result EQUAL 0 OR EXISTS ${WORK_DIR}/build/panel_en.qm)
  message(FATAL_ERROR "a text without translation passed the build:\n${output}")
endif()
if(NOT output MATCHES "[ \n]1[ \n]+text\\(s\\)" OR NOT output MATCHES "新的文字")
  message(FATAL_ERROR "the failure does not name the untranslated text:\n${output}")
endif()

# Known, but left unfinished.
write_ts([[    <message>
        <source>新的文字 &quot;%1&quot;</source>
        <translation type="unfinished">New text &quot;%1&quot;</translation>
    </message>]])
release(result output)
if(result EQUAL 0)
  message(FATAL_ERROR "an unfinished translation passed the build:\n${output}")
endif()

# Finished: compiled.
write_ts([[    <message>
        <source>新的文字 &quot;%1&quot;</source>
        <translation>New text &quot;%1&quot;</translation>
    </message>]])
release(result output)
if(NOT result EQUAL 0 OR NOT EXISTS ${WORK_DIR}/build/panel_en.qm)
  message(FATAL_ERROR "a finished translation did not compile:\n${output}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})

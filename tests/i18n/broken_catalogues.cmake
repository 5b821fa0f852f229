# Shows that the catalogue check fails for each kind of fault it is there for: the
# German catalogue, copied and broken in one place at a time, must be rejected.
#   cmake -DSOURCE_DIR=<repo root> -DMSGFMT=<msgfmt> -DMSGCMP=<msgcmp> -DWORK_DIR=<scratch> -P broken_catalogues.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(READ ${SOURCE_DIR}/po/de.po good)

function(expect_rejected name from to)
  string(FIND "${good}" "${from}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${name}: the catalogue has no \"${from}\" to break")
  endif()
  string(REPLACE "${from}" "${to}" broken "${good}")
  file(WRITE ${WORK_DIR}/${name}.po "${broken}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DCATALOGUE=${WORK_DIR}/${name}.po
                          -DTEMPLATE=${SOURCE_DIR}/po/install.pot -DMSGFMT=${MSGFMT} -DMSGCMP=${MSGCMP}
                          -P ${SOURCE_DIR}/po/check_catalogue.cmake
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(status EQUAL 0)
    message(SEND_ERROR "${name}: the broken catalogue passed the check")
  endif()
endfunction()

# The control: the catalogue as committed passes.
file(WRITE ${WORK_DIR}/control.po "${good}")
execute_process(COMMAND ${CMAKE_COMMAND} -DCATALOGUE=${WORK_DIR}/control.po
                        -DTEMPLATE=${SOURCE_DIR}/po/install.pot -DMSGFMT=${MSGFMT} -DMSGCMP=${MSGCMP}
                        -P ${SOURCE_DIR}/po/check_catalogue.cmake
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the committed German catalogue fails the check")
endif()

expect_rejected(untranslated "msgstr \"Abbrechen\"" "msgstr \"\"")
expect_rejected(fuzzy "msgid \"Cancel\"" "#, fuzzy\nmsgid \"Cancel\"")
expect_rejected(wrong_conversion "msgstr \"Installationsprogramm für %s\"" "msgstr \"Installationsprogramm für %d\"")
expect_rejected(lost_placeholder "msgstr \"Installationsprogramm für %s - %s\"" "msgstr \"Installationsprogramm - %s\"")
expect_rejected(lost_final_newline "Sie haben %s erfolgreich aktualisiert.\\n\"" "Sie haben %s erfolgreich aktualisiert.\"")
expect_rejected(missing_entry "msgid \"Retry\"\nmsgstr \"Wiederholen\"\n" "")

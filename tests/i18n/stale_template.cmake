# Shows that the template check fails when a source gains a text the template lacks:
# a copy of the sources with one more marked text is checked against the committed
# template.
#   cmake -DSOURCE_DIR=<repo root> -DXGETTEXT=<xgettext> -DWORK_DIR=<scratch> -P stale_template.cmake
set(tree ${WORK_DIR}/tree)
file(REMOVE_RECURSE ${WORK_DIR})
file(COPY ${SOURCE_DIR}/src DESTINATION ${tree})
file(COPY ${SOURCE_DIR}/po/install.pot DESTINATION ${tree}/po)
file(WRITE ${tree}/src/flow/added_text.cpp
     "#include \"common/i18n.hpp\"\nconst char* added_text() { return _(\"A text the template lacks\"); }\n")

execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -DXGETTEXT=${XGETTEXT}
                        -DWORK_DIR=${WORK_DIR}/check -P ${SOURCE_DIR}/po/check_template.cmake
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
if(status EQUAL 0)
  message(FATAL_ERROR "the template check passed although a text was added")
endif()
file(READ ${WORK_DIR}/check/install.pot fresh)
string(FIND "${fresh}" "msgid \"A text the template lacks\"" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the fresh extraction lacks the added text")
endif()

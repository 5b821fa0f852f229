# Shows that extracting the texts leaves a template alone when only its creation
# date would change, and rewrites it when a text changed: a copy of the sources and
# of the committed template (with an old date) is extracted twice.
#   cmake -DSOURCE_DIR=<repo root> -DXGETTEXT=<xgettext> -DWORK_DIR=<scratch> -P template_kept.cmake
set(tree ${WORK_DIR}/tree)
set(pot ${tree}/po/install.pot)
file(REMOVE_RECURSE ${WORK_DIR})
file(COPY ${SOURCE_DIR}/src DESTINATION ${tree})
file(READ ${SOURCE_DIR}/po/install.pot committed)
string(REGEX REPLACE "\"POT-Creation-Date: [^\"]*\"" "\"POT-Creation-Date: 2001-02-03 04:05+0000\\\\n\""
       dated "${committed}")
if(dated STREQUAL committed)
  message(FATAL_ERROR "the committed template has no creation date to change")
endif()
file(WRITE ${pot} "${dated}")

function(extract)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -DXGETTEXT=${XGETTEXT}
                          -DOUTPUT=${pot} -P ${SOURCE_DIR}/po/extract.cmake
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "extracting the texts failed")
  endif()
endfunction()

extract()
file(READ ${pot} after)
if(NOT after STREQUAL dated)
  execute_process(COMMAND diff -u ${SOURCE_DIR}/po/install.pot ${pot})
  message(FATAL_ERROR "the template was rewritten although only its date would change")
endif()

file(WRITE ${tree}/src/flow/added_text.cpp
     "#include \"common/i18n.hpp\"\nconst char* added_text() { return _(\"A text the template lacks\"); }\n")
extract()
file(READ ${pot} after)
string(FIND "${after}" "msgid \"A text the template lacks\"" at)
string(FIND "${after}" "2001-02-03" old_date)
if(at EQUAL -1 OR NOT old_date EQUAL -1)
  message(FATAL_ERROR "the template was not rewritten with the new text and a new date")
endif()

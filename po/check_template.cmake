# Fails when the committed template differs from a fresh extraction from the
# sources; only the POT-Creation-Date header line may differ.
#   cmake -DSOURCE_DIR=<repo root> -DXGETTEXT=<xgettext> -DWORK_DIR=<scratch> -P check_template.cmake
set(fresh ${WORK_DIR}/install.pot)
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR} -DXGETTEXT=${XGETTEXT}
                        -DOUTPUT=${fresh} -P ${CMAKE_CURRENT_LIST_DIR}/extract.cmake
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "extracting the texts failed")
endif()

function(read_without_date path out)
  file(READ ${path} text)
  string(REGEX REPLACE "\"POT-Creation-Date: [^\"]*\"\n" "" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

read_without_date(${SOURCE_DIR}/po/install.pot committed)
read_without_date(${fresh} extracted)
if(NOT committed STREQUAL extracted)
  execute_process(COMMAND diff -u ${SOURCE_DIR}/po/install.pot ${fresh})
  message(FATAL_ERROR "po/install.pot is out of date with the sources: build the update-po "
                      "target, then translate what it marks fuzzy or leaves untranslated")
endif()

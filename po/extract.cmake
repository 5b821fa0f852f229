# Extracts the texts the user sees from the C++ sources into a template.
#   cmake -DSOURCE_DIR=<repo root> -DXGETTEXT=<xgettext> -DOUTPUT=<file.pot> -P extract.cmake
# The locations name files only, without line numbers, so that the template changes
# when a text changes, not when code moves around it; an OUTPUT that differs only in
# its creation date is left alone.
foreach(var SOURCE_DIR XGETTEXT OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "extract.cmake: ${var} is not set")
  endif()
endforeach()

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.hpp)
list(SORT sources)
execute_process(
  COMMAND ${XGETTEXT} --from-code=UTF-8 --language=C++ -k --keyword=_ --keyword=N_
          --add-comments=TRANSLATORS: --add-location=file
          --package-name=quorvex-tools --copyright-holder=Quorvex\ Systems
          --output=${OUTPUT}.new ${sources}
  WORKING_DIRECTORY ${SOURCE_DIR}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "xgettext failed (${status})")
endif()

file(READ ${OUTPUT}.new template)
file(REMOVE ${OUTPUT}.new)
string(REPLACE "# SOME DESCRIPTIVE TITLE." "# Messages of the Quorvex Tools installer (text domain \"install\")."
       template "${template}")

# A template that differs only in its creation date stays as it is, so that
# extracting unchanged sources changes no file.
function(without_date text out)
  string(REGEX REPLACE "\"POT-Creation-Date: [^\"]*\"\n" "" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} previous)
  without_date("${previous}" previous)
  without_date("${template}" current)
  if(previous STREQUAL current)
    return()
  endif()
endif()
file(WRITE ${OUTPUT} "${template}")

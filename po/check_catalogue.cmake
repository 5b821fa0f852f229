# Checks one catalogue: msgfmt --check (header, format strings against their
# c-format flags, leading and trailing newlines), and msgcmp against the template,
# which fails for every text of the template that the catalogue lacks, leaves
# untranslated or marks fuzzy.
#   cmake -DCATALOGUE=<lang.po> -DTEMPLATE=<install.pot> -DMSGFMT=<msgfmt> -DMSGCMP=<msgcmp> -P check_catalogue.cmake
execute_process(COMMAND ${MSGFMT} --check --statistics --output-file=/dev/null ${CATALOGUE}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "msgfmt --check rejects ${CATALOGUE}")
endif()
execute_process(COMMAND ${MSGCMP} ${CATALOGUE} ${TEMPLATE} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${CATALOGUE} is not complete for the template")
endif()

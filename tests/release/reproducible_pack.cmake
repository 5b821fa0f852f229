# Packs the same package tree twice, from two copies whose files differ in time
# stamps and modes only, and fails unless both tarballs are the same bytes, every
# entry carries EPOCH and owner 0/0, and gzip stored no time stamp.
#   cmake -DPACKAGE_DIR=<tree> -DVERSION=<v> -DWORK_DIR=<dir> -DDIST_SCRIPT=<dist.cmake>
#         -P reproducible_pack.cmake
set(epoch 1700000000)
set(entries README install installer payload resources)
file(REMOVE_RECURSE ${WORK_DIR})
foreach(copy a b)
  file(MAKE_DIRECTORY ${WORK_DIR}/${copy}/tree ${WORK_DIR}/${copy}/out)
  foreach(entry IN LISTS entries)
    file(COPY ${PACKAGE_DIR}/${entry} DESTINATION ${WORK_DIR}/${copy}/tree USE_SOURCE_PERMISSIONS)
  endforeach()
endforeach()
# The second copy: other time stamps, a file without read rights for others.
execute_process(COMMAND find ${WORK_DIR}/b/tree -exec touch -h -d @1234567890 {} +
                RESULT_VARIABLE status)
file(CHMOD ${WORK_DIR}/b/tree/README PERMISSIONS OWNER_READ OWNER_WRITE)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot change the time stamps of the second copy")
endif()

foreach(copy a b)
  execute_process(COMMAND ${CMAKE_COMMAND} -DPACKAGE_DIR=${WORK_DIR}/${copy}/tree
                          -DVERSION=${VERSION} -DOUTPUT_DIR=${WORK_DIR}/${copy}/out
                          -DARCH=test -DEPOCH=${epoch} -DBUILD_KIND=Release -P ${DIST_SCRIPT}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "packing copy ${copy} failed")
  endif()
endforeach()
set(name quorvex-tools-${VERSION}-test.tar.gz)
set(first ${WORK_DIR}/a/out/${name})
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${first} ${WORK_DIR}/b/out/${name}
                RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "the same tree packed twice gave different tarballs")
endif()

# gzip's MTIME field (bytes 4 to 7) is zero.
file(READ ${first} mtime OFFSET 4 LIMIT 4 HEX)
if(NOT mtime STREQUAL "00000000")
  message(FATAL_ERROR "the gzip header holds a time stamp: ${mtime}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC tar -tvzf ${first} --full-time
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
list(LENGTH lines count)
if(NOT status EQUAL 0 OR count LESS 10)
  message(FATAL_ERROR "cannot list ${first}:\n${listing}")
endif()
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^[-d]r[-w][-x]r-[-x]r-[-x] 0/0 +[0-9]+ 2023-11-14 22:13:20 quorvex-tools-${VERSION}/")
    message(FATAL_ERROR "entry without the fixed owner, mode or time stamp: ${line}")
  endif()
endforeach()
message(STATUS "${count} entries, packed twice to the same bytes")

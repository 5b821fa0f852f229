# Fails when FILE holds one of PATHS (the source and build folders): an executable
# that names the folder it was built in is not the same from another checkout.
#   cmake -DFILE=<executable> "-DPATHS=<path>;<path>" -P no_build_paths.cmake
file(STRINGS ${FILE} strings)
foreach(path IN LISTS PATHS)
  foreach(line IN LISTS strings)
    string(FIND "${line}" "${path}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${FILE} names the build machine's ${path}: ${line}")
    endif()
  endforeach()
endforeach()
message(STATUS "${FILE} names none of: ${PATHS}")

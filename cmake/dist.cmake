# Packs the package tree as a user receives it into a versioned tarball whose one
# top folder is quorvex-tools-<version>/. Only the package's own entries are staged;
# owners are root and modes are normalised (the run bits stay), whoever builds it.
#   cmake -DPACKAGE_DIR=<tree> -DVERSION=<v> -DOUTPUT_DIR=<dir> -P dist.cmake
foreach(var PACKAGE_DIR VERSION OUTPUT_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "dist.cmake: ${var} is not set")
  endif()
endforeach()

set(name quorvex-tools-${VERSION})
set(stage ${OUTPUT_DIR}/dist-stage)
set(tarball ${OUTPUT_DIR}/${name}.tar.gz)

file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage})
file(MAKE_DIRECTORY ${stage}/${name})
foreach(entry install installer payload resources)
  if(NOT EXISTS ${PACKAGE_DIR}/${entry})
    message(FATAL_ERROR "dist.cmake: ${PACKAGE_DIR}/${entry} is missing")
  endif()
  file(COPY ${PACKAGE_DIR}/${entry} DESTINATION ${stage}/${name} USE_SOURCE_PERMISSIONS)
endforeach()

execute_process(
  COMMAND tar --create --gzip --file=${tarball} --directory=${stage}
          --sort=name --owner=0 --group=0 --numeric-owner
          --mode=u+rwX,go+rX,go-w ${name}
  RESULT_VARIABLE status)
file(REMOVE_RECURSE ${stage})
if(NOT status EQUAL 0)
  file(REMOVE ${tarball})
  message(FATAL_ERROR "tar failed (${status})")
endif()
message(STATUS "Packed ${tarball}")

# Packs the package tree as a user receives it into a versioned tarball whose one
# top folder is quorvex-tools-<version>/. Only the package's own entries are staged;
# owners are root, modes are normalised (the run bits stay) and every time stamp is
# EPOCH, with entries sorted and no gzip time stamp: the same tree gives the same
# bytes, whoever packs it and whenever.
#   cmake -DPACKAGE_DIR=<tree> -DVERSION=<v> -DOUTPUT_DIR=<dir> [-DARCH=<arch>]
#         [-DEPOCH=<seconds>] [-DSOURCE_DIR=<checkout>] [-DBUILD_KIND=<build type>]
#         -P dist.cmake
# The tarball is <dir>/quorvex-tools-<v>[-<arch>].tar.gz. EPOCH defaults to
# SOURCE_DATE_EPOCH, else the time of SOURCE_DIR's last commit, else 0. A BUILD_KIND other than Release or MinSizeRel is
# packed with a warning: that executable is not the optimised, stripped one.
foreach(var PACKAGE_DIR VERSION OUTPUT_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "dist.cmake: ${var} is not set")
  endif()
endforeach()
if(NOT DEFINED EPOCH)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(EPOCH $ENV{SOURCE_DATE_EPOCH})
  elseif(DEFINED SOURCE_DIR)
    execute_process(COMMAND git -C ${SOURCE_DIR} log -1 --format=%ct
                    OUTPUT_VARIABLE EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE status ERROR_QUIET)
    if(NOT status EQUAL 0)
      set(EPOCH 0)
    endif()
  else()
    set(EPOCH 0)
  endif()
endif()
if(NOT EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "dist.cmake: EPOCH must be a number of seconds, not '${EPOCH}'")
endif()
if(DEFINED BUILD_KIND AND NOT BUILD_KIND MATCHES "^(Release|MinSizeRel)$")
  if(BUILD_KIND STREQUAL "")
    set(BUILD_KIND "no build type")
  endif()
  message(WARNING "Packing a build of kind '${BUILD_KIND}': its installer is not optimised "
                  "and not stripped. ./scripts/release makes the release tarballs.")
endif()

set(name quorvex-tools-${VERSION})
if(ARCH)
  set(tarball ${OUTPUT_DIR}/${name}-${ARCH}.tar.gz)
else()
  set(tarball ${OUTPUT_DIR}/${name}.tar.gz)
endif()
get_filename_component(tarball_name ${tarball} NAME)
set(stage ${OUTPUT_DIR}/${tarball_name}.stage)

file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage})
file(MAKE_DIRECTORY ${stage}/${name})
foreach(entry README install installer payload resources)
  if(NOT EXISTS ${PACKAGE_DIR}/${entry})
    message(FATAL_ERROR "dist.cmake: ${PACKAGE_DIR}/${entry} is missing")
  endif()
  file(COPY ${PACKAGE_DIR}/${entry} DESTINATION ${stage}/${name} USE_SOURCE_PERMISSIONS)
endforeach()

execute_process(
  COMMAND tar --create --file=- --directory=${stage} --format=gnu --sort=name
          --mtime=@${EPOCH} --owner=0 --group=0 --numeric-owner
          --mode=u+rwX,go+rX,go-w ${name}
  COMMAND gzip -n -9
  OUTPUT_FILE ${tarball}
  RESULTS_VARIABLE statuses)
file(REMOVE_RECURSE ${stage})
if(NOT statuses STREQUAL "0;0")
  file(REMOVE ${tarball})
  message(FATAL_ERROR "packing failed (tar, gzip: ${statuses})")
endif()
message(STATUS "Packed ${tarball}")

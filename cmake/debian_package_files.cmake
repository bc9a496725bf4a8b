# Run by CPack once the files are staged, before the package is made: the
# files that only the package has. The copyright file comes with every
# install; the Debian changelog, compressed with gzip -9n (no name and no
# time stamp in the header, so that the package builds the same each time),
# and the package's lintian overrides only with the package.

set(doc_dir "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/${CPACK_PACKAGE_NAME}")
if(NOT EXISTS "${doc_dir}/copyright")
  message(FATAL_ERROR "the staged package lacks ${doc_dir}/copyright")
endif()
execute_process(COMMAND gzip -9nc "${CPACK_ONDREL_DEBIAN_CHANGELOG}"
  OUTPUT_FILE "${doc_dir}/changelog.Debian.gz" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot compress ${CPACK_ONDREL_DEBIAN_CHANGELOG}")
endif()
file(CHMOD "${doc_dir}/changelog.Debian.gz" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

set(overrides_dir "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian/overrides")
file(MAKE_DIRECTORY "${overrides_dir}")
file(COPY_FILE "${CPACK_ONDREL_LINTIAN_OVERRIDES}" "${overrides_dir}/${CPACK_PACKAGE_NAME}")
file(CHMOD "${overrides_dir}/${CPACK_PACKAGE_NAME}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# /usr/local/packages, where every application package puts its files, is
# the platform's, and so ondrel's: as long as ondrel is installed, dpkg sees
# it (and /usr/local) as shared, and an application's removal leaves both
# without a word ("directory '/usr/local' not empty so not removed"
# otherwise, since no package of Debian owns /usr/local).
file(MAKE_DIRECTORY "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/local/packages")

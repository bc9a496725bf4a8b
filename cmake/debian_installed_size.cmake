# Run by CPack once it has made the package. CPack's Installed-Size counts a
# directory as 4 KiB and a symbolic link as the file it points to, so that
# the three command links weigh as much as three more executables. The
# package is made again, by dpkg-deb, with the figure that dpkg-gencontrol
# gives: each file and each link its size in KiB rounded up, any other entry
# 1 KiB.

find_program(ONDREL_DPKG_DEB dpkg-deb)
if(NOT ONDREL_DPKG_DEB)
  message(FATAL_ERROR "dpkg-deb (dpkg) is needed to set the package's Installed-Size")
endif()

function(ondrel_kib bytes out)
  math(EXPR kib "(${bytes} + 1023) / 1024")
  set(${out} ${kib} PARENT_SCOPE)
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(tree "${package}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND "${ONDREL_DPKG_DEB}" --raw-extract "${package}" "${tree}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb cannot unpack ${package}")
  endif()

  set(total 0)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true "${tree}/*")
  foreach(entry IN LISTS entries)
    file(RELATIVE_PATH relative "${tree}" "${entry}")
    if(relative MATCHES "^DEBIAN(/|$)")
      continue()
    endif()
    if(IS_SYMLINK "${entry}")
      file(READ_SYMLINK "${entry}" target)
      string(LENGTH "${target}" bytes)
      ondrel_kib(${bytes} kib)
    elseif(IS_DIRECTORY "${entry}")
      set(kib 1)
    else()
      file(SIZE "${entry}" bytes)
      ondrel_kib(${bytes} kib)
    endif()
    math(EXPR total "${total} + ${kib}")
  endforeach()

  file(READ "${tree}/DEBIAN/control" control)
  string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${total}\n" fixed "${control}")
  if(fixed STREQUAL control AND NOT control MATCHES "\nInstalled-Size: ${total}\n")
    message(FATAL_ERROR "no Installed-Size field in the control file of ${package}")
  endif()
  file(WRITE "${tree}/DEBIAN/control" "${fixed}")
  execute_process(COMMAND "${ONDREL_DPKG_DEB}" --root-owner-group -Zgzip --build "${tree}" "${package}"
    OUTPUT_QUIET RESULT_VARIABLE status)
  file(REMOVE_RECURSE "${tree}")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb cannot make ${package} again")
  endif()
  message(STATUS "Installed-Size of ${package}: ${total} KiB")
endforeach()

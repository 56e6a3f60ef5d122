# Run by CPack on the staged installation before the packages are made: strips the programs the
# way Debian's own packages are stripped. Each package's component is staged in a folder of its
# own below the staging folder.
file(GLOB programs
  ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin/*
  ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/usr/bin/*)
if(NOT programs)
  message(FATAL_ERROR "No programs staged under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(program ${programs})
  execute_process(
    COMMAND ${CPACK_QUORVANE_STRIP} --remove-section=.comment --remove-section=.note
            --strip-unneeded ${program}
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Stripping ${program} failed")
  endif()
endforeach()

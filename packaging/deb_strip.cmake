# Run by CPack on the package's staged tree, before the archive is made: strips the programs as
# Debian's own tools do, dropping the symbols and the sections that only name the compiler.
file(GLOB_RECURSE staged LIST_DIRECTORIES false ${CPACK_TEMPORARY_DIRECTORY}/*)
foreach(program ${CPACK_VELUNOR_PROGRAMS})
  # Each program by name: a package without one of them is not made.
  set(found ${staged})
  list(FILTER found INCLUDE REGEX "${CPACK_PACKAGING_INSTALL_PREFIX}/${program}$")
  if(NOT found)
    message(FATAL_ERROR "${program} is not staged under ${CPACK_TEMPORARY_DIRECTORY}")
  endif()
  execute_process(
    COMMAND ${CPACK_VELUNOR_STRIP} --remove-section=.comment --remove-section=.note ${found}
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()

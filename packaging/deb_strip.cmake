# Run by CPack on the package's staged tree, before the archive is made: strips the programs as
# Debian's own tools do, dropping the symbols and the sections that only name the compiler.
file(GLOB_RECURSE staged LIST_DIRECTORIES false ${CPACK_TEMPORARY_DIRECTORY}/*)
list(FILTER staged INCLUDE REGEX "/usr/bin/[^/]+$")
if(NOT staged)
  message(FATAL_ERROR "no program staged under ${CPACK_TEMPORARY_DIRECTORY}")
endif()
foreach(program ${staged})
  execute_process(
    COMMAND ${CPACK_VELUNOR_STRIP} --remove-section=.comment --remove-section=.note ${program}
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()

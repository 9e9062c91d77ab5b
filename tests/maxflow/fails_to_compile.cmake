# Compiles SOURCE with COMPILER and the given definitions and include folders
# (lists), and succeeds when the compile fails and its first error contains
# EXPECTED: the readable line comes before any other.
execute_process(
  COMMAND ${COMPILER} -std=c++17 -fsyntax-only ${DEFINITIONS} ${INCLUDES} ${SOURCE}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(status EQUAL 0)
  message(FATAL_ERROR "${SOURCE} compiled, but it must not")
endif()
string(REGEX MATCH "error: [^\n]*" first_error "${output}")
string(FIND "${first_error}" "${EXPECTED}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the first error is not \"${EXPECTED}\":\n${output}")
endif()

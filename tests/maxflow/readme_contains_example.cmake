# Fails unless README.md holds the example program verbatim, so that the
# README shows code that compiles and prints what it says.
file(READ "${README}" readme)
file(READ "${EXAMPLE}" example)
string(FIND "${readme}" "${example}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${README} does not contain ${EXAMPLE} verbatim")
endif()

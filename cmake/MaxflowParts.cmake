# Optional parts of the project. A part whose dependencies are missing calls
# maxflow_skip_part and returns; the configure run then names every skipped
# part in one message, with the Debian packages that enable it. With
# MAXFLOW_REQUIRE_ALL_PARTS a missing dependency is an error instead, so that
# CI never skips a suite silently.

# maxflow_skip_part(<part> <Debian package>...)
function(maxflow_skip_part part)
  string(JOIN " " packages ${ARGN})
  if(MAXFLOW_REQUIRE_ALL_PARTS)
    message(FATAL_ERROR "The ${part} cannot be built: a dependency is missing "
                        "(Debian: apt-get install ${packages}).")
  endif()
  set_property(GLOBAL APPEND PROPERTY MAXFLOW_SKIPPED_PARTS "${part} (apt-get install ${packages})")
endfunction()

function(maxflow_report_skipped_parts)
  get_property(skipped GLOBAL PROPERTY MAXFLOW_SKIPPED_PARTS)
  if(skipped)
    string(JOIN "; " text ${skipped})
    message(STATUS "Skipped for missing dependencies: ${text}")
  endif()
endfunction()

# Installs the library as a package: headers in include/maxflow/, the
# library, a CMake package (find_package(maxflow) gives maxflow::maxflow), a
# pkg-config file, the licence and, when built, maxflow_solve and maxflow_grid.
include(CMakePackageConfigHelpers)

set(MAXFLOW_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/maxflow)

install(TARGETS maxflow_library EXPORT maxflowTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY maxflow/include/maxflow DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT maxflowTargets NAMESPACE maxflow:: DESTINATION ${MAXFLOW_CMAKE_DIR})

configure_package_config_file(cmake/maxflowConfig.cmake.in
  ${PROJECT_BINARY_DIR}/maxflowConfig.cmake INSTALL_DESTINATION ${MAXFLOW_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/maxflowConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/maxflowConfig.cmake ${PROJECT_BINARY_DIR}/maxflowConfigVersion.cmake
  DESTINATION ${MAXFLOW_CMAKE_DIR})

# The .pc file finds the prefix from its own place, so that
# `cmake --install --prefix` elsewhere still gives a working file.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(MAXFLOW_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(MAXFLOW_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(MAXFLOW_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH to_prefix /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  set(MAXFLOW_PC_PREFIX "\${pcfiledir}/${to_prefix}")
  set(MAXFLOW_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(MAXFLOW_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(cmake/maxflow.pc.in ${PROJECT_BINARY_DIR}/maxflow.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/maxflow.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(FILES LICENSE CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The programs find a shared libmaxflow beside them after installation.
file(RELATIVE_PATH bin_to_lib /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
foreach(program maxflow_solve maxflow_grid maxflow_stereo)
  if(TARGET ${program})
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_lib}")
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
if(TARGET flowcut)
  # A shared libmaxflow is found from the module's folder after installation.
  if(IS_ABSOLUTE "${MAXFLOW_PYTHON_INSTALL_DIR}")
    set(MAXFLOW_PYTHON_FULL_DIR "${MAXFLOW_PYTHON_INSTALL_DIR}")
  else()
    set(MAXFLOW_PYTHON_FULL_DIR "${CMAKE_INSTALL_PREFIX}/${MAXFLOW_PYTHON_INSTALL_DIR}")
  endif()
  file(RELATIVE_PATH module_to_lib ${MAXFLOW_PYTHON_FULL_DIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set_target_properties(flowcut PROPERTIES INSTALL_RPATH "$ORIGIN/${module_to_lib}")
  # The component "python" installs the module alone (cmake --install
  # --component python, after building only its target), with a shared
  # libmaxflow when it needs one.
  install(TARGETS flowcut LIBRARY DESTINATION ${MAXFLOW_PYTHON_INSTALL_DIR} COMPONENT python)
  # The stub beside the module, where type checkers look for it.
  install(FILES python/flowcut.pyi DESTINATION ${MAXFLOW_PYTHON_INSTALL_DIR} COMPONENT python)
  if(BUILD_SHARED_LIBS)
    install(TARGETS maxflow_library LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT python NAMELINK_SKIP)
  endif()
endif()

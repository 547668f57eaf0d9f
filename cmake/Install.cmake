include(CMakePackageConfigHelpers)

set(MIRA3D_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Mira3DAppAttribute)

install(TARGETS Mira3DAppAttribute EXPORT Mira3DAppAttributeTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/Mira3DAppAttribute
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT Mira3DAppAttributeTargets
  NAMESPACE Mira3DAppAttribute::
  DESTINATION ${MIRA3D_CMAKE_DIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/Mira3DAppAttributeConfig.cmake.in
  ${PROJECT_BINARY_DIR}/Mira3DAppAttributeConfig.cmake
  INSTALL_DESTINATION ${MIRA3D_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/Mira3DAppAttributeConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/Mira3DAppAttributeConfig.cmake
  ${PROJECT_BINARY_DIR}/Mira3DAppAttributeConfigVersion.cmake
  DESTINATION ${MIRA3D_CMAKE_DIR})

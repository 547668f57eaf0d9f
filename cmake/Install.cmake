include(CMakePackageConfigHelpers)

set(MIRA3D_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Mira3DAppAttribute)

install(TARGETS Mira3DAppAttribute EXPORT Mira3DAppAttributeTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/Mira3DAppAttribute
  ${MIRA3D_GENERATED_INCLUDE}/Mira3DAppAttribute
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

# The same library for pkg-config, beside the CMake package. Relative folders
# are written relative to the file, so the installed tree may move.
file(RELATIVE_PATH MIRA3D_PC_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" MIRA3D_PC_PREFIX "${MIRA3D_PC_PREFIX}")
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(MIRA3D_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(MIRA3D_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
# Windows: what the headers' GUIDs and the window system need (see src/).
set(MIRA3D_PC_LIBS "")
foreach(lib ${MIRA3D_PLATFORM_LIBS})
  string(APPEND MIRA3D_PC_LIBS " -l${lib}")
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/Mira3DAppAttribute.pc.in
  ${PROJECT_BINARY_DIR}/Mira3DAppAttribute.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/Mira3DAppAttribute.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

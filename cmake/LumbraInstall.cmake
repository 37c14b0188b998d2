# What `cmake --install` puts into the prefix, in the component "Development":
#   lib/liblumbra.a
#   include/lumbra/...            every public header of src/, in its folder
#                                 layout, and the generated LumbraVersion.h
#   lib/cmake/Lumbra/             LumbraConfig.cmake, LumbraConfigVersion.cmake,
#                                 LumbraTargets*.cmake (target Lumbra::lumbra)
#   lib/pkgconfig/lumbra.pc
# The programs go in the component "Programs" (apps/AddRecords).
include(CMakePackageConfigHelpers)

set(LUMBRA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Lumbra)

install(TARGETS lumbra EXPORT LumbraTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/lumbra COMPONENT Development
  FILES_MATCHING PATTERN "*.h" PATTERN "*_p.h" EXCLUDE)
install(FILES ${PROJECT_BINARY_DIR}/generated/LumbraVersion.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/lumbra COMPONENT Development)
install(EXPORT LumbraTargets NAMESPACE Lumbra:: DESTINATION ${LUMBRA_CMAKE_DIR} COMPONENT Development)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/LumbraConfig.cmake.in
  ${PROJECT_BINARY_DIR}/generated/LumbraConfig.cmake INSTALL_DESTINATION ${LUMBRA_CMAKE_DIR})
# 0.x: a minor version may change the API, so only the same minor matches.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/generated/LumbraConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/generated/LumbraConfig.cmake
  ${PROJECT_BINARY_DIR}/generated/LumbraConfigVersion.cmake
  DESTINATION ${LUMBRA_CMAKE_DIR} COMPONENT Development)

# pkg-config: the prefix is found from the file's own place, so the file is
# right wherever the prefix was chosen (cmake --install --prefix, a package).
string(REGEX REPLACE "[^/]+" ".." LUMBRA_PC_UP "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
set(LUMBRA_PC_DL "")
foreach(lib ${CMAKE_DL_LIBS})
  string(APPEND LUMBRA_PC_DL " -l${lib}")
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/lumbra.pc.in ${PROJECT_BINARY_DIR}/generated/lumbra.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/generated/lumbra.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)

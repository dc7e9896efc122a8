# What `cmake --install` gives: the versioned shared library (on Windows the DLL with its import library), the
# public header, a CMake package for find_package(qvr_hevc) and a pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS qvr_hevc EXPORT qvr_hevcTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/quorvane DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(qvr_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/qvr_hevc)
install(EXPORT qvr_hevcTargets NAMESPACE qvr_hevc:: DESTINATION ${qvr_package_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/qvr_hevcConfig.cmake.in
  ${PROJECT_BINARY_DIR}/qvr_hevcConfig.cmake INSTALL_DESTINATION ${qvr_package_dir})
# Versions before 1.0 keep no promise between minor versions.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/qvr_hevcConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/qvr_hevcConfig.cmake ${PROJECT_BINARY_DIR}/qvr_hevcConfigVersion.cmake
  DESTINATION ${qvr_package_dir})

# The file finds the prefix from its own place, so that the installed tree may be moved.
file(RELATIVE_PATH qvr_pc_to_prefix /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" qvr_pc_to_prefix "${qvr_pc_to_prefix}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/qvr_hevc.pc.in ${PROJECT_BINARY_DIR}/qvr_hevc.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/qvr_hevc.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

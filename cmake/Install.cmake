# The library, its header, a pkg-config file and a CMake package, all of them relocatable.

include(CMakePackageConfigHelpers)
include(GNUInstallDirs)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/velzo_j2k_enc)

install(TARGETS velzo_j2k_enc EXPORT velzo_j2k_enc INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/velzo_j2k_enc.h TYPE INCLUDE)
install(EXPORT velzo_j2k_enc NAMESPACE velzo:: FILE velzo_j2k_enc-config.cmake
        DESTINATION ${package_dir})

write_basic_package_version_file(velzo_j2k_enc-config-version.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/velzo_j2k_enc-config-version.cmake DESTINATION ${package_dir})

file(RELATIVE_PATH include_from_lib ${CMAKE_INSTALL_FULL_LIBDIR} ${CMAKE_INSTALL_FULL_INCLUDEDIR})
configure_file(cmake/velzo_j2k_enc.pc.in velzo_j2k_enc.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/velzo_j2k_enc.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

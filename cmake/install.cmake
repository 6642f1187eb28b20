# The installed layout, the same under any prefix, so a copied installation still finds its plug-in:
#   bin/plenvora, bin/plenvora-studio (when built)
#   lib/plenvora/plugins/plenvora/plenvora.so and its res/ folder
#   lib/python3/dist-packages/plenvora (the Python module, when built; apps/python)
# The plug-in folder is lib/plenvora/plugins under the prefix, whatever the platform's library folder
# is called: the programs look for it at ../lib/plenvora/plugins beside themselves.
set(PLENVORA_INSTALL_PLUGINS lib/plenvora/plugins)

if(TARGET plenvora_cli)
  install(TARGETS plenvora_cli RUNTIME DESTINATION bin)
endif()
if(TARGET plenvora_studio)
  install(TARGETS plenvora_studio RUNTIME DESTINATION bin)
endif()
if(TARGET plenvora)
  install(TARGETS plenvora LIBRARY DESTINATION ${PLENVORA_INSTALL_PLUGINS}/plenvora)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/ DESTINATION ${PLENVORA_INSTALL_PLUGINS}/plenvora/res)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION share/doc/plenvora)

# The unwrapping library for other programs: lib/libplenvora.so (the platform's library folder),
# include/plenvora/plenvora.h, and both ways to find them, find_package(Plenvora) with the target
# Plenvora::plenvora (lib/cmake/Plenvora) and pkg-config plenvora (lib/pkgconfig).
include(CMakePackageConfigHelpers)
set(PLENVORA_INSTALL_CMAKE ${CMAKE_INSTALL_LIBDIR}/cmake/Plenvora)
install(TARGETS plenvora_library EXPORT PlenvoraTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/plenvora/plenvora.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/plenvora)
install(EXPORT PlenvoraTargets NAMESPACE Plenvora:: DESTINATION ${PLENVORA_INSTALL_CMAKE})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/PlenvoraConfig.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/PlenvoraConfig.cmake INSTALL_DESTINATION ${PLENVORA_INSTALL_CMAKE})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/PlenvoraConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/PlenvoraConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/PlenvoraConfigVersion.cmake
        DESTINATION ${PLENVORA_INSTALL_CMAKE})
# The .pc file names its folders relative to its own place, so a moved prefix still works.
file(RELATIVE_PATH PLENVORA_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${PROJECT_SOURCE_DIR}/cmake/plenvora.pc.in ${CMAKE_CURRENT_BINARY_DIR}/plenvora.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/plenvora.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# make package: a Debian package installing under /usr; its library dependencies are worked out by
# dpkg-shlibdeps from the installed programs.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME plenvora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Seam-based UV unwrapping for polygon meshes")
set(CPACK_PACKAGE_CONTACT "Plenvora maintainers <plenvora@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# The UV view's labels are drawn in DejaVu Sans.
set(CPACK_DEBIAN_PACKAGE_DEPENDS fonts-dejavu-core)
if(TARGET plenvora_python)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${PLENVORA_PYTHON_DEPENDS}")
endif()
include(CPack)

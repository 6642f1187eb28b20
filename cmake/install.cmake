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

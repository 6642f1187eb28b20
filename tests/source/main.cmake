plenvora_add_test(plenvora_main_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/main_test.cpp
  LIBS plenvora_modules
)

# The built plug-in module loaded by the host's loader. The program links the host alone, whole and
# exported, so the module's host calls bind to it; no plug-in code is linked in.
if(TARGET plenvora)
  plenvora_add_test(plenvora_plugin_load_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/plugin_load_test.cpp
    LIBS Freetype::Freetype PNG::PNG TIFF::TIFF ZLIB::ZLIB nlohmann_json::nlohmann_json ${CMAKE_DL_LIBS}
  )
  plenvora_export_host(plenvora_plugin_load_tests
    LIBS host_resources host_editor host_gui host_uv host_view host_scene host_core)
  add_dependencies(plenvora_plugin_load_tests plenvora)
  target_compile_definitions(plenvora_plugin_load_tests PRIVATE PLENVORA_PLUGIN_MODULE="$<TARGET_FILE:plenvora>")
endif()

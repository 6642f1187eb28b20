target_sources(plenvora_modules PRIVATE ${CMAKE_CURRENT_LIST_DIR}/main.cpp)

# The loadable plug-in, <build>/plugins/plenvora/plenvora.so with its resource folder in res/ beside
# it, built from the same sources as plenvora_modules. This fragment comes last, so every module's
# sources are listed by now.
get_target_property(plenvora_module_sources plenvora_modules SOURCES)
plenvora_add_plugin_module(plenvora SOURCES ${plenvora_module_sources} RESOURCES ${PROJECT_SOURCE_DIR}/resources)

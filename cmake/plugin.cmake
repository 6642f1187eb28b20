# plenvora_add_plugin_module(name SOURCES ... [RESOURCES folder] [OUTPUT_DIRECTORY dir])
#
# A plug-in module: a shared library loaded by the host at run time, in its own folder
#   <OUTPUT_DIRECTORY>/<name>/<name>.so     (OUTPUT_DIRECTORY defaults to <build>/plugins)
#   <OUTPUT_DIRECTORY>/<name>/res/          a copy of RESOURCES, kept up to date, when given
# Only c4d_main is exported (everything else is hidden). No host library is linked: the module's
# host calls stay undefined and are bound to the host program's symbols when it is loaded, so the
# program must export them (ENABLE_EXPORTS and whole host archives, plenvora_export_host).
function(plenvora_add_plugin_module name)
  cmake_parse_arguments(ARG "" "RESOURCES;OUTPUT_DIRECTORY" "SOURCES" ${ARGN})
  if(NOT ARG_OUTPUT_DIRECTORY)
    set(ARG_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/plugins)
  endif()
  set(dir ${ARG_OUTPUT_DIRECTORY}/${name})
  add_library(${name} MODULE ${ARG_SOURCES})
  plenvora_target(${name})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${dir}
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
  )
  # Host headers without host libraries: the header-only tsl::robin_map that the data container
  # includes, and nothing to link.
  target_include_directories(${name} SYSTEM PRIVATE $<TARGET_PROPERTY:tsl::robin_map,INTERFACE_INCLUDE_DIRECTORIES>)
  if(ARG_RESOURCES)
    get_filename_component(resources ${ARG_RESOURCES} ABSOLUTE)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${resources}/*)
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}_resources.stamp)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -E rm -rf ${dir}/res
      COMMAND ${CMAKE_COMMAND} -E copy_directory ${resources} ${dir}/res
      COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
      DEPENDS ${files}
      COMMENT "Resources of plug-in module ${name}"
      VERBATIM)
    add_custom_target(${name}_resources DEPENDS ${stamp})
    add_dependencies(${name} ${name}_resources)
  endif()
endfunction()

# plenvora_export_host(program LIBS host_...)
#
# Makes program a host for plug-in modules: every object of the given host libraries is linked in
# whole and its symbols exported, so a module's undefined host calls bind to them when it is loaded.
function(plenvora_export_host program)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  set_target_properties(${program} PROPERTIES ENABLE_EXPORTS ON)
  foreach(lib IN LISTS ARG_LIBS)
    # The override also covers the library where it comes in without a feature, as a dependency
    # of another host library; without it CMake refuses the mix.
    target_link_libraries(${program} PRIVATE $<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>)
    set_property(TARGET ${program} PROPERTY LINK_LIBRARY_OVERRIDE_${lib} WHOLE_ARCHIVE)
  endforeach()
endfunction()

# Checks that make a file left out of a source list fail the build instead of the first run.
#
# plenvora_check_listed(dir ...): every .cpp file in each folder is a source of one of the targets
# declared in that folder. Run after every target is known; a file on disk that no list names stops
# the configuration.
function(plenvora_check_listed)
  foreach(dir IN LISTS ARGN)
    get_filename_component(dir ${dir} ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    set(listed "")
    foreach(target IN LISTS targets)
      get_target_property(sources ${target} SOURCES)
      if(NOT sources)
        continue()
      endif()
      get_target_property(source_dir ${target} SOURCE_DIR)
      foreach(source IN LISTS sources)
        if(source MATCHES "^\\$<")
          continue()
        endif()
        get_filename_component(source ${source} ABSOLUTE BASE_DIR ${source_dir})
        list(APPEND listed ${source})
      endforeach()
    endforeach()
    file(GLOB on_disk CONFIGURE_DEPENDS ${dir}/*.cpp)
    foreach(file IN LISTS on_disk)
      if(NOT file IN_LIST listed)
        file(RELATIVE_PATH name ${PROJECT_SOURCE_DIR} ${file})
        message(FATAL_ERROR "${name} is in no source list of its folder (targets: ${targets})")
      endif()
    endforeach()
  endforeach()
endfunction()

# plenvora_check_same_sources(a b): the two targets are built from the same files (the plug-in
# module and the static library the tests link).
function(plenvora_check_same_sources a b)
  get_target_property(sources_a ${a} SOURCES)
  get_target_property(sources_b ${b} SOURCES)
  list(SORT sources_a)
  list(SORT sources_b)
  if(NOT sources_a STREQUAL sources_b)
    message(FATAL_ERROR "${a} and ${b} are built from different sources:\n  ${sources_a}\n  ${sources_b}")
  endif()
endfunction()

# plenvora_link_check(target ...): a shared module made of the whole static library, linked with
# what the library declares and nothing else, with no symbol left undefined. A call into a library
# the target does not link, or into a source missing from its list, fails this link and the build.
# Fuzzer builds are left out: clang leaves the sanitizer runtime out of shared objects.
function(plenvora_link_check)
  if(PLENVORA_FUZZ)
    return()
  endif()
  set(empty ${CMAKE_BINARY_DIR}/linkcheck/empty.cpp)
  if(NOT EXISTS ${empty})
    file(WRITE ${empty} "// Nothing of its own: the module is the whole library it checks.\n")
  endif()
  foreach(target IN LISTS ARGN)
    add_library(${target}_linkcheck MODULE ${empty})
    target_link_libraries(${target}_linkcheck PRIVATE $<LINK_LIBRARY:WHOLE_ARCHIVE,${target}> plenvora_sanitizers)
    set_property(TARGET ${target}_linkcheck PROPERTY LINK_LIBRARY_OVERRIDE_${target} WHOLE_ARCHIVE)
    target_link_options(${target}_linkcheck PRIVATE -Wl,--no-undefined)
    set_target_properties(${target}_linkcheck PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/linkcheck)
  endforeach()
endfunction()

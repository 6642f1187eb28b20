target_sources(host_uv PRIVATE ${CMAKE_CURRENT_LIST_DIR}/uvset.cpp)
target_link_libraries(host_uv PUBLIC host_scene)

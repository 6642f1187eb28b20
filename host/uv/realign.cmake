target_sources(host_uv PRIVATE ${CMAKE_CURRENT_LIST_DIR}/realign.cpp ${CMAKE_CURRENT_LIST_DIR}/pack_islands.cpp)

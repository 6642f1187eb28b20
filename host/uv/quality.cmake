target_sources(host_uv PRIVATE ${CMAKE_CURRENT_LIST_DIR}/quality.cpp)

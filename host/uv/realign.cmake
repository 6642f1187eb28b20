target_sources(host_uv PRIVATE ${CMAKE_CURRENT_LIST_DIR}/realign.cpp ${CMAKE_CURRENT_LIST_DIR}/pack_islands.cpp
                               ${CMAKE_CURRENT_LIST_DIR}/stacking.cpp)
# The packer tries several scales side by side.
target_link_libraries(host_uv PUBLIC Threads::Threads)

target_sources(host_uv PRIVATE ${CMAKE_CURRENT_LIST_DIR}/relax.cpp ${CMAKE_CURRENT_LIST_DIR}/relax_energy.cpp
                               ${CMAKE_CURRENT_LIST_DIR}/relax_order.cpp
                               ${CMAKE_CURRENT_LIST_DIR}/relax_solver.cpp ${CMAKE_CURRENT_LIST_DIR}/relax_repair.cpp
                               ${CMAKE_CURRENT_LIST_DIR}/cutgraph.cpp)

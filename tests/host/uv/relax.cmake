plenvora_add_test(host_uv_relax_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/relax_test.cpp
                  ${CMAKE_CURRENT_LIST_DIR}/relax_energy_test.cpp ${CMAKE_CURRENT_LIST_DIR}/cutgraph_test.cpp LIBS host_uv plenvora_test_support)

plenvora_add_test(host_uv_realign_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/realign_test.cpp
                  LIBS host_uv plenvora_test_support)
plenvora_add_test(host_uv_stacking_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/stacking_test.cpp LIBS host_uv)

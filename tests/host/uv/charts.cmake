plenvora_add_test(host_uv_charts_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/charts_test.cpp
                  LIBS host_uv plenvora_test_support)

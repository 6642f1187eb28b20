plenvora_add_test(host_uv_quality_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/quality_test.cpp
                  LIBS host_uv plenvora_test_support)

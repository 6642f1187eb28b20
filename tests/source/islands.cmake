plenvora_add_test(islands_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/island_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/islandmgr_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/islandbuild_test.cpp
  LIBS plenvora_modules plenvora_test_support)

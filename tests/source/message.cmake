plenvora_add_test(plenvora_message_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/message_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/seamflow_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/seamtestsupport.cpp
  LIBS plenvora_modules plenvora_test_support)

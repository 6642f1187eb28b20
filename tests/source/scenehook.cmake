plenvora_add_test(plenvora_scenehook_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/scenehook_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/seamtestsupport.cpp
  LIBS plenvora_modules plenvora_test_support)

plenvora_add_test(seamtool_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/candidateselection_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/plenvora_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/seamtestsupport.cpp
  LIBS plenvora_modules plenvora_test_support)
plenvora_add_test(plenvora_autoseams_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/autoseams_test.cpp
  LIBS plenvora_modules plenvora_test_support)

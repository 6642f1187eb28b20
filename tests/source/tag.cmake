plenvora_add_test(plenvora_tag_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/plenvoratagdata_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/seamtestsupport.cpp
  LIBS plenvora_modules plenvora_test_support)

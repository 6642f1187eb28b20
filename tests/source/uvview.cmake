plenvora_add_test(plenvora_uvview_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/uvview_test.cpp
  LIBS plenvora_modules
)

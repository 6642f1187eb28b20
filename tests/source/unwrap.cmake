plenvora_add_test(plenvora_unwrap_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/unwrapuv_test.cpp
  LIBS plenvora_modules plenvora_test_support
)

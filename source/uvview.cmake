target_sources(plenvora_modules PRIVATE ${CMAKE_CURRENT_LIST_DIR}/uvview.cpp)

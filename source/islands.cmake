target_sources(plenvora_modules PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/island.cpp
  ${CMAKE_CURRENT_LIST_DIR}/islandmgr.cpp
)

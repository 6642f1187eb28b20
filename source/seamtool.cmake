target_sources(plenvora_modules PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/candidateselection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plenvora.cpp
)
target_sources(plenvora_modules PRIVATE ${CMAKE_CURRENT_LIST_DIR}/autoseams.cpp)

# One switch turns on AddressSanitizer and UndefinedBehaviorSanitizer for every target of ours.
add_library(plenvora_sanitizers INTERFACE)
if(PLENVORA_SANITIZE)
  target_compile_options(plenvora_sanitizers INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                       -fno-sanitize-recover=undefined)
  target_link_options(plenvora_sanitizers INTERFACE -fsanitize=address,undefined)
endif()
# Fuzzer builds (clang only): coverage for libFuzzer everywhere, the sanitizers with it; the fuzzer
# programs add -fsanitize=fuzzer themselves (tests/fuzz).
if(PLENVORA_FUZZ)
  target_compile_options(plenvora_sanitizers INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                                                       -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(plenvora_sanitizers INTERFACE -fsanitize=address,undefined)
endif()

# Every library, module and program of ours goes through this.
function(plenvora_target target)
  plenvora_warnings(${target})
  target_link_libraries(${target} PRIVATE plenvora_sanitizers)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

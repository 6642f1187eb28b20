# Every package comes from Debian; scripts/setup-deps.sh installs what is missing.
find_package(Threads REQUIRED)
find_package(Eigen3 3.4 REQUIRED NO_MODULE)
find_package(tsl-robin-map REQUIRED)
find_package(PNG REQUIRED)
find_package(TIFF REQUIRED)
find_package(Freetype REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(CLI11 REQUIRED)
find_package(TinyGLTF REQUIRED)
find_package(assimp 5 REQUIRED)

# CHOLMOD ships no CMake package on Debian 12.
find_path(CHOLMOD_INCLUDE_DIR cholmod.h PATH_SUFFIXES suitesparse REQUIRED)
find_library(CHOLMOD_LIBRARY cholmod REQUIRED)
find_library(SUITESPARSE_CONFIG_LIBRARY suitesparseconfig REQUIRED)
add_library(plenvora_cholmod INTERFACE)
target_include_directories(plenvora_cholmod SYSTEM INTERFACE ${CHOLMOD_INCLUDE_DIR})
target_link_libraries(plenvora_cholmod INTERFACE ${CHOLMOD_LIBRARY} ${SUITESPARSE_CONFIG_LIBRARY})
# CHOLMOD's supernodal numerics open an OpenMP region per supernode. GCC's runtime spends system
# calls on every region, even a team of one, which doubles the time of a factorisation on one core;
# LLVM's runtime (the same ABI) runs them at a function call's cost. Linked as a direct dependency of
# every program, it comes before the GCC runtime that CHOLMOD names, so CHOLMOD's calls bind to it.
find_library(PLENVORA_OPENMP_RUNTIME NAMES libomp.so.5 omp PATHS /usr/lib/llvm-14/lib)
if(PLENVORA_OPENMP_RUNTIME)
  target_link_libraries(plenvora_cholmod INTERFACE "-Wl,--push-state,--no-as-needed" ${PLENVORA_OPENMP_RUNTIME}
                                                   "-Wl,--pop-state")
  target_compile_definitions(plenvora_cholmod INTERFACE PLENVORA_LLVM_OPENMP=1)
else()
  message(STATUS "LLVM OpenMP runtime not found: CHOLMOD runs on GCC's, slower on one core")
endif()

if(PLENVORA_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(PLENVORA_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

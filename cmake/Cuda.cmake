# Enables the CUDA language and sets VELZO_CUDA_FOUND, if a toolkit is wanted and there is one.

include(CMakeDependentOption)

# The sanitizers see nothing of device code. They get the stand-in in tests/cuda_stand_in instead.
cmake_dependent_option(VELZO_CUDA "Build the CUDA backend if there is a toolkit" ON
                       "NOT VELZO_SANITIZE" OFF)
set(VELZO_CUDA_ARCHITECTURES 75 80 86 89 90 100 120 CACHE STRING
    "Compute capabilities to embed machine code for; the oldest also gets PTX")

# velzo_declare_cuda_architectures(<target> <architecture>...)
#
# Tells the host code which devices it may accept.
function(velzo_declare_cuda_architectures target)
  list(JOIN ARGN "," architectures)
  target_compile_definitions(${target} PRIVATE
    "$<$<COMPILE_LANGUAGE:CXX>:VELZO_CUDA_ARCHITECTURES=${architectures}>")
endfunction()

set(VELZO_CUDA_FOUND OFF)
if(VELZO_CUDA)
  find_package(CUDAToolkit QUIET)
endif()
if(NOT VELZO_CUDA OR NOT CUDAToolkit_FOUND OR NOT CUDAToolkit_NVCC_EXECUTABLE)
  message(STATUS "Building without the CUDA backend")
  return()
endif()

# Each toolkit knows a different range of architectures.
execute_process(COMMAND ${CUDAToolkit_NVCC_EXECUTABLE} --list-gpu-code OUTPUT_VARIABLE known)
string(REGEX MATCHALL "[0-9]+" known "${known}")
set(velzo_built_architectures "")
foreach(architecture IN LISTS VELZO_CUDA_ARCHITECTURES)
  if(architecture IN_LIST known)
    list(APPEND velzo_built_architectures ${architecture})
  else()
    message(WARNING "CUDA ${CUDAToolkit_VERSION} has no architecture ${architecture}")
  endif()
endforeach()
if(NOT velzo_built_architectures)
  message(FATAL_ERROR "Change VELZO_CUDA_ARCHITECTURES, or switch VELZO_CUDA off")
endif()
list(SORT velzo_built_architectures COMPARE NATURAL)
message(STATUS "Building the CUDA backend for ${velzo_built_architectures}")

list(TRANSFORM velzo_built_architectures APPEND -real OUTPUT_VARIABLE CMAKE_CUDA_ARCHITECTURES)
# PTX serves only devices at least as new as itself. The oldest leaves no gap between generations.
list(GET velzo_built_architectures 0 oldest)
list(APPEND CMAKE_CUDA_ARCHITECTURES ${oldest}-virtual)

if(NOT CMAKE_CUDA_COMPILER)
  set(CMAKE_CUDA_COMPILER ${CUDAToolkit_NVCC_EXECUTABLE})
endif()
set(CMAKE_CUDA_STANDARD 17)
set(CMAKE_CUDA_STANDARD_REQUIRED ON)
set(CMAKE_CUDA_VISIBILITY_PRESET hidden)
set(CMAKE_CUDA_RUNTIME_LIBRARY None) # The backend's room names the static one itself.
enable_language(CUDA)
set(VELZO_CUDA_FOUND ON)

# Floats round as on the host: nothing is fused.
set(device_options --fmad=false --Werror=all-warnings)
if(VELZO_TESTS)
  list(APPEND device_options -Xptxas=--warn-on-spills,--warn-on-local-memory-usage)
endif()
add_compile_options("$<$<COMPILE_LANGUAGE:CUDA>:${device_options}>")

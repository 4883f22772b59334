# Tests that need an OpenCL device: PoCL runs them, and Oclgrind checks the small ones for races and
# overruns. See opencl_device.h.

find_package(OpenCL REQUIRED)
find_library(VELZO_OCLGRIND_ICD oclgrind-rt-icd PATH_SUFFIXES oclgrind REQUIRED)

add_library(velzo_opencl_layer SHARED opencl_layer.cpp opencl_program_cache.cpp)
target_include_directories(velzo_opencl_layer PUBLIC ${PROJECT_SOURCE_DIR})

add_library(velzo_opencl_device OBJECT opencl_device.cpp)
target_link_libraries(velzo_opencl_device PUBLIC velzo_opencl_layer OpenCL::OpenCL GTest::gtest)
target_compile_definitions(velzo_opencl_device PRIVATE
  VELZO_OPENCL_LAYER="$<TARGET_FILE:velzo_opencl_layer>"
  VELZO_OCLGRIND_ICD="${VELZO_OCLGRIND_ICD}"
  VELZO_POCL_CACHE="${VELZO_POCL_CACHE}")

# velzo_add_opencl_test(<name> <arguments of velzo_add_test>... [OCLGRIND <test filter>])
#
# The tests that match the filter run a second time, on Oclgrind. It checks device code, which is
# the same in every build, so the sanitized builds leave it out.
function(velzo_add_opencl_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OCLGRIND" "")
  velzo_add_test(${name} ${arg_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE velzo_opencl_device)
  if(arg_OCLGRIND AND NOT VELZO_SANITIZE)
    gtest_discover_tests(${name} TEST_PREFIX ${name}.oclgrind. TEST_FILTER "${arg_OCLGRIND}"
                         DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                         PROPERTIES ENVIRONMENT VELZO_TEST_OCLGRIND=1)
  endif()
endfunction()

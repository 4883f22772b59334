# A room is one object library that links only the rooms below it.

# velzo_add_room(<name> [USES <room>...] SOURCES <file>...)
#
# Compiles the sources as velzo_<name>. Linking velzo::<name> brings in the room and all below it.
function(velzo_add_room name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "USES;SOURCES")
  list(TRANSFORM arg_USES PREPEND velzo::)
  add_library(velzo_${name} OBJECT ${arg_SOURCES})
  target_include_directories(velzo_${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(velzo_${name} PUBLIC ${arg_USES} Threads::Threads)

  add_library(velzo_${name}_linked INTERFACE)
  target_link_libraries(velzo_${name}_linked INTERFACE velzo_${name} $<TARGET_OBJECTS:velzo_${name}>)
  add_library(velzo::${name} ALIAS velzo_${name}_linked)
endfunction()

# velzo_add_shared_library(<target> [EXPORTS <version script>] ROOMS <room>...)
#
# Links rooms into a library that by default exports the C interface and nothing else.
function(velzo_add_shared_library target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "EXPORTS" "ROOMS")
  list(TRANSFORM arg_ROOMS PREPEND velzo::)
  set(exports ${PROJECT_SOURCE_DIR}/cmake/exports.map)
  if(arg_EXPORTS)
    set(exports ${arg_EXPORTS})
  endif()
  add_library(${target} SHARED ${PROJECT_SOURCE_DIR}/api/load.cpp)
  target_link_libraries(${target} PRIVATE ${arg_ROOMS})
  target_include_directories(${target} INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>)
  target_link_options(${target} PRIVATE LINKER:--version-script=${exports})
  if(NOT VELZO_SANITIZE)
    target_link_options(${target} PRIVATE LINKER:--no-undefined)
  endif()
  set_target_properties(${target} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}
    LINK_DEPENDS ${exports})
endfunction()

# velzo_compile_for(<Sse41|Avx|Avx2|Avx512> <file>...)
#
# Compiles vector kernels for one InstructionSet (common/platform/cpu_features.h). The linker keeps
# a single copy of each inline function, and baseline code must never get a wide one. These files
# are therefore optimized in every build type, and whatever they still do not inline needs internal
# linkage. The test cpu_wide_symbols holds them to that.
function(velzo_compile_for instruction_set)
  set(Sse41 -msse4.1)
  set(Avx ${Sse41} -mavx)
  set(Avx2 ${Avx} -mavx2 -mbmi -mbmi2 -mlzcnt -mpopcnt)
  set(Avx512 ${Avx2} -mavx512f -mavx512cd -mavx512dq -mavx512bw -mavx512vl -mavx512vbmi
      -mavx512vbmi2)
  set(optimization -O3)
  if(VELZO_SANITIZE)
    set(optimization -O1)
  endif()
  set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS ${${instruction_set}} ${optimization})
endfunction()

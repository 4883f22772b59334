# Language levels, warnings and sanitizers for everything that is built here.

if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Release)
endif()

set(CMAKE_C_STANDARD 99)
set(CMAKE_C_EXTENSIONS OFF)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

set(host_options -Wall -Wextra -Wpedantic -Wno-missing-field-initializers -Werror
    $<IF:$<CXX_COMPILER_ID:GNU>,-Wshadow=local,-Wshadow>)
# A fused multiply-add rounds once instead of twice, and the bytes would depend on the compiler.
list(APPEND host_options -ffp-contract=off)

if(VELZO_SANITIZE)
  list(APPEND host_options -fsanitize=${VELZO_SANITIZE} -fno-sanitize-recover=all
       -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${VELZO_SANITIZE})
endif()

add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${host_options}>")

find_package(Threads REQUIRED)

# cmake -D ROOT=<repository> -D PROGRAM=<path from there>.cl -D OUTPUT=<header> -P EmbedProgram.cmake
#
# Writes a header that holds an OpenCL program as a KernelSource (device/opencl/program.h), with the
# files that it includes from device/ pasted in, and <header>.d, which lists those files.

cmake_minimum_required(VERSION 3.25)

# Sets `text` to the file with its includes expanded. Each file is pasted once only.
function(expand path)
  set(text "")
  if(NOT path IN_LIST pasted)
    list(APPEND pasted ${path})
    file(READ ${ROOT}/${path} rest)
    string(REPLACE "#pragma once" "" rest "${rest}")
    set(result "#line 1 \"${path}\"\n")
    set(line 1)
    while(rest MATCHES "#include \"(device/[^\"]+)\"")
      set(directive "${CMAKE_MATCH_0}")
      expand(${CMAKE_MATCH_1})
      string(FIND "${rest}" "${directive}" start)
      string(LENGTH "${directive}" length)
      math(EXPR end "${start} + ${length}")
      string(SUBSTRING "${rest}" 0 ${start} before)
      string(SUBSTRING "${rest}" ${end} -1 rest)
      string(REGEX REPLACE "[^\n]" "" breaks "${before}")
      string(LENGTH "${breaks}" break_count)
      math(EXPR line "${line} + ${break_count}")
      string(APPEND result "${before}${text}#line ${line} \"${path}\"\n")
    endwhile()
    set(text "${result}${rest}")
  endif()
  set(text "${text}" PARENT_SCOPE)
  set(pasted ${pasted} PARENT_SCOPE)
endfunction()

set(pasted "")
expand(${PROGRAM})

get_filename_component(stem ${PROGRAM} NAME_WE)
string(REPLACE "_" ";" words ${stem})
set(name k)
foreach(word IN LISTS words)
  string(SUBSTRING ${word} 0 1 initial)
  string(SUBSTRING ${word} 1 -1 tail)
  string(TOUPPER ${initial} initial)
  string(APPEND name ${initial}${tail})
endforeach()

file(WRITE ${OUTPUT} "// Generated from ${PROGRAM}.
#pragma once

#include \"device/opencl/program.h\"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored \"-Woverlength-strings\"

namespace velzo::j2k::enc::device::OpenCL {

inline constexpr char ${name}Characters[] = R\"program(${text})program\";
inline constexpr std::string_view ${name}Text(${name}Characters, sizeof(${name}Characters) - 1);
inline constexpr KernelSource ${name}Source = {KernelSource::Type::Source, ${name}Text, ${name}Text};

}

#pragma GCC diagnostic pop
")

string(REPLACE " " "\\ " root "${ROOT}")
string(REPLACE " " "\\ " target "${OUTPUT}")
list(JOIN pasted " ${root}/" dependencies)
file(WRITE ${OUTPUT}.d "${target}: ${root}/${dependencies}\n")

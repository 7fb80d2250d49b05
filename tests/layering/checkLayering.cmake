# Fails when a source file includes a header of a layer above its own.
#   cmake -DSOURCE_DIR=<repository root> -P checkLayering.cmake
#
# The engine stack, lowest first: host/ < engine/criteria/ < splits/categorical/
# < splits/numeric/ < engine/. A layer may include its own headers and those
# of the layers below. nodefinder/ stands beside the stack: it may include
# host/, engine/criteria/ and itself, and nothing in the stack includes it.
# Only `#include "..."` lines are read; a path is taken from the repository
# root, or else from the including file's folder. Headers outside these
# folders (the host's own, the standard library) are not checked.
cmake_minimum_required(VERSION 3.16)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "checkLayering: set SOURCE_DIR to the repository root")
endif()

# The layer of a path relative to the root; "" when it is in none.
function(layer_of path out)
  if(path MATCHES "^host/")
    set(${out} host PARENT_SCOPE)
  elseif(path MATCHES "^engine/criteria/")
    set(${out} criteria PARENT_SCOPE)
  elseif(path MATCHES "^splits/categorical/")
    set(${out} categorical PARENT_SCOPE)
  elseif(path MATCHES "^splits/numeric/")
    set(${out} numeric PARENT_SCOPE)
  elseif(path MATCHES "^engine/")
    set(${out} engine PARENT_SCOPE)
  elseif(path MATCHES "^nodefinder/")
    set(${out} nodefinder PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# The layers each layer may include.
set(allowed_host host)
set(allowed_criteria host criteria)
set(allowed_categorical host criteria categorical)
set(allowed_numeric host criteria categorical numeric)
set(allowed_engine host criteria categorical numeric engine)
set(allowed_nodefinder host criteria nodefinder)

set(violations 0)
set(scanned 0)
foreach(folder host engine splits/categorical splits/numeric nodefinder)
  file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(source ${sources})
    layer_of(${source} from)
    file(STRINGS ${SOURCE_DIR}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    math(EXPR scanned "${scanned} + 1")
    get_filename_component(dir ${source} DIRECTORY)
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" header "${line}")
      if(EXISTS ${SOURCE_DIR}/${header})
        set(target ${header})
      elseif(EXISTS ${SOURCE_DIR}/${dir}/${header})
        get_filename_component(full ${SOURCE_DIR}/${dir}/${header} ABSOLUTE)
        file(RELATIVE_PATH target ${SOURCE_DIR} ${full})
      else()
        set(target ${header})
      endif()
      layer_of(${target} to)
      if(to STREQUAL "")
        continue()
      endif()
      if(NOT to IN_LIST allowed_${from})
        message("${source}: includes \"${header}\": layer ${from} may not include layer ${to}")
        math(EXPR violations "${violations} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

if(scanned EQUAL 0)
  message(FATAL_ERROR "checkLayering: no sources under ${SOURCE_DIR}")
endif()
if(violations GREATER 0)
  message(FATAL_ERROR "checkLayering: ${violations} include(s) against the layer order")
endif()
message(STATUS "checkLayering: ${scanned} files, no include against the layer order")

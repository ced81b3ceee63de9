# cmake -DSOURCE_DIR=<src> [-DTOOLS_DIR=<tools>] [-DLINKS=<links.txt>] [-DPLANTED=<file> -DPLANTED_AS=<folder/name>]
#       [-DPLANTED_LINKS=<links.txt>] -P CorvaneCheckLayers.cmake
#
# Fails when the code under SOURCE_DIR stops pointing down. Every folder of
# src/ stands on a floor (the README's Layout section draws them):
#
#   app 7 > ui 6 > engine 5 > package, config 4 > support 3 > util 2 > base 1 > core 0
#
# and
#   - a file may include headers of its own floor and the floors below it,
#     never one above (`#include "ui/..."` in src/engine fails);
#   - the folders of one floor may use each other one way only: no cycle of
#     includes between folders;
#   - LINKS (written by the configure step, see CorvaneLayers.cmake: one line
#     "target|folder|linked;libraries" per library of src/) links no library
#     of a higher floor, and the libraries form no cycle;
#   - a folder of src/ without a floor fails too: a new folder gets its place
#     here and in the README first.
#
# The tools (TOOLS_DIR, the folder tools/, and the lines of LINKS whose folder
# is "tools") stand beside the floors: they may use core, base, util and
# support, and nothing above (no include of "engine/...", no link of an
# engine, ui or app library).
#
# PLANTED / PLANTED_AS check one more file as if it stood at
# SOURCE_DIR/PLANTED_AS (or, when PLANTED_AS starts with "tools/", at
# TOOLS_DIR/...), and PLANTED_LINKS adds lines to LINKS: the tests plant a bad
# include or link this way to see the check fail.
cmake_minimum_required(VERSION 3.25)

set(floors core=0 base=1 util=2 support=3 config=4 package=4 engine=5 ui=6 app=7)
foreach(entry IN LISTS floors)
  string(REPLACE "=" ";" pair "${entry}")
  list(GET pair 0 name)
  list(GET pair 1 level)
  set(floor_${name} ${level})
  list(APPEND known_folders ${name})
endforeach()

# What the tools may use.
set(tools_may_use core base util support)
list(JOIN tools_may_use " " tools_may_use_text)

if(NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "layers: no source folder ${SOURCE_DIR}")
endif()

set(problems "")

# Every folder has a floor.
file(GLOB children LIST_DIRECTORIES true RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
foreach(child IN LISTS children)
  if(IS_DIRECTORY "${SOURCE_DIR}/${child}" AND NOT child IN_LIST known_folders)
    list(APPEND problems "src/${child} has no floor: give it one in cmake/CorvaneCheckLayers.cmake and the README")
  endif()
endforeach()

# The include graph, folder by folder: "<file>|<relative name>" pairs.
file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.hpp" "${SOURCE_DIR}/*.c"
     "${SOURCE_DIR}/*.cpp" "${SOURCE_DIR}/*.rc")
# The folders a file includes from, as "<folder>|<the include line>":
# "engine/X.h", <engine/X.h> and "../engine/X.h" all name the folder engine.
function(corvane_included_folders out path)
  set(found "")
  file(STRINGS "${path}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS includes)
    if(line MATCHES "include[ \t]*[\"<](\\.\\./)*([A-Za-z_0-9]+)/")
      string(STRIP "${line}" line)
      list(APPEND found "${CMAKE_MATCH_2}|${line}")
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

set(checked "")
foreach(source IN LISTS sources)
  list(APPEND checked "${SOURCE_DIR}/${source}|${source}")
endforeach()
if(PLANTED AND NOT PLANTED_AS MATCHES "^tools/")
  list(APPEND checked "${PLANTED}|${PLANTED_AS}")
endif()

# The tools' includes: only of the floors they may use.
set(tool_files "")
if(TOOLS_DIR)
  file(GLOB_RECURSE tool_sources RELATIVE "${TOOLS_DIR}" "${TOOLS_DIR}/*.h" "${TOOLS_DIR}/*.hpp" "${TOOLS_DIR}/*.c"
       "${TOOLS_DIR}/*.cpp" "${TOOLS_DIR}/*.rc")
  foreach(source IN LISTS tool_sources)
    list(APPEND tool_files "${TOOLS_DIR}/${source}|tools/${source}")
  endforeach()
endif()
if(PLANTED AND PLANTED_AS MATCHES "^tools/")
  list(APPEND tool_files "${PLANTED}|${PLANTED_AS}")
endif()
foreach(item IN LISTS tool_files)
  string(REPLACE "|" ";" item "${item}")
  list(GET item 0 path)
  list(GET item 1 name)
  corvane_included_folders(included "${path}")
  foreach(include IN LISTS included)
    string(REGEX REPLACE "\\|.*" "" target_folder "${include}")
    string(REGEX REPLACE "^[^|]*\\|" "" line "${include}")
    if(DEFINED floor_${target_folder} AND NOT target_folder IN_LIST tools_may_use)
      list(APPEND problems "${name} uses ${target_folder}, which a tool may not (tools use ${tools_may_use_text}): ${line}")
    endif()
  endforeach()
endforeach()

set(edges "")
foreach(item IN LISTS checked)
  string(REPLACE "|" ";" item "${item}")
  list(GET item 0 path)
  list(GET item 1 name)
  string(REGEX MATCH "^[^/]+" folder "${name}")
  if(NOT DEFINED floor_${folder})
    continue()
  endif()
  corvane_included_folders(included "${path}")
  foreach(include IN LISTS included)
    string(REGEX REPLACE "\\|.*" "" target_folder "${include}")
    string(REGEX REPLACE "^[^|]*\\|" "" line "${include}")
    if(NOT DEFINED floor_${target_folder} OR target_folder STREQUAL folder)
      continue()
    endif()
    if(floor_${target_folder} GREATER floor_${folder})
      list(APPEND problems "src/${name} (${folder}, floor ${floor_${folder}}) includes from a higher floor: ${line} (${target_folder}, floor ${floor_${target_folder}})")
    endif()
    list(APPEND edges "${folder}>${target_folder}")
    list(APPEND edge_example_${folder}_${target_folder} "src/${name}")
  endforeach()
endforeach()
list(REMOVE_DUPLICATES edges)

# The nodes on a cycle: peel off, again and again, every node with no edge
# to a remaining node, and every node no remaining node has an edge to.
function(corvane_cycle_nodes out nodes edges)
  set(remaining ${nodes})
  set(changed TRUE)
  while(changed)
    set(changed FALSE)
    foreach(node IN LISTS remaining)
      set(has_out FALSE)
      set(has_in FALSE)
      foreach(edge IN LISTS edges)
        string(REPLACE ">" ";" pair "${edge}")
        list(GET pair 0 from)
        list(GET pair 1 to)
        if(from STREQUAL node AND to IN_LIST remaining)
          set(has_out TRUE)
        endif()
        if(to STREQUAL node AND from IN_LIST remaining)
          set(has_in TRUE)
        endif()
      endforeach()
      if(NOT has_out OR NOT has_in)
        list(REMOVE_ITEM remaining ${node})
        set(changed TRUE)
      endif()
    endforeach()
  endwhile()
  set(${out} ${remaining} PARENT_SCOPE)
endfunction()

corvane_cycle_nodes(cyclic "${known_folders}" "${edges}")
if(cyclic)
  set(cycle_edges "")
  foreach(edge IN LISTS edges)
    string(REPLACE ">" ";" pair "${edge}")
    list(GET pair 0 from)
    list(GET pair 1 to)
    if(from IN_LIST cyclic AND to IN_LIST cyclic)
      list(GET edge_example_${from}_${to} 0 example)
      list(APPEND cycle_edges "${from} -> ${to} (${example})")
    endif()
  endforeach()
  list(JOIN cycle_edges ", " cycle_edges)
  list(JOIN cyclic " " cyclic)
  list(APPEND problems "include cycle between the folders ${cyclic}: ${cycle_edges}")
endif()

# The link graph of the libraries of src/.
set(link_lines "")
foreach(file IN ITEMS "${LINKS}" "${PLANTED_LINKS}")
  if(file)
    file(STRINGS "${file}" lines)
    list(APPEND link_lines ${lines})
  endif()
endforeach()
set(libraries "")
foreach(line IN LISTS link_lines)
  string(REPLACE "|" ";" fields "${line}")
  list(GET fields 0 library)
  list(GET fields 1 folder)
  list(APPEND libraries ${library})
  set(folder_of_${library} ${folder})
endforeach()
list(REMOVE_DUPLICATES libraries)
set(link_edges "")
foreach(line IN LISTS link_lines)
  string(REPLACE "|" ";" fields "${line}")
  list(LENGTH fields count)
  if(count LESS 3)
    continue()
  endif()
  list(GET fields 0 library)
  list(GET fields 2 linked)
  string(REPLACE "," ";" linked "${linked}")
  foreach(other IN LISTS linked)
    if(NOT other IN_LIST libraries OR other STREQUAL library)
      continue()
    endif()
    set(from_folder ${folder_of_${library}})
    set(to_folder ${folder_of_${other}})
    if(from_folder STREQUAL "tools")
      if(NOT to_folder STREQUAL "tools" AND NOT to_folder IN_LIST tools_may_use)
        list(APPEND problems "the tool ${library} links ${other} (${to_folder}), which a tool may not (tools use ${tools_may_use_text})")
      endif()
      continue()
    endif()
    if(to_folder STREQUAL "tools")
      list(APPEND problems "${library} (${from_folder}) links the tool library ${other}")
    elseif(floor_${to_folder} GREATER floor_${from_folder})
      list(APPEND problems "${library} (${from_folder}, floor ${floor_${from_folder}}) links ${other} of a higher floor (${to_folder}, floor ${floor_${to_folder}})")
    endif()
    list(APPEND link_edges "${library}>${other}")
  endforeach()
endforeach()
list(REMOVE_DUPLICATES link_edges)
if(libraries)
  corvane_cycle_nodes(cyclic_libraries "${libraries}" "${link_edges}")
  if(cyclic_libraries)
    list(JOIN cyclic_libraries " " cyclic_libraries)
    list(APPEND problems "library cycle: ${cyclic_libraries} link each other")
  endif()
endif()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "layers: a dependency points up:\n  ${text}")
endif()
list(APPEND checked ${tool_files})
list(LENGTH checked file_count)
list(LENGTH libraries library_count)
message(STATUS "layers: ${file_count} files and ${library_count} libraries point down only")

# corvane_write_link_graph(<file>)
#
# Writes the link graph of the libraries of src/ and of the targets of tools/
# for the layering check (CorvaneCheckLayers.cmake): one line per target,
# "name|folder|linked,..." (the folder of every tool is "tools"),
# with the libraries it links (PUBLIC, PRIVATE and INTERFACE alike; names of
# other projects' libraries and system libraries are left to the check to
# ignore). Call it at the end of the top-level CMakeLists.txt, when every
# target_link_libraries has been seen.
function(corvane_write_link_graph file)
  set(text "")
  get_property(added DIRECTORY "${PROJECT_SOURCE_DIR}" PROPERTY SUBDIRECTORIES)
  set(directories "")
  foreach(top IN ITEMS src tools)
    file(GLOB folders LIST_DIRECTORIES true RELATIVE "${PROJECT_SOURCE_DIR}/${top}" "${PROJECT_SOURCE_DIR}/${top}/*")
    foreach(folder IN LISTS folders)
      # A folder this tree does not build (src/engine in the host tree) has
      # no targets to list.
      if(IS_DIRECTORY "${PROJECT_SOURCE_DIR}/${top}/${folder}" AND "${PROJECT_SOURCE_DIR}/${top}/${folder}" IN_LIST added)
        list(APPEND directories "${top}/${folder}")
      endif()
    endforeach()
  endforeach()
  foreach(directory IN LISTS directories)
    if(directory MATCHES "^tools/")
      set(folder tools)
    else()
      string(REGEX REPLACE "^src/" "" folder "${directory}")
    endif()
    get_property(targets DIRECTORY "${PROJECT_SOURCE_DIR}/${directory}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      set(linked "")
      if(NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(direct ${target} LINK_LIBRARIES)
        if(direct)
          list(APPEND linked ${direct})
        endif()
      endif()
      get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
      if(interface)
        list(APPEND linked ${interface})
      endif()
      set(names "")
      foreach(item IN LISTS linked)
        # $<LINK_ONLY:x> and the "::@(directory)" mark of a link added from
        # another folder name the library x.
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
        string(REGEX REPLACE "::@.*$" "" item "${item}")
        if(item MATCHES "^[A-Za-z0-9_.:+-]+$")
          list(APPEND names "${item}")
        endif()
      endforeach()
      list(REMOVE_DUPLICATES names)
      list(JOIN names "," names)
      string(APPEND text "${target}|${folder}|${names}\n")
    endforeach()
  endforeach()
  file(WRITE "${file}" "${text}")
endfunction()

# The folders of the patch library, lowest layer first (the list of codes,
# which every layer names its codes from, at the bottom), each with its
# layer's rank. A layer builds only on the layers below it: the three
# operations never on each other, and none of them on the interface, which
# assembles a session from them all.
set(ZANTH_PATCH_FOLDERS codes platform http versioncheck download install interface)
set(ZANTH_PATCH_RANKS 0 1 2 3 3 3 4)

# zanth_patch_may_use(FOLDER USED OUT): whether code of FOLDER may use USED:
# its own folder, a folder of a lower layer, or anything that is no layer.
function(zanth_patch_may_use folder used out)
  list(FIND ZANTH_PATCH_FOLDERS "${folder}" at)
  list(FIND ZANTH_PATCH_FOLDERS "${used}" used_at)
  set(allowed TRUE)
  if(at GREATER_EQUAL 0 AND used_at GREATER_EQUAL 0 AND NOT folder STREQUAL used)
    list(GET ZANTH_PATCH_RANKS ${at} rank)
    list(GET ZANTH_PATCH_RANKS ${used_at} used_rank)
    if(used_rank GREATER_EQUAL rank)
      set(allowed FALSE)
    endif()
  endif()
  set(${out} ${allowed} PARENT_SCOPE)
endfunction()

# zanth_patch_check_path(FOLDER PATH PATCH_DIR WHAT LIST): appends
# "WHAT (folder)" to the caller's list LIST when PATH lies in a folder below
# PATCH_DIR that FOLDER may not use.
function(zanth_patch_check_path folder path patch_dir what list_name)
  file(RELATIVE_PATH relative ${patch_dir} ${path})
  string(REGEX REPLACE "/.*$" "" used "${relative}")
  zanth_patch_may_use(${folder} "${used}" allowed)
  if(NOT allowed)
    set(${list_name} ${${list_name}} "${what} (${used})" PARENT_SCOPE)
  endif()
endfunction()

# zanth_patch_fail(PROBLEMS TITLE): stops with TITLE and one line per problem.
function(zanth_patch_fail problems title)
  list(REMOVE_DUPLICATES problems)
  if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "${title}:\n  ${text}")
  endif()
endfunction()

# zanth_check_patch_links(PATCH_DIR): fails the configuration when a target
# of a folder below PATCH_DIR links a target it may not use, or has such a
# folder on its include path.
function(zanth_check_patch_links patch_dir)
  set(problems "")
  foreach(folder IN LISTS ZANTH_PATCH_FOLDERS)
    get_property(targets DIRECTORY ${patch_dir}/${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(links ${target} LINK_LIBRARIES)
      get_target_property(interface_links ${target} INTERFACE_LINK_LIBRARIES)
      foreach(link IN LISTS links interface_links)
        if(TARGET "${link}")
          get_target_property(imported ${link} IMPORTED)
          get_target_property(link_dir ${link} SOURCE_DIR)
          if(NOT imported)
            zanth_patch_check_path(${folder} ${link_dir} ${patch_dir} "${target} links ${link}" problems)
          endif()
        endif()
      endforeach()
      get_target_property(dirs ${target} INCLUDE_DIRECTORIES)
      get_target_property(interface_dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
      foreach(dir IN LISTS dirs interface_dirs)
        if(IS_ABSOLUTE "${dir}")
          zanth_patch_check_path(${folder} ${dir} ${patch_dir} "${target} has ${dir} on its include path" problems)
        endif()
      endforeach()
    endforeach()
  endforeach()
  zanth_patch_fail("${problems}" "The patch layers build only on the layers below them")
endfunction()

# zanth_patch_bare_header_folder(FOLDER HEADER PATCH_DIR OUT): the folder a
# bare include name of FOLDER's code comes from when only a folder FOLDER may
# not use has it; an empty text otherwise.
function(zanth_patch_bare_header_folder folder header patch_dir out)
  set(${out} "" PARENT_SCOPE)
  if(EXISTS ${patch_dir}/${folder}/${header})
    return()
  endif()
  foreach(other IN LISTS ZANTH_PATCH_FOLDERS)
    zanth_patch_may_use(${folder} ${other} allowed)
    if(NOT allowed AND EXISTS ${patch_dir}/${other}/${header})
      set(${out} ${other} PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

# zanth_check_patch_includes(PATCH_DIR): fails when a file of a folder below
# PATCH_DIR includes a header of a folder it may not use, by the folder
# ("interface/PatchSession.h") or by a bare name found only there ("tavoPatch.h").
function(zanth_check_patch_includes patch_dir)
  set(problems "")
  foreach(folder IN LISTS ZANTH_PATCH_FOLDERS)
    file(GLOB_RECURSE files ${patch_dir}/${folder}/*.h ${patch_dir}/${folder}/*.cpp)
    foreach(file IN LISTS files)
      get_filename_component(file_dir ${file} DIRECTORY)
      file(RELATIVE_PATH name ${patch_dir} ${file})
      file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
      foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" header "${line}")
        if(header MATCHES "/")
          zanth_patch_check_path(${folder} ${patch_dir}/${header} ${patch_dir}
                                 "${name} includes \"${header}\"" problems)
        elseif(NOT EXISTS ${file_dir}/${header})
          zanth_patch_bare_header_folder(${folder} ${header} ${patch_dir} used)
          if(used)
            list(APPEND problems "${name} includes \"${header}\" (${used})")
          endif()
        endif()
      endforeach()
    endforeach()
  endforeach()
  zanth_patch_fail("${problems}" "The patch layers include only the layers below them")
endfunction()

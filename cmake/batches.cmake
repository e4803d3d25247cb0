# Batches of the unity build: each folder's sources are cut, in name order, into batches of
# about ZELK_UNITY_BATCH files, and no batch holds files of two folders. So what a file keeps
# to itself can meet only its own folder's files, and adding a file moves the batch borders of
# its folder alone (the compiler cache keeps serving every other folder's batches).
function(zelk_batch_by_folder target sources)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${ZELK_UNITY} UNITY_BUILD_MODE GROUP)
  set(folders "")
  foreach(src IN LISTS sources)
    get_source_file_property(alone ${src} SKIP_UNITY_BUILD_INCLUSION)
    if(alone)
      continue()
    endif()
    get_filename_component(dir ${src} DIRECTORY)
    string(MAKE_C_IDENTIFIER "${dir}" key)
    if(NOT DEFINED files_${key})
      list(APPEND folders ${key})
      set(dir_${key} ${dir})
    endif()
    list(APPEND files_${key} ${src})
  endforeach()
  foreach(key IN LISTS folders)
    list(SORT files_${key})
    list(LENGTH files_${key} count)
    # As many batches as the nearest whole number of ZELK_UNITY_BATCH files gives, cut evenly:
    # with 8, up to 11 files make one batch, 12 make two of 6, 20 make three of 7 and 6. Every
    # batch pays the shared headers once, so a 9-file folder is cheaper as one batch than as 5+4.
    math(EXPR batches "(${count} + ${ZELK_UNITY_BATCH} / 2) / ${ZELK_UNITY_BATCH}")
    if(batches LESS 1)
      set(batches 1)
    endif()
    math(EXPR size "(${count} + ${batches} - 1) / ${batches}")
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir_${key}})
    string(MAKE_C_IDENTIFIER "${rel}" name)
    set(i 0)
    foreach(src IN LISTS files_${key})
      math(EXPR batch "${i} / ${size}")
      set_source_files_properties(${src} PROPERTIES UNITY_GROUP "${name}_${batch}")
      math(EXPR i "${i} + 1")
    endforeach()
  endforeach()
endfunction()

# A precompiled header of the heavy library headers that nearly every batch includes: the JSON
# library and {fmt}, and GoogleTest for the tests. Parsing them was about a third of a small
# batch's time. Configure with -DZELK_PCH=OFF (and -DZELK_UNITY=OFF) to check that every file
# includes what it uses, since the precompiled header is included ahead of every source.
option(ZELK_PCH "precompile the heavy library headers" ON)
function(zelk_precompile target)
  if(NOT ZELK_PCH)
    return()
  endif()
  if(target STREQUAL "zelk_tests")
    target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <nlohmann/json.hpp> <fmt/format.h>)
  else()
    target_precompile_headers(${target} PRIVATE <nlohmann/json.hpp> <fmt/format.h>)
  endif()
endfunction()

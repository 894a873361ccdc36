# cmake -DPATCH_DIR=FOLDER -P CheckPatchIncludes.cmake: fails when a file of
# the patch library includes a header of a layer above its own (PatchLayers.cmake).
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/PatchLayers.cmake)
if(NOT PATCH_DIR)
  message(FATAL_ERROR "usage: cmake -DPATCH_DIR=FOLDER -P CheckPatchIncludes.cmake")
endif()
zanth_check_patch_includes(${PATCH_DIR})
message(STATUS "patch layers: every include points down")

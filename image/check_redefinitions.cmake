# Fails an executable's build when it defines a function that the image it links also shows: the image keeps
# calling its own, so such a definition is a fake that does nothing. A fake goes beside an image variant
# without the real library. Allowed: the platform layers a host tool carries a copy of (SHARED_LAYERS) and the
# names the target lists in its VANTREL_REDEFINES_IMAGE_NAMES property (ALLOWED).
# cmake -DEXE=<file> -DIMAGE_DIR=<dir> -DNM=<nm> -DREADELF=<readelf> -DSHARED_LAYERS=<a|b> -DALLOWED=<a|b>
#       -P check_redefinitions.cmake

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/nm_symbols.cmake)

execute_process(COMMAND ${READELF} -d ${EXE} OUTPUT_VARIABLE dynamic COMMAND_ERROR_IS_FATAL ANY)
if(NOT dynamic MATCHES "Shared library: \\[(libvantrel_image[A-Za-z0-9_]*\\.so)\\]")
  return()
endif()
set(image_file ${CMAKE_MATCH_1})
set(image ${IMAGE_DIR}/${image_file})

string(REPLACE "|" ";" shared_layers "${SHARED_LAYERS}")
string(REPLACE "|" ";" allowed "${ALLOWED}")
symbols_of(own "-D;--defined-only" "T" ${EXE})
symbols_of(image_functions "-D;--defined-only" "T" ${image})
symbols_of(layer_functions "-g;--defined-only" "T" ${shared_layers})

set(redefined)
foreach(name IN LISTS own)
  if(name IN_LIST image_functions AND NOT name IN_LIST layer_functions AND NOT name IN_LIST allowed)
    list(APPEND redefined ${name})
  endif()
endforeach()

if(redefined)
  get_filename_component(exe_name ${EXE} NAME)
  list(JOIN redefined ", " text)
  file(REMOVE ${EXE})
  message(FATAL_ERROR "${exe_name} defines functions that ${image_file} keeps calling its own of: ${text}; "
                      "a fake goes beside an image variant without the real library (cmake/VantrelImage.cmake)")
endif()

# Fails the image's build when it imports a name that nothing is meant to provide: a misspelt call, a library
# left out of the image, a fake that would be needed. Allowed: versioned names (the C and C++ runtime), the
# host's functions (host_imports.txt), what the linked libraries define (PROVIDERS) and, in a variant, what the
# replaced libraries define (REPLACED), which must then not be defined by the image itself.
# cmake -DIMAGE=<so> -DNM=<nm> -DHOST_IMPORTS=<file|file> -DPROVIDERS=<a|b> -DREPLACED=<a|b> -P check_imports.cmake

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/nm_symbols.cmake)

string(REPLACE "|" ";" providers "${PROVIDERS}")
string(REPLACE "|" ";" replaced "${REPLACED}")
get_filename_component(image_name ${IMAGE} NAME)

symbols_of(imports "-D;--undefined-only" "U" ${IMAGE})
symbols_of(provided "-D;--defined-only" "[A-Z]" ${providers})
symbols_of(exported "-D;--defined-only" "[A-Z]" ${IMAGE})
symbols_of(replaced_names "-g;--defined-only" "[TDBR]" ${replaced})

string(REPLACE "|" ";" host_import_files "${HOST_IMPORTS}")
set(host_patterns)
foreach(file IN LISTS host_import_files)
  file(STRINGS ${file} patterns REGEX "^[^#]")
  list(APPEND host_patterns ${patterns})
endforeach()
set(unknown)
foreach(name IN LISTS imports)
  if(name MATCHES "@" OR name IN_LIST provided OR name IN_LIST replaced_names)
    continue()
  endif()
  set(allowed FALSE)
  foreach(pattern IN LISTS host_patterns)
    string(REPLACE "*" ".*" pattern_regex "${pattern}")
    if(name MATCHES "^${pattern_regex}$")
      set(allowed TRUE)
      break()
    endif()
  endforeach()
  if(NOT allowed)
    list(APPEND unknown ${name})
  endif()
endforeach()

set(returned)
foreach(name IN LISTS replaced_names)
  if(name IN_LIST exported)
    list(APPEND returned ${name})
  endif()
endforeach()

if(unknown OR returned)
  file(REMOVE ${IMAGE})
  if(unknown)
    list(JOIN unknown ", " text)
    message(SEND_ERROR "${image_name} imports what nothing provides: ${text}")
  endif()
  if(returned)
    list(JOIN returned ", " text)
    message(SEND_ERROR "${image_name} defines functions of a library it replaces: ${text}")
  endif()
  message(FATAL_ERROR "${image_name} removed")
endif()

# The firmware image: every system library in one shared object, loaded by the virtual board. It exports only
# what image/exports.map lists and its own calls bind inside it, so nothing outside can take a function's place.
# Its references to the processor (cortex_*, bus_*) resolve against the executable that hosts the board; an
# executable links the image it runs (none is linked for it).

# vantrel_image_variant(<name> REPLACED <system libraries...>): the image without those libraries. What the rest
# of the image calls of them becomes an import, so the executable that links the variant must define every such
# function (with its fake library); one that is missing fails that link, naming the function.
function(vantrel_image_variant name)
  cmake_parse_arguments(V "" "" "REPLACED" ${ARGN})
  if(NOT V_REPLACED)
    message(FATAL_ERROR "vantrel_image_variant(${name}): no library is replaced")
  endif()
  set_property(GLOBAL APPEND PROPERTY VANTREL_IMAGE_VARIANTS ${name})
  set_property(GLOBAL PROPERTY VANTREL_IMAGE_VARIANT_${name} ${V_REPLACED})
endfunction()

# Once every system library exists: the image and each variant asked for.
function(vantrel_add_images)
  vantrel_add_image(vantrel_image)
  get_property(variants GLOBAL PROPERTY VANTREL_IMAGE_VARIANTS)
  foreach(variant IN LISTS variants)
    get_property(replaced GLOBAL PROPERTY VANTREL_IMAGE_VARIANT_${variant})
    vantrel_add_image(${variant} ${replaced})
  endforeach()
endfunction()

function(vantrel_add_image name)
  set(replaced ${ARGN})
  get_property(libraries GLOBAL PROPERTY VANTREL_IMAGE_LIBRARIES)
  foreach(library IN LISTS replaced)
    if(NOT library IN_LIST libraries)
      message(FATAL_ERROR "${name}: ${library} is not a system library of the image")
    endif()
  endforeach()
  list(REMOVE_ITEM libraries ${replaced})
  set(exports ${PROJECT_SOURCE_DIR}/image/exports.map)
  add_library(${name} SHARED ${PROJECT_SOURCE_DIR}/image/image_entry.cpp)
  target_link_libraries(${name} PRIVATE vantrel_system_flags
    "$<LINK_LIBRARY:WHOLE_ARCHIVE,${libraries}>" PkgConfig::CJSON ZLIB::ZLIB)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  # Loaded below 4 GiB (the loader takes the linked base when it is free), so every address of the image's
  # static data fits a 32-bit register or field, as on the device. Data keeps the usual binding: an executable
  # that reads an image variable holds the one copy both sides use.
  target_link_options(${name} PRIVATE -Wl,-z,now -Wl,-z,relro -Wl,-Ttext-segment=0x30000000
    -Wl,--version-script=${exports} -Wl,-Bsymbolic-functions)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${exports})
  # The executable keeps the image although the board library that refers to it comes later on the line.
  target_link_options(${name} INTERFACE LINKER:--no-as-needed)

  # Every import must be one the host provides, a library the image is linked with, or (in a variant) a
  # function of a replaced library; a replaced library must not come back in by another route.
  set(providers ${ZLIB_LIBRARIES} ${CJSON_LINK_LIBRARIES})
  set(replaced_files)
  foreach(library IN LISTS replaced)
    list(APPEND replaced_files $<TARGET_FILE:${library}>)
  endforeach()
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DIMAGE=$<TARGET_FILE:${name}> -DNM=${CMAKE_NM}
      "-DHOST_IMPORTS=${PROJECT_SOURCE_DIR}/image/host_imports.txt$<$<BOOL:${VANTREL_FUZZ}>:|${PROJECT_SOURCE_DIR}/image/fuzz_imports.txt>"
      "-DPROVIDERS=$<JOIN:${providers},|>"
      "-DREPLACED=$<JOIN:${replaced_files},|>" -P ${PROJECT_SOURCE_DIR}/image/check_imports.cmake
    VERBATIM)
endfunction()

# vantrel_fake_library(<name> <sources...>): host code that takes a system library's place beside an image variant.
# Linked whole: most of what it defines only the image asks for, and the linker would not pull that in for it.
function(vantrel_fake_library name)
  vantrel_host_library(${name}_code ${ARGN})
  add_library(${name} INTERFACE)
  target_link_libraries(${name} INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}_code>")
endfunction()

# After linking an executable: if it links an image, it must not define a function the image shows (the image
# would keep calling its own), except the copies of the platform layers that host tools carry and the names the
# target lists in its VANTREL_REDEFINES_IMAGE_NAMES property.
function(vantrel_check_image_redefinitions name)
  set(layers $<TARGET_FILE:vantrel_fat> $<TARGET_FILE:vantrel_microtar> $<TARGET_FILE:vantrel_heatshrink>)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:${name}> -DIMAGE_DIR=${PROJECT_BINARY_DIR}/image -DNM=${CMAKE_NM}
      -DREADELF=${CMAKE_READELF} "-DSHARED_LAYERS=$<JOIN:${layers},|>"
      "-DALLOWED=$<JOIN:$<TARGET_PROPERTY:${name},VANTREL_REDEFINES_IMAGE_NAMES>,|>"
      -P ${PROJECT_SOURCE_DIR}/image/check_redefinitions.cmake
    VERBATIM)
endfunction()

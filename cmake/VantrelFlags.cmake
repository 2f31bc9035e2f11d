# Two kinds of code: system code (the image: runs on the device, no exceptions, no RTTI,
# never sanitized, since its globals are reset by the board) and host code (models,
# simulator, tools, tests: sanitized in the debug preset).
option(VANTREL_SANITIZE "AddressSanitizer and UBSan on host code" OFF)

# GCC 12 reports out-of-bounds copies that cannot happen in inlined std::vector inserts once optimising; in
# optimised builds they stay warnings.
set(VANTREL_WARNINGS -Wall -Wextra -Werror -Wno-unused-parameter
  $<$<AND:$<NOT:$<CONFIG:Debug>>,$<CXX_COMPILER_ID:GNU>>:-Wno-error=array-bounds -Wno-error=stringop-overflow>)

add_library(vantrel_system_flags INTERFACE)
target_compile_options(vantrel_system_flags INTERFACE
  ${VANTREL_WARNINGS}
  $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>
  -fno-common -fasynchronous-unwind-tables
  # Debug information in every build type: the simulator names the function and line of a crash from it.
  # The crash report tells checks apart by their return address alone: no two checks share one call of the
  # crash entry, as the optimiser's tail merging would make them.
  # (The fuzz build's clang has no such passes to turn off.)
  -g $<$<CXX_COMPILER_ID:GNU>:-fno-crossjumping -fno-tree-tail-merge>)
target_compile_definitions(vantrel_system_flags INTERFACE VANTREL_SYSTEM=1)

add_library(vantrel_host_flags INTERFACE)
target_compile_options(vantrel_host_flags INTERFACE ${VANTREL_WARNINGS})
if(VANTREL_SANITIZE)
  target_compile_options(vantrel_host_flags INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(vantrel_host_flags INTERFACE -fsanitize=address,undefined)
endif()

# A static library of system code: built once with system flags, linked into the image
# and, for the platform layers that host tools share (fat, microtar, heatshrink), into tools.
function(vantrel_system_library name)
  add_library(${name} STATIC ${ARGN})
  # PRIVATE: host code that links a system library (tools, tests) keeps its own flags and exceptions.
  target_link_libraries(${name} PRIVATE vantrel_system_flags)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY VANTREL_IMAGE_LIBRARIES ${name})
endfunction()

function(vantrel_host_library name)
  add_library(${name} STATIC ${ARGN})
  target_link_libraries(${name} PUBLIC vantrel_host_flags)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# Executables export their symbols: the image resolves the processor's and the bus's functions against them.
function(vantrel_host_executable name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE vantrel_host_flags)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
  vantrel_check_image_redefinitions(${name})
endfunction()

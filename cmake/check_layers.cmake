# The layer check: every quoted #include under lib/, targets/, applications/, platform/, image/, sim/ and tools/
# must go down the layer order of its side, or be one of the edges named below. docs/architecture.md explains
# the order; this file is its executable form.
#
#   cmake -DSOURCE_DIR=<tree> -P cmake/check_layers.cmake
#
# Fails with "<file>:<line>: <from layer> -> <to layer>: <include>" for each edge that is not allowed, and for
# each file that belongs to no layer.

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_layers: SOURCE_DIR not set")
endif()

# Fields are split at " | ". name | side | rank | path pattern: the first pattern that matches a path gives its
# layer, so single files come before their folders. Within a side an include may go to its own or a lower rank.
set(LAYERS
  "core API | image | 0 | ^platform/stm32u5/core/cortex\\.h$"
  "register definitions | registers | 0 | ^platform/stm32u5/(regs/|core/bus\\.h$)"
  "platform libraries | image | 0 | ^platform/(kernel|fat|microtar|heatshrink|toolkit)/"
  "runtime | image | 1 | ^lib/runtime/"
  "toolbox | image | 2 | ^lib/(toolbox|lvgl_addons|anim_file)/"
  "board layer | image | 3 | ^targets/board/"
  "drivers | image | 4 | ^lib/drivers/"
  "services | image | 5 | ^applications/services/"
  "applications | image | 6 | ^applications/"
  "image entry | image | 7 | ^image/"
  "core | host | 0 | ^platform/stm32u5/core/"
  "host libraries | host | 0 | ^sim/(symbols|pictures)/"
  "peripheral models | host | 1 | ^platform/stm32u5/"
  "device models | host | 2 | ^platform/devices/"
  "board composition | host | 3 | ^sim/(board|front_matrix)/"
  "simulator and tools | host | 4 | ^(sim/cli|sim/serial_capture|tools)/")

# from pattern | to pattern | why. Edges between the sides that the order itself has.
set(CROSSINGS
  "^targets/board/ | ^platform/stm32u5/(regs/|core/bus\\.h$) | only the board layer touches registers"
  "^platform/stm32u5/ | ^platform/stm32u5/(regs/|core/bus\\.h$|core/cortex\\.h$) | the models implement the processor the image sees"
  "^tools/ | ^platform/(fat|microtar|heatshrink)/ | host tools build on the platform libraries")

# from pattern | to pattern | why. Edges against the order, by design.
set(BY_DESIGN
  "^lib/(toolbox|lvgl_addons|anim_file)/ | ^applications/services/storage/storage\\.h$ | the toolbox over the storage API"
  "^lib/lvgl_addons/themes/ | ^applications/services/font_registry/(font_registry\\.h|baked_fonts/baked_fonts\\.h)$ | the themes take their fonts from the font registry"
  "^lib/runtime/startup/service_table\\.cpp$ | ^applications/ | the service table lists the services and start-up hooks"
  "^lib/runtime/startup/ | ^targets/board/(init|nvm)/ | the runtime on the board's core: start-up"
  "^lib/runtime/memmgr/ | ^targets/board/memory/ | the runtime on the board's core: the heap region"
  "^lib/runtime/thread/ | ^targets/board/(cortex|memory)/ | the runtime on the board's core: stack guard, cycle counter"
  "^lib/runtime/check/ | ^targets/board/(cortex|flash|interrupt_names|nvm)/ | the runtime on the board's core: crash path"
  "^lib/toolbox/precise_timer/ | ^targets/board/cortex/cortex\\.h$ | the precise timer on the cycle counter"
  "^lib/toolbox/update_lib/ | ^targets/board/(flash|version)/ | the update formats check a package against the board"
  "^platform/kernel/kernel_port\\.cpp$ | ^platform/stm32u5/(regs/|core/bus\\.h$) | the kernel's port to the core"
  "^(platform/stm32u5|platform/devices|sim)/ | ^targets/board/nvm/nvm_layout\\.h$ | the host reads the backup registers in the board layer's layout"
  "^sim/cli/ | ^lib/runtime/memmgr/memmgr\\.h$ | the simulator's summary reads the image's heap figures")

# Host headers system code never includes: it does no host I/O, threads or time.
set(HOST_ONLY_HEADERS
  "pthread\\.h|thread|mutex|condition_variable|chrono|unistd\\.h|fcntl\\.h|sys/stat\\.h|sys/mman\\.h|dlfcn\\.h|iostream|fstream|filesystem")

function(layer_of path out_name out_side out_rank)
  foreach(row IN LISTS LAYERS)
    string(REPLACE " | " ";" fields "${row}")
    list(GET fields 3 pattern)
    if(path MATCHES "${pattern}")
      list(GET fields 0 name)
      list(GET fields 1 side)
      list(GET fields 2 rank)
      set(${out_name} "${name}" PARENT_SCOPE)
      set(${out_side} "${side}" PARENT_SCOPE)
      set(${out_rank} "${rank}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out_name} "" PARENT_SCOPE)
endfunction()

function(edge_listed table from to out)
  foreach(row IN LISTS ${table})
    string(REPLACE " | " ";" fields "${row}")
    list(GET fields 0 from_pattern)
    list(GET fields 1 to_pattern)
    if(from MATCHES "${from_pattern}" AND to MATCHES "${to_pattern}")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

function(line_of file text out)
  file(READ "${SOURCE_DIR}/${file}" content)
  string(FIND "${content}" "${text}" position)
  string(SUBSTRING "${content}" 0 ${position} before)
  string(REGEX MATCHALL "\n" breaks "${before}")
  list(LENGTH breaks count)
  math(EXPR line "${count} + 1")
  set(${out} ${line} PARENT_SCOPE)
endfunction()

set(faults "")
macro(fault file text message)
  line_of("${file}" "${text}" line)
  list(APPEND faults "${file}:${line}: ${message}")
endmacro()

file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" LIST_DIRECTORIES false
  "${SOURCE_DIR}/lib/*" "${SOURCE_DIR}/targets/*" "${SOURCE_DIR}/applications/*" "${SOURCE_DIR}/platform/*"
  "${SOURCE_DIR}/image/*" "${SOURCE_DIR}/sim/*" "${SOURCE_DIR}/tools/*")
list(FILTER files INCLUDE REGEX "\\.(h|hpp|inc|c|cc|cpp)$")
list(SORT files)

foreach(file IN LISTS files)
  layer_of("${file}" from_layer from_side from_rank)
  if(from_layer STREQUAL "")
    list(APPEND faults "${file}:1: belongs to no layer")
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(include IN LISTS includes)
    if(include MATCHES "<([^>]+)>")
      if(NOT from_side STREQUAL "host" AND CMAKE_MATCH_1 MATCHES "^(${HOST_ONLY_HEADERS})$")
        fault("${file}" "${include}" "${from_layer} -> host header <${CMAKE_MATCH_1}>")
      endif()
      continue()
    endif()
    string(REGEX MATCH "\"([^\"]+)\"" quoted "${include}")
    set(target "${CMAKE_MATCH_1}")
    if(NOT EXISTS "${SOURCE_DIR}/${target}")
      fault("${file}" "${include}" "includes \"${target}\", which is not a path from the top of the tree")
      continue()
    endif()
    layer_of("${target}" to_layer to_side to_rank)
    if(to_layer STREQUAL "")
      fault("${file}" "${include}" "${from_layer} -> \"${target}\", which belongs to no layer")
      continue()
    endif()
    if(from_side STREQUAL to_side AND NOT to_rank GREATER from_rank)
      continue()
    endif()
    edge_listed(CROSSINGS "${file}" "${target}" crossing)
    edge_listed(BY_DESIGN "${file}" "${target}" by_design)
    if(NOT crossing AND NOT by_design)
      fault("${file}" "${include}" "${from_layer} -> ${to_layer}: \"${target}\"")
    endif()
  endforeach()
endforeach()

if(faults)
  foreach(line IN LISTS faults)
    message(NOTICE "${line}")
  endforeach()
  message(FATAL_ERROR "these include edges break the layer order (see docs/architecture.md)")
endif()

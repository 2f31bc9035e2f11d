# Runs the layer check on one small tree per case: a file that includes another, the include on line 3 behind
# lines with a semicolon and a bracket (which CMake lists would split on), and says what the check must answer.
#
# name | including file | included file (created empty) | "pass" or what the failure says
set(CASES
  "downward edge | applications/services/power/power.cpp | lib/runtime/log/log.h | pass"
  "upward edge | lib/runtime/log/log.cpp | applications/services/power/power.h | lib/runtime/log/log.cpp:3: runtime -> services: \"applications/services/power/power.h\""
  "toolbox over the storage API | lib/toolbox/stream/stream.cpp | applications/services/storage/storage.h | pass"
  "toolbox past the storage API | lib/toolbox/stream/stream.cpp | applications/services/storage/storage_internal.h | lib/toolbox/stream/stream.cpp:3: toolbox -> services"
  "themes on the font registry | lib/lvgl_addons/themes/lv_theme_back.cpp | applications/services/font_registry/font_registry.h | pass"
  "toolkit file driver on the font registry | lib/lvgl_addons/fs/lv_fs_storage.cpp | applications/services/font_registry/font_registry.h | lv_fs_storage.cpp:3: toolbox -> services"
  "service table | lib/runtime/startup/service_table.cpp | applications/services/gui/gui.h | pass"
  "start-up outside the service table | lib/runtime/startup/launcher.cpp | applications/services/gui/gui.h | launcher.cpp:3: runtime -> services"
  "crash path on the board's fault note | lib/runtime/check/crash.cpp | targets/board/nvm/nvm.h | pass"
  "runtime past the board's core | lib/runtime/event_loop/event_loop.cpp | targets/board/serial/serial.h | event_loop.cpp:3: runtime -> board layer"
  "application on a core model | applications/system/updater/standin.cpp | platform/stm32u5/core/bus_map.h | standin.cpp:3: applications -> core"
  "service on the register access | applications/services/power/power.cpp | platform/stm32u5/core/bus.h | power.cpp:3: services -> register definitions"
  "board layer on the registers | targets/board/spi/spi.cpp | platform/stm32u5/regs/spi.h | pass"
  "kernel port on the core's registers | platform/kernel/kernel_port.cpp | platform/stm32u5/regs/scb.h | pass"
  "kernel past its port | platform/kernel/kernel_queue.cpp | platform/stm32u5/regs/scb.h | kernel_queue.cpp:3: platform libraries -> register definitions"
  "toolkit as a platform API | applications/services/gui/gui.cpp | platform/toolkit/lv_obj.h | pass"
  "toolkit above the board | platform/toolkit/lv_obj.cpp | targets/board/spi/spi.h | lv_obj.cpp:3: platform libraries -> board layer"
  "animation files like the toolbox | lib/anim_file/anim_file.cpp | lib/toolbox/stream/stream.h | pass"
  "peripheral model on a device model | platform/stm32u5/sdmmc/sdmmc.h | platform/devices/sd_card/sd_card.h | sdmmc.h:3: peripheral models -> device models"
  "device model on a peripheral port | platform/devices/sd_card/sd_card.h | platform/stm32u5/sdmmc/sd_bus_card.h | pass"
  "model on the image | platform/devices/charger/charger.cpp | lib/drivers/bq25798/bq25798.h | charger.cpp:3: device models -> drivers"
  "tool on the FAT layer | tools/card_image/card_image.h | platform/fat/fat.h | pass"
  "simulator on the image | sim/cli/main.cpp | lib/runtime/log/log.h | main.cpp:3: simulator and tools -> runtime"
  "simulator summary on the heap figures | sim/cli/main.cpp | lib/runtime/memmgr/memmgr.h | pass"
  "board on the backup-register layout | sim/board/board.h | targets/board/nvm/nvm_layout.h | pass"
  "board on the board layer's NVM functions | sim/board/board.h | targets/board/nvm/nvm.h | board.h:3: board composition -> board layer"
  "host thread in system code | lib/runtime/thread/thread.cpp | <thread> | thread.cpp:3: runtime -> host header <thread>"
  "host thread in a model | platform/stm32u5/core/machine.cpp | <thread> | pass"
  "file in no layer | lib/widgets/button.cpp | lib/runtime/log/log.h | lib/widgets/button.cpp:1: belongs to no layer"
  "simulator folder in no layer | sim/replay/replay.cpp | sim/board/board.h | sim/replay/replay.cpp:1: belongs to no layer"
  "missing file | lib/runtime/log/log.cpp | lib/runtime/log/gone.h | log.cpp:3: includes \"lib/runtime/log/gone.h\", which is not a path")

set(failed "")
foreach(row IN LISTS CASES)
  string(REPLACE " | " ";" fields "${row}")
  list(GET fields 0 name)
  list(GET fields 1 from)
  list(GET fields 2 to)
  list(GET fields 3 expected)
  string(MAKE_C_IDENTIFIER "${name}" folder)
  set(tree "${WORK_DIR}/${folder}")
  file(REMOVE_RECURSE "${tree}")
  if(to MATCHES "^<")
    set(include "#include ${to}")
  else()
    set(include "#include \"${to}\"")
    if(NOT to MATCHES "gone")
      file(WRITE "${tree}/${to}" "")
    endif()
  endif()
  file(WRITE "${tree}/${from}" "// a; b\nint table[2] = {0, 1};\n${include}\n")

  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${CHECK}
    RESULT_VARIABLE status ERROR_VARIABLE answer)
  if(expected STREQUAL "pass")
    if(NOT status EQUAL 0)
      list(APPEND failed "${name}: should pass, got:\n${answer}")
    endif()
  else()
    string(FIND "${answer}" "${expected}" found)
    if(status EQUAL 0 OR found EQUAL -1)
      list(APPEND failed "${name}: should fail with '${expected}', got status ${status}:\n${answer}")
    endif()
  endif()
endforeach()

if(failed)
  list(JOIN failed "\n" report)
  message(FATAL_ERROR "${report}")
endif()

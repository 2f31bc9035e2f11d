# Sources of the drawing half of the toolkit (types, renderer, fonts, images, file system), for the
# toolkit library's list file to add.
set(VANTREL_TOOLKIT_DRAW_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../misc/lv_area.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../misc/lv_color.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../misc/lv_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../font/lv_font.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../font/lv_font_fmt_txt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../font/lv_binfont_loader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../fs/lv_fs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../image/lv_image_dsc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../image/lv_image_decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lv_draw_buf.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lv_draw_sw_blend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lv_draw_rect.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lv_draw_label.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lv_draw_image.cpp
)

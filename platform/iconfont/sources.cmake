# Font Awesome solid face, embedded, plus a name -> code point table generated from its metadata.
if(NOT ZK_FONTAWESOME_DIR OR NOT EXISTS "${ZK_FONTAWESOME_DIR}/webfonts/fa-solid-900.ttf")
  message(FATAL_ERROR "ZK_FONTAWESOME_DIR must point at an unpacked @fortawesome/fontawesome-free (run scripts/setup)")
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(_fa_table ${CMAKE_CURRENT_BINARY_DIR}/IconFontGlyphs.inc)
add_custom_command(OUTPUT ${_fa_table}
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/iconfont/make_glyph_table.py
          ${ZK_FONTAWESOME_DIR}/metadata/icon-families.json ${_fa_table}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/iconfont/make_glyph_table.py ${ZK_FONTAWESOME_DIR}/metadata/icon-families.json
  COMMENT "Generating icon font glyph table")
set(_fa_qrc ${CMAKE_CURRENT_BINARY_DIR}/iconfont.qrc)
file(WRITE ${_fa_qrc}.in "<RCC><qresource prefix=\"/iconfont\"><file alias=\"fa-solid-900.ttf\">${ZK_FONTAWESOME_DIR}/webfonts/fa-solid-900.ttf</file></qresource></RCC>\n")
configure_file(${_fa_qrc}.in ${_fa_qrc} COPYONLY)
list(APPEND ZK_PLATFORM_SOURCES
  iconfont/IconFont.h iconfont/IconFont.cpp iconfont/IconFontEngine.h iconfont/IconFontEngine.cpp ${_fa_table} ${_fa_qrc})

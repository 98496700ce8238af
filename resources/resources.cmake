# Application resources, compiled into zk_app:
#   app.qrc            pictures, version history, normal style sheet
#   translations.qrc   the eight compiled catalogs (generated here)
#   dark/lightstyle    QDarkStyleSheet sheets and pictures, taken from the Debian package
# The .ts sources are also staged into <root>/Resource/Translations (the language list).
set(ZK_RES_DIR ${CMAKE_SOURCE_DIR}/resources)
set(ZK_QDARKSTYLE_DIR /usr/lib/python3/dist-packages/qdarkstyle CACHE PATH "python3-qdarkstyle package folder")
foreach(theme dark light)
  if(NOT EXISTS ${ZK_QDARKSTYLE_DIR}/${theme}/${theme}style.qrc)
    message(FATAL_ERROR "QDarkStyleSheet not found in ${ZK_QDARKSTYLE_DIR} (install python3-qdarkstyle)")
  endif()
endforeach()

set(ZK_TS_FILES
  ${ZK_RES_DIR}/Translations/DEzudez_en_US.ts
  ${ZK_RES_DIR}/Translations/DEzudez_zh_CN.ts
  ${ZK_RES_DIR}/Translations/LOscilloscope_en_US.ts
  ${ZK_RES_DIR}/Translations/LOscilloscope_zh_CN.ts
  ${ZK_RES_DIR}/Translations/Lumetra_en_US.ts
  ${ZK_RES_DIR}/Translations/Lumetra_zh_CN.ts
  ${ZK_RES_DIR}/Translations/ZADivureRor_en_US.ts
  ${ZK_RES_DIR}/Translations/ZADivureRor_zh_CN.ts)
set(_qm_dir ${CMAKE_CURRENT_BINARY_DIR}/qm)
file(MAKE_DIRECTORY ${_qm_dir})
set_source_files_properties(${ZK_TS_FILES} PROPERTIES OUTPUT_LOCATION ${_qm_dir})
qt5_add_translation(ZK_QM_FILES ${ZK_TS_FILES})
set(_tr_qrc ${_qm_dir}/translations.qrc)
set(_tr_body "<RCC><qresource prefix=\"/Resource/Translations\">\n")
foreach(ts ${ZK_TS_FILES})
  get_filename_component(base ${ts} NAME_WE)
  string(APPEND _tr_body "<file>${base}.qm</file>\n")
endforeach()
string(APPEND _tr_body "</qresource></RCC>\n")
file(GENERATE OUTPUT ${_tr_qrc} CONTENT "${_tr_body}")
set_source_files_properties(${_tr_qrc} PROPERTIES GENERATED TRUE)

# rcc runs on the package's own .qrc so its relative paths resolve there.
set(_style_cpp "")
foreach(theme dark light)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/qrc_${theme}style.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND Qt5::rcc --name ${theme}style --output ${out} ${ZK_QDARKSTYLE_DIR}/${theme}/${theme}style.qrc
    DEPENDS ${ZK_QDARKSTYLE_DIR}/${theme}/${theme}style.qrc ${ZK_QDARKSTYLE_DIR}/${theme}/${theme}style.qss COMMENT "Compiling ${theme} style sheet resources")
  set_source_files_properties(${out} PROPERTIES SKIP_AUTOMOC ON SKIP_AUTOUIC ON)
  list(APPEND _style_cpp ${out})
endforeach()

set(_tr_cpp ${CMAKE_CURRENT_BINARY_DIR}/qrc_translations.cpp)
add_custom_command(OUTPUT ${_tr_cpp}
  COMMAND Qt5::rcc --name translations --output ${_tr_cpp} ${_tr_qrc}
  DEPENDS ${ZK_QM_FILES} ${_tr_qrc} COMMENT "Compiling translation resources")
set_source_files_properties(${_tr_cpp} PROPERTIES SKIP_AUTOMOC ON SKIP_AUTOUIC ON)

set(ZK_APP_RESOURCES ${ZK_RES_DIR}/app.qrc ${_tr_cpp} ${_style_cpp})

# Stage the catalog sources where the options page lists languages from, and the
# folders of the keyboard schemes and of the icon libraries ("default" is built in).
add_custom_target(zk_stage_translations ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ZK_RESOURCE_DIR}/Translations
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ZK_RESOURCE_DIR}/app/kms ${ZK_RESOURCE_DIR}/app/qrc/default
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ZK_TS_FILES} ${ZK_RESOURCE_DIR}/Translations
  COMMENT "Staging translation sources")

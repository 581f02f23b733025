# The QML module Pellary.Foundation (import Pellary.Foundation): the shared
# components and the C++ vocabulary they draw from, built into PellaryUI.
# Every file of the module is listed here; add new ones to these lists.
# Other ui folders add their views through their own views.cmake, which
# appends absolute paths to PELLARY_UI_VIEW_QML_FILES, PELLARY_UI_VIEW_SOURCES
# and PELLARY_UI_VIEW_SYMBOLS (a target backs one QML module, so every view
# joins this one).
set(PELLARY_FOUNDATION_QML_FILES
  AutostartStatusView.qml
  TabrelAdaptiveSurface.qml
  TabrelButton.qml
  TabrelCard.qml
  TabrelDialog.qml
  TabrelFocusRing.qml
  TabrelFocusScroller.qml
  TabrelIconView.qml
  TabrelKeycap.qml
  TabrelKeycapRow.qml
  TabrelPlaceholderView.qml
  TabrelStateTransition.qml
  TabrelSwitch.qml
)
# C++ types seen by QML (QML_ELEMENT, QML_SINGLETON, enumerations).
set(PELLARY_FOUNDATION_SOURCES
  appearance_environment.h appearance_environment.cpp
  desktop_appearance.h desktop_appearance.cpp
  foundation_singletons.h foundation_singletons.cpp
  key_names.h key_names.cpp
  autostart_controller.h autostart_controller.cpp
  tabrel_appearance.h tabrel_appearance.cpp
  tabrel_icon.h tabrel_icon.cpp
  tabrel_keycaps.h tabrel_keycaps.cpp
  tabrel_symbol.h tabrel_symbol.cpp
)
# The symbol drawings, named after the symbols (TabrelSymbol.name).
set(PELLARY_FOUNDATION_SYMBOLS
  arrow.triangle.2.circlepath.cloud.svg
  arrow.triangle.2.circlepath.svg
  books.vertical.svg
  checkmark.circle.fill.svg
  doc.on.clipboard.svg
  exclamationmark.triangle.fill.svg
  exclamationmark.triangle.svg
  list.bullet.rectangle.portrait.svg
  lock.shield.fill.svg
  magnifyingglass.svg
  wifi.slash.svg
)

set(qml_files)
foreach(file IN LISTS PELLARY_FOUNDATION_QML_FILES)
  set(path ${CMAKE_CURRENT_LIST_DIR}/qml/${file})
  set_source_files_properties(${path} PROPERTIES QT_RESOURCE_ALIAS ${file})
  list(APPEND qml_files ${path})
endforeach()
set(symbol_files)
foreach(file IN LISTS PELLARY_FOUNDATION_SYMBOLS)
  set(path ${CMAKE_CURRENT_LIST_DIR}/icons/${file})
  set_source_files_properties(${path} PROPERTIES QT_RESOURCE_ALIAS icons/${file})
  list(APPEND symbol_files ${path})
endforeach()
list(TRANSFORM PELLARY_FOUNDATION_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)

set(PELLARY_UI_VIEW_QML_FILES)
set(PELLARY_UI_VIEW_SOURCES)
set(PELLARY_UI_VIEW_SYMBOLS)
file(GLOB view_lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../*/views.cmake)
foreach(view_list IN LISTS view_lists)
  include(${view_list})
endforeach()
foreach(path IN LISTS PELLARY_UI_VIEW_QML_FILES)
  get_filename_component(file ${path} NAME)
  set_source_files_properties(${path} PROPERTIES QT_RESOURCE_ALIAS ${file})
  list(APPEND qml_files ${path})
endforeach()
foreach(path IN LISTS PELLARY_UI_VIEW_SYMBOLS)
  get_filename_component(file ${path} NAME)
  set_source_files_properties(${path} PROPERTIES QT_RESOURCE_ALIAS icons/${file})
  list(APPEND symbol_files ${path})
endforeach()

# The library is linked, not loaded as a plugin: its static registration makes
# the types known as soon as a file imports the module.
qt_add_qml_module(PellaryUI
  URI Pellary.Foundation
  VERSION 1.0
  RESOURCE_PREFIX /qt/qml
  NO_PLUGIN
  OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/qml/Pellary/Foundation
  QML_FILES ${qml_files}
  SOURCES ${PELLARY_FOUNDATION_SOURCES} ${PELLARY_UI_VIEW_SOURCES}
  RESOURCES ${symbol_files}
)
# The generated type registration includes the headers by their bare names.
target_include_directories(PellaryUI PRIVATE ${CMAKE_CURRENT_LIST_DIR})
# qmlcachegen's C++ is Qt's code, not ours: keep it out of the warning flags.
get_target_property(generated_sources PellaryUI SOURCES)
list(FILTER generated_sources INCLUDE REGEX "/\\.rcc/qmlcache/")
set_source_files_properties(${generated_sources} PROPERTIES COMPILE_OPTIONS "-w")

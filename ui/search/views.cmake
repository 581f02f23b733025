# The search panel's views and the C++ types they see, joined to the one QML
# module Pellary.Foundation (see ui/foundation/qml_module.cmake).
list(APPEND PELLARY_UI_VIEW_QML_FILES
  ${CMAKE_CURRENT_LIST_DIR}/qml/TabrelDeletionAlerts.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/TabrelEntryMenu.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/TabrelFilterButton.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/TabrelKeyboardHint.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/TabrelPreview.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/TabrelRow.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/TabrelSearchFooter.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/TabrelSearchView.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/TabrelSectionHeader.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/TabrelStateView.qml
)
list(APPEND PELLARY_UI_VIEW_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/tabrel_entry_list_model.h
  ${CMAKE_CURRENT_LIST_DIR}/tabrel_entry_row_item.h
  ${CMAKE_CURRENT_LIST_DIR}/tabrel_search_view_adapter.h
  ${CMAKE_CURRENT_LIST_DIR}/tabrel_state_descriptor.h
)
# The symbols the rows, preview and empty state draw, named as TabrelSymbol
# names them.
list(APPEND PELLARY_UI_VIEW_SYMBOLS
  ${CMAKE_CURRENT_LIST_DIR}/icons/checkmark.svg
  ${CMAKE_CURRENT_LIST_DIR}/icons/chevron.left.forwardslash.chevron.right.svg
  ${CMAKE_CURRENT_LIST_DIR}/icons/doc.svg
  ${CMAKE_CURRENT_LIST_DIR}/icons/doc.text.magnifyingglass.svg
  ${CMAKE_CURRENT_LIST_DIR}/icons/hourglass.svg
  ${CMAKE_CURRENT_LIST_DIR}/icons/link.svg
  ${CMAKE_CURRENT_LIST_DIR}/icons/lock.fill.svg
  ${CMAKE_CURRENT_LIST_DIR}/icons/lock.open.fill.svg
  ${CMAKE_CURRENT_LIST_DIR}/icons/paintpalette.svg
  ${CMAKE_CURRENT_LIST_DIR}/icons/photo.fill.svg
  ${CMAKE_CURRENT_LIST_DIR}/icons/pin.fill.svg
  ${CMAKE_CURRENT_LIST_DIR}/icons/text.alignleft.svg
  ${CMAKE_CURRENT_LIST_DIR}/icons/text.append.svg
  ${CMAKE_CURRENT_LIST_DIR}/icons/text.badge.plus.svg
  ${CMAKE_CURRENT_LIST_DIR}/icons/textformat.svg
  ${CMAKE_CURRENT_LIST_DIR}/icons/trash.svg
  ${CMAKE_CURRENT_LIST_DIR}/icons/xmark.circle.fill.svg
)
# The generated type registration includes the headers by their bare names.
target_include_directories(PellaryUI PRIVATE ${CMAKE_CURRENT_LIST_DIR})

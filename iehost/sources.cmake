list(APPEND QUILLENT_PORTABLE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/new_window_rules.cpp)
list(APPEND QUILLENT_WIN_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/startup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ole_client_site.cpp
  ${CMAKE_CURRENT_LIST_DIR}/new_window_manager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ie_control.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vantor_view.cpp)

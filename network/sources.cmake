list(APPEND QUILLENT_PORTABLE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/engine_callback.cpp)
list(APPEND QUILLENT_WIN_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/startup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cookie_report.cpp
  ${CMAKE_CURRENT_LIST_DIR}/module_address.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wininet_hooks.cpp)

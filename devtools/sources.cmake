list(APPEND QUILLENT_WIN_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/startup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ie_version.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dev_tools.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dev_tools_site.cpp)

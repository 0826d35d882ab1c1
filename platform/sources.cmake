list(APPEND QUILLENT_WIN_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_loop.cpp)
include(${CMAKE_CURRENT_LIST_DIR}/hook/sources.cmake)

list(APPEND QUILLENT_PORTABLE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/snap_scale.cpp)
list(APPEND QUILLENT_WIN_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/window_scale.cpp
  ${CMAKE_CURRENT_LIST_DIR}/child_layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_frame_attach.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_search.cpp)

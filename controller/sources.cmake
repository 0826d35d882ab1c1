list(APPEND QUILLENT_WIN_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/thread_run.cpp
  ${CMAKE_CURRENT_LIST_DIR}/task.cpp
  ${CMAKE_CURRENT_LIST_DIR}/msg_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_frame_controller.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_frame_controller_manager.cpp)

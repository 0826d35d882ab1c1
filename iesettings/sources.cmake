list(APPEND QUILLENT_PORTABLE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/feature_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process_emulation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/site_list_path.cpp
  ${CMAKE_CURRENT_LIST_DIR}/registry_redirect.cpp
  ${CMAKE_CURRENT_LIST_DIR}/value_overrides.cpp)
list(APPEND QUILLENT_WIN_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/startup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/group_policies.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hook_export.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ie_feature_control.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process_emulation_win.cpp
  ${CMAKE_CURRENT_LIST_DIR}/site_list_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/registry_hooks.cpp)

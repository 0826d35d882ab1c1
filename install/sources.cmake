list(APPEND QUILLENT_PORTABLE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/extension_ids.cpp)
list(APPEND QUILLENT_WIN_SOURCES ${CMAKE_CURRENT_LIST_DIR}/machine_manifest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/browser_hosts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/machine_install.cpp)
list(APPEND QUILLENT_WIN_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/startup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/install_places.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_installer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/held_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/trial_start.cpp
  ${CMAKE_CURRENT_LIST_DIR}/self_update.cpp
  ${CMAKE_CURRENT_LIST_DIR}/streamed_payload.cpp
  ${CMAKE_CURRENT_LIST_DIR}/install_result.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uninstaller.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uninstall_result.cpp
  ${CMAKE_CURRENT_LIST_DIR}/update_lock.cpp)

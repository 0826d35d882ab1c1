list(APPEND QUILLENT_PORTABLE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/native_message.cpp
  ${CMAKE_CURRENT_LIST_DIR}/member_scanner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/payload_feed.cpp
  ${CMAKE_CURRENT_LIST_DIR}/request_body.cpp
  ${CMAKE_CURRENT_LIST_DIR}/request_parsers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/client_messages.cpp)
list(APPEND QUILLENT_WIN_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/pipe_io.cpp)

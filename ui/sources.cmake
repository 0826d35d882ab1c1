# The skinned toolkit (ui/toolkit/) and the banner. The parsing of the
# resources' formats is portable; drawing and windows are Windows only.
list(APPEND QUILLENT_PORTABLE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/toolkit/value_formats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/toolkit/xml_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/toolkit/string_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/toolkit/skin_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/toolkit/style_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/toolkit/layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/toolkit/default_font.cpp)
list(APPEND QUILLENT_WIN_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/toolkit/gdiplus_api.cpp
  ${CMAKE_CURRENT_LIST_DIR}/toolkit/toolkit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/toolkit/skin_control.cpp
  ${CMAKE_CURRENT_LIST_DIR}/toolkit/control_pictures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/toolkit/scaled_frames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/toolkit/dialog_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/feedback_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vantor_banner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/startup.cpp)

# The feedback page opens in the user's browser: only a secure address.
set(QUILLENT_FEEDBACK_PAGE_URL "https://www.quillent.com/feedback" CACHE STRING
    "Address of the product's feedback page (https)")
if(NOT QUILLENT_FEEDBACK_PAGE_URL MATCHES "^https://[^/?#\"\\\\]+")
  message(FATAL_ERROR "QUILLENT_FEEDBACK_PAGE_URL must be an https address: ${QUILLENT_FEEDBACK_PAGE_URL}")
endif()
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/feedback_page.cpp PROPERTIES
  COMPILE_DEFINITIONS "QUILLENT_FEEDBACK_PAGE_URL=\"${QUILLENT_FEEDBACK_PAGE_URL}\"")

# The resource compiler embeds these files; a change to one rebuilds it.
file(GLOB QUILLENT_UI_RESOURCE_FILES ${CMAKE_CURRENT_LIST_DIR}/resources/*.xml
     ${CMAKE_CURRENT_LIST_DIR}/resources/*.png)
set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/app/quillent.rc APPEND PROPERTY OBJECT_DEPENDS
             ${CMAKE_CURRENT_LIST_DIR}/resources.rc ${QUILLENT_UI_RESOURCE_FILES})

# QUILLENT_HOST_VERSION: the host's dotted version, from the macros that its
# version resource and its messages are made of.
file(STRINGS ${CMAKE_SOURCE_DIR}/app/host_version.h quillent_version_lines
     REGEX "^#define HOST_VERSION_(MAJOR|MINOR|BUILD|REVISION) ")
set(QUILLENT_HOST_VERSION "")
foreach(part MAJOR MINOR BUILD REVISION)
  foreach(line IN LISTS quillent_version_lines)
    if(line MATCHES "HOST_VERSION_${part} ([0-9]+)")
      list(APPEND QUILLENT_HOST_VERSION ${CMAKE_MATCH_1})
    endif()
  endforeach()
endforeach()
list(JOIN QUILLENT_HOST_VERSION "." QUILLENT_HOST_VERSION)

# quillent_use_tools_prefix(TEST...): the tests run in the tools prefix (see
# tests/fakes/browser_window/CMakeLists.txt), one at a time.
function(quillent_use_tools_prefix)
  foreach(test IN LISTS ARGN)
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
                 "QUILLENT_WINEPREFIX=${CMAKE_BINARY_DIR}/wine/prefix-tools")
    set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED tools_prefix)
    set_property(TEST ${test} APPEND PROPERTY RESOURCE_LOCK prefix_tools)
    if(TARGET ${test})
      add_dependencies(${test} quillent_fake_webbrowser stand_in_browser)
    endif()
  endforeach()
endfunction()

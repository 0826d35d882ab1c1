# quillent_use_fake_webbrowser(TEST...): the tests run in the Wine prefix in
# which the fake WebBrowser control stands in for the engine.
function(quillent_use_fake_webbrowser)
  foreach(test IN LISTS ARGN)
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
                 "QUILLENT_WINEPREFIX=${CMAKE_BINARY_DIR}/wine/prefix-fake")
    set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED fake_webbrowser)
    if(TARGET ${test})
      add_dependencies(${test} quillent_fake_webbrowser)
    endif()
  endforeach()
endfunction()

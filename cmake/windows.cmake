# The Windows program and its Windows-only tests.
set(QUILLENT_WIN_DEFS UNICODE _UNICODE NOMINMAX
    _WIN32_WINNT=0x0601 WINVER=0x0601 _WIN32_IE=0x0800)
# One self-contained file: static C, C++ and threads runtimes.
set(QUILLENT_STATIC_LINK -static -static-libgcc -static-libstdc++)
set(QUILLENT_SYSTEM_LIBS ole32 oleaut32 uuid comctl32 shell32 shlwapi user32 gdi32
    advapi32 version urlmon wininet)

target_compile_definitions(quillent_portable PUBLIC ${QUILLENT_WIN_DEFS})

add_library(quillent_core STATIC ${QUILLENT_WIN_SOURCES})
target_include_directories(quillent_core PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_definitions(quillent_core PUBLIC ${QUILLENT_WIN_DEFS})
target_compile_options(quillent_core PRIVATE ${QUILLENT_WARNINGS})
target_link_libraries(quillent_core PUBLIC quillent_portable cjson tinyxml ${QUILLENT_SYSTEM_LIBS} ${QUILLENT_WIN_LIBS})

add_executable(quillent WIN32 app/main.cpp app/quillent.rc)
target_compile_options(quillent PRIVATE ${QUILLENT_WARNINGS} -municode)
# The installer copies this one file: no debug sections in it.
target_link_options(quillent PRIVATE -municode -s ${QUILLENT_STATIC_LINK})
target_link_libraries(quillent PRIVATE quillent_core)
set_target_properties(quillent PROPERTIES OUTPUT_NAME quillent
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# Windows test programs run under Wine, in a prefix private to this build tree.
set(QUILLENT_WINE_DIR ${CMAKE_BINARY_DIR}/wine)
set(QUILLENT_WINE_RUN ${CMAKE_SOURCE_DIR}/tests/wine/run.sh)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QUILLENT_WINE_RUN} --dir ${QUILLENT_WINE_DIR})

add_subdirectory(tools/host_client)
add_subdirectory(tools/session)
add_subdirectory(bench)
if(BUILD_TESTING)
  add_subdirectory(tests)
endif()
# After the tests: it uses the stand-in browser window of the test fakes.
add_subdirectory(tools/picture)

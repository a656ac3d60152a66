# ccache when present; juce_core embeds __DATE__/__TIME__, so time macros must not defeat the cache.
find_program(QV_CCACHE ccache)
if(QV_CCACHE)
    set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=time_macros,include_file_mtime,include_file_ctime ${QV_CCACHE})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_C_COMPILER_LAUNCHER})
endif()

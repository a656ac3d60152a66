# A static library of the project's own sources found by glob; a header-only layer (no GLOBS) or a
# folder with no sources yet gives an interface library.
#
# Each library's include path shows only its own layer and the layers it links: LAYERS names the
# folders under src/ that are its own, and its include root in the build tree holds a link to each
# of them and nothing else, so an include of a higher layer fails to build.
function(qv_add_library name)
    cmake_parse_arguments(ARG "" "" "GLOBS;LINK;LAYERS" ${ARGN})
    set(root ${PROJECT_BINARY_DIR}/layers/${name})
    file(REMOVE_RECURSE ${root})
    file(MAKE_DIRECTORY ${root})
    foreach(item ${ARG_LAYERS})
        get_filename_component(parent ${root}/${item} DIRECTORY)
        file(MAKE_DIRECTORY ${parent})
        file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${item} ${root}/${item} SYMBOLIC)
    endforeach()

    set(sources "")
    if(ARG_GLOBS)
        file(GLOB sources CONFIGURE_DEPENDS ${ARG_GLOBS})
    endif()
    if(sources)
        add_library(${name} STATIC ${sources})
        target_include_directories(${name} PUBLIC ${root})
        target_link_libraries(${name} PUBLIC qv_options qv_sanitizers ${ARG_LINK} PRIVATE qv_warnings)
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${root})
        target_link_libraries(${name} INTERFACE qv_options qv_sanitizers ${ARG_LINK})
    endif()
endfunction()

# The address the editor's brand menu opens with "Downloads". JUCE 7 on Linux hands it to a shell
# inside double quotes, so only a plain https address is accepted: letters, digits, '.' and '-' in
# the host, an optional port, and letters, digits and . _ ~ % / - in the path. No quotes, blanks,
# query strings or shell characters.
function(qv_validate_downloads_url url)
    if(NOT url MATCHES "^https://[A-Za-z0-9][A-Za-z0-9.-]*(:[0-9]+)?(/[A-Za-z0-9._~%/-]*)?$")
        message(FATAL_ERROR "QV_DOWNLOADS_URL must be a plain https:// address: letters, digits and . - in the "
                            "host, an optional port, and only letters, digits and . _ ~ % / - in the path (no "
                            "quotes, spaces, query or shell characters). Got: ${url}")
    endif()
endfunction()

# As a script (cmake -DQV_DOWNLOADS_URL=... -P DownloadsUrl.cmake) it checks that one address.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    qv_validate_downloads_url("${QV_DOWNLOADS_URL}")
endif()

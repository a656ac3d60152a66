# Flags for the project's own code. The solver must be deterministic: no FP contraction,
# never fast-math.
add_library(qv_options INTERFACE)
target_compile_options(qv_options INTERFACE -ffp-contract=off -fno-fast-math)

add_library(qv_warnings INTERFACE)
target_compile_options(qv_warnings INTERFACE -Wall -Wextra -Wshadow=local -Wnon-virtual-dtor
                                             -Wno-dangling-pointer)

# Sanitizers apply to the standard-library parts and their tests only.
add_library(qv_sanitizers INTERFACE)
if(QV_SANITIZER STREQUAL "address")
    target_compile_options(qv_sanitizers INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                   -fno-sanitize-recover=undefined)
    target_link_options(qv_sanitizers INTERFACE -fsanitize=address,undefined)
elseif(QV_SANITIZER STREQUAL "thread")
    target_compile_options(qv_sanitizers INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(qv_sanitizers INTERFACE -fsanitize=thread)
elseif(NOT QV_SANITIZER STREQUAL "")
    message(FATAL_ERROR "QV_SANITIZER must be empty, address or thread")
endif()

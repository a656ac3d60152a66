# Flags for the project's own code. The solver must be deterministic: no FP contraction,
# never fast-math.
add_library(qv_options INTERFACE)
target_compile_options(qv_options INTERFACE -ffp-contract=off -fno-fast-math)

# -Wshadow=local and -Wno-dangling-pointer (g++ 12's false alarms in JUCE) are GCC's own; clang
# builds (the fuzz targets) get neither.
set(QV_GCC_SHADOW $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>)
set(QV_GCC_NO_DANGLING $<$<CXX_COMPILER_ID:GNU>:-Wno-dangling-pointer>)

add_library(qv_warnings INTERFACE)
target_compile_options(qv_warnings INTERFACE -Wall -Wextra ${QV_GCC_SHADOW} -Wnon-virtual-dtor
                                             ${QV_GCC_NO_DANGLING})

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

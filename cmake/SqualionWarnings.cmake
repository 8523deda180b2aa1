# Strict warnings for our own targets only; JUCE is included as SYSTEM so its
# headers do not drown ours.
add_library(squalion_warnings INTERFACE)
target_compile_options(squalion_warnings INTERFACE
    -Wall -Wextra -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor
    -Wold-style-cast -Wcast-align -Woverloaded-virtual -Wpedantic -Wnull-dereference
    -Wdouble-promotion -Wformat=2)
if (SQUALION_WERROR)
    target_compile_options(squalion_warnings INTERFACE -Werror)
endif()

# Portable x86-64 code and exact IEEE arithmetic: golden values and NaN checks
# depend on it, so no -march=native and no fast-math anywhere.
add_library(squalion_codegen INTERFACE)
target_compile_options(squalion_codegen INTERFACE -fno-fast-math -ffp-contract=off)

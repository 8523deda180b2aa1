# Strict warnings for our own code only. Framework sources compile inside the plug-in's
# shared-code target too, so there the flags go on our source files, and the framework's
# module folder is made a system include path so its headers do not drown ours.
set(SQUALION_WARNING_FLAGS
    -Wall -Wextra -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor
    -Wold-style-cast -Wcast-align -Woverloaded-virtual -Wpedantic
    -Wdouble-promotion -Wformat=2)
if (SQUALION_WERROR)
    list(APPEND SQUALION_WARNING_FLAGS -Werror)
endif()

add_library(squalion_warnings INTERFACE)
target_compile_options(squalion_warnings INTERFACE ${SQUALION_WARNING_FLAGS})

function(squalion_strict_warnings_on_sources)
    set(flags ${SQUALION_WARNING_FLAGS})
    if (SQUALION_JUCE_MODULES_DIR)
        list(PREPEND flags "-isystem${SQUALION_JUCE_MODULES_DIR}")
    endif()
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "${flags}")
endfunction()

# Portable x86-64 code and exact IEEE arithmetic: golden values and NaN checks
# depend on it, so no -march=native and no fast-math anywhere.
add_library(squalion_codegen INTERFACE)
target_compile_options(squalion_codegen INTERFACE -fno-fast-math -ffp-contract=off)

# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers (the posix-thread ones:
# the framework needs std::thread and std::mutex).
#
# SQUALION_WINDOWS_DEPS: the prefix holding the cross-built static libpng and libjpeg
# (scripts/build-windows makes it). Debian's JUCE package is found outside the target root:
# its CMake files and its juceaide helper are for the build machine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(SQUALION_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${SQUALION_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SQUALION_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${SQUALION_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${SQUALION_MINGW_TRIPLE})
if (SQUALION_WINDOWS_DEPS)
    list(APPEND CMAKE_FIND_ROOT_PATH "${SQUALION_WINDOWS_DEPS}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Try-compiles and the dependencies' own builds see the same settings.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SQUALION_WINDOWS_DEPS)

# Test programs run under Wine.
find_program(SQUALION_WINE wine64 wine PATHS /usr/lib/wine /usr/bin NO_CMAKE_FIND_ROOT_PATH)
if (SQUALION_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${SQUALION_WINE}")
endif()

# Programs and modules link the C and C++ run-times statically: under Wine and on a user's
# machine only Windows' own DLLs are there.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# The static zlib (Debian's package also has an import library for a DLL).
set(ZLIB_LIBRARY "/usr/${SQUALION_MINGW_TRIPLE}/lib/libz.a" CACHE FILEPATH "zlib for Windows")
set(ZLIB_INCLUDE_DIR "/usr/${SQUALION_MINGW_TRIPLE}/include" CACHE PATH "zlib headers for Windows")
# Debian installs the framework's CMake package under the build machine's multiarch folder,
# which a cross build does not search.
if (NOT JUCE_DIR)
    file(GLOB squalion_juce_dirs LIST_DIRECTORIES true /usr/lib/*-linux-gnu/cmake/JUCE-*)
    if (squalion_juce_dirs)
        list(GET squalion_juce_dirs 0 squalion_juce_dir)
        set(JUCE_DIR "${squalion_juce_dir}" CACHE PATH "Debian's JUCE CMake package" FORCE)
    endif()
endif()

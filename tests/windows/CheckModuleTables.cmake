# The Windows module's import and export tables, read with objdump: it may load only DLLs
# that every Windows installation has, and it exports exactly the three VST3 entry points.
# The Standalone application: the same imports rule, and no exports at all.
#   cmake -DOBJDUMP=... -DBUNDLE=.../Squalion.vst3 -P CheckModuleTables.cmake
#   cmake -DOBJDUMP=... -DAPPLICATION=.../Squalion.exe -P CheckModuleTables.cmake
cmake_minimum_required(VERSION 3.22)
if (APPLICATION)
    set(module "${APPLICATION}")
    set(expected_exports "")
else()
    get_filename_component(name "${BUNDLE}" NAME)
    set(module "${BUNDLE}/Contents/x86_64-win/${name}")
    set(expected_exports "ExitDll;GetPluginFactory;InitDll")
endif()
execute_process(COMMAND "${OBJDUMP}" -p "${module}" OUTPUT_VARIABLE tables RESULT_VARIABLE status)
if (NOT status EQUAL 0)
    message(FATAL_ERROR "objdump could not read ${module}")
endif()

# Windows' own DLLs (System32), in lower case.
set(system_dlls advapi32.dll comdlg32.dll dxgi.dll d2d1.dll d3d11.dll dwrite.dll gdi32.dll imm32.dll
    kernel32.dll msvcrt.dll ole32.dll oleaut32.dll shell32.dll shlwapi.dll user32.dll uuid.dll version.dll
    wininet.dll winmm.dll ws2_32.dll wsock32.dll comctl32.dll dwmapi.dll opengl32.dll setupapi.dll)

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${tables}")
set(failed "")
foreach (line IN LISTS imports)
    string(REPLACE "DLL Name: " "" dll "${line}")
    string(STRIP "${dll}" dll)
    string(TOLOWER "${dll}" dll)
    if (dll IN_LIST system_dlls)
        message(STATUS "import ${dll}: a Windows system DLL")
    else()
        list(APPEND failed "imports ${dll}, not a Windows system DLL")
    endif()
endforeach()
list(LENGTH imports import_count)
if (import_count EQUAL 0)
    list(APPEND failed "no import table found")
endif()

# The export name table: lines "[   n] Name" after "[Ordinal/Name Pointer] Table".
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)*" name_table "${tables}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [A-Za-z_][A-Za-z0-9_@]*" export_lines "${name_table}")
set(exports "")
foreach (line IN LISTS export_lines)
    string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" symbol "${line}")
    list(APPEND exports "${symbol}")
endforeach()
list(SORT exports)
message(STATUS "exports: ${exports}")
if (NOT exports STREQUAL expected_exports)
    list(APPEND failed "exports are '${exports}', expected exactly '${expected_exports}'")
endif()

if (failed)
    list(JOIN failed "\n  " text)
    message(FATAL_ERROR "${module}:\n  ${text}")
endif()
message(STATUS "${module}: system DLL imports only; exports '${expected_exports}'")

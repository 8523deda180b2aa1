; The Windows installer of Squalion. It puts the VST3 bundle where every 64-bit host looks
; (Common Files\VST3, never the 32-bit view) and the Standalone application, with a Start-menu
; entry, in Program Files\KORVANE\Squalion; registers with Add/Remove Programs and writes an
; uninstaller that removes exactly the files it installed; the user's own settings files in
; their profile stay. Installing over the same or an older version first removes the old
; bundle, so that no file of it is left behind. /S installs or uninstalls silently.
;
; A running host holds the plug-in's module open, the Standalone its Squalion.exe; Windows
; then refuses to replace or remove them. So before changing anything, the installer and the
; uninstaller try to open each file they replace or remove for writing: when that fails they
; name the file and ask the user to close the programs that use it (Retry/Cancel). Cancel,
; or the same finding in silent mode, leaves everything as it was and ends with status 2.
; After copying, every installed file is checked to have the new file's size, and after
; removing, the module and the application are checked to be gone: a file that could not be
; replaced or removed ends the run with status 2, never with 0.
;
; scripts/package compiles it with these defines:
;   VERSION            1.1.0              FILE_VERSION   1.1.0.0
;   OUTFILE            the installer to write
;   ICON               the product icon (.ico)
;   APPLICATION        the Standalone application (Squalion.exe)
;   WIZARD_BITMAP      the welcome and finish pages' side picture (164 x 314, 24-bit BMP)
;   BUNDLE_INSTALL     an include file: the bundle's SetOutPath and File commands, each File
;                      followed by an InstalledFileIs check of the file's size
;   BUNDLE_UNINSTALL   an include file: the same files' Delete and RMDir commands, deepest first
;   ESTIMATED_SIZE_KB  what the installed files take, for Add/Remove Programs
;   NOTICES            the notices of the code of other projects in it (THIRD-PARTY-NOTICES.txt)
;   APPLICATION_SIZE   the size of APPLICATION in bytes, to check the installed copy against
;   GUIDE              (only when the user's guide exists) the PDF to install beside the uninstaller

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include MUI2.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Squalion"
!define BUNDLE_DIR "$COMMONFILES64\VST3\Squalion.vst3"
!define GUIDE_NAME "Squalion-User-Guide.pdf"
!define NOTICES_NAME "THIRD-PARTY-NOTICES.txt"
!define GUIDE_SHORTCUT "$SMPROGRAMS\Squalion User Guide.lnk"
!define APPLICATION_NAME "Squalion.exe"
!define APPLICATION_SHORTCUT "$SMPROGRAMS\Squalion.lnk"
; The file a host loads and keeps open while the plug-in is in use.
!define MODULE_FILE "${BUNDLE_DIR}\Contents\x86_64-win\Squalion.vst3"

Name "Squalion ${VERSION}"
OutFile "${OUTFILE}"
; The application, the uninstaller (and the guide) live here; the plug-in always goes to BUNDLE_DIR.
InstallDir "$PROGRAMFILES64\KORVANE\Squalion"
BrandingText "KORVANE Squalion ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${WIZARD_BITMAP}"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${WIZARD_BITMAP}"
!define MUI_ABORTWARNING

!define MUI_WELCOMEPAGE_TITLE "Squalion ${VERSION}"
!define MUI_WELCOMEPAGE_TEXT "Squalion turns a held guitar note into feedback locked to the pitch you play.$\r$\n$\r$\nThis installs the Squalion VST3 plug-in for 64-bit hosts into$\r$\n${BUNDLE_DIR}$\r$\n$\r$\nand the Squalion application, to play without a host, with an entry in the Start menu, into$\r$\n$INSTDIR$\r$\n$\r$\nIf an older Squalion is installed, it is replaced. Close Squalion and your audio host before you go on."
!insertmacro MUI_PAGE_WELCOME
!define MUI_INSTFILESPAGE_FINISHHEADER_TEXT "Squalion is installed"
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "Squalion is installed"
!define MUI_FINISHPAGE_TEXT "Let your host rescan its VST3 plug-ins: Squalion appears under KORVANE, category Fx|Distortion.$\r$\n$\r$\nTo play without a host, start Squalion from the Start menu."
!ifdef GUIDE
    !define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\${GUIDE_NAME}"
    !define MUI_FINISHPAGE_SHOWREADME_TEXT "Open the Squalion User Guide"
    !define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!endif
!insertmacro MUI_PAGE_FINISH

!define MUI_UNCONFIRMPAGE_TEXT_TOP "This removes the Squalion VST3 plug-in, the Squalion application with its Start-menu entry, and this uninstaller. Your Squalion settings stay. Close Squalion and your audio host first."
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "Squalion is removed"
!define MUI_FINISHPAGE_TEXT "Squalion's plug-in, application and Start-menu entries are gone. Your Squalion settings stay, for when you install it again."
!insertmacro MUI_UNPAGE_FINISH

!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${FILE_VERSION}"
VIFileVersion "${FILE_VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "Squalion"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "KORVANE"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "Squalion ${VERSION} installer: guitar feedback emulation, VST3 and application for 64-bit Windows"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${FILE_VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${FILE_VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "Copyright (c) 2026 KORVANE. All rights reserved."

Function .onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Function un.onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

; FileNotInUse: a file that exists must open for writing (a loaded module or a running program
; does not); until it does, the user is asked to close what holds it. Cancel, or silent mode,
; quits with status 2 before anything has changed.
!macro FILE_NOT_IN_USE_FUNCTION PREFIX
Function ${PREFIX}FileNotInUse
    Exch $0
    Push $1
    retry:
    IfFileExists "$0" 0 free
    ClearErrors
    FileOpen $1 "$0" a
    IfErrors 0 opened
    DetailPrint "In use: $0"
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$0 is in use.$\r$\n$\r$\nClose every program that uses Squalion (your DAW, Squalion.exe) and press Retry.$\r$\n$\r$\nCancel leaves Squalion as it is." /SD IDCANCEL IDRETRY retry
    DetailPrint "Nothing was changed: $0 is in use."
    SetErrorLevel 2
    Quit
    opened:
    FileClose $1
    free:
    Pop $1
    Pop $0
FunctionEnd
!macroend
!insertmacro FILE_NOT_IN_USE_FUNCTION ""
!insertmacro FILE_NOT_IN_USE_FUNCTION "un."

!macro FileNotInUse FILE
    Push "${FILE}"
    Call FileNotInUse
!macroend
!macro un.FileNotInUse FILE
    Push "${FILE}"
    Call un.FileNotInUse
!macroend

; InstalledFileIs: the installed file has the size of the one this installer carries; an old
; file left in place (replacing it failed) quits with status 2.
Function InstalledFileIs
    Exch $1
    Exch
    Exch $0
    Push $2
    Push $3
    StrCpy $3 "missing"
    ClearErrors
    FileOpen $2 "$0" r
    IfErrors measured
    FileSeek $2 0 END $3
    FileClose $2
    measured:
    StrCmp $3 $1 same
    DetailPrint "Not replaced: $0 ($3 bytes, the new one has $1)"
    MessageBox MB_OK|MB_ICONSTOP "$0 could not be replaced: the old file is still there.$\r$\n$\r$\nClose every program that uses Squalion (your DAW, Squalion.exe) and run the installer again." /SD IDOK
    SetErrorLevel 2
    Quit
    same:
    Pop $3
    Pop $2
    Pop $1
    Pop $0
FunctionEnd
!macro InstalledFileIs FILE SIZE
    Push "${FILE}"
    Push "${SIZE}"
    Call InstalledFileIs
!macroend

; un.RemovedFile: the file is gone; one left in place quits with status 2, with the uninstaller
; and its Add/Remove Programs entry still there to try again.
Function un.RemovedFile
    Exch $0
    IfFileExists "$0" 0 gone
    DetailPrint "Not removed: $0"
    MessageBox MB_OK|MB_ICONSTOP "$0 could not be removed.$\r$\n$\r$\nClose every program that uses Squalion (your DAW, Squalion.exe) and run the uninstaller again." /SD IDOK
    SetErrorLevel 2
    Quit
    gone:
    Pop $0
FunctionEnd
!macro un.RemovedFile FILE
    Push "${FILE}"
    Call un.RemovedFile
!macroend

Section "Squalion"
    ; Nothing changes while a host or the application holds a file this replaces.
    !insertmacro FileNotInUse "${MODULE_FILE}"
    !insertmacro FileNotInUse "$INSTDIR\${APPLICATION_NAME}"
    !insertmacro FileNotInUse "$INSTDIR\${NOTICES_NAME}"
    !insertmacro FileNotInUse "$INSTDIR\${GUIDE_NAME}"
    !insertmacro FileNotInUse "$INSTDIR\Uninstall.exe"

    ; Whatever an earlier version installed goes first: its bundle may hold other files.
    RMDir /r "${BUNDLE_DIR}"
    Delete "$INSTDIR\${GUIDE_NAME}"
    Delete "${GUIDE_SHORTCUT}"
    Delete "${APPLICATION_SHORTCUT}"

    !include "${BUNDLE_INSTALL}"

    SetOutPath "$INSTDIR"
    File "/oname=${APPLICATION_NAME}" "${APPLICATION}"
    !insertmacro InstalledFileIs "$INSTDIR\${APPLICATION_NAME}" ${APPLICATION_SIZE}
    File "/oname=${NOTICES_NAME}" "${NOTICES}"
    CreateShortcut "${APPLICATION_SHORTCUT}" "$INSTDIR\${APPLICATION_NAME}" "" "$INSTDIR\${APPLICATION_NAME}" 0 SW_SHOWNORMAL "" "Guitar feedback emulation: play through Squalion without a host"
!ifdef GUIDE
    File "/oname=${GUIDE_NAME}" "${GUIDE}"
    CreateShortcut "${GUIDE_SHORTCUT}" "$INSTDIR\${GUIDE_NAME}"
!endif
    ClearErrors
    WriteUninstaller "$INSTDIR\Uninstall.exe"
    IfErrors 0 +4
        MessageBox MB_OK|MB_ICONSTOP "$INSTDIR\Uninstall.exe could not be written." /SD IDOK
        SetErrorLevel 2
        Quit

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Squalion"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "KORVANE"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${APPLICATION_NAME}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "https://korvane.com"
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${ESTIMATED_SIZE_KB}
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    ; Nothing goes while a host or the application holds a file this removes.
    !insertmacro un.FileNotInUse "${MODULE_FILE}"
    !insertmacro un.FileNotInUse "$INSTDIR\${APPLICATION_NAME}"
    !insertmacro un.FileNotInUse "$INSTDIR\${NOTICES_NAME}"
    !insertmacro un.FileNotInUse "$INSTDIR\${GUIDE_NAME}"

    !include "${BUNDLE_UNINSTALL}"

    Delete "$INSTDIR\${APPLICATION_NAME}"
    Delete "$INSTDIR\${NOTICES_NAME}"
    Delete "${APPLICATION_SHORTCUT}"
    Delete "$INSTDIR\${GUIDE_NAME}"
    Delete "${GUIDE_SHORTCUT}"
    ; Anything left stops here, with the uninstaller and its key kept for another try.
    !insertmacro un.RemovedFile "${MODULE_FILE}"
    !insertmacro un.RemovedFile "$INSTDIR\${APPLICATION_NAME}"
    Delete "$INSTDIR\Uninstall.exe"
    ; Only when empty: nothing of anyone else's goes.
    RMDir "$INSTDIR"
    RMDir "$PROGRAMFILES64\KORVANE"

    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

; The installer of Corvane Tonewell: copies the 64-bit module, tonewell-render and their
; texts to Program Files and the 32-bit module and tool to Program Files (x86), registers
; each module through its own DllRegisterServer with the regsvr32 of its width, and adds an
; uninstaller with its entry among the installed programs. /S installs silently, /D=DIR
; (last on the line) picks the 64-bit folder; the 32-bit one is always Program Files (x86).
; makensis -DVERSION=a.b.c.d -DFILES=<folder of the release files, with x64\ and x86\>
;          -DOUTFILE=<setup.exe>
Unicode true
; A 64-bit installer: it sees the 64-bit registry and Program Files without redirection, and
; reaches the 32-bit side through its own folders and regsvr32.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestSupportedOS all

!include MUI2.nsh
!include LogicLib.nsh

!define PRODUCT "Corvane Tonewell"
; One key for every version, so that a newer installer finds the install it replaces.
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Corvane Tonewell"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
!define X86_DIR "$PROGRAMFILES32\${PRODUCT}"
!define X86_REGSVR32 "$WINDIR\SysWOW64\regsvr32.exe"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "Corvane"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (c) 2026 Corvane"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"

!define MUI_FINISHPAGE_TEXT "${PRODUCT} is installed and registered: programs that record from audio capture sources, 64-bit and 32-bit, now list $\"${PRODUCT}$\".$\r$\n$\r$\ntonewell-render.exe in the installation folder renders its tones to WAV files; README.txt there explains it."
!insertmacro MUI_PAGE_LICENSE "${FILES}/LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; What the installer puts into the folders; the uninstaller removes these and nothing else.
!macro TW_DELETE_FILES DIR X86DIR
    Delete "${DIR}\Tonewell.dll"
    Delete "${DIR}\tonewell-render.exe"
    Delete "${DIR}\README.txt"
    Delete "${DIR}\LICENSE.txt"
    Delete "${X86DIR}\Tonewell.dll"
    Delete "${X86DIR}\tonewell-render.exe"
!macroend

Section "Install"
    ; An earlier install goes first, through its own uninstaller, wherever it is: otherwise
    ; its files and entry would stay behind when this one goes to another folder. _?= runs
    ; the uninstaller in place so that it is done when ExecWait returns.
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 != ""
    ${AndIf} ${FileExists} "$0\uninstall.exe"
        DetailPrint "Removing the installed version in $0"
        ExecWait '"$0\uninstall.exe" /S _?=$0' $1
        ${If} $1 != 0
            MessageBox MB_ICONSTOP "The installed version in $0 could not be removed (its uninstaller ended with $1)." /SD IDOK
            Abort
        ${EndIf}
        Delete "$0\uninstall.exe"
        RMDir "$0"
    ${EndIf}

    SetOutPath "${X86_DIR}"
    File "${FILES}/x86/Tonewell.dll"
    File "${FILES}/x86/tonewell-render.exe"
    SetOutPath "$INSTDIR"
    File "${FILES}/x64/Tonewell.dll"
    File "${FILES}/x64/tonewell-render.exe"
    File "${FILES}/README.txt"
    File "${FILES}/LICENSE.txt"

    DetailPrint "Registering $INSTDIR\Tonewell.dll"
    ExecWait '"$SYSDIR\regsvr32.exe" /s "$INSTDIR\Tonewell.dll"' $0
    DetailPrint "Registering ${X86_DIR}\Tonewell.dll"
    ExecWait '"${X86_REGSVR32}" /s "${X86_DIR}\Tonewell.dll"' $1
    ${If} $0 != 0
    ${OrIf} $1 != 0
        ; Nothing stays of an install that does not work.
        ExecWait '"$SYSDIR\regsvr32.exe" /u /s "$INSTDIR\Tonewell.dll"'
        ExecWait '"${X86_REGSVR32}" /u /s "${X86_DIR}\Tonewell.dll"'
        !insertmacro TW_DELETE_FILES "$INSTDIR" "${X86_DIR}"
        SetOutPath "$TEMP"
        RMDir "$INSTDIR"
        RMDir "${X86_DIR}"
        MessageBox MB_ICONSTOP "Registering the modules failed (regsvr32 ended with $0 for the 64-bit one, $1 for the 32-bit one). Installing needs an administrator." /SD IDOK
        Abort
    ${EndIf}

    WriteUninstaller "$INSTDIR\uninstall.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Corvane"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocationX86" "${X86_DIR}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\uninstall.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    SectionGetSize 0 $0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
    ; The 32-bit folder as the install recorded it.
    ReadRegStr $R9 HKLM "${UNINSTALL_KEY}" "InstallLocationX86"
    ${If} $R9 == ""
        StrCpy $R9 "${X86_DIR}"
    ${EndIf}
    ; The registrations go first: a class key must never name a file that is gone. A
    ; failing unregistration keeps everything, so that it can be tried again.
    ${If} ${FileExists} "$R9\Tonewell.dll"
        DetailPrint "Unregistering $R9\Tonewell.dll"
        ExecWait '"${X86_REGSVR32}" /u /s "$R9\Tonewell.dll"' $0
        ${If} $0 != 0
            MessageBox MB_ICONSTOP "Unregistering $R9\Tonewell.dll failed (regsvr32 ended with $0). Uninstalling needs an administrator." /SD IDOK
            Abort
        ${EndIf}
    ${EndIf}
    ${If} ${FileExists} "$INSTDIR\Tonewell.dll"
        DetailPrint "Unregistering $INSTDIR\Tonewell.dll"
        ExecWait '"$SYSDIR\regsvr32.exe" /u /s "$INSTDIR\Tonewell.dll"' $0
        ${If} $0 != 0
            MessageBox MB_ICONSTOP "Unregistering $INSTDIR\Tonewell.dll failed (regsvr32 ended with $0). Uninstalling needs an administrator." /SD IDOK
            Abort
        ${EndIf}
    ${EndIf}

    !insertmacro TW_DELETE_FILES "$INSTDIR" "$R9"
    Delete "$INSTDIR\uninstall.exe"
    ; Only when empty: files of the user's own stay, and so do their folders.
    RMDir "$INSTDIR"
    RMDir "$R9"

    ; The entry is this install's only while it names this folder; another install keeps it.
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 == "$INSTDIR"
        DeleteRegKey HKLM "${UNINSTALL_KEY}"
    ${EndIf}
SectionEnd

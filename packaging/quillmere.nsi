; Quillmere's per-user installer, built by packaging/CMakeLists.txt or
; scripts/release with Debian's makensis:
;
;   makensis -DVERSION=1.2.3 -DFILE_VERSION=1.2.3.0 -DEXE=Quillmere.exe \
;            -DOUTFILE=Quillmere-1.2.3-setup.exe -DIDENTIFIER=com.quillmere.desktop \
;            -DPUBLISHER=quillmere [-DWEBVIEW2_LOADER=WebView2Loader.dll] \
;            [-DSIGN=/path/to/sign-script] packaging/quillmere.nsi
;
; SIGN names a command that Authenticode-signs the file it is given in
; place; it runs on the uninstaller before it is packed and on the finished
; setup.
;
; Switches: /S silent; /P passive (progress, no questions); /R start
; Quillmere when done; /UPDATE reuse the installed location; /ARGS followed by
; one quoted token holding the restarted Quillmere's command line, in which
; "%22" stands for a double quote and "%25" for "%" (the installer's own
; start-up code reads switches out of any token, so the updater keeps every
; double quote of the arguments out of sight). /D=FOLDER as usual, last.

!ifndef VERSION | FILE_VERSION | EXE | OUTFILE | IDENTIFIER | PUBLISHER
  !error "VERSION, FILE_VERSION, EXE, OUTFILE, IDENTIFIER and PUBLISHER must be defined"
!endif

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestSupportedOS all
; Sharp text on high-DPI screens instead of a bitmap-scaled window.
ManifestDPIAware true

VIProductVersion "${FILE_VERSION}"
VIFileVersion "${FILE_VERSION}"
VIAddVersionKey /LANG=0 "ProductName" "Quillmere"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "Quillmere Setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright (C) ${PUBLISHER}"

!ifdef SIGN
  !uninstfinalize '"${SIGN}" "%1"' = 0
  !finalize '"${SIGN}" "%1"' = 0
!endif

!include LogicLib.nsh
!include FileFunc.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"
; The running client's instance lock: a named mutex in the session namespace.
!define INSTANCE_MUTEX "${IDENTIFIER}-sim"
!define SYNCHRONIZE 0x00100000

Name "Quillmere"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Quillmere"
BrandingText "Quillmere ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

Var Passive
Var Restart
Var Update
Var RestartArguments

Page directory SkipWhenPassive
Page instfiles

UninstPage uninstConfirm
UninstPage components
UninstPage instfiles

; Waits while a Quillmere of this user runs. The updater ends right after
; starting the installer, so a silent, passive or update run waits quietly
; for a while; a person installing by hand is asked to close it.
!macro WAIT_FOR_QUILLMERE PREFIX
Function ${PREFIX}WaitForQuillmere
  Push $0
  Push $1
  Push $2
  StrCpy $1 0
  StrCpy $2 0
  ${If} ${Silent}
  ${OrIf} $Passive == 1
  ${OrIf} $Update == 1
    StrCpy $2 1
  ${EndIf}
  ${Do}
    System::Call 'kernel32::OpenMutexW(i ${SYNCHRONIZE}, i 0, w "${INSTANCE_MUTEX}") p .r0'
    ${If} $0 == 0
      ${Break}
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r0)'
    ${If} $2 == 1
    ${AndIf} $1 < 240
      IntOp $1 $1 + 1
      Sleep 250
    ${ElseIf} ${Silent}
      Abort "Quillmere is still running."
    ${Else}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Quillmere is running. Close it, then choose Retry." IDRETRY retry
      Abort "Quillmere is still running."
      retry:
    ${EndIf}
  ${Loop}
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro WAIT_FOR_QUILLMERE ""
!insertmacro WAIT_FOR_QUILLMERE "un."

; Reads /P, /R, /UPDATE and /ARGS from the parameters. The NSIS start-up
; code has already taken /S and /D=.
Function ReadSwitches
  StrCpy $Passive 0
  StrCpy $Restart 0
  StrCpy $Update 0
  StrCpy $RestartArguments ""
  ${GetParameters} $0
  ${Do}
    ; the next space-separated token of $0 into $1, the rest stays in $0
    ${Do}
      StrCpy $2 $0 1
      ${If} $2 != " "
        ${Break}
      ${EndIf}
      StrCpy $0 $0 "" 1
    ${Loop}
    ${If} $0 == ""
      ${Break}
    ${EndIf}
    StrCpy $3 0
    ${Do}
      StrCpy $2 $0 1 $3
      ${If} $2 == " "
      ${OrIf} $2 == ""
        ${Break}
      ${EndIf}
      IntOp $3 $3 + 1
    ${Loop}
    StrCpy $1 $0 $3
    StrCpy $0 $0 "" $3
    ${If} $1 == "/P"
      StrCpy $Passive 1
    ${ElseIf} $1 == "/R"
      StrCpy $Restart 1
    ${ElseIf} $1 == "/UPDATE"
      StrCpy $Update 1
    ${ElseIf} $1 == "/ARGS"
      Call ReadArgumentsToken
      ${Break}
    ${EndIf}
  ${Loop}
FunctionEnd

; $0 holds what follows /ARGS: an optional token in double quotes, decoded
; into $RestartArguments. Whatever follows the token is the maker's own.
Function ReadArgumentsToken
  StrCpy $0 $0 "" 1
  StrCpy $2 $0 1
  ${If} $2 != '"'
    Return
  ${EndIf}
  StrCpy $3 1
  ${Do}
    StrCpy $2 $0 1 $3
    ${If} $2 == '"'
    ${OrIf} $2 == ""
      ${Break}
    ${EndIf}
    StrCpy $4 $0 3 $3
    ${If} $4 == "%22"
      StrCpy $RestartArguments '$RestartArguments"'
      IntOp $3 $3 + 3
    ${ElseIf} $4 == "%25"
      StrCpy $RestartArguments "$RestartArguments%"
      IntOp $3 $3 + 3
    ${Else}
      StrCpy $RestartArguments "$RestartArguments$2"
      IntOp $3 $3 + 1
    ${EndIf}
  ${Loop}
FunctionEnd

Function .onInit
  Call ReadSwitches
  ; An update goes where the installed copy is; a fresh install offers the
  ; folder of an earlier one. /D= given by hand still wins for a fresh one.
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
    ${If} $Update == 1
      StrCpy $INSTDIR $0
    ${ElseIf} $INSTDIR == "$LOCALAPPDATA\Programs\Quillmere"
      StrCpy $INSTDIR $0
    ${EndIf}
  ${EndIf}
  ${If} $Passive == 1
    SetAutoClose true
  ${EndIf}
FunctionEnd

Function SkipWhenPassive
  ${If} $Passive == 1
  ${OrIf} $Update == 1
    Abort
  ${EndIf}
FunctionEnd

Section "Quillmere"
  SectionIn RO
  Call WaitForQuillmere
  SetOutPath "$INSTDIR"
  File "/oname=Quillmere.exe" "${EXE}"
!ifdef WEBVIEW2_LOADER
  File "/oname=WebView2Loader.dll" "${WEBVIEW2_LOADER}"
!else
  ; Without a loader of its own the program finds the installed runtime.
  Delete "$INSTDIR\WebView2Loader.dll"
!endif
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Quillmere.lnk" "$INSTDIR\Quillmere.exe"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Quillmere"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Quillmere.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function .onInstSuccess
  ${If} $Restart == 1
    Exec '"$INSTDIR\Quillmere.exe" $RestartArguments'
  ${EndIf}
FunctionEnd

Section "-un.Quillmere"
  Call un.WaitForQuillmere
  Delete "$INSTDIR\Quillmere.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Quillmere.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

; Off unless chosen: the profile holds the user's sign-in and settings.
Section /o "un.Also remove my Quillmere profile (sign-in, settings, cache)"
  RMDir /r "$LOCALAPPDATA\${IDENTIFIER}"
SectionEnd

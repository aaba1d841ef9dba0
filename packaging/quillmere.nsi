; Quillmere's per-user installer, built by packaging/CMakeLists.txt or
; scripts/release with Debian's makensis:
;
;   makensis -DVERSION=1.2.3 -DFILE_VERSION=1.2.3.0 -DEXE=Quillmere.exe \
;            -DOUTFILE=Quillmere-1.2.3-setup.exe -DIDENTIFIER=com.quillmere.desktop \
;            -DPUBLISHER=quillmere [-DWEBVIEW2_LOADER=WebView2Loader.dll] \
;            [-DSIGN=/path/to/sign-script] [-DLINK_SCHEME=quillmere] \
;            [-DSTART_AT_LOGIN [-DBACKGROUND]] packaging/quillmere.nsi
;
; LINK_SCHEME (the deep-links feature) registers <scheme>:// links for the
; user, opened by "<install dir>\Quillmere.exe" --open-url "%1"; the
; uninstaller removes the registration. START_AT_LOGIN (the start-at-login
; feature) offers a choice, off unless chosen, to start Quillmere when the
; user signs in: the HKCU Run value "Quillmere", with --background when
; BACKGROUND (the background feature) is defined too. A later setup keeps
; the choice the user made; the uninstaller removes the value. Without these
; defines nothing of either is written.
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
; double quote of the arguments out of sight). /STARTATLOGIN chooses
; start-at-login where the installer offers it. /D=FOLDER as usual, last.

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
!include Sections.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"
; The running client's instance lock: a named mutex in the session namespace.
!define INSTANCE_MUTEX "${IDENTIFIER}-sim"
!define SYNCHRONIZE 0x00100000
!ifdef LINK_SCHEME
  !define LINK_KEY "Software\Classes\${LINK_SCHEME}"
!endif
!ifdef START_AT_LOGIN
  !define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
  ; The value's name is the program's display name.
  !define RUN_VALUE "Quillmere"
  !ifdef BACKGROUND
    !define RUN_ARGUMENTS " --background"
  !else
    !define RUN_ARGUMENTS ""
  !endif
!endif

Name "Quillmere"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Quillmere"
BrandingText "Quillmere ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

; The shortcut carries the program's AppUserModelID (System.AppUserModel.ID,
; {9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3} 5), the identity the running program
; sets for itself, so the taskbar and notifications attribute both to one
; program. Written as Microsoft documents for a desktop program's shortcut:
; the shell link's IPropertyStore, SetValue, Commit, then IPersistFile::Save.
!define CLSID_ShellLink "{00021401-0000-0000-C000-000000000046}"
!define IID_IShellLinkW "{000214F9-0000-0000-C000-000000000046}"
!define IID_IPersistFile "{0000010b-0000-0000-C000-000000000046}"
!define IID_IPropertyStore "{886D8EEB-8CF2-4446-8D02-CDBA1DBDCF99}"
!define PKEY_AppUserModel_ID_FMTID "{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}"
!define VT_LPWSTR 31
!define STGM_READWRITE 2

; Stack: the shortcut's path. A shortcut left without the identity still
; starts the program, so a failure here is reported, never fatal.
Function SetShortcutAppUserModelId
  Exch $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  Push $7
  StrCpy $7 -1
  System::Call 'ole32::CoCreateInstance(g "${CLSID_ShellLink}", p 0, i 1, g "${IID_IShellLinkW}", *p .r1) i .r7'
  ${If} $7 = 0
    System::Call '$1->0(g "${IID_IPersistFile}", *p .r2) i .r7'
    ${If} $7 = 0
      System::Call '$2->5(w r0, i ${STGM_READWRITE}) i .r7'
      ${If} $7 = 0
        System::Call '$1->0(g "${IID_IPropertyStore}", *p .r3) i .r7'
        ${If} $7 = 0
          ; PROPERTYKEY, and a PROPVARIANT of VT_LPWSTR pointing at the text
          ; (an AppUserModelID has at most 128 characters).
          System::Call '*(g "${PKEY_AppUserModel_ID_FMTID}", i 5) p .r4'
          System::Call '*(&w129 "${IDENTIFIER}") p .r6'
          System::Call '*(&i2 ${VT_LPWSTR}, &i2 0, &i2 0, &i2 0, p r6, p 0) p .r5'
          System::Call '$3->6(p r4, p r5) i .r7'
          ${If} $7 = 0
            System::Call '$3->7() i .r7'
          ${EndIf}
          ${If} $7 = 0
            System::Call '$2->6(p 0, i 1) i .r7'
          ${EndIf}
          System::Free $5
          System::Free $6
          System::Free $4
          System::Call '$3->2()'
        ${EndIf}
      ${EndIf}
      System::Call '$2->2()'
    ${EndIf}
    System::Call '$1->2()'
  ${EndIf}
  ${If} $7 != 0
    DetailPrint "The Start-menu shortcut has no AppUserModelID (HRESULT $7)."
  ${EndIf}
  Pop $7
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

Var Passive
Var Restart
Var Update
Var RestartArguments
!ifdef START_AT_LOGIN
Var StartAtLoginSwitch
!endif

Page directory SkipWhenPassive
!ifdef START_AT_LOGIN
Page components SkipWhenPassive
!endif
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
!ifdef START_AT_LOGIN
  StrCpy $StartAtLoginSwitch 0
!endif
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
!ifdef START_AT_LOGIN
    ${ElseIf} $1 == "/STARTATLOGIN"
      StrCpy $StartAtLoginSwitch 1
!endif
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
!ifdef START_AT_LOGIN
  Call ChooseStartAtLogin
!endif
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
  Push "$SMPROGRAMS\Quillmere.lnk"
  Call SetShortcutAppUserModelId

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
!ifdef LINK_SCHEME
  ; A URL scheme for this user only (Microsoft's "Registering an
  ; Application to a URL Protocol"); %1 is quoted so a link with spaces
  ; stays one argument.
  WriteRegStr HKCU "${LINK_KEY}" "" "URL:Quillmere"
  WriteRegStr HKCU "${LINK_KEY}" "URL Protocol" ""
  WriteRegStr HKCU "${LINK_KEY}\DefaultIcon" "" "$INSTDIR\Quillmere.exe,0"
  WriteRegStr HKCU "${LINK_KEY}\shell\open\command" "" '"$INSTDIR\Quillmere.exe" --open-url "%1"'
!endif
SectionEnd

!ifdef START_AT_LOGIN
Section /o "Start Quillmere when I sign in" SectionStartAtLogin
  WriteRegStr HKCU "${RUN_KEY}" "${RUN_VALUE}" '"$INSTDIR\Quillmere.exe"${RUN_ARGUMENTS}'
SectionEnd

; The switch chooses it, and so does the value an earlier installation
; wrote: an update or a repair keeps what the user chose, and the components
; page shows it.
Function ChooseStartAtLogin
  ReadRegStr $0 HKCU "${RUN_KEY}" "${RUN_VALUE}"
  ${If} $StartAtLoginSwitch == 1
  ${OrIf} $0 != ""
    !insertmacro SelectSection ${SectionStartAtLogin}
  ${EndIf}
FunctionEnd

; Unticked on the components page, the value goes.
Section "-StartAtLoginOff"
  ${IfNot} ${SectionIsSelected} ${SectionStartAtLogin}
    DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
  ${EndIf}
SectionEnd
!endif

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
!ifdef LINK_SCHEME
  DeleteRegKey HKCU "${LINK_KEY}"
!endif
!ifdef START_AT_LOGIN
  DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
!endif
SectionEnd

; Off unless chosen: the profile holds the user's sign-in and settings.
Section /o "un.Also remove my Quillmere profile (sign-in, settings, cache)"
  RMDir /r "$LOCALAPPDATA\${IDENTIFIER}"
SectionEnd

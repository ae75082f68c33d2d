; The Windows installer: ombrix-VERSION-win64-setup.exe, built by scripts/package --windows.
; makensis -DVERSION=1.0.0 -DSTAGE=<installed tree> -DOUTFILE=<setup.exe> -DSIZE_KB=<size> \
;          ombrix.nsi
; An administrator installs for every user of the machine, into Program Files; anyone else, or an
; administrator who asks with /CurrentUser, for themselves alone, into their own AppData\Local\
; Programs and under HKCU. Either way it registers the thumbnail handler and the context-menu
; command for .rlf files, adds a Start-menu shortcut and an entry in "Apps & features"; its
; uninstaller takes all of that away again. /S runs either silently.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel highest

!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "MUI2.nsh"

!define PRODUCT "Ombrix"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Ombrix"
!define RELIEF_KEY "Software\Classes\SystemFileAssociations\.rlf"
!define VERB_KEY "${RELIEF_KEY}\shell\OmbrixConvertToBmp"
!define DLL "$INSTDIR\ombrix-thumbnails.dll"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} installer"
VIAddVersionKey "LegalCopyright" "Ombrix developers"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; 1 when this installation belongs to the current user only. The registry root SHCTX and the
; Start menu follow it through SetShellVarContext.
Var PerUser

Function .onInit
  StrCpy $PerUser 0
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/CurrentUser" $1
  ${IfNot} ${Errors}
    StrCpy $PerUser 1
  ${Else}
    UserInfo::GetAccountType
    Pop $1
    ${If} $1 != "Admin"
      StrCpy $PerUser 1
    ${EndIf}
  ${EndIf}
  ${If} $PerUser == 1
    SetShellVarContext current
    ; A folder given with /D= stays; only the default moves to the user's own programs.
    ${If} $INSTDIR == "$PROGRAMFILES64\${PRODUCT}"
      StrCpy $INSTDIR "$LOCALAPPDATA\Programs\${PRODUCT}"
    ${EndIf}
  ${Else}
    SetShellVarContext all
  ${EndIf}
FunctionEnd

Section "Ombrix"
  SetOutPath "$INSTDIR"
  File "${STAGE}\ombrix-convert.exe"
  File "${STAGE}\ombrix-thumbnails.dll"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The DLL writes its own keys: per machine, or with /n /i:user under HKCU.
  ${If} $PerUser == 1
    ExecWait '"$SYSDIR\regsvr32.exe" /s /n /i:user "${DLL}"' $0
  ${Else}
    ExecWait '"$SYSDIR\regsvr32.exe" /s "${DLL}"' $0
  ${EndIf}
  ${If} $0 != 0
    DetailPrint "The thumbnail handler could not be registered ($0)."
  ${EndIf}

  File "${STAGE}\ombrix.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\ombrix.exe"
  ; A command beside whatever opens .rlf files: the default verb stays theirs. Each selected file
  ; starts the window once, so Explorer offers it for up to 15 files at a time.
  WriteRegStr SHCTX "${VERB_KEY}" "" "Convert to BMP with Ombrix"
  WriteRegStr SHCTX "${VERB_KEY}" "MUIVerb" "Convert to BMP with Ombrix"
  WriteRegStr SHCTX "${VERB_KEY}" "Icon" "$INSTDIR\ombrix.exe,0"
  WriteRegStr SHCTX "${VERB_KEY}" "MultiSelectModel" "Document"
  WriteRegStr SHCTX "${VERB_KEY}\command" "" '"$INSTDIR\ombrix.exe" "%1"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\ombrix.exe,0"

  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "Ombrix developers"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

; The uninstaller serves the installation whose folder it sits in: the current user's when their
; own entry names that folder, the machine's otherwise.
Function un.onInit
  StrCpy $PerUser 0
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
    StrCpy $PerUser 1
    SetShellVarContext current
  ${Else}
    SetShellVarContext all
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ; The handler removes its own keys, then the DLL can go.
  ${If} $PerUser == 1
    ExecWait '"$SYSDIR\regsvr32.exe" /s /u /n /i:user "${DLL}"'
  ${Else}
    ExecWait '"$SYSDIR\regsvr32.exe" /s /u "${DLL}"'
  ${EndIf}
  DeleteRegKey SHCTX "${VERB_KEY}"
  DeleteRegKey /ifempty SHCTX "${RELIEF_KEY}\shell"
  DeleteRegKey /ifempty SHCTX "${RELIEF_KEY}"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\ombrix.exe"
  Delete "$INSTDIR\ombrix-convert.exe"
  ; Explorer's thumbnail process may still hold the DLL: then it goes at the next restart.
  Delete /REBOOTOK "${DLL}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir /REBOOTOK "$INSTDIR"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd

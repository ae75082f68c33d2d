; The Windows installer: ombrix-VERSION-win64-setup.exe, built by scripts/package --windows.
; makensis -DVERSION=1.0.0 -DSTAGE=<installed tree> -DOUTFILE=<setup.exe> ombrix.nsi
; It installs for every user of the machine into Program Files, registers the thumbnail handler
; and the context-menu command for .rlf files, adds a Start-menu shortcut and an entry in
; "Apps & features"; its uninstaller takes all of that away again. /S runs either silently.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "MUI2.nsh"

!define PRODUCT "Ombrix"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Ombrix"
!define RELIEF_KEY "Software\Classes\SystemFileAssociations\.rlf"
!define VERB_KEY "${RELIEF_KEY}\shell\OmbrixConvertToBmp"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
; A second installation goes where the first one went.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"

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

Section "Ombrix"
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File "${STAGE}\ombrix-convert.exe"
  File "${STAGE}\ombrix-thumbnails.dll"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; Explorer's thumbnails of .rlf files, for every user.
  ClearErrors
  RegDLL "$INSTDIR\ombrix-thumbnails.dll"
  IfErrors 0 +2
    DetailPrint "The thumbnail handler could not be registered."

!ifdef WITH_WINDOW
  File "${STAGE}\ombrix.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\ombrix.exe"
  ; A command beside whatever opens .rlf files: the default verb stays theirs. Each selected file
  ; starts the window once, so Explorer offers it for up to 15 files at a time.
  WriteRegStr HKLM "${VERB_KEY}" "" "Convert to BMP with Ombrix"
  WriteRegStr HKLM "${VERB_KEY}" "MUIVerb" "Convert to BMP with Ombrix"
  WriteRegStr HKLM "${VERB_KEY}" "Icon" "$INSTDIR\ombrix.exe,0"
  WriteRegStr HKLM "${VERB_KEY}" "MultiSelectModel" "Document"
  WriteRegStr HKLM "${VERB_KEY}\command" "" '"$INSTDIR\ombrix.exe" "%1"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\ombrix.exe,0"
!endif

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Ombrix developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  ; The handler removes its own keys, then the DLL can go.
  UnRegDLL "$INSTDIR\ombrix-thumbnails.dll"
  DeleteRegKey HKLM "${VERB_KEY}"
  DeleteRegKey /ifempty HKLM "${RELIEF_KEY}\shell"
  DeleteRegKey /ifempty HKLM "${RELIEF_KEY}"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\ombrix.exe"
  Delete "$INSTDIR\ombrix-convert.exe"
  ; Explorer's thumbnail process may still hold the DLL: then it goes at the next restart.
  Delete /REBOOTOK "$INSTDIR\ombrix-thumbnails.dll"
  Delete "$INSTDIR\uninstall.exe"
  RMDir /REBOOTOK "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

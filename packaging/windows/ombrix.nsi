; The Windows installer: ombrix-VERSION-win64-setup.exe, built by scripts/package --windows.
; makensis -DVERSION=1.0.0 -DPUBLISHER="Ombrix developers" -DSTAGE=<installed tree>
;          -DOUTFILE=<setup.exe> -DSIZE_KB=<size> -DICON=<ombrix.ico> -DWIZARD_BITMAP=<bmp>
;          [-DWITH_WINDOW] ombrix.nsi
; An administrator installs for every user of the machine, into Program Files; anyone else, or an
; administrator who asks with /CurrentUser, for themselves alone, into their own AppData\Local\
; Programs and under HKCU. Either way it registers the thumbnail handler and the context-menu
; command for .rlf files and folders (both in ombrix-thumbnails.dll), adds a Start-menu shortcut
; and an entry in "Apps & features"; its uninstaller takes all of that away again. /S runs either
; silently. An Ombrix window that is open while files are replaced or removed is asked to close
; first.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel highest
ManifestDPIAware true

!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "MUI2.nsh"
!include "WinMessages.nsh"

!define PRODUCT "Ombrix"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Ombrix"
!define DLL "$INSTDIR\ombrix-thumbnails.dll"
; The window class of Ombrix's main window (ui/win32/main_window.cpp).
!define WINDOW_CLASS "TMainForm"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "LegalCopyright" "Copyright 2026 ${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${WIZARD_BITMAP}"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${WIZARD_BITMAP}"
!define MUI_ABORTWARNING

!define MUI_WELCOMEPAGE_TEXT "Setup will install ${PRODUCT} ${VERSION}, which writes the preview \
  pictures of Carvex relief files (.rlf) as grey BMP files beside them, and shows them as the \
  reliefs' thumbnails in Explorer.$\r$\n$\r$\nIf Ombrix is open, Setup will ask to close it.\
  $\r$\n$\r$\n$_CLICK"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
; The progress page stays until Next, so that what was done can be read.
!define MUI_FINISHPAGE_NOAUTOCLOSE
!insertmacro MUI_PAGE_INSTFILES
!ifdef WITH_WINDOW
  !define MUI_FINISHPAGE_RUN
  !define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT}"
  !define MUI_FINISHPAGE_RUN_FUNCTION StartOmbrix
!endif
!insertmacro MUI_PAGE_FINISH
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

; Every open Ombrix window is asked to close, after a clear question: a batch under way ends
; after the file in hand, as when the user closes the window. In silent mode the answer is yes.
; Each window's program ends once its window is gone.
!macro CLOSE_OMBRIX UN
Function ${UN}CloseOmbrix
  FindWindow $0 "${WINDOW_CLASS}"
  ${If} $0 == 0
    Return
  ${EndIf}
  MessageBox MB_OKCANCEL|MB_ICONINFORMATION "${PRODUCT} is open. It has to be closed before \
    Setup can go on; a conversion under way stops after the file in hand, and the bitmaps \
    written so far stay.$\r$\n$\r$\nClick OK to close ${PRODUCT} now, or Cancel to leave it \
    open and quit Setup." /SD IDOK IDOK close
  Quit
close:
  StrCpy $1 0
  ${Do}
    FindWindow $0 "${WINDOW_CLASS}"
    ${IfThen} $0 == 0 ${|} ${Break} ${|}
    SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=5000
    Sleep 200
    IntOp $1 $1 + 1
  ${LoopWhile} $1 < 150
FunctionEnd
!macroend
!insertmacro CLOSE_OMBRIX ""
!insertmacro CLOSE_OMBRIX "un."

; Makes way for a new copy of FILE (or removes it): a program or DLL still in use (a console
; running ombrix-convert.exe, Explorer holding the thumbnail handler) cannot be deleted but can
; be renamed; the old copy then goes at the next restart. Only a file that cannot even be renamed
; needs the user, who is told which one and why.
!macro MAKE_WAY UN
Function ${UN}MakeWay
  Exch $0
  Push $1
  ${DoWhile} ${FileExists} "$0"
    Delete "$0"
    ${IfThen} ${FileExists} "$0" ${|} Delete "$0.old" ${|}
    ${IfThen} ${FileExists} "$0" ${|} Rename "$0" "$0.old" ${|}
    ${If} ${FileExists} "$0"
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$0 is in use by another program.$\r$\n\
        $\r$\nClose the program that uses it, then click Retry; Cancel quits Setup." \
        /SD IDCANCEL IDRETRY retry
      Quit
    retry:
    ${ElseIf} ${FileExists} "$0.old"
      Delete /REBOOTOK "$0.old"
    ${EndIf}
  ${Loop}
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro MAKE_WAY ""
!insertmacro MAKE_WAY "un."
!define MakeWay "!insertmacro CALL_MAKE_WAY ''"
!define un.MakeWay "!insertmacro CALL_MAKE_WAY 'un.'"
!macro CALL_MAKE_WAY UN FILE
  Push "${FILE}"
  Call ${UN}MakeWay
!macroend

!ifdef WITH_WINDOW
; The finish page's "Start Ombrix". An installation for everyone runs elevated: Ombrix is started
; through the shell instead, as the user who is signed in, so that files can be dropped on it.
Function StartOmbrix
  ${If} $PerUser == 1
    Exec '"$INSTDIR\ombrix.exe"'
  ${Else}
    Exec '"$WINDIR\explorer.exe" "$INSTDIR\ombrix.exe"'
  ${EndIf}
FunctionEnd
!endif

Section "Ombrix"
  Call CloseOmbrix
  SetOutPath "$INSTDIR"
  ${MakeWay} "$INSTDIR\ombrix-convert.exe"
  File "${STAGE}\ombrix-convert.exe"
  ${MakeWay} "$INSTDIR\ombrix-catalogue.exe"
  File "${STAGE}\ombrix-catalogue.exe"
  ${MakeWay} "${DLL}"
  File "${STAGE}\ombrix-thumbnails.dll"
  ${MakeWay} "$INSTDIR\uninstall.exe"
  WriteUninstaller "$INSTDIR\uninstall.exe"

!ifdef WITH_WINDOW
  ${MakeWay} "$INSTDIR\ombrix.exe"
  File "${STAGE}\ombrix.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\ombrix.exe"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\ombrix.exe,0"
!endif

  ; The DLL writes its own keys: per machine, or with /n /i:user under HKCU. With ombrix.exe
  ; beside it, they include the command "Convert to BMP with Ombrix" on reliefs and folders,
  ; which hands the whole selection to Ombrix's window however many items it holds.
  ${If} $PerUser == 1
    ExecWait '"$SYSDIR\regsvr32.exe" /s /n /i:user "${DLL}"' $0
  ${Else}
    ExecWait '"$SYSDIR\regsvr32.exe" /s "${DLL}"' $0
  ${EndIf}
  ${If} $0 != 0
    DetailPrint "The thumbnail handler could not be registered ($0)."
  ${EndIf}

  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\uninstall.exe,0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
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
  Call un.CloseOmbrix
  ; The handlers remove their own keys, command included, then the DLL can go.
  ${If} $PerUser == 1
    ExecWait '"$SYSDIR\regsvr32.exe" /s /u /n /i:user "${DLL}"'
  ${Else}
    ExecWait '"$SYSDIR\regsvr32.exe" /s /u "${DLL}"'
  ${EndIf}
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  ${un.MakeWay} "$INSTDIR\ombrix.exe"
  ${un.MakeWay} "$INSTDIR\ombrix-convert.exe"
  ${un.MakeWay} "$INSTDIR\ombrix-catalogue.exe"
  ; Explorer's thumbnail process may still hold the DLL: then it goes at the next restart.
  ${un.MakeWay} "${DLL}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir /REBOOTOK "$INSTDIR"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd

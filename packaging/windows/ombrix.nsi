; The Windows installer: ombrix-VERSION-win64-setup.exe, built by scripts/package --windows.
; makensis -DVERSION=1.0.0 -DPUBLISHER="Ombrix developers" -DSTAGE=<installed tree>
;          -DOUTFILE=<setup.exe> -DSIZE_KB=<size> -DICON=<ombrix.ico> -DWIZARD_BITMAP=<bmp>
;          [-DWITH_WINDOW] ombrix.nsi
; An administrator installs for every user of the machine, into Program Files, in a folder that
; only administrators may change; anyone else, or an administrator who asks with /CurrentUser, for
; themselves alone, into their own AppData\Local\Programs and under HKCU, without elevation.
; Either way it registers the thumbnail handler and the context-menu command for .rlf files and
; folders (both in ombrix-thumbnails.dll), the programs' App Paths and "Open with" for reliefs,
; adds a Start-menu shortcut and an entry in "Apps & features"; its uninstaller takes all of that
; away again. /S runs either silently. An Ombrix window that is open while files are replaced or
; removed is asked to close first.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
; Setup starts with the user's own rights and asks for elevation only for an installation for
; every user (see Elevate): a window it starts never inherits rights the user did not ask for.
RequestExecutionLevel user
ManifestDPIAware true

!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "MUI2.nsh"
!include "WinMessages.nsh"

!define PRODUCT "Ombrix"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Ombrix"
!define APP_PATHS "Software\Microsoft\Windows\CurrentVersion\App Paths"
; "Open with" for reliefs: the window as an application that takes .rlf files, and a file type
; of its own listed among the reliefs' choices, without taking the reliefs' default program.
!define APPLICATION_KEY "Software\Classes\Applications\ombrix.exe"
!define RELIEF_PROGID "Ombrix.Relief"
!define RELIEF_CHOICES "Software\Classes\.rlf\OpenWithProgids"
; An installation for every user gets the permissions of Program Files, whatever folder it is in:
; owned by the administrators, who with SYSTEM may change it; users (and apps) read and run it.
; Nothing is inherited from the folder above, which ordinary users may be allowed to change.
!define MACHINE_FOLDER_SECURITY "O:BAD:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)\
(A;OICI;0x1200a9;;;S-1-15-2-1)(A;OICI;0x1200a9;;;S-1-15-2-2)"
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

!include "${__FILEDIR__}/rights.nsh"
!insertmacro ELEVATION_TYPE ""
!insertmacro ELEVATION_TYPE "un."
!insertmacro RUN_ELEVATED ""
!insertmacro RUN_ELEVATED "un."

; 1 when this installation belongs to the current user only. The registry root SHCTX and the
; Start menu follow it through SetShellVarContext.
Var PerUser
; The folder of this user's own installation, which an installation for every user replaces.
Var OwnCopy

; An administrator who has not been elevated starts Setup again through the elevation prompt
; and passes the outcome on; /Elevated marks that second start, which never asks again. Declined,
; the prompt leaves the choice of an installation for this user alone. /S and the folder go along
; (/D= last, as Setup reads it; it is given only when it is not the default).
Function Elevate
  Push $0
  Push $1
  ${GetParameters} $0
  StrCpy $0 "$0 /Elevated"
  ${If} $INSTDIR != "$PROGRAMFILES64\${PRODUCT}"
    StrCpy $0 "$0 /D=$INSTDIR"
  ${EndIf}
  Push $0
  Call RunElevated
  Pop $0
  StrCpy $1 $0 6
  ${If} $1 != "error "
    SetErrorLevel $0
    Quit
  ${EndIf}
  MessageBox MB_OKCANCEL|MB_ICONQUESTION "Installing ${PRODUCT} for every user of this computer \
    needs administrator rights, which were not given.$\r$\n$\r$\nClick OK to install it for you \
    alone, or Cancel to quit Setup." /SD IDCANCEL IDOK own
  SetErrorLevel 2
  Quit
own:
  Pop $1
  Pop $0
FunctionEnd

Function .onInit
  StrCpy $PerUser 0
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/CurrentUser" $1
  ${IfNot} ${Errors}
    StrCpy $PerUser 1
  ${Else}
    Call ElevationType
    Pop $1
    ClearErrors
    ${GetOptions} $0 "/Elevated" $2
    ${If} $1 == ${TokenElevationLimited}
    ${AndIf} ${Errors}
      Call Elevate
      StrCpy $PerUser 1
    ${Else}
      UserInfo::GetAccountType
      Pop $1
      ${IfThen} $1 != "Admin" ${|} StrCpy $PerUser 1 ${|}
    ${EndIf}
  ${EndIf}

  ; One installation per user: for the machine and for one user side by side would show two
  ; entries in Apps and two shortcuts, and the user's own keys would hide the machine's.
  ${If} $PerUser == 1
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 != ""
      MessageBox MB_OK|MB_ICONEXCLAMATION "${PRODUCT} is already installed for every user of \
        this computer, you included, in $0.$\r$\n$\r$\nTo install it for you alone, remove that \
        installation first (Settings > Apps > ${PRODUCT}). Setup ends now." /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
  ${Else}
    ReadRegStr $OwnCopy HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $OwnCopy != ""
      MessageBox MB_OKCANCEL|MB_ICONQUESTION "${PRODUCT} is installed for you alone, in \
        $OwnCopy. Setup removes that copy and installs ${PRODUCT} for every user of this \
        computer.$\r$\n$\r$\nClick OK to go on, or Cancel to quit Setup." /SD IDOK IDOK replace
      SetErrorLevel 2
      Quit
    replace:
    ${EndIf}
  ${EndIf}

  ${If} $PerUser == 1
    SetShellVarContext current
  ${Else}
    SetShellVarContext all
  ${EndIf}
  ; A folder given with /D= stays; an earlier installation of the same kind is upgraded where it
  ; is; otherwise an installation for one user goes into their own programs.
  ${If} $INSTDIR == "$PROGRAMFILES64\${PRODUCT}"
    ReadRegStr $0 SHCTX "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 != ""
      StrCpy $INSTDIR $0
    ${ElseIf} $PerUser == 1
      StrCpy $INSTDIR "$LOCALAPPDATA\Programs\${PRODUCT}"
    ${EndIf}
  ${EndIf}
FunctionEnd

; Every open Ombrix window is asked to close, after a clear question: a batch under way ends
; after the file in hand, as when the user closes the window. In silent mode the answer is yes.
; Each window's program ends once its window is gone. WHAT is what waits for it (Setup or the
; removal), QUIT what Cancel does.
!macro CLOSE_OMBRIX UN WHAT QUIT
Function ${UN}CloseOmbrix
  FindWindow $0 "${WINDOW_CLASS}"
  ${If} $0 == 0
    Return
  ${EndIf}
  MessageBox MB_OKCANCEL|MB_ICONINFORMATION "${PRODUCT} is open. It has to be closed before \
    ${WHAT}; a conversion under way stops after the file in hand, and the bitmaps written so far \
    stay.$\r$\n$\r$\nClick OK to close ${PRODUCT} now, or Cancel to leave it open and ${QUIT}." \
    /SD IDOK IDOK close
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
!insertmacro CLOSE_OMBRIX "" "Setup can go on" "quit Setup"
!insertmacro CLOSE_OMBRIX "un." "${PRODUCT} can be removed" "keep ${PRODUCT} installed"

; Makes way for a new copy of FILE (or removes it): a program or DLL still in use (a console
; running ombrix-convert.exe, Explorer holding the thumbnail handler) cannot be deleted but can
; be renamed; the old copy then goes at the next restart. Only a file that cannot even be renamed
; needs the user, who is told which one and why.
!macro MAKE_WAY UN QUIT
Function ${UN}MakeWay
  Exch $0
  Push $1
  ${DoWhile} ${FileExists} "$0"
    Delete "$0"
    ${IfThen} ${FileExists} "$0" ${|} Delete "$0.old" ${|}
    ${IfThen} ${FileExists} "$0" ${|} Rename "$0" "$0.old" ${|}
    ${If} ${FileExists} "$0"
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$0 is in use by another program.$\r$\n\
        $\r$\nClose the program that uses it, then click Retry; Cancel quits ${QUIT}." \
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
!insertmacro MAKE_WAY "" "Setup"
!insertmacro MAKE_WAY "un." "the removal"
!define MakeWay "!insertmacro CALL_MAKE_WAY ''"
!define un.MakeWay "!insertmacro CALL_MAKE_WAY 'un.'"
!macro CALL_MAKE_WAY UN FILE
  Push "${FILE}"
  Call ${UN}MakeWay
!macroend

!ifdef WITH_WINDOW
; The finish page's "Start Ombrix", never with rights the user did not ask for: Setup with no
; more than the user's rights starts it itself; an elevated Setup hands it to explorer.exe, which
; asks the running shell to open it as the signed-in user.
Function StartOmbrix
  Call ElevationType
  Pop $0
  ${If} $0 != ${TokenElevationFull}
    Exec '"$INSTDIR\ombrix.exe"'
  ${Else}
    Exec '"$WINDIR\explorer.exe" "$INSTDIR\ombrix.exe"'
  ${EndIf}
FunctionEnd
!endif

; What Setup registers for the installed programs themselves (the DLL registers its own
; handlers): their App Paths, so that the Run box, "start" and the shell find them by name, and
; the window among the programs that "Open with" offers for reliefs. Removed with the same names
; by the uninstaller.
!macro PROGRAM_KEYS
  WriteRegStr SHCTX "${APP_PATHS}\ombrix-convert.exe" "" "$INSTDIR\ombrix-convert.exe"
!ifdef WITH_WINDOW
  WriteRegStr SHCTX "${APP_PATHS}\ombrix.exe" "" "$INSTDIR\ombrix.exe"
  WriteRegStr SHCTX "${APPLICATION_KEY}" "FriendlyAppName" "${PRODUCT}"
  WriteRegStr SHCTX "${APPLICATION_KEY}\DefaultIcon" "" "$INSTDIR\ombrix.exe,0"
  WriteRegStr SHCTX "${APPLICATION_KEY}\SupportedTypes" ".rlf" ""
  WriteRegStr SHCTX "${APPLICATION_KEY}\shell\open\command" "" '"$INSTDIR\ombrix.exe" "%1"'
  WriteRegStr SHCTX "Software\Classes\${RELIEF_PROGID}" "" "Carvex relief"
  WriteRegStr SHCTX "Software\Classes\${RELIEF_PROGID}\DefaultIcon" "" "$INSTDIR\ombrix.exe,0"
  WriteRegStr SHCTX "Software\Classes\${RELIEF_PROGID}\shell\open" "" "Convert to BMP with \
    ${PRODUCT}"
  WriteRegStr SHCTX "Software\Classes\${RELIEF_PROGID}\shell\open\command" "" \
    '"$INSTDIR\ombrix.exe" "%1"'
  WriteRegStr SHCTX "${RELIEF_CHOICES}" "${RELIEF_PROGID}" ""
!endif
!macroend

!macro REMOVE_PROGRAM_KEYS
  DeleteRegKey SHCTX "${APP_PATHS}\ombrix-convert.exe"
  DeleteRegKey SHCTX "${APP_PATHS}\ombrix.exe"
  DeleteRegKey SHCTX "${APPLICATION_KEY}"
  DeleteRegKey SHCTX "Software\Classes\${RELIEF_PROGID}"
  DeleteRegValue SHCTX "${RELIEF_CHOICES}" "${RELIEF_PROGID}"
  ; The reliefs' own keys stay while another program has put anything in them.
  DeleteRegKey /ifempty SHCTX "${RELIEF_CHOICES}"
  DeleteRegKey /ifempty SHCTX "Software\Classes\.rlf"
!macroend

Section "Ombrix"
  Call CloseOmbrix
  ; This user's own copy goes first, by its own uninstaller, in place.
  ${If} $OwnCopy != ""
    DetailPrint "Removing the copy installed for you alone from $OwnCopy"
    ExecWait '"$OwnCopy\uninstall.exe" /S _?=$OwnCopy' $0
    Delete "$OwnCopy\uninstall.exe"
    RMDir "$OwnCopy"
  ${EndIf}

  SetOutPath "$INSTDIR"
  ${If} $PerUser == 0
    Push "$INSTDIR"
    Call SecureMachineFolder
    Pop $0
    ${If} $0 != 0
      MessageBox MB_OK|MB_ICONSTOP "Setup could not give $INSTDIR the permissions of Program \
        Files (error $0), so ordinary users might change the programs in it. Nothing was \
        installed; choose another folder." /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
  ${EndIf}
  ${MakeWay} "$INSTDIR\ombrix-convert.exe"
  File "${STAGE}\ombrix-convert.exe"
  ${MakeWay} "$INSTDIR\ombrix-catalogue.exe"
  File "${STAGE}\ombrix-catalogue.exe"
  ; Why a relief's thumbnail shows in Explorer, or what stops it (from a console, by its path).
  ${MakeWay} "$INSTDIR\ombrix-thumbnail-check.exe"
  File "${STAGE}\ombrix-thumbnail-check.exe"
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
  !insertmacro PROGRAM_KEYS

  ; The DLL writes its own keys: per machine, or with /n /i:user under HKCU. With ombrix.exe
  ; beside it, they include the command "Convert to BMP with Ombrix" on reliefs and folders,
  ; which hands the whole selection to Ombrix's window however many items it holds. It tells
  ; Explorer that associations changed, the keys above included.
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
; own entry names that folder, the machine's otherwise, which an administrator who has not been
; elevated removes after the elevation prompt (the uninstaller starts itself again, as Setup).
Function un.onInit
  StrCpy $PerUser 0
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
    StrCpy $PerUser 1
    SetShellVarContext current
    Return
  ${EndIf}
  SetShellVarContext all
  Call un.ElevationType
  Pop $1
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/Elevated" $2
  ${If} $1 == ${TokenElevationLimited}
  ${AndIf} ${Errors}
    Push "$0 /Elevated _?=$INSTDIR"
    Call un.RunElevated
    Pop $0
    StrCpy $1 $0 6
    ${If} $1 == "error "
      MessageBox MB_OK|MB_ICONEXCLAMATION "${PRODUCT} is installed for every user of this \
        computer: removing it needs administrator rights, which were not given." /SD IDOK
      StrCpy $0 2
    ${EndIf}
    SetErrorLevel $0
    Quit
  ${EndIf}
FunctionEnd

Section "Uninstall"
  Call un.CloseOmbrix
  !insertmacro REMOVE_PROGRAM_KEYS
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
  ${un.MakeWay} "$INSTDIR\ombrix-thumbnail-check.exe"
  ; Explorer's thumbnail process may still hold the DLL: then it goes at the next restart.
  ${un.MakeWay} "${DLL}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir /REBOOTOK "$INSTDIR"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd

; Whose rights Setup and the uninstaller run with, and the programs they start: the token's
; elevation, a start of this program elevated through the elevation prompt, a start as the
; signed-in user through the desktop's shell, and the permissions of a folder for every user.
; Everything here is the system's documented API, reached through the System plug-in.

; TOKEN_ELEVATION_TYPE of this process: 1 no split token (elevation off, or a user who cannot
; elevate), 2 elevated, 3 limited (an administrator who has not been elevated).
!define TokenElevationDefault 1
!define TokenElevationFull 2
!define TokenElevationLimited 3

!macro ELEVATION_TYPE UN
Function ${UN}ElevationType
  Push $0
  Push $1
  Push $2
  StrCpy $2 ${TokenElevationDefault}
  ; TOKEN_QUERY; TokenElevationType
  System::Call 'advapi32::OpenProcessToken(p -1, i 8, *p .r0) i .r1'
  ${If} $1 != 0
    System::Call 'advapi32::GetTokenInformation(p r0, i 18, *i .r2, i 4, *i .r1)'
    System::Call 'kernel32::CloseHandle(p r0)'
  ${EndIf}
  Pop $1
  Pop $0
  Exch $2
FunctionEnd
!macroend

; Runs this program again with the parameters on the stack, elevated (the "runas" verb, which
; shows the elevation prompt), and waits for it. Leaves its exit code on the stack, or "error N"
; when it did not start (1223: the prompt was declined).
!macro RUN_ELEVATED UN
Function ${UN}RunElevated
  Exch $0
  Push $1
  Push $2
  Push $3
  ; SHELLEXECUTEINFOW, 112 bytes: SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC, SW_SHOWNORMAL.
  System::Call '*(i 112, i 0x140, p $HWNDPARENT, w "runas", w "$EXEPATH", w r0, p 0, i 1, i 0, \
    p 0, p 0, p 0, p 0, i 0, i 0, p 0, p 0) p .r1'
  System::Call 'shell32::ShellExecuteExW(p r1) i .r2 ?e'
  Pop $3
  ${If} $2 == 0
    StrCpy $0 "error $3"
  ${Else}
    System::Call '*$1(i, i, p, p, p, p, p, i, i, p, p, p, p, i, i, p, p .r2)'
    System::Call 'kernel32::WaitForSingleObject(p r2, i -1)'
    System::Call 'kernel32::GetExitCodeProcess(p r2, *i .r0)'
    System::Call 'kernel32::CloseHandle(p r2)'
  ${EndIf}
  System::Free $1
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd
!macroend

; Starts the program whose path is on the stack as the user the desktop's shell runs as, through
; the shell's own IShellDispatch2::ShellExecute: the desktop window from IShellWindows, its
; browser and view, the view's automation object and its application. A program started this way
; has the signed-in user's rights, whatever rights Setup has. Leaves 0 on the stack when the
; shell took it, else the failing step's HRESULT.
Function StartAsShellUser
  Exch $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $R0
  Push $R1
  Push $R2
  Push $R3
  Push $R4
  Push $R5
  Push $R6
  StrCpy $R0 0
  StrCpy $R1 0
  StrCpy $R2 0
  StrCpy $R3 0
  StrCpy $R4 0
  StrCpy $R5 0
  StrCpy $R6 0
  System::Call 'ole32::CoInitializeEx(p 0, i 2)'
  ; Two empty VARIANTs (24 bytes each, VT_EMPTY), zeroed.
  System::Call 'kernel32::LocalAlloc(i 0x40, i 48) p .r4'
  IntPtrOp $3 $4 + 24
  ; CLSID_ShellWindows, CLSCTX_LOCAL_SERVER, IID_IShellWindows
  System::Call 'ole32::CoCreateInstance(g "{9BA05972-F6A8-11CF-A442-00A0C90A8F39}", p 0, i 4, \
    g "{85CB6900-4D95-11CF-960C-0080C7F4EE85}", *p .R0) i .r1'
  ${If} $1 = 0
    ; IShellWindows::FindWindowSW(SWC_DESKTOP, SWFO_NEEDDISPATCH)
    System::Call '$R0->15(p r4, p r4, i 8, *i .r2, i 1, *p .R1) i .r1'
    ${IfThen} $1 = 1 ${|} StrCpy $1 0x80004005 ${|}
  ${EndIf}
  ${If} $1 = 0
    ; IServiceProvider, then SID_STopLevelBrowser's IShellBrowser
    System::Call '$R1->0(g "{6D5140C1-7436-11CE-8034-00AA006009FA}", *p .R2) i .r1'
  ${EndIf}
  ${If} $1 = 0
    System::Call '$R2->3(g "{4C96BE40-915C-11CF-99D3-00AA004AE837}", \
      g "{000214E2-0000-0000-C000-000000000046}", *p .R3) i .r1'
  ${EndIf}
  ${If} $1 = 0
    ; IShellBrowser::QueryActiveShellView
    System::Call '$R3->15(*p .R4) i .r1'
  ${EndIf}
  ${If} $1 = 0
    ; IShellView::GetItemObject(SVGIO_BACKGROUND, IID_IDispatch)
    System::Call '$R4->15(i 0, g "{00020400-0000-0000-C000-000000000046}", *p .R5) i .r1'
  ${EndIf}
  ${If} $1 = 0
    ; IShellFolderViewDual, then its get_Application
    System::Call '$R5->0(g "{E7A1AF80-4D96-11CF-960C-0080C7F4EE85}", *p .R6) i .r1'
  ${EndIf}
  ${If} $1 = 0
    System::Call '$R6->7(*p .r2) i .r1'
    System::Call '$R6->2()'
    StrCpy $R6 0
  ${EndIf}
  ${If} $1 = 0
    ; IShellDispatch2, then its ShellExecute(file, arguments, folder, verb, show): the four
    ; VARIANTs go by value, which on x64 means by address of a copy; all of them empty.
    System::Call '$2->0(g "{A4C6892C-3BA9-11D2-9DEA-00C04FB16162}", *p .R6) i .r1'
    System::Call '$2->2()'
  ${EndIf}
  ${If} $1 = 0
    System::Call 'oleaut32::SysAllocString(w r0) p .r2'
    System::Call '$R6->31(p r2, p r3, p r3, p r3, p r3) i .r1'
    System::Call 'oleaut32::SysFreeString(p r2)'
  ${EndIf}
  ${If} $R6 P<> 0
    System::Call '$R6->2()'
  ${EndIf}
  ${If} $R5 P<> 0
    System::Call '$R5->2()'
  ${EndIf}
  ${If} $R4 P<> 0
    System::Call '$R4->2()'
  ${EndIf}
  ${If} $R3 P<> 0
    System::Call '$R3->2()'
  ${EndIf}
  ${If} $R2 P<> 0
    System::Call '$R2->2()'
  ${EndIf}
  ${If} $R1 P<> 0
    System::Call '$R1->2()'
  ${EndIf}
  ${If} $R0 P<> 0
    System::Call '$R0->2()'
  ${EndIf}
  System::Call 'kernel32::LocalFree(p r4)'
  StrCpy $0 $1
  Pop $R6
  Pop $R5
  Pop $R4
  Pop $R3
  Pop $R2
  Pop $R1
  Pop $R0
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; Gives the folder on the stack MACHINE_FOLDER_SECURITY: owner and a protected list of who may
; do what, which the files made in it inherit. Leaves 0 on the stack, or the system's error code.
Function SecureMachineFolder
  Exch $0
  Push $1
  Push $2
  Push $3
  Push $4
  ; SDDL_REVISION_1
  System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW( \
    w "${MACHINE_FOLDER_SECURITY}", i 1, *p .r1, p 0) i .r2 ?e'
  Pop $3
  ${If} $2 = 0
    StrCpy $0 $3
  ${Else}
    System::Call 'advapi32::GetSecurityDescriptorOwner(p r1, *p .r2, *i .r4)'
    System::Call 'advapi32::GetSecurityDescriptorDacl(p r1, *i .r4, *p .r3, *i .r4)'
    ; SE_FILE_OBJECT; OWNER_ | DACL_ | PROTECTED_DACL_SECURITY_INFORMATION
    System::Call 'advapi32::SetNamedSecurityInfoW(w r0, i 1, i 0x80000005, p r2, p 0, p r3, \
      p 0) i .r0'
    System::Call 'kernel32::LocalFree(p r1)'
  ${EndIf}
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; Whose rights Setup and the uninstaller run with, and the programs they start: the token's
; elevation, a start of this program elevated through the elevation prompt, and the permissions of a folder for every user.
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

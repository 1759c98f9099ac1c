; The Start menu shortcut, with the agent's AppUserModelID set on it through
; IPropertyStore (Debian's NSIS has no WinShell plug-in), so that Windows
; attributes the agent's notifications to the shortcut's name and icon.

!define CLSID_ShellLink "{00021401-0000-0000-C000-000000000046}"
!define IID_IShellLinkW "{000214F9-0000-0000-C000-000000000046}"
!define IID_IPersistFile "{0000010B-0000-0000-C000-000000000046}"
!define IID_IPropertyStore "{886D8EEB-8CF2-4446-8D02-CDBA1DBDCF99}"
!define FMTID_AppUserModel "{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}"
!define VT_LPWSTR 31
!define STGM_READWRITE 2

Function makeShortcut
  CreateShortcut "${SHORTCUT}" "${AGENT}" "" "${AGENT}" 0 SW_SHOWNORMAL "" "razuviz: uploads Brindlemoor runs"
  Push "${SHORTCUT}"
  Call setAppUserModelID
FunctionEnd

; setAppUserModelID(path of a .lnk): $R0 is 0 when it was set.
Function setAppUserModelID
  Exch $R5
  Push $R1
  Push $R2
  Push $R3
  Push $R4
  StrCpy $R0 1
  System::Call 'ole32::CoCreateInstance(g "${CLSID_ShellLink}", p 0, i 1, g "${IID_IShellLinkW}", *p .R1) i .r0'
  ${If} $0 <> 0
    Goto done
  ${EndIf}
  System::Call '$R1->0(g "${IID_IPersistFile}", *p .R2) i .r0'
  System::Call '$R2->5(w R5, i ${STGM_READWRITE}) i .r0'
  System::Call '$R1->0(g "${IID_IPropertyStore}", *p .R3) i .r1'
  ${If} $0 = 0
  ${AndIf} $1 = 0
    ; PROPERTYKEY {fmtid, 5} and a PROPVARIANT VT_LPWSTR (24 bytes on x64).
    System::Call '*(g "${FMTID_AppUserModel}", i 5) p .R4'
    System::Call '*(&w64 "${APP_USER_MODEL_ID}") p .r2'
    System::Call '*(&i2 ${VT_LPWSTR}, &i2 0, &i2 0, &i2 0, p r2, p 0) p .r3'
    System::Call '$R3->6(p R4, p r3) i .r0'
    ${If} $0 = 0
      System::Call '$R3->7() i .r0'
    ${EndIf}
    ${If} $0 = 0
      System::Call '$R2->6(p 0, i 1) i .r0'
      StrCpy $R0 $0
    ${EndIf}
    System::Free $R4
    System::Free $2
    System::Free $3
    System::Call '$R3->2()'
  ${EndIf}
  System::Call '$R2->2()'
  System::Call '$R1->2()'
done:
  ${If} $R0 != 0
    DetailPrint "could not set the AppUserModelID on $R5"
  ${EndIf}
  Pop $R4
  Pop $R3
  Pop $R2
  Pop $R1
  Pop $R5
FunctionEnd

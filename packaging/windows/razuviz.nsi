; The players' setup, razuviz-<version>-setup.exe: installs for the current user
; only (no administrator prompt) into %LOCALAPPDATA%\Programs\razuviz, makes the
; Start menu shortcut and the entry in "Installed apps", and stops and restarts
; the agent around an upgrade. scripts/release.sh builds it:
;   makensis -DVERSION=1.2.3 -DSTAGE=<folder with the files> -DOUTFILE=<setup.exe>
;            [-DTEST_BUILD] [-DSIGN_COMMAND="<command that signs %1>"]
;            packaging/windows/razuviz.nsi
; STAGE holds razuvizw.exe, razuviz.exe, README.txt, LICENSE.txt,
; THIRD_PARTY_NOTICES.txt, razuviz.ico and sidebar.bmp (tools/gen_sidebar.py).

Unicode true
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma
ManifestDPIAware true

!ifndef VERSION | STAGE | OUTFILE
  !error "give -DVERSION=, -DSTAGE= and -DOUTFILE="
!endif
!ifdef TEST_BUILD
  !define SHOWN_VERSION "${VERSION}-testbuild"
!else
  !define SHOWN_VERSION "${VERSION}"
!endif
!ifdef SIGN_COMMAND
  ; The uninstaller is signed before it is packed into the setup, the setup last.
  !uninstfinalize '${SIGN_COMMAND}' = 0
  !finalize '${SIGN_COMMAND}' = 0
!endif

!define PRODUCT razuviz
!define PUBLISHER "Brindlemoor players"
!define APP_USER_MODEL_ID "Brindlemoor.razuviz"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\razuviz"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define APPROVED_KEY "Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"
; The agent's own settings ("InstallUpdates", the menu's "Install updates
; automatically"): an upgrade leaves them, the uninstaller removes them.
!define SETTINGS_KEY "Software\razuviz"
!define SHORTCUT "$SMPROGRAMS\razuviz.lnk"
!define AGENT "$INSTDIR\razuvizw.exe"

Name "razuviz ${SHOWN_VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\razuviz"
; An upgrade goes where the installed one is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
Icon "${STAGE}\razuviz.ico"
UninstallIcon "${STAGE}\razuviz.ico"
BrandingText "razuviz ${SHOWN_VERSION}"
; The files keep the times they were packed with (release.sh sets them from the commit).
SetDateSave on

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "razuviz"
VIAddVersionKey "ProductVersion" "${SHOWN_VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "razuviz setup"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "LegalCopyright" "see LICENSE.txt"

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include TextFunc.nsh

Var agentWasStopped  ; 1: an agent ran before the setup and is started again after it
Var noDialogBefore   ; RAZUVIZ_AGENT_NO_DIALOG as the setup was started with it
Var installedVersion ; the version an upgrade replaces; empty for a first install
Var welcomeTitle
Var welcomeText

!include agent.nsh
!include shortcut.nsh

!define MUI_ICON "${STAGE}\razuviz.ico"
!define MUI_UNICON "${STAGE}\razuviz.ico"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${STAGE}\sidebar.bmp"
; Set by .onInit: a first install and an upgrade say different things.
!define MUI_WELCOMEPAGE_TITLE "$welcomeTitle"
!define MUI_WELCOMEPAGE_TEXT "$welcomeText"
!insertmacro MUI_PAGE_WELCOME
!define MUI_PAGE_CUSTOMFUNCTION_SHOW onDirectoryShow
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE onDirectoryLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_SHOW onFinishShow
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Start razuviz now"
!define MUI_FINISHPAGE_RUN_FUNCTION startAgentAfterInstall
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Show the README"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  ; Command lines of razuvizw.exe the setup runs answer without a dialog.
  ReadEnvStr $noDialogBefore RAZUVIZ_AGENT_NO_DIALOG
  System::Call 'kernel32::SetEnvironmentVariable(t "RAZUVIZ_AGENT_NO_DIALOG", t "1")'
  InitPluginsDir
  File "/oname=$PLUGINSDIR\razuvizw.exe" "${STAGE}\razuvizw.exe"
  Call trimInstallFolder
  Call chooseWelcome
  ; Pages are skipped silently: the folder given by /D= is final here.
  ${If} ${Silent}
    Call offerToReplaceOtherAgent
  ${EndIf}
FunctionEnd

; The page adds a backslash to a folder that exists (an upgrade's): the
; field shows it without.
Function onDirectoryShow
  Call trimInstallFolder
  ${NSD_SetText} $mui.DirectoryPage.Directory "$INSTDIR"
FunctionEnd

Function onDirectoryLeave
  Call trimInstallFolder
  Call offerToReplaceOtherAgent
FunctionEnd

; The folder without a trailing backslash, as the field shows it and the
; uninstall entry keeps it.
Function trimInstallFolder
  ${Do}
    StrCpy $0 "$INSTDIR" 1 -1
    ${If} $0 != "\"
      Return
    ${EndIf}
    StrCpy $INSTDIR "$INSTDIR" -1
  ${Loop}
FunctionEnd

; An upgrade says so, and what becomes of a running agent.
Function chooseWelcome
  ReadRegStr $installedVersion HKCU "${UNINSTALL_KEY}" "DisplayVersion"
  ${If} $installedVersion == ""
    StrCpy $welcomeTitle "Welcome to razuviz ${SHOWN_VERSION}"
    StrCpy $welcomeText "razuviz finds the run files of Brindlemoor and uploads the unfinished ones to the scoring service. Its agent waits in the notification area and starts at every log-on when you ask it to.$\r$\n$\r$\nThis installs razuviz ${SHOWN_VERSION} for you only; it needs no administrator.$\r$\n$\r$\nClick Next to continue."
  ${Else}
    StrCpy $welcomeTitle "Upgrade razuviz to ${SHOWN_VERSION}"
    StrCpy $welcomeText "razuviz $installedVersion is installed. This replaces it with razuviz ${SHOWN_VERSION}, in the same folder.$\r$\n$\r$\nA running agent is stopped for the upgrade and started again after it, with the options it has. Its log and its record of finished runs are kept.$\r$\n$\r$\nClick Next to continue."
  ${EndIf}
FunctionEnd

; An agent the section started again needs no "Start razuviz now": the box
; goes, and the page says it runs.
Function onFinishShow
  ${If} $agentWasStopped == 1
    SendMessage $mui.FinishPage.Run ${BM_SETCHECK} ${BST_UNCHECKED} 0
    ShowWindow $mui.FinishPage.Run ${SW_HIDE}
    ${NSD_SetText} $mui.FinishPage.Text "razuviz ${SHOWN_VERSION} is installed, and its agent was started again with the options it had.$\r$\n$\r$\nClick Finish to close the setup."
  ${EndIf}
FunctionEnd

Section "razuviz" SecMain
  SectionIn RO
  Call stopAgent
  SetOutPath "$INSTDIR"
  SetOverwrite on
  File "${STAGE}\razuvizw.exe"
  File "${STAGE}\razuviz.exe"
  File "${STAGE}\README.txt"
  File "${STAGE}\LICENSE.txt"
  File "${STAGE}\THIRD_PARTY_NOTICES.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  Call makeShortcut
  Call writeUninstallEntry
  ; An agent that ran before the setup runs again, from here, with its options.
  ${If} $agentWasStopped == 1
    Call startAgentWithRegisteredOptions
  ${EndIf}
SectionEnd

Function writeUninstallEntry
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "razuviz"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${SHOWN_VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$\"${AGENT}$\",0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\uninstall.exe$\""
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\uninstall.exe$\" /S"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
FunctionEnd

Function startAgentAfterInstall
  ; Stopped and started again already by the section.
  ${If} $agentWasStopped != 1
    Call startAgentWithRegisteredOptions
  ${EndIf}
FunctionEnd

; ---- the uninstaller ---------------------------------------------------------

Function un.onInit
  System::Call 'kernel32::SetEnvironmentVariable(t "RAZUVIZ_AGENT_NO_DIALOG", t "1")'
FunctionEnd

Section "Uninstall"
  ${If} ${FileExists} "${AGENT}"
    !insertmacro AgentCommand "${AGENT}" -stop
    !insertmacro AgentCommand "${AGENT}" -uninstall
  ${EndIf}
  ; Also when the agent is missing or older.
  DeleteRegValue HKCU "${RUN_KEY}" "razuviz"
  DeleteRegValue HKCU "${APPROVED_KEY}" "razuviz"
  DeleteRegValue HKCU "${SETTINGS_KEY}" "InstallUpdates"
  DeleteRegKey /ifempty HKCU "${SETTINGS_KEY}"
  ; The agent's downloaded setups and their marks: of no use without razuviz.
  RMDir /r "$LOCALAPPDATA\razuviz\updates"
  Delete "${SHORTCUT}"
  ; Only what the setup put there: a player's own files in the folder stay.
  Delete "$INSTDIR\razuvizw.exe"
  Delete "$INSTDIR\razuviz.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\THIRD_PARTY_NOTICES.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  Call un.offerToDeleteLog
SectionEnd

Function un.offerToDeleteLog
  StrCpy $0 "$LOCALAPPDATA\razuviz"
  ${IfNot} ${FileExists} "$0\*.*"
    Return
  ${EndIf}
  MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "Delete razuviz's log and its record of finished runs in $0 too?$\r$\n$\r$\nKeep them if you install razuviz again: with the record, runs already finished are not sent again." /SD IDNO IDYES delete
  Return
delete:
  Delete "$0\razuviz.log"
  Delete "$0\razuviz.log.1"
  Delete "$0\razuviz.log.2"
  Delete "$0\razuviz.log.3"
  Delete "$0\razuviz.log.4"
  Delete "$0\finished-runs.db*"
  Delete "$0\forget"
  Delete "$0\just-installed"
  RMDir "$0"
FunctionEnd

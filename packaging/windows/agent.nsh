; The setup's dealings with the agent, through razuvizw.exe's own commands:
; -running (the path of the agent that runs in this session), -stop and
; -reinstall (start at log-on re-registered with its options, pointing here).
; .onInit sets RAZUVIZ_AGENT_NO_DIALOG for them and extracts the new agent to
; $PLUGINSDIR, which can ask before anything is installed. Each command runs
; for 30 s at most: an agent older than a command would take it for razuviz's
; options and run on.

!macro AgentCommand EXE COMMAND
  nsExec::ExecToStack /TIMEOUT=30000 '"${EXE}" ${COMMAND}'
  Pop $0  ; the exit status, or "error" / "timeout"
  Pop $1  ; what it printed
!macroend

; An agent running from another folder (the zip's) is replaced only when the
; player agrees; silently it is.
Function offerToReplaceOtherAgent
  !insertmacro AgentCommand "$PLUGINSDIR\razuvizw.exe" -running
  ${If} $0 != 0
    Return
  ${EndIf}
  ${TrimNewLines} "$1" $1
  ${If} $1 == "${AGENT}"
    Return
  ${EndIf}
  MessageBox MB_YESNO|MB_ICONQUESTION "A razuviz agent is running from$\r$\n$1$\r$\n$\r$\nReplace it with the one this setup installs in $INSTDIR? It is stopped now and started again from there, with the options it was registered with.$\r$\n$\r$\nNo ends the setup and changes nothing." /SD IDYES IDYES replace
  SetErrorLevel 2
  Quit
replace:
FunctionEnd

; Stops the agent of this session, whichever folder it runs from; an installed
; agent older than -stop leaves it to the new one's.
Function stopAgent
  StrCpy $agentWasStopped 0
  StrCpy $0 2
  ${If} ${FileExists} "${AGENT}"
    !insertmacro AgentCommand "${AGENT}" -stop
  ${EndIf}
  ${If} $0 != 0
  ${AndIf} $0 != 1
    !insertmacro AgentCommand "$PLUGINSDIR\razuvizw.exe" -stop
  ${EndIf}
  ${If} $0 == 0
    StrCpy $agentWasStopped 1
    Call waitForFilesToBeFree
  ${EndIf}
FunctionEnd

; The stopped agent's razuviz.exe may take a moment to end; its file stays in
; use until then (at most 10 s).
Function waitForFilesToBeFree
  StrCpy $2 0
  ${Do}
    ClearErrors
    ${IfNot} ${FileExists} "$INSTDIR\razuviz.exe"
      Return
    ${EndIf}
    FileOpen $3 "$INSTDIR\razuviz.exe" a
    ${IfNot} ${Errors}
      FileClose $3
      Return
    ${EndIf}
    Sleep 250
    IntOp $2 $2 + 1
  ${LoopUntil} $2 >= 40
FunctionEnd

; With registered options (or after stopping an agent) -reinstall, else a plain
; start, which shows the first-start dialog.
Function startAgentWithRegisteredOptions
  ; The agent it starts may show its dialogs (unless the setup's caller said not).
  ${If} $noDialogBefore == ""
    System::Call 'kernel32::SetEnvironmentVariable(t "RAZUVIZ_AGENT_NO_DIALOG", p 0)'
  ${EndIf}
  ReadRegStr $0 HKCU "${RUN_KEY}" "razuviz"
  ${If} $0 != ""
  ${OrIf} $agentWasStopped == 1
    Exec '"${AGENT}" -reinstall'
  ${Else}
    Exec '"${AGENT}"'
  ${EndIf}
  System::Call 'kernel32::SetEnvironmentVariable(t "RAZUVIZ_AGENT_NO_DIALOG", t "1")'
FunctionEnd

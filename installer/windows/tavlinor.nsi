; The per-user installer of Tavlinor for Windows: no administrator rights, the program in the
; user's local programs folder, Start-menu and desktop shortcuts, an entry in the installed
; programs list; the uninstaller removes the program and leaves the camp's data in place.
; A copy that runs (it lives on 45 s after its last window closes) is asked to quit first, and
; waited for, by installer and uninstaller alike; one that stays is named in Hebrew.
; Built by scripts/package-windows.sh:
;   makensis -DEXE=<tavlinor.exe> -DICON=<tavlinor.ico> -DVERSION=1.0.0 -DOUTFILE=<setup.exe> tavlinor.nsi
; 64-bit like the program it installs (Unicode)
Target amd64-unicode
ManifestDPIAware true
ManifestSupportedOS Win10
RequestExecutionLevel user
SetCompressor /SOLID lzma

!ifndef VERSION
  !define VERSION "1.0.0"
!endif
!define PRODUCT "Tavlinor"
!define PUBLISHER "Halvesk"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tavlinor"
; The shortcuts carry both names, so that a search for either finds the program.
!define SHORTCUT "Tavlinor טבלינור"
!define STILL_RUNNING "Tavlinor עדיין פתוחה ולא אפשר להחליף או להסיר אותה.$\r$\n$\r$\nסגרו את כל חלונות Tavlinor, המתינו רגע ולחצו על 'נסה שוב'."

Name "${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
; Per user: under %LOCALAPPDATA%\Programs, as Windows' own per-user installs go.
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"

!include "MUI2.nsh"
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\tavlinor.exe"
!define MUI_FINISHPAGE_RUN_TEXT "להפעיל את Tavlinor עכשיו"
!define MUI_WELCOMEPAGE_TEXT "האשף יתקין את Tavlinor, התוכנה לניהול קייטנת קיץ, בחשבון המשתמש שלך. אין צורך בהרשאות מנהל.$\r$\n$\r$\nנתוני הקייטנה נשמרים במחשב הזה ואינם נמחקים גם אם מסירים את התוכנה."
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!define MUI_UNCONFIRMPAGE_TEXT_TOP "Tavlinor יוסר מהמחשב. נתוני הקייטנה, הגיבויים והמסמכים שנשמרו יישארו במקומם."
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; Hebrew, laid out right to left (the language file says RTL).
!insertmacro MUI_LANGUAGE "Hebrew"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_HEBREW} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_HEBREW} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_HEBREW} "LegalCopyright" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_HEBREW} "FileDescription" "התקנת Tavlinor – ניהול קייטנת קיץ"
VIAddVersionKey /LANG=${LANG_HEBREW} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_HEBREW} "ProductVersion" "${VERSION}"

; Asks a running copy to quit with program ("tavlinor.exe --quit" ends the copy that serves
; this user and returns when its process has gone), then waits until file can be written or
; removed (a copy that serves elsewhere still holds it); past 10 s asks the user to close
; Tavlinor and retry. Leaves the error flag set when the user cancels (silent runs: at once).
!macro WAIT_FOR_FILE UN
Function ${UN}waitForFile
  Exch $R1 ; the program file
  Exch
  Exch $R0 ; the program that asks
  Push $R2
  Push $R3
  again:
    IfFileExists "$R0" 0 +2
      ExecWait '"$R0" --quit' $R3
    StrCpy $R2 0
  look:
    ClearErrors
    IfFileExists "$R1" 0 free
    FileOpen $R3 "$R1" a
    IfErrors held
    FileClose $R3
    Goto free
  held:
    IntOp $R2 $R2 + 1
    IntCmp $R2 20 0 +3 0
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION|MB_RTLREADING|MB_RIGHT "${STILL_RUNNING}" /SD IDCANCEL IDRETRY again
      Goto cancelled
    Sleep 500
    Goto look
  free:
    ClearErrors
    Goto done
  cancelled:
    SetErrors
  done:
  Pop $R3
  Pop $R2
  Pop $R0
  Pop $R1
FunctionEnd
!macroend
!insertmacro WAIT_FOR_FILE ""
!insertmacro WAIT_FOR_FILE "un."

Section "Tavlinor" main
  SetShellVarContext current
  ; The new program asks the old one to leave (every version answers the same request).
  InitPluginsDir
  File "/oname=$PLUGINSDIR\tavlinor.exe" "${EXE}"
  Push "$PLUGINSDIR\tavlinor.exe"
  Push "$INSTDIR\tavlinor.exe"
  Call waitForFile
  IfErrors 0 +3
    SetErrorLevel 3
    Abort "${STILL_RUNNING}"
  SetOutPath "$INSTDIR"
  File "/oname=tavlinor.exe" "${EXE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; Shortcuts of older installs, by the English name alone.
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$DESKTOP\${PRODUCT}.lnk"
  CreateShortCut "$SMPROGRAMS\${SHORTCUT}.lnk" "$INSTDIR\tavlinor.exe" "" "$INSTDIR\tavlinor.exe" 0
  CreateShortCut "$DESKTOP\${SHORTCUT}.lnk" "$INSTDIR\tavlinor.exe" "" "$INSTDIR\tavlinor.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} – ניהול קייטנת קיץ"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tavlinor.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  SectionGetSize ${main} $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; Removes only what the installer put there. The camp's data (AppData\Zemrodalin), the browser
; profiles (LocalAppData\Zemrodalin) and the saved documents (Documents\Tavlinor) stay.
Section "Uninstall"
  SetShellVarContext current
  ; The installed program asks the copy that runs to leave; nothing is removed while it stays.
  Push "$INSTDIR\tavlinor.exe"
  Push "$INSTDIR\tavlinor.exe"
  Call un.waitForFile
  IfErrors 0 +3
    SetErrorLevel 3
    Abort "${STILL_RUNNING}"
  Delete "$SMPROGRAMS\${SHORTCUT}.lnk"
  Delete "$DESKTOP\${SHORTCUT}.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$DESKTOP\${PRODUCT}.lnk"
  Delete "$INSTDIR\tavlinor.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

; The per-user installer of Tavlinor for Windows: no administrator rights, the program in the
; user's local programs folder, Start-menu and desktop shortcuts, an entry in the installed
; programs list; the uninstaller removes the program and leaves the camp's data in place.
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

Section "Tavlinor" main
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "/oname=tavlinor.exe" "${EXE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\tavlinor.exe" "" "$INSTDIR\tavlinor.exe" 0
  CreateShortCut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\tavlinor.exe" "" "$INSTDIR\tavlinor.exe" 0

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
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$DESKTOP\${PRODUCT}.lnk"
  Delete "$INSTDIR\tavlinor.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

// Resource identifiers of the installer's dialogs and their controls. Shared
// by the resource script (Dialogs.rc) and the code.
#pragma once

// The program icon.
#define IDR_MAINFRAME 128

// The about box and the text of its system-menu item.
#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDM_ABOUTBOX 0x0010

// The wizard.
#define IDD_CORVANE_DIALOG 102
#define IDC_BTN_INSTALL 1001
#define IDC_BTN_UNINSTALL 1002
#define IDC_STATIC_TIP 1003
#define IDC_STATIC_LOGO 1004
#define IDC_BTN_CANCEL 1005
#define IDC_PROGRESS 1006
#define IDC_BTN_FINISH 1007

// The language dialog.
#define IDD_SELECT_LANG 133
#define IDC_COMBO_LANG 1006
#define IDC_STATIC_SELECT_LANG 1007

// The kill dialog.
#define IDD_KILL_PROCESS 136
#define IDC_LIST_PROCESS 1008
#define IDC_STATIC_KILL_TIP 1009

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

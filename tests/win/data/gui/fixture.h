// Control ids of the GUI driver's fixture dialog.
#pragma once

#define IDD_FIXTURE 100
#define IDC_CHINESE 1001
#define IDC_ARABIC 1002
#define IDC_LIST 1003
#define IDC_COMBO 1004
#define IDC_CHOICE 1005
#define IDC_ASK 1006
#define IDC_ANSWER 1007
#define IDC_DISABLED 1008
#define IDC_HIDDEN 1009
#define IDC_EDIT 1010

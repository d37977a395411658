// Numbers of Vindrel's resources, controls and menu commands, shared by the
// resource script and the program (through vindrel.h).

#define IDC_STATIC -1

// Templates, menu, icons
#define IDD_MAIN 60
#define IDD_DETAILS 61
#define IDD_ABOUT 100
#define IDD_PRIORITY 150
#define IDD_MODULES 200
#define IDM_MAIN 7
#define IDI_PROGRAM 1
#define IDI_KIND_SYSTEM 10
#define IDI_KIND_APPLICATION 11
#define IDI_KIND_UNKNOWN 12
#define IDI_KIND_DOS_SESSION 13

// Menu commands
#define IDM_QUIT 2
#define IDM_SORT_KIND 14
#define IDM_SORT_NAME 15
#define IDM_SORT_THREADS 16
#define IDM_SORT_PRIORITY 17
#define IDM_REFRESH 67
#define IDM_TERMINATE 68
#define IDM_PRIORITY 69
#define IDM_DETAILS 73
#define IDM_MODULES 75
#define IDM_ABOUT 77

// Details dialog
#define IDC_DETAILS_PROCESS_ID 63
#define IDC_DETAILS_PARENT 65
#define IDC_DETAILS_PRIORITY 71
#define IDC_DETAILS_EXPECTED_VERSION 72
#define IDC_DETAILS_GROUP 79
#define IDC_DETAILS_FILE_VERSION 81
#define IDC_DETAILS_HEAP 82
#define IDC_DETAILS_HEAP_AND_MODULES 83

// Priority dialog
#define IDC_PRIORITY_IDLE 151
#define IDC_PRIORITY_NORMAL 152
#define IDC_PRIORITY_HIGH 153
#define IDC_PRIORITY_REALTIME 154

// Modules dialog
#define IDC_MODULES_LIST 201
#define IDC_MODULES_SIZE 205
#define IDC_MODULES_DESCRIPTION 206
#define IDC_MODULES_VERSION 207
#define IDC_MODULES_GROUP 208
#define IDC_MODULES_STATUS 209

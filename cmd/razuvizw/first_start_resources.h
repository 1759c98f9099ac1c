// The first-start dialog's resource and control ids, shared by first_start.rc
// and the code; plain #defines because the resource compiler reads this too.
// A program that fills the dialog in a test finds the controls by these ids.
#pragma once

#define IDD_FIRST_START 100
#define IDC_FIRST_START_NICKNAME 101
#define IDC_FIRST_START_SAVE_ROOT 102
#define IDC_FIRST_START_AT_LOG_ON 103
#define IDC_FIRST_START_BROWSE 104

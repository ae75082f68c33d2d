#pragma once

// Numbers of the program's resources, shared by the resource script and the window.

#define IDI_OMBRIX 1
#define IDB_OPEN 101
#define IDB_EXIT 102
#define IDB_OPEN_2X 103
#define IDB_EXIT_2X 104

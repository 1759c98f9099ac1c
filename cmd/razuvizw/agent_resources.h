// razuvizw.rc's icon ids; the normal icon has the lowest, the one Explorer shows for the file.
#pragma once

#define IDI_RAZUVIZ 1
#define IDI_RAZUVIZ_ATTENTION 2

// Every view of the evaluation program in the main window's table of view
// kinds (Ausw/shell/ViewTable.h). The program calls this at start before
// it makes the main window; so does a test that opens the program's views
// through the main window.
#pragma once

// The rooms' views: the evaluations and the data basis. Calling it again
// changes nothing.
void uRegisterAuswViews();

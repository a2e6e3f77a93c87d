// Project administration of the configuration dialog, the parts without
// widgets: the page the dialog opens on, its stored window position, the
// notices to the evaluation program and the removal of a project's folder.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

namespace kape::konf {

inline constexpr int kPageInterface1 = 0;
inline constexpr int kPageStartStop = 4;
inline constexpr int kPageProjects = 5;

// The page the dialog opens on and the message it shows then.
struct OpeningPage {
    int page = kPageInterface1;
    QString messageList;      // "" when nothing is shown
    QString messageTitle;
    bool emptyProjects = false;  // page 5 with project editing disabled
};
// No projects: page 5 with "50115, 50117"; no bus interface found at
// start-up: page 5 with "50116, 50117"; otherwise page 4 when an interface
// has a project, else page 0.
OpeningPage fChooseOpeningPage(bool projectsEmpty, bool noComFound, bool anyInterfaceHasProject);

// Where the dialog goes, in twips, on a screen whose usable area is
// screenTwips (its origin need not be 0, 0): stored Top and Left both 0
// centre it on that area (each half rounded toward zero; *centred is set);
// otherwise the stored position is pulled back onto the area on all four
// edges, so that the whole dialog shows (a dialog larger than the area is
// put at its left or top edge).
QPoint fProtoKonfPosition(int storedLeft, int storedTop, QRect screenTwips, QSize dialogTwips,
                          bool *centred = nullptr);

// Twips and pixels (15 twips = 1 pixel).
inline constexpr int kTwipsPerPixel = 15;

// Stored Top and Left of the dialog (twips; a missing or unreadable value is 0).
int fStoredProtoKonfTop();
int fStoredProtoKonfLeft();
void uStoreProtoKonfPos(int left, int top);

// Command 5 to the evaluation program: only when it runs and
// project-administration mode is off.
void uNotifyProjekteChanged();
// Ends project-administration mode: when it is on, it is cleared and
// command 2 is posted to the evaluation program. True when it was on.
bool uEndProjVerwaltung();

// The question before a project is deleted (text 50130, title 50131): it
// names the project by its number and name (texts 2212 and 2213) and its
// default button is No, so Enter keeps the project. Answers the button
// pressed (6 Yes, 7 No, 2 Cancel).
int fAskDeleteProject(const QString &projektNr, const QString &projektName);

// Empties and removes the folder KAPE_<hex> of the data folder (name matched
// without regard to case): deletes the files in it, never follows a link
// out of it, then removes the folder. False with a reason when the folder is
// missing or something could not be deleted (what is left stays).
bool fDeleteProjectFolder(const QString &dataDir, const QString &hex, QString *error = nullptr);

}  // namespace kape::konf

// What screen readers are told of the window beyond Qt's own: the window is a frame named by
// its title, and the status line is a text, read and announced as it changes.
#pragma once

class QStatusBar;

namespace quorvel::app {

// Describes the window and the status line to the accessibility interface; once per program,
// before the window is made.
void InstallAccessibleDescriptions();

// Each new text of the status line is sent to screen readers as a change of its text.
void AnnounceStatusChanges(QStatusBar* status);

}  // namespace quorvel::app

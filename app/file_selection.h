// Choosing files: the one file-open dialog that the three choose buttons share, and the path
// boxes that take files dropped from the file manager.
#pragma once

#include <QObject>
#include <QString>
#include <optional>
#include <string>

class QFileDialog;
class QLineEdit;
class QMimeData;
class QWidget;

namespace quorvel::app {

// What shows the dialog: the system's in the program, an answering stand-in in tests.
class FileDialog {
 public:
  virtual ~FileDialog() = default;
  // Shows a modal open dialog over `owner`, starting in `initialDir` (empty: the system's
  // choice) and offering `fileName`; any name is accepted, existing or not. The chosen full
  // path, or nothing when the user cancels.
  virtual std::optional<QString> Choose(QWidget* owner, const QString& initialDir,
                                        const QString& fileName) = 0;
};

class SystemFileDialog : public FileDialog {
 public:
  std::optional<QString> Choose(QWidget* owner, const QString& initialDir,
                                const QString& fileName) override;
};

// Widens the Size, Type and Date columns of Qt's own dialog to their texts whenever a folder
// has been read, as Qt sizes them for short English texts.
void GiveColumnsRoom(QFileDialog& dialog);

// The shared dialog and the two values it keeps from one use to the next while the program
// runs: the initial folder, and the file name last chosen.
class TOpenDialog {
 public:
  explicit TOpenDialog(FileDialog& ui) : ui_(ui) {}

  QString InitialDir;
  QString FileName;

  // True when the user chose a file; FileName then holds its full path.
  bool Execute(QWidget* owner);

 private:
  FileDialog& ui_;
};

// Path texts as the file system's bytes, and back (names that are not UTF-8 kept, see
// path_text.h).
std::string PathBytes(const QString& path);
QString PathText(const std::string& bytes);
// A path text as Qt's own file functions take it: names that are not UTF-8 then read with U+FFFD.
QString QtPathOf(const QString& path);
// The bytes of a path that Qt's file dialog gave: a name Qt read with U+FFFD is the folder's one
// entry that Qt reads so.
std::string BytesOfDialogPath(const QString& path);
// The absolute path text of the program's argument, its bytes kept.
QString CommandLinePath(const char* argument);

// The destination derived from a source path and the extension box's text.
QString DerivedDestination(const QString& source, const QString& extension);
// The folder part of a path, for the dialog's initial folder.
QString FolderPartOf(const QString& path);

// The first local file path that a drag carries, or nothing.
std::optional<QString> FirstDroppedPath(const QMimeData* data);

}  // namespace quorvel::app

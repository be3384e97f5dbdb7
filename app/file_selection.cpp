#include "app/file_selection.h"

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QTreeView>
#include <QUrl>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "app/path_text.h"
#include "app/unit_main.h"
#include "convert/destination.h"
#include "platform/code_page.h"

namespace quorvel::app {

namespace {

// The action a path box takes a drop with. It only reads the path, so a drop proposed as a move
// is taken as a copy, or else a link: a file manager told that its file was moved may remove
// it. Nothing when a move is all that is offered.
Qt::DropAction TakingAction(const QDropEvent& drop) {
  const Qt::DropActions offered = drop.possibleActions();
  const Qt::DropAction proposed = drop.proposedAction();
  if ((proposed == Qt::CopyAction || proposed == Qt::LinkAction) && (offered & proposed))
    return proposed;
  if (offered & Qt::CopyAction) return Qt::CopyAction;
  if (offered & Qt::LinkAction) return Qt::LinkAction;
  return Qt::IgnoreAction;
}

// Accepts a drag or drop of a local file with the action a path box takes it with; refuses
// anything else. True when accepted.
bool AcceptFileDrop(QDropEvent& drop) {
  const Qt::DropAction action =
      FirstDroppedPath(drop.mimeData()) ? TakingAction(drop) : Qt::IgnoreAction;
  if (action == Qt::IgnoreAction) {
    drop.ignore();
    return false;
  }
  drop.setDropAction(action);
  drop.accept();
  return true;
}

// Puts a path into a box shown from its first character, as an edit box shows a text it is
// given (Qt would leave the cursor at the end and show the end of a long path).
void SetPath(QLineEdit* box, const QString& path) {
  box->setText(path);
  box->setCursorPosition(0);
}

}  // namespace

std::optional<QString> SystemFileDialog::Choose(QWidget* owner, const QString& initialDir,
                                                const QString& fileName) {
  QFileDialog dialog(owner);
  // Qt's own dialog, since the desktop's open dialogs refuse names of files that do not exist,
  // and a new destination name must be accepted.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setSizeGripEnabled(true);
  GiveColumnsRoom(dialog);
  if (!initialDir.isEmpty()) dialog.setDirectory(QtPathOf(initialDir));
  if (!fileName.isEmpty()) dialog.selectFile(QtPathOf(fileName));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  return PathText(BytesOfDialogPath(chosen.first()));
}

void GiveColumnsRoom(QFileDialog& dialog) {
  auto* view = dialog.findChild<QTreeView*>();
  auto* model = dialog.findChild<QFileSystemModel*>();
  if (!view || !model) return;
  QObject::connect(model, &QFileSystemModel::directoryLoaded, view, [view] {
    QHeaderView* header = view->header();
    const QAbstractItemView* items = view;  // where the width of a column's texts is public
    // Size, Type and Date: never narrower than a column the user has widened.
    for (int column = 1; column <= 3; ++column) {
      const int needed = std::max(items->sizeHintForColumn(column), header->sectionSizeHint(column));
      if (needed > header->sectionSize(column)) header->resizeSection(column, needed);
    }
  });
}

bool TOpenDialog::Execute(QWidget* owner) {
  std::optional<QString> chosen = ui_.Choose(owner, InitialDir, FileName);
  if (!chosen) return false;
  FileName = *chosen;
  return true;
}

std::string PathBytes(const QString& path) { return PathBytesOf(path.toStdString()); }

QString PathText(const std::string& bytes) { return QString::fromStdString(PathTextOf(bytes)); }

QString QtPathOf(const QString& path) {
  const std::string bytes = PathBytes(path);
  return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

namespace {

// The one entry of the folder whose name Qt reads as `name`; nothing when none or several do.
std::optional<std::string> EntryReadAs(const std::string& folder, const QString& name) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return std::nullopt;
  std::optional<std::string> found;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (QFile::decodeName(entry->d_name) != name) continue;
    if (found) return std::nullopt;
    found = entry->d_name;
  }
  return found;
}

bool Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// The entry of the folder that a name typed in the dialog means, when the name itself is none:
// the one that Qt reads with U+FFFD as this name, or the one whose Shift-JIS bytes the name reads
// as (as the boxes show it, since Qt's list leaves such names out).
std::optional<std::string> EntryMeant(const std::string& folder, const QString& name) {
  if (name.contains(QChar::ReplacementCharacter)) return EntryReadAs(folder, name);
  const std::optional<std::string> shiftJis = CodePage::Cp932().Encode(name.toStdString());
  if (!shiftJis || *shiftJis == name.toStdString()) return std::nullopt;
  if (!Exists((folder == "/" ? std::string() : folder) + "/" + *shiftJis)) return std::nullopt;
  return shiftJis;
}

}  // namespace

std::string BytesOfDialogPath(const QString& path) {
  const std::string encoded = QFile::encodeName(path).toStdString();
  if (Exists(encoded)) return encoded;
  // Each name on the way that is no entry of its folder is the entry it stands for, if any.
  std::string bytes;
  const QStringList names = path.split(u'/');
  for (qsizetype i = 0; i < names.size(); ++i) {
    const std::string folder = i == 0 ? std::string(".") : bytes.empty() ? std::string("/") : bytes;
    if (i > 0) bytes += '/';
    const std::string name = QFile::encodeName(names[i]).toStdString();
    std::optional<std::string> entry;
    if (!name.empty() && !Exists((i == 0 ? std::string() : bytes) + name))
      entry = EntryMeant(folder, names[i]);
    bytes += entry ? *entry : name;
  }
  return bytes;
}

QString CommandLinePath(const char* argument) {
  std::string bytes = argument;
  if (!bytes.starts_with('/')) {
    std::unique_ptr<char, void (*)(void*)> folder(::getcwd(nullptr, 0), std::free);
    if (folder) bytes = std::string(folder.get()) + "/" + bytes;
  }
  return QDir::cleanPath(PathText(bytes));
}

QString DerivedDestination(const QString& source, const QString& extension) {
  return PathText(DeriveDestination(PathBytes(source), PathBytes(extension)));
}

QString FolderPartOf(const QString& path) { return PathText(FolderPart(PathBytes(path))); }

std::optional<QString> FirstDroppedPath(const QMimeData* data) {
  if (!data || !data->hasUrls()) return std::nullopt;
  const QList<QUrl> urls = data->urls();
  if (urls.isEmpty() || !urls.first().isLocalFile()) return std::nullopt;
  const QUrl& url = urls.first();
  if (!url.host().isEmpty()) return url.toLocalFile();
  // The whole path, however long, with the bytes of its names as the file manager sent them.
  const QByteArray bytes =
      QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
  return PathText(bytes.toStdString());
}

void TFormMain::ButtonSrcClick() {
  if (!EditSrc->text().isEmpty()) OpenDialog1.InitialDir = FolderPartOf(EditSrc->text());
  if (!OpenDialog1.Execute(this)) return;
  SetPath(EditSrc, OpenDialog1.FileName);
  if (!EditExt->text().isEmpty())
    SetPath(EditDst, DerivedDestination(EditSrc->text(), EditExt->text()));
}

void TFormMain::ButtonDstClick() {
  if (!EditDst->text().isEmpty()) OpenDialog1.InitialDir = FolderPartOf(EditDst->text());
  if (!OpenDialog1.Execute(this)) return;
  SetPath(EditDst, OpenDialog1.FileName);
}

void TFormMain::ButtonEditorClick() {
  if (!OpenDialog1.Execute(this)) return;
  SetPath(EditEditor, OpenDialog1.FileName);
}

void TFormMain::TakeDroppedPath(QLineEdit* target, const QString& path) {
  SetPath(target, path);
  if (target == EditSrc && !EditExt->text().isEmpty())
    SetPath(EditDst, DerivedDestination(path, EditExt->text()));
}

bool TFormMain::ApplicationMessage(QObject* target, QEvent* event) {
  if (target != EditSrc && target != EditDst) return false;
  auto* box = static_cast<QLineEdit*>(target);
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
      // Files only: the boxes take no dragged text.
      AcceptFileDrop(*static_cast<QDragMoveEvent*>(event));
      return true;
    case QEvent::DragLeave:
      return true;
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      if (AcceptFileDrop(*drop)) TakeDroppedPath(box, *FirstDroppedPath(drop->mimeData()));
      return true;
    }
    default:
      return false;
  }
}

}  // namespace quorvel::app

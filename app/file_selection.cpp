#include "app/file_selection.h"

#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QTreeView>
#include <QUrl>

#include "app/unit_main.h"
#include "convert/destination.h"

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
  if (!initialDir.isEmpty()) dialog.setDirectory(initialDir);
  if (!fileName.isEmpty()) dialog.selectFile(fileName);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.first();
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

std::string PathBytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString PathText(const std::string& bytes) {
  return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

QString DerivedDestination(const QString& source, const QString& extension) {
  return PathText(DeriveDestination(PathBytes(source), PathBytes(extension)));
}

QString FolderPartOf(const QString& path) { return PathText(FolderPart(PathBytes(path))); }

std::optional<QString> FirstDroppedPath(const QMimeData* data) {
  if (!data || !data->hasUrls()) return std::nullopt;
  const QList<QUrl> urls = data->urls();
  if (urls.isEmpty() || !urls.first().isLocalFile()) return std::nullopt;
  // The whole path, however long.
  return urls.first().toLocalFile();
}

void TFormMain::ButtonSrcClick() {
  if (!EditSrc->text().isEmpty()) OpenDialog1.InitialDir = FolderPartOf(EditSrc->text());
  if (!OpenDialog1.Execute(this)) return;
  EditSrc->setText(OpenDialog1.FileName);
  if (!EditExt->text().isEmpty())
    EditDst->setText(DerivedDestination(EditSrc->text(), EditExt->text()));
}

void TFormMain::ButtonDstClick() {
  if (!EditDst->text().isEmpty()) OpenDialog1.InitialDir = FolderPartOf(EditDst->text());
  if (!OpenDialog1.Execute(this)) return;
  EditDst->setText(OpenDialog1.FileName);
}

void TFormMain::ButtonEditorClick() {
  if (!OpenDialog1.Execute(this)) return;
  EditEditor->setText(OpenDialog1.FileName);
}

void TFormMain::TakeDroppedPath(QLineEdit* target, const QString& path) {
  target->setText(path);
  if (target == EditSrc && !EditExt->text().isEmpty())
    EditDst->setText(DerivedDestination(path, EditExt->text()));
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

// Qt's own texts under a Japanese desktop's locale: the file dialog and the edit boxes' context
// menus in Japanese when Debian's Qt translations are installed, and the dialog's columns wide
// enough for what they show.
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>
#include <cstdlib>
#include <functional>

#include "app/file_selection.h"
#include "app/translations.h"
#include "window/window_fixture.h"

using quorvel::test::WindowUnderTest;

namespace {

// A caption as it is shown: without its accelerator mark, "(&O)" or "&".
QString Shown(QString caption) {
  static const QRegularExpression kMark(QStringLiteral("\\(&.\\)|&"));
  return caption.remove(kMark);
}

QString JapaneseTranslation() {
  return QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_ja.qm");
}

// Opens the program's file dialog on `folder` and cancels it once `look` is content with what
// it shows (it is asked again as the dialog fills, until it returns true or time is up).
void LookAtFileDialog(const QString& folder, const std::function<bool(QFileDialog&)>& look) {
  QTimer poll;
  poll.setInterval(10);
  int asked = 0;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    if (!look(*dialog) && ++asked < 1000) return;
    dialog->reject();
  });
  poll.start();
  quorvel::app::SystemFileDialog system;
  QVERIFY(!system.Choose(nullptr, folder, QString()));
}

}  // namespace

class WindowTranslationTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void fileDialogInJapanese();
  void contextMenuInJapanese();
  void noTranslationForTheCLocale();
  void dialogTypesInJapanese_data();
  void dialogTypesInJapanese();
  void dialogColumnsFitTheirTexts_data();
  void dialogColumnsFitTheirTexts();

 private:
  QTranslator* translator_ = nullptr;
};

void WindowTranslationTest::initTestCase() {
  // The program's start: Qt's translation for the user's locale.
  QCOMPARE(QLocale::system().uiLanguages().value(0), QStringLiteral("ja-JP"));
  translator_ = quorvel::app::InstallQtTranslations(QLocale::system());
  QCOMPARE(translator_ != nullptr, QFile::exists(JapaneseTranslation()));
}

void WindowTranslationTest::fileDialogInJapanese() {
  if (!translator_)
    QSKIP(qPrintable(JapaneseTranslation() + " is missing (Debian package qt6-translations-l10n)"));
  quorvel::test::TempDir dir;
  QString accept, cancel;
  LookAtFileDialog(QString::fromStdString(dir.Path().string()), [&](QFileDialog& dialog) {
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    if (!buttons || !buttons->button(QDialogButtonBox::Open)) return false;
    accept = Shown(buttons->button(QDialogButtonBox::Open)->text());
    cancel = Shown(buttons->button(QDialogButtonBox::Cancel)->text());
    return true;
  });
  QCOMPARE(accept, QStringLiteral("開く"));
  QCOMPARE(cancel, QStringLiteral("キャンセル"));
}

void WindowTranslationTest::contextMenuInJapanese() {
  if (!translator_)
    QSKIP(qPrintable(JapaneseTranslation() + " is missing (Debian package qt6-translations-l10n)"));
  WindowUnderTest window;
  QLineEdit* box = window->EditSrc;
  // A right click on the source box, as the window system reports it.
  const QPoint at = box->rect().center();
  QContextMenuEvent click(QContextMenuEvent::Mouse, at, box->mapToGlobal(at));
  QApplication::sendEvent(box, &click);
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  QVERIFY(menu);
  QStringList texts;
  for (QAction* action : menu->actions())
    if (!action->isSeparator()) texts << Shown(action->text()).section(u'\t', 0, 0);
  menu->close();
  QCOMPARE(texts.value(0), QStringLiteral("元に戻す"));
  QVERIFY2(texts.contains(QStringLiteral("貼り付け")), qPrintable(texts.join(", ")));
  QVERIFY2(texts.contains(QStringLiteral("すべてを選択")), qPrintable(texts.join(", ")));
}

void WindowTranslationTest::noTranslationForTheCLocale() {
  // No qtbase_C.qm: nothing installed, the texts stay as Qt writes them.
  QTranslator* none = quorvel::app::InstallQtTranslations(QLocale::c());
  QVERIFY(!none);
}

void WindowTranslationTest::dialogTypesInJapanese_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("linkTo");  // empty: a folder of its own
  QTest::addColumn<QString>("type");

  QTest::newRow("a folder") << "logs" << "" << "フォルダ";
  QTest::newRow("a Japanese folder") << "過去ログ" << "" << "フォルダ";
  QTest::newRow("a link to a folder") << "old" << "." << "フォルダ";
}

void WindowTranslationTest::dialogTypesInJapanese() {
  if (!translator_)
    QSKIP(qPrintable(JapaneseTranslation() + " is missing (Debian package qt6-translations-l10n)"));
  QFETCH(QString, name);
  QFETCH(QString, linkTo);
  QFETCH(QString, type);
  quorvel::test::TempDir dir;
  const QString folder = QString::fromStdString(dir.Path().string());
  const QString path = folder + "/" + name;
  QVERIFY(linkTo.isEmpty() ? QDir().mkdir(path) : QFile::link(linkTo, path));

  QString shown;
  LookAtFileDialog(folder, [&](QFileDialog& dialog) {
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (!model) return false;
    const QModelIndex entry = model->index(path);
    if (!entry.isValid()) return false;
    shown = entry.siblingAtColumn(2).data().toString();
    return !shown.isEmpty();
  });
  QCOMPARE(shown, type);
}

void WindowTranslationTest::dialogColumnsFitTheirTexts_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<int>("bytes");

  QTest::newRow("a log of 10 KiB") << "board.log" << 10240;
  QTest::newRow("a log of a million bytes") << "board.log" << 1000000;
  QTest::newRow("an archive of old logs") << "過去ログ.tar.gz" << 2048;
  QTest::newRow("a page") << "board.html" << 512;
  QTest::newRow("an empty file of no known type") << "過去ログ.dat" << 0;
}

void WindowTranslationTest::dialogColumnsFitTheirTexts() {
  QFETCH(QString, name);
  QFETCH(int, bytes);
  quorvel::test::TempDir dir;
  const QString folder = QString::fromStdString(dir.Path().string());
  quorvel::test::WriteFile(dir.File(name.toStdString()),
                           std::string(static_cast<std::size_t>(bytes), 'x'));

  QStringList tooNarrow;
  LookAtFileDialog(folder, [&](QFileDialog& dialog) {
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (!view || !model || dialog.viewMode() != QFileDialog::Detail) return false;
    const QModelIndex file = model->index(folder + "/" + name);
    if (!file.isValid()) return false;
    // An item view draws a text whole when its column is as wide as the text and a margin on
    // either side.
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    QHeaderView* header = view->header();
    tooNarrow.clear();
    for (int column = 1; column <= 3; ++column) {
      const QString text = file.siblingAtColumn(column).data().toString();
      const int width = header->sectionSize(column);
      if (text.isEmpty() || width < view->fontMetrics().horizontalAdvance(text) + 2 * margin ||
          width < header->sectionSizeHint(column))
        tooNarrow << QStringLiteral("%1 \"%2\" in %3 px").arg(column).arg(text).arg(width);
    }
    return tooNarrow.isEmpty();
  });
  QVERIFY2(tooNarrow.isEmpty(), qPrintable(tooNarrow.join("; ")));
}

// The locale of a Japanese desktop, set before Qt reads it.
int main(int argc, char** argv) {
  ::setenv("LANG", "ja_JP.UTF-8", 1);
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}) ::unsetenv(name);
  QApplication application(argc, argv);
  application.setAttribute(Qt::AA_Use96Dpi, true);
  WindowTranslationTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "window_translation_test.moc"

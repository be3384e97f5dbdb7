#include "app/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace quorvel::app {

namespace {

// Qt 6 asks for the file dialog's type texts ("Folder", "Drive", ...) under the context
// QAbstractFileIconProvider, while the translations Debian ships still hold them under
// QFileDialog: without this the Type column says "Folder" in a Japanese dialog.
class FileTypeTexts : public QTranslator {
 public:
  FileTypeTexts(const QTranslator& qtbase, QObject* parent)
      : QTranslator(parent), qtbase_(qtbase) {}

  QString translate(const char* context, const char* sourceText, const char* disambiguation,
                    int n) const override {
    if (qstrcmp(context, "QAbstractFileIconProvider") != 0) return QString();
    QString text = qtbase_.translate(context, sourceText, disambiguation, n);
    if (text.isEmpty()) text = qtbase_.translate("QFileDialog", sourceText, nullptr, n);
    return text;
  }

  bool isEmpty() const override { return false; }

 private:
  const QTranslator& qtbase_;
};

}  // namespace

QTranslator* InstallQtTranslations(const QLocale& locale) {
  auto* translator = new QTranslator(QCoreApplication::instance());
  // Debian ships them in qt6-translations-l10n, as qtbase_ja.qm and the like.
  if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return nullptr;
  }
  // Installed last, so asked first; it answers only its one context.
  QCoreApplication::installTranslator(new FileTypeTexts(*translator, translator));
  return translator;
}

}  // namespace quorvel::app

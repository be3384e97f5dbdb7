// Qt's own texts (the file dialog, the edit boxes' context menus) in the user's language.
#pragma once

class QLocale;
class QTranslator;

namespace quorvel::app {

// Installs Qt's translation for the languages of `locale` from Qt's translations folder. The
// translator, owned by the application, or nullptr when Qt has none for these languages (the
// texts stay English then).
QTranslator* InstallQtTranslations(const QLocale& locale);

}  // namespace quorvel::app

// quorvel: the window.
#include <QApplication>
#include <QLocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/file_selection.h"
#include "app/settings_file.h"
#include "app/translations.h"
#include "app/unit_main.h"
#include "platform/launcher.h"

#ifndef QUORVEL_VERSION
#define QUORVEL_VERSION "0"
#endif

namespace {

constexpr const char* kUsage =
    "Usage: quorvel [SOURCE]\n"
    "Opens the Quorvel window; SOURCE, when given, fills the source box as a dropped file does.\n"
    "For conversions without a window, use quorvel-convert.\n";

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc > 1 && !std::strcmp(argv[1], "--version")) {
    std::puts("quorvel " QUORVEL_VERSION);
    return 0;
  }
  if (argc > 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // Qt ends the program with a crash report when it finds no display; say it plainly instead.
  if (!HasDisplay()) {
    std::fputs("quorvel: no display to open the window on (DISPLAY is not set); "
               "quorvel-convert converts without one\n", stderr);
    return 1;
  }

  // Past a file-size limit a write fails with its reason, shown in the error box, instead of
  // the signal ending the window.
  std::signal(SIGXFSZ, SIG_IGN);
  QApplication application(argc, argv);
  QApplication::setDesktopFileName(QStringLiteral("quorvel"));
  quorvel::app::InstallQtTranslations(QLocale::system());

  quorvel::app::SystemFileDialog dialog;
  quorvel::SystemResultOpener opener;
  quorvel::app::TFormMain form({quorvel::app::SettingsFileName(), &dialog, &opener});
  if (argc == 2)
    form.TakeDroppedPath(form.EditSrc, quorvel::app::CommandLinePath(argv[1]));
  form.show();
  return application.exec();
}

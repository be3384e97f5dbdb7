// The window's side of the settings file: which control each key fills and comes from.
#include <QCheckBox>
#include <QLineEdit>
#include <charconv>

#include "app/file_selection.h"
#include "app/radio_group.h"
#include "app/settings_file.h"
#include "app/unit_main.h"
#include "platform/code_page.h"

namespace quorvel::app {

namespace {

constexpr const char* kSection = "Common";
constexpr const char* kOutputEncoding = "OutputEncoding";

QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }
std::string Bytes(const QString& text) { return text.toStdString(); }

// A text key: UTF-8, or cp932 in the file of an older version.
QString TextSetting(const IniFile& ini, const char* key, const char* defaultValue) {
  return Text(ini.ReadText(kSection, key, defaultValue));
}

// A path key. The program writes the box's text, which is UTF-8 with the names that are not
// UTF-8 marked (path_text.h), so the file stays UTF-8; a value that is not UTF-8 (an older
// version's, or written by hand) is taken as the path's own bytes.
QString PathSetting(const IniFile& ini, const char* key) {
  const std::string value = ini.ReadString(kSection, key, "");
  return IsValidUtf8(value) ? Text(value) : PathText(value);
}

// The log's code page from a name ("cp932", "euc-jp", "utf-8") or a Windows code page number.
std::optional<CodePageId> CodePageFromSetting(const std::string& value) {
  if (auto byName = CodePage::FromName(value)) return byName;
  int number = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
  switch (number) {
    case 932: return CodePageId::Cp932;
    case 20932:
    case 51932: return CodePageId::EucJp;
    case 65001: return CodePageId::Utf8;
    default: return std::nullopt;
  }
}

}  // namespace

void TFormMain::LoadSettings() {
  const IniFile ini = LoadIniFile(services_.SettingsPath);

  EditSrc->setText(PathSetting(ini, "EditSrc"));
  EditDst->setText(PathSetting(ini, "EditDst"));
  EditExt->setText(TextSetting(ini, "EditExt", "txt"));
  EditID->setText(TextSetting(ini, "EditID", "NIF00123"));
  EditTotal->setText(TextSetting(ini, "EditTotal", ""));
  EditEditor->setText(PathSetting(ini, "Program"));
  // Brought into the items' range with the sign of the value; negatives select nothing.
  RadioGroupType->SetItemIndex(ini.ReadInteger(kSection, "LogType", 0) % RadioGroupType->Count());
  CheckBoxOpen->setChecked(ini.ReadBool(kSection, "OpenOutput", true));
  CheckBoxAddress->setChecked(ini.ReadBool(kSection, "AddURL", true));
  CheckBoxAdjustTitle->setChecked(ini.ReadBool(kSection, "AdjustTitle", false));

  // Read when present, never written: the ten keys above are the file's own.
  if (std::optional<std::string> codePage = ini.ReadValue(kSection, "CodePage"))
    if (std::optional<CodePageId> id = CodePageFromSetting(*codePage)) codePage_ = *id;

  // The result's code page by the names of quorvel-convert --output-encoding; missing or
  // unknown: the log's own.
  SetOutputEncoding(CodePage::FromName(ini.ReadString(kSection, kOutputEncoding, "")));
}

void TFormMain::SaveSettings() {
  // Read again, so that whatever else the file holds now is kept.
  IniFile ini = LoadIniFile(services_.SettingsPath);

  ini.WriteString(kSection, "EditSrc", Bytes(EditSrc->text()));
  ini.WriteString(kSection, "EditDst", Bytes(EditDst->text()));
  ini.WriteString(kSection, "EditExt", Bytes(EditExt->text()));
  ini.WriteString(kSection, "EditID", Bytes(EditID->text()));
  ini.WriteString(kSection, "EditTotal", Bytes(EditTotal->text()));
  ini.WriteString(kSection, "Program", Bytes(EditEditor->text()));
  ini.WriteInteger(kSection, "LogType", RadioGroupType->ItemIndex());
  ini.WriteBool(kSection, "OpenOutput", CheckBoxOpen->isChecked());
  ini.WriteBool(kSection, "AddURL", CheckBoxAddress->isChecked());
  ini.WriteBool(kSection, "AdjustTitle", CheckBoxAdjustTitle->isChecked());
  // Only another code page than the log's is written, so the file keeps the ten keys above
  // otherwise, as older versions wrote and read it.
  if (std::optional<CodePageId> encoding = OutputEncoding())
    ini.WriteString(kSection, kOutputEncoding, std::string(CodePage::Get(*encoding).Name()));
  else
    ini.RemoveKey(kSection, kOutputEncoding);

  SaveIniFile(ini, services_.SettingsPath);
}

}  // namespace quorvel::app

#include "app/unit_main.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>
#include <limits>

#include "app/accessibility.h"
#include "app/dialog_keys.h"
#include "app/fonts.h"
#include "app/message_boxes.h"
#include "app/path_text.h"
#include "app/radio_group.h"
#include "app/screen_placement.h"
#include "app/widget_behaviours.h"
#include "app/window_host.h"
#include "convert/conversion_run.h"
#include "convert/errors.h"
#include "platform/collation.h"
#include "platform/regional.h"

namespace quorvel::app {

namespace {

const QString kDropTip = QStringLiteral("ファイルマネージャからファイル名をドラッグ＆ドロップできます");
const QString kAddAddress = QStringLiteral("発言者のアドレスを付加する(&M)");
const QString kKeepAddress = QStringLiteral("発言者のアドレスは除去しない(&M)");
const QString kTotalHint = QStringLiteral("[発言総数]を指定しない場合、発言番号と同じにします");
const QString kEditorHint =
    QStringLiteral("[プログラム]を指定しない場合、デスクトップの関連付けでオープンします");
const QString kRemoveKeepingAddress =
    QStringLiteral("生ログのまま、パスワード、ＩＰアドレスを除去します");
const QString kRemoveAll = QStringLiteral(
    "生ログのまま、パスワード、ＩＰアドレス、発言者のアドレス（URL, E-Mail）を除去します");

// The result's code pages after the first item, the log's own; each item holds the name that
// quorvel-convert --output-encoding and the settings file know it by.
struct EncodingItem {
  CodePageId page;
  const char* caption;
};
constexpr EncodingItem kEncodingItems[] = {
    {CodePageId::Utf8, "UTF-8"}, {CodePageId::EucJp, "EUC-JP"}, {CodePageId::Cp932, "Shift-JIS"}};

// Group boxes with their caption on the frame line, so that the three radio items have the room
// the window was laid out with (Qt's own styles put the caption above the frame).
const QString kGroupBoxStyle = QStringLiteral(
    "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 6px; }"
    "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
    " left: 6px; padding: 0px 2px; }");

// Forwards every event of the application to the window's hook.
class ApplicationHook : public QObject {
 public:
  explicit ApplicationHook(TFormMain* form) : QObject(form), form_(form) {
    qApp->installEventFilter(this);
  }
  ~ApplicationHook() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    return form_->ApplicationMessage(watched, event);
  }

 private:
  TFormMain* form_;
};

template <typename Widget>
Widget* Make(QWidget* parent, const char* name, int left, int top, int width, int height) {
  auto* widget = new Widget(parent);
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(left, top, width, height);
  return widget;
}

}  // namespace

TFormMain::TFormMain(FormServices services)
    : OpenDialog1(*services.Dialog), services_(std::move(services)) {
  InstallAccessibleDescriptions();
  CreateControls();
  SetUpKeyboard();
  host_ = std::make_unique<WindowHost>(this, Memo1, StatusBar1, EditSrc, EditDst);
  FormCreate();
  // Once the window is up, before the user can start a run.
  QTimer::singleShot(0, this, [this] {
    PrepareFont(Memo1->font());
    PrepareFont(StatusBar1->font());
  });
}

TFormMain::~TFormMain() {
  // The hook goes first: the controls it looks at are torn down after this body.
  delete hook_;
}

void TFormMain::CreateControls() {
  setObjectName(QStringLiteral("FormMain"));
  setWindowTitle(QStringLiteral("Quorvel"));
  // A fixed dialog frame: a close box, no minimise or maximise, no resizing.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(688, 372);
  move(192, 107);
  setFont(FormFont());
  setAcceptDrops(false);

  auto label = [this](QWidget* parent, const char* name, const char* text, int left, int top,
                      int width, int height) {
    QLabel* made = Make<QLabel>(parent, name, left, top, width, height);
    made->setText(QString::fromUtf8(text));
    return made;
  };
  auto edit = [](QWidget* parent, const char* name, int left, int top, int width, int height) {
    QLineEdit* made = Make<QLineEdit>(parent, name, left, top, width, height);
    made->setAcceptDrops(false);
    // Any length: Qt's default maximum would cut longer texts without a word.
    made->setMaxLength(std::numeric_limits<int>::max());
    return made;
  };
  auto button = [](QWidget* parent, const char* name, const char* text, int left, int top,
                   int width, int height) {
    QPushButton* made = Make<QPushButton>(parent, name, left, top, width, height);
    made->setText(QString::fromUtf8(text));
    made->setAutoDefault(false);
    return made;
  };
  auto checkBox = [](QWidget* parent, const char* name, const QString& text, int left, int top,
                     int width, int height) {
    QCheckBox* made = Make<WholeRectCheckBox>(parent, name, left, top, width, height);
    made->setText(text);
    return made;
  };

  LabelSrc = label(this, "LabelSrc", "変換元(&S)", 16, 14, 51, 12);
  LabelDst = label(this, "LabelDst", "変換先(&D)", 16, 46, 52, 12);
  LabelLog = label(this, "LabelLog", "ログ(&L)", 64, 207, 35, 12);
  LabelExt = label(this, "LabelExt", "変換先の拡張子(&U)", 446, 68, 100, 12);
  LabelEditor = label(this, "LabelEditor", "プログラム(&P)", 64, 90, 69, 12);

  EditSrc = edit(this, "EditSrc", 88, 8, 500, 20);
  EditSrc->setToolTip(kDropTip);
  ButtonSrc = button(this, "ButtonSrc", "選択(&A)", 600, 8, 75, 25);
  EditDst = edit(this, "EditDst", 88, 40, 500, 20);
  EditDst->setToolTip(kDropTip);
  ButtonDst = button(this, "ButtonDst", "選択(&B)", 600, 40, 75, 25);

  RadioGroupType = new TRadioGroup(
      QStringLiteral("変換タイプ(&Y)"),
      {QStringLiteral("電子メール形式(&E)"), QStringLiteral("niftyフォーラム会議室形式(&F)"),
       QStringLiteral("セキュリティ情報の除去(&R)")},
      this);
  RadioGroupType->setObjectName(QStringLiteral("RadioGroupType"));
  for (int i = 0; i < RadioGroupType->Count(); ++i)
    RadioGroupType->Item(i)->setObjectName(QStringLiteral("RadioGroupTypeItem%1").arg(i));
  RadioGroupType->setStyleSheet(kGroupBoxStyle);
  RadioGroupType->setGeometry(104, 119, 217, 58);
  RadioGroupType->SetItemIndex(0);

  ButtonExecute = button(this, "ButtonExecute", "変換(&X)", 16, 127, 75, 25);
  ButtonClose = button(this, "ButtonClose", "閉じる(&C)", 16, 159, 75, 25);

  Memo1 = Make<QPlainTextEdit>(this, "Memo1", 104, 207, 481, 145);
  Memo1->setFont(LogFont());
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setAcceptDrops(false);

  StatusBar1 = Make<QStatusBar>(this, "StatusBar1", 0, 353, 688, 19);
  StatusBar1->setSizeGripEnabled(false);
  StatusBar1->setFont(StatusFont());
  StatusBar1->setFocusPolicy(Qt::NoFocus);
  StatusBar1->setAccessibleDescription(
      QStringLiteral("入力欄のヒント、セキュリティ情報の除去の内容、変換の進み具合を表示します"));
  AnnounceStatusChanges(StatusBar1);

  CheckBoxOpen = checkBox(this, "CheckBoxOpen", QStringLiteral("変換後にファイルをオープンする(&O)"),
                          88, 67, 249, 17);
  CheckBoxOpen->setChecked(true);

  GroupBoxNif = Make<QGroupBox>(this, "GroupBoxNif", 344, 120, 305, 65);
  GroupBoxNif->setTitle(QStringLiteral("nifty形式の設定(&N)"));
  GroupBoxNif->setFocusPolicy(Qt::NoFocus);
  GroupBoxNif->setStyleSheet(kGroupBoxStyle);
  GroupBoxNif->setEnabled(false);
  LabelID = label(GroupBoxNif, "LabelID", "共通ＩＤ(&I)", 8, 20, 47, 12);
  LabelTotal = label(GroupBoxNif, "LabelTotal", "発言総数(&T)", 152, 20, 63, 12);
  EditID = edit(GroupBoxNif, "EditID", 64, 16, 65, 20);
  EditID->setText(QStringLiteral("NIF00123"));
  LimitLength(EditID, 8);
  SwitchInputMethodOff(EditID);
  EditTotal = edit(GroupBoxNif, "EditTotal", 224, 16, 65, 20);
  LimitLength(EditTotal, 5);
  SwitchInputMethodOff(EditTotal);
  CheckBoxAdjustTitle = checkBox(GroupBoxNif, "CheckBoxAdjustTitle",
                                 QStringLiteral("発言者名と題名の長さを制限する(&I)"), 8, 40, 225, 17);

  EditExt = edit(this, "EditExt", 552, 64, 33, 20);
  EditExt->setText(QStringLiteral("txt"));
  LimitLength(EditExt, 3);
  CheckBoxAddress = checkBox(this, "CheckBoxAddress", kAddAddress, 112, 178, 209, 17);
  EditEditor = edit(this, "EditEditor", 136, 88, 449, 20);
  ButtonEditor = button(this, "ButtonEditor", "選択(&H)", 600, 88, 75, 25);

  // In the free row between the nifty box and the log box, ending where the boxes above end.
  LabelEncoding = label(this, "LabelEncoding", "変換先の文字コード(&K)", 344, 190, 126, 12);
  ComboBoxEncoding = Make<QComboBox>(this, "ComboBoxEncoding", 476, 186, 109, 20);
  ComboBoxEncoding->addItem(QStringLiteral("ログと同じ"));
  for (const EncodingItem& item : kEncodingItems)
    ComboBoxEncoding->addItem(QString::fromLatin1(item.caption),
                              QString::fromLatin1(CodePage::Get(item.page).Name()));

  LabelSrc->setBuddy(EditSrc);
  LabelDst->setBuddy(EditDst);
  LabelLog->setBuddy(Memo1);
  LabelExt->setBuddy(EditExt);
  LabelEditor->setBuddy(EditEditor);
  LabelID->setBuddy(EditID);
  LabelTotal->setBuddy(EditTotal);
  LabelEncoding->setBuddy(ComboBoxEncoding);
  // The fonts in use may be wider or taller than the ones the window was drawn with.
  for (QLabel* fitted : {LabelSrc, LabelDst, LabelLog, LabelExt, LabelEditor, LabelID, LabelTotal,
                         LabelEncoding})
    FitLabel(fitted);
  FitCaption(CheckBoxOpen, {});
  FitCaption(CheckBoxAdjustTitle, {});
  FitCaption(CheckBoxAddress, {kAddAddress, kKeepAddress});

  // A screen reader says which box each choose button fills; the captions stay as they are.
  struct Described {
    QPushButton* button;
    const char* name;
    const char* description;
  };
  for (const Described& described :
       {Described{ButtonSrc, "変換元を選択", "変換元の生ログをファイルダイアログで選びます"},
        Described{ButtonDst, "変換先を選択", "変換先のファイルをファイルダイアログで選びます"},
        Described{ButtonEditor, "プログラムを選択",
                  "変換後にファイルをオープンするプログラムをファイルダイアログで選びます"}}) {
    described.button->setAccessibleName(QString::fromUtf8(described.name));
    described.button->setAccessibleDescription(QString::fromUtf8(described.description));
  }

  // The handlers; setting a box's text fires none of them.
  connect(ButtonExecute, &QPushButton::clicked, this, [this] { ButtonExecuteClick(); });
  connect(ButtonClose, &QPushButton::clicked, this, [this] { ButtonCloseClick(); });
  connect(RadioGroupType, &TRadioGroup::Click, this, [this] { RadioGroupTypeClick(); });
  connect(CheckBoxOpen, &QCheckBox::toggled, this, [this] { CheckBoxOpenClick(); });
  connect(CheckBoxAddress, &QCheckBox::toggled, this, [this] { CheckBoxAddressClick(); });
  connect(ButtonSrc, &QPushButton::clicked, this, [this] { ButtonSrcClick(); });
  connect(ButtonDst, &QPushButton::clicked, this, [this] { ButtonDstClick(); });
  connect(ButtonEditor, &QPushButton::clicked, this, [this] { ButtonEditorClick(); });
  EditTotal->installEventFilter(this);
  EditEditor->installEventFilter(this);
}

void TFormMain::SetUpKeyboard() {
  std::vector<QWidget*> tabOrder = {EditSrc,      ButtonSrc,     EditDst,      ButtonDst,
                                    RadioGroupType, ButtonExecute, ButtonClose, Memo1,
                                    CheckBoxOpen, EditID,        EditTotal,    CheckBoxAdjustTitle,
                                    EditExt,      CheckBoxAddress, EditEditor, ButtonEditor,
                                    ComboBoxEncoding};
  // Qt's own focus chain follows the same order, for the moves Qt makes itself (a focused
  // control that becomes disabled hands the focus on).
  QWidget* previous = nullptr;
  for (QWidget* stop : tabOrder) {
    QWidget* widget = stop == RadioGroupType ? RadioGroupType->Item(0) : stop;
    if (previous) setTabOrder(previous, widget);
    if (stop == RadioGroupType) {
      setTabOrder(RadioGroupType->Item(0), RadioGroupType->Item(1));
      setTabOrder(RadioGroupType->Item(1), RadioGroupType->Item(2));
      widget = RadioGroupType->Item(2);
    }
    previous = widget;
  }

  keys_ = new DialogKeys(this);
  keys_->SetTabOrder(tabOrder);
  // Creation order, the labels of each parent before its other controls.
  for (QWidget* control : std::initializer_list<QWidget*>{
           LabelSrc, LabelDst, LabelLog, LabelExt, LabelEditor, ButtonSrc, ButtonDst,
           RadioGroupType, RadioGroupType->Item(0), RadioGroupType->Item(1),
           RadioGroupType->Item(2), ButtonExecute, ButtonClose, CheckBoxOpen, GroupBoxNif,
           LabelID, LabelTotal, CheckBoxAdjustTitle, CheckBoxAddress, ButtonEditor,
           LabelEncoding}) {
    auto* asLabel = qobject_cast<QLabel*>(control);
    keys_->AddAccelerator(control, asLabel ? asLabel->buddy() : nullptr);
  }
  keys_->SetDefaultButton(ButtonExecute);
  keys_->SetCancelButton(ButtonClose);
  keys_->SetKeepsEnterAndEsc(Memo1);
  EditSrc->setFocus(Qt::OtherFocusReason);
}

void TFormMain::FormCreate() {
  // Drops on the two path boxes, taken by the application-wide hook.
  EditSrc->setAcceptDrops(true);
  EditDst->setAcceptDrops(true);
  hook_ = new ApplicationHook(this);

  try {
    LoadSettings();
  } catch (...) {
    ReportError(std::current_exception());
  }
  // A stored text longer than its box is shown from its first character, as an edit box shows
  // a text it is given (Qt would leave the cursor at the end and show the end).
  for (QLineEdit* box : findChildren<QLineEdit*>()) box->setCursorPosition(0);
  // Read whether or not the settings could be read: post times depend on it. Once: a change of
  // the time zone while the window is open changes no run.
  timeZoneBias_ = quorvel::TimeZoneBias();
}

void TFormMain::FormClose() { SaveSettings(); }

void TFormMain::closeEvent(QCloseEvent* event) {
  // A close request during a run is carried out once the run has ended.
  if (Running()) {
    closeRequestedDuringRun_ = true;
    event->ignore();
    return;
  }
  try {
    FormClose();
    event->accept();
  } catch (...) {
    event->ignore();
    ReportError(std::current_exception());
  }
}

void TFormMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shownBefore_) return;
  shownBefore_ = true;
  placing_ = true;
  KeepOnScreen();
}

bool TFormMain::event(QEvent* event) {
  // A window manager adds its frame once the window is mapped, which may push it off the screen.
  if (placing_ && event->type() == QEvent::Move) KeepOnScreen();
  if (event->type() == QEvent::WindowActivate) placing_ = false;
  return QWidget::event(event);
}

void TFormMain::KeepOnScreen() {
  const QRect frame = frameGeometry();
  QScreen* screen = QGuiApplication::screenAt(frame.topLeft());
  if (!screen) screen = this->screen();
  if (!screen) return;
  const QPoint place = PositionOnScreen(frame, screen->availableGeometry());
  if (place != frame.topLeft()) move(place);
}

void TFormMain::ButtonExecuteClick() {
  if (Running()) return;
  try {
    ExecuteConversion(*host_, [this] { return TakeSnapshot(); }, *services_.Opener);
    host_->EndRun();
  } catch (...) {
    host_->EndRun();
    ReportError(std::current_exception());
  }
  if (closeRequestedDuringRun_) {
    closeRequestedDuringRun_ = false;
    close();
  }
}

void TFormMain::ButtonCloseClick() { close(); }

void TFormMain::RadioGroupTypeClick() {
  switch (RadioGroupType->ItemIndex()) {
    case 0:
    case 1:
      GroupBoxNif->setEnabled(RadioGroupType->ItemIndex() == 1);
      CheckBoxAddress->setText(kAddAddress);
      SetStatus(QString());
      break;
    case 2:
      CheckBoxAddressClick();
      GroupBoxNif->setEnabled(false);
      CheckBoxAddress->setText(kKeepAddress);
      break;
    default:
      break;
  }
}

void TFormMain::CheckBoxOpenClick() { EditEditor->setEnabled(CheckBoxOpen->isChecked()); }

void TFormMain::CheckBoxAddressClick() {
  if (RadioGroupType->ItemIndex() != 2) return;
  SetStatus(CheckBoxAddress->isChecked() ? kRemoveKeepingAddress : kRemoveAll);
}

void TFormMain::EditTotalEnter() { SetStatus(kTotalHint); }

void TFormMain::EditEditorEnter() { SetStatus(kEditorHint); }

bool TFormMain::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn) {
    // Entering a box from another control, not the window getting active again.
    auto reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
      if (watched == EditTotal) EditTotalEnter();
      if (watched == EditEditor) EditEditorEnter();
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TFormMain::SetStatus(const QString& text) { SetStatusText(StatusBar1, text); }

QString TFormMain::StatusText() const { return StatusBar1->currentMessage(); }

bool TFormMain::Running() const { return host_ && host_->Running(); }

std::optional<CodePageId> TFormMain::OutputEncoding() const {
  return CodePage::FromName(ComboBoxEncoding->currentData().toString().toStdString());
}

void TFormMain::SetOutputEncoding(std::optional<CodePageId> encoding) {
  int index = 0;
  if (encoding) index = ComboBoxEncoding->findData(QString::fromLatin1(CodePage::Get(*encoding).Name()));
  ComboBoxEncoding->setCurrentIndex(std::max(index, 0));
}

std::optional<TConvertOptions> TFormMain::TakeSnapshot() {
  TConvertOptions options;
  options.SrcFile = PathBytes(EditSrc->text());
  options.DstFile = PathBytes(EditDst->text());
  const int index = RadioGroupType->ItemIndex();
  if (index >= 0) options.ConvertType = static_cast<TConvertType>(index);
  options.AddURL = CheckBoxAddress->isChecked();
  options.AdjustTitle = CheckBoxAdjustTitle->isChecked();
  options.OpenOutput = CheckBoxOpen->isChecked();
  options.ProgramFile = PathBytes(EditEditor->text());
  options.OutputEncoding = OutputEncoding();
  options.CodePage = codePage_;
  options.Separators = CurrentSeparators();
  options.CollationLocale = UserCollationLocale();
  options.TimeZoneBias = timeZoneBias_;

  // The forum ID and the total go into the output in the log's code page.
  struct Encoded {
    QLineEdit* box;
    std::string* into;
    const char* message;
  };
  for (const Encoded& field :
       {Encoded{EditID, &options.ForumID, "共通ＩＤにログの文字コードで書けない文字があります"},
        Encoded{EditTotal, &options.Total, "発言総数にログの文字コードで書けない文字があります"}}) {
    std::optional<std::string> bytes = LogCodePage().Encode(field.box->text().toStdString());
    if (bytes) {
      *field.into = std::move(*bytes);
    } else if (options.ConvertType == TConvertType::ctNifty) {
      ShowErrorBox(this, QString::fromUtf8(field.message));
      if (field.box->isEnabled()) field.box->setFocus(Qt::OtherFocusReason);
      return std::nullopt;
    }
  }
  return options;
}

void TFormMain::ReportError(std::exception_ptr error) {
  // A message may name a path whose bytes are not UTF-8.
  ShowFailureReport(this, QString::fromStdString(ReadableText(WithFullStop(MessageOf(error)))));
}

}  // namespace quorvel::app

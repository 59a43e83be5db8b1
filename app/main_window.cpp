// SPDX-License-Identifier: MIT
#include "app/main_window.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "app/backup_list.h"
#include "app/detect_flow.h"
#include "app/nightly_run.h"
#include "app/offsite_section.h"
#include "app/offsite_step.h"
#include "app/placed_widget.h"
#include "app/port_field.h"
#include "app/serial_ports.h"
#include "app/settings.h"
#include "app/setup_files.h"
#include "app/viewer_dialog.h"
#include "app/viewer_launch.h"
#include "app/work_files.h"
#include "tavrinex/tavrinex.h"

namespace tx::app {

namespace {

// The off-site section is placed at y 704 and gets the remaining 160 pixels of the page.
constexpr int kWidth = 582, kHeight = 864;  // 704 and the off-site section below
// The smallest the window may become; below its normal size the page scrolls.
constexpr int kMinimumWidth = 320, kMinimumHeight = 240;
// A title bar's height, until the window manager's real frame is known.
constexpr int kAssumedFrameHeight = 30;

// Labels are 18 pixels high and 250 wide unless told otherwise, and their texts are UTF-8.
QLabel* label(QWidget* parent, const char* name, const char* text, int x, int y, int w = 250) {
    auto* l = make<QLabel>(parent, name, x, y, w, 18);
    l->setText(QString::fromUtf8(text));
    return l;
}

// Items are added in the given order, so an item's index is its entry in the entry namespace.
QComboBox* drop_down(QWidget* parent, const char* name, std::initializer_list<const char*> items,
                     int x, int y, int w) {
    auto* c = make<QComboBox>(parent, name, x, y, w, 26);
    for (const char* item : items)
        c->addItem(QString::fromUtf8(item));
    return c;
}

// A radio group: a framed box of radio buttons whose ids are their entries.
QGroupBox* radio_group(QWidget* parent, const char* name, const char* caption,
                       std::initializer_list<const char*> items, QButtonGroup*& buttons, int x,
                       int y, int w, int h) {
    // The button group is owned by the box. Buttons are stacked 24 pixels apart from y 24 and get
    // ids 0, 1, ... in order, matching the entries.
    auto* box = make<QGroupBox>(parent, name, x, y, w, h);
    box->setTitle(QString::fromUtf8(caption));
    buttons = new QButtonGroup(box);
    int id = 0;
    for (const char* item : items) {
        auto* b = new QRadioButton(QString::fromUtf8(item), box);
        b->setGeometry(10, 24 + 24 * id, w - 20, 22);
        buttons->addButton(b, id++);
    }
    return box;
}

// An entry with no button, such as kNone, unchecks every button.
void check_entry(QButtonGroup* group, int entry) {
    if (QAbstractButton* b = group->button(entry)) {
        b->setChecked(true);
        return;
    }
    // No entry: an exclusive group cannot clear its last checked button by itself.
    group->setExclusive(false);
    for (QAbstractButton* b : group->buttons())
        b->setChecked(false);
    group->setExclusive(true);
}

void set_shown(bool shown, std::initializer_list<QWidget*> widgets) {
    for (QWidget* w : widgets)
        w->setVisible(shown);
}

}  // namespace

void show_message_box(QWidget* parent, const QString& caption, const QString& text) {
    // Modal, with no icon and only an OK button.
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, parent);
    box.exec();
}

bool ask_yes_no(QWidget* parent, const QString& caption, const QString& text) {
    // True only for Yes; any other way out of the box counts as No.
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
    return box.exec() == QMessageBox::Yes;
}

// Messages and questions go through show_message_ and ask_, which start as the two box functions
// above.
TfParametryPolaczenia::TfParametryPolaczenia(QWidget* parent)
    : QWidget(parent), show_message_(show_message_box), ask_(ask_yes_no) {
    setObjectName(QStringLiteral("fParametryPolaczenia"));
    setWindowTitle(QStringLiteral("Tavrinex wer. 1.40"));
    // The controls keep their places on a page of the window's normal size; a screen too small
    // for it (1366x768 with a panel) gets a smaller window that scrolls the page.
    page_ = new QWidget;
    page_->setObjectName(QStringLiteral("page"));
    page_->setFixedSize(kWidth, kHeight);
    // The page holds the controls at fixed places, and the window shows it through a frameless
    // scroll area with the banner above it.
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("scroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidget(page_);
    // Above the form, only after a failed night: the shop owner sees it when opening the window.
    banner_ = new QLabel(this);
    banner_->setObjectName(QStringLiteral("banner"));
    banner_->setWordWrap(true);
    banner_->setMargin(8);
    banner_->setStyleSheet(QStringLiteral(
        "QLabel { background: #fde2e1; color: #8a1c14; border-bottom: 1px solid #d9776f; }"));
    // Hidden until FormCreate finds a failed night in the log.
    banner_->hide();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(banner_);
    layout->addWidget(scroll_);
    // The maximum is the page's size, so the window never grows past its page. FormCreate raises
    // the maximum height by the banner's height.
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    setMaximumSize(kWidth, kHeight);
    create_controls();
    connect_controls();
    resize(kWidth, kHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        fit_into(screen->availableGeometry(), kAssumedFrameHeight);
}

// The size is the page's, cut to the available area less the frame, but never below the minimum.
// The window is then centred, and pushed down if its title bar would leave the area. On 1366x768
// with a 40-pixel panel and a 30-pixel frame: 582 wide by min(864, 728 - 30) = 698 high.
void TfParametryPolaczenia::fit_into(const QRect& available, int frame_height) {
    const QSize size(std::min(maximumWidth(), available.width()),
                     std::min(maximumHeight(), available.height() - frame_height));
    resize(size.expandedTo(minimumSize()));
    move(available.center() - rect().center());
    if (y() - frame_height < available.top()) move(x(), available.top() + frame_height);
}

// The window manager's frame is known once the window is shown: fit the frame, not the page.
void TfParametryPolaczenia::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (fitted_) return;
    fitted_ = true;
    // Deferred until the event loop runs again after the show. The window is refitted only when a
    // real frame is known and the framed window is taller than the screen's available area.
    QTimer::singleShot(0, this, [this] {
        const QScreen* s = screen();
        const int frame = frameGeometry().height() - height();
        if (s && frame > 0 && frameGeometry().height() > s->availableGeometry().height())
            fit_into(s->availableGeometry(), frame);
    });
}

void TfParametryPolaczenia::create_controls() {
    QWidget* const page = page_;
    auto* upper = make<QFrame>(page, "BevelUp", 8, 8, 566, 386);
    auto* lower = make<QFrame>(page, "BevelDown", 8, 402, 566, 294);
    for (QFrame* bevel : {upper, lower})
        bevel->setFrameStyle(QFrame::Box | QFrame::Sunken);

    // The COM number beside its label, and under them the device it stands for: picked from
    // the devices present or typed.
    csPort = make<QSpinBox>(page, "csPort", 150, 169, 120, 22);
    // The range 1..99 is that of FormValues.port; COM is only the shown prefix.
    csPort->setRange(1, 99);
    csPort->setPrefix(QStringLiteral("COM"));
    csPort->setValue(1);
    cbUrzadzenie = new PortField(page);
    cbUrzadzenie->setObjectName(QStringLiteral("cbUrzadzenie"));
    cbUrzadzenie->setGeometry(20, 192, 178, 26);
    // The device field asks for a fresh list of serial devices through this call.
    cbUrzadzenie->set_refresh([this] { refresh_ports(); });
    // Beside the port: the serial port's, or the address's of a device on WiFi/LAN.
    bWykryj = make<QPushButton>(page, "bWykryj", 204, 192, 66, 26);
    // show_form moves the button down beside the address field when detection goes over the
    // network.
    bWykryj->setText(QString::fromLatin1(kDetectButton));
    cbSpeed =
        drop_down(page, "cbSpeed",
                  {"9600 b/s", "19200 b/s", "28800 b/s", "38400 b/s", "57600 b/s", "115200 b/s"},
                  20, 244, 250);
    // Editable so that a speed can be typed. NoInsert keeps typed text out of the items, so the
    // item indices keep matching the speed entries.
    cbSpeed->setEditable(true);
    cbSpeed->setInsertPolicy(QComboBox::NoInsert);
    cbSpeed->setCurrentIndex(0);
    Label1 = label(page, "Label1", "Port szeregowy", 20, 174, 120);
    Label2 = label(page, "Label2", "Szybkość transmisji", 20, 226);
    bTestPolaczenia = make<QPushButton>(page, "bTestPolaczenia", 430, 306, 132, 30);
    bTestPolaczenia->setText(QStringLiteral("Test polaczenia"));
    bZapisParametrow = make<QPushButton>(page, "bZapisParametrow", 430, 344, 132, 30);
    bZapisParametrow->setText(QStringLiteral("Zapis parametrow"));
    Label3 = label(page, "Label3", "Katalog danych", 20, 412);
    bKatalog = make<QPushButton>(page, "bKatalog", 526, 430, 36, 26);
    bKatalog->setText(QStringLiteral("..."));
    eKatalog = make<QLineEdit>(page, "eKatalog", 20, 430, 500, 26);
    eKatalog->setReadOnly(true);
    Label4 = label(page, "Label4", "Katalog programu Lustrana", 20, 464);
    eLustrana = make<QLineEdit>(page, "eLustrana", 20, 482, 500, 26);
    eLustrana->setReadOnly(true);
    bLustrana = make<QPushButton>(page, "bLustrana", 526, 482, 36, 26);
    bLustrana->setText(QStringLiteral("..."));
    cbViewer = make<QCheckBox>(page, "cbViewer", 20, 514, 400, 22);
    cbViewer->setText(QStringLiteral("Uruchamianie Lustrany po wykonaniu kopii "));
    cbViewer->setChecked(true);
    lbKopieBezpieczenstwa = make<QListWidget>(page, "lbKopieBezpieczenstwa", 20, 560, 542, 72);
    // The backups keep the order in which list_backups gives them.
    lbKopieBezpieczenstwa->setSortingEnabled(false);
    bBackup = make<QPushButton>(page, "bBackup", 430, 640, 132, 48);
    bBackup->setText(QStringLiteral("Wykonaj kopie"));
    Label5 = label(page, "Label5", "Dostepne kopie zapasowe", 20, 542);
    // The status line of a running command, hidden between commands.
    Memo1 = make<QPlainTextEdit>(page, "Memo1", 20, 638, 400, 26);
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setStyleSheet(QStringLiteral("color: green;"));
    Memo1->hide();

    // Button ids run 0..4 in the order kDirect, kMux4, kMux8, kLanMux, kModem.
    GrupaMux = radio_group(page, "GrupaMux", "Połą&czenie",
                           {"bezposrednie", "multiplekser 4-kanalowy", "multiplekser 8-kanalowy",
                            "mult. LAN/Quenta E/Vorta MAX (E) LAN", "modem"},
                           muxButtons, 290, 14, 272, 150);
    GrupaKanal = make<QGroupBox>(page, "GrupaKanal", 290, 170, 272, 126);
    GrupaKanal->setTitle(QStringLiteral("K&anal "));
    // All eight channel buttons are made once; place_channels shows and places the first
    // channel_count of them.
    channelButtons = new QButtonGroup(GrupaKanal);
    for (int i = 0; i < 8; ++i) {
        channelItems[i] = new QRadioButton(QString::number(i + 1), GrupaKanal);
        channelButtons->addButton(channelItems[i], i);
    }
    // One bar serves the backup, the detection and the off-site section. Its range is 0..100
    // except while detecting.
    progress_ = make<QProgressBar>(page, "progress", 20, 668, 400, 20);
    progress_->setRange(0, 100);
    progress_->hide();
    Label6 = label(page, "Label6", kAddressCaption, 20, 278);
    Label7 = label(page, "Label7", "Haslo", 20, 330);
    eIP = make<QLineEdit>(page, "eIP", 20, 296, 178, 26);
    eHaslo = make<QLineEdit>(page, "eHaslo", 20, 348, 250, 26);
    // A hidden holder of modkonf_text, with its carriage returns removed.
    mModkonf = make<QPlainTextEdit>(page, "mModkonf", 0, 0, 10, 10);
    mModkonf->setPlainText(QString::fromLatin1(modkonf_text()).remove(u'\r'));
    mModkonf->hide();
    rgWybieranie = radio_group(page, "rgWybieranie", "Wybieranie", {"tonowo", "impulsowo"},
                               diallingButtons, 290, 302, 130, 72);
    Label8 = label(page, "Label8", "Typ urządzenia", 20, 18);
    cbTypUrzadzenia =
        drop_down(page, "cbTypUrzadzenia", {"domyślne", "T40", "V30/Pirel/Kolna+"}, 20, 36, 250);
    Label9 = label(page, "Label9", "Połączenie", 20, 70);
    cbTypPolaczenia =
        drop_down(page, "cbTypPolaczenia", {"RS232", "USB lub Bluetooth", "WiFi/LAN"}, 20, 88, 250);
    Label10 = label(page, "Label10", "Protokół", 20, 122);
    cbProtocol = drop_down(page, "cbProtocol", {"MIRLO", "MIRLOSTX", "THERMAL"}, 20, 140, 250);
    Label11 = label(page, "Label11", "Port TCP", 150, 174, 120);
    csPortTCP = make<QSpinBox>(page, "csPortTCP", 150, 192, 120, 26);
    csPortTCP->setRange(1, 65535);
    csPortTCP->setValue(1001);
    // Neither type is selected at the start, matching kNone in FormValues.
    for (QComboBox* c : {cbTypUrzadzenia, cbTypPolaczenia})
        c->setCurrentIndex(-1);
    cbProtocol->setCurrentIndex(0);
    // Enter in either port field starts the report path (see eventFilter).
    csPort->installEventFilter(this);
    csPortTCP->installEventFilter(this);
    // The off-site section shares the progress bar and shows its messages through show_message_.
    // It reads busy_ and freezes the window's commands while it works.
    offsite_ = new OffsiteSection(
        page, 8, 704, progress_,
        [this](const QString& caption, const QString& text) { show_message_(this, caption, text); },
        [this] { return busy_; }, [this](bool on) { set_commands_enabled(!on); });
    show_form();
}

void TfParametryPolaczenia::connect_controls() {
    // Each control's change is written into form_.values and the whole form is shown again.
    // show_form blocks the controls' signals, so showing never re-enters these handlers.
    auto changed = [this](auto* sender, auto signal, auto apply) {
        connect(sender, signal, this, [this, apply](auto value) {
            apply(value);
            show_form();
        });
    };
    FormValues& v = form_.values;
    changed(csPort, &QSpinBox::valueChanged, [&v](int value) { v.port = value; });
    changed(cbUrzadzenie, &QComboBox::editTextChanged,
            [&v](const QString& text) { v.device = text; });
    changed(csPortTCP, &QSpinBox::valueChanged, [&v](int value) { v.tcp_port = value; });
    // textEdited rather than textChanged: only the user's typing is taken back into the values.
    changed(eIP, &QLineEdit::textEdited, [&v](const QString& text) { v.address = text; });
    changed(eHaslo, &QLineEdit::textEdited, [&v](const QString& text) { v.password = text; });
    changed(cbViewer, &QCheckBox::toggled, [&v](bool on) { v.run_viewer = on; });
    changed(channelButtons, &QButtonGroup::idClicked, [&v](int id) { v.channel_entry = id; });
    changed(diallingButtons, &QButtonGroup::idClicked, [&v](int id) { v.dialling = id; });
    changed(cbTypUrzadzenia, &QComboBox::currentIndexChanged,
            [this](int entry) { form_.device_type_changed(entry); });
    changed(cbTypPolaczenia, &QComboBox::currentIndexChanged, [this](int entry) {
        form_.values.connection_type = entry;
        form_.connection_type_changed();
    });
    // Choosing the selected entry again re-applies its rule: the controls may show another one's.
    changed(cbTypPolaczenia, &QComboBox::activated, [this](int entry) {
        form_.values.connection_type = entry;
        form_.connection_type_changed();
    });
    changed(cbProtocol, &QComboBox::currentIndexChanged, [this](int entry) {
        form_.values.protocol = entry;
        form_.connection_type_changed();
    });
    // Connection kind and speed go through show_warning_if, which shows the form before any modem
    // warning.
    connect(muxButtons, &QButtonGroup::idClicked, this,
            [this](int id) { show_warning_if(form_.select_connection_kind(id)); });
    // A typed speed selects the entry it spells out, or none.
    connect(cbSpeed, &QComboBox::editTextChanged, this, [this](const QString& text) {
        // findText gives -1 for a text that matches no item, stored as kNone. Typing "38400 b/s"
        // with a modem selected gives entry 3, which the rule sends back to 0 with the warning.
        show_warning_if(form_.speed_changed(cbSpeed->findText(text, Qt::MatchExactly)));
    });
    connect(bBackup, &QPushButton::clicked, this, &TfParametryPolaczenia::bBackupClick);
    connect(bTestPolaczenia, &QPushButton::clicked, this,
            &TfParametryPolaczenia::bTestPolaczeniaClick);
    connect(bWykryj, &QPushButton::clicked, this, &TfParametryPolaczenia::bWykryjClick);
    connect(bZapisParametrow, &QPushButton::clicked, this,
            &TfParametryPolaczenia::bZapisParametrowClick);
    connect(bKatalog, &QPushButton::clicked, this, &TfParametryPolaczenia::bKatalogClick);
    connect(bLustrana, &QPushButton::clicked, this, &TfParametryPolaczenia::bLustranaClick);
    connect(lbKopieBezpieczenstwa, &QListWidget::itemDoubleClicked, this,
            &TfParametryPolaczenia::lbKopieBezpieczenstwaDblClick);
    // Emitted by Enter in a port field.
    connect(this, &TfParametryPolaczenia::reportPathRequested, this,
            &TfParametryPolaczenia::dDalejClick);
}

// The warning comes after the controls show the rule's outcome, the speed back at 9600 b/s.
void TfParametryPolaczenia::show_warning_if(bool warn) {
    show_form();
    if (warn) show_message_(this, QString::fromLatin1(kCaptionWarning), modem_speed_warning());
}

// GrupaKanal in two columns, filled column by column.
void TfParametryPolaczenia::place_channels() {
    // rows = (count + 1) / 2. For 4 channels rows is 2: buttons 0 and 1 fill the left column and 2
    // and 3 the right. For 8 channels there are four rows in each column. Buttons past the count
    // are hidden.
    const int count = form_.values.channel_count;
    const int rows = (count + 1) / 2;
    for (int i = 0; i < 8; ++i) {
        channelItems[i]->setVisible(i < count);
        channelItems[i]->setGeometry(10 + 130 * (i / rows), 24 + 24 * (i % rows), 110, 22);
    }
}

void TfParametryPolaczenia::show_form() {
    const FormValues& v = form_.values;
    const Shown& s = form_.shown;
    // Without these blockers, each set below would fire a change handler and show the form again
    // from inside itself.
    const QSignalBlocker blockers[] = {
        QSignalBlocker(csPort),          QSignalBlocker(cbSpeed),
        QSignalBlocker(csPortTCP),       QSignalBlocker(eIP),
        QSignalBlocker(eHaslo),          QSignalBlocker(cbViewer),
        QSignalBlocker(cbProtocol),      QSignalBlocker(cbTypUrzadzenia),
        QSignalBlocker(cbTypPolaczenia), QSignalBlocker(cbUrzadzenie)};
    csPort->setValue(v.port);
    // Texts are written only when they differ. Setting a line edit's text puts its cursor at the
    // end, which would make the cursor jump while the user types in the middle.
    if (cbUrzadzenie->currentText() != v.device) cbUrzadzenie->setEditText(v.device);
    // With no device chosen, the field shows which device the COM number falls back to.
    cbUrzadzenie->lineEdit()->setPlaceholderText(
        QStringLiteral("nie wybrano: COM%1 = %2").arg(v.port).arg(default_com_device(v.port)));
    // A typed speed that matches no entry stays as typed.
    if (v.speed_entry >= 0 && cbSpeed->currentText() != cbSpeed->itemText(v.speed_entry)) {
        cbSpeed->setCurrentIndex(v.speed_entry);
        cbSpeed->setEditText(cbSpeed->itemText(v.speed_entry));
    }
    check_entry(muxButtons, v.connection_kind);
    place_channels();
    // A channel past the current count, such as 5 of 4, checks no button.
    check_entry(channelButtons, v.channel_entry < v.channel_count ? v.channel_entry : -1);
    // Kept disabled while commands are frozen, so showing the form during a command does not
    // enable the channels again.
    GrupaKanal->setEnabled(v.channels_enabled && frozen_.empty());
    check_entry(diallingButtons, v.dialling);
    if (eIP->text() != v.address) eIP->setText(v.address);
    if (eHaslo->text() != v.password) eHaslo->setText(v.password);
    // An entry of -1 clears the selection.
    cbTypPolaczenia->setCurrentIndex(v.connection_type);
    cbProtocol->setCurrentIndex(v.protocol);
    csPortTCP->setValue(v.tcp_port);
    cbTypUrzadzenia->setCurrentIndex(v.device_type);
    eKatalog->setText(v.data_folder);
    eLustrana->setText(v.viewer_path);
    cbViewer->setChecked(v.run_viewer);
    Label6->setText(form_.address_caption);

    set_shown(s.speed, {Label2, cbSpeed});
    set_shown(s.connection_type, {Label9, cbTypPolaczenia});
    set_shown(s.connection_kind, {GrupaMux});
    set_shown(s.protocol, {Label10, cbProtocol});
    set_shown(s.serial_port, {Label1, csPort, cbUrzadzenie});
    // Both shown only for a device type that never uses the TCP port (the rules let a default
    // device keep a WiFi/LAN selection): the serial port wins the place they share.
    set_shown(s.tcp_port && !s.serial_port, {Label11, csPortTCP});
    set_shown(s.address, {Label6, eIP});
    set_shown(s.password, {Label7, eHaslo});
    // Detection over the network is offered only for a V30 on WiFi/LAN. The button then moves from
    // beside the serial device (y 192) to beside the address (y 296).
    const bool network = s.address && s.tcp_port && !s.serial_port &&
                         v.device_type == entry::kV30 && v.connection_type == entry::kWifi;
    bWykryj->setVisible(s.serial_port || network);
    bWykryj->move(204, s.serial_port ? 192 : 296);
    set_shown(s.dialling, {rgWybieranie});
    set_shown(s.channels, {GrupaKanal});
}

bool TfParametryPolaczenia::eventFilter(QObject* watched, QEvent* e) {
    // Enter in a port field is swallowed even while busy. It starts the report path only when no
    // command runs.
    if ((watched == csPort || watched == csPortTCP) && e->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(e);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (!busy_) Q_EMIT reportPathRequested();
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void TfParametryPolaczenia::FormCreate() {
    // load_settings's flag asks for the modem speed warning, shown after the loaded form.
    show_warning_if(load_settings(form_, settings_path()));
    refresh_ports();
    RefreshBackupList();
    offsite_->load();
    QFile log(QStringLiteral("tavrinex.log"));
    // A failed night found in the log is shown in the banner. The window grows by the banner's
    // height for the page width and is fitted to the screen again.
    const auto night = log.open(QIODevice::ReadOnly) ? failed_night(log.readAll()) : std::nullopt;
    if (!night) return;
    banner_->setText(*night);
    banner_->show();
    setMaximumHeight(kHeight + banner_->heightForWidth(kWidth));
    resize(width(), maximumHeight());
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        fit_into(screen->availableGeometry(), kAssumedFrameHeight);
}

// Empty while no failed night is shown.
QString TfParametryPolaczenia::banner() const {
    return banner_->isHidden() ? QString() : banner_->text();
}

std::unique_ptr<InstanceLock> TfParametryPolaczenia::take_work_folder(bool quiet) {
    // The lock of the current folder, the work folder entered at start. The result is null when
    // another process holds the lock or the file cannot be made, and the reason is shown unless
    // quiet is set. Dropping the pointer releases the lock, since QLockFile unlocks when it is
    // destroyed.
    auto lock = std::make_unique<InstanceLock>(QDir::currentPath());
    if (lock->acquire()) return lock;
    if (!quiet) show_message_(this, QString::fromLatin1(kCaptionWarning), lock->refusal());
    return nullptr;
}

void TfParametryPolaczenia::refresh_ports() {
    cbUrzadzenie->set_devices(serial_devices());
}

// Back in the window after plugging a device in: the list shows it.
void TfParametryPolaczenia::changeEvent(QEvent* e) {
    // Each return to the window refreshes the list of serial devices.
    if (e->type() == QEvent::ActivationChange && isActiveWindow()) refresh_ports();
    QWidget::changeEvent(e);
}

void TfParametryPolaczenia::closeEvent(QCloseEvent* e) {
    // A close refused by FormClose leaves the window open; closed() follows only an accepted
    // close.
    if (!FormClose()) {
        e->ignore();
        return;
    }
    e->accept();
    Q_EMIT closed();
}

bool TfParametryPolaczenia::FormClose() {
    // A running command refuses the close. Otherwise the work files are deleted only when the
    // folder's lock can be had without a message, and that lock is released at the end of its
    // statement.
    if (!end_run()) return false;
    // A nightly run working in the folder now keeps its files.
    if (const auto held = take_work_folder(true)) delete_work_files();
    return true;
}

bool TfParametryPolaczenia::end_run() {
    // The Driver runs one command at a time: a command under way keeps the program running.
    if (busy_) return false;
    // A modem connection is ended with ModStop through the worker. Meanwhile the window is
    // disabled and busy_ is set.
    if (form_.values.connection_kind == entry::kModem) {
        const auto held = take_work_folder(true);
        busy_ = true;
        setEnabled(false);
        run_([] { return ModStop("in1"); });
        setEnabled(true);
        busy_ = false;
    }
    return true;
}

void TfParametryPolaczenia::bZapisParametrowClick() {
    save_settings(form_, settings_path());
}

// The list follows the data folder held in the form.
void TfParametryPolaczenia::RefreshBackupList() {
    lbKopieBezpieczenstwa->clear();
    lbKopieBezpieczenstwa->addItems(list_backups(form_.values.data_folder));
}

void TfParametryPolaczenia::set_running(bool running) {
    // The bar starts at 0 but is shown only by the attempt step. The wait cursor pushed here is
    // popped by the false branch, so the two calls must come in pairs.
    if (running) {
        progress_->setValue(0);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        Memo1->setPlainText(QStringLiteral("Trwa odczyt karty SD"));
        Memo1->show();
    } else {
        progress_->hide();
        Memo1->hide();
        QApplication::restoreOverrideCursor();
    }
    set_commands_enabled(!running);
}

void TfParametryPolaczenia::set_commands_enabled(bool enabled) {
    // busy_ follows the commands' state whatever happens below.
    busy_ = !enabled;
    if (!enabled) {
        // Already frozen: the first freeze's list stands, so a nested freeze changes nothing.
        if (!frozen_.empty()) return;
        // Enabled direct children of the page are disabled and remembered. The status line, the
        // bar and, while detecting, the button that stops detection are left alone. Controls that
        // were already disabled are skipped, so enabling again restores only what was frozen.
        for (QWidget* w : page_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if ((w == bWykryj && detecting_) || w == Memo1 || w == progress_ || !w->isEnabled())
                continue;
            frozen_.push_back(w);
            w->setEnabled(false);
        }
        return;
    }
    for (QWidget* w : frozen_)
        w->setEnabled(true);
    frozen_.clear();
    // The channel group goes back to its rule's state, which show_form held off while the commands
    // were frozen.
    GrupaKanal->setEnabled(form_.values.channels_enabled);
}

int TfParametryPolaczenia::run_command(const std::function<int()>& command) {
    // The state found on entry is restored afterwards. Inside another busy command, the controls
    // stay frozen and busy_ stays true after this command.
    const bool was_busy = busy_;
    set_commands_enabled(false);
    const int result = run_(command);
    set_commands_enabled(!was_busy);
    return result;
}

bool TfParametryPolaczenia::stopped_by(const std::optional<FileFailure>& failure) {
    // True when a setup-file failure stopped the path and its message was shown.
    if (!failure) return false;
    show_message_(this, QString::fromLatin1(kCaptionWarning), setup_failure_text(*failure));
    return true;
}

void TfParametryPolaczenia::bBackupClick() {
    // The lock is held for the whole backup and released before the list, the viewer and the
    // message.
    if (busy_) return;
    auto held = take_work_folder();
    if (!held) return;
    // Set by the running step, so the cursor and status line are undone only when they were set.
    bool running = false;
    BackupFlow::Steps steps;
    steps.running = [this, &running] {
        running = true;
        show_form();  // an empty data folder has become ~/Tavrinex
        set_running(true);
    };
    steps.attempt = [this] { progress_->show(); };
    steps.after_success = offsite_step([this](int percent) {
        // Progress that arrives after the backup has ended is ignored.
        if (!busy_) return;
        Memo1->setPlainText(QString::fromLatin1(kOffsiteCaption));
        OffsiteSection::show_progress(progress_, percent);
    });
    const BackupOutcome outcome = BackupFlow(run_, steps).run(form_, record_);
    // The bar's text format goes back to its default before the next command.
    progress_->resetFormat();
    backup_result_ = outcome.result;
    show_form();
    if (running) set_running(false);
    held.reset();
    if (outcome.refresh_list) {
        RefreshBackupList();
        launch_viewer(form_.values.viewer_path, outcome.result_path);
    }
    // Shown last: a message nobody answers holds neither the modem line nor the log line.
    show_message_(this, outcome.message.caption, outcome.message.text);
}

void TfParametryPolaczenia::bTestPolaczeniaClick() {
    if (busy_) return;
    auto held = take_work_folder();
    if (!held) return;
    // The test disables the commands too: the Driver runs one command at a time.
    const ActionMessage message = test_connection(
        form_, record_, [this](const std::function<int()>& c) { return run_command(c); });
    // Released before the form is shown and the message waits for an answer.
    held.reset();
    show_form();
    show_message_(this, message.caption, message.text);
}

void TfParametryPolaczenia::set_detecting(bool detecting, const QString& port) {
    // detecting_ is set before the commands are frozen, so set_commands_enabled leaves the detect
    // button usable as the stop button.
    detecting_ = detecting;
    set_commands_enabled(!detecting);
    bWykryj->setText(detecting ? QStringLiteral("Przerwij") : QString::fromLatin1(kDetectButton));
    bWykryj->setEnabled(true);
    if (detecting) {
        // The range is 0..1 until the first try reports the count. It is put back to 0..100
        // afterwards for the other commands.
        progress_->setRange(0, 1);
        progress_->setValue(0);
        progress_->show();
        Memo1->setPlainText(QStringLiteral("Wykrywanie urządzenia: %1").arg(port));
        Memo1->show();
        QApplication::setOverrideCursor(Qt::BusyCursor);
    } else {
        progress_->hide();
        progress_->setRange(0, 100);
        Memo1->hide();
        QApplication::restoreOverrideCursor();
    }
}

void TfParametryPolaczenia::show_detect_try(int index, int count, bool finished,
                                            const QString& text) {
    // Queued calls that arrive after detection has ended are dropped. A running try shows index -
    // 1 done and a finished try shows index done: try 3 of 18 shows 2 of 18 with its text, then 3
    // of 18.
    if (!detecting_) return;
    progress_->setRange(0, count);
    progress_->setValue(finished ? index : index - 1);
    if (!finished) Memo1->setPlainText(text);
}

void TfParametryPolaczenia::bWykryjClick() {
    // Reached by a click handled while detect_device below is still running. The click asks the
    // detection to stop, and the button stays disabled until set_detecting(false) enables it
    // again.
    if (detecting_) {
        // Taken by the worker before its next try.
        cancel_detect_ = true;
        bWykryj->setEnabled(false);
        return;
    }
    if (busy_) return;
    // Each detection starts uncancelled.
    cancel_detect_ = false;
    set_detecting(true, detect_request(form_).port);
    // Called on the worker: the window hears of each try through its event loop.
    auto progress = [this](const TavrinexDetectTry& t) {
        // The try's fields and text are copied into the queued call, which runs on the window's
        // thread and never reads t.
        const int index = int(t.index), count = int(t.count);
        const bool finished = t.finished != 0;
        QMetaObject::invokeMethod(
            this,
            [this, index, count, finished, text = try_text(t)] {
                show_detect_try(index, count, finished, text);
            },
            Qt::QueuedConnection);
    };
    // The form is changed here only when the device was found on the port the form still names.
    const DetectOutcome outcome = detect_device(form_, run_, progress, cancel_detect_);
    set_detecting(false);
    show_form();
    show_message_(this, outcome.message.caption, outcome.message.text);
}

void TfParametryPolaczenia::dDalejClick() {
    if (busy_) return;
    auto held = take_work_folder();
    if (!held) return;
    // The record is brought up to date from the form before the queries use it.
    record_ = report_record(form_, record_);
    // The queries run on the worker: the window keeps painting but takes no input meanwhile.
    busy_ = true;
    setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const DeviceQueries queries = query_device(form_, record_, run_);
    QApplication::restoreOverrideCursor();
    setEnabled(true);
    busy_ = false;
    held.reset();
    show_form();  // an empty data folder has become the current folder
    // The queried device is kept for write_report_setup_files.
    report_device_ = queries.device;
    // When every query succeeded, the range dialog comes next. Otherwise a setup failure ends at
    // its message. Any other failure asks whether to go on to the report viewer (yes) or end the
    // application (no).
    if (queries.failed == FailedQuery::none) {
        Q_EMIT rangeDialogRequested();
        return;
    }
    // No query ran on files of an earlier command: the path stops at the message.
    if (stopped_by(queries.setup_failure)) return;
    // The first query that fails ends the path: the others would fail in the same way.
    if (ask_(this, QString::fromLatin1(kCaptionWarning),
             no_device_question(queries.error, queries.hint)))
        Q_EMIT reportViewerRequested();
    else
        Q_EMIT applicationEndRequested();
}

void TfParametryPolaczenia::write_report_setup_files() {
    // Writes the set-up files for the device of the last queries, under the folder's lock. Any
    // failure is shown after the form.
    const auto held = take_work_folder();
    if (!held) return;
    const auto failure = write_setup_files(form_, record_, report_device_.device_number);
    show_form();
    stopped_by(failure);
}

void TfParametryPolaczenia::lbKopieBezpieczenstwaDblClick() {
    const QListWidgetItem* item = lbKopieBezpieczenstwa->currentItem();
    // Does nothing when no item is current or the list is disabled during a command.
    if (!item || !lbKopieBezpieczenstwa->isEnabled()) return;
    launch_viewer(form_.values.viewer_path, item->text());
}

void TfParametryPolaczenia::bKatalogClick() {
    // The work folder is no place to start from: the data folder when it exists, else home.
    const QString data = form_.values.data_folder;
    // A cancelled dialog returns an empty folder and changes nothing. A new folder also refreshes
    // the backup list.
    const QString folder = QFileDialog::getExistingDirectory(
        this, QString(), QFileInfo(data).isDir() ? data : QDir::homePath(),
        QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (folder.isEmpty()) return;
    form_.values.data_folder = folder;
    show_form();
    RefreshBackupList();
}

void TfParametryPolaczenia::bLustranaClick() {
    const QString viewer = choose_viewer(this, form_.values.viewer_path);
    // An empty choice keeps the viewer as it was.
    if (viewer.isEmpty()) return;
    form_.values.viewer_path = viewer;
    show_form();
}

}  // namespace tx::app

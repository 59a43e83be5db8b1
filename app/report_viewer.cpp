// SPDX-License-Identifier: MIT
#include "app/report_viewer.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QtConcurrent>

#include "app/cd_burn.h"
#include "app/report_file.h"
#include "app/work_files.h"

namespace tx::app {

namespace {

// The window's starting size in pixels and the point size used when a font reports none.
constexpr int kWidth = 800, kHeight = 600;
constexpr int kDefaultFontSize = 10;
const char* const kTextFilter = "Plik tekstowy (*.txt)";

// Returns an empty string when the dialog is cancelled, which the caller treats as "do nothing"; a
// name typed without a suffix gets "TXT" appended by the dialog.
QString save_dialog(QWidget* parent, const QString& suggested) {
    QFileDialog dialog(parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QString::fromLatin1(kTextFilter));
    dialog.setDefaultSuffix(QStringLiteral("TXT"));
    dialog.setDirectory(QDir::current());
    dialog.selectFile(suggested);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
}

// Only an existing file can be chosen; cancelling gives an empty string.
QString open_dialog(QWidget* parent) {
    QFileDialog dialog(parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QString::fromLatin1(kTextFilter));
    dialog.setDirectory(QDir::current());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
}

// Only monospaced fonts are offered; nullopt on cancel, so the caller keeps its current font.
std::optional<QFont> font_dialog(QWidget* parent, const QFont& current) {
    bool ok = false;
    const QFont font =
        QFontDialog::getFont(&ok, current, parent, QString(),
                             QFontDialog::MonospacedFonts | QFontDialog::DontUseNativeDialog);
    if (!ok) return std::nullopt;
    return font;
}

void message_box(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                 const QString& text) {
    QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
    box.exec();
}

// Returns true only for Yes; any other way of closing the box gives false.
bool question(QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
                    parent);
    return box.exec() == QMessageBox::Yes;
}

}  // namespace

// The real dialogs, which set_dialogs can replace with others.
ViewerDialogs standard_viewer_dialogs() {
    return {save_dialog, open_dialog, font_dialog, question, message_box};
}

namespace {

// Asks what the family actually resolves to, not what was requested.
bool is_fixed_pitch(const QString& family) {
    return QFontInfo(QFont(family)).fixedPitch();
}

// The system's fixed-pitch family when it resolves to one (an alias may name a font that is
// not), else the first installed one.
QString fixed_pitch_family() {
    const QString system = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    if (is_fixed_pitch(system)) return system;
    for (const QString& family : QFontDatabase::families()) {
        if (is_fixed_pitch(family)) return family;
    }
    // When no installed family is fixed-pitch, the system family is returned anyway.
    return system;
}

}  // namespace

// The family is replaced only when the given font does not resolve to fixed pitch. A size of zero
// or less, as reported by a pixel-sized font, becomes 10, and the size is then clamped to 6..16:
// 20 gives 16 and 4 gives 6.
QFont report_font(QFont font) {
    if (!QFontInfo(font).fixedPitch()) font.setFamily(fixed_pitch_family());
    font.setFixedPitch(true);
    font.setStyleHint(QFont::Monospace);
    const int size = font.pointSize() > 0 ? font.pointSize() : kDefaultFontSize;
    font.setPointSize(qBound(kSmallestFontSize, size, kLargestFontSize));
    return font;
}

// end_ starts as a no-op, so a close that is answered Yes still works before set_ending is called.
TfMain::TfMain(QWidget* parent)
    : QMainWindow(parent), dialogs_(standard_viewer_dialogs()), end_([] {}) {
    setObjectName(QStringLiteral("fMain"));
    setWindowTitle(QStringLiteral("Raport okresowy"));
    resize(kWidth, kHeight);
    // Goes through report_font so that the starting font follows the same rules as one chosen
    // later.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSize(kDefaultFontSize);
    font_ = report_font(fixed);

    client_ = new QWidget(this);
    setCentralWidget(client_);
    // The children are placed by hand rather than by a layout, so each resize of the client area
    // goes through eventFilter to FormResize.
    client_->installEventFilter(this);
    reRaportOkresowy = new QPlainTextEdit(client_);
    reRaportOkresowy->setObjectName(QStringLiteral("reRaportOkresowy"));
    reRaportOkresowy->setReadOnly(true);
    reRaportOkresowy->setLineWrapMode(QPlainTextEdit::NoWrap);
    reRaportOkresowy->setFont(font_);
    // The text area and the notice stay hidden until a report is shown.
    reRaportOkresowy->hide();
    stOdczyt = new QLabel(QStringLiteral("...TRWA ODCZYT DANYCH Z KASY..."), client_);
    stOdczyt->setObjectName(QStringLiteral("stOdczyt"));
    stOdczyt->setFrameStyle(QFrame::Panel | QFrame::Raised);
    stOdczyt->setAlignment(Qt::AlignCenter);
    QFont bold = stOdczyt->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 4);
    stOdczyt->setFont(bold);
    stOdczyt->adjustSize();
    // Leaves 40 by 20 pixels of padding around the notice's text.
    stOdczyt->resize(stOdczyt->width() + 40, stOdczyt->height() + 20);
    stOdczyt->hide();
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("StatusBar1"));
    statusBar()->addWidget(status_, 1);
    create_commands();
    // burn_finished runs on the GUI thread once the background burn returns.
    connect(&burn_watcher_, &QFutureWatcher<int>::finished, this, &TfMain::burn_finished);
}

void TfMain::create_commands() {
    QMenu* menu = menuBar()->addMenu(QStringLiteral("Raport okresowy"));
    QToolBar* tools = addToolBar(QStringLiteral("Raport okresowy"));
    tools->setObjectName(QStringLiteral("ToolBar1"));
    tools->setMovable(false);
    // Each command is one QAction in both the menu and the tool bar, so enabling or disabling it
    // affects both places.
    auto command = [&](const char* name, const char* caption, QStyle::StandardPixmap icon,
                       void (TfMain::*handler)()) {
        auto* action = menu->addAction(style()->standardIcon(icon), QString::fromUtf8(caption));
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, handler);
        tools->addAction(action);
        return action;
    };
    Odczytaj1 = command("Odczytaj1", "Generacja raportu z podłączonej kasy",
                        QStyle::SP_BrowserReload, &TfMain::Odczytaj1Click);
    menu->addSeparator();
    tools->addSeparator();
    Wydruk2 = command("Wydruk2", "Wydruk", QStyle::SP_FileIcon, &TfMain::Wydruk2Click);
    Zapis1 = command("Zapis1", "Zapis na dysk CD", QStyle::SP_DriveCDIcon, &TfMain::Zapis1Click);
    ZapisnadyskCD1 = command("ZapisnadyskCD1", "Zapis na dysk", QStyle::SP_DialogSaveButton,
                             &TfMain::ZapisnadyskCD1Click);
    menu->addSeparator();
    tools->addSeparator();
    Ustawienia1 = command("Ustawienia1", "Czcionka ", QStyle::SP_FileDialogDetailedView,
                          &TfMain::Ustawienia1Click);
    Odczytzdysku1 = command("Odczytzdysku1", "Przeglądanie zapisanych raportów",
                            QStyle::SP_DialogOpenButton, &TfMain::Odczytzdysku1Click);
    menu->addSeparator();
    Wyj1 = menu->addAction(QStringLiteral("Wyjście z programu"));
    Wyj1->setObjectName(QStringLiteral("Wyj1"));
    connect(Wyj1, &QAction::triggered, this, &TfMain::Wyj1Click);
    // Print and both save commands start disabled; the first enable_commands(true) turns them on.
    for (QAction* a : {Wydruk2, Zapis1, ZapisnadyskCD1})
        a->setEnabled(false);
}

void TfMain::enable_commands(bool enabled) {
    // The requested state is remembered so that the start and end of a burn can recompute Zapis1
    // without changing the other commands.
    commands_enabled_ = enabled;
    for (QAction* a : {Odczytaj1, Wydruk2, ZapisnadyskCD1, Ustawienia1, Odczytzdysku1, Wyj1})
        a->setEnabled(enabled);
    // The CD command stays off while a burn runs, whatever state is requested.
    Zapis1->setEnabled(enabled && !burning_);
}

void TfMain::show_report(const QString& title, const QString& file_name) {
    status_->setText(title);
    report_file_ = file_name;
    // The notice stands for the reading of the report from the device.
    enable_commands(false);
    reRaportOkresowy->hide();
    stOdczyt->show();
    // No event loop runs between show and hide, so repaint draws the notice synchronously; without
    // it the notice would never appear.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    repaint();
    stOdczyt->hide();
    QApplication::restoreOverrideCursor();
    enable_commands(true);

    reRaportOkresowy->clear();
    reRaportOkresowy->setFont(font_);
    // The area is shown only when the file loaded; a missing file leaves the title in the status
    // bar and the area hidden and empty.
    if (load(report_file_path(file_name))) reRaportOkresowy->show();
}

// The text of an existing file into the area; false when there is none to show.
bool TfMain::load(const QString& path) {
    const ReportText report = read_report_text(path);
    // A missing file returns false without a message; a read error shows the file name with the
    // error text.
    if (!report.exists) return false;
    if (!report.error.isEmpty()) {
        dialogs_.message(this, QMessageBox::Warning, QStringLiteral("UWAGA"),
                         QStringLiteral("NIE MOŻNA ODCZYTAĆ PLIKU ") + QFileInfo(path).fileName() +
                             u'\n' + report.error);
        return false;
    }
    reRaportOkresowy->setPlainText(report.text);
    return true;
}

void TfMain::Odczytaj1Click() {
    hide();
    Q_EMIT mainWindowRequested();
}

void TfMain::Wydruk2Click() {
    // Printing has no effect of its own.
}

void TfMain::Zapis1Click() {
    // A second click during a burn does nothing; burning_ is set before enable_commands so Zapis1
    // is disabled at once.
    if (burning_) return;
    burning_ = true;
    enable_commands(commands_enabled_);
    // The burn runs on the thread pool with the report's path and the staging folder; its int
    // result comes back through burn_watcher_.
    burn_watcher_.setFuture(
        QtConcurrent::run(burn_report_to_cd, report_file_path(report_file_), cd_staging_folder()));
}

void TfMain::burn_finished() {
    burning_ = false;
    enable_commands(commands_enabled_);
    // The future has already finished here, so result() does not wait.
    const int result = burn_watcher_.result();
    const CdMessage m = cd_burn_message(result);
    // The icon follows m.error; cdBurnFinished is emitted only after the message call returns.
    dialogs_.message(this, m.error ? QMessageBox::Critical : QMessageBox::Information, m.caption,
                     m.text);
    Q_EMIT cdBurnFinished(result);
}

void TfMain::ZapisnadyskCD1Click() {
    const QString target = dialogs_.save_path(this, report_file_);
    // Nothing happens when the dialog is cancelled or the report file is not a regular file; only
    // a failed copy shows a warning.
    if (target.isEmpty()) return;
    const QString source = report_file_path(report_file_);
    if (source.isEmpty() || !QFileInfo(source).isFile()) return;
    if (!save_report_copy(source, target))
        dialogs_.message(this, QMessageBox::Warning, QStringLiteral("UWAGA"),
                         QStringLiteral("BŁĄD W TRAKCIE ZAPISU NA DYSK"));
}

void TfMain::Ustawienia1Click() {
    const std::optional<QFont> chosen = dialogs_.choose_font(this, font_);
    if (!chosen) return;
    // The chosen font goes through report_font, so a size outside 6..16 is clamped.
    font_ = report_font(*chosen);
    reRaportOkresowy->setFont(font_);
}

void TfMain::Odczytzdysku1Click() {
    const QString path = dialogs_.open_path(this);
    // A cancelled dialog changes nothing.
    if (path.isEmpty()) return;
    reRaportOkresowy->clear();
    reRaportOkresowy->setFont(font_);
    // Print is enabled only when the file loads; on failure the area keeps its previous visibility
    // but stays empty.
    if (load(path)) {
        Wydruk2->setEnabled(true);
        reRaportOkresowy->show();
    }
    // The status bar is cleared because an opened file comes with no title.
    status_->clear();
}

void TfMain::Wyj1Click() {
    close();
}

void TfMain::closeEvent(QCloseEvent* e) {
    // While a burn runs, the close is refused without asking; otherwise the answer decides.
    if (burning_ ||
        !dialogs_.ask(this, QStringLiteral("PYTANIE"), QStringLiteral("CZY ZAKOŃCZYĆ PROGRAM?"))) {
        e->ignore();
        return;
    }
    // The work files are deleted only after a Yes, and end_ runs after the event is accepted.
    delete_text_files();
    for (const char* name : {"ecrtbuf.txt", "in", "raport.txt"})
        delete_work_file(QString::fromLatin1(name));
    e->accept();
    end_();
}

bool TfMain::eventFilter(QObject* watched, QEvent* e) {
    // Reacts to the client area's size, which excludes the tool bar and the status bar, rather
    // than the window's.
    if (watched == client_ && e->type() == QEvent::Resize) FormResize();
    return QMainWindow::eventFilter(watched, e);
}

// The client area lies between the tool bar and the status bar.
void TfMain::FormResize() {
    const QSize client = client_->size();
    // Leaves a 5-pixel margin at the sides and 1 pixel at the top and bottom: a client of 800 by
    // 500 gives an area of 790 by 498 at (5,1).
    reRaportOkresowy->setGeometry(5, 1, client.width() - 10, client.height() - 2);
    const QRect area = reRaportOkresowy->geometry();
    // Re-centres the notice over the text area on every resize.
    stOdczyt->move(area.center() - stOdczyt->rect().center());
}

QString TfMain::status_text() const {
    return status_->text();
}

QString TfMain::report_text() const {
    return reRaportOkresowy->toPlainText();
}

bool TfMain::report_shown() const {
    // isHidden rather than isVisible, so this stays true while the window itself is hidden.
    return !reRaportOkresowy->isHidden();
}

}  // namespace tx::app

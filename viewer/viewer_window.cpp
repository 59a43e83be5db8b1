// SPDX-License-Identifier: MIT
#include "viewer/viewer_window.h"

#include <QAction>
#include <QColor>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPromise>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTextBlock>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtConcurrent>
#include <algorithm>
#include <set>

#include "viewer/tree_model.h"

namespace tx::viewer {

namespace {

// The preferred window size; fit_into shrinks it to fit the screen.
constexpr QSize kNormalSize(1180, 800);
// A title bar's height, until the window manager's real frame is known.
constexpr int kAssumedFrameHeight = 30;

// The system fixed-width font, used for the receipt header, file contents and hit fragments.
QFont fixed_font() {
    return QFontDatabase::systemFont(QFontDatabase::FixedFont);
}

QString encoding_name(common::Encoding encoding) {
    switch (encoding) {
        case common::Encoding::utf8:
            return QStringLiteral("tekst UTF-8");
        case common::Encoding::cp1250:
            return QStringLiteral("tekst CP1250");
        case common::Encoding::binary:
            return QStringLiteral("dane binarne, szesnastkowo");
    }
    return {};
}

QString or_question_mark(const QString& value) {
    return value.isEmpty() ? QStringLiteral("?") : value;
}

// Runs on a worker thread. It scans with the shared stop flag, so open_folder or the destructor
// can end the scan early, then reads the status file. The result reaches backup_scanned through
// scan_watcher_.
OpenedBackup open_backup(const std::string& folder, std::shared_ptr<std::atomic<bool>> stop) {
    OpenedBackup opened;
    opened.folder = folder;
    opened.tree = std::make_shared<BackupTree>(scan_backup(folder, stop.get()));
    opened.status = read_status(folder);
    return opened;
}

// Runs on a worker thread. When mark_length is above zero, the page is chosen by the hit's byte
// offset rather than by page number, so the highlighted bytes are on the page that gets shown.
LoadedPage load_page(int entry, const std::string& path, const FileInfo& known, int page,
                     uint64_t mark_offset, uint64_t mark_length) {
    LoadedPage loaded;
    loaded.entry = entry;
    // A file already shown keeps its encoding from page to page; one that failed is tried anew.
    loaded.file = known.path == path && known.error.isEmpty() ? known : probe_file(path);
    loaded.mark_offset = mark_offset;
    loaded.mark_length = mark_length;
    // A file that could not be probed comes back without a page; page_loaded then shows the error
    // over an empty text.
    if (!loaded.file.error.isEmpty()) return loaded;
    loaded.page =
        mark_length > 0 ? read_page_at(loaded.file, mark_offset) : read_page(loaded.file, page);
    return loaded;
}

// Runs on a worker thread. Each non-empty batch of hits becomes one future result, and a final
// batch flagged last carries the outcome; that flag is how search_results_ready learns the search
// ended. The progress range is the number of files.
void run_search(QPromise<SearchBatch>& promise, std::shared_ptr<const BackupTree> tree,
                const SearchPattern& pattern) {
    promise.setProgressRange(0, static_cast<int>(tree->files.size()));
    SearchBatch last;
    last.last = true;
    last.outcome = search_backup(
        *tree, pattern,
        [&](int done, std::vector<SearchHit>&& hits) {
            if (!hits.empty()) promise.addResult(SearchBatch{std::move(hits)});
            promise.setProgressValue(done);
        },
        [&] { return promise.isCanceled(); });
    promise.addResult(std::move(last));
}

// Progress runs from 0 to kCheckProgressMax, which also bounds the progress bar. The whole outcome
// comes back as one report at the end.
void run_check(QPromise<CheckReport>& promise, const std::string& folder) {
    promise.setProgressRange(0, kCheckProgressMax);
    CheckReport report = check_backup(
        folder, [&](int done) { promise.setProgressValue(done); },
        [&] { return promise.isCanceled(); });
    promise.addResult(std::move(report));
}

}  // namespace

// build_check_panel must run before the connect to check_progress_ below, since that connect needs
// the progress bar to exist. Likewise, build_summary must run before show_notice at the end.
ViewerWindow::ViewerWindow(QWidget* parent) : QMainWindow(parent), model_(new TreeModel(this)) {
    setWindowTitle(QStringLiteral("Tavrinex – przeglądarka kopii bezpieczeństwa"));
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    build_summary();
    layout->addWidget(summary_);
    layout->addWidget(build_search_bar());

    tree_view_ = new QTreeView;
    tree_view_->setObjectName(QStringLiteral("tree"));
    tree_view_->setModel(model_);
    tree_view_->setUniformRowHeights(true);
    tree_view_->setIndentation(14);
    // The last section does not stretch; the name column takes the spare width, so size, date and
    // check keep fixed widths.
    tree_view_->header()->setStretchLastSection(false);
    tree_view_->header()->setSectionResizeMode(TreeModel::kName, QHeaderView::Stretch);
    tree_view_->header()->setMinimumSectionSize(40);
    tree_view_->setColumnWidth(TreeModel::kSize, 70);
    tree_view_->setColumnWidth(TreeModel::kModified, 125);
    tree_view_->setColumnWidth(TreeModel::kCheck, 90);
    // Shown once a check has something to say.
    tree_view_->setColumnHidden(TreeModel::kCheck, true);

    hit_list_ = new QTreeWidget;
    hit_list_->setObjectName(QStringLiteral("hits"));
    hit_list_->setHeaderLabels(
        {QStringLiteral("Plik"), QStringLiteral("Wiersz"), QStringLiteral("Fragment")});
    hit_list_->setRootIsDecorated(false);
    hit_list_->setUniformRowHeights(true);
    hit_list_->setColumnWidth(0, 260);
    hit_list_->setColumnWidth(1, 60);
    hit_list_->hide();

    auto* horizontal = new QSplitter(Qt::Horizontal);
    horizontal->addWidget(tree_view_);
    horizontal->addWidget(build_content());
    horizontal->setStretchFactor(1, 1);
    horizontal->setSizes({470, 690});
    // Tree plus contents on top, then search hits, then the check panel, sharing height 3:1:1. The
    // lower two start hidden.
    vertical_ = new QSplitter(Qt::Vertical);
    vertical_->addWidget(horizontal);
    vertical_->addWidget(hit_list_);
    vertical_->addWidget(build_check_panel());
    vertical_->setStretchFactor(0, 3);
    vertical_->setStretchFactor(1, 1);
    vertical_->setStretchFactor(2, 1);
    layout->addWidget(vertical_, 1);
    setCentralWidget(central);
    build_menu();
    // A label, not a status message: hovering over the menu would clear a message.
    counts_ = new QLabel;
    counts_->setObjectName(QStringLiteral("counts"));
    statusBar()->addWidget(counts_, 1);

    // The watchers are members of the window, so their signals are handled on the GUI thread.
    connect(&scan_watcher_, &QFutureWatcher<OpenedBackup>::finished, this,
            &ViewerWindow::backup_scanned);
    connect(&page_watcher_, &QFutureWatcher<LoadedPage>::finished, this,
            &ViewerWindow::page_loaded);
    connect(&search_watcher_, &QFutureWatcher<SearchBatch>::resultsReadyAt, this,
            &ViewerWindow::search_results_ready);
    connect(&search_watcher_, &QFutureWatcher<SearchBatch>::progressValueChanged, this,
            [this](int done) {
                // The hit count here is what search_results_ready has added so far.
                search_status_->setText(QStringLiteral("Przeszukano plików: %1 z %2, trafień: %3")
                                            .arg(done)
                                            .arg(search_watcher_.progressMaximum())
                                            .arg(hits_.size()));
            });
    connect(&check_watcher_, &QFutureWatcher<CheckReport>::progressValueChanged, check_progress_,
            &QProgressBar::setValue);
    connect(&check_watcher_, &QFutureWatcher<CheckReport>::finished, this,
            &ViewerWindow::check_done);
    // The selection model exists only after setModel, which is why this connect comes after it.
    connect(tree_view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &ViewerWindow::tree_selection_changed);
    connect(hit_list_, &QTreeWidget::currentItemChanged, this, &ViewerWindow::hit_chosen);
    resize(kNormalSize);
    // The real frame height is unknown before showing, so an assumed title bar height is used;
    // showEvent corrects it.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        fit_into(screen->availableGeometry(), kAssumedFrameHeight);
    show_notice(QStringLiteral("Nie wybrano folderu kopii: Plik → Otwórz folder kopii…"));
}

// Caps the size at kNormalSize and at the available area minus the frame, never below the minimum
// size hint, then centres the window. If the title bar would sit above the top edge, the window
// moves down by the frame height. Example: available 1280×720 with frame 30 gives 1180×690.
void ViewerWindow::fit_into(const QRect& available, int frame_height) {
    const QSize size(std::min(kNormalSize.width(), available.width()),
                     std::min(kNormalSize.height(), available.height() - frame_height));
    resize(size.expandedTo(minimumSizeHint()));
    move(available.center() - rect().center());
    if (y() - frame_height < available.top()) move(x(), available.top() + frame_height);
}

// The window manager's frame is known once the window is shown: fit the frame, not the page.
void ViewerWindow::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    // fitted_ limits this to the first show, so later restores keep the user's size.
    if (fitted_) return;
    fitted_ = true;
    // The zero-delay timer runs after the show, once frameGeometry includes the real frame. The
    // window is refitted only when the framed window is taller than the available area.
    QTimer::singleShot(0, this, [this] {
        const QScreen* s = screen();
        const int frame = frameGeometry().height() - height();
        if (s && frame > 0 && frameGeometry().height() > s->availableGeometry().height())
            fit_into(s->availableGeometry(), frame);
    });
}

ViewerWindow::~ViewerWindow() {
    // The workers hold their own copies of what they read; only let none outlive the window.
    if (scan_stop_) *scan_stop_ = true;
    // The scan has no promise and stops only through its flag. Searches and checks stop through
    // cancellation; waitForDone then blocks until every global pool task, including page loads,
    // has returned.
    search_watcher_.cancel();
    check_watcher_.cancel();
    QThreadPool::globalInstance()->waitForDone();
}

// The folder line spans both columns; the receipt header sits in a framed fixed-font box on the
// left, with date, reports and notes stacked on the right.
void ViewerWindow::build_summary() {
    summary_ = new QGroupBox(QStringLiteral("Kopia bezpieczeństwa (STATUS.TXT)"));
    summary_->setObjectName(QStringLiteral("summary"));
    auto* grid = new QGridLayout(summary_);
    summary_folder_ = new QLabel;
    summary_folder_->setObjectName(QStringLiteral("summaryFolder"));
    summary_folder_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    summary_header_ = new QLabel;
    summary_header_->setObjectName(QStringLiteral("summaryHeader"));
    summary_header_->setFont(fixed_font());
    summary_header_->setFrameShape(QFrame::StyledPanel);
    summary_header_->setMargin(4);
    summary_header_->setTextFormat(Qt::PlainText);
    summary_header_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    summary_header_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    summary_time_ = new QLabel;
    summary_time_->setObjectName(QStringLiteral("summaryTime"));
    summary_reports_ = new QLabel;
    summary_reports_->setObjectName(QStringLiteral("summaryReports"));
    summary_note_ = new QLabel;
    summary_note_->setObjectName(QStringLiteral("summaryNote"));
    summary_note_->setWordWrap(true);
    summary_note_->setStyleSheet(QStringLiteral("color: #a00000"));
    for (QLabel* label : {summary_folder_, summary_time_, summary_reports_, summary_note_}) {
        // Plain text, so names from disk or from STATUS.TXT are never interpreted as rich text.
        label->setTextFormat(Qt::PlainText);
    }
    auto* facts = new QVBoxLayout;
    facts->addWidget(summary_time_);
    facts->addWidget(summary_reports_);
    facts->addWidget(summary_note_);
    facts->addStretch(1);
    grid->addWidget(summary_folder_, 0, 0, 1, 2);
    grid->addWidget(summary_header_, 1, 0);
    grid->addLayout(facts, 1, 1);
    grid->setColumnStretch(1, 1);
}

// Search and check buttons start disabled; backup_scanned enables them once a tree without an
// error is loaded.
QWidget* ViewerWindow::build_search_bar() {
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    search_edit_ = new QLineEdit;
    search_edit_->setObjectName(QStringLiteral("searchEdit"));
    search_edit_->setPlaceholderText(
        QStringLiteral("numer paragonu, data, kwota… (wielkość liter bez znaczenia)"));
    search_button_ = new QPushButton(QStringLiteral("Szukaj"));
    search_button_->setObjectName(QStringLiteral("searchButton"));
    stop_button_ = new QPushButton(QStringLiteral("Przerwij"));
    stop_button_->setObjectName(QStringLiteral("stopButton"));
    stop_button_->setEnabled(false);
    search_status_ = new QLabel;
    search_status_->setObjectName(QStringLiteral("searchStatus"));
    row->addWidget(new QLabel(QStringLiteral("Szukaj w całej kopii:")));
    row->addWidget(search_edit_, 2);
    row->addWidget(search_button_);
    row->addWidget(stop_button_);
    row->addWidget(search_status_, 1);
    check_button_ = new QPushButton(QStringLiteral("Sprawdź kopię"));
    check_button_->setObjectName(QStringLiteral("checkButton"));
    check_button_->setToolTip(
        QStringLiteral("Porównuje pliki kopii z sumami kontrolnymi zapisanymi przy kopiowaniu"));
    check_button_->setEnabled(false);
    row->addWidget(check_button_);
    connect(check_button_, &QPushButton::clicked, this, &ViewerWindow::start_check);
    connect(search_edit_, &QLineEdit::returnPressed, this, &ViewerWindow::start_search);
    connect(search_button_, &QPushButton::clicked, this, &ViewerWindow::start_search);
    connect(stop_button_, &QPushButton::clicked, this, &ViewerWindow::stop_search);
    search_button_->setEnabled(false);
    return bar;
}

QWidget* ViewerWindow::build_content() {
    auto* panel = new QWidget;
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    file_label_ = new QLabel;
    file_label_->setObjectName(QStringLiteral("fileLabel"));
    file_label_->setTextFormat(Qt::PlainText);
    file_label_->setWordWrap(true);
    content_ = new QPlainTextEdit;
    content_->setObjectName(QStringLiteral("content"));
    content_->setReadOnly(true);
    content_->setLineWrapMode(QPlainTextEdit::NoWrap);
    content_->setFont(fixed_font());
    content_->setUndoRedoEnabled(false);
    content_->setPlaceholderText(
        QStringLiteral("Wybierz plik w drzewie albo trafienie wyszukiwania."));

    page_bar_ = new QWidget;
    page_bar_->setObjectName(QStringLiteral("pageBar"));
    auto* pages = new QHBoxLayout(page_bar_);
    pages->setContentsMargins(0, 0, 0, 0);
    previous_page_ = new QToolButton;
    previous_page_->setObjectName(QStringLiteral("previousPage"));
    previous_page_->setArrowType(Qt::LeftArrow);
    previous_page_->setToolTip(QStringLiteral("Poprzednia strona"));
    next_page_ = new QToolButton;
    next_page_->setObjectName(QStringLiteral("nextPage"));
    next_page_->setArrowType(Qt::RightArrow);
    next_page_->setToolTip(QStringLiteral("Następna strona"));
    page_spin_ = new QSpinBox;
    page_spin_->setObjectName(QStringLiteral("pageSpin"));
    // Without keyboard tracking, a typed page number loads once when editing ends, not once per
    // digit.
    page_spin_->setKeyboardTracking(false);
    page_label_ = new QLabel;
    page_label_->setObjectName(QStringLiteral("pageLabel"));
    pages->addWidget(new QLabel(QStringLiteral("Strona")));
    pages->addWidget(previous_page_);
    pages->addWidget(page_spin_);
    pages->addWidget(next_page_);
    pages->addWidget(page_label_, 1);
    column->addWidget(file_label_);
    column->addWidget(content_, 1);
    column->addWidget(page_bar_);
    page_bar_->hide();
    // change_page ignores out-of-range and same-page requests, so the arrows and the spin box can
    // call it freely.
    connect(previous_page_, &QToolButton::clicked, this,
            [this] { change_page(shown_.page.index - 1); });
    connect(next_page_, &QToolButton::clicked, this,
            [this] { change_page(shown_.page.index + 1); });
    // The spin box counts pages from 1, while pages are numbered from 0.
    connect(page_spin_, &QSpinBox::valueChanged, this,
            [this](int value) { change_page(value - 1); });
    return panel;
}

void ViewerWindow::build_menu() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&Plik"));
    QAction* open = file->addAction(QStringLiteral("&Otwórz folder kopii…"));
    open->setShortcut(QKeySequence::Open);
    connect(open, &QAction::triggered, this, &ViewerWindow::choose_folder);
    QAction* find = file->addAction(QStringLiteral("&Szukaj"));
    find->setShortcut(QKeySequence::Find);
    connect(find, &QAction::triggered, this, [this] {
        search_edit_->setFocus();
        search_edit_->selectAll();
    });
    check_action_ = file->addAction(QStringLiteral("Sprawdź &kopię"));
    check_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    check_action_->setEnabled(false);
    connect(check_action_, &QAction::triggered, this, &ViewerWindow::start_check);
    file->addSeparator();
    QAction* quit = file->addAction(QStringLiteral("&Zakończ"));
    quit->setShortcut(QKeySequence::Quit);
    connect(quit, &QAction::triggered, this, &QWidget::close);
}

QWidget* ViewerWindow::build_check_panel() {
    check_panel_ = new QGroupBox(QStringLiteral("Sprawdzenie kopii z sumami kontrolnymi"));
    check_panel_->setObjectName(QStringLiteral("checkPanel"));
    auto* column = new QVBoxLayout(check_panel_);
    auto* row = new QHBoxLayout;
    check_progress_ = new QProgressBar;
    check_progress_->setObjectName(QStringLiteral("checkProgress"));
    check_progress_->setRange(0, kCheckProgressMax);
    check_stop_ = new QPushButton(QStringLiteral("Przerwij sprawdzanie"));
    check_stop_->setObjectName(QStringLiteral("checkStop"));
    check_stop_->setEnabled(false);
    row->addWidget(check_progress_, 1);
    row->addWidget(check_stop_);
    check_summary_ = new QLabel;
    check_summary_->setObjectName(QStringLiteral("checkSummary"));
    check_summary_->setTextFormat(Qt::PlainText);
    check_summary_->setWordWrap(true);
    check_list_ = new QTreeWidget;
    check_list_->setObjectName(QStringLiteral("checkList"));
    check_list_->setHeaderLabels({QStringLiteral("Plik"), QStringLiteral("Wynik")});
    check_list_->setRootIsDecorated(false);
    check_list_->setUniformRowHeights(true);
    check_list_->setColumnWidth(0, 420);
    column->addLayout(row);
    column->addWidget(check_summary_);
    column->addWidget(check_list_, 1);
    check_panel_->hide();
    connect(check_stop_, &QPushButton::clicked, this, &ViewerWindow::stop_check);
    connect(check_list_, &QTreeWidget::currentItemChanged, this, &ViewerWindow::problem_chosen);
    return check_panel_;
}

void ViewerWindow::choose_folder() {
    // folder_ holds bytes in the local file encoding; decodeName and encodeName convert between
    // those bytes and the dialog's QString.
    QString start = folder_.empty() ? QString() : QFile::decodeName(folder_.c_str());
    QString chosen = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Folder kopii bezpieczeństwa"), start,
        QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly | QFileDialog::DontUseNativeDialog);
    // A cancelled dialog returns an empty string and leaves the current folder open.
    if (!chosen.isEmpty()) open_folder(QFile::encodeName(chosen).toStdString());
}

// Used while no backup summary exists; only the folder line keeps text.
void ViewerWindow::show_notice(const QString& text) {
    summary_folder_->setText(text);
    summary_header_->hide();
    summary_time_->clear();
    summary_reports_->clear();
    summary_note_->clear();
}

bool ViewerWindow::scanning() const {
    return scan_watcher_.isRunning();
}

bool ViewerWindow::searching() const {
    return search_running_;
}

bool ViewerWindow::loading() const {
    return page_watcher_.isRunning();
}

// Stops the search and the check before anything of the old folder is cleared. The empty future
// detaches page_watcher_, so a page still loading for the old folder never reaches the view;
// page_loaded's result check covers the empty future.
void ViewerWindow::open_folder(const std::string& folder) {
    stop_search();
    reset_check();
    hits_.clear();
    hit_list_->clear();
    hit_list_->hide();
    search_status_->clear();
    folder_ = folder;
    tree_.reset();
    scanned_.reset();
    model_->set_tree(nullptr);
    page_watcher_.setFuture(QFuture<LoadedPage>());
    shown_ = LoadedPage{};
    content_->clear();
    file_label_->clear();
    page_bar_->hide();
    search_button_->setEnabled(false);
    setWindowTitle(QStringLiteral("Tavrinex – kopia %1").arg(common::decode_name(folder)));
    show_notice(QStringLiteral("Wczytywanie folderu %1…").arg(common::decode_name(folder)));
    counts_->setText(QStringLiteral("Wczytywanie listy plików…"));
    // The previous scan is told to stop before a fresh flag is made. Each scan holds its own flag,
    // so the new one is not stopped by the old.
    if (scan_stop_) *scan_stop_ = true;
    scan_stop_ = std::make_shared<std::atomic<bool>>(false);
    // Replacing the watched future means only the latest scan's finish calls backup_scanned.
    scan_watcher_.setFuture(QtConcurrent::run(open_backup, folder, scan_stop_));
}

void ViewerWindow::backup_scanned() {
    OpenedBackup opened = scan_watcher_.result();
    // tree_ is what the model shows and may later be replaced by a marked tree with missing
    // entries. scanned_ keeps the plain scan that show_check rebuilds marks from.
    tree_ = opened.tree;
    scanned_ = tree_;
    model_->set_tree(tree_);
    // Only the top-level folders are opened; deeper ones stay collapsed.
    for (int row = 0; row < model_->rowCount(); ++row)
        tree_view_->expand(model_->index(row, 0));
    show_summary(opened);
    // A tree with a read error leaves search and check disabled.
    search_button_->setEnabled(tree_->error.isEmpty());
    check_button_->setEnabled(tree_->error.isEmpty());
    check_action_->setEnabled(tree_->error.isEmpty());
    update_counts();
    Q_EMIT backup_opened();
}

void ViewerWindow::show_summary(const OpenedBackup& opened) {
    const StatusSummary& status = opened.status;
    QString folder = common::decode_name(opened.folder);
    summary_folder_->setText(QStringLiteral("Folder kopii: %1").arg(folder));
    QStringList notes;
    if (!tree_->error.isEmpty()) {
        notes << QStringLiteral("Nie można odczytać folderu kopii: %1").arg(tree_->error);
    }
    // Without STATUS.TXT, the notes explain why and the header, time and report lines are cleared.
    if (!status.found) {
        QString where = status.path.empty() ? QString() : common::decode_name(status.path);
        notes << QStringLiteral("Brak podsumowania: nie można odczytać pliku STATUS.TXT %1 (%2)")
                     .arg(where, status.error);
        summary_header_->hide();
        summary_time_->clear();
        summary_reports_->clear();
    } else {
        summary_header_->setText(status.header.isEmpty()
                                     ? QStringLiteral("(brak nagłówka paragonu)")
                                     : status.header.join(u'\n'));
        summary_header_->show();
        summary_time_->setText(
            QStringLiteral("Kopia wykonana: %1, godz. %2")
                .arg(or_question_mark(status.date), or_question_mark(status.time)));
        // An empty or blank value becomes "?", which is then shown as "nie wiadomo ile".
        QString remaining = or_question_mark(status.remaining.trimmed());
        summary_reports_->setText(
            QStringLiteral("Raporty dobowe zapisane w kasie: %1\nMożna jeszcze zapisać: %2")
                .arg(or_question_mark(status.reports),
                     remaining == u"?" ? QStringLiteral("nie wiadomo ile") : remaining));
        // Compares the last path part of the folder named in STATUS.TXT with the opened folder. A
        // different name adds a note; an empty name adds none.
        QString described = last_path_part(status.backup_folder);
        QString opened_name = last_path_part(folder);
        if (!described.isEmpty() && described != opened_name) {
            notes << QStringLiteral("STATUS.TXT opisuje ostatnią kopię (%1), nie otwarty folder.")
                         .arg(described);
        }
        // Fewer than five data lines marks the status file as incomplete.
        if (status.data_lines < 5) {
            notes << QStringLiteral("STATUS.TXT jest niepełny (wierszy danych: %1 z 5).")
                         .arg(status.data_lines);
        }
    }
    summary_note_->setText(notes.join(u'\n'));
}

void ViewerWindow::update_counts() {
    if (!tree_) return;
    QString text = QStringLiteral("Plików: %1, folderów: %2")
                       .arg(grouped_number(tree_->files.size()), grouped_number(tree_->folders));
    if (tree_->unreadable > 0) {
        text += QStringLiteral("; nieczytelnych folderów: %1").arg(tree_->unreadable);
    }
    if (tree_->skipped > 0) {
        text += QStringLiteral("; pominięto innych elementów (dowiązań, urządzeń): %1")
                    .arg(tree_->skipped);
    }
    counts_->setText(text);
}

void ViewerWindow::tree_selection_changed() {
    if (!tree_) return;
    int entry = model_->entry_of(tree_view_->currentIndex());
    const TreeEntry& chosen = tree_->entries[entry];
    // Entry 0 means no current item, so nothing changes.
    if (entry == 0) return;
    if (chosen.missing) {
        // A missing file cannot be read. Any pending load is detached, and only a red label with
        // its path is shown.
        page_watcher_.setFuture(QFuture<LoadedPage>());
        shown_ = LoadedPage{};
        content_->clear();
        page_bar_->hide();
        file_label_->setStyleSheet(QStringLiteral("color: #a00000"));
        file_label_->setText(
            QStringLiteral("%1 — brak na dysku: wymieniony w sumach kontrolnych kopii")
                .arg(common::decode_name(tree_->relative_path(entry))));
        return;
    }
    if (!chosen.folder) {
        load(entry, 0);
        return;
    }
    // For a folder, the pending load is detached too, so a file requested earlier does not replace
    // the folder line.
    page_watcher_.setFuture(QFuture<LoadedPage>());
    shown_ = LoadedPage{};
    content_->clear();
    page_bar_->hide();
    file_label_->setText(QStringLiteral("%1 — folder, elementów: %2")
                             .arg(common::decode_name(tree_->relative_path(entry)))
                             .arg(chosen.children.size()));
}

// The known FileInfo is reused only for the same entry, letting load_page skip probing. Setting a
// new future detaches the previous one, so only the latest request is displayed.
void ViewerWindow::load(int entry, int page, uint64_t mark_offset, uint64_t mark_length) {
    if (!tree_) return;
    std::string path = tree_->path_of(entry);
    FileInfo known = shown_.entry == entry ? shown_.file : FileInfo{};
    page_watcher_.setFuture(
        QtConcurrent::run(load_page, entry, path, known, page, mark_offset, mark_length));
}

void ViewerWindow::page_loaded() {
    // An empty or detached future has no result; shown_ then keeps the last page.
    if (!tree_ || page_watcher_.future().resultCount() == 0) return;
    shown_ = page_watcher_.result();
    show_file_header(shown_);
    const Page& page = shown_.page;
    // On an error, the text area is emptied and the label carries the message.
    content_->setPlainText(shown_.file.error.isEmpty() ? page.text : QString());
    const bool paged = page.count > 1;
    {
        // Blocking the spin box keeps setRange and setValue from emitting valueChanged, which
        // would call change_page and start another load.
        QSignalBlocker block(page_spin_);
        page_spin_->setRange(1, page.count);
        page_spin_->setValue(page.index + 1);
    }
    page_bar_->setVisible(paged);
    previous_page_->setEnabled(page.index > 0);
    next_page_->setEnabled(page.index + 1 < page.count);
    // page.end is exclusive, so the last byte shown is end − 1. A page with begin 0 and end 4096
    // reads "0–4 095"; end 0 shows 0.
    page_label_->setText(QStringLiteral("z %1 · bajty %2–%3 z %4")
                             .arg(page.count)
                             .arg(grouped_number(page.begin),
                                  grouped_number(page.end ? page.end - 1 : 0),
                                  grouped_number(shown_.file.size)));
    // Marking must follow setPlainText, because positions refer to the new document.
    mark(shown_);
    Q_EMIT page_shown();
}

void ViewerWindow::show_file_header(const LoadedPage& loaded) {
    QString name = common::decode_name(tree_->relative_path(loaded.entry));
    QString error = !loaded.file.error.isEmpty() ? loaded.file.error : loaded.page.error;
    if (!error.isEmpty()) {
        file_label_->setStyleSheet(QStringLiteral("color: #a00000"));
        file_label_->setText(QStringLiteral("%1 — %2").arg(name, error));
        return;
    }
    file_label_->setStyleSheet(QString());
    file_label_->setText(
        QStringLiteral("%1 — %2 B — %3")
            .arg(name, grouped_number(loaded.file.size), encoding_name(loaded.file.encoding)));
}

// Clears any earlier highlight first. Without a mark, the caret goes to the start; otherwise
// text_range turns the hit's byte range into character positions on this page.
void ViewerWindow::mark(const LoadedPage& loaded) {
    content_->setExtraSelections({});
    if (loaded.mark_length == 0) {
        content_->moveCursor(QTextCursor::Start);
        return;
    }
    auto [from, to] = text_range(loaded.file, loaded.page, loaded.mark_offset, loaded.mark_length);
    // characterCount includes the final paragraph separator, so this is the position just after
    // the last character; both ends are clamped to 0..last.
    const int last = content_->document()->characterCount() - 1;
    QTextCursor cursor(content_->document());
    cursor.setPosition(std::clamp(static_cast<int>(from), 0, last));
    cursor.setPosition(std::clamp(static_cast<int>(to), 0, last), QTextCursor::KeepAnchor);
    QTextEdit::ExtraSelection hit;
    hit.cursor = cursor;
    hit.format.setBackground(QColor(255, 214, 64));
    hit.format.setForeground(Qt::black);
    content_->setExtraSelections({hit});
    // A fresh cursor at the selection start moves the caret without selecting, so the yellow extra
    // selection stays the only highlight.
    QTextCursor at(content_->document());
    at.setPosition(cursor.selectionStart());
    content_->setTextCursor(at);
    content_->centerCursor();
}

void ViewerWindow::change_page(int page) {
    // A negative shown_.entry means no file is shown, so there is nothing to page through.
    if (shown_.entry < 0 || page < 0 || page >= shown_.page.count || page == shown_.page.index) {
        return;
    }
    load(shown_.entry, page);
}

void ViewerWindow::start_search() {
    QString text = search_edit_->text().trimmed();
    // Blank text, no tree, or a tree with an error does nothing. The earlier search is stopped
    // first, so its batches cannot mix into the new list.
    if (text.isEmpty() || !tree_ || !tree_->error.isEmpty()) return;
    stop_search();
    hits_.clear();
    hit_list_->clear();
    hit_list_->show();
    search_running_ = true;
    stop_button_->setEnabled(true);
    search_status_->setText(QStringLiteral("Szukanie…"));
    // The tree goes to the worker as a shared pointer, so it stays alive if another folder is
    // opened meanwhile.
    search_watcher_.setFuture(QtConcurrent::run(run_search, tree_, make_pattern(text)));
}

void ViewerWindow::stop_search() {
    // Acts only while a search runs. The status then counts the hits already listed.
    if (!search_running_) return;
    search_watcher_.cancel();
    // Results still queued from the cancelled search must not reach the new list.
    search_watcher_.setFuture(QFuture<SearchBatch>());
    search_running_ = false;
    stop_button_->setEnabled(false);
    search_status_->setText(
        QStringLiteral("Przerwano; pokazano trafień: %1").arg(grouped_number(hits_.size())));
}

void ViewerWindow::search_results_ready(int begin, int end) {
    // Batches arrive in order. Each hit row stores its position in hits_ under UserRole, which
    // matches because the list and hits_ grow together.
    for (int i = begin; i < end; ++i) {
        SearchBatch batch = search_watcher_.resultAt(i);
        if (batch.last) {
            search_ended(batch.outcome);
            continue;
        }
        for (SearchHit& hit : batch.hits) {
            auto* item = new QTreeWidgetItem(hit_list_);
            item->setText(0, common::decode_name(tree_->relative_path(hit.entry)));
            item->setText(1, hit.in_name ? QStringLiteral("nazwa") : QString::number(hit.line));
            item->setText(2, hit.context.trimmed());
            item->setFont(2, fixed_font());
            item->setData(0, Qt::UserRole, static_cast<int>(hits_.size()));
            hits_.push_back(std::move(hit));
        }
    }
}

void ViewerWindow::search_ended(const SearchOutcome& outcome) {
    search_running_ = false;
    stop_button_->setEnabled(false);
    std::set<int> files;
    // Files are counted as distinct entries: hits in entries 3, 3 and 7 give two files.
    for (const SearchHit& hit : hits_)
        files.insert(hit.entry);
    QString text = hits_.empty()
                       ? QStringLiteral("Nie znaleziono (przeszukano plików: %1)")
                             .arg(grouped_number(outcome.files_searched))
                       : QStringLiteral("Trafień: %1 w plikach: %2 (przeszukano plików: %3)")
                             .arg(grouped_number(hits_.size()), grouped_number(files.size()),
                                  grouped_number(outcome.files_searched));
    if (outcome.truncated) {
        text += QStringLiteral("; pokazano tylko pierwsze %1 trafień").arg(kMaxHits);
    }
    if (outcome.unreadable > 0) {
        text += QStringLiteral("; nieczytelnych plików: %1").arg(outcome.unreadable);
    }
    search_status_->setText(text);
    Q_EMIT search_finished();
}

void ViewerWindow::hit_chosen(QTreeWidgetItem* item) {
    if (!item || !tree_) return;
    const SearchHit& hit = hits_[item->data(0, Qt::UserRole).toInt()];
    QModelIndex index = model_->index_of(hit.entry);
    // Expands every ancestor so the hit's row is visible.
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
        tree_view_->expand(up);
    {
        // The tree follows the hit without loading the file's first page.
        QSignalBlocker block(tree_view_->selectionModel());
        tree_view_->setCurrentIndex(index);
    }
    // The selection model's signals were blocked, so the view is repainted explicitly to show the
    // new current row.
    tree_view_->viewport()->update();
    tree_view_->scrollTo(index);
    // A hit in the file name has no byte range in the contents, so it loads the first page
    // unmarked.
    load(hit.entry, 0, hit.offset, hit.in_name ? 0 : hit.length);
}

void ViewerWindow::start_check() {
    // Does nothing without an open, readable tree or while a check is already running.
    if (folder_.empty() || !tree_ || !tree_->error.isEmpty() || check_running_) return;
    check_running_ = true;
    check_button_->setEnabled(false);
    check_action_->setEnabled(false);
    check_stop_->setEnabled(true);
    check_progress_->setValue(0);
    check_progress_->show();
    check_list_->clear();
    check_list_->hide();
    check_summary_->setStyleSheet(QString());
    check_summary_->setText(QStringLiteral("Sprawdzanie plików kopii…"));
    check_panel_->show();
    // run_check gets its own copy of the folder path.
    check_watcher_.setFuture(QtConcurrent::run(run_check, folder_));
}

void ViewerWindow::stop_check() {
    // Only cancels; check_done restores the buttons when the worker returns.
    if (check_running_) check_watcher_.cancel();
}

// A check of the folder that was open before is forgotten, its marks with it.
void ViewerWindow::reset_check() {
    if (check_running_) {
        check_watcher_.cancel();
        // Detaching the future keeps a late finish of the cancelled check from reaching
        // check_done, which also bails out on check_running_.
        check_watcher_.setFuture(QFuture<CheckReport>());
        check_running_ = false;
    }
    last_check_.reset();
    check_list_->clear();
    check_panel_->hide();
    check_stop_->setEnabled(false);
    tree_view_->setColumnHidden(TreeModel::kCheck, true);
}

void ViewerWindow::check_done() {
    // A check that reset_check already dropped is ignored.
    if (!check_running_) return;
    check_running_ = false;
    check_stop_->setEnabled(false);
    const bool usable = tree_ && tree_->error.isEmpty();
    check_button_->setEnabled(usable);
    check_action_->setEnabled(usable);
    // No result means the worker stopped before producing a report.
    if (check_watcher_.future().resultCount() == 0) {
        check_summary_->setStyleSheet(QString());
        check_summary_->setText(QStringLiteral("Przerwano sprawdzanie."));
        Q_EMIT check_finished();
        return;
    }
    CheckReport report = check_watcher_.result();
    // A completed check shows a full bar; a cancelled one keeps the value it reached.
    if (report.outcome != TAVRINEX_VERIFY_CANCELLED) check_progress_->setValue(kCheckProgressMax);
    show_check(report);
    last_check_ = std::make_shared<const CheckReport>(std::move(report));
    Q_EMIT check_finished();
}

void ViewerWindow::show_check(const CheckReport& report) {
    check_summary_->setText(check_summary(report));
    check_summary_->setStyleSheet(check_passed(report) ? QStringLiteral("color: #207020")
                                                       : QStringLiteral("color: #a00000"));
    // Matching files are left out, so the list holds only problems. For a bad or refused manifest
    // line, the manifest path is shown, while UserRole keeps file.path for problem_chosen.
    for (const CheckedFile& file : report.files) {
        if (file.kind == TAVRINEX_VERIFY_MATCHES) continue;
        auto* item = new QTreeWidgetItem(check_list_);
        const bool line =
            file.kind == TAVRINEX_VERIFY_BAD_LINE || file.kind == TAVRINEX_VERIFY_REFUSED_LINE;
        item->setText(
            0, line ? common::decode_name(file.manifest_path) : common::decode_name(file.path));
        item->setText(1, check_state(file));
        item->setData(0, Qt::UserRole, QByteArray::fromStdString(file.path));
        if (file.kind != TAVRINEX_VERIFY_NOT_LISTED) item->setForeground(1, QColor(0xa0, 0, 0));
    }
    check_list_->setVisible(check_list_->topLevelItemCount() > 0);
    // Marks are built only from a scanned tree and only for an outcome of OK or DIFFERS; any other
    // outcome leaves the tree unmarked.
    if (!scanned_ ||
        (report.outcome != TAVRINEX_VERIFY_OK && report.outcome != TAVRINEX_VERIFY_DIFFERS))
        return;

    // The marks: the tree anew, with the missing files in their places.
    std::vector<int> marks;
    // Marked from the tree as scanned, so that a file an earlier check found missing and that
    // is back is shown as it stands.
    std::shared_ptr<const BackupTree> marked = marked_tree(*scanned_, report, marks);
    int current = model_->entry_of(tree_view_->currentIndex());
    // Only entry numbers inside the scanned tree are kept as the selection; larger ones fall back
    // to 0, meaning nothing is selected.
    if (current >= static_cast<int>(scanned_->entries.size())) current = 0;
    tree_ = marked;
    {
        // Blocked so the model reset and the restored selection do not trigger
        // tree_selection_changed and reload the file.
        QSignalBlocker block(tree_view_->selectionModel());
        model_->set_tree(tree_, marks);
        for (int row = 0; row < model_->rowCount(); ++row)
            tree_view_->expand(model_->index(row, 0));
        // Expands the ancestors of every entry whose mark is neither absent nor a match, so each
        // problem is visible in the tree.
        for (int entry = 1; entry < static_cast<int>(marks.size()); ++entry) {
            if (marks[entry] < 0 || marks[entry] == TAVRINEX_VERIFY_MATCHES) continue;
            for (QModelIndex up = model_->index_of(entry).parent(); up.isValid(); up = up.parent())
                tree_view_->expand(up);
        }
        if (current > 0) tree_view_->setCurrentIndex(model_->index_of(current));
    }
    tree_view_->setColumnHidden(TreeModel::kCheck, false);
}

void ViewerWindow::problem_chosen(QTreeWidgetItem* item) {
    if (!item || !tree_) return;
    const std::string path = item->data(0, Qt::UserRole).toByteArray().toStdString();
    // An item without a file path cannot be located in the tree.
    if (path.empty()) return;
    for (int entry = 1; entry < static_cast<int>(tree_->entries.size()); ++entry) {
        // Compares raw relative paths entry by entry, so the first match wins and no match leaves
        // the tree unchanged.
        if (tree_->relative_path(entry) != path) continue;
        QModelIndex index = model_->index_of(entry);
        for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
            tree_view_->expand(up);
        // Not blocked, so tree_selection_changed loads the file or shows the missing-file notice.
        tree_view_->setCurrentIndex(index);
        tree_view_->scrollTo(index);
        return;
    }
}

}  // namespace tx::viewer

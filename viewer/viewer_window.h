// SPDX-License-Identifier: MIT
#pragma once
// The viewer's one window: the STATUS.TXT summary on top, the search line, the tree of card
// files beside the chosen file's content, the list of search hits, and the result of
// "Sprawdź kopię" (the check of the folder against its checksums) with its marks in the tree.
// Scanning, loading a page, searching and checking run on the thread pool; the window only
// shows their results, so it stays responsive with thousands of files and files of hundreds
// of MB. It writes nothing.

#include <QFutureWatcher>
#include <QMainWindow>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "viewer/backup_check.h"
#include "viewer/backup_tree.h"
#include "viewer/file_pages.h"
#include "viewer/search.h"
#include "viewer/status_file.h"

class QAction;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QSplitter;
class QToolButton;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;
class QGroupBox;

namespace tx::viewer {

class TreeModel;

// What a worker hands back after opening a folder.
struct OpenedBackup {
    std::string folder;
    std::shared_ptr<const BackupTree> tree;
    StatusSummary status;
};

// One page of a file, with the hit to mark on it (length 0: none).
struct LoadedPage {
    int entry = -1;
    FileInfo file;
    Page page;
    uint64_t mark_offset = 0, mark_length = 0;
};

// Search results as they come: hits of some files, or, last, the outcome.
struct SearchBatch {
    std::vector<SearchHit> hits;
    bool last = false;
    SearchOutcome outcome;
};

class ViewerWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit ViewerWindow(QWidget* parent = nullptr);
    ~ViewerWindow() override;

    // Scans the folder on the thread pool; the tree and the summary follow.
    void open_folder(const std::string& folder);
    // Shown in place of the summary (a bad command line, say).
    void show_notice(const QString& text);
    // The window's size within the screen's free area below a frame of that height, as the
    // main window of the application takes it: the normal size when it fits, else smaller.
    void fit_into(const QRect& available, int frame_height);

    bool scanning() const;
    bool searching() const;
    bool loading() const;
    bool checking() const { return check_running_; }
    // The last finished check of the opened folder; null before one.
    const CheckReport* last_check() const { return last_check_.get(); }
    int shown_entry() const { return shown_.entry; }
    const Page& shown_page() const { return shown_.page; }
    const std::vector<SearchHit>& hits() const { return hits_; }

  Q_SIGNALS:
    void backup_opened();
    void page_shown();
    void search_finished();
    void check_finished();

  public Q_SLOTS:
    void start_search();
    void stop_search();
    void start_check();
    void stop_check();

  protected:
    void showEvent(QShowEvent* e) override;

  private:
    void build_summary();
    QWidget* build_search_bar();
    QWidget* build_content();
    void build_menu();
    QWidget* build_check_panel();

    void choose_folder();
    void backup_scanned();
    void show_summary(const OpenedBackup& opened);
    void tree_selection_changed();
    void load(int entry, int page, uint64_t mark_offset = 0, uint64_t mark_length = 0);
    void page_loaded();
    void show_file_header(const LoadedPage& loaded);
    void mark(const LoadedPage& loaded);
    void change_page(int page);
    void search_results_ready(int begin, int end);
    void search_ended(const SearchOutcome& outcome);
    void hit_chosen(QTreeWidgetItem* item);
    void update_counts();
    void check_done();
    void show_check(const CheckReport& report);
    void problem_chosen(QTreeWidgetItem* item);
    void reset_check();

    TreeModel* model_;
    std::shared_ptr<const BackupTree> tree_;
    std::shared_ptr<const BackupTree> scanned_;  // tree_ before a check added missing files
    std::string folder_;
    LoadedPage shown_;
    std::vector<SearchHit> hits_;
    bool search_running_ = false;
    bool check_running_ = false;
    bool fitted_ = false;
    std::shared_ptr<const CheckReport> last_check_;
    std::shared_ptr<std::atomic<bool>> scan_stop_;  // of the scan running now

    QFutureWatcher<OpenedBackup> scan_watcher_;
    QFutureWatcher<LoadedPage> page_watcher_;
    QFutureWatcher<SearchBatch> search_watcher_;
    QFutureWatcher<CheckReport> check_watcher_;

    QGroupBox* summary_;
    QLabel* summary_folder_;
    QLabel* summary_header_;
    QLabel* summary_time_;
    QLabel* summary_reports_;
    QLabel* summary_note_;
    QLineEdit* search_edit_;
    QPushButton* search_button_;
    QPushButton* stop_button_;
    QLabel* search_status_;
    QSplitter* vertical_;
    QTreeView* tree_view_;
    QLabel* file_label_;
    QPlainTextEdit* content_;
    QWidget* page_bar_;
    QToolButton* previous_page_;
    QToolButton* next_page_;
    QSpinBox* page_spin_;
    QLabel* page_label_;
    QTreeWidget* hit_list_;
    QLabel* counts_;
    QPushButton* check_button_;
    QAction* check_action_;
    QGroupBox* check_panel_;
    QProgressBar* check_progress_;
    QPushButton* check_stop_;
    QLabel* check_summary_;
    QTreeWidget* check_list_;
};

}  // namespace tx::viewer

// SPDX-License-Identifier: MIT
#pragma once
// TfParametryPolaczenia, the main window: binds its controls to the ConnectionForm and runs
// the actions behind its buttons (connection test, saving the settings, the backup) through
// the widget-free flows, every Driver command on the worker thread.

#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/backup_flow.h"
#include "app/form.h"
#include "app/instance_lock.h"
#include "app/report_queries.h"
#include "app/setup_files.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSpinBox;

namespace tx::app {

class OffsiteSection;
class PortField;

class TfParametryPolaczenia : public QWidget {
    Q_OBJECT

  public:
    // Shows a message with its caption and an OK button; replaced where no box can be shown.
    using MessageSink =
        std::function<void(QWidget* parent, const QString& caption, const QString& text)>;
    // Asks a Yes/No question; true for Yes.
    using QuestionSink =
        std::function<bool(QWidget* parent, const QString& caption, const QString& text)>;

    explicit TfParametryPolaczenia(QWidget* parent = nullptr);

    // Loads the settings, applies the rules, builds the backup list, and shows above the form
    // why the last nightly run failed when it did. ("tavrinex /s" runs the backup without a
    // window: BackupFlow.)
    void FormCreate();

    void bBackupClick();
    void bTestPolaczeniaClick();
    void bZapisParametrowClick();
    // "Wykryj": finds the device on the port on the worker, the bar moving with the tries; while
    // it runs the button reads "Przerwij" and stops it before the next try.
    void bWykryjClick();
    void bKatalogClick();
    void bLustranaClick();
    void lbKopieBezpieczenstwaDblClick();
    void RefreshBackupList();
    // The periodic report path: the device queries, then the range dialog, or the question
    // whether to go on without the device.
    void dDalejClick();
    // The set-up files for the report the range dialog chose: the device the path found and
    // the connection record of the path.
    void write_report_setup_files();
    // The closing: hangs up a modem and deletes the work files; false while a command runs.
    bool FormClose();
    // The end of the program from the report windows: the modem hung up, the work files kept
    // (those windows delete their own); false while a command runs.
    bool end_run();
    // The runner of every Driver command of the window (run_on_worker; a test may count).
    void set_command_runner(CommandRunner run) { run_ = std::move(run); }

    // The window's size within the screen's free area below a frame of that height: the
    // normal size when it fits, else smaller, its page scrolling.
    void fit_into(const QRect& available, int frame_height);

    int backup_result() const { return backup_result_; }
    bool busy() const { return busy_; }
    bool detecting() const { return detecting_; }
    const ConnectionForm& form() const { return form_; }
    // The failed night's text above the form; empty when it is not shown.
    QString banner() const;
    QProgressBar* progress_bar() const { return progress_; }
    const ReportDevice& report_device() const { return report_device_; }
    const ConnectionRecord& record() const { return record_; }
    void set_message_sink(MessageSink sink) { show_message_ = std::move(sink); }
    void set_question_sink(QuestionSink sink) { ask_ = std::move(sink); }

  Q_SIGNALS:
    // Enter in a port field: the periodic report path.
    void reportPathRequested();
    // The outcomes of the report path: the device answered; it did not and the user goes on
    // without it; it did not and the user ends the program.
    void rangeDialogRequested();
    void reportViewerRequested();
    void applicationEndRequested();
    // The window was closed by the user.
    void closed();

  protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;

  private:
    // Stops the report path when a set-up file could not be written; true when it stopped.
    bool stopped_by(const std::optional<FileFailure>& failure);
    void create_controls();
    // The devices present, into the port field's list.
    void refresh_ports();
    void connect_controls();
    void place_channels();
    void show_form();
    void show_warning_if(bool warn);
    void set_running(bool running);
    // While a command runs on the worker the whole form is off, every control but "Wykryj"
    // (then "Przerwij"): a setting changed meanwhile would not be the one the command runs
    // with. Back on, each control is as the form's rules left it.
    void set_commands_enabled(bool enabled);
    // The work folder for one action: null, and the reason shown, when another run holds it.
    std::unique_ptr<InstanceLock> take_work_folder(bool quiet = false);
    // Runs one command on the worker with the window's commands off.
    int run_command(const std::function<int()>& command);
    // A try of the detection under way or done: the bar and the status line.
    void show_detect_try(int index, int count, bool finished, const QString& text);
    void set_detecting(bool detecting, const QString& port = {});

    bool busy_ = false;
    bool detecting_ = false;
    std::atomic<bool> cancel_detect_{false};
    int backup_result_ = 0;
    ConnectionForm form_;
    // The connection record: the last test or backup fills it, the report path starts from it.
    ConnectionRecord record_ = blank_record();
    ReportDevice report_device_;
    MessageSink show_message_;
    QuestionSink ask_;
    CommandRunner run_ = run_on_worker;
    bool fitted_ = false;
    std::vector<QWidget*> frozen_;  // the controls set_commands_enabled turned off

    QScrollArea* scroll_;
    QLabel* banner_;
    QWidget* page_;  // every control, at its place

    QSpinBox* csPort;
    PortField* cbUrzadzenie;
    QComboBox* cbSpeed;
    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8, *Label9,
        *Label10, *Label11;
    QPushButton *bTestPolaczenia, *bZapisParametrow, *bKatalog, *bLustrana, *bBackup, *bWykryj;
    QLineEdit *eKatalog, *eLustrana, *eIP, *eHaslo;
    QCheckBox* cbViewer;
    QListWidget* lbKopieBezpieczenstwa;
    QPlainTextEdit *Memo1, *mModkonf;
    QGroupBox *GrupaMux, *GrupaKanal, *rgWybieranie;
    QButtonGroup *muxButtons, *channelButtons, *diallingButtons;
    QRadioButton* channelItems[8];
    QProgressBar* progress_;
    OffsiteSection* offsite_;  // "Kopia poza sklepem", below the bevels
    QComboBox *cbTypUrzadzenia, *cbTypPolaczenia, *cbProtocol;
    QSpinBox* csPortTCP;
};

// The message box of the system: the caption, the text and an OK button, modal.
void show_message_box(QWidget* parent, const QString& caption, const QString& text);
// The same with Yes and No buttons; true for Yes.
bool ask_yes_no(QWidget* parent, const QString& caption, const QString& text);

}  // namespace tx::app
